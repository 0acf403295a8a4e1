// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SVFilter.h"

#include "engine/FastMath.h"

#include <cmath>

namespace
{
    // A NaN cutoff or resonance would poison the states for good; take the lowest cutoff
    // and no resonance instead. Written with comparisons only so that runs vectorise.
    inline float usableCutoff (float fc) noexcept
    {
        fc = fc > 0.4998f ? 0.4998f : fc;
        return fc >= 0.0002f ? fc : 0.0002f;   // NaN fails the comparison
    }

    inline float usableResonance (float resonance) noexcept
    {
        return resonance < 0.9f ? resonance : (resonance >= 0.9f ? 0.9f : 0.0f);
    }

    struct Parts
    {
        float g, a1, a2, a3, onePole;
    };

    inline Parts parts (float fc, float k) noexcept
    {
        Parts p;
        p.g = FastMath::tanPi (fc);
        p.a1 = 1.0f / (1.0f + p.g * (p.g + k));
        p.a2 = p.g * p.a1;
        p.a3 = p.g * p.a2;
        p.onePole = p.g / (1.0f + p.g);
        return p;
    }

    inline float limitHz (float hz) noexcept
    {
        hz = hz < 20.0f ? 20.0f : hz;
        return hz > 20000.0f ? 20000.0f : hz;
    }

    inline float cutoffOpening (float baseHz, float level, float amount) noexcept
    {
        // level and amount are 0..1, well inside exp2's range; whatever a stray value gives
        // ends within [20, 20000] or as a NaN, which the coefficients turn into the lowest cutoff
        return limitHz (baseHz * FastMath::exp2 (level * amount * 5.0f));
    }
}

SVFilter::Coefficients SVFilter::Coefficients::make (float normalisedCutoff, float resonance) noexcept
{
    const float k = 2.0f - 1.9f * usableResonance (resonance);
    const auto p = parts (usableCutoff (normalisedCutoff), k);
    Coefficients c;
    c.g = p.g;
    c.k = k;
    c.a1 = p.a1;
    c.a2 = p.a2;
    c.a3 = p.a3;
    c.onePole = p.onePole;
    return c;
}

void SVFilter::Coefficients::make (const float* normalisedCutoffs, float resonance, Coefficients* out, int numSamples) noexcept
{
    const float k = 2.0f - 1.9f * usableResonance (resonance);
    constexpr int run = 64;
    alignas (16) float fc[run], g[run], a1[run], a2[run], a3[run], onePole[run];
    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        // Limits in a pass of their own: inside the next loop the compiler would work out
        // the coefficients of the two limits as constants and branch to them.
        for (int i = 0; i < n; ++i)
            fc[i] = usableCutoff (normalisedCutoffs[start + i]);
        for (int i = 0; i < n; ++i)
        {
            const auto p = parts (fc[i], k);
            g[i] = p.g;
            a1[i] = p.a1;
            a2[i] = p.a2;
            a3[i] = p.a3;
            onePole[i] = p.onePole;
        }
        for (int i = 0; i < n; ++i)
            out[start + i] = Coefficients { g[i], k, a1[i], a2[i], a3[i], onePole[i] };
    }
}

float FilterCutoff::base (float frequencyHz, bool keyTrack, int note) noexcept
{
    const int semitones = std::clamp (note, 0, 127) - 48;
    const float f = keyTrack ? frequencyHz * FastMath::exp2 (static_cast<float> (semitones) / 12.0f) : frequencyHz;
    return std::clamp (f, 20.0f, 20000.0f);
}

float FilterCutoff::modulated (float baseHz, float envelopeLevel, float envelopeAmount) noexcept
{
    if (! (envelopeAmount > 0.001f))
        return baseHz;
    return cutoffOpening (baseHz, envelopeLevel, envelopeAmount);
}

float FilterCutoff::normalise (float cutoffHz, double sampleRate) noexcept
{
    float n = cutoffHz * static_cast<float> (1.0 / sampleRate);
    n = n < 0.0001f ? 0.0001f : n;
    return n > 0.499f ? 0.499f : n;
}

void FilterCutoff::normalisedRun (float baseHz, const float* envelopeLevels, float envelopeAmount,
                                  double sampleRate, float* out, int numSamples) noexcept
{
    if (! (envelopeAmount > 0.001f))
    {
        const float fc = normalise (baseHz, sampleRate);
        for (int i = 0; i < numSamples; ++i)
            out[i] = fc;
        return;
    }
    const float perHz = static_cast<float> (1.0 / sampleRate);
    for (int i = 0; i < numSamples; ++i)
    {
        float n = cutoffOpening (baseHz, envelopeLevels[i], envelopeAmount) * perHz;   // normalise, inlined
        n = n < 0.0001f ? 0.0001f : n;
        out[i] = n > 0.499f ? 0.499f : n;
    }
}
