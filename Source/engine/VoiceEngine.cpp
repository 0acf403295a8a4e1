// SPDX-License-Identifier: GPL-3.0-or-later
#include "VoiceEngine.h"
#include "engine/TargetClones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "CodePaths.h"
#include "FastMath.h"
#include "OutputStage.h"
#include "VoiceMix.h"

// The eight-float vectors in the mixing code stay inside their functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double sqrt2 = 1.41421356237309504880;

    // Bit for bit the same value: then whatever is worked out from it comes out the same too.
    bool same (float a, float b) noexcept { return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b); }
    bool same (double a, double b) noexcept { return std::bit_cast<std::uint64_t> (a) == std::bit_cast<std::uint64_t> (b); }

    bool memosOff() noexcept { return CodePaths::recomputeEveryChunk.load (std::memory_order_relaxed); }
}

VoiceEngine::VoiceEngine()
{
    rateMemories.fill (1.0);
    for (int v = 0; v < numVoices; ++v)
        for (int i = 0; i < playersPerVoice; ++i)
        {
            auto& p = player (v, i);
            p.voice = v;
            p.unisonIndex = i;
        }
    prepare (hostRate);
}

void VoiceEngine::prepare (double sampleRate) noexcept
{
    hostRate = sampleRate;
    for (auto& p : players)
        p.reset();
    for (auto& e : envelopes)
        e.reset();
    for (auto& d : diffusers)
        d.reset();
    tails.fill ({});
    for (auto& banks : filters)
        for (auto& bank : banks)
            bank.reset();
    oneShotDone.fill (false);
    rateMemos.fill ({});
    rateGeneration = 1;
    unisonMemo.valid = false;
    chunkMemo.valid = false;
    for (int v = 0; v < numVoices; ++v)
    {
        touchVoice (v);
        publishVoice (v);
    }
}

// A voice's notes, copies or envelope moved other than by its walk: what is kept for it no
// longer holds.
void VoiceEngine::touchVoice (int v) noexcept
{
    laneMemos[(size_t) v].valid = false;
    quietPublished[(size_t) v] = -1;
    copiesMemos[(size_t) v].n = 0;
}

// A player's rate is kept with the note it was worked out for and the generation of the
// chunk-wide inputs (tune, unison detunes, file and host rates) it was worked out from.
[[gnu::always_inline]] inline double VoiceEngine::memoRate (int slot, double detune, int note) noexcept
{
    RateMemo& m = rateMemos[(size_t) slot];
    if (m.generation != rateGeneration || m.note != note)
        m = { playbackRate (detune, params->globalTune, note, sample.fileRate, params->sampleRate), rateGeneration, note };
    return m.rate;
}

void VoiceEngine::deactivateAll() noexcept
{
    for (auto& p : players)
        p.active = false;
    for (auto& e : envelopes)
        e.reset();
    for (int v = 0; v < numVoices; ++v)
    {
        touchVoice (v);
        publishVoice (v);
    }
}

int VoiceEngine::roundedUnison (float unisonCount) noexcept
{
    const double r = std::round ((double) unisonCount);
    return std::clamp (std::isfinite (r) ? (int) r : 1, 1, 4);
}

int VoiceEngine::unisonPlayers (int rounded) noexcept
{
    constexpr int table[4] { 1, 2, 4, 8 };
    return table[std::clamp (rounded, 1, 4) - 1];
}

double VoiceEngine::detuneSemitones (int i, int n, int rounded, float unisonDetune) noexcept
{
    if (rounded < 2 || n < 2)
        return 0.0;
    return ((double) i / (double) (n - 1) - 0.5) * 2.0 * (double) unisonDetune * 12.0;
}

double VoiceEngine::playbackRate (double detune, float globalTune, int note, double fileRate, double hostRate) noexcept
{
    return std::exp2 ((detune + (double) globalTune + (double) note - 48.0) / 12.0) * (fileRate / hostRate);
}

void VoiceEngine::unisonPan (int i, int n, int rounded, float spread, float& left, float& right) noexcept
{
    double angle = pi / 4.0;
    if (rounded >= 2 && n >= 2)
    {
        const double p = (2.0 * (double) i / (double) (n - 1) - 1.0) * (double) spread;
        angle = p < -1.0 ? 0.0 : (1.0 + std::min (1.0, p)) * pi / 4.0;
    }
    left = (float) (std::cos (angle) * sqrt2);
    right = (float) (std::sin (angle) * sqrt2);
}

void VoiceEngine::beginChunk (const EngineParams& p, const SampleView& s, WindowGrid& g) noexcept
{
    params = &p;
    sample = s; // a copy: the caller's view may be a temporary
    sampleFrames = s.frames();
    grid = &g;
    hostRate = p.sampleRate;
}

bool VoiceEngine::renderChunk (const EngineParams& p, const SampleView& s, WindowGrid& g,
                               const juce::MidiBuffer& midi, int numSamples) noexcept
{
    mixHasSignal = false;
    if (! s.loaded() || g.sliceCount == 0)
        return false;

    g.refreshForChunk (p.grid, s);
    if (g.sliceCount == 0)
        return false;

    beginChunk (p, s, g);
    handleMidi (midi);
    renderVoices (numSamples);
    return true;
}

void VoiceEngine::handleMidi (const juce::MidiBuffer& midi) noexcept
{
    for (const auto event : midi)
        handleMidiMessage (event.data, event.numBytes);
}

void VoiceEngine::handleMidiMessage (const juce::uint8* data, int numBytes) noexcept
{
    if (data == nullptr || numBytes < 3)
        return;

    const int status = data[0] & 0xF0;
    const int a = data[1] & 0x7F;
    const int b = data[2] & 0x7F;

    if (status == 0x90 && b > 0)
        noteOn (a);
    else if (status == 0x80 || status == 0x90)
        noteOff (a);
    else if (status == 0xB0)
    {
        if (a == 64)
        {
            if (b >= 64)
                sustainPedal = true;
            else
                pedalUp();
        }
        else if (a == 120)
        {
            sustainPedal = false;
            heldNotes.reset();
            panic();
        }
        else if (a == 123)
        {
            sustainPedal = false;
            heldNotes.reset();
            allNotesOff();
        }
    }
}

void VoiceEngine::noteOn (int note) noexcept
{
    if (params->monoMode > 0.5f)
    {
        triggerVoice (0, note);
        lastMonoNote = note;
        return;
    }

    int chosen = -1;
    for (int v = 0; v < numVoices && chosen < 0; ++v)
        if (isSounding (v) && player (v, 0).note == note)
            chosen = v;
    for (int v = 0; v < numVoices && chosen < 0; ++v)
        if (! isSounding (v))
            chosen = v;
    triggerVoice (chosen < 0 ? 0 : chosen, note);
}

void VoiceEngine::noteOff (int note) noexcept
{
    if (sustainPedal)
        heldNotes.set ((size_t) note);
    else if (params->monoMode > 0.5f)
    {
        if (note == lastMonoNote)
            releaseVoice (note);
    }
    else
        releaseVoice (note);
}

void VoiceEngine::pedalUp() noexcept
{
    sustainPedal = false;
    const bool mono = params->monoMode > 0.5f;
    for (int note = 0; note < 128; ++note)
        if (heldNotes.test ((size_t) note) && (! mono || note == lastMonoNote))
            releaseVoice (note);
    heldNotes.reset();
}

void VoiceEngine::allNotesOff() noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if (isSounding (v) && ! envelopes[(size_t) v].isIdle())
            envelopes[(size_t) v].release();
}

void VoiceEngine::triggerVoice (int voice, int note) noexcept
{
    if (grid == nullptr || grid->sliceCount == 0 || voice < 0 || voice >= numVoices)
        return;

    const auto& raw = params->raw;
    const int rounded = roundedUnison (raw.unisonCount);
    const int n = unisonPlayers (rounded);
    const auto start = WindowPlayback::noteStart (*params, sample, *grid);
    Envelope& env = envelopes[(size_t) voice];
    const double sr = params->sampleRate;

    for (int i = 0; i < playersPerVoice; ++i)
    {
        const int slot = voice * playersPerVoice + i;
        GrainPlayer& p = players[(size_t) slot];

        const bool retrigger = p.active && ! env.isIdle();
        const double oldPosition = p.position;
        const double oldPhase = p.grainPhase;
        const double oldPeriod = p.windowPeriod;

        p.grainPhase = 0.0;
        p.crossfadeCount = 0;
        if (! retrigger)
        {
            auto& bank = filters[(size_t) voice][(size_t) (i / copiesPerBank)];
            bank.resetLane (i % copiesPerBank);
            bank.resetLane (copiesPerBank + i % copiesPerBank);
        }

        if (! (p.active && p.currentRate != 0.0))
            p.currentRate = rateMemories[(size_t) slot];

        if (i >= n)
        {
            p.active = false;
            continue;
        }

        const double detune = detuneSemitones (i, n, rounded, raw.unisonDetune);
        const double rate = playbackRate (detune, raw.globalTune, note, sample.fileRate, sr);
        p.targetRate = start.reversed ? -rate : rate;
        p.reversed = start.reversed;
        p.note = note;
        p.voice = voice;
        p.unisonIndex = i;
        p.windowIndex = start.windowIndex;
        p.active = true;
        p.regionStart = start.regionStart;
        p.regionEnd = start.regionEnd;
        p.position = start.position;
        p.windowPeriod = start.windowPeriod;

        if (retrigger)
        {
            const int length = std::max (8, (int) (sr * 0.005));
            // The sound being left keeps its own blur gain through the crossfade.
            p.crossfadePosition = oldPosition;
            p.crossfadePhase = oldPhase;
            p.crossfadePeriod = oldPeriod;
            p.crossfadeLength = length;
            p.crossfadeCount = length;
        }
    }

    env.trigger();
    touchVoice (voice);
    published.lastVoice.store (voice, std::memory_order_release);
    published.voiceActive[(size_t) voice].store (true, std::memory_order_release);
    oneShotDone[(size_t) voice] = false;
}

void VoiceEngine::releaseVoice (int note) noexcept
{
    for (int v = 0; v < numVoices; ++v)
        if (isSounding (v) && player (v, 0).note == note && ! envelopes[(size_t) v].isIdle())
            envelopes[(size_t) v].release();
}

void VoiceEngine::panic() noexcept
{
    for (auto& p : players)
        p.reset();
    for (auto& banks : filters)
        for (auto& bank : banks)
            bank.reset();
    for (auto& d : diffusers)
        d.reset();
    tails.fill ({});
    for (auto& e : envelopes)
        e.reset();
    for (int v = 0; v < numVoices; ++v)
    {
        touchVoice (v);
        published.voiceActive[(size_t) v].store (false, std::memory_order_release);
        published.voicePosition[(size_t) v].store (0.0f, std::memory_order_release);
        published.regionStart[(size_t) v].store (0.0f, std::memory_order_release);
        published.regionEnd[(size_t) v].store (0.0f, std::memory_order_release);
        published.envelopePosition[(size_t) v].store (0.0f, std::memory_order_release);
        published.envelopeLevel[(size_t) v].store (0.0f, std::memory_order_release);
    }
}

namespace
{
    // Saturation::process over a run, built for the baseline (four samples side by side), for
    // AVX with FMA (eight) and for AVX-512 with DQ (sixteen). Where fused multiply-adds exist the
    // compiler may use them: those builds round less often and differ from the baseline by a
    // few units in the last place, far inside the saturation's accuracy.
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void saturateRunForAvx512 (const Saturation& saturation, float* samples, int numSamples) noexcept
    {
        saturation.process<16> (samples, numSamples);
    }

    __attribute__ ((target ("avx2,fma"))) void saturateRunForFma (const Saturation& saturation, float* samples, int numSamples) noexcept
    {
        saturation.process<8> (samples, numSamples);
    }

    void saturateRunForBaseline (const Saturation& saturation, float* samples, int numSamples) noexcept
    {
        saturation.process<4> (samples, numSamples);
    }

    using SaturateRun = void (*) (const Saturation&, float*, int) noexcept;

    // The widest of them the CPU has, chosen once per chunk for all its runs.
    SaturateRun saturateRunForCpu() noexcept
    {
        if (InstructionSets::avx512Wide())
            return saturateRunForAvx512;
        if (InstructionSets::fma() && InstructionSets::avx2())
            return saturateRunForFma;
        return saturateRunForBaseline;
    }
}

inline bool VoiceEngine::WindowsInputs::matches (const WindowsInputs& o) const noexcept
{
    return generation == o.generation && slices == o.slices && sizeOverride == o.sizeOverride
           && manualOverride == o.manualOverride && same (tempo, o.tempo) && same (raw.winSyncMode, o.raw.winSyncMode)
           && same (raw.windowSizeIdx, o.raw.windowSizeIdx) && same (raw.manualWindows, o.raw.manualWindows)
           && same (raw.sliceMode, o.raw.sliceMode) && same (raw.loopStart, o.raw.loopStart)
           && same (raw.loopEnd, o.raw.loopEnd) && same (hostRate, o.hostRate) && buffer == o.buffer && frames == o.frames
           && same (fileRate, o.fileRate);
}

VoiceEngine::WindowsInputs VoiceEngine::windowsInputs() const noexcept
{
    const WindowGrid& g = *grid;
    WindowsInputs in;
    in.generation = g.windowsGeneration;
    in.slices = g.sliceCount;
    in.sizeOverride = g.windowSizeOverride.load (std::memory_order_relaxed);
    in.manualOverride = g.manualWindowsOverride.load (std::memory_order_relaxed);
    in.tempo = g.gridTempo;
    in.raw = params->grid.raw;
    in.hostRate = params->sampleRate;
    in.fileRate = sample.fileRate;
    in.buffer = sample.buffer;
    in.frames = sampleFrames;
    return in;
}

// The chunk's settings. Only the parts worked out afresh are copied into the memo.
WindowPlayback::Chunk VoiceEngine::makeChunk() noexcept
{
    const EngineParams& p = *params;
    ChunkMemo& m = chunkMemo;
    const WindowsInputs inputs = windowsInputs();
    const bool kept = m.valid && ! memosOff();
    const bool windows = kept && m.windows.matches (inputs);
    const bool saturation = kept && same (m.saturation, p.saturation);
    WindowPlayback::Chunk c = WindowPlayback::Chunk::make (p, sample, *grid, { &m.chunk, windows, saturation });
    if (! windows)
    {
        m.chunk.windowStep = c.windowStep;
        m.chunk.range = c.range;
        m.chunk.lastPosition = c.lastPosition;
        m.windows = inputs;
    }
    if (! saturation)
    {
        m.chunk.saturation = c.saturation;
        m.saturation = p.saturation;
    }
    m.valid = true;
    return c;
}

void VoiceEngine::renderVoices (int numSamples) noexcept
{
    mixHasSignal = false;
    numSamples = std::clamp (numSamples, 0, maxChunk);
    if (params == nullptr || numSamples == 0)
        return;

    const EngineParams& p = *params;
    const auto chunk = makeChunk();
    chunkTimes = EnvelopeTimes::make (p.envAttack, p.envDecay, p.envSustain, p.envRelease, p.adLoop > 0.5f, p.sampleRate);
    const int rounded = roundedUnison (p.unisonCount);
    const int n = unisonPlayers (rounded);
    const bool keyTrack = p.filterKeytrack > 0.5f;
    const float fb = p.feedback / 100.0f;

    // Pan and detune depend only on the copy's index: worked out once for all voices, and
    // kept while the unison settings stay.
    UnisonMemo& u = unisonMemo;
    const bool recompute = memosOff();
    const bool layoutMoved = ! u.valid || u.n != n || u.rounded != rounded || recompute;
    if (layoutMoved || ! same (u.spread, p.unisonSpread))
    {
        u.panLeft.fill (0.0f);
        u.panRight.fill (0.0f);
        for (int i = 0; i < n; ++i)
            unisonPan (i, n, rounded, p.unisonSpread, u.panLeft[(size_t) i], u.panRight[(size_t) i]);
    }
    const bool detunesMoved = layoutMoved || ! same (u.detune, p.unisonDetune);
    if (detunesMoved)
    {
        u.detunes.fill (0.0);
        for (int i = 0; i < n; ++i)
            u.detunes[(size_t) i] = detuneSemitones (i, n, rounded, p.unisonDetune);
    }
    u.n = n;
    u.rounded = rounded;
    u.spread = p.unisonSpread;
    u.detune = p.unisonDetune;
    u.valid = true;

    // A new generation of playback rates when any of their chunk-wide inputs moved.
    RateInputs& r = rateInputs;
    if (detunesMoved || ! same (r.tune, p.globalTune) || ! same (r.fileRate, sample.fileRate)
        || ! same (r.hostRate, p.sampleRate))
    {
        r = { p.globalTune, sample.fileRate, p.sampleRate };
        ++rateGeneration;
    }

    const auto& panLeft = u.panLeft;
    const auto& panRight = u.panRight;
    const auto& detunes = u.detunes;

    // Every voice walks first (in voice order, so the play order and the random window
    // lengths are drawn as they would be voice by voice), then the tone of all voices runs
    // together, then each voice is mixed and diffused in turn.
    const bool memos = ! memosOff();
    for (int v = 0; v < numVoices; ++v)
    {
        CopiesMemo& cm = copiesMemos[(size_t) v];
        if (cm.n != n || ! memos)
            cm = { n, activeCopies (v, n) };
        const unsigned copies = cm.copies;
        const VoiceWork& w = work[(size_t) v];
        // A voice left silent by the chunk before stays as it is: its walk would change nothing.
        if (copies == 0 && w.laneCount == 0 && w.banks == 0 && w.listedCopies == 0 && memos)
            continue;
        walkVoice (v, copies, chunk, detunes.data(), numSamples);
    }

    renderTone (chunk, keyTrack, numSamples);

    for (int v = 0; v < numVoices; ++v)
    {
        if (work[(size_t) v].laneCount > 0)
        {
            mixVoice (v, panLeft.data(), panRight.data(), numSamples);

            OutputStage::diffuseVoice (voiceBus[0].data(), voiceBus[1].data(), numSamples, fb,
                                       diffusers[(size_t) v * 2], diffusers[(size_t) v * 2 + 1], &diffuserModulation);

            addVoiceBusToMix (numSamples);
            if (fb > 0.01f)
                tails[(size_t) v] = { true, 0, 0.0 };
        }
        else if (tails[(size_t) v].ringing)
        {
            ringTail (v, fb, numSamples);
        }

        publishVoice (v);
    }
}

void VoiceEngine::addVoiceBusToMix (int numSamples) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (mixHasSignal)
            for (int s = 0; s < numSamples; ++s)
                mix[(size_t) c][(size_t) s] += voiceBus[(size_t) c][(size_t) s];
        else
            std::copy (voiceBus[(size_t) c].begin(), voiceBus[(size_t) c].begin() + numSamples, mix[(size_t) c].begin());
    }
    mixHasSignal = true;
}

void VoiceEngine::ringTail (int v, float fb, int numSamples) noexcept
{
    Tail& tail = tails[(size_t) v];
    if (! (fb > 0.01f))
    {
        // Diffusion off: what the diffusers hold would only come back later.
        endTail (v);
        return;
    }

    for (auto& side : voiceBus)
        std::fill (side.begin(), side.begin() + numSamples, 0.0f);
    OutputStage::diffuseVoice (voiceBus[0].data(), voiceBus[1].data(), numSamples, fb,
                               diffusers[(size_t) v * 2], diffusers[(size_t) v * 2 + 1], &diffuserModulation);

    float peak = 0.0f;
    for (const auto& side : voiceBus)
        for (int s = 0; s < numSamples; ++s)
            peak = std::max (peak, std::abs (side[(size_t) s]));
    addVoiceBusToMix (numSamples);

    tail.quiet = peak < tailFloor ? tail.quiet + numSamples : 0;
    tail.elapsed += numSamples;
    if (tail.quiet > tailQuietSamples || tail.elapsed >= longestTailSeconds * hostRate)
        endTail (v);
}

void VoiceEngine::endTail (int v) noexcept
{
    diffusers[(size_t) v * 2].reset();
    diffusers[(size_t) v * 2 + 1].reset();
    tails[(size_t) v] = {};
}

// Bit i: copy i of the first n is active.
unsigned VoiceEngine::activeCopies (int v, int n) const noexcept
{
    unsigned copies = 0;
    for (int i = 0; i < n; ++i)
        copies |= (player (v, i).active ? 1u : 0u) << i;
    return copies;
}

bool VoiceEngine::walkVoice (int v, unsigned copies, const WindowPlayback::Chunk& chunk, const double* detunes, int numSamples) noexcept
{
    Envelope& env = envelopes[(size_t) v];
    VoiceWork& w = work[(size_t) v];

    if (env.isIdle() && copies != 0)
    {
        for (int i = 0; i < playersPerVoice; ++i)
            player (v, i).active = false;
        copies = 0;
        copiesMemos[(size_t) v].copies = 0;
    }

    if (copies == 0)
    {
        w.laneCount = 0;
        w.banks = 0;
        w.listedCopies = 0;
        return false;
    }

    WindowPlayback::PlayerWalk* walks = walkSets[(size_t) v].data();
    if (copies != w.listedCopies || walks[0].player != &player (v, w.laneIndex[0]) || memosOff())
        listWalks (v, copies);

    LaneMemo& lm = laneMemos[(size_t) v];
    if (! (lm.valid && lm.generation == rateGeneration && lm.winRandom == chunk.winRandom
           && (chunk.winRandom || same (lm.windowStep, chunk.windowStep)))
        || memosOff())
    {
        for (int l = 0; l < w.laneCount; ++l)
        {
            const int i = w.laneIndex[l];
            GrainPlayer& gp = player (v, i);
            const double rate = memoRate (v * playersPerVoice + i, detunes[i], gp.note);
            gp.targetRate = gp.reversed ? -rate : rate;
            if (! chunk.winRandom)
                gp.windowPeriod = chunk.windowStep;
        }
        lm = { true, chunk.winRandom, rateGeneration, chunk.windowStep };
        // A copy's note moves only with a note, which also ends the memo.
        const int firstNote = player (v, w.laneIndex[0]).note;
        bool oneNote = true;
        for (int l = 1; l < w.laneCount; ++l)
            oneNote = oneNote && player (v, w.laneIndex[l]).note == firstNote;
        w.oneNote = oneNote;
    }

    // Mostly every copy runs steadily through the chunk and they walk side by side;
    // otherwise one by one.
    if (! WindowPlayback::walkTogether (walks, w.laneCount, chunk, *grid, bankLanes, numSamples))
        for (int l = 0; l < w.laneCount; ++l)
        {
            const auto& walk = walks[l];
            WindowPlayback::walk (*walk.player, chunk, *grid, walk.link, walk.outLeft, walk.outRight, bankLanes,
                                  walk.gains, walk.levels, numSamples);
        }
    return true;
}

// The walk list of a voice's active copies: player 0 steps the envelope, the other copies then
// read its level at the chunk's end.
void VoiceEngine::listWalks (int v, unsigned copies) noexcept
{
    VoiceWork& w = work[(size_t) v];
    w.laneCount = 0;
    w.banks = 0;
    auto& voiceRows = rows[(size_t) v].banks;
    auto& gains = copyGains[(size_t) v];
    WindowPlayback::PlayerWalk* walks = walkSets[(size_t) v].data();
    for (int i = 0; i < playersPerVoice; ++i)
    {
        if ((copies >> i & 1u) == 0)
            continue;

        auto& walk = walks[w.laneCount];
        walk.player = &player (v, i);
        walk.link.envelope = &envelopes[(size_t) v];
        walk.link.times = &chunkTimes;
        walk.link.advanceEnvelope = i == 0;
        walk.link.oneShotFinished = &oneShotDone[(size_t) v];
        walk.link.rateMemory = &rateMemories[(size_t) (v * playersPerVoice + i)];

        auto& row0 = voiceRows[(size_t) (i / copiesPerBank)][0];
        auto& g = gains[(size_t) w.laneCount];
        walk.outLeft = row0.data() + i % copiesPerBank;
        walk.outRight = row0.data() + copiesPerBank + i % copiesPerBank;
        walk.gains = g.gain.data();
        walk.levels = g.level.data();
        w.laneIndex[w.laneCount++] = i;
        w.banks = std::max (w.banks, i / copiesPerBank + 1);
    }
    w.listedCopies = copies;
    laneMemos[(size_t) v].valid = false;
    listMix (v);
}

// The base cutoff of a voice's note, kept while the note, the frequency and the key tracking stay.
float VoiceEngine::baseCutoff (int v, int note, bool keyTrack) noexcept
{
    ToneMemo& m = toneMemos[(size_t) v];
    const float frequency = params->filterFreq;
    if (! (m.baseValid && m.note == note && m.keyTrack == keyTrack && same (m.frequency, frequency)) || memosOff())
    {
        m.base = FilterCutoff::base (frequency, keyTrack, note);
        m.note = note;
        m.keyTrack = keyTrack;
        m.frequency = frequency;
        m.baseValid = true;
    }
    return m.base;
}

// The coefficients of a voice's copies, kept while their cutoff and resonance stay.
SVFilter::Coefficients VoiceEngine::cutoffCoefficients (int v, float normalisedCutoff, float resonance) noexcept
{
    ToneMemo& m = toneMemos[(size_t) v];
    if (! (m.coefficientsValid && same (m.cutoff, normalisedCutoff) && same (m.resonance, resonance)) || memosOff())
    {
        m.coefficients = SVFilter::Coefficients::make (normalisedCutoff, resonance);
        m.cutoff = normalisedCutoff;
        m.resonance = resonance;
        m.coefficientsValid = true;
    }
    return m.coefficients;
}

void VoiceEngine::renderTone (const WindowPlayback::Chunk& chunk, bool keyTrack, int numSamples) noexcept
{
    const EngineParams& p = *params;

    // The banks that hold a rendered copy. A bank's lanes of copies that are not rendered hold
    // stale but finite values; whatever becomes of them is never read.
    if (chunk.saturation.isActive())
    {
        const SaturateRun saturateRun = saturateRunForCpu();
        for (int v = 0; v < numVoices; ++v)
            for (int b = 0; b < work[(size_t) v].banks; ++b)
                saturateRun (chunk.saturation, rows[(size_t) v].banks[(size_t) b][0].data(), numSamples * bankLanes);
    }

    if (! chunk.filterOn)
        return;

    // A voice's copies filter side by side in banks of lanes, and the banks of all voices
    // run together. Player 0 follows the envelope per sample; the others use its level at the
    // chunk's end. Lanes of copies that are not rendered get coefficients under which their
    // states stay exactly as they are, and a bank without a rendered copy is not run at all.
    SVFilter::Coefficients frozen;
    frozen.g = 0.0f;
    frozen.k = 2.0f;
    frozen.a1 = 1.0f;
    frozen.a2 = 0.0f;
    frozen.a3 = 0.0f;
    frozen.onePole = 0.0f;

    int runCount = 0;
    for (int v = 0; v < numVoices; ++v)
    {
        const VoiceWork& w = work[(size_t) v];
        if (w.laneCount == 0)
            continue;

        const Envelope& env = envelopes[(size_t) v];
        // Lanes of copies that are not rendered keep their frozen coefficients while the same
        // copies play.
        auto& bankCoeffs = bankCoefficients[(size_t) v];
        ToneMemo& tm = toneMemos[(size_t) v];
        if (tm.coefficientCopies != w.listedCopies || memosOff())
        {
            for (int b = 0; b < w.banks; ++b)
                bankCoeffs[(size_t) b].setAll (frozen);
            tm.coefficientCopies = w.listedCopies;
        }

        // Copy 0 (the first lane when it is rendered) follows the envelope per sample.
        auto& moving = movingCoefficients[(size_t) v];
        const float* levels0 = copyGains[(size_t) v][0].level.data();
        const bool perSample = w.laneIndex[0] == 0 && chunk.envelopeToCutoff;
        alignas (32) float cutoffs[maxChunk];
        if (perSample)
        {
            const float base0 = baseCutoff (v, player (v, 0).note, keyTrack);
            FilterCutoff::normalisedRun (base0, levels0, chunk.filterEnvAmt, p.sampleRate, cutoffs, numSamples);
            SVFilter::Coefficients::make (cutoffs, chunk.filterRes, moving.data(), numSamples, SVFilter::usesOnePole (chunk.filterMode));
        }

        // The copies of a voice play one note, so they share one set of coefficients, at the
        // envelope's level at the chunk's end. That is the level of copy 0's last sample: then
        // they are the coefficients worked out for that sample already.
        auto coefficientsFor = [&] (int note) noexcept
        {
            if (perSample && note == player (v, 0).note && same (env.level, levels0[numSamples - 1]) && ! memosOff())
                return moving[(size_t) (numSamples - 1)];
            const float base = baseCutoff (v, note, keyTrack);
            const float cutoff = chunk.envelopeToCutoff ? FilterCutoff::modulated (base, env.level, chunk.filterEnvAmt) : base;
            return cutoffCoefficients (v, FilterCutoff::normalise (cutoff, p.sampleRate), chunk.filterRes);
        };
        const int firstNote = player (v, w.laneIndex[0]).note;
        if (w.oneNote)
        {
            // A bank whose four copies all play takes the coefficients in every lane at once.
            const SVFilter::Coefficients c = coefficientsFor (firstNote);
            for (int b = 0; b < w.banks; ++b)
            {
                const unsigned inBank = w.listedCopies >> (b * copiesPerBank) & 0xFu;
                auto& bc = bankCoeffs[(size_t) b];
                if (inBank == 0xFu)
                    bc.setAll (c);
                else
                    for (int k = 0; k < copiesPerBank; ++k)
                        if ((inBank >> k & 1u) != 0)
                        {
                            bc.set (k, c);
                            bc.set (copiesPerBank + k, c);
                        }
            }
        }
        else
        {
            int madeFor = -1;
            SVFilter::Coefficients c;
            for (int l = 0; l < w.laneCount; ++l)
            {
                const int i = w.laneIndex[l];
                const int note = player (v, i).note;
                if (note != madeFor || l == 0)
                {
                    madeFor = note;
                    c = coefficientsFor (note);
                }
                auto& bc = bankCoeffs[(size_t) (i / copiesPerBank)];
                bc.set (i % copiesPerBank, c);
                bc.set (copiesPerBank + i % copiesPerBank, c);
            }
        }

        for (int b = 0; b < w.banks; ++b)
        {
            SVFilterRun& run = filterRuns[(size_t) runCount++];
            run.bank = &filters[(size_t) v][(size_t) b];
            run.rows = rows[(size_t) v].banks[(size_t) b][0].data();
            run.coefficients = &bankCoeffs[(size_t) b];
            const bool follows = perSample && b == 0;
            run.moving = follows ? moving.data() : nullptr;
            run.movingLanes = follows ? (1u | (1u << copiesPerBank)) : 0u;
        }
    }

    SVFilterRun::process (filterRuns.data(), runCount, chunk.filterMode, numSamples);
}

void VoiceEngine::mixVoice (int v, const float* panLeft, const float* panRight, int numSamples) noexcept
{
    VoiceMix& m = voiceMixes[(size_t) v]; // made with the walk list
    m.panLeft = panLeft;
    m.panRight = panRight;
    m.mix (numSamples);
}

// What the mix of a voice reads, from its walk list.
void VoiceEngine::listMix (int v) noexcept
{
    static_assert (copiesPerBank == VoiceMix::copiesPerBank && bankLanes == VoiceMix::rowLanes
                       && playersPerVoice == VoiceMix::maxCopies, "a bank row is four left and four right copies");
    const VoiceWork& w = work[(size_t) v];
    const auto& gains = copyGains[(size_t) v];
    const auto& banks = rows[(size_t) v].banks;

    VoiceMix m;
    m.numBanks = w.banks;
    for (int b = 0; b < w.banks; ++b)
        m.banks[b] = banks[(size_t) b][0].data();
    m.laneIndex = w.laneIndex;
    m.laneCount = w.laneCount;
    for (int l = 0; l < w.laneCount; ++l)
    {
        m.gains[l] = gains[(size_t) l].gain.data();
        m.levels[l] = gains[(size_t) l].level.data();
    }
    m.busLeft = voiceBus[0].data();
    m.busRight = voiceBus[1].data();
    voiceMixes[(size_t) v] = m;
}

void VoiceEngine::publishVoice (int v) noexcept
{
    const GrainPlayer& p0 = player (v, 0);
    int& quiet = quietPublished[(size_t) v];
    if (! p0.active && quiet == sampleFrames && ! memosOff())
        return;
    quiet = p0.active ? -1 : sampleFrames;
    if (sampleFrames != publishedFrames)
    {
        publishedFrames = sampleFrames;
        publishedScale = 1.0 / (double) std::max (sampleFrames, 1);
    }
    const double scale = publishedScale;
    auto& pub = published;
    pub.voiceActive[(size_t) v].store (p0.active, std::memory_order_release);
    pub.voicePosition[(size_t) v].store (p0.active ? (float) std::clamp (p0.position * scale, 0.0, 1.0) : -1.0f,
                                         std::memory_order_release);
    pub.regionStart[(size_t) v].store ((float) (p0.regionStart * scale), std::memory_order_release);
    pub.regionEnd[(size_t) v].store ((float) (p0.regionEnd * scale), std::memory_order_release);
    pub.envelopePosition[(size_t) v].store (envelopes[(size_t) v].displayPosition, std::memory_order_release);
    pub.envelopeLevel[(size_t) v].store (envelopes[(size_t) v].level, std::memory_order_release);
}
