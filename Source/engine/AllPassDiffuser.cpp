// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AllPassDiffuser.h"
#include "engine/TargetClones.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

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
    float* at = memory.get();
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
    std::fill_n (memory.get(), totalRingLength(), 0.0f);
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

// The helpers below are inlined into every build of diffuseRuns; called with a run's whole
// length, their loops have a fixed count.

// Asks for the cache lines holding ring slots from .. from + count - 1 (wrapping), so that
// they are on their way while the modulation is worked out.
__attribute__ ((always_inline)) inline void prefetchSlots (const float* line, int ring, int from, int count) noexcept
{
    constexpr int lineFloats = 16;
    for (int j = 0; j < count + lineFloats - 1; j += lineFloats)
    {
        const int at = from + std::min (j, count - 1);
        __builtin_prefetch (line + (at < ring ? at : at - ring), 1, 3);
    }
}

__attribute__ ((always_inline)) inline void sanitiseRun (const float* input, float* x, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        x[i] = sanitise (input[i]);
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

// Runs `count` (1 or 2) diffusers whose comb phases and write indices are the same, so that
// the modulated delays are worked out once for all of them, in runs of Run samples.
template <int Run>
[[gnu::always_inline]] inline void diffuseInRuns (const D::RunState* states, int count, const float* const* inputs,
                                                  float* const* outputs, int numSamples, float c) noexcept
{
    constexpr int numCombs = D::numCombs, numAllPasses = D::numAllPasses, lineLength = D::lineLength;
    constexpr auto combPhaseIncrements = D::combPhaseIncrements;
    constexpr auto combBaseDelays = D::combBaseDelays;
    const D::RunState& first = states[0];

    for (int start = 0; start < numSamples; start += Run)
    {
        // The modulation is worked out for a whole Run samples even when fewer are run;
        // only the first n of them are used.
        const int n = std::min (Run, numSamples - start);
        const bool full = n == Run;
        alignas (32) float x[Run], sum[Run], read[Run];
        alignas (32) float phases[numCombs][Run];
        alignas (32) int delays[numCombs][Run];
        int shortest[numCombs], longest[numCombs];
        float phase[numCombs];

        // A comb reads at most 2 * combSwing + 8 slots above the last it writes.
        for (int d = 0; d < count; ++d)
        {
            const auto& st = states[d];
            for (size_t k = 0; k < numCombs; ++k)
                prefetchSlots (st.combLines[k], D::combRingLength ((int) k), st.combWrite[k], n + 2 * D::combSwing + 8);
            for (size_t k = 0; k < numAllPasses; ++k)
                prefetchSlots (st.allPassLines[k], D::allPassRingLength ((int) k), st.allPassIndex[k], n);
        }

        // The four phase sequences side by side: independent chains of plain additions. A
        // run advances a phase by less than 0.03, so it wraps at most once; where it does,
        // the chain is taken up again from the wrapped value, exactly as one sample at a
        // time would have it.
        float phaseAt[numCombs];
        for (size_t k = 0; k < numCombs; ++k)
            phaseAt[k] = first.combPhases[k];
        for (int i = 0; i < Run; ++i)
        {
            for (size_t k = 0; k < numCombs; ++k)
            {
                phaseAt[k] += combPhaseIncrements[k];
                phases[k][i] = phaseAt[k];
            }
        }
        for (size_t k = 0; k < numCombs; ++k)
        {
            if (! (phaseAt[k] > 1.0f))
                continue;
            int i = 0;
            while (! (phases[k][i] > 1.0f))
                ++i;
            float p = phases[k][i] - 1.0f;
            phases[k][i] = p;
            for (++i; i < Run; ++i)
            {
                p += combPhaseIncrements[k];
                phases[k][i] = p;
            }
        }

        for (size_t k = 0; k < numCombs; ++k)
        {
            float* p = phases[k];
            phase[k] = p[n - 1];

            // combDelay written out so the loop vectorises; clamping before the truncation
            // gives the same integers as clamping after it.
            const int ring = D::combRingLength ((int) k);
            const float base = static_cast<float> (combBaseDelays[k]);
            const float most = static_cast<float> (std::min (lineLength - 1, ring));
            int* delay = delays[k];
            for (int i = 0; i < Run; ++i)
            {
                float wobble = FastMath::sin2Pi (p[i]) * 24.0f + base;
                wobble = (float) shortestDelay > wobble ? (float) shortestDelay : wobble;
                wobble = wobble > most ? most : wobble;
                delay[i] = static_cast<int> (wobble);
            }
            int lo = delay[0], hi = delay[0];
            for (int i = 1; i < Run; ++i)
            {
                lo = std::min (lo, delay[i]);
                hi = std::max (hi, delay[i]);
            }
            shortest[k] = lo;
            longest[k] = hi;
        }

        for (int d = 0; d < count; ++d)
        {
            const auto& st = states[d];
            if (full)
                sanitiseRun (inputs[d] + start, x, Run);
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
                const int farthest = w - longest[k], nearest = w + Run - 1 - shortest[k];
                bool summed = false;
                if (farthest >= 0 || nearest < 0)
                {
                    const float* at = line + w + (nearest < 0 ? ring : 0);
                    const float* from = at - shortest[k];
                    if (shortest[k] == longest[k])
                    {
                        for (int i = 0; i < Run; ++i)
                        {
                            const float r = from[i];
                            read[i] = r;
                            sum[i] = (k == 0 ? 0.0f : sum[i]) + r;
                        }
                        summed = true;
                    }
                    else
                    {
                        for (int i = 0; i < Run; ++i)
                        {
                            const float r0 = from[i], r1 = from[i - 1];
                            read[i] = delay[i] > shortest[k] ? r1 : r0;
                        }
                        for (int v = shortest[k] + 2; v <= longest[k]; ++v)
                        {
                            from = at - v;
                            for (int i = 0; i < Run; ++i)
                            {
                                const float r = from[i];
                                read[i] = delay[i] == v ? r : read[i];
                            }
                        }
                    }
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
                if (! summed)
                    for (int i = 0; i < Run; ++i)
                        sum[i] = (k == 0 ? 0.0f : sum[i]) + read[i];

                if (full && w + Run <= ring)
                    combWriteRun (line + w, x, read, c, Run);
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

            // The four stages one sample at a time, in pieces in which no ring wraps.
            float* lines[numAllPasses];
            int at[numAllPasses];
            bool wraps = ! full;
            for (size_t k = 0; k < numAllPasses; ++k)
            {
                lines[k] = st.allPassLines[k];
                at[k] = st.allPassIndex[k];
                wraps = wraps || at[k] + Run > D::allPassRingLength ((int) k);
            }
            float* output = outputs[d] + start;
            if (! wraps)
                allPassStagesRun (lines[0] + at[0], lines[1] + at[1], lines[2] + at[2], lines[3] + at[3], sum, output, Run);
            else
                for (int i = 0; i < n;)
                {
                    int len = n - i;
                    for (size_t k = 0; k < numAllPasses; ++k)
                        len = std::min (len, D::allPassRingLength ((int) k) - at[k]);
                    allPassStagesRun (lines[0] + at[0], lines[1] + at[1], lines[2] + at[2], lines[3] + at[3], sum + i, output + i, len);
                    i += len;
                    for (size_t k = 0; k < numAllPasses; ++k)
                    {
                        at[k] += len;
                        at[k] = at[k] == D::allPassRingLength ((int) k) ? 0 : at[k];
                    }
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
// maxRun. Each sample's values are the same either way.
[[gnu::always_inline]] inline void diffuseRunsBody (const D::RunState* states, int count, const float* const* inputs,
                                                    float* const* outputs, int numSamples, float c) noexcept
{
    if (numSamples <= 16)
        diffuseInRuns<16> (states, count, inputs, outputs, numSamples, c);
    else
        diffuseInRuns<maxRun> (states, count, inputs, outputs, numSamples, c);
}

QUILL_BUILT_FOR_AVX512_AVX2 (void, diffuseRuns,
                             (const D::RunState* states, int count, const float* const* inputs, float* const* outputs,
                              int numSamples, float c),
                             (states, count, inputs, outputs, numSamples, c))
}

#pragma GCC pop_options

AllPassDiffuser::RunState AllPassDiffuser::runState() noexcept
{
    return { combLines.data(), combWrite.data(), combPhases.data(), allPassLines.data(), allPassIndex.data() };
}

void AllPassDiffuser::process (const float* input, float* output, int numSamples, float feedback) noexcept
{
    const RunState st = runState();
    diffuseRuns (&st, 1, &input, &output, numSamples, combFeedback (feedback));
}

void AllPassDiffuser::processPair (AllPassDiffuser& left, AllPassDiffuser& right, const float* inputLeft, const float* inputRight,
                                   float* outputLeft, float* outputRight, int numSamples, float feedback) noexcept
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
    diffuseRuns (states, 2, inputs, outputs, numSamples, combFeedback (feedback));
}
