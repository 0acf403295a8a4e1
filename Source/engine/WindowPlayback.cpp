// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPlayback.h"
#include "engine/CodePaths.h"
#include "engine/TargetClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <immintrin.h>

// The vector helpers here stay inside their functions, so the ABI note about wide vectors
// passed by value on the baseline target does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace WindowPlayback
{
namespace
{
    constexpr int syncDivisors[10] { 1, 2, 3, 4, 5, 6, 7, 8, 12, 16 };

    const WindowGrid::Slice& windowAtClamped (const WindowGrid& grid, int position) noexcept
    {
        return grid.windowAt (std::clamp (position, 0, std::max (grid.sliceCount - 1, 0)));
    }

    // Ending a window step: the phase restarts, and with random windows a new step length is drawn.
    void endStep (GrainPlayer& player, const Chunk& chunk, WindowGrid& grid) noexcept
    {
        player.grainPhase = 0.0;
        if (chunk.winRandom)
        {
            std::uniform_int_distribution<int> pick (0, 8);
            const int c = pick (grid.orderRandom);
            player.windowPeriod = std::max (chunk.sampleRate * 60.0 / std::max ((double) chunk.gridTempo, 1.0)
                                                * randomStepBeats[c],
                                            64.0);
        }
    }

    // Asks for the cache line at address to be brought into the second-level cache. An asm
    // statement on x86: GCC takes a function whose only effects are __builtin_prefetch calls
    // for one without effects and drops the calls to it, prefetches and all.
    inline void prefetch (const float* address) noexcept
    {
       #if (defined (__GNUC__) || defined (__clang__)) && (defined (__x86_64__) || defined (__i386__))
        asm volatile ("prefetcht1 %0" : : "m" (*address));
       #elif defined (__GNUC__) || defined (__clang__)
        __builtin_prefetch (address, 0, 2);
       #else
        (void) address;
       #endif
    }

    inline float interpolate (const float* data, int i, int j, float frac) noexcept
    {
        const float a = data[i];
        return a + (data[j] - a) * frac;
    }

    // The sound a crossfade leaves, read at its own position; outside the sample it is silent.
    // readLeftSound first moves the position of a long loop back by the loop length once it
    // reaches hi.
    inline void readLeftSoundAt (double at, const float* srcLeft, const float* srcRight, int frames,
                                 float& oldLeft, float& oldRight) noexcept
    {
        oldLeft = 0.0f;
        oldRight = 0.0f;
        const int k = (int) at;
        if (k >= 0 && k < frames - 1)
        {
            const float frac = (float) (at - (double) k);
            oldLeft = interpolate (srcLeft, k, k + 1, frac);
            oldRight = interpolate (srcRight, k, k + 1, frac);
        }
    }

    inline void readLeftSound (double& xfPosition, bool wrapLoop, double hi, double loopLength,
                               const float* srcLeft, const float* srcRight, int frames,
                               float& oldLeft, float& oldRight) noexcept
    {
        if (wrapLoop && xfPosition >= hi)
            xfPosition -= loopLength;
        readLeftSoundAt (xfPosition, srcLeft, srcRight, frames, oldLeft, oldRight);
    }

    // The blur ramp's corners for a window period.
    struct BlurRamp
    {
        double period = -1.0, riseEnd = 0.0, fallStart = 0.0, riseScale = 0.0, fallScale = 0.0;

        void setPeriod (double windowPeriod, double blur) noexcept
        {
            const double p = std::max (windowPeriod, 1.0);
            if (p == period)
                return;
            period = p;
            riseEnd = blur * p;
            fallStart = (1.0 - blur) * p;
            riseScale = 1.0 / riseEnd;
            fallScale = 1.0 / (p - fallStart);
        }

        // The blur gain at grain phase ph (past the period, 0).
        double gain (double ph) const noexcept
        {
            double b = 1.0;
            if (ph < riseEnd)
                b = ph * riseScale;
            else if (ph > fallStart)
                b = (period - ph) * fallScale;
            return std::clamp (b, 0.0, 1.0);
        }
    };

    // The reads and blur gains of a steady run, once its read frames and fractions are known:
    // no sample depends on another, so the loops vectorise. Built for the baseline and for
    // AVX2 (no FMA: the same values).
    struct SteadyReads
    {
        const float* left = nullptr;
        const float* right = nullptr;
        const int* index = nullptr;        // each sample's read frame (trunc of its position); null
                                           // when the reads are written already and only the gains remain
        const float* frac = nullptr;       // and the position's fraction past it
        int indexStride = 1;               // between the samples' entries of both
        float* outLeft = nullptr;
        float* outRight = nullptr;
        int stride = 1;
        float* gains = nullptr;            // null when the gains are worked out elsewhere
        int numSamples = 0;

        bool blur = false;
        double firstPhase = 1.0;           // the grain phase of the first sample, a whole number
        BlurRamp ramp;                     // read with blur
    };

    inline double clampUnit (double b) noexcept
    {
        return b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b);
    }

    // The gain of a crossfade's mix: the new sound's and the left sound's, weighted by the left
    // sound's share w; exactly the new gain when the two are the same.
    inline double crossfadeGain (double newGain, double leftGain, float w) noexcept
    {
        return newGain + (leftGain - newGain) * (double) w;
    }

    // The position fade gain at a read position, from the chunk's fade corners.
    struct PositionFade
    {
        double positionScale = 0.0, spanScale = 1.0, fadeInScale = 0.0, fadeOutScale = 0.0;
        double l0 = 0.0, a = 0.0, z = 0.0;

        PositionFade() noexcept = default;
        explicit PositionFade (const Chunk& c) noexcept
            : positionScale (c.fadePositionScale), spanScale (c.fadeSpanScale), fadeInScale (c.fadeInScale),
              fadeOutScale (c.fadeOutScale), l0 (c.fadeL0), a (c.fadeA), z (c.fadeZ)
        {
        }

        // True when the fade is 1 at every position from `from` to `to`: the fade's
        // steps rise with the position, so the two ends tell.
        bool flatBetween (double from, double to) const noexcept
        {
            const auto x = [this] (double position) noexcept {
                const double f = std::clamp (position * positionScale, 0.0, 1.0);
                return std::clamp ((f - l0) * spanScale, 0.0, 1.0);
            };
            return (! (a > 0.0) || ! (x (from) < a)) && (! (z > 0.0) || ! (x (to) > 1.0 - z));
        }

        double at (double position) const noexcept
        {
            const double f = std::clamp (position * positionScale, 0.0, 1.0);
            const double x = std::clamp ((f - l0) * spanScale, 0.0, 1.0);
            double g = (a > 0.0 && x < a) ? x * fadeInScale : 1.0;
            if (z > 0.0 && x > 1.0 - z)
                g *= (1.0 - x) * fadeOutScale;
            return std::clamp (g, 0.0, 1.0);
        }
    };

    // The end of the stretch from `from` (at most n) over which the phase first + s, a whole
    // number rising by one per sample, stays below limit (or, with orEqual, not above it):
    // a subtraction, checked against the comparisons themselves.
    template <bool OrEqual>
    inline int stretchEnd (double first, double limit, int from, int n) noexcept
    {
        const auto inside = [first, limit] (int s) noexcept {
            const double ph = first + (double) s;
            return OrEqual ? ! (ph > limit) : ph < limit;
        };
        const double estimate = std::ceil (limit - first);
        int k = ! (estimate > (double) from) ? from : (estimate > (double) n ? n : (int) estimate);
        while (k > from && ! inside (k - 1))
            --k;
        while (k < n && inside (k))
            ++k;
        return k;
    }

    inline int samplesBelow (double first, double limit, int from, int n) noexcept
    {
        return stretchEnd<false> (first, limit, from, n);
    }

    inline int samplesNotAbove (double first, double limit, int from, int n) noexcept
    {
        return stretchEnd<true> (first, limit, from, n);
    }

    [[gnu::always_inline]] inline void readSteadyBody (const SteadyReads& r) noexcept
    {
        const int n = std::min (r.numSamples, 64);
        const float* __restrict left = r.left;
        const float* __restrict right = r.right;
        const int* __restrict index = r.index;
        const float* __restrict fracs = r.frac;
        const int indexStride = r.indexStride;

        float* __restrict gainsOut = r.gains;
        if (gainsOut == nullptr)
            ; // the gains are worked out elsewhere
        else if (r.blur)
        {
            // The phase rises by one per sample, so the run falls into at most three stretches:
            // the rise, the top at 1 and the fall, each a plain loop.
            const double first = r.firstPhase, period = r.ramp.period, riseEnd = r.ramp.riseEnd, fallStart = r.ramp.fallStart;
            const double riseScale = r.ramp.riseScale, fallScale = r.ramp.fallScale;
            const int riseCount = samplesBelow (first, riseEnd, 0, n);
            const int fallFrom = samplesNotAbove (first, fallStart, riseCount, n);
            for (int s = 0; s < riseCount; ++s)
                gainsOut[s] = (float) clampUnit ((first + (double) s) * riseScale);
            for (int s = riseCount; s < fallFrom; ++s)
                gainsOut[s] = 1.0f;
            for (int s = fallFrom; s < n; ++s)
                gainsOut[s] = (float) clampUnit ((period - (first + (double) s)) * fallScale);
        }
        else
        {
            for (int s = 0; s < n; ++s)
                gainsOut[s] = 1.0f;
        }

        if (index == nullptr)
            return; // the reads are in place already: only the gains

        alignas (32) float outLeft[64], outRight[64];
        for (int s = 0; s < n; ++s)
        {
            const int i = index[s * indexStride];
            const float frac = fracs[s * indexStride];
            const float a = left[i], b = right[i];
            outLeft[s] = a + (left[i + 1] - a) * frac;
            outRight[s] = b + (right[i + 1] - b) * frac;
        }

        float* __restrict leftOut = r.outLeft;
        float* __restrict rightOut = r.outRight;
        const int stride = r.stride;
        for (int s = 0; s < n; ++s)
        {
            leftOut[s * stride] = outLeft[s];
            rightOut[s * stride] = outRight[s];
        }
    }

    QUILL_BUILT_FOR_AVX2 (void, readSteady, (const SteadyReads& r), (r))
} // namespace

int syncDivisor (float grainSizePercent) noexcept
{
    const double index = std::round ((100.0 - (double) grainSizePercent) / 100.0 * 9.0);
    return syncDivisors[(size_t) std::clamp ((int) index, 0, 9)];
}

int grainLength (int windowFrames, bool grainSync, float grainSizePercent) noexcept
{
    int g;
    if (grainSync)
        g = windowFrames / syncDivisor (grainSizePercent);
    else
        g = std::min ((int) ((double) windowFrames * (double) grainSizePercent / 100.0), windowFrames);
    return std::max (g, 2);
}

NoteStart noteStart (const EngineParams& params, const SampleView& sample, const WindowGrid& grid) noexcept
{
    NoteStart s;
    const int frames = sample.frames();
    const double ls = (double) params.grid.raw.loopStart / 100.0;
    const double le = (double) params.grid.raw.loopEnd / 100.0;
    s.reversed = ls > le;

    const double lo = std::min (ls, le) * frames;
    const double hi = std::max (ls, le) * frames;
    const int startFrame = (int) lo;
    const int endFrame = (int) hi;

    // The window (in sample order) that holds the start frame.
    const auto* begin = grid.slices.data();
    const auto* end = begin + grid.sliceCount;
    const auto* it = std::partition_point (begin, end, [startFrame] (const WindowGrid::Slice& w) { return w.end <= startFrame; });
    s.windowIndex = (it != end && it->start <= startFrame) ? (int) (it - begin) : 0;

    const auto& window = windowAtClamped (grid, s.windowIndex);
    int g = grainLength (window.end - window.start, params.raw.grainSync > 0.5f, params.raw.grainSize);
    g = std::max (2, std::min (std::max (endFrame - startFrame, 1), g));

    const int mode = std::clamp ((int) params.raw.playbackMode, 0, 3);
    if (mode == oneShot)
    {
        s.regionStart = startFrame;
        const double length = (double) std::max (endFrame - startFrame, 64) * (double) params.raw.grainSize / 100.0;
        s.regionEnd = std::min (endFrame, (int) ((double) startFrame + length));
    }
    else if (s.reversed)
    {
        s.regionStart = std::max (startFrame, endFrame - g);
        s.regionEnd = endFrame - 1;
    }
    else
    {
        s.regionStart = startFrame;
        s.regionEnd = std::min (startFrame - 1 + g, endFrame - 1);
    }

    s.position = s.reversed ? hi - 1.0 : lo;
    s.windowPeriod = grid.windowStepSamples (sample, params.grid.raw, params.sampleRate);
    return s;
}

Chunk Chunk::make (const EngineParams& params, const SampleView& sample, const WindowGrid& grid, Kept kept) noexcept
{
    Chunk c;
    c.mode = std::clamp ((int) params.playbackMode, 0, 3);
    c.loopMode = c.mode != oneShot;
    c.grainSync = params.grainSync > 0.5f;
    c.grainSize = params.grainSize;
    c.grainLooping = c.mode == timeStretch || c.grainSync || params.grainSize < 99.0f;
    c.winRandom = params.winRandom > 0.5f;
    c.sliceMode = (int) params.sliceMode;
    c.blur = (double) params.crossfade / 200.0;

    c.frames = sample.frames();
    if (c.frames > 0)
    {
        c.left = sample.buffer->getReadPointer (0);
        c.right = (sample.channels() >= 2 && params.outputChannels >= 2) ? sample.buffer->getReadPointer (1) : c.left;
    }

    const double ls = (double) params.loopStart / 100.0;
    const double le = (double) params.loopEnd / 100.0;
    c.lo = std::min (ls, le) * c.frames;
    c.hi = std::max (ls, le) * c.frames;
    c.loopLength = std::max (c.hi - c.lo, 64.0);
    c.loopLong = c.hi > c.lo + 64.0;
    c.lastPosition = kept.from != nullptr && kept.windows ? kept.from->lastPosition : std::nextafter ((double) c.frames, 0.0);

    c.fades = c.frames >= 2 && (params.fadeIn > 0.0f || params.fadeOut > 0.0f);
    if (c.fades)
    {
        const double l0 = std::clamp (std::min (ls, le), 0.0, 1.0);
        const double l1 = std::clamp (std::max (ls, le), 0.0, 1.0);
        c.fadeL0 = l0;
        c.fadeSpan = std::max (l1 - l0, 0.001);
        c.fadeA = (double) params.fadeIn / 100.0 / c.fadeSpan;
        c.fadeZ = (double) params.fadeOut / 100.0 / c.fadeSpan;
    }
    c.fadePositionScale = c.frames > 1 ? 1.0 / (double) (c.frames - 1) : 0.0;
    c.fadeSpanScale = 1.0 / c.fadeSpan;
    c.fadeInScale = c.fadeA > 0.0 ? 1.0 / c.fadeA : 0.0;
    c.fadeOutScale = c.fadeZ > 0.0 ? 1.0 / c.fadeZ : 0.0;

    c.sampleRate = params.sampleRate;
    c.glideOn = params.glide > 0.001f;
    c.glideFactor = 1.0 / std::max ((double) params.glide * params.sampleRate, 1.0);

    const Chunk* before = kept.from;
    c.windowStep = before != nullptr && kept.windows ? before->windowStep : grid.windowStepSamples (sample, params.grid.raw, params.sampleRate);
    c.gridTempo = grid.gridTempo;
    c.range = before != nullptr && kept.windows ? before->range : grid.loopWindowRange (c.frames, params.grid.raw.loopStart, params.grid.raw.loopEnd);

    if (before != nullptr && kept.saturation)
        c.saturation = before->saturation;
    else
        c.saturation.setAmount (params.saturation);
    c.filterOn = params.filterEnabled > 0.5f;
    c.filterMode = std::clamp ((int) params.filterMode, 0, 7);
    c.filterRes = FilterCutoff::resonance (params.filterRes);
    c.filterEnvAmt = params.filterEnvAmt;
    c.envelopeToCutoff = c.filterOn && params.filterEnvAmt > 0.001f;
    return c;
}

void nextWindow (GrainPlayer& player, const Chunk& chunk, WindowGrid& grid) noexcept
{
    if (player.windowIndex < chunk.range.last)
    {
        ++player.windowIndex;
    }
    else
    {
        player.windowIndex = chunk.range.first;
        if (chunk.sliceMode == 2)
            grid.buildSliceOrder (true, player.reversed, chunk.range);
    }
}

namespace
{
// Many players read far apart in the sample, and its frames mostly come from main memory,
// which takes longer than a chunk or two. So each walk asks for the frames a player will read
// prefetchAhead samples on, at its present rate, over as many samples as the chunk has: chunk
// after chunk, that asks for every frame it reads well before it gets there.
constexpr double prefetchAhead = 256.0;

void prefetchReads (const Chunk& c, double position, double rate, int numSamples) noexcept
{
    const int frames = c.frames;
    const double a = position + rate * prefetchAhead, b = position + rate * (prefetchAhead + (double) numSamples);
    if (frames <= 0 || ! (std::abs (a) < 1.0e9 && std::abs (b) < 1.0e9))
        return;
    const int from = std::clamp ((int) std::min (a, b) - 1, 0, frames - 1);
    const int to = std::clamp ((int) std::max (a, b) + 2, 0, frames - 1);
    for (int f = from; f < to; f += 16)
    {
        prefetch (c.left + f);
        prefetch (c.right + f);
    }
    prefetch (c.left + to);
    prefetch (c.right + to);
}

// True when no window step, grain wrap, crossfade, loop wrap or clamp can happen to the
// player in this chunk and every read's second frame is the next one (never in "one shot",
// which the caller rules out). With withCrossfade, a crossfade
// already running is allowed: the sound being left is then mixed in by crossfadeSteady.
// The bounds a steady run's positions must keep to, from the chunk alone: worked out once for
// all the players a call checks.
struct SteadyBounds
{
    double floor = 0.0, ceiling = 0.0;
    bool grainLooping = false;

    explicit SteadyBounds (const Chunk& c) noexcept
    {
        const bool wrapLoop = c.loopMode && c.loopLong;
        const double upper = c.loopMode ? c.lastPosition : (double) (c.frames - 1);
        floor = wrapLoop ? std::max (c.lo, 0.0) : 0.0;
        ceiling = wrapLoop ? std::min (c.hi, upper) : upper;
        grainLooping = c.grainLooping;
    }
};

// The rate stays between its current value and its target: the most a position moves up and
// down per sample.
// How far a chain of up to 64 rounded additions can stray past the sum of its steps, with
// room to spare: at most 64 roundings of half a unit in the last place each, under 2^-15
// frames for positions below 2^31.
constexpr double regionSlack = 1.0 / 64.0;

inline double stepUp (const GrainPlayer& p) noexcept { return std::max (std::max (p.currentRate, p.targetRate), 0.0); }
inline double stepDown (const GrainPlayer& p) noexcept { return std::max (std::max (-p.currentRate, -p.targetRate), 0.0); }

template <int Group>
[[gnu::always_inline]] inline bool runsSteady (const GrainPlayer& p, const SteadyBounds& b, int numSamples, bool withCrossfade = false) noexcept
{
    const bool fwd = ! p.reversed;
    // The positions stay between these bounds: above, with a frame to spare for the read's
    // second frame and rounding; below, within the chain's rounding (the first frame read is
    // the position's own).
    const double up = stepUp (p), down = stepDown (p);
    const double highest = p.position + ((double) numSamples * up + 2.0);
    const double lowest = p.position - ((double) numSamples * down + regionSlack);
    bool steady = (withCrossfade || p.crossfadeCount == 0) && p.grainPhase + (double) (numSamples - 1) < p.windowPeriod
               && lowest >= b.floor && highest < b.ceiling;
    if constexpr (Group == 0)
        if (b.grainLooping)
        {
            // A grain wraps once a position read reaches its region's far end: only the
            // positions read count here (the last is numSamples - 1 steps on), each within a
            // rounding slack of its bound.
            const double reach = (double) (numSamples - 1) * (fwd ? up : down) + regionSlack;
            steady = steady && (fwd ? p.position + reach < (double) p.regionEnd : p.position - reach > (double) p.regionStart + 1.0);
        }
    return steady;
}

// The length in samples of the crossfade a grain wrap starts, at the rate it wraps at.
inline int wrapCrossfadeLength (const Chunk& c, int regionStart, int regionEnd, double rate) noexcept
{
    const int len = (int) ((double) std::max (regionEnd - regionStart, 1) * c.blur / std::max (std::abs (rate), 0.05));
    return std::max (std::min (len, (int) (c.sampleRate * 0.5)), 8);
}

// The general walk, one sample at a time: every window step, grain wrap, crossfade, loop wrap
// and clamp as it falls. The envelope levels are written already unless stepEnvelopeInWalk.
template <int Group, bool Blur, bool Fades>
void walkGeneral (GrainPlayer& p, const Chunk& c, WindowGrid& grid, const VoiceLink& voice,
                  float* outLeft, float* outRight, int stride, float* gains, float* levels, int numSamples,
                  bool stepEnvelopeInWalk) noexcept
{
    Envelope& env = *voice.envelope;
    const int frames = c.frames;
    const bool fwd = ! p.reversed;
    const bool wrapLoop = c.loopMode && c.loopLong;
    const int loFrame = (int) c.lo;
    const double hi = c.hi, lo = c.lo, loopLength = c.loopLength;
    const double upper = c.loopMode ? c.lastPosition : (double) (frames - 1);
    const float* const srcLeft = c.left;
    const float* const srcRight = c.right;

    // Player state lives in locals through the walk and is written back after it.
    double position = p.position;
    double rate = p.currentRate;
    const double target = p.targetRate;
    double phase = p.grainPhase;
    int regionStart = p.regionStart;
    int regionEnd = p.regionEnd;
    double xfPosition = p.crossfadePosition;
    int xfCount = p.crossfadeCount;
    int xfLength = p.crossfadeLength;

    prefetchReads (c, position, rate, numSamples);

    // The blur ramps of the current window period and of the sound a crossfade leaves, worked
    // out again when their periods change.
    BlurRamp ramp, leftRamp;
    double xfPhase = p.crossfadePhase;

    const PositionFade positionFade (c);
    [[maybe_unused]] const auto fadeAt = [&positionFade] (double at) noexcept { return positionFade.at (at); };
    const double glideFactor = c.glideFactor;
    float xfScale = 1.0f / (float) std::max (xfLength, 1);

    const auto blurGain = [&] (double ph) noexcept {
        ramp.setPeriod (p.windowPeriod, c.blur);
        return ramp.gain (ph);
    };

    for (int s = 0; s < numSamples; ++s)
    {
        // 1. Window step.
        if constexpr (Group == 0)
        {
            if (phase >= p.windowPeriod)
            {
                p.grainPhase = phase;
                endStep (p, c, grid);
                phase = p.grainPhase;
                const auto previous = windowAtClamped (grid, p.windowIndex);
                nextWindow (p, c, grid);
                const auto& w = windowAtClamped (grid, p.windowIndex);
                const int g = grainLength (w.end - w.start, c.grainSync, c.grainSize);
                const int rs = std::clamp (fwd ? w.start : std::max (w.end - g, w.start), 0, std::max (frames - 2, 0));
                const int re = std::max (std::min (frames - 1, fwd ? std::min (w.start + g - 1, w.end - 1) : w.end - 1), rs + 1);
                regionStart = rs;
                regionEnd = re;
                const bool continues = fwd ? w.start == previous.end : w.end == previous.start;
                if (c.grainLooping || (c.sliceMode != 0 && ! continues))
                    position = fwd ? rs : re;
            }
            phase += 1.0;

            if (c.grainLooping)
            {
                const int at = (int) position;
                if (fwd ? at >= regionEnd : at <= regionStart)
                {
                    if (c.blur > 0.001)
                    {
                        const int len = wrapCrossfadeLength (c, regionStart, regionEnd, rate);
                        xfLength = len;
                        xfCount = len;
                        xfScale = 1.0f / (float) len;
                        xfPosition = position;
                        // The sound left runs on in the same window step: the same blur gain.
                        xfPhase = phase - 1.0;
                        p.crossfadePeriod = p.windowPeriod;
                    }
                    position = fwd ? regionStart : regionEnd;
                }
            }
        }
        else if constexpr (Group == 1)
        {
            if (phase >= p.windowPeriod)
            {
                p.grainPhase = phase;
                endStep (p, c, grid);
                phase = p.grainPhase;
                if (c.grainSync)
                {
                    nextWindow (p, c, grid);
                    const auto& w = windowAtClamped (grid, p.windowIndex);
                    position = fwd ? w.start : w.end - 1;
                }
            }
            phase += 1.0;

            const double half = std::max (hi - lo, 64.0) * (double) c.grainSize / 200.0;
            regionStart = (int) std::max (position - half, lo);
            regionEnd = (int) std::max (std::min (hi, position + half), (double) regionStart + 1.0);
        }
        else // one shot
        {
            if (phase >= p.windowPeriod)
            {
                p.grainPhase = phase;
                endStep (p, c, grid);
                phase = p.grainPhase;
            }
            phase += 1.0;

            const bool reached = fwd ? position >= (double) regionEnd : position <= lo + 1.0;
            if (reached && ! *voice.oneShotFinished)
            {
                *voice.oneShotFinished = true;
                if (! env.isIdle())
                    env.release();
            }
            if (stepEnvelopeInWalk)
                levels[s] = env.advance (*voice.times);
        }

        // 2. to 4. Blur, envelope and position fades.
        double blurPart = 1.0;
        if constexpr (Blur)
            blurPart = blurGain (phase);

        double fade = 1.0;
        if constexpr (Fades)
            fade = fadeAt (position);
        gains[s] = (float) (blurPart * fade);

        // 5. Read.
        float left = 0.0f, right = 0.0f;
        const int i = (int) position;
        if (i >= 0 && i < frames)
        {
            int j = i + 1;
            if (wrapLoop && (double) j >= hi)
                j = loFrame;
            if (j >= frames)
                j = wrapLoop ? loFrame : frames - 1;
            j = std::clamp (j, 0, frames - 1);
            const float frac = (float) (position - (double) i);
            left = interpolate (srcLeft, i, j, frac);
            right = interpolate (srcRight, i, j, frac);
        }

        // 6. Crossfade from the sound that was left.
        if (xfCount > 0)
        {
            float oldLeft, oldRight;
            readLeftSound (xfPosition, wrapLoop, hi, loopLength, srcLeft, srcRight, frames, oldLeft, oldRight);
            // The sound being left keeps its own blur gain and the fade of where it is read,
            // so a jump into or out of a fade, or back to the start of the blur ramp, is
            // crossfaded like the jump itself.
            // A grain wrap's left sound runs on in the same window step as the new one: the
            // same blur gain, and nothing to mix unless the fades differ.
            const float w = (float) xfCount * xfScale;
            xfPhase += 1.0;
            if constexpr (Blur || Fades)
            {
                const bool sameStep = ! Blur || (xfPhase == phase && p.crossfadePeriod == p.windowPeriod);
                if (Fades || ! sameStep)
                {
                    double leftGain = blurPart;
                    if (! sameStep)
                    {
                        leftRamp.setPeriod (p.crossfadePeriod, c.blur);
                        leftGain = leftRamp.gain (xfPhase);
                    }
                    if constexpr (Fades)
                        leftGain *= fadeAt (xfPosition);
                    gains[s] = (float) crossfadeGain (blurPart * fade, leftGain, w);
                }
            }
            xfPosition += rate;
            --xfCount;
            left = left * (1.0f - w) + oldLeft * w;
            right = right * (1.0f - w) + oldRight * w;
        }
        outLeft[s * stride] = left;
        outRight[s * stride] = right;

        // 8. Glide.
        if (c.glideOn)
            rate += (target - rate) * glideFactor;
        else
            rate = target;

        // 9. Advance and wrap.
        position += rate;
        if (wrapLoop)
        {
            while (position >= hi)
                position -= loopLength;
            while (position < lo)
                position += loopLength;
        }
        if (position < 0.0 || position > upper) // rare: kept off the position's dependency chain
            position = std::clamp (position, 0.0, upper);
    }

    p.position = position;
    p.currentRate = rate;
    *voice.rateMemory = rate;
    p.grainPhase = phase;
    p.regionStart = regionStart;
    p.regionEnd = regionEnd;
    p.crossfadePosition = xfPosition;
    p.crossfadePhase = xfPhase;
    p.crossfadeCount = xfCount;
    p.crossfadeLength = xfLength;
}

// One player alone through a steady run without a crossfade: no window step, grain wrap,
// loop wrap or clamp can happen, and every read's second frame is the next one. The general
// walk would do exactly the same arithmetic; this one just leaves out the tests that cannot fire.
template <int Group, bool Blur, bool Fades>
void walkSteadyAlone (GrainPlayer& p, const Chunk& c, double* rateMemory, float* outLeft, float* outRight, int stride,
                      float* gains, int numSamples) noexcept
{
    [[maybe_unused]] const double hi = c.hi, lo = c.lo;
    const float* const srcLeft = c.left;
    const float* const srcRight = c.right;
    double position = p.position;
    double rate = p.currentRate;
    const double target = p.targetRate;
    double phase = p.grainPhase;
    prefetchReads (c, position, rate, numSamples);

    BlurRamp ramp;
    ramp.setPeriod (p.windowPeriod, c.blur);
    const PositionFade positionFade (c);
    [[maybe_unused]] const auto fadeAt = [&positionFade] (double at) noexcept { return positionFade.at (at); };
    [[maybe_unused]] const auto blurGain = [&ramp] (double ph) noexcept { return ramp.gain (ph); };
    const double glideFactor = c.glideFactor;
    [[maybe_unused]] int regionStart = 0, regionEnd = 0;

    // One player alone: all in one loop (players of a voice walk side by side in
    // walkTogether instead).
    double readPosition = position;
    for (int s = 0; s < numSamples; ++s)
    {
        phase += 1.0;
        if constexpr (Fades)
            gains[s] = (float) ((Blur ? blurGain (phase) : 1.0) * fadeAt (position));
        else
            gains[s] = Blur ? (float) blurGain (phase) : 1.0f;

        const int i = (int) position;
        const float frac = (float) (position - (double) i);
        outLeft[s * stride] = interpolate (srcLeft, i, i + 1, frac);
        outRight[s * stride] = interpolate (srcRight, i, i + 1, frac);

        if (c.glideOn)
            rate += (target - rate) * glideFactor;
        else
            rate = target;
        readPosition = position;
        position += rate;
    }

    if constexpr (Group == 1)
    {
        const double half = std::max (hi - lo, 64.0) * (double) c.grainSize / 200.0;
        regionStart = (int) std::max (readPosition - half, lo);
        regionEnd = (int) std::max (std::min (hi, readPosition + half), (double) regionStart + 1.0);
    }

    p.position = position;
    p.currentRate = rate;
    *rateMemory = rate;
    p.grainPhase = phase;
    if constexpr (Group == 1)
    {
        p.regionStart = regionStart;
        p.regionEnd = regionEnd;
    }
}

// How a player walks in walkSteady's bank: steadily, meeting grain wraps, or walked alone
// afterwards.
enum LaneWalk : unsigned char { laneSteady, laneMayWrap, laneAlone };

template <int Group, bool Blur, bool Fades, bool Envelope, bool WithLanes = false>
void walkSteady (const PlayerWalk* const* walks, int count, const Chunk& c, int stride, int numSamples,
                 LaneWalk* lanes = nullptr) noexcept;

// The most samples, up to maxSamples, through which the player runs steadily from where it
// is (runsSteady holds, a running crossfade allowed); runsSteady only fails sooner for more.
template <int Group>
int steadyLength (const GrainPlayer& p, const Chunk& c, int maxSamples) noexcept
{
    const SteadyBounds bounds (c);
    if (runsSteady<Group> (p, bounds, maxSamples, true))
        return maxSamples;
    // An estimate from the bounds runsSteady checks, then steps to where runsSteady itself
    // changes: mostly one or two checks.
    const double up = stepUp (p), down = stepDown (p);
    double estimate = p.windowPeriod - p.grainPhase;
    if (up > 0.0)
        estimate = std::min (estimate, (bounds.ceiling - p.position - 2.0) / up);
    else if (! (p.position + 2.0 < bounds.ceiling))
        estimate = 0.0; // out of bounds from the start, whatever the length
    if (down > 0.0)
        estimate = std::min (estimate, (p.position - regionSlack - bounds.floor) / down);
    else if (! (p.position - regionSlack >= bounds.floor))
        estimate = 0.0;
    if constexpr (Group == 0)
        if (bounds.grainLooping)
        {
            if (! p.reversed && up > 0.0)
                estimate = std::min (estimate, ((double) p.regionEnd - p.position - regionSlack) / up + 1.0);
            else if (p.reversed && down > 0.0)
                estimate = std::min (estimate, (p.position - regionSlack - ((double) p.regionStart + 1.0)) / down + 1.0);
        }
    int m = estimate > 0.0 ? (int) std::min (estimate, (double) maxSamples) : 0;
    while (m < maxSamples && runsSteady<Group> (p, bounds, m + 1, true))
        ++m;
    while (m > 0 && ! runsSteady<Group> (p, bounds, m, true))
        --m;
    return m;
}

// The grain wraps a player of the quantized modes meets in a chunk that is steady apart from
// them: the chunk falls into steady stretches, each but the last ending where a read position
// reaches the grain region's far end and jumps back to its start (no window step falls in the
// chunk, so the grid is not touched). at[j] is the sample of wrap j, from[j] the position
// reached there before the jump and rate[j] the rate that sample reads with.
constexpr int maxGrainWraps = 8;

struct GrainWraps
{
    int count; // set by the walk that fills them
    int at[maxGrainWraps];
    double from[maxGrainWraps];
    double rate[maxGrainWraps];
};

// A chunk in stretches: the steady ones through the steady walks, the few samples around a
// window step, grain wrap or loop wrap through the general walk. The same values as the
// general walk through the whole chunk.
template <int Group, bool Blur, bool Fades>
void walkStretches (GrainPlayer& p, const Chunk& c, WindowGrid& grid, const VoiceLink& voice,
                    float* outLeft, float* outRight, int stride, float* gains, float* levels, int numSamples) noexcept
{
    constexpr int shortestStretch = 8;
    int s = 0;
    bool stretchEnded = false; // a steady stretch stopped short of the end: mostly at the event
    while (s < numSamples)
    {
        const int rest = numSamples - s;
        const int m = stretchEnded ? 0 : steadyLength<Group> (p, c, rest);
        stretchEnded = false;
        if (! Fades && m == rest && p.crossfadeCount == 0)
        {
            walkSteadyAlone<Group, Blur, Fades> (p, c, voice.rateMemory, outLeft + s * stride, outRight + s * stride, stride,
                                                 gains + s, m);
            return;
        }
        if (m >= shortestStretch || m == rest)
        {
            PlayerWalk one;
            one.player = &p;
            one.link = voice;
            one.outLeft = outLeft + s * stride;
            one.outRight = outRight + s * stride;
            one.gains = gains + s;
            one.levels = levels + s;
            const PlayerWalk* list[1] { &one };
            walkSteady<Group, Blur, Fades, false> (list, 1, c, stride, m);
            s += m;
            stretchEnded = true;
        }
        else
        {
            // Through the first sample the steady check cannot vouch for, where the event falls.
            const int g = std::min (rest, m + 1);
            walkGeneral<Group, Blur, Fades> (p, c, grid, voice, outLeft + s * stride, outRight + s * stride, stride, gains + s,
                                             levels + s, g, false);
            s += g;
        }
    }
}

// The walk, built once per mode group (0: quantized and time stretch, 1: unquantized,
// 2: one shot) and per use of blur and fades, so the common paths carry no dead branches.
template <int Group, bool Blur, bool Fades>
void walkImpl (GrainPlayer& p, const Chunk& c, WindowGrid& grid, const VoiceLink& voice,
               float* outLeft, float* outRight, int stride, float* gains, float* levels, int numSamples) noexcept
{
    if (c.frames <= 0 || grid.sliceCount <= 0 || numSamples <= 0)
        return;

    // The envelope: player 0 steps it once per sample, the other copies read where it ended.
    // Only a one-shot can release it in the middle of a chunk, so elsewhere it is rendered ahead.
    Envelope& env = *voice.envelope;
    const bool stepEnvelopeInWalk = voice.advanceEnvelope && c.mode == oneShot;
    if (voice.advanceEnvelope && ! stepEnvelopeInWalk)
        env.render (*voice.times, levels, numSamples);
    else if (! voice.advanceEnvelope)
        std::fill (levels, levels + numSamples, env.level);

    if constexpr (Group != 2)
        if (! CodePaths::simpleWalksOnly.load (std::memory_order_relaxed))
        {
            walkStretches<Group, Blur, Fades> (p, c, grid, voice, outLeft, outRight, stride, gains, levels, numSamples);
            return;
        }
    walkGeneral<Group, Blur, Fades> (p, c, grid, voice, outLeft, outRight, stride, gains, levels, numSamples,
                                     stepEnvelopeInWalk);
}

// The positions of up to eight players through a steady run, side by side: per player the
// same additions as one at a time. Per sample s and player k, index[s x 8 + k] and
// frac[s x 8 + k] receive the read frame and fraction, and lastRead[k] the last position read.
// Four players' doubles, and their frames and fractions, as vectors (always inlined).
using Doubles = double __attribute__ ((vector_size (32)));
using Frames = int __attribute__ ((vector_size (16)));
using Fractions = float __attribute__ ((vector_size (16)));

// True when a glide step leaves every one of these rates as it is: the glide has settled (its
// step rounds to nothing, or the rate is on its target) and the rates stay as they are for good,
// so walking them as held, without glide, gives the same values.
inline bool glideSettled (const double* rate, const double* target, double glideFactor, int lanes) noexcept
{
    bool settled = true;
    for (int k = 0; k < lanes; ++k)
        settled = settled && rate[k] + (target[k] - rate[k]) * glideFactor == rate[k];
    return settled;
}

[[gnu::always_inline]] inline void advanceTogetherBody (double* position, double* rate, const double* target, bool glide, double glideFactor,
                      int* index, float* frac, double* lastRead, int numSamples) noexcept
{
    constexpr int w = 8;
    if (glide && glideSettled (rate, target, glideFactor, w))
    {
        glide = false;
        target = rate;
    }
    Doubles pos[2], r[2], t[2], last[2];
    for (int h = 0; h < 2; ++h)
    {
        __builtin_memcpy (&pos[h], position + 4 * h, sizeof (Doubles));
        __builtin_memcpy (&r[h], rate + 4 * h, sizeof (Doubles));
        __builtin_memcpy (&t[h], target + 4 * h, sizeof (Doubles));
        last[h] = pos[h];
    }
    const Doubles gf = { glideFactor, glideFactor, glideFactor, glideFactor };
    for (int s = 0; s < numSamples; ++s)
    {
        for (int h = 0; h < 2; ++h)
        {
            const Frames i = __builtin_convertvector (pos[h], Frames);   // truncates, as (int)
            const Fractions f = __builtin_convertvector (pos[h] - __builtin_convertvector (i, Doubles), Fractions);
            __builtin_memcpy (index + s * w + 4 * h, &i, sizeof i);
            __builtin_memcpy (frac + s * w + 4 * h, &f, sizeof f);
            last[h] = pos[h];
            r[h] = glide ? r[h] + (t[h] - r[h]) * gf : t[h];
            pos[h] += r[h];
        }
    }
    for (int h = 0; h < 2; ++h)
    {
        __builtin_memcpy (position + 4 * h, &pos[h], sizeof (Doubles));
        __builtin_memcpy (rate + 4 * h, &r[h], sizeof (Doubles));
        __builtin_memcpy (lastRead + 4 * h, &last[h], sizeof (Doubles));
    }
}

QUILL_BUILT_FOR_AVX2 (void, advanceTogether,
                      (double* position, double* rate, const double* target, bool glide, double glideFactor, int* index,
                       float* frac, double* lastRead, int numSamples),
                      (position, rate, target, glide, glideFactor, index, frac, lastRead, numSamples))

// Frame i0 and the one after it as the low half of a vector, frame i1 and the one after it
// as the high half: two players' reads, one 8-byte load each (SSE, so every build has it).
[[gnu::always_inline]] inline __m128 framePairs (const float* data, int i0, int i1) noexcept
{
    const __m128 low = _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (data + i0));
    return _mm_loadh_pi (low, reinterpret_cast<const __m64*> (data + i1));
}

// Four players' reads of one side, frames i0..i3: `at` holds the four frames, `next` the
// frames after them, player by player (SSE, so every build has it).
struct FourReads
{
    __m128 at, next;
};

[[gnu::always_inline]] inline FourReads fourReads (const float* data, int i0, int i1, int i2, int i3) noexcept
{
    const __m128 p01 = framePairs (data, i0, i1), p23 = framePairs (data, i2, i3);
    return { _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0)), _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1)) };
}

// A whole bank of four players (their left sides in lanes 0..3 of each row, their right
// sides in lanes 4..7) walked and read in one pass: per sample the positions advance as in
// advanceTogether, each read takes its frame and the next with one 8-byte load per side, and
// the four players' interpolated values go straight into the bank's row. The same arithmetic
// as advanceTogether and readSteady (no FMA), so the same values. AVX2 only: callers check.
// With Glide each rate steps towards its target before each advance; otherwise the rates
// hold, being their targets. The rows are kept in locals: the stores could write over them.
template <std::size_t NumBanks, bool Glide>
__attribute__ ((target ("avx2"))) void walkBanks (double* position, double* rate, const double* target,
                                                  double glideFactor, const float* left, const float* right,
                                                  float* const* rows, double* lastRead, int numSamples) noexcept
{
    __m256d pos[NumBanks], r[NumBanks], t[NumBanks], last[NumBanks];
    float* row[NumBanks];
    for (std::size_t h = 0; h < NumBanks; ++h)
    {
        pos[h] = _mm256_loadu_pd (position + 4 * h);
        r[h] = _mm256_loadu_pd (rate + 4 * h);
        t[h] = _mm256_loadu_pd (target + 4 * h);
        last[h] = pos[h];
        row[h] = rows[h];
    }
    const __m256d gf = _mm256_set1_pd (glideFactor);

    for (int s = 0; s < numSamples; ++s)
    {
       #pragma GCC unroll 2
        for (std::size_t h = 0; h < NumBanks; ++h)
        {
            // The frames truncate, as (int); rounding towards zero gives the same whole numbers
            // as doubles (the positions are far inside the int range), so the same fractions.
            const __m128i frames = _mm256_cvttpd_epi32 (pos[h]);
            const __m256d whole = _mm256_round_pd (pos[h], _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m128 f = _mm256_cvtpd_ps (_mm256_sub_pd (pos[h], whole));
            // Two frames per 64-bit move: fewer trips through the vector unit's shuffles.
            const long long f01 = _mm_cvtsi128_si64 (frames), f23 = _mm_extract_epi64 (frames, 1);
            const int i0 = (int) f01, i1 = (int) (f01 >> 32), i2 = (int) f23, i3 = (int) (f23 >> 32);

            // Per half: players 0, 1 (or 2, 3), each a frame and the next, of the left side in
            // the low half and of the right side in the high half; the shuffles then give the
            // row's order (left 0..3, right 0..3) of the frames and of the frames after them.
            const __m256 x = _mm256_set_m128 (framePairs (right, i0, i1), framePairs (left, i0, i1));
            const __m256 y = _mm256_set_m128 (framePairs (right, i2, i3), framePairs (left, i2, i3));
            const __m256 a = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (2, 0, 2, 0));
            const __m256 b = _mm256_shuffle_ps (x, y, _MM_SHUFFLE (3, 1, 3, 1));
            const __m256 fractions = _mm256_set_m128 (f, f);
            const __m256 value = _mm256_add_ps (a, _mm256_mul_ps (_mm256_sub_ps (b, a), fractions));
            _mm256_storeu_ps (row[h] + 8 * (std::size_t) s, value);

            last[h] = pos[h];
            r[h] = Glide ? _mm256_add_pd (r[h], _mm256_mul_pd (_mm256_sub_pd (t[h], r[h]), gf)) : t[h];
            pos[h] = _mm256_add_pd (pos[h], r[h]);
        }
    }
    for (std::size_t h = 0; h < NumBanks; ++h)
    {
        _mm256_storeu_pd (position + 4 * h, pos[h]);
        _mm256_storeu_pd (rate + 4 * h, r[h]);
        _mm256_storeu_pd (lastRead + 4 * h, last[h]);
    }
}

// The same walk for the baseline build, two players at a time in 128-bit vectors: the same
// arithmetic lane by lane, so the same values.
template <std::size_t NumBanks, bool Glide>
void walkBanksBaseline (double* position, double* rate, const double* target, double glideFactor, const float* left,
                        const float* right, float* const* rows, double* lastRead, int numSamples) noexcept
{
    constexpr std::size_t halves = 2 * NumBanks; // players 0, 1 and 2, 3 of each bank
    __m128d pos[halves], r[halves], t[halves], last[halves];
    float* row[NumBanks];
    for (std::size_t h = 0; h < halves; ++h)
    {
        pos[h] = _mm_loadu_pd (position + 2 * h);
        r[h] = _mm_loadu_pd (rate + 2 * h);
        t[h] = _mm_loadu_pd (target + 2 * h);
        last[h] = pos[h];
    }
    for (std::size_t b = 0; b < NumBanks; ++b)
        row[b] = rows[b];
    const __m128d gf = _mm_set1_pd (glideFactor);

    for (int s = 0; s < numSamples; ++s)
    {
        for (std::size_t b = 0; b < NumBanks; ++b)
        {
            const __m128d p01 = pos[2 * b], p23 = pos[2 * b + 1];
            const __m128i f01 = _mm_cvttpd_epi32 (p01), f23 = _mm_cvttpd_epi32 (p23); // truncate, as (int)
            const __m128 fractions = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (p01, _mm_cvtepi32_pd (f01))),
                                                    _mm_cvtpd_ps (_mm_sub_pd (p23, _mm_cvtepi32_pd (f23))));
            // Two frames per 64-bit move, as in walkBanks.
            const long long q01 = _mm_cvtsi128_si64 (f01), q23 = _mm_cvtsi128_si64 (f23);
            const int i0 = (int) q01, i1 = (int) (q01 >> 32), i2 = (int) q23, i3 = (int) (q23 >> 32);

            const FourReads l = fourReads (left, i0, i1, i2, i3), r4 = fourReads (right, i0, i1, i2, i3);
            float* const out = row[b] + 8 * (std::size_t) s;
            _mm_storeu_ps (out, _mm_add_ps (l.at, _mm_mul_ps (_mm_sub_ps (l.next, l.at), fractions)));
            _mm_storeu_ps (out + 4, _mm_add_ps (r4.at, _mm_mul_ps (_mm_sub_ps (r4.next, r4.at), fractions)));
        }
        for (std::size_t h = 0; h < halves; ++h)
        {
            last[h] = pos[h];
            r[h] = Glide ? _mm_add_pd (r[h], _mm_mul_pd (_mm_sub_pd (t[h], r[h]), gf)) : t[h];
            pos[h] = _mm_add_pd (pos[h], r[h]);
        }
    }
    for (std::size_t h = 0; h < halves; ++h)
    {
        _mm_storeu_pd (position + 2 * h, pos[h]);
        _mm_storeu_pd (rate + 2 * h, r[h]);
        _mm_storeu_pd (lastRead + 2 * h, last[h]);
    }
}

// A glide that has settled walks as held.
template <std::size_t NumBanks>
void advanceAndReadBanks (double* position, double* rate, const double* target, bool glide, double glideFactor,
                          const float* left, const float* right, float* const* rows, double* lastRead,
                          int numSamples) noexcept
{
    if (glide && glideSettled (rate, target, glideFactor, 4 * (int) NumBanks))
    {
        glide = false;
        target = rate;
    }
    const auto walk = InstructionSets::avx2() ? (glide ? &walkBanks<NumBanks, true> : &walkBanks<NumBanks, false>)
                                              : (glide ? &walkBanksBaseline<NumBanks, true> : &walkBanksBaseline<NumBanks, false>);
    walk (position, rate, target, glideFactor, left, right, rows, lastRead, numSamples);
}

// The banks the players fill completely, in groups of four: each group's players must sit in
// lanes 0..3 (left) and 4..7 (right) of one bank's rows, in order. Returns the number of
// banks (their first rows in rows), or 0 when the players do not fill whole banks.
int wholeBanks (const PlayerWalk* const* walks, int count, int stride, float** rows) noexcept
{
    if (stride != 8 || (count != 4 && count != 8))
        return 0;
    for (int h = 0; h < count / 4; ++h)
    {
        float* row = walks[4 * h]->outLeft;
        for (int k = 0; k < 4; ++k)
            if (walks[4 * h + k]->outLeft != row + k || walks[4 * h + k]->outRight != row + 4 + k)
                return 0;
        rows[h] = row;
    }
    return count / 4;
}

// The positions a steady run reads, and those of a running crossfade's left sound, from a
// player's state at the run's start: chains of additions, exactly as the walk makes them.
// A glide that has settled (its step leaves the rate as it is) keeps the rate for good, so the
// chains are then plain additions of it; without glide the rate is the target after the first step.
struct RunPositions
{
    alignas (32) double read[64];
    alignas (32) double left[64];
    int count = 0, leftCount = 0;
    double position = 0.0, rate = 0.0, leftPosition = 0.0; // after the run

    void make (const GrainPlayer& p, const Chunk& c, int numSamples) noexcept
    {
        count = std::clamp (numSamples, 0, 64);
        leftCount = std::clamp (std::min (count, p.crossfadeCount), 0, 64);
        const double target = p.targetRate;
        const double glideFactor = c.glideFactor;
        double x = p.position;
        double r = p.currentRate;
        const bool settled = ! c.glideOn || r + (target - r) * glideFactor == r;
        const double first = c.glideOn ? r : target; // the rate after the first step
        const bool wrapLoop = c.loopMode && c.loopLong;
        const double hi = c.hi, loopLength = c.loopLength;
        if (settled)
        {
            // The two chains side by side in one loop, so that neither's additions wait on
            // the other's.
            const double step = c.glideOn ? r : target;
            int s = 0;
            if (leftCount > 0)
            {
                double xf = p.crossfadePosition;
                double lr = p.currentRate;
                for (; s < leftCount; ++s)
                {
                    read[s] = x;
                    x += step;
                    if (wrapLoop && xf >= hi)
                        xf -= loopLength;
                    left[s] = xf;
                    xf += lr;
                    lr = first;
                }
                leftPosition = xf;
            }
            for (; s < count; ++s)
            {
                read[s] = x;
                x += step;
            }
            position = x;
            rate = count > 0 ? first : r;
            return;
        }

        for (int s = 0; s < count; ++s)
        {
            read[s] = x;
            r += (target - r) * glideFactor;
            x += r;
        }
        position = x;
        rate = r;

        if (leftCount == 0)
            return;
        double xf = p.crossfadePosition;
        // The left sound moves on by the rate before each sample's glide step.
        double lr = p.currentRate;
        for (int s = 0; s < leftCount; ++s)
        {
            if (wrapLoop && xf >= hi)
                xf -= loopLength;
            left[s] = xf;
            xf += lr;
            lr += (target - lr) * glideFactor;
        }
        leftPosition = xf;
    }
};

// The left sound's reads and the crossfade's mix over a steady run, once its positions are
// known: the frame and fraction of each position (silence outside the sample), then the reads,
// then the mix, each a plain loop over independent samples.
struct LeftSoundMix
{
    const double* positions = nullptr;
    const float* left = nullptr;
    const float* right = nullptr;
    int frames = 0;
    int numSamples = 0;
    int count = 0;       // the crossfade's samples left at the run's start
    float scale = 1.0f;  // 1 / its length
    float* outLeft = nullptr;
    float* outRight = nullptr;
    int stride = 1;
};

[[gnu::always_inline]] inline void mixLeftSoundBody (const LeftSoundMix& m) noexcept
{
    const int n = std::clamp (m.numSamples, 0, 64);
    const double* __restrict positions = m.positions;
    alignas (32) int frame[64];
    alignas (32) float frac[64], inside[64], oldLeft[64], oldRight[64], mixed[64];
    const int lastFrame = m.frames - 1;
    int q = 0;
    for (; q + 4 <= n; q += 4)
    {
        Doubles at;
        __builtin_memcpy (&at, positions + q, sizeof at);
        const Frames k = __builtin_convertvector (at, Frames); // truncates, as (int)
        const Frames in = (k >= 0) & (k < lastFrame);
        const Frames chosen = in ? k : Frames {};
        const Fractions f = __builtin_convertvector (at - __builtin_convertvector (k, Doubles), Fractions);
        const Fractions one = { 1.0f, 1.0f, 1.0f, 1.0f };
        const Fractions inFloat = in ? one : Fractions {};
        __builtin_memcpy (frame + q, &chosen, sizeof chosen);
        __builtin_memcpy (frac + q, &f, sizeof f);
        __builtin_memcpy (inside + q, &inFloat, sizeof inFloat);
    }
    for (; q < n; ++q)
    {
        const double at = positions[q];
        const int k = (int) at;
        const bool in = k >= 0 && k < lastFrame;
        frame[q] = in ? k : 0;
        frac[q] = (float) (at - (double) k);
        inside[q] = in ? 1.0f : 0.0f;
    }
    // With fewer than two frames nothing is inside: frame 0 and 1 of silence are read instead.
    static constexpr float silence[2] {};
    const float* __restrict srcLeft = m.frames >= 2 ? m.left : silence;
    const float* __restrict srcRight = m.frames >= 2 ? m.right : silence;
    for (int s = 0; s < n; ++s)
    {
        const int k = frame[s];
        const float a = srcLeft[k], b = srcRight[k];
        oldLeft[s] = a + (srcLeft[k + 1] - a) * frac[s];
        oldRight[s] = b + (srcRight[k + 1] - b) * frac[s];
    }
    for (int s = 0; s < n; ++s)
    {
        oldLeft[s] = inside[s] != 0.0f ? oldLeft[s] : 0.0f;
        oldRight[s] = inside[s] != 0.0f ? oldRight[s] : 0.0f;
        mixed[s] = (float) (m.count - s) * m.scale;
    }
    float* __restrict outLeft = m.outLeft;
    float* __restrict outRight = m.outRight;
    const int stride = m.stride;
    for (int s = 0; s < n; ++s)
    {
        const float w = mixed[s];
        outLeft[s * stride] = outLeft[s * stride] * (1.0f - w) + oldLeft[s] * w;
        outRight[s * stride] = outRight[s * stride] * (1.0f - w) + oldRight[s] * w;
    }
}

QUILL_BUILT_FOR_AVX2 (void, mixLeftSound, (const LeftSoundMix& m), (m))

// mixLeftSound's values in one pass, four samples at a time: each read takes a frame and the
// next with one 8-byte load per side, and the mix goes straight into the output. The same
// arithmetic (no FMA), so the same values. AVX2 only: callers check.
__attribute__ ((target ("avx2"))) void mixLeftSoundFour (const LeftSoundMix& m) noexcept
{
    const int n = std::clamp (m.numSamples, 0, 64);
    static constexpr float silence[2] {};
    const float* const srcLeft = m.frames >= 2 ? m.left : silence;
    const float* const srcRight = m.frames >= 2 ? m.right : silence;
    const __m128i lastFrame = _mm_set1_epi32 (m.frames - 1), minusOne = _mm_set1_epi32 (-1);
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);
    const __m128 scale = _mm_set1_ps (m.scale), one = _mm_set1_ps (1.0f);
    float* const outLeft = m.outLeft;
    float* const outRight = m.outRight;
    const std::ptrdiff_t stride = m.stride;
    int q = 0;
    for (; q + 4 <= n; q += 4)
    {
        const __m256d at = _mm256_loadu_pd (m.positions + q);
        const __m128i k = _mm256_cvttpd_epi32 (at); // truncates, as (int)
        const __m128i in = _mm_and_si128 (_mm_cmpgt_epi32 (k, minusOne), _mm_cmplt_epi32 (k, lastFrame));
        const __m128i chosen = _mm_and_si128 (k, in);
        const __m128 f = _mm256_cvtpd_ps (_mm256_sub_pd (at, _mm256_cvtepi32_pd (k)));
        const int i0 = _mm_cvtsi128_si32 (chosen), i1 = _mm_extract_epi32 (chosen, 1);
        const int i2 = _mm_extract_epi32 (chosen, 2), i3 = _mm_extract_epi32 (chosen, 3);
        const FourReads l = fourReads (srcLeft, i0, i1, i2, i3), r4 = fourReads (srcRight, i0, i1, i2, i3);
        const __m128 inside = _mm_castsi128_ps (in);
        const __m128 oldLeft = _mm_and_ps (_mm_add_ps (l.at, _mm_mul_ps (_mm_sub_ps (l.next, l.at), f)), inside);
        const __m128 oldRight = _mm_and_ps (_mm_add_ps (r4.at, _mm_mul_ps (_mm_sub_ps (r4.next, r4.at), f)), inside);
        const __m128 w = _mm_mul_ps (_mm_cvtepi32_ps (_mm_sub_epi32 (_mm_set1_epi32 (m.count - q), lane)), scale);
        const __m128 keep = _mm_sub_ps (one, w);
        float* const ol = outLeft + q * stride;
        float* const orr = outRight + q * stride;
        const __m128 nowLeft = _mm_setr_ps (ol[0], ol[stride], ol[2 * stride], ol[3 * stride]);
        const __m128 nowRight = _mm_setr_ps (orr[0], orr[stride], orr[2 * stride], orr[3 * stride]);
        alignas (16) float mixedLeft[4], mixedRight[4];
        _mm_store_ps (mixedLeft, _mm_add_ps (_mm_mul_ps (nowLeft, keep), _mm_mul_ps (oldLeft, w)));
        _mm_store_ps (mixedRight, _mm_add_ps (_mm_mul_ps (nowRight, keep), _mm_mul_ps (oldRight, w)));
        for (int j = 0; j < 4; ++j)
        {
            ol[j * stride] = mixedLeft[j];
            orr[j * stride] = mixedRight[j];
        }
    }
    for (; q < n; ++q)
    {
        const double at = m.positions[q];
        const int k = (int) at;
        const bool in = k >= 0 && k < m.frames - 1;
        const int i = in ? k : 0;
        const float frac = (float) (at - (double) k);
        const float a = srcLeft[i], b = srcRight[i];
        float oldLeft = a + (srcLeft[i + 1] - a) * frac;
        float oldRight = b + (srcRight[i + 1] - b) * frac;
        oldLeft = in ? oldLeft : 0.0f;
        oldRight = in ? oldRight : 0.0f;
        const float w = (float) (m.count - q) * m.scale;
        outLeft[q * stride] = outLeft[q * stride] * (1.0f - w) + oldLeft * w;
        outRight[q * stride] = outRight[q * stride] * (1.0f - w) + oldRight * w;
    }
}

// The rest of a crossfade running through a steady chunk (no position fades), over the main
// reads and blur gains already written: the same steps as the general walk's crossfade. rate
// is the player's rate at the chunk's start; it follows the glide as the walk does. With blur,
// the gains become the mix of the new sound's and the left sound's own blur gains.
void crossfadeSteady (GrainPlayer& p, const Chunk& c, const RunPositions& run, float* outLeft, float* outRight, int stride,
                      float* gains, bool blur, int numSamples) noexcept
{
    const int frames = c.frames;
    const float* const srcLeft = c.left;
    const float* const srcRight = c.right;
    const float xfScale = 1.0f / (float) std::max (p.crossfadeLength, 1);

    // The positions read are in run; the reads and the mix depend on nothing but their own.
    const int n = std::clamp (std::min (numSamples, p.crossfadeCount), 0, run.leftCount);
    const double* const positions = run.left;
    const int xfCount = p.crossfadeCount;
    LeftSoundMix m;
    m.positions = positions;
    m.left = srcLeft;
    m.right = srcRight;
    m.frames = frames;
    m.numSamples = n;
    m.count = xfCount;
    m.scale = xfScale;
    m.outLeft = outLeft;
    m.outRight = outRight;
    m.stride = stride;
    if (InstructionSets::avx2())
        mixLeftSoundFour (m);
    else
        mixLeftSound (m);

    // A grain wrap's left sound runs on in the same window step: its blur gain is the new one's.
    if (blur && ! (p.crossfadePhase == p.grainPhase && p.crossfadePeriod == p.windowPeriod))
    {
        BlurRamp ramp, leftRamp;
        ramp.setPeriod (p.windowPeriod, c.blur);
        leftRamp.setPeriod (p.crossfadePeriod, c.blur);
        for (int s = 0; s < n; ++s)
        {
            const float w = (float) (xfCount - s) * xfScale;
            const double phase = p.grainPhase + 1.0 + (double) s;
            const double leftPhase = p.crossfadePhase + 1.0 + (double) s;
            gains[s] = (float) crossfadeGain (ramp.gain (phase), leftRamp.gain (leftPhase), w);
        }
    }
    p.crossfadePhase += (double) n;
    p.crossfadePosition = run.leftPosition;
    p.crossfadeCount = xfCount - n;
}

// True when the position fades leave a steady chunk's gains alone: the fade is 1 wherever
// the player reads in it and wherever a running crossfade's left sound does (which must
// not wrap then).
bool fadeFlatThrough (const GrainPlayer& p, const Chunk& c, const PositionFade& fade, int numSamples) noexcept
{
    const double span = (double) numSamples * std::max (std::abs (p.currentRate), std::abs (p.targetRate)) + 2.0;
    if (! fade.flatBetween (p.position - span, p.position + span))
        return false;
    if (p.crossfadeCount <= 0)
        return true;
    const double x = p.crossfadePosition;
    if (c.loopMode && c.loopLong && (x >= c.hi || x + span >= c.hi))
        return false;
    return fade.flatBetween (x - span, x + span);
}

// What the gains of a steady run with position fades are made of, once the positions read are
// known: no sample depends on another, so the loop runs four samples at a time, each step the
// general walk's (its branches as selects, so the same values).
struct FadeGainRun
{
    const double* positions = nullptr;   // of the samples read, 64 entries
    const double* leftPositions = nullptr; // and of a crossfade's left sound, 64 entries
    float* gains = nullptr;
    int numSamples = 0;
    int crossfadeSamples = 0;            // how many of them mix in the left sound
    bool blur = false, sameStep = true;
    double firstPhase = 1.0, leftFirstPhase = 1.0;
    BlurRamp ramp, leftRamp;             // read with blur; the left sound's only where it is not the same step
    PositionFade fade;
    int crossfadeCount = 0;
    float crossfadeScale = 1.0f;
};

using FadeFloats = float __attribute__ ((vector_size (16)));
using FadeInts = int __attribute__ ((vector_size (16)));

[[gnu::always_inline]] inline Doubles splat (double v) noexcept
{
    return Doubles { v, v, v, v };
}

// std::clamp (b, 0, 1), lane by lane.
[[gnu::always_inline]] inline Doubles clampUnits (Doubles b) noexcept
{
    const Doubles zero = splat (0.0), one = splat (1.0);
    return b < zero ? zero : (b > one ? one : b);
}

[[gnu::always_inline]] inline Doubles blurGains (Doubles ph, const BlurRamp& ramp) noexcept
{
    const Doubles rise = ph * splat (ramp.riseScale);
    const Doubles fall = (splat (ramp.period) - ph) * splat (ramp.fallScale);
    const Doubles b = ph < splat (ramp.riseEnd) ? rise : (ph > splat (ramp.fallStart) ? fall : splat (1.0));
    return clampUnits (b);
}

[[gnu::always_inline]] inline Doubles fadeGains (Doubles position, const FadeGainRun& r) noexcept
{
    const Doubles f = clampUnits (position * splat (r.fade.positionScale));
    const Doubles x = clampUnits ((f - splat (r.fade.l0)) * splat (r.fade.spanScale));
    Doubles g = splat (1.0);
    if (r.fade.a > 0.0)
        g = x < splat (r.fade.a) ? x * splat (r.fade.fadeInScale) : g;
    if (r.fade.z > 0.0)
        g = x > splat (1.0 - r.fade.z) ? g * ((splat (1.0) - x) * splat (r.fade.fadeOutScale)) : g;
    return clampUnits (g);
}

[[gnu::always_inline]] inline void fadeGainRunBody (const FadeGainRun& r) noexcept
{
    alignas (32) float out[64];
    const int n = std::clamp (r.numSamples, 0, 64);
    for (int s = 0; s < n; s += 4)
    {
        const Doubles step = { (double) s, (double) (s + 1), (double) (s + 2), (double) (s + 3) };
        Doubles position, leftPosition;
        __builtin_memcpy (&position, r.positions + s, sizeof position);
        const Doubles blurPart = r.blur ? blurGains (splat (r.firstPhase) + step, r.ramp) : splat (1.0);
        const Doubles gain = blurPart * fadeGains (position, r);
        Doubles mixed = gain;
        if (s < r.crossfadeSamples)
        {
            __builtin_memcpy (&leftPosition, r.leftPositions + s, sizeof leftPosition);
            const Doubles leftBlur = r.sameStep ? blurPart
                                                : blurGains (splat (r.leftFirstPhase) + step, r.leftRamp);
            const Doubles leftGain = leftBlur * fadeGains (leftPosition, r);
            const FadeInts left = FadeInts { r.crossfadeCount - s, r.crossfadeCount - s - 1, r.crossfadeCount - s - 2,
                                             r.crossfadeCount - s - 3 };
            const FadeFloats w = __builtin_convertvector (left, FadeFloats) * r.crossfadeScale;
            const Doubles mix = gain + (leftGain - gain) * __builtin_convertvector (w, Doubles);
            using Lanes = long long __attribute__ ((vector_size (32)));
            const Lanes inside = Lanes { s, s + 1, s + 2, s + 3 } < (long long) r.crossfadeSamples;
            mixed = inside ? mix : gain;
        }
        const FadeFloats g = __builtin_convertvector (mixed, FadeFloats);
        __builtin_memcpy (out + s, &g, sizeof g);
    }
    std::copy (out, out + n, r.gains);
}

QUILL_BUILT_FOR_AVX2 (void, fadeGainRun, (const FadeGainRun& r), (r))

// Which of the fade's ramps apply to a set of positions: the fade-in's (x below a) and the
// fade-out's (x above 1 - z). x rises with the position, so its lowest and highest tell
// whether each ramp applies to all of them or to none (uniform).
struct FadeRamps
{
    bool uniform = false, in = false, out = false;
};

inline FadeRamps fadeRampsBetween (const FadeGainRun& r, double lowest, double highest) noexcept
{
    const auto x = [&r] (double position) noexcept {
        const double f = std::clamp (position * r.fade.positionScale, 0.0, 1.0);
        return std::clamp ((f - r.fade.l0) * r.fade.spanScale, 0.0, 1.0);
    };
    const double low = x (lowest), high = x (highest);
    const bool inLow = r.fade.a > 0.0 && low < r.fade.a, inHigh = r.fade.a > 0.0 && high < r.fade.a;
    const bool outLow = r.fade.z > 0.0 && low > 1.0 - r.fade.z, outHigh = r.fade.z > 0.0 && high > 1.0 - r.fade.z;
    return { inLow == inHigh && outLow == outHigh, inLow, outLow };
}

// std::clamp (b, 0, 1), lane by lane: max and min take their first operand where the
// comparison fails, exactly as the clamp's selects do.
__attribute__ ((target ("avx2"))) inline __m256d clampUnitsAvx2 (__m256d b) noexcept
{
    return _mm256_min_pd (_mm256_set1_pd (1.0), _mm256_max_pd (_mm256_setzero_pd(), b));
}

// The lowest and highest of n (1..64) positions.
__attribute__ ((target ("avx2"))) inline void positionRange (const double* positions, int n, double& lowest, double& highest) noexcept
{
    __m256d lo = _mm256_set1_pd (positions[0]), hi = lo;
    int s = 0;
    for (; s + 4 <= n; s += 4)
    {
        const __m256d p = _mm256_loadu_pd (positions + s);
        lo = _mm256_min_pd (lo, p);
        hi = _mm256_max_pd (hi, p);
    }
    alignas (32) double l[4], h[4];
    _mm256_store_pd (l, lo);
    _mm256_store_pd (h, hi);
    lowest = std::min (std::min (l[0], l[1]), std::min (l[2], l[3]));
    highest = std::max (std::max (h[0], h[1]), std::max (h[2], h[3]));
    for (; s < n; ++s)
    {
        lowest = std::min (lowest, positions[s]);
        highest = std::max (highest, positions[s]);
    }
}

// The fade gains at four positions when the ramps that apply are known.
__attribute__ ((target ("avx2"))) inline __m256d fadeGainsAvx2 (__m256d position, const FadeGainRun& r, FadeRamps ramps) noexcept
{
    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d f = clampUnitsAvx2 (_mm256_mul_pd (position, _mm256_set1_pd (r.fade.positionScale)));
    const __m256d x = clampUnitsAvx2 (_mm256_mul_pd (_mm256_sub_pd (f, _mm256_set1_pd (r.fade.l0)), _mm256_set1_pd (r.fade.spanScale)));
    __m256d g = ramps.in ? _mm256_mul_pd (x, _mm256_set1_pd (r.fade.fadeInScale)) : one;
    if (ramps.out)
        g = _mm256_mul_pd (g, _mm256_mul_pd (_mm256_sub_pd (one, x), _mm256_set1_pd (r.fade.fadeOutScale)));
    return clampUnitsAvx2 (g);
}

// The blur gains at phases ph: the rise below riseEnd, the fall past fallStart, 1 between.
__attribute__ ((target ("avx2"))) inline __m256d blurGainsAvx2 (__m256d ph, const BlurRamp& ramp) noexcept
{
    const __m256d rise = _mm256_mul_pd (ph, _mm256_set1_pd (ramp.riseScale));
    const __m256d fall = _mm256_mul_pd (_mm256_sub_pd (_mm256_set1_pd (ramp.period), ph), _mm256_set1_pd (ramp.fallScale));
    const __m256d rising = _mm256_cmp_pd (ph, _mm256_set1_pd (ramp.riseEnd), _CMP_LT_OQ);
    const __m256d falling = _mm256_cmp_pd (ph, _mm256_set1_pd (ramp.fallStart), _CMP_GT_OQ);
    const __m256d b = _mm256_blendv_pd (_mm256_blendv_pd (_mm256_set1_pd (1.0), fall, falling), rise, rising);
    return clampUnitsAvx2 (b);
}

// fadeGainRun's values, worked out faster where the fade's ramps that apply are the same for
// every position of the run and of the left sound: each position then takes one ramp's
// arithmetic without selects, and each block of four phases within one stretch of the blur
// ramp takes that stretch's. Returns false, having written nothing, when the ramps change
// within the run. AVX2 only: callers check.
__attribute__ ((target ("avx2"))) bool fadeGainRunByRamps (const FadeGainRun& r) noexcept
{
    const int n = std::clamp (r.numSamples, 0, 64);
    if (n == 0)
        return false;
    const int xfN = std::clamp (r.crossfadeSamples, 0, n);
    double lowest, highest;
    positionRange (r.positions, n, lowest, highest);
    const FadeRamps ramps = fadeRampsBetween (r, lowest, highest);
    if (! ramps.uniform)
        return false;
    FadeRamps leftRamps;
    if (xfN > 0)
    {
        positionRange (r.leftPositions, xfN, lowest, highest);
        leftRamps = fadeRampsBetween (r, lowest, highest);
        if (! leftRamps.uniform)
            return false;
    }

    // The blur ramp's stretches over the run: the rise, the top at 1, the fall.
    const int riseCount = r.blur ? samplesBelow (r.firstPhase, r.ramp.riseEnd, 0, n) : 0;
    const int fallFrom = r.blur ? samplesNotAbove (r.firstPhase, r.ramp.fallStart, riseCount, n) : n;

    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d first = _mm256_set1_pd (r.firstPhase), leftFirst = _mm256_set1_pd (r.leftFirstPhase);
    __m256d step = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    const __m256d four = _mm256_set1_pd (4.0);
    const __m128i lane = _mm_setr_epi32 (0, 1, 2, 3);
    for (int s = 0; s < n; s += 4, step = _mm256_add_pd (step, four))
    {
        const __m256d ph = _mm256_add_pd (first, step);
        __m256d blurPart = one;
        if (! r.blur || (s >= riseCount && s + 4 <= fallFrom))
            blurPart = one;
        else if (s + 4 <= riseCount)
            blurPart = clampUnitsAvx2 (_mm256_mul_pd (ph, _mm256_set1_pd (r.ramp.riseScale)));
        else if (s >= fallFrom)
            blurPart = clampUnitsAvx2 (_mm256_mul_pd (_mm256_sub_pd (_mm256_set1_pd (r.ramp.period), ph), _mm256_set1_pd (r.ramp.fallScale)));
        else
            blurPart = blurGainsAvx2 (ph, r.ramp);

        const __m256d fade = fadeGainsAvx2 (_mm256_loadu_pd (r.positions + s), r, ramps);
        __m256d gain = r.blur ? _mm256_mul_pd (blurPart, fade) : fade;
        if (s < xfN)
        {
            const __m256d leftBlur = r.sameStep ? blurPart
                                                : blurGainsAvx2 (_mm256_add_pd (leftFirst, step), r.leftRamp);
            const __m256d leftFade = fadeGainsAvx2 (_mm256_loadu_pd (r.leftPositions + s), r, leftRamps);
            const __m256d leftGain = r.blur ? _mm256_mul_pd (leftBlur, leftFade) : leftFade;
            const __m128i left = _mm_sub_epi32 (_mm_set1_epi32 (r.crossfadeCount - s), lane);
            const __m128 w = _mm_mul_ps (_mm_cvtepi32_ps (left), _mm_set1_ps (r.crossfadeScale));
            const __m256d mix = _mm256_add_pd (gain, _mm256_mul_pd (_mm256_sub_pd (leftGain, gain), _mm256_cvtps_pd (w)));
            if (s + 4 <= xfN)
                gain = mix;
            else
            {
                const __m256i inside = _mm256_cvtepi32_epi64 (_mm_cmplt_epi32 (_mm_add_epi32 (_mm_set1_epi32 (s), lane),
                                                                                _mm_set1_epi32 (xfN)));
                gain = _mm256_blendv_pd (gain, mix, _mm256_castsi256_pd (inside));
            }
        }
        const __m128 g = _mm256_cvtpd_ps (gain);
        if (s + 4 <= n)
            _mm_storeu_ps (r.gains + s, g);
        else
        {
            alignas (16) float tail[4];
            _mm_store_ps (tail, g);
            for (int k = 0; s + k < n; ++k)
                r.gains[s + k] = tail[k];
        }
    }
    return true;
}

// The gains of a steady chunk with position fades, from the player's state at the chunk's
// start: the blur gain of each sample's phase times the fade where it reads and, through a
// running crossfade, the mix with the left sound's own gain; the general walk's steps.
template <bool Blur>
void fadeGainsSteady (const GrainPlayer& p, const Chunk& c, const PositionFade& fade, RunPositions& run, float* gains,
                      int numSamples) noexcept
{
    const int n = std::clamp (numSamples, 0, run.count);
    const int xfN = std::clamp (std::min (n, p.crossfadeCount), 0, run.leftCount);
    double* const positions = run.read;
    double* const leftPositions = run.left;
    // The gains are worked out four samples at a time: only the entries up to the next four
    // are read past the run's end.
    std::fill (positions + n, positions + ((n + 3) & ~3), 0.0);
    std::fill (leftPositions + xfN, leftPositions + ((xfN + 3) & ~3), 0.0);

    FadeGainRun r;
    r.positions = positions;
    r.leftPositions = leftPositions;
    r.gains = gains;
    r.numSamples = n;
    r.crossfadeSamples = xfN;
    r.blur = Blur;
    r.sameStep = ! Blur || (p.crossfadePhase == p.grainPhase && p.crossfadePeriod == p.windowPeriod);
    r.firstPhase = p.grainPhase + 1.0;
    r.leftFirstPhase = p.crossfadePhase + 1.0;
    if constexpr (Blur)
    {
        r.ramp.setPeriod (p.windowPeriod, c.blur);
        if (xfN > 0 && ! r.sameStep) // the left sound's own ramp, only where it is used
            r.leftRamp.setPeriod (p.crossfadePeriod, c.blur);
    }
    r.fade = fade;
    r.crossfadeCount = p.crossfadeCount;
    r.crossfadeScale = 1.0f / (float) std::max (p.crossfadeLength, 1);
    if (! (InstructionSets::avx2() && fadeGainRunByRamps (r)))
        fadeGainRun (r);
}

// Copies n (at most 64) gains: short runs eight at a time and then one by one, without a call.
inline void copyGains (const float* __restrict from, float* __restrict to, int n) noexcept
{
    if (n > 16)
    {
        std::memcpy (to, from, (size_t) n * sizeof (float));
        return;
    }
    int s = 0;
    for (; s + 8 <= n; s += 8)
        __builtin_memcpy (to + s, from + s, 8 * sizeof (float));
   #pragma GCC unroll 1
    for (; s < n; ++s)
        to[s] = from[s];
}

// Sets n values to v: short runs four at a time and then one by one, without a call.
inline void fillShort (float* to, float v, int n) noexcept
{
    if (n > 16)
    {
        std::fill (to, to + n, v);
        return;
    }
    const float four[4] { v, v, v, v };
    int s = 0;
    for (; s + 4 <= n; s += 4)
        __builtin_memcpy (to + s, four, sizeof four);
   #pragma GCC unroll 1
    for (; s < n; ++s)
        to[s] = v;
}

// Players known to be steady through the chunk (or a stretch of it), side by side. With
// Envelope, their envelope levels are written too.
// WithLanes, with lanes (one per player; several players, at least two frames), players marked
// laneMayWrap (quantized modes with grain looping) have no window step due in the chunk but
// may meet grain wraps: the walk stops at each sample where one may fall, jumps the players
// that wrap there and goes on. Their gains and crossfades then go stretch by stretch. Players
// marked laneAlone, and those that meet anything else, keep their places in the bank but are
// left as they were (their envelope levels written), marked laneAlone for the caller to walk
// them alone; the others come back marked laneSteady.
template <int Group, bool Blur, bool Fades, bool Envelope, bool WithLanes>
void walkSteady (const PlayerWalk* const* walks, int count, const Chunk& c, int stride, int numSamples,
                 LaneWalk* lanes) noexcept
{
    constexpr int w = 8;
    // The envelope: the player that steps it comes first, the others read where it ended.
    for (int k = 0; k < (Envelope ? count : 0); ++k)
    {
        const VoiceLink& link = walks[k]->link;
        if (link.advanceEnvelope)
            link.envelope->render (*link.times, walks[k]->levels, numSamples);
        else
            fillShort (walks[k]->levels, link.envelope->level, numSamples);
    }

    alignas (32) double position[w] {}, rate[w] {}, target[w] {};
    for (int k = 0; k < count; ++k)
    {
        const GrainPlayer& p = *walks[k]->player;
        position[k] = p.position;
        rate[k] = p.currentRate;
        target[k] = p.targetRate;
        prefetchReads (c, p.position, p.currentRate, numSamples);
    }

    alignas (32) int index[64 * w];
    alignas (32) float frac[64 * w];
    alignas (32) double lastRead[w];
    float* bankRows[2] {};
    // One player alone reads where its own chain of positions goes; several advance side by side.
    const bool alone = count == 1;
    const int numBanks = alone ? 0 : wholeBanks (walks, count, stride, bankRows);
    RunPositions run;
    // The positions and reads from sample `from` on, for n samples.
    const auto advance = [&] (int from, int n) noexcept {
        float* rowsFrom[2] {};
        for (int h = 0; h < numBanks; ++h)
            rowsFrom[h] = bankRows[h] + 8 * from;
        if (numBanks == 1)
            advanceAndReadBanks<1> (position, rate, target, c.glideOn, c.glideFactor, c.left, c.right, rowsFrom,
                                    lastRead, n);
        else if (numBanks == 2)
            advanceAndReadBanks<2> (position, rate, target, c.glideOn, c.glideFactor, c.left, c.right, rowsFrom,
                                    lastRead, n);
        else
            advanceTogether (position, rate, target, c.glideOn, c.glideFactor, index + from * w, frac + from * w,
                             lastRead, n);
    };
    GrainWraps wraps[WithLanes ? w : 1];
    if constexpr (! WithLanes)
    {
        if (! alone)
            advance (0, numSamples);
    }
    else
    {
        // From one sample where a wrap may fall to the next, across the players. At each, the
        // position and rate the walk reached tell exactly whether the player wraps, and its
        // next such sample is looked for from there.
        int nextAt[w];
        // A player walked alone stands still in the bank on the first frame, which every read
        // can reach.
        const auto standStill = [&] (int k) noexcept {
            position[k] = 0.0;
            rate[k] = 0.0;
            target[k] = 0.0;
            wraps[k].count = -1;
            return numSamples;
        };
        for (int k = 0; k < count; ++k)
        {
            wraps[k].count = 0;
            if (lanes[k] == laneAlone)
                nextAt[k] = standStill (k);
            else
                nextAt[k] = lanes[k] == laneMayWrap ? steadyLength<0> (*walks[k]->player, c, numSamples) : numSamples;
        }
        const auto atEvent = [&] (int k, int at) noexcept {
            const GrainPlayer& p = *walks[k]->player;
            GrainPlayer q; // the fields steadyLength reads, at sample `at`
            q.reversed = p.reversed;
            q.position = position[k];
            q.currentRate = rate[k];
            q.targetRate = p.targetRate;
            q.grainPhase = p.grainPhase + (double) at;
            q.windowPeriod = p.windowPeriod;
            q.regionStart = p.regionStart;
            q.regionEnd = p.regionEnd;
            const int frame = (int) q.position;
            bool fits = true;
            if (p.reversed ? frame <= p.regionStart : frame >= p.regionEnd)
            {
                GrainWraps& g = wraps[k];
                fits = g.count < maxGrainWraps;
                if (fits)
                {
                    g.at[g.count] = at;
                    g.from[g.count] = q.position;
                    g.rate[g.count] = q.currentRate;
                    ++g.count;
                    // The wrap's own sample reads at the region's start (the region is at
                    // least two frames long, so it does not wrap again there).
                    q.position = p.reversed ? (double) p.regionEnd : (double) p.regionStart;
                    position[k] = q.position;
                }
            }
            const int m = fits ? steadyLength<0> (q, c, numSamples - at) : 0;
            return m > 0 ? at + m : standStill (k); // something else falls due: walked alone
        };
        int from = 0;
        for (;;)
        {
            int at = numSamples;
            for (int k = 0; k < count; ++k)
                at = std::min (at, nextAt[k]);
            if (at >= numSamples)
                break;
            if (at > from)
                advance (from, at - from);
            from = at;
            for (int k = 0; k < count; ++k)
                if (nextAt[k] == at)
                    nextAt[k] = atEvent (k, at);
        }
        if (numSamples > from)
            advance (from, numSamples - from);
        for (int k = 0; k < count; ++k)
            lanes[k] = wraps[k].count < 0 ? laneAlone : laneSteady;
    }

    // Copies in the same window step at the same phase have the same blur gains: they are
    // worked out once, into shared, and copied. The blur ramp's corners are kept while the
    // window period stays the same.
    alignas (32) float shared[64];
    bool haveShared = false;
    double sharedPhase = 0.0, sharedPeriod = 0.0;
    int sharedCount = 0;
    BlurRamp ramp;
    [[maybe_unused]] const PositionFade fade (c);
    [[maybe_unused]] const double half = std::max (c.hi - c.lo, 64.0) * (double) c.grainSize / 200.0;

    // In unquantized play the region follows the last position read. Side by side, every
    // player's is worked out here in one short loop, where their chains of conversions overlap.
    [[maybe_unused]] int regionStart[w] {}, regionEnd[w] {};
    [[maybe_unused]] const auto regionAround = [half, &c] (double readPosition, int& start, int& end) noexcept {
        start = (int) std::max (readPosition - half, c.lo);
        end = (int) std::max (std::min (c.hi, readPosition + half), (double) start + 1.0);
    };
    if constexpr (Group == 1)
        if (! alone)
            for (int k = 0; k < count; ++k)
                regionAround (lastRead[k], regionStart[k], regionEnd[k]);

    for (int k = 0; k < count; ++k)
    {
        if constexpr (WithLanes)
            if (lanes[k] == laneAlone)
                continue; // walked alone by the caller
        GrainPlayer& p = *walks[k]->player;
        if (alone)
        {
            run.make (p, c, numSamples);
            for (int s = 0; s < run.count; ++s)
            {
                const double x = run.read[s];
                const int i = (int) x;
                index[s] = i;
                frac[s] = (float) (x - (double) i);
            }
            lastRead[0] = run.count > 0 ? run.read[run.count - 1] : p.position;
            position[0] = run.position;
            rate[0] = run.rate;
        }
        if (numBanks == 0)
        {
            SteadyReads r;
            r.left = c.left;
            r.right = c.right;
            r.index = index + k;
            r.frac = frac + k;
            r.indexStride = alone ? 1 : w;
            r.outLeft = walks[k]->outLeft;
            r.outRight = walks[k]->outRight;
            r.stride = stride;
            r.numSamples = numSamples;
            readSteady (r);
        }

        // The gains and any crossfade of a steady stretch of n samples from sample `from`, from
        // the player's state at its start.
        const auto stretch = [&] (int from, int n) noexcept {
            float* const gains = walks[k]->gains + from;
            const bool fadedGains = Fades && ! fadeFlatThrough (p, c, fade, n);
            if (! alone && (fadedGains || p.crossfadeCount > 0))
                run.make (p, c, n);
            if (! fadedGains)
            {
                if (! (haveShared && p.grainPhase == sharedPhase && p.windowPeriod == sharedPeriod && n == sharedCount))
                {
                    SteadyReads g;
                    g.gains = shared;
                    g.numSamples = n;
                    g.blur = Blur;
                    g.firstPhase = p.grainPhase + 1.0;
                    if constexpr (Blur)
                    {
                        ramp.setPeriod (p.windowPeriod, c.blur);
                        g.ramp = ramp;
                    }
                    // Past the ramp's rise and short of its fall, every gain is 1, as readSteady
                    // finds (the phases are whole numbers rising by one).
                    const bool top = ! Blur || (! (g.firstPhase < g.ramp.riseEnd) && ! (g.firstPhase + (double) (n - 1) > g.ramp.fallStart));
                    if (top)
                        fillShort (shared, 1.0f, n);
                    else
                        readSteady (g);
                    haveShared = true;
                    sharedPhase = p.grainPhase;
                    sharedPeriod = p.windowPeriod;
                    sharedCount = n;
                }
                copyGains (shared, gains, n);
            }
            if (fadedGains)
                fadeGainsSteady<Blur> (p, c, fade, run, gains, n);
            if (p.crossfadeCount > 0)
                crossfadeSteady (p, c, run, walks[k]->outLeft + from * stride, walks[k]->outRight + from * stride, stride,
                                 gains, Blur && ! fadedGains, n);
        };

        int from = 0;
        if constexpr (WithLanes)
            for (int j = 0; j < wraps[k].count; ++j)
            {
                // Up to the wrap; then the wrap itself, as the general walk makes it.
                const int at = wraps[k].at[j];
                if (at > from)
                    stretch (from, at - from);
                p.grainPhase += (double) (at - from);
                if (c.blur > 0.001)
                {
                    const int length = wrapCrossfadeLength (c, p.regionStart, p.regionEnd, wraps[k].rate[j]);
                    p.crossfadeLength = length;
                    p.crossfadeCount = length;
                    p.crossfadePosition = wraps[k].from[j];
                    p.crossfadePhase = p.grainPhase; // the same window step as the sound it leaves
                    p.crossfadePeriod = p.windowPeriod;
                }
                p.position = p.reversed ? (double) p.regionEnd : (double) p.regionStart;
                p.currentRate = wraps[k].rate[j];
                from = at;
            }
        if (numSamples > from)
            stretch (from, numSamples - from);
        p.grainPhase += (double) (numSamples - from); // whole numbers: the same as adding 1 per sample
        if constexpr (Group == 1)
        {
            if (alone)
                regionAround (lastRead[0], regionStart[0], regionEnd[0]);
            p.regionStart = regionStart[k];
            p.regionEnd = regionEnd[k];
        }
        p.position = position[k];
        p.currentRate = rate[k];
        *walks[k]->link.rateMemory = rate[k];
    }
}

template <int Group, bool Blur, bool Fades>
bool walkTogetherImpl (PlayerWalk* walks, int count, const Chunk& c, WindowGrid& grid, int stride, int numSamples) noexcept
{
    constexpr int w = 8;
    if (c.frames <= 0 || grid.sliceCount <= 0 || numSamples <= 0 || numSamples > 64 || count <= 0 || count > w
        || CodePaths::simpleWalksOnly.load (std::memory_order_relaxed))
        return false;

    // Every player keeps its place in the bank. Those that only meet grain wraps walk side by
    // side with the steady ones; the others stand still in it and walk alone afterwards, in
    // their order: only they touch the grid. The envelope levels are written first, so the
    // player that steps the envelope need not go first.
    LaneWalk lanes[w];
    bool allSteady = true;
    int steadyCount = 0;
    const SteadyBounds bounds (c);
    const bool wrapsInWalk = Group == 0 && c.grainLooping;
    for (int k = 0; k < count; ++k)
    {
        const GrainPlayer& p = *walks[k].player;
        lanes[k] = laneSteady;
        if (! runsSteady<Group> (p, bounds, numSamples, true))
        {
            // No window step due: only grain wraps, or what the walk hands back, can fall.
            const bool noStep = p.grainPhase + (double) (numSamples - 1) < p.windowPeriod;
            lanes[k] = wrapsInWalk && noStep ? laneMayWrap : laneAlone;
            allSteady = false;
        }
        steadyCount += lanes[k] != laneAlone ? 1 : 0;
    }
    if (steadyCount < 2 || (! allSteady && c.frames < 2))
        return false; // nothing to gain, or no frame to stand still on

    const PlayerWalk* all[w];
    for (int k = 0; k < count; ++k)
        all[k] = &walks[k];
    if (allSteady)
        walkSteady<Group, Blur, Fades, true> (all, count, c, stride, numSamples);
    else
        walkSteady<Group, Blur, Fades, true, true> (all, count, c, stride, numSamples, lanes);
    for (int k = 0; ! allSteady && k < count; ++k)
        if (lanes[k] == laneAlone)
        {
            // Alone, through the walk's stretches; its envelope levels are written already.
            const auto& wk = walks[k];
            walkStretches<Group, Blur, Fades> (*wk.player, c, grid, wk.link, wk.outLeft, wk.outRight, stride, wk.gains,
                                               wk.levels, numSamples);
        }
    return true;
}

using WalkFunction = void (*) (GrainPlayer&, const Chunk&, WindowGrid&, const VoiceLink&, float*, float*, int, float*, float*, int) noexcept;

template <int Group>
constexpr WalkFunction pickWalk (bool blur, bool fades) noexcept
{
    if (blur)
        return fades ? &walkImpl<Group, true, true> : &walkImpl<Group, true, false>;
    return fades ? &walkImpl<Group, false, true> : &walkImpl<Group, false, false>;
}
using TogetherFunction = bool (*) (PlayerWalk*, int, const Chunk&, WindowGrid&, int, int) noexcept;

template <int Group>
constexpr TogetherFunction pickTogether (bool blur, bool fades) noexcept
{
    if (blur)
        return fades ? &walkTogetherImpl<Group, true, true> : &walkTogetherImpl<Group, true, false>;
    return fades ? &walkTogetherImpl<Group, false, true> : &walkTogetherImpl<Group, false, false>;
}
} // namespace

void walk (GrainPlayer& p, const Chunk& c, WindowGrid& grid, const VoiceLink& voice,
           float* outLeft, float* outRight, int stride, float* gains, float* levels, int numSamples) noexcept
{
    const bool blur = c.mode != oneShot && c.blur > 0.001;
    WalkFunction f;
    if (c.mode == loopQuantized || c.mode == timeStretch)
        f = pickWalk<0> (blur, c.fades);
    else if (c.mode == loopUnquantized)
        f = pickWalk<1> (blur, c.fades);
    else
        f = pickWalk<2> (false, c.fades);
    f (p, c, grid, voice, outLeft, outRight, stride, gains, levels, numSamples);
}
bool walkTogether (PlayerWalk* walks, int count, const Chunk& c, WindowGrid& grid, int stride, int numSamples) noexcept
{
    const bool blur = c.blur > 0.001;
    if (c.mode == loopQuantized || c.mode == timeStretch)
        return pickTogether<0> (blur, c.fades) (walks, count, c, grid, stride, numSamples);
    if (c.mode == loopUnquantized)
        return pickTogether<1> (blur, c.fades) (walks, count, c, grid, stride, numSamples);
    return false; // one shot: the envelope may be released in the middle of the chunk
}
} // namespace WindowPlayback
