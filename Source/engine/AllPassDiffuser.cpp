// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/AllPassDiffuser.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr int lineMask = AllPassDiffuser::lineLength - 1;
    static_assert ((AllPassDiffuser::lineLength & lineMask) == 0, "line length must be a power of two");
    constexpr int shortestDelay = 64;
    static_assert (AllPassDiffuser::maxRun <= shortestDelay, "a run must not read what it writes");
    static_assert (std::ranges::min (AllPassDiffuser::allPassDelays) >= AllPassDiffuser::maxRun,
                   "a run must not read what it writes");

    float sanitise (float input) noexcept
    {
        return std::isfinite (input) ? input : 0.0f;
    }

    float combFeedback (float feedback) noexcept
    {
        return std::isnan (feedback) ? 0.0f : std::clamp (feedback, 0.0f, 0.97f);
    }

    int combDelay (float phase, int base) noexcept
    {
        const float wobble = FastMath::sin2Pi (phase) * 24.0f + static_cast<float> (base);
        return std::clamp (static_cast<int> (wobble), shortestDelay, AllPassDiffuser::lineLength - 1);
    }
}

AllPassDiffuser::AllPassDiffuser()
{
    reset();
}

void AllPassDiffuser::reset() noexcept
{
    for (size_t k = 0; k < combs.size(); ++k)
    {
        combs[k].line.fill (0.0f);
        combs[k].write = 0;
        combs[k].phase = 0.25f * static_cast<float> (k);
    }
    for (auto& a : allPasses)
    {
        a.line.fill (0.0f);
        a.write = 0;
    }
}

float AllPassDiffuser::process (float input, float feedback) noexcept
{
    // A non-finite sample would ring in the lines until the next reset.
    const float x = sanitise (input);
    const float c = combFeedback (feedback);

    float sum = 0.0f;
    for (size_t k = 0; k < combs.size(); ++k)
    {
        auto& comb = combs[k];
        comb.phase += combPhaseIncrements[k];
        if (comb.phase > 1.0f)
            comb.phase -= 1.0f;

        const int delay = combDelay (comb.phase, combBaseDelays[k]);
        const float r = comb.line[(size_t) ((comb.write - delay + lineLength) & lineMask)];
        comb.line[(size_t) comb.write] = x + c * r;
        comb.write = (comb.write + 1) & lineMask;
        sum += r;
    }

    float s = sum * 0.25f;
    for (size_t k = 0; k < allPasses.size(); ++k)
    {
        auto& a = allPasses[k];
        const float d = a.line[(size_t) ((a.write + lineLength - allPassDelays[k]) & lineMask)];
        const float out = d - 0.5f * s;
        a.line[(size_t) a.write] = s + 0.5f * d;
        a.write = (a.write + 1) & lineMask;
        s = out;
    }

    return std::clamp (s, -1.0f, 1.0f);
}

void AllPassDiffuser::process (const float* input, float* output, int numSamples, float feedback) noexcept
{
    const float c = combFeedback (feedback);

    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int n = std::min (maxRun, numSamples - start);
        alignas (16) float x[maxRun], sum[maxRun], read[maxRun];
        alignas (16) float phases[numCombs][maxRun];
        alignas (16) int readIndex[maxRun];

        for (int i = 0; i < n; ++i)
        {
            x[i] = sanitise (input[start + i]);
            sum[i] = 0.0f;
        }

        // The four phase sequences side by side: independent chains, one lane each.
        float phase[numCombs];
        for (size_t k = 0; k < numCombs; ++k)
            phase[k] = combs[k].phase;
        for (int i = 0; i < n; ++i)
        {
            for (size_t k = 0; k < numCombs; ++k)
            {
                const float next = phase[k] + combPhaseIncrements[k];
                phase[k] = next > 1.0f ? next - 1.0f : next;
                phases[k][i] = phase[k];
            }
        }

        for (size_t k = 0; k < numCombs; ++k)
        {
            auto& comb = combs[k];
            comb.phase = phase[k];
            float* line = comb.line.data();
            const int w = comb.write;

            // combDelay written out so the loop vectorises; clamping before the truncation
            // gives the same integers as clamping after it.
            const float base = static_cast<float> (combBaseDelays[k]);
            for (int i = 0; i < n; ++i)
            {
                float wobble = FastMath::sin2Pi (phases[k][i]) * 24.0f + base;
                wobble = wobble < (float) shortestDelay ? (float) shortestDelay : wobble;
                wobble = wobble > (float) (lineLength - 1) ? (float) (lineLength - 1) : wobble;
                readIndex[i] = (w + i - static_cast<int> (wobble) + lineLength) & lineMask;
            }

            // Every read lies at least 64 samples back, before anything this run writes.
            for (int i = 0; i < n; ++i)
                read[i] = line[readIndex[i]];
            for (int i = 0; i < n; ++i)
                sum[i] += read[i];

            for (int i = 0; i < n;)
            {
                const int at = (w + i) & lineMask;
                const int len = std::min (n - i, lineLength - at);
                float* __restrict dst = line + at;
                const float* __restrict src = x + i;
                const float* __restrict r = read + i;
                for (int j = 0; j < len; ++j)
                    dst[j] = src[j] + c * r[j];
                i += len;
            }
            comb.write = (w + n) & lineMask;
        }

        for (int i = 0; i < n; ++i)
            sum[i] *= 0.25f;

        for (size_t k = 0; k < numAllPasses; ++k)
        {
            auto& a = allPasses[k];
            float* line = a.line.data();
            const int w = a.write;
            const int back = lineLength - allPassDelays[k];

            // In pieces that wrap neither the written nor the read range; the two ranges are
            // at least 211 samples apart, so they never overlap.
            for (int i = 0; i < n;)
            {
                const int at = (w + i) & lineMask;
                const int from = (w + i + back) & lineMask;
                const int len = std::min ({ n - i, lineLength - at, lineLength - from });
                float* __restrict dst = line + at;
                const float* __restrict src = line + from;
                float* __restrict sv = sum + i;
                for (int j = 0; j < len; ++j)
                {
                    const float d = src[j];
                    const float out = d - 0.5f * sv[j];
                    dst[j] = sv[j] + 0.5f * d;
                    sv[j] = out;
                }
                i += len;
            }
            a.write = (w + n) & lineMask;
        }

        for (int i = 0; i < n; ++i)
            output[start + i] = std::clamp (sum[i], -1.0f, 1.0f);
    }
}
