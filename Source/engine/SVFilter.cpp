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

namespace
{
    // Built for the baseline and for AVX2 (no FMA: the same values).
    __attribute__ ((target_clones ("avx2", "default")))
    void makeRun (const float* normalisedCutoffs, float resonance, SVFilter::Coefficients* out, int numSamples) noexcept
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
                out[start + i] = SVFilter::Coefficients { g[i], k, a1[i], a2[i], a3[i], onePole[i] };
        }
    }
}

void SVFilter::Coefficients::make (const float* normalisedCutoffs, float resonance, Coefficients* out, int numSamples) noexcept
{
    makeRun (normalisedCutoffs, resonance, out, numSamples);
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

namespace
{
    __attribute__ ((target_clones ("avx2", "default")))
    void openingRun (float baseHz, const float* envelopeLevels, float envelopeAmount, float perHz,
                     float* out, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            float n = cutoffOpening (baseHz, envelopeLevels[i], envelopeAmount) * perHz;   // normalise, inlined
            n = n < 0.0001f ? 0.0001f : n;
            out[i] = n > 0.499f ? 0.499f : n;
        }
    }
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
    openingRun (baseHz, envelopeLevels, envelopeAmount, static_cast<float> (1.0 / sampleRate), out, numSamples);
}

// The vector helpers below are all inlined, so the ABI note about AVX vectors passed by
// value on the baseline target does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
    // Eight lanes as one vector: one AVX register, or two SSE registers on the baseline.
    using Lanes = float __attribute__ ((vector_size (32)));
    using Mask = int __attribute__ ((vector_size (32)));

    [[gnu::always_inline]] inline Lanes load (const float* p) noexcept
    {
        Lanes v;
        __builtin_memcpy (&v, p, sizeof v);
        return v;
    }

    [[gnu::always_inline]] inline void store (float* p, Lanes v) noexcept
    {
        __builtin_memcpy (p, &v, sizeof v);
    }

    [[gnu::always_inline]] inline Lanes splat (float x) noexcept
    {
        return Lanes { x, x, x, x, x, x, x, x };
    }

    // The lane-wise forms of SVFilterLanes' finite test and clamps, the same values.
    [[gnu::always_inline]] inline Lanes finiteOrZero (Lanes v) noexcept
    {
        const Lanes magnitude = (Lanes) ((Mask) v & 0x7fffffff);
        return magnitude <= splat (std::numeric_limits<float>::max()) ? v : splat (0.0f);
    }

    [[gnu::always_inline]] inline Lanes clampTo (Lanes v, float limit) noexcept
    {
        const Lanes lo = splat (-limit), hi = splat (limit);
        return v < lo ? lo : (v > hi ? hi : v);
    }

    struct LaneCoefficients
    {
        Lanes k, a1, a2, a3, onePole;
    };

    struct LaneState
    {
        Lanes s1, s2, s3, s4, p;
    };

    [[gnu::always_inline]] inline void stage (Lanes x, const LaneCoefficients& c, Lanes& t1, Lanes& t2,
                                              Lanes& band, Lanes& low, Lanes& high) noexcept
    {
        const Lanes v = x - t2;
        band = c.a1 * t1 + c.a2 * v;
        low = t2 + c.a2 * t1 + c.a3 * v;
        t1 = clampTo (finiteOrZero (2.0f * band - t1), 8.0f);
        t2 = clampTo (finiteOrZero (2.0f * low - t2), 8.0f);
        high = x - c.k * band - low;
    }

    template <int Mode>
    [[gnu::always_inline]] inline Lanes filterSample (Lanes input, const LaneCoefficients& c, LaneState& st) noexcept
    {
        const Lanes x = finiteOrZero (input);
        Lanes band, low, high;
        stage (x, c, st.s1, st.s2, band, low, high);

        Lanes out;
        if constexpr (Mode == SVFilter::lowpass6 || Mode == SVFilter::highpass6)
        {
            st.p = finiteOrZero (st.p + c.onePole * (x - st.p));
            out = Mode == SVFilter::lowpass6 ? st.p : x - st.p;
        }
        else if constexpr (Mode == SVFilter::lowpass24 || Mode == SVFilter::highpass24)
        {
            Lanes b2, l2, h2;
            stage (Mode == SVFilter::lowpass24 ? low : high, c, st.s3, st.s4, b2, l2, h2);
            out = Mode == SVFilter::lowpass24 ? l2 : h2;
        }
        else if constexpr (Mode == SVFilter::highpass12)
            out = high;
        else if constexpr (Mode == SVFilter::bandpass)
            out = band;
        else if constexpr (Mode == SVFilter::notch)
            out = low + high;
        else
            out = low;

        return clampTo (finiteOrZero (out), 2.0f);
    }

    [[gnu::always_inline]] inline LaneCoefficients loadCoefficients (const SVFilterRun::Bank::Coefficients& c) noexcept
    {
        return { load (c.k), load (c.a1), load (c.a2), load (c.a3), load (c.onePole) };
    }

    [[gnu::always_inline]] inline Mask laneMask (unsigned bits) noexcept
    {
        Mask m;
        for (int i = 0; i < SVFilterRun::lanes; ++i)
            m[i] = (bits >> i) & 1u ? -1 : 0;
        return m;
    }

    // G runs side by side; their states stay in registers through the run.
    template <int Mode, std::size_t G>
    [[gnu::always_inline]] inline void processGroup (SVFilterRun* runs, int numSamples) noexcept
    {
        LaneState st[G];
        LaneCoefficients fixed[G];
        Mask moving[G];
        bool anyMoving = false;
        for (std::size_t g = 0; g < G; ++g)
        {
            auto& bank = *runs[g].bank;
            st[g] = { load (bank.stateField (0)), load (bank.stateField (1)), load (bank.stateField (2)),
                      load (bank.stateField (3)), load (bank.stateField (4)) };
            fixed[g] = loadCoefficients (*runs[g].coefficients);
            moving[g] = laneMask (runs[g].moving != nullptr ? runs[g].movingLanes : 0u);
            anyMoving = anyMoving || runs[g].moving != nullptr;
        }

        if (anyMoving)
        {
            for (int s = 0; s < numSamples; ++s)
            {
               #pragma GCC unroll 4
                for (std::size_t g = 0; g < G; ++g)
                {
                    LaneCoefficients c = fixed[g];
                    if (const auto* m = runs[g].moving)
                    {
                        const auto& here = m[s];
                        c.k = moving[g] ? splat (here.k) : c.k;
                        c.a1 = moving[g] ? splat (here.a1) : c.a1;
                        c.a2 = moving[g] ? splat (here.a2) : c.a2;
                        c.a3 = moving[g] ? splat (here.a3) : c.a3;
                        c.onePole = moving[g] ? splat (here.onePole) : c.onePole;
                    }
                    float* row = runs[g].rows + s * SVFilterRun::lanes;
                    store (row, filterSample<Mode> (load (row), c, st[g]));
                }
            }
        }
        else
        {
            for (int s = 0; s < numSamples; ++s)
            {
               #pragma GCC unroll 4
                for (std::size_t g = 0; g < G; ++g)
                {
                    float* row = runs[g].rows + s * SVFilterRun::lanes;
                    store (row, filterSample<Mode> (load (row), fixed[g], st[g]));
                }
            }
        }

        for (std::size_t g = 0; g < G; ++g)
        {
            auto& bank = *runs[g].bank;
            store (bank.stateField (0), st[g].s1);
            store (bank.stateField (1), st[g].s2);
            store (bank.stateField (2), st[g].s3);
            store (bank.stateField (3), st[g].s4);
            store (bank.stateField (4), st[g].p);
        }
    }

    template <int Mode>
    [[gnu::always_inline]] inline void processMode (SVFilterRun* runs, int count, int numSamples) noexcept
    {
        // Four banks at a time: enough independent chains to keep the units busy (24 dB banks
        // spill some states, which still beats fewer chains).
        constexpr std::size_t widest = 4;
        int done = 0;
        for (; done + (int) widest <= count; done += (int) widest)
            processGroup<Mode, widest> (runs + done, numSamples);
        if (count - done == 3)
            processGroup<Mode, 3> (runs + done, numSamples);
        else if (count - done == 2)
            processGroup<Mode, 2> (runs + done, numSamples);
        else if (count - done == 1)
            processGroup<Mode, 1> (runs + done, numSamples);
    }

    __attribute__ ((target_clones ("avx2", "default")))
    void processRuns (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        switch (mode)
        {
            case SVFilter::lowpass6:   processMode<SVFilter::lowpass6> (runs, count, numSamples); break;
            case SVFilter::lowpass24:  processMode<SVFilter::lowpass24> (runs, count, numSamples); break;
            case SVFilter::highpass6:  processMode<SVFilter::highpass6> (runs, count, numSamples); break;
            case SVFilter::highpass12: processMode<SVFilter::highpass12> (runs, count, numSamples); break;
            case SVFilter::highpass24: processMode<SVFilter::highpass24> (runs, count, numSamples); break;
            case SVFilter::bandpass:   processMode<SVFilter::bandpass> (runs, count, numSamples); break;
            case SVFilter::notch:      processMode<SVFilter::notch> (runs, count, numSamples); break;
            case SVFilter::lowpass12:
            default:                   processMode<SVFilter::lowpass12> (runs, count, numSamples); break;
        }
    }
}

void SVFilterRun::process (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
{
    if (runs != nullptr && count > 0 && numSamples > 0)
        processRuns (runs, count, mode, numSamples);
}
