// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AllPassDiffuser.h"
#include "engine/TargetClones.h"

// The eight-float vectors here stay inside their functions.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/EightFloats.h"
#include "engine/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
    constexpr int shortestDelay = 64;
    static_assert (AllPassDiffuser::maxRun <= shortestDelay, "a run must not read what it writes");
    static_assert (std::ranges::min (AllPassDiffuser::allPassDelays) >= AllPassDiffuser::maxRun,
                   "a run must not read what it writes");
    static_assert (std::ranges::max (AllPassDiffuser::combBaseDelays) + AllPassDiffuser::combSwing < AllPassDiffuser::lineLength,
                   "every comb delay must fit a line");

    float sanitise (float input) noexcept
    {
        return std::isfinite (input) ? input : 0.0f;
    }

    float combFeedback (float feedback) noexcept
    {
        return std::isnan (feedback) ? 0.0f : std::clamp (feedback, 0.0f, 0.97f);
    }

    // trunc (sin (2 pi phase) * 24 + base) within [64, lineLength - 1]. The swing keeps it
    // within base +- 24, so the ring's own limit below never bites; it only guards memory.
    int combDelay (float phase, int base, int ring) noexcept
    {
        const float wobble = FastMath::sin2Pi (phase) * 24.0f + static_cast<float> (base);
        const int delay = std::clamp (static_cast<int> (wobble), shortestDelay, AllPassDiffuser::lineLength - 1);
        return std::min (delay, ring);
    }
}

AllPassDiffuser::AllPassDiffuser()
{
    float* at = memory.get() + margin;
    for (int k = 0; k < numCombs; ++k)
    {
        combLines[(size_t) k] = at;
        at += combRingLength (k);
    }
    for (int k = 0; k < numAllPasses; ++k)
    {
        allPassLines[(size_t) k] = at;
        at += allPassRingLength (k);
    }
    reset();
}

void AllPassDiffuser::reset() noexcept
{
    std::fill_n (memory.get(), totalRingLength() + 2 * margin, 0.0f);
    for (size_t k = 0; k < numCombs; ++k)
    {
        combWrite[k] = 0;
        combPhases[k] = 0.25f * static_cast<float> (k);
    }
    allPassIndex = {};
}

float AllPassDiffuser::process (float input, float feedback) noexcept
{
    // A non-finite sample would ring in the lines until the next reset.
    const float x = sanitise (input);
    const float c = combFeedback (feedback);

    float sum = 0.0f;
    for (size_t k = 0; k < numCombs; ++k)
    {
        float& phase = combPhases[k];
        phase += combPhaseIncrements[k];
        if (phase > 1.0f)
            phase -= 1.0f;

        const int ring = combRingLength ((int) k);
        const int delay = combDelay (phase, combBaseDelays[k], ring);
        int& w = combWrite[k];
        float* line = combLines[k];
        int from = w - delay;
        from += from < 0 ? ring : 0;
        const float r = line[from];
        line[w] = x + c * r;
        w = w + 1 == ring ? 0 : w + 1;
        sum += r;
    }

    float s = sum * 0.25f;
    for (size_t k = 0; k < numAllPasses; ++k)
    {
        // The slot about to be written holds the value of allPassDelays[k] samples ago.
        int& i = allPassIndex[k];
        float& slot = allPassLines[k][i];
        const float d = slot;
        const float out = d - 0.5f * s;
        slot = s + 0.5f * d;
        i = i + 1 == allPassRingLength ((int) k) ? 0 : i + 1;
        s = out;
    }

    return std::clamp (s, -1.0f, 1.0f);
}

// The state a run works on, as plain arrays, so that the run can be built three times: for
// AVX-512 (sixteen lanes) and AVX2 (eight lanes), with no fused multiply-adds, so that the
// arithmetic and results stay those of the plain build, and for the baseline.
struct AllPassDiffuser::RunState
{
    float* const* combLines;
    int* combWrite;
    float* combPhases;
    float* const* allPassLines;
    int* allPassIndex;
};

// AVX-512 brings fused multiply-adds, which would round a * b + c once instead of twice.
#pragma GCC push_options
#pragma GCC optimize ("fp-contract=off")
namespace
{
using D = AllPassDiffuser;
constexpr int maxRun = D::maxRun;

// Eight samples as one vector: an AVX register, or two SSE registers on the baseline.
using Octet = EightFloats::Floats;
using Ints = EightFloats::Mask;
using EightFloats::load;
using EightFloats::store;
constexpr int octet = 8;
static_assert (maxRun % octet == 0 && 16 % octet == 0);

// A vector of any width from memory, and back.
template <typename V>
[[gnu::always_inline]] inline V loadLanes (const void* p) noexcept
{
    V v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

template <typename V>
[[gnu::always_inline]] inline void storeLanes (void* p, V v) noexcept
{
    __builtin_memcpy (p, &v, sizeof v);
}

// The helpers below are inlined into every build of diffuseRuns; called with a run's whole
// length, their loops have a fixed count.

// Asks for the cache lines holding ring slots from .. from + Count - 1 (wrapping), so that
// they are on their way while the modulation is worked out. A run asks for the slots its
// last run did not touch: those come from the outer caches, the others, when pushed out of
// the first-level cache by the rest of the engine's work, only from the second level.
template <int Count>
[[gnu::always_inline]] inline void prefetchSlots (const float* line, int ring, int from) noexcept
{
    constexpr int lineFloats = 16;
    if (from + Count <= ring)
    {
        for (int j = 0; j < Count; j += lineFloats)
            __builtin_prefetch (line + from + j, 1, 3);
        __builtin_prefetch (line + from + Count - 1, 1, 3);
        return;
    }
    for (int j = 0; j < Count + lineFloats - 1; j += lineFloats)
    {
        const int at = from + std::min (j, Count - 1);
        __builtin_prefetch (line + (at < ring ? at : at - ring), 1, 3);
    }
}

__attribute__ ((always_inline)) inline void sanitiseRun (const float* input, float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = sanitise (input[i]);
}

// sanitise on a whole run, eight at a time: a value is finite when its magnitude is at most
// the largest float (NaN compares false).
template <int Run>
[[gnu::always_inline]] inline void sanitiseWholeRun (const float* input, float* x) noexcept
{
    const Octet largest = EightFloats::splat (std::numeric_limits<float>::max());
    for (int i = 0; i < Run; i += octet)
    {
        const Octet v = load (input + i);
        const Octet magnitude = (Octet) ((Ints) v & 0x7fffffff);
        store (x + i, magnitude <= largest ? v : Octet {});
    }
}

__attribute__ ((always_inline)) inline void combWriteRun (float* __restrict line, const float* __restrict x,
                                                          const float* __restrict read, float c, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        line[i] = x[i] + c * read[i];
}

// The comb sum through the four all-pass stages, each reading and writing the same slots,
// and limited to +-1.
__attribute__ ((always_inline)) inline void allPassStagesRun (float* __restrict a, float* __restrict b, float* __restrict c,
                                                              float* __restrict d, const float* __restrict sum,
                                                              float* __restrict output, int n) noexcept
{
    float* const lines[] = { a, b, c, d };
    for (int i = 0; i < n; ++i)
    {
        float s = sum[i] * 0.25f;
        for (float* line : lines)
        {
            const float v = line[i];
            const float out = v - 0.5f * s;
            line[i] = s + 0.5f * v;
            s = out;
        }
        output[i] = std::clamp (s, -1.0f, 1.0f);
    }
}

// A comb's phases for the next Run samples, p[i] the phase after i + 1 steps, exactly as one
// sample at a time gives them: p += increment, minus 1 when above 1. Within one binade of the
// floats every step adds the same rounded amount, so the sequence is guessed as
// start + j * step with the first step's rounding, and every guess is checked against one
// plain step from the guess before it, all side by side. Where a check fails (a binade
// boundary, the wrap, or phases so small that j * step itself rounds) one plain step follows
// the last value that held and the guessing starts again from there; after a few such
// restarts the rest goes one step at a time. Every value kept has passed the check, so the
// result is the plain sequence.
template <int Run>
[[gnu::always_inline]] inline void phaseRun (float start, float increment, float* __restrict p) noexcept
{
    float q = start;   // the phase before p[from]
    int from = 0;
    auto plainStep = [&] () noexcept
    {
        float v = q + increment;
        if (v > 1.0f)
            v -= 1.0f;
        p[from++] = v;
        q = v;
    };
    for (int attempt = 0; from < Run && attempt < 4; ++attempt)
    {
        const float step = (q + increment) - q;
        alignas (64) int bad[static_cast<std::size_t> (Run)];
        int anyBad = 0;
        for (int i = 0; i < Run; ++i)
        {
            const float j = static_cast<float> (i - from);
            const float before = q + j * step;
            const float guess = q + (j + 1.0f) * step;
            const float wanted = before + increment;
            const int wrong = (wanted != guess) | (wanted > 1.0f);
            bad[i] = i >= from ? wrong : 0;
            anyBad |= bad[i];
            p[i] = i >= from ? guess : p[i];
        }
        if (anyBad == 0)
            return;
        // p[from .. m - 1] hold; p[m] is one plain step from the last of them.
        int m = from;
        while (bad[m] == 0)
            ++m;
        q = m == from ? q : p[m - 1];
        from = m;
        plainStep();
    }
    while (from < Run)
        plainStep();
}

// The same phases without any check, where they can be shown to follow start + j * step.
// With start in [2^e, 2^(e+1)) (below 1), floats there are multiples of u = 2^(e-23), and so
// is every phase of the run while it stays below 2^(e+1); there p + increment rounds to
// p + step, step being the increment rounded to a multiple of u (no tie: the two nearest
// multiples are not equally near), which is what the first step gives. (j + 1) * step and
// start + (j + 1) * step are then exact: both are multiples of u below 2^(e+1). False, with p
// untouched, when the run may leave the binade or wrap.
template <int Run>
[[gnu::always_inline]] inline bool steadyPhaseRun (float start, float increment, float* __restrict p) noexcept
{
    if (! (start > 0.0f && start < 1.0f))
        return false;
    const float top = std::bit_cast<float> ((std::bit_cast<std::uint32_t> (start) & 0x7f800000u) + 0x00800000u);
    const float step = (start + increment) - start;
    const double unit = static_cast<double> (top) * 0x1p-24;
    const double miss = std::abs (static_cast<double> (increment) - static_cast<double> (step));
    if (! (static_cast<double> (start) + (Run + 1) * static_cast<double> (step) < static_cast<double> (top) && miss < 0.5 * unit))
        return false;
    for (int i = 0; i < Run; ++i)
        p[i] = start + static_cast<float> (i + 1) * step;
    return true;
}

// The modulation of a run of Run samples (n of them kept) from the given start phases.
template <int Run>
[[gnu::always_inline]] inline void workOutModulation (const float* start, int n, D::Modulation& mod) noexcept
{
    constexpr int numCombs = D::numCombs, lineLength = D::lineLength;
    constexpr auto combPhaseIncrements = D::combPhaseIncrements;
    constexpr auto combBaseDelays = D::combBaseDelays;
    alignas (32) float phases[numCombs][static_cast<std::size_t> (Run)];
    for (size_t k = 0; k < numCombs; ++k)
        if (! steadyPhaseRun<Run> (start[k], combPhaseIncrements[k], phases[k]))
            phaseRun<Run> (start[k], combPhaseIncrements[k], phases[k]);

    for (size_t k = 0; k < numCombs; ++k)
    {
        float* p = phases[k];
        mod.to[k] = p[n - 1];

        // combDelay written out so the loop vectorises; clamping before the truncation
        // gives the same integers as clamping after it.
        const int ring = D::combRingLength ((int) k);
        const float base = static_cast<float> (combBaseDelays[k]);
        const float most = static_cast<float> (std::min (lineLength - 1, ring));
        int* delay = mod.delays[k];
        for (int i = 0; i < Run; ++i)
        {
            float wobble = FastMath::sin2Pi (p[i]) * 24.0f + base;
            wobble = (float) shortestDelay > wobble ? (float) shortestDelay : wobble;
            wobble = wobble > most ? most : wobble;
            delay[i] = static_cast<int> (wobble);
        }
        Ints lo = loadLanes<Ints> (delay), hi = lo;
        for (int i = octet; i < Run; i += octet)
        {
            const Ints v = loadLanes<Ints> (delay + i);
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
        // The eight lanes folded in halves.
        Ints a = __builtin_shufflevector (lo, lo, 4, 5, 6, 7, 0, 1, 2, 3), b = __builtin_shufflevector (hi, hi, 4, 5, 6, 7, 0, 1, 2, 3);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
        a = __builtin_shufflevector (lo, lo, 2, 3, 0, 1, 6, 7, 4, 5);
        b = __builtin_shufflevector (hi, hi, 2, 3, 0, 1, 6, 7, 4, 5);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
        a = __builtin_shufflevector (lo, lo, 1, 0, 3, 2, 5, 4, 7, 6);
        b = __builtin_shufflevector (hi, hi, 1, 0, 3, 2, 5, 4, 7, 6);
        lo = a < lo ? a : lo;
        hi = b > hi ? b : hi;
        mod.shortest[k] = lo[0];
        mod.longest[k] = hi[0];
    }

    mod.length = n;
    mod.run = Run;
    for (size_t k = 0; k < numCombs; ++k)
        mod.from[k] = std::bit_cast<std::uint32_t> (start[k]);
}

// Within eight samples a comb's delay moves by less than one sample (its swing times the
// largest phase step times 2 pi, over seven steps), so it takes at most two neighbouring values.
static_assert (7.0 * D::combSwing * 6.2832 * std::ranges::max (D::combPhaseIncrements) * 1.01 < 1.0,
               "the delays of eight samples must lie within one of each other");
// The same holds for sixteen samples, the AVX-512 build's vectors.
static_assert (15.0 * D::combSwing * 6.2832 * std::ranges::max (D::combPhaseIncrements) * 1.01 < 1.0,
               "the delays of sixteen samples must lie within one of each other");

// The vectors a whole run goes through: eight floats, or sixteen in the AVX-512 build.
template <int Width>
struct Vectors;
template <>
struct Vectors<8>
{
    using Floats = EightFloats::Floats;
    using Ints = EightFloats::Mask;
};
template <>
struct Vectors<16>
{
    using Floats = float __attribute__ ((vector_size (64)));
    using Ints = int __attribute__ ((vector_size (64)));
};

// Whether a run of Run samples meets every comb line of a diffuser in one stretch: no comb's
// reads or writes straddle a ring's start.
template <int Run>
[[gnu::always_inline]] inline bool inOneStretch (const D::RunState& st, const D::Modulation& mod) noexcept
{
    bool straight = true;
    for (size_t k = 0; k < D::numCombs; ++k)
    {
        const int w = st.combWrite[k];
        const bool reads = w - mod.longest[k] >= 0 || w + Run - 1 - mod.shortest[k] < 0;
        straight = straight && reads && w + Run <= D::combRingLength ((int) k);
    }
    return straight;
}

// A whole run where inOneStretch holds, Width (8 or 16) samples at a time through the combs
// and the all-pass stages in one pass, for Count (1 or 2) diffusers in step, side by side:
// their delays and where they take which are worked out once. A comb reads at least eight
// slots above where it writes and a vector's loads come before its stores, so a vector's
// writes never meet a read of their own or of a later vector. Each comb's reads are a load at
// the first sample's delay, blended with the loads one slot either side where the delay
// differs from it. The arithmetic is that of one sample at a time, in its order.
template <int Run, int Width, int Count>
[[gnu::always_inline]] inline void diffuseStraightRun (const D::RunState* states, const D::Modulation& mod,
                                                       const float* const* inputs, float* const* outputs, int start,
                                                       float c) noexcept
{
    constexpr int numCombs = D::numCombs, numAllPasses = D::numAllPasses;
    constexpr std::size_t sides = static_cast<std::size_t> (Count);
    const float* reads[sides][numCombs];
    float* writes[sides][numCombs];
    float* stages[sides][numAllPasses];
    const float* input[sides];
    float* output[sides];
    // An all-pass stage whose ring wraps within the run works on a straight copy of its
    // slots, put back afterwards.
    alignas (64) float straight[sides][numAllPasses][static_cast<std::size_t> (Run)];
    for (std::size_t d = 0; d < sides; ++d)
    {
        const D::RunState& st = states[d];
        input[d] = inputs[d] + start;
        output[d] = outputs[d] + start;
        for (size_t k = 0; k < numCombs; ++k)
        {
            const int w = st.combWrite[k];
            writes[d][k] = st.combLines[k] + w;
            reads[d][k] = writes[d][k] + (w + Run - 1 - mod.shortest[k] < 0 ? D::combRingLength ((int) k) : 0);
        }
        for (size_t k = 0; k < numAllPasses; ++k)
        {
            const int ring = D::allPassRingLength ((int) k), at = st.allPassIndex[k];
            float* line = st.allPassLines[k];
            stages[d][k] = line + at;
            if (at + Run > ring)
            {
                std::copy_n (line + at, ring - at, straight[d][k]);
                std::copy_n (line, Run - (ring - at), straight[d][k] + (ring - at));
                stages[d][k] = straight[d][k];
            }
        }
    }

    using V = typename Vectors<Width>::Floats;
    using I = typename Vectors<Width>::Ints;
    static_assert (Run % Width == 0);
    const V largest = V {} + std::numeric_limits<float>::max();
    const V feedback = V {} + c;
    const V quarter = V {} + 0.25f, half = V {} + 0.5f;
    const V top = V {} + 1.0f, bottom = V {} - 1.0f;
    for (int i = 0; i < Run; i += Width)
    {
        V x[sides], sum[sides];
        for (std::size_t d = 0; d < sides; ++d)
        {
            const V in = loadLanes<V> (input[d] + i);
            const V magnitude = (V) ((I) in & 0x7fffffff);
            x[d] = magnitude <= largest ? in : V {};
            sum[d] = V {};
        }

        for (size_t k = 0; k < numCombs; ++k)
        {
            const int first = mod.delays[k][i];
            const I delay = loadLanes<I> (mod.delays[k] + i);
            const I same = delay == first, longer = delay > first;
            for (std::size_t d = 0; d < sides; ++d)
            {
                const float* from = reads[d][k] + i - first;
                const V r = same ? loadLanes<V> (from) : (longer ? loadLanes<V> (from - 1) : loadLanes<V> (from + 1));
                sum[d] = sum[d] + r;
                storeLanes (writes[d][k] + i, x[d] + feedback * r);
            }
        }

        for (std::size_t d = 0; d < sides; ++d)
        {
            V s = sum[d] * quarter;
            for (size_t k = 0; k < numAllPasses; ++k)
            {
                const V v = loadLanes<V> (stages[d][k] + i);
                const V out = v - half * s;
                storeLanes (stages[d][k] + i, s + half * v);
                s = out;
            }
            s = s < bottom ? bottom : (top < s ? top : s);
            storeLanes (output[d] + i, s);
        }
    }

    for (std::size_t d = 0; d < sides; ++d)
    {
        const D::RunState& st = states[d];
        for (size_t k = 0; k < numCombs; ++k)
        {
            st.combPhases[k] = mod.to[k];
            const int next = st.combWrite[k] + Run;
            st.combWrite[k] = next == D::combRingLength ((int) k) ? 0 : next;
        }
        for (size_t k = 0; k < numAllPasses; ++k)
        {
            const int ring = D::allPassRingLength ((int) k), at = st.allPassIndex[k];
            float* line = st.allPassLines[k];
            if (stages[d][k] == straight[d][k])
            {
                std::copy_n (straight[d][k], ring - at, line + at);
                std::copy_n (straight[d][k] + (ring - at), Run - (ring - at), line);
            }
            const int next = at + Run;
            st.allPassIndex[k] = next >= ring ? next - ring : next;
        }
    }
}

// Runs `count` (1 or 2) diffusers whose comb phases and write indices are the same, so that
// the modulated delays are worked out once for all of them (or taken up from shared), in runs
// of Run samples.
template <int Run, int Width>
[[gnu::always_inline]] inline void diffuseInRuns (const D::RunState* states, int count, const float* const* inputs,
                                                  float* const* outputs, int numSamples, float c, D::Modulation* shared) noexcept
{
    constexpr int numCombs = D::numCombs, numAllPasses = D::numAllPasses;
    const D::RunState& first = states[0];

    for (int start = 0; start < numSamples; start += Run)
    {
        // The modulation is worked out for a whole Run samples even when fewer are run;
        // only the first n of them are used.
        const int n = std::min (Run, numSamples - start);
        const bool full = n == Run;
        alignas (32) float x[(std::size_t) Run], sum[(std::size_t) Run], read[(std::size_t) Run];
        D::Modulation own;
        D::Modulation& mod = shared != nullptr && numSamples <= Run ? *shared : own;
        bool kept = mod.length == n && mod.run == Run;
        for (size_t k = 0; k < numCombs; ++k)
            kept = kept && mod.from[k] == std::bit_cast<std::uint32_t> (first.combPhases[k]);

        // A comb reads from 8 to 2 * combSwing + 8 slots above where it writes, so what it
        // writes now it read in its last run, and only the stretch its reads reach beyond
        // that run's is asked for.
        for (int d = 0; d < count; ++d)
        {
            const auto& st = states[d];
            for (size_t k = 0; k < numCombs; ++k)
            {
                const int ring = D::combRingLength ((int) k);
                const int ahead = st.combWrite[k] + 2 * D::combSwing + 8;
                prefetchSlots<Run + 1> (st.combLines[k], ring, ahead >= ring ? ahead - ring : ahead);
            }
            for (size_t k = 0; k < numAllPasses; ++k)
                prefetchSlots<Run> (st.allPassLines[k], D::allPassRingLength ((int) k), st.allPassIndex[k]);
        }

        if (! kept)
            workOutModulation<Run> (first.combPhases, n, mod);
        const auto& delays = mod.delays;
        const auto& shortest = mod.shortest;
        const auto& longest = mod.longest;
        const auto& phase = mod.to;

        // Two diffusers in step whose rings the run meets in one stretch go side by side.
        if (full && count == 2 && inOneStretch<Run> (states[0], mod) && inOneStretch<Run> (states[1], mod))
        {
            diffuseStraightRun<Run, Width, 2> (states, mod, inputs, outputs, start, c);
            continue;
        }

        for (int d = 0; d < count; ++d)
        {
            const auto& st = states[d];
            if (full && inOneStretch<Run> (st, mod))
            {
                diffuseStraightRun<Run, Width, 1> (states + d, mod, inputs + d, outputs + d, start, c);
                continue;
            }
            if (full)
                sanitiseWholeRun<Run> (inputs[d] + start, x);
            else
                sanitiseRun (inputs[d] + start, x, n);

            for (size_t k = 0; k < numCombs; ++k)
            {
                st.combPhases[k] = phase[k];
                float* line = st.combLines[k];
                const int w = st.combWrite[k];
                const int ring = D::combRingLength ((int) k);
                const int* delay = delays[k];

                // Sample i reads slot w + i - delay[i]; every read lies at least 64 samples
                // back, before anything this run writes. The delay moves by a few samples at
                // most within a run, so the reads are a few contiguous stretches: each delay
                // the run takes is read as one plain stretch and kept where it applies. Only
                // where the reads straddle the ring's start are they taken one by one.
                // Adding to 0 keeps the sum what one sample at a time gives, signed zeros too.
                // Eight samples at a time.
                const int lo = shortest[k], hi = longest[k];
                const int farthest = w - hi, nearest = w + Run - 1 - lo;
                if (farthest >= 0 || nearest < 0)
                {
                    const float* at = line + w + (nearest < 0 ? ring : 0);
                    for (int i = 0; i < Run; i += octet)
                        store (read + i, load (at + i - lo));
                    for (int v = lo + 1; v <= hi; ++v)
                        for (int i = 0; i < Run; i += octet)
                            store (read + i, loadLanes<Ints> (delay + i) == v ? load (at + i - v) : load (read + i));
                }
                else
                {
                    for (int i = 0; i < Run; ++i)
                    {
                        int from = w + i - delay[i];
                        from += from < 0 ? ring : 0;
                        read[i] = line[from];
                    }
                }
                for (int i = 0; i < Run; i += octet)
                    store (sum + i, (k == 0 ? Octet {} : load (sum + i)) + load (read + i));

                if (full && w + Run <= ring)
                {
                    const Octet feedback = EightFloats::splat (c);
                    for (int i = 0; i < Run; i += octet)
                        store (line + w + i, load (x + i) + feedback * load (read + i));
                }
                else
                    for (int i = 0; i < n;)
                    {
                        const int at = w + i < ring ? w + i : w + i - ring;
                        const int len = std::min (n - i, ring - at);
                        combWriteRun (line + at, x + i, read + i, c, len);
                        i += len;
                    }
                const int next = w + n;
                st.combWrite[k] = next >= ring ? next - ring : next;
            }

            // The four stages one sample at a time over the whole run. A stage whose ring
            // wraps within the run, or any stage of a shorter run, works on a straight copy of
            // its n slots, put back afterwards.
            alignas (32) float straight[numAllPasses][static_cast<std::size_t> (Run)];
            float* lines[numAllPasses];
            for (size_t k = 0; k < numAllPasses; ++k)
            {
                const int ring = D::allPassRingLength ((int) k);
                float* line = st.allPassLines[k];
                const int at = st.allPassIndex[k];
                if (full && at + Run <= ring)
                {
                    lines[k] = line + at;
                    continue;
                }
                const int head = std::min (n, ring - at);
                std::copy_n (line + at, head, straight[k]);
                std::copy_n (line, n - head, straight[k] + head);
                lines[k] = straight[k];
            }
            allPassStagesRun (lines[0], lines[1], lines[2], lines[3], sum, outputs[d] + start, full ? Run : n);
            for (size_t k = 0; k < numAllPasses; ++k)
            {
                if (lines[k] != straight[k])
                    continue;
                const int ring = D::allPassRingLength ((int) k);
                float* line = st.allPassLines[k];
                const int at = st.allPassIndex[k];
                const int head = std::min (n, ring - at);
                std::copy_n (straight[k], head, line + at);
                std::copy_n (straight[k] + head, n - head, line);
            }
            for (size_t k = 0; k < numAllPasses; ++k)
            {
                const int ring = D::allPassRingLength ((int) k);
                const int next = st.allPassIndex[k] + n;
                st.allPassIndex[k] = next >= ring ? next - ring : next;
            }
        }
    }
}

// Small host blocks bring short chunks: their modulation is worked out for 16 samples, not
// maxRun. Each sample's values are the same either way. Width is the vectors' width in whole
// runs: 16 in the AVX-512 build, 8 in the others.
template <int Width>
[[gnu::always_inline]] inline void diffuseRunsBody (const D::RunState* states, int count, const float* const* inputs,
                                                    float* const* outputs, int numSamples, float c, D::Modulation* shared) noexcept
{
    if (numSamples <= 16)
        diffuseInRuns<16, Width> (states, count, inputs, outputs, numSamples, c, shared);
    else
        diffuseInRuns<maxRun, Width> (states, count, inputs, outputs, numSamples, c, shared);
}

QUILL_BUILT_FOR_AVX512_AVX2_BY_WIDTH (void, diffuseRuns,
                                      (const D::RunState* states, int count, const float* const* inputs, float* const* outputs,
                                       int numSamples, float c, D::Modulation* shared),
                                      (states, count, inputs, outputs, numSamples, c, shared))
}

#pragma GCC pop_options

AllPassDiffuser::RunState AllPassDiffuser::runState() noexcept
{
    return { combLines.data(), combWrite.data(), combPhases.data(), allPassLines.data(), allPassIndex.data() };
}

void AllPassDiffuser::process (const float* input, float* output, int numSamples, float feedback) noexcept
{
    const RunState st = runState();
    diffuseRuns (&st, 1, &input, &output, numSamples, combFeedback (feedback), nullptr);
}

void AllPassDiffuser::processPair (AllPassDiffuser& left, AllPassDiffuser& right, const float* inputLeft, const float* inputRight,
                                   float* outputLeft, float* outputRight, int numSamples, float feedback,
                                   Modulation* shared) noexcept
{
    if (&left == &right || left.combPhases != right.combPhases || left.combWrite != right.combWrite)
    {
        left.process (inputLeft, outputLeft, numSamples, feedback);
        right.process (inputRight, outputRight, numSamples, feedback);
        return;
    }
    const RunState states[] = { left.runState(), right.runState() };
    const float* inputs[] = { inputLeft, inputRight };
    float* outputs[] = { outputLeft, outputRight };
    diffuseRuns (states, 2, inputs, outputs, numSamples, combFeedback (feedback), shared);
}
