// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineParams.h"
#include "Envelope.h"
#include "GrainPlayer.h"
#include "SampleView.h"
#include "SVFilter.h"
#include "Saturation.h"
#include "WindowGrid.h"

// How a grain player walks the sample: window steps in the four playback modes, grain
// wraps, blur, fades, the interpolated read, crossfades and the position wrap.
namespace WindowPlayback
{
    enum Mode : int { loopQuantized = 0, loopUnquantized = 1, oneShot = 2, timeStretch = 3 };

    // Lengths of a random window step in beats (the first nine window divisions).
    inline constexpr double randomStepBeats[9] { 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 7, 1.0 / 6, 1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2 };

    // Divisor of the window that grain sync picks for a grain size in percent.
    int syncDivisor (float grainSizePercent) noexcept;

    // Grain length in frames for a window of windowFrames frames, at least 2.
    int grainLength (int windowFrames, bool grainSync, float grainSizePercent) noexcept;

    // Where a note starts, from the raw parameter values.
    struct NoteStart
    {
        bool reversed = false;
        int windowIndex = 0;
        int regionStart = 0;
        int regionEnd = 0;
        double position = 0.0;
        double windowPeriod = 64.0;
    };

    NoteStart noteStart (const EngineParams& params, const SampleView& sample, const WindowGrid& grid) noexcept;

    // Everything that stays constant for all players through one chunk.
    struct Chunk
    {
        int mode = loopQuantized;
        bool loopMode = true;      // one of the three loop modes
        bool grainLooping = false;
        bool grainSync = false;
        float grainSize = 100.0f;
        bool winRandom = false;
        int sliceMode = 0;
        double blur = 0.0;         // fraction 0..0.5 of the window step

        int frames = 0;
        const float* left = nullptr;
        const float* right = nullptr;

        double lo = 0.0, hi = 0.0, loopLength = 64.0; // modulated loop region in frames
        bool loopLong = false;
        double lastPosition = 0.0; // the largest position the loop modes allow

        bool fades = false;
        double fadeL0 = 0.0, fadeSpan = 1.0, fadeA = 0.0, fadeZ = 0.0;
        // 1 / (frames - 1), 1 / fadeSpan, 1 / fadeA and 1 / fadeZ (0 for a ramp of no length), once per chunk
        double fadePositionScale = 0.0, fadeSpanScale = 1.0, fadeInScale = 0.0, fadeOutScale = 0.0;

        bool glideOn = false;
        double glideFactor = 1.0; // 1 / max(glide x sr, 1)

        double sampleRate = 44100.0;
        double windowStep = 64.0;
        float gridTempo = 120.0f;
        WindowGrid::WindowRange range; // from the raw loop values

        Saturation saturation;
        bool filterOn = false;
        int filterMode = 1;
        float filterRes = 0.3f;
        float filterEnvAmt = 0.0f;
        bool envelopeToCutoff = false;

        // What a caller keeps of the chunk before: its window step, range and last position,
        // when it was made from the same grid, sample and grid settings, and its saturation,
        // when from the same setting.
        struct Kept
        {
            const Chunk* from;
            bool windows, saturation;
        };

        static Chunk make (const EngineParams& params, const SampleView& sample, const WindowGrid& grid,
                           Kept kept = { nullptr, false, false }) noexcept;
    };

    // What one player needs from its voice for a chunk.
    struct VoiceLink
    {
        Envelope* envelope = nullptr;
        const EnvelopeTimes* times = nullptr;
        bool advanceEnvelope = false;    // player 0 steps the envelope once per sample
        bool* oneShotFinished = nullptr;
        double* rateMemory = nullptr;
    };

    // Steps the play order on to the next window of the loop (wrapping, reshuffling in
    // "shuffle each").
    void nextWindow (GrainPlayer& player, const Chunk& chunk, WindowGrid& grid) noexcept;

    // Walks numSamples (at most 64) samples of one active player: writes the values read
    // (after any crossfade) to outLeft[s x stride] and outRight[s x stride], the blur and fade
    // gain to gains and the envelope level of each sample to levels. Saturation, filter, gain
    // and pan come after.
    void walk (GrainPlayer& player, const Chunk& chunk, WindowGrid& grid, const VoiceLink& voice,
               float* outLeft, float* outRight, int stride, float* gains, float* levels, int numSamples) noexcept;

    // One player's part in walkTogether: what walk takes for it.
    struct PlayerWalk
    {
        GrainPlayer* player = nullptr;
        VoiceLink link;
        float* outLeft = nullptr;
        float* outRight = nullptr;
        float* gains = nullptr;
        float* levels = nullptr;
    };

    // Walks up to eight players of one voice side by side when every one of them runs
    // steadily through this chunk (no window step, grain wrap or loop wrap due, not "one
    // shot"), with exactly the values of walk called for each in turn.
    // Returns false, having changed nothing, when that is not so; walk them one by one then.
    bool walkTogether (PlayerWalk* walks, int count, const Chunk& chunk, WindowGrid& grid, int stride, int numSamples) noexcept;
}
