// SPDX-License-Identifier: GPL-3.0-or-later
// Three-stage voice saturation: a gentle tanh stage, a harder one above 35 % and an
// asymmetric, biased one above 55 %, each faded in over a few percent. The biased stage has
// its curve's value at zero taken away, so silence stays silence. Settings above 70 % sound
// as 70 %. Coefficients are worked out once per chunk with setAmount.
#pragma once

#include "engine/FastMath.h"

#include <algorithm>

class Saturation
{
public:
    // percent is the modulated saturation setting, 0..100.
    void setAmount (float percent) noexcept
    {
        const float amount = percent / 100.0f;
        active = amount > 0.001f;   // false for NaN too
        stages = 0;
        if (! active)
            return;

        const float s = std::min (amount, 0.7f);

        drive1 = 1.0f + 5.0f * s;
        invNorm1 = 1.0f / (1.0f + 0.6f * s);
        mix1 = std::min (s / 0.05f, 1.0f);
        stages = 1;

        if (s > 0.35f)
        {
            const float a = (s - 0.35f) / 0.35f * 10.0f;
            drive2 = 1.0f + a;
            invNorm2 = 1.0f / (1.0f + 0.18f * a);
            mix2 = std::min ((s - 0.35f) / 0.05f, 1.0f);
            stages = 2;
        }

        if (s > 0.55f)
        {
            const float c = (s - 0.55f) / 0.15f * 14.0f;
            drive3 = 1.0f + c;
            bias3 = 0.08f * c;
            atZero3 = FastMath::tanh (bias3);
            invNorm3 = 1.0f / (1.0f + 0.22f * c);
            mix3 = std::min ((s - 0.55f) / 0.04f, 1.0f);
            stages = 3;
        }
    }

    bool isActive() const noexcept { return active; }
    int stageCount() const noexcept { return stages; }

    // One sample; returns x untouched when bypassed.
    float process (float x) const noexcept
    {
        if (! active)
            return x;

        float y = x + mix1 * (FastMath::tanh (x * drive1) * invNorm1 - x);
        if (stages >= 2)
            y = y + mix2 * (FastMath::tanh (y * drive2) * invNorm2 - y);
        if (stages >= 3)
            y = y + mix3 * ((FastMath::tanh (y * drive3 + bias3) - atZero3) * invNorm3 - y);
        return std::clamp (y, -1.0f, 1.0f);
    }

    // In place over a run of samples; the same values as one at a time, but each stage
    // runs as two vectorised passes over up to 64 samples: the drive and tanh, then the mix
    // (with the final clamp folded into the last stage's mix). Always inlined, so that
    // callers built for a wider instruction set vectorise it at their width. With the limit
    // in the same loop as the fit, the compiler works out the fit at the limit as a constant
    // and selects it per lane; in the AVX and AVX-512 builds that costs less than a pass for
    // the limit alone, in the baseline build somewhat more.
    [[gnu::always_inline]] void process (float* samples, int numSamples) const noexcept
    {
        if (! active)
            return;

        constexpr int run = 64;
        alignas (64) float shaped[run];
        for (int start = 0; start < numSamples; start += run)
        {
            float* y = samples + start;
            const int n = std::min (run, numSamples - start);

            for (int i = 0; i < n; ++i)
                shaped[i] = FastMath::tanh (y[i] * drive1);
            if (stages == 1)
            {
                for (int i = 0; i < n; ++i)
                    y[i] = std::clamp (y[i] + mix1 * (shaped[i] * invNorm1 - y[i]), -1.0f, 1.0f);
                continue;
            }
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + mix1 * (shaped[i] * invNorm1 - y[i]);

            for (int i = 0; i < n; ++i)
                shaped[i] = FastMath::tanh (y[i] * drive2);
            if (stages == 2)
            {
                for (int i = 0; i < n; ++i)
                    y[i] = std::clamp (y[i] + mix2 * (shaped[i] * invNorm2 - y[i]), -1.0f, 1.0f);
                continue;
            }
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + mix2 * (shaped[i] * invNorm2 - y[i]);

            for (int i = 0; i < n; ++i)
                shaped[i] = FastMath::tanh (y[i] * drive3 + bias3) - atZero3;
            for (int i = 0; i < n; ++i)
                y[i] = std::clamp (y[i] + mix3 * (shaped[i] * invNorm3 - y[i]), -1.0f, 1.0f);
        }
    }

private:
    bool active = false;
    int stages = 0;
    float drive1 = 1.0f, invNorm1 = 1.0f, mix1 = 0.0f;
    float drive2 = 1.0f, invNorm2 = 1.0f, mix2 = 0.0f;
    float drive3 = 1.0f, bias3 = 0.0f, atZero3 = 0.0f, invNorm3 = 1.0f, mix3 = 0.0f;
};
