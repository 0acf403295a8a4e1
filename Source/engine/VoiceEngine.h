// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AllPassDiffuser.h"
#include "EngineParams.h"
#include "Envelope.h"
#include "SVFilter.h"
#include "VoiceMix.h"
#include "GrainPlayer.h"
#include "SampleView.h"
#include "WindowGrid.h"
#include "WindowPlayback.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>

// Eight voices of eight grain players: MIDI note handling, voice choice and stealing,
// unison, glide, and the per-chunk rendering of every voice through tone and diffusion into
// the mix bus. The processor owns one by value (it is large: keep it off the stack) and
// drives it from its chunk renderer while it holds the sample lock. Nothing here allocates
// or blocks after construction.
class VoiceEngine
{
public:
    static constexpr int numVoices = 8;
    static constexpr int playersPerVoice = 8;
    static constexpr int numPlayers = numVoices * playersPerVoice;
    static constexpr int maxChunk = 64;
    static constexpr int copiesPerBank = 4; // unison copies per filter bank

    // Values the editor reads without a lock, written once per chunk (and at note-on).
    struct Published
    {
        std::array<std::atomic<bool>, numVoices> voiceActive {};
        std::array<std::atomic<float>, numVoices> voicePosition {};    // fraction of the sample, -1 when silent
        std::array<std::atomic<float>, numVoices> regionStart {};      // fraction of the sample
        std::array<std::atomic<float>, numVoices> regionEnd {};
        std::array<std::atomic<float>, numVoices> envelopePosition {}; // -1 idle, 0..1 attack, 1..2 decay, 2.5 sustain, 3..4 release
        std::array<std::atomic<float>, numVoices> envelopeLevel {};
        std::atomic<int> lastVoice { 0 };
    };

    VoiceEngine();

    // Host rate change or first preparation: every player, envelope and diffuser reset.
    void prepare (double sampleRate) noexcept;

    // Every player inactive and every envelope idle (before the sample buffer is swapped), so
    // that the next note on any voice starts afresh.
    void deactivateAll() noexcept;

    // Renders one chunk (at most 64 samples): refreshes the grid, handles the chunk's MIDI,
    // then renders every voice into the mix bus. Returns false, and writes nothing, when no
    // sample is loaded or the grid has no windows.
    bool renderChunk (const EngineParams& params, const SampleView& sample, WindowGrid& grid,
                      const juce::MidiBuffer& midi, int numSamples) noexcept;

    // The pieces of renderChunk, for callers that drive them one by one. beginChunk must come
    // first in a chunk: it binds the chunk's parameters, sample and grid.
    void beginChunk (const EngineParams& params, const SampleView& sample, WindowGrid& grid) noexcept;
    void handleMidi (const juce::MidiBuffer& midi) noexcept;
    void handleMidiMessage (const juce::uint8* data, int numBytes) noexcept;
    void renderVoices (int numSamples) noexcept;

    // Note handling (audio thread, inside a chunk).
    void triggerVoice (int voice, int note) noexcept;
    void releaseVoice (int note) noexcept;
    void panic() noexcept;

    // The mix bus of the last rendered chunk; mixWritten() is false when no voice sounded.
    const float* mixLeft() const noexcept { return mix[0].data(); }
    const float* mixRight() const noexcept { return mix[1].data(); }
    bool mixWritten() const noexcept { return mixHasSignal; }

    // Unison mapping: the rounded `unisonCount` 1..4 and the players it sounds (1, 2, 4, 8).
    static int roundedUnison (float unisonCount) noexcept;
    static int unisonPlayers (int rounded) noexcept;

    // Detune in semitones of unison copy i of n.
    static double detuneSemitones (int i, int n, int rounded, float unisonDetune) noexcept;

    // Playback increment of a copy: note 48 plays at the recorded speed.
    static double playbackRate (double detune, float globalTune, int note, double fileRate, double hostRate) noexcept;

    // Left and right gain of copy i of n.
    static void unisonPan (int i, int n, int rounded, float spread, float& left, float& right) noexcept;

    bool isSounding (int voice) const noexcept { return players[(size_t) voice * playersPerVoice].active; }
    GrainPlayer& player (int voice, int index) noexcept { return players[(size_t) (voice * playersPerVoice + index)]; }
    const GrainPlayer& player (int voice, int index) const noexcept { return players[(size_t) (voice * playersPerVoice + index)]; }
    Envelope& envelope (int voice) noexcept { return envelopes[(size_t) voice]; }
    double rateMemory (int slot) const noexcept { return rateMemories[(size_t) slot]; }
    bool oneShotFinished (int voice) const noexcept { return oneShotDone[(size_t) voice]; }
    SVFilter::State filterState (int voice, int index, bool right) const noexcept
    {
        return filters[(size_t) voice][(size_t) (index / copiesPerBank)].laneState (index % copiesPerBank + (right ? copiesPerBank : 0));
    }
    // Whether a voice's diffusers still ring after the voice ended.
    bool tailRinging (int voice) const noexcept { return tails[(size_t) voice].ringing; }

    // A tail ends once its output has stayed below -90 dBFS for longer than the longest path
    // through the diffusers, or after 60 s at most.
    static constexpr float tailFloor = 3.1622777e-5f;
    static constexpr int tailQuietSamples = AllPassDiffuser::combRingLength (0) + AllPassDiffuser::allPassDelaySum();
    static constexpr double longestTailSeconds = 60.0;

    bool pedalDown() const noexcept { return sustainPedal; }
    bool isHeld (int note) const noexcept { return heldNotes.test ((size_t) (note & 127)); }
    int monoNote() const noexcept { return lastMonoNote; }

    Published published;

private:
    void noteOn (int note) noexcept;
    void noteOff (int note) noexcept;
    void pedalUp() noexcept;
    void allNotesOff() noexcept;
    void publishVoice (int voice) noexcept;
    unsigned activeCopies (int voice, int n) const noexcept;
    bool walkVoice (int voice, unsigned copies, const WindowPlayback::Chunk& chunk, const double* detunes, int numSamples) noexcept;
    void listWalks (int voice, unsigned copies) noexcept;
    void listMix (int voice) noexcept;
    void renderTone (const WindowPlayback::Chunk& chunk, bool keyTrack, int numSamples) noexcept;
    void mixVoice (int voice, const float* panLeft, const float* panRight, int numSamples) noexcept;
    void addVoiceBusToMix (int numSamples) noexcept;
    void ringTail (int voice, float fb, int numSamples) noexcept;
    void endTail (int voice) noexcept;

    // Each voice's chunk in flight: per filter bank and sample one row of lanes (a bank's
    // copies, left sides then right sides, as the bank filters them), and per copy its blur
    // and fade gains and envelope levels. Every voice is walked first; then saturation and
    // filter run over all voices' banks together, and then each voice is mixed and diffused.
    static constexpr int bankLanes = copiesPerBank * 2;
    static_assert (bankLanes == SVFilterRun::lanes, "a bank holds the two sides of its copies");
    using Row = std::array<float, bankLanes>;
    struct alignas (32) VoiceRows
    {
        std::array<std::array<Row, maxChunk>, 2> banks {};
    };
    std::array<VoiceRows, numVoices> rows {};
    struct CopyGains
    {
        alignas (32) std::array<float, maxChunk> gain {};
        alignas (32) std::array<float, maxChunk> level {};
    };
    std::array<std::array<CopyGains, playersPerVoice>, numVoices> copyGains {};

    // What the walk left for the tone and mixing passes of each voice. The walk list (the
    // players' links, rows and lanes) depends only on which copies are active: it is kept,
    // with the set of copies it was made for, while that set stays.
    struct VoiceWork
    {
        int laneIndex[playersPerVoice] {};
        int laneCount = 0; // rendered copies; 0 when the voice is silent this chunk
        int banks = 0;     // banks holding a rendered copy
        unsigned listedCopies = 0; // bit i: copy i is in the walk list; 0 when there is none
        bool oneNote = true;       // every listed copy plays the note of the first, set with the lane memo
    };
    std::array<VoiceWork, numVoices> work {};

    // Per voice, what its copies' target rates and window periods were last set from: the
    // generation of the rates and the chunk's window step. While these stay and no note,
    // copy set or reset touched the voice, the copies already hold what they would be set to.
    struct LaneMemo
    {
        bool valid = false;
        bool winRandom = false;
        std::uint64_t generation = 0;
        double windowStep = 0.0;
    };
    std::array<LaneMemo, numVoices> laneMemos {};

    // Per voice, whether what the editor reads of it was last published while it was silent,
    // and for which sample length: a silent voice's values stay as they are until a note, a
    // reset or a new sample moves them, so it is not published again until then.
    std::array<int, numVoices> quietPublished {}; // the sample length, or -1 when not quiet
    // Per voice, which of its first n copies are active, for that n: copies start and stop only
    // with a note, a reset or the voice's end, so the set holds until one of those.
    struct CopiesMemo
    {
        int n = 0; // 0: not known
        unsigned copies = 0;
    };
    std::array<CopiesMemo, numVoices> copiesMemos {};
    void touchVoice (int voice) noexcept;
    std::array<std::array<WindowPlayback::PlayerWalk, playersPerVoice>, numVoices> walkSets {};
    std::array<VoiceMix, numVoices> voiceMixes {};

    std::array<GrainPlayer, numPlayers> players {};
    std::array<double, numPlayers> rateMemories {};

    // Values a chunk works out from inputs that mostly stay as they were in the chunk before.
    // Each keeps its inputs, compared bit for bit, and is worked out again when one moved.
    struct RateMemo // a player's playback rate
    {
        double rate = 0.0;
        std::uint64_t generation = 0;
        int note = -1;
    };
    std::array<RateMemo, numPlayers> rateMemos {};
    struct RateInputs
    {
        float tune = 0.0f;
        double fileRate = 0.0, hostRate = 0.0;
    };
    RateInputs rateInputs;
    std::uint64_t rateGeneration = 1;

    struct UnisonMemo // pans and detunes of the copies
    {
        int n = 0, rounded = 0;
        float spread = 0.0f, detune = 0.0f;
        bool valid = false;
        std::array<float, playersPerVoice> panLeft {}, panRight {};
        std::array<double, playersPerVoice> detunes {};
    };
    UnisonMemo unisonMemo;

    // Per voice, the filter's base cutoff for a note and the coefficients of a cutoff.
    struct ToneMemo
    {
        bool baseValid = false, coefficientsValid = false;
        int note = -1;
        float frequency = 0.0f;
        bool keyTrack = false;
        float base = 0.0f;
        float cutoff = 0.0f, resonance = 0.0f;
        SVFilter::Coefficients coefficients;
        unsigned coefficientCopies = 0; // the copies whose lanes hold coefficients; the rest are frozen
    };
    std::array<ToneMemo, numVoices> toneMemos {};
    float baseCutoff (int voice, int note, bool keyTrack) noexcept;
    SVFilter::Coefficients cutoffCoefficients (int voice, float normalisedCutoff, float resonance) noexcept;

    // What the chunk's window step, range and last position are worked out from.
    struct WindowsInputs
    {
        std::uint64_t generation = 0; // the grid's windowsGeneration
        int slices = 0, sizeOverride = -1, manualOverride = -1;
        float tempo = 0.0f;
        GridSettings raw;
        double hostRate = 0.0, fileRate = 0.0;
        const juce::AudioBuffer<float>* buffer = nullptr;
        int frames = 0;

        // Bit for bit, so that a value that moved by a sign of zero counts as moved.
        bool matches (const WindowsInputs& other) const noexcept;
    };
    WindowsInputs windowsInputs() const noexcept;

    // The dearer parts of the chunk's settings, with what they were worked out from: the window
    // step, range and last position are kept while their inputs stay, and the saturation's
    // curves while its setting stays.
    struct ChunkMemo
    {
        WindowPlayback::Chunk chunk; // only its window step, range, last position and saturation are kept
        bool valid = false;
        WindowsInputs windows;
        float saturation = 0.0f;
    };
    ChunkMemo chunkMemo;
    WindowPlayback::Chunk makeChunk() noexcept;

    // The chunk's envelope times, where every walk link points.
    EnvelopeTimes chunkTimes;

    double memoRate (int slot, double detune, int note) noexcept;
    std::array<Envelope, numVoices> envelopes {};
    std::array<bool, numVoices> oneShotDone {};
    std::array<AllPassDiffuser, numVoices * 2> diffusers;
    AllPassDiffuser::Modulation diffuserModulation;   // shared by the voices' diffuser pairs within a chunk

    // Per voice, the diffusion left ringing after the voice ended: it plays on, fed silence,
    // until it has died away, and is then cleared, so no old tail comes back on a later note.
    struct Tail
    {
        bool ringing = false; // the diffusers hold sound of the voice
        int quiet = 0;        // samples in a row below the floor since the voice ended
        double elapsed = 0.0; // samples since the voice ended
    };
    std::array<Tail, numVoices> tails {};

    // Per voice the filters of its copies in two banks of lanes: copies 0..3 and copies 4..7.
    // In a bank, lane k is the left side of its k-th copy and lane 4 + k the right side, so a
    // voice of up to four copies filters in one bank and leaves the other untouched.
    using FilterBank = SVFilterRun::Bank;
    std::array<std::array<FilterBank, 2>, numVoices> filters {};
    std::array<std::array<FilterBank::Coefficients, 2>, numVoices> bankCoefficients {};
    // Per sample, the coefficients of a voice's first copy when its cutoff follows the envelope.
    std::array<std::array<SVFilter::Coefficients, maxChunk>, numVoices> movingCoefficients {};
    std::array<SVFilterRun, numVoices * 2> filterRuns {};

    bool sustainPedal = false;
    std::bitset<128> heldNotes;
    int lastMonoNote = -1;

    double hostRate = 44100.0;

    // Bound by beginChunk for the rest of the chunk.
    const EngineParams* params = nullptr;
    SampleView sample;
    int sampleFrames = 0;
    WindowGrid* grid = nullptr;
    // 1 / sampleFrames (at least 1) for the published fractions, kept while the length stays.
    int publishedFrames = 0;
    double publishedScale = 1.0;

    std::array<std::array<float, maxChunk>, 2> voiceBus {};
    std::array<std::array<float, maxChunk>, 2> mix {};
    bool mixHasSignal = false;
};
