// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AllPassDiffuser.h"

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

// The state a run works on, as plain arrays, so that the run can be built twice: for AVX2
// (eight lanes; no FMA, so the arithmetic and results stay those of the plain build) and for
// the baseline.
struct AllPassDiffuser::RunState
{
    float* const* combLines;
    int* combWrite;
    float* combPhases;
    float* const* allPassLines;
    int* allPassIndex;
};

namespace
{
// Runs `count` (1 or 2) diffusers whose comb phases and write indices are the same, so that
// the modulated read positions are worked out once for all of them.
__attribute__ ((target_clones ("avx2", "default")))
void diffuseRuns (const AllPassDiffuser::RunState* states, int count, const float* const* inputs, float* const* outputs,
                  int numSamples, float c) noexcept
{
    using D = AllPassDiffuser;
    constexpr int maxRun = D::maxRun, numCombs = D::numCombs, numAllPasses = D::numAllPasses, lineLength = D::lineLength;
    constexpr auto combPhaseIncrements = D::combPhaseIncrements;
    constexpr auto combBaseDelays = D::combBaseDelays;
    const AllPassDiffuser::RunState& first = states[0];

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int n = std::min (maxRun, numSamples - start);
        alignas (32) float x[maxRun], sum[maxRun], read[maxRun];
        alignas (32) float phases[numCombs][maxRun];
        alignas (32) int readIndex[numCombs][maxRun];

        // The four phase sequences side by side: independent chains of plain additions. A
        // run advances a phase by less than 0.03, so it wraps at most once; where it does,
        // the chain is taken up again from the wrapped value, exactly as one sample at a
        // time would have it.
        float phase[numCombs];
        for (size_t k = 0; k < numCombs; ++k)
            phase[k] = first.combPhases[k];
        for (int i = 0; i < n; ++i)
        {
            for (size_t k = 0; k < numCombs; ++k)
            {
                phase[k] += combPhaseIncrements[k];
                phases[k][i] = phase[k];
            }
        }
        for (size_t k = 0; k < numCombs; ++k)
        {
            if (! (phase[k] > 1.0f))
                continue;
            int i = 0;
            while (! (phases[k][i] > 1.0f))
                ++i;
            float p = phases[k][i] - 1.0f;
            phases[k][i] = p;
            for (++i; i < n; ++i)
            {
                p += combPhaseIncrements[k];
                phases[k][i] = p;
            }
            phase[k] = p;
        }

        for (size_t k = 0; k < numCombs; ++k)
        {
            const int w = first.combWrite[k];
            const int ring = D::combRingLength ((int) k);

            // combDelay written out so the loop vectorises; clamping before the truncation
            // gives the same integers as clamping after it. The read slot w + i - delay lies
            // in [w + i - ring, w + i - 64], so one wrap in each direction at most.
            const float base = static_cast<float> (combBaseDelays[k]);
            const float longest = static_cast<float> (std::min (lineLength - 1, ring));
            for (int i = 0; i < n; ++i)
            {
                float wobble = FastMath::sin2Pi (phases[k][i]) * 24.0f + base;
                wobble = wobble < (float) shortestDelay ? (float) shortestDelay : wobble;
                wobble = wobble > longest ? longest : wobble;
                int from = w + i - static_cast<int> (wobble);
                from += from < 0 ? ring : 0;
                from -= from >= ring ? ring : 0;
                readIndex[k][i] = from;
            }
        }

        for (int d = 0; d < count; ++d)
        {
            const auto& st = states[d];
            const float* input = inputs[d] + start;
            for (int i = 0; i < n; ++i)
                x[i] = sanitise (input[i]);

            for (size_t k = 0; k < numCombs; ++k)
            {
                st.combPhases[k] = phase[k];
                float* line = st.combLines[k];
                const int w = st.combWrite[k];
                const int ring = D::combRingLength ((int) k);

                // Every read lies at least 64 samples back, before anything this run writes.
                for (int i = 0; i < n; ++i)
                    read[i] = line[readIndex[k][i]];
                // Adding to 0 keeps the sum what one sample at a time gives, signed zeros too.
                for (int i = 0; i < n; ++i)
                    sum[i] = (k == 0 ? 0.0f : sum[i]) + read[i];

                for (int i = 0; i < n;)
                {
                    const int at = w + i < ring ? w + i : w + i - ring;
                    const int len = std::min (n - i, ring - at);
                    float* __restrict dst = line + at;
                    const float* __restrict src = x + i;
                    const float* __restrict r = read + i;
                    for (int j = 0; j < len; ++j)
                        dst[j] = src[j] + c * r[j];
                    i += len;
                }
                const int next = w + n;
                st.combWrite[k] = next >= ring ? next - ring : next;
            }

            for (int i = 0; i < n; ++i)
                sum[i] *= 0.25f;

            for (size_t k = 0; k < numAllPasses; ++k)
            {
                float* line = st.allPassLines[k];
                const int ring = D::allPassRingLength ((int) k);
                const int w = st.allPassIndex[k];

                // Read and write the same slots, in pieces that do not wrap.
                for (int i = 0; i < n;)
                {
                    const int at = w + i < ring ? w + i : w + i - ring;
                    const int len = std::min (n - i, ring - at);
                    float* slot = line + at;
                    float* __restrict sv = sum + i;
                    for (int j = 0; j < len; ++j)
                    {
                        const float dv = slot[j];
                        const float out = dv - 0.5f * sv[j];
                        slot[j] = sv[j] + 0.5f * dv;
                        sv[j] = out;
                    }
                    i += len;
                }
                const int next = w + n;
                st.allPassIndex[k] = next >= ring ? next - ring : next;
            }

            float* output = outputs[d] + start;
            for (int i = 0; i < n; ++i)
                output[i] = std::clamp (sum[i], -1.0f, 1.0f);
        }
    }
}
}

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
