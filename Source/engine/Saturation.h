// SPDX-License-Identifier: GPL-3.0-or-later
// Three-stage voice saturation: a gentle tanh stage, a harder one above 35 % and an
// asymmetric, biased one above 55 %, each faded in over a few percent. The biased stage has
// its curve's value at zero taken away, so silence stays silence. Settings above 70 % sound
// as 70 %. Coefficients are worked out once per chunk with setAmount.
#pragma once

#ifndef QUILL_SAT_TOGETHER
#define QUILL_SAT_TOGETHER 8
#endif

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

// The vectors below pass only between always-inlined functions, so the ABI note about
// vectors passed by value without the matching instruction set does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

class Saturation
{
public:
    // percent is the modulated saturation setting, 0..100.
    void setAmount (float percent) noexcept
    {
        const float amount = percent / 100.0f;
        active = amount > 0.001f;   // false for NaN too
        stages = 0;
        full = false;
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
        setFullCurves();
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

    // In place over a run of samples, the same values as one at a time: Width samples side
    // by side (a vector of Width floats), every stage in registers. Always inlined, so that
    // callers built for a wider instruction set run it at their width (4 for the baseline's
    // SSE, 8 for AVX, 16 for AVX-512). Where those builds have fused multiply-adds the
    // compiler uses them, which rounds less often than one sample at a time, by a few units
    // in the last place.
    template <int Width = 4>
    [[gnu::always_inline]] void process (float* samples, int numSamples) const noexcept
    {
        if (! active)
            return;
        if (stages == 1)
            processStages<Width, 1> (samples, numSamples);
        else if (stages == 2)
            processStages<Width, 2> (samples, numSamples);
        else
            processStages<Width, 3> (samples, numSamples);
    }

private:
    using Floats4 = float __attribute__ ((vector_size (16)));
    using Floats8 = float __attribute__ ((vector_size (32)));
    using Floats16 = float __attribute__ ((vector_size (64)));

    // Where every stage is fully in (each mix at one), a stage's result is its curve,
    // x + 1 * (curve - x) = curve, and its curve's scale (its norm, and the next stage's
    // drive) can go into the fit's numerator: a run then takes per stage the fit and its
    // division alone, each within an ulp or so of the stage written out. The second and third
    // stages' inputs stay within the fit's range by the bounds of the curves before them, so
    // they skip its limit. The first stage's drive goes into its fit too: x P (x^2) / Q (x^2)
    // at x = drive y, numerator and denominator divided by drive^8 so that Q stays monic,
    // and y limited to the fit's range over the drive.
    void setFullCurves() noexcept
    {
        const float driveAfter[3] { drive2, drive3, 1.0f };
        const float invNorm[3] { invNorm1, invNorm2, invNorm3 };
        float scale[3] {};
        for (int k = 0; k < stages; ++k)
            scale[k] = invNorm[k] * (k + 1 < stages ? driveAfter[k] : 1.0f);
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 4; ++j)
                fullCurves[k][j] = FastMath::tanhP[j] * scale[k];
        // (per chunk: powers by multiplication, not std::pow)
        const double inv = 1.0 / (double) drive1, inv2 = inv * inv;
        double below = inv2 * inv2 * inv2 * inv;   // drive^-7, then -5, -3, -1 for P; one more for Q
        for (int j = 0; j < 4; ++j)
        {
            fullCurves[0][j] = (float) ((double) FastMath::tanhP[j] * (double) scale[0] * below);
            firstQ[j] = (float) ((double) FastMath::tanhQ[j] * below * inv);
            below *= (double) drive1 * (double) drive1;
        }
        firstRange = (float) (FastMath::tanhRange * inv);

        // |tanhFit| stays below 1 + 1e-6; the margin covers that and the division's rounding.
        constexpr float margin = 1.0001f;
        const bool inRange2 = stages < 2 || scale[0] * margin <= FastMath::tanhRange;
        const bool inRange3 = stages < 3 || scale[1] * margin + bias3 <= FastMath::tanhRange;
        // The last curve stays inside -1 .. 1, so the clamp is left out: the first's norm is
        // below one, and the second's and third's weigh their curves down further.
        const float lastSpan = stages == 1 ? invNorm1 : stages == 2 ? invNorm2 : (1.0f + std::abs (atZero3)) * invNorm3;
        const bool inOne = lastSpan * margin < 1.0f;
        full = mix1 == 1.0f && (stages < 2 || mix2 == 1.0f) && (stages < 3 || mix3 == 1.0f) && inRange2 && inRange3 && inOne;
    }

    template <int Width, int Stages>
    [[gnu::always_inline]] void processStages (float* samples, int numSamples) const noexcept
    {
        if (full)
            processRuns<Width, Stages, true> (samples, numSamples);
        else
            processRuns<Width, Stages, false> (samples, numSamples);
    }

    template <int Width, int Stages, bool Full>
    [[gnu::always_inline]] void processRuns (float* samples, int numSamples) const noexcept
    {
        static_assert (Width == 4 || Width == 8 || Width == 16);
        // (an attribute on a type that depends on Width would be dropped)
        using V = std::conditional_t<Width == 4, Floats4, std::conditional_t<Width == 8, Floats8, Floats16>>;
        // A copy of the settings that the stores to samples cannot reach, so that they stay
        // in registers through the run. The biased stage takes away its curve's value at zero
        // as this run's own tanh gives it, so that silence stays silence to the bit.
        Saturation own = *this;
        if constexpr (Stages >= 3 && Full)
            own.atZero3 = fullCurve<V> (V {} + bias3, fullCurves[2])[0];
        else if constexpr (Stages >= 3)
            own.atZero3 = tanh (V {} + bias3)[0];
        int i = 0;
        // Several vectors at once, each step of each: their chains of dependent operations
        // (three divisions deep) overlap, where one vector at a time would wait on its own.
        constexpr int together = QUILL_SAT_TOGETHER;
        for (; i + together * Width <= numSamples; i += together * Width)
        {
            V y[together];
            __builtin_memcpy (y, samples + i, sizeof y);
            own.shape<V, Stages, together, Full> (y);
            __builtin_memcpy (samples + i, y, sizeof y);
        }
        for (; i + Width <= numSamples; i += Width)
        {
            V y[1];
            __builtin_memcpy (y, samples + i, sizeof y);
            own.shape<V, Stages, 1, Full> (y);
            __builtin_memcpy (samples + i, y, sizeof y);
        }
        if (i < numSamples)
        {
            // the rest through one padded vector
            const int rest = numSamples - i;
            alignas (64) float tail[static_cast<unsigned> (Width)] {};
            for (int j = 0; j < rest; ++j)
                tail[j] = samples[i + j];
            V y[1];
            __builtin_memcpy (y, tail, sizeof y);
            own.shape<V, Stages, 1, Full> (y);
            __builtin_memcpy (tail, y, sizeof y);
            for (int j = 0; j < rest; ++j)
                samples[i + j] = tail[j];
        }
    }

    template <typename V>
    [[gnu::always_inline]] static V tanh (V x) noexcept
    {
        using I = decltype (V {} < V {});   // the integer vector of V's size
        return FastMath::tanhFitLanes (FastMath::tanhLimitLanes<V, I> (x));
    }

    // std::clamp (y, -1, 1) as a max and a min instruction (y < lo ? lo : y, then
    // hi < y ? hi : y): a NaN comes through.
    template <typename V>
    [[gnu::always_inline]] static V clampToOne (V y) noexcept
    {
        return FastMath::minLanes (V {} + 1.0f, FastMath::maxLanes (V {} - 1.0f, y));
    }

    // A fully-in stage's curve: the fit with its numerator's coefficients scaled, and its
    // denominator's (below the leading 1) those of q.
    template <typename V>
    [[gnu::always_inline]] static V fullCurve (V x, const float (&c)[4], const float (&q)[4] = FastMath::tanhQ) noexcept
    {
        V p, d;
        FastMath::tanhFitTerms (x, p, d, c, q);
        return FastMath::divideLanes (p, d);
    }

    // process (float) on every lane of Count vectors y, operation for operation: a pass of
    // each stage over all of them, the clamp folded into the last. Full: every stage fully
    // in, through the scaled curves, without the clamp (see setFullCurves).
    template <typename V, int Stages, int Count, bool Full>
    [[gnu::always_inline]] void shape (V* y) const noexcept
    {
        if constexpr (Full)
        {
            using I = decltype (V {} < V {});
           #pragma GCC unroll 1
            for (int u = 0; u < Count; ++u)
            {
                // + (y - y): an infinite input comes out NaN, as x + (curve - x) makes it
                y[u] = fullCurve<V> (FastMath::tanhLimitLanes<V, I> (y[u], firstRange), fullCurves[0], firstQ) + (y[u] - y[u]);
            }
            if constexpr (Stages >= 2)
            {
               #pragma GCC unroll 1
                for (int u = 0; u < Count; ++u)
                    y[u] = fullCurve<V> (y[u], fullCurves[1]);
            }
            if constexpr (Stages >= 3)
            {
               #pragma GCC unroll 1
                for (int u = 0; u < Count; ++u)
                    y[u] = fullCurve<V> (y[u] + bias3, fullCurves[2]) - atZero3;
            }
            return;
        }
       #pragma GCC unroll 1
        for (int u = 0; u < Count; ++u)
        {
            const V v = y[u] + mix1 * (tanh (y[u] * drive1) * invNorm1 - y[u]);
            y[u] = Stages == 1 ? clampToOne (v) : v;
        }
        if constexpr (Stages >= 2)
        {
           #pragma GCC unroll 1
            for (int u = 0; u < Count; ++u)
            {
                const V v = y[u] + mix2 * (tanh (y[u] * drive2) * invNorm2 - y[u]);
                y[u] = Stages == 2 ? clampToOne (v) : v;
            }
        }
        if constexpr (Stages >= 3)
        {
           #pragma GCC unroll 1
            for (int u = 0; u < Count; ++u)
                y[u] = clampToOne (y[u] + mix3 * ((tanh (y[u] * drive3 + bias3) - atZero3) * invNorm3 - y[u]));
        }
    }

    bool active = false;
    int stages = 0;
    float drive1 = 1.0f, invNorm1 = 1.0f, mix1 = 0.0f;
    float drive2 = 1.0f, invNorm2 = 1.0f, mix2 = 0.0f;
    float drive3 = 1.0f, bias3 = 0.0f, atZero3 = 0.0f, invNorm3 = 1.0f, mix3 = 0.0f;
    bool full = false;
    float fullCurves[3][4] {};
    float firstQ[4] {};
    float firstRange = FastMath::tanhRange;
};

#pragma GCC diagnostic pop
