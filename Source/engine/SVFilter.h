// SPDX-License-Identifier: GPL-3.0-or-later
// Trapezoidal (zero-delay-feedback) state-variable filter with eight responses:
// lowpass 6/12/24 dB, highpass 6/12/24 dB, bandpass and notch. The first stage runs in
// every mode, so switching modes keeps its state. Five floats of state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

class SVFilter
{
public:
    enum Mode : int
    {
        lowpass6 = 0, lowpass12, lowpass24, highpass6, highpass12, highpass24, bandpass, notch
    };

    // Everything that depends on cutoff and resonance only; shared by every filter that
    // runs at the same settings (left and right, unison copies) and reused across samples.
    struct Coefficients
    {
        float g = 0.0f, k = 2.0f, a1 = 1.0f, a2 = 0.0f, a3 = 0.0f, onePole = 0.0f;

        // normalisedCutoff is cutoff / sample rate.
        static Coefficients make (float normalisedCutoff, float resonance) noexcept;

        // make for each of numSamples cutoffs at one resonance, the same values, in one
        // vectorised pass (for a cutoff that moves every sample). Without the one-pole
        // (for the modes that do not use it, see usesOnePole) its field stays at 0 and its
        // division is saved.
        static void make (const float* normalisedCutoffs, float resonance, Coefficients* out, int numSamples,
                          bool withOnePole = true) noexcept;
    };

    // Whether the mode reads the one-pole coefficient and state (any other value runs as
    // the 12 dB lowpass, which does not).
    static constexpr bool usesOnePole (int mode) noexcept { return mode == lowpass6 || mode == highpass6; }

    struct State
    {
        float s1 = 0.0f, s2 = 0.0f;   // first stage integrators
        float s3 = 0.0f, s4 = 0.0f;   // second stage (24 dB modes)
        float p = 0.0f;               // one-pole (6 dB modes)
    };

    float process (float input, float normalisedCutoff, float resonance, int mode) noexcept
    {
        return process (input, Coefficients::make (normalisedCutoff, resonance), mode);
    }

    float process (float input, const Coefficients& c, int mode) noexcept
    {
        const float x = std::isfinite (input) ? input : 0.0f;

        float band, low, high;
        stage (x, c, state.s1, state.s2, band, low, high);

        float out;
        switch (mode)
        {
            case lowpass6:   out = onePole (x, c); break;
            case highpass6:  out = x - onePole (x, c); break;
            case lowpass24:
            {
                float b2, l2, h2;
                stage (low, c, state.s3, state.s4, b2, l2, h2);
                out = l2;
                break;
            }
            case highpass24:
            {
                float b2, l2, h2;
                stage (high, c, state.s3, state.s4, b2, l2, h2);
                out = h2;
                break;
            }
            case highpass12: out = high; break;
            case bandpass:   out = band; break;
            case notch:      out = low + high; break;
            case lowpass12:
            default:         out = low; break;
        }

        if (! std::isfinite (out))
            return 0.0f;
        return std::clamp (out, -2.0f, 2.0f);
    }

    void reset() noexcept { state = State{}; }

    const State& getState() const noexcept { return state; }

private:
    static float settle (float v) noexcept
    {
        return std::isfinite (v) ? std::clamp (v, -8.0f, 8.0f) : 0.0f;
    }

    static void stage (float x, const Coefficients& c, float& s1, float& s2,
                       float& band, float& low, float& high) noexcept
    {
        const float v = x - s2;
        band = c.a1 * s1 + c.a2 * v;
        low = s2 + c.a2 * s1 + c.a3 * v;
        s1 = settle (2.0f * band - s1);
        s2 = settle (2.0f * low - s2);
        high = x - c.k * band - low;
    }

    float onePole (float x, const Coefficients& c) noexcept
    {
        const float next = state.p + c.onePole * (x - state.p);
        state.p = std::isfinite (next) ? next : 0.0f;
        return state.p;
    }

    State state;
};

// N filters side by side, one sample each per call, in lanes the compiler vectorises: for
// the unison copies of a voice (and their two sides). Each lane gives exactly what an
// SVFilter fed the same samples gives.
struct SVFilterRun;

template <int N>
class SVFilterLanes
{
    static constexpr std::size_t lanes = static_cast<std::size_t> (N);

public:
    struct Coefficients
    {
        alignas (16) float k[lanes] {}, a1[lanes] {}, a2[lanes] {}, a3[lanes] {}, onePole[lanes] {};

        void set (int lane, const SVFilter::Coefficients& c) noexcept
        {
            k[lane] = c.k;
            a1[lane] = c.a1;
            a2[lane] = c.a2;
            a3[lane] = c.a3;
            onePole[lane] = c.onePole;
        }

        void setAll (const SVFilter::Coefficients& c) noexcept
        {
            for (int i = 0; i < N; ++i)
                set (i, c);
        }
    };

    // samples holds one input per lane and receives one output per lane.
    void process (float* samples, const Coefficients& c, int mode) noexcept
    {
        alignas (16) float x[lanes], band[lanes], low[lanes], high[lanes];
        for (int i = 0; i < N; ++i)
            x[i] = finite (samples[i]) ? samples[i] : 0.0f;

        stage (x, c, s1, s2, band, low, high);

        switch (mode)
        {
            case SVFilter::lowpass6:
                onePole (x, c);
                for (int i = 0; i < N; ++i)
                    samples[i] = p[i];
                break;
            case SVFilter::highpass6:
                onePole (x, c);
                for (int i = 0; i < N; ++i)
                    samples[i] = x[i] - p[i];
                break;
            case SVFilter::lowpass24:
            {
                alignas (16) float b2[lanes], l2[lanes], h2[lanes];
                stage (low, c, s3, s4, b2, l2, h2);
                for (int i = 0; i < N; ++i)
                    samples[i] = l2[i];
                break;
            }
            case SVFilter::highpass24:
            {
                alignas (16) float b2[lanes], l2[lanes], h2[lanes];
                stage (high, c, s3, s4, b2, l2, h2);
                for (int i = 0; i < N; ++i)
                    samples[i] = h2[i];
                break;
            }
            case SVFilter::highpass12:
                for (int i = 0; i < N; ++i)
                    samples[i] = high[i];
                break;
            case SVFilter::bandpass:
                for (int i = 0; i < N; ++i)
                    samples[i] = band[i];
                break;
            case SVFilter::notch:
                for (int i = 0; i < N; ++i)
                    samples[i] = low[i] + high[i];
                break;
            case SVFilter::lowpass12:
            default:
                for (int i = 0; i < N; ++i)
                    samples[i] = low[i];
                break;
        }

        for (int i = 0; i < N; ++i)
        {
            const float v = finite (samples[i]) ? samples[i] : 0.0f;
            samples[i] = v < -2.0f ? -2.0f : (v > 2.0f ? 2.0f : v);
        }
    }

    void reset() noexcept { *this = SVFilterLanes{}; }

    void resetLane (int lane) noexcept
    {
        s1[lane] = s2[lane] = s3[lane] = s4[lane] = p[lane] = 0.0f;
    }

    // One state field (0 s1, 1 s2, 2 s3, 3 s4, 4 p) of every lane, for code that runs many
    // samples at once.
    float* stateField (int field) noexcept
    {
        switch (field)
        {
            case 0: return s1;
            case 1: return s2;
            case 2: return s3;
            case 3: return s4;
            default: return p;
        }
    }

    SVFilter::State laneState (int lane) const noexcept
    {
        return { s1[lane], s2[lane], s3[lane], s4[lane], p[lane] };
    }

private:
    static bool finite (float v) noexcept { return std::fabs (v) <= std::numeric_limits<float>::max(); }

    static float settle (float v) noexcept
    {
        v = finite (v) ? v : 0.0f;
        return v < -8.0f ? -8.0f : (v > 8.0f ? 8.0f : v);
    }

    static void stage (const float* x, const Coefficients& c, float* t1, float* t2,
                       float* band, float* low, float* high) noexcept
    {
        for (int i = 0; i < N; ++i)
        {
            const float v = x[i] - t2[i];
            band[i] = c.a1[i] * t1[i] + c.a2[i] * v;
            low[i] = t2[i] + c.a2[i] * t1[i] + c.a3[i] * v;
            t1[i] = settle (2.0f * band[i] - t1[i]);
            t2[i] = settle (2.0f * low[i] - t2[i]);
            high[i] = x[i] - c.k[i] * band[i] - low[i];
        }
    }

    void onePole (const float* x, const Coefficients& c) noexcept
    {
        for (int i = 0; i < N; ++i)
        {
            const float next = p[i] + c.onePole[i] * (x[i] - p[i]);
            p[i] = finite (next) ? next : 0.0f;
        }
    }

    alignas (32) float s1[lanes] {}, s2[lanes] {}, s3[lanes] {}, s4[lanes] {}, p[lanes] {};
};

// A run of samples through one bank of eight lanes: the same values as one
// SVFilterLanes<8>::process call per sample. Several runs go through together, interleaved,
// so that the banks' chains of state updates overlap.
struct SVFilterRun
{
    static constexpr int lanes = 8;
    using Bank = SVFilterLanes<lanes>;

    Bank* bank = nullptr;
    float* rows = nullptr;                         // numSamples rows of one value per lane, filtered in place
    const Bank::Coefficients* coefficients = nullptr;

    // Optional per-sample coefficients (numSamples of them) for the lanes whose bit is set
    // in movingLanes, e.g. the copy whose cutoff follows the envelope; they replace those
    // lanes' entries of coefficients.
    const SVFilter::Coefficients* moving = nullptr;
    unsigned movingLanes = 0;


    // Every run of runs, numSamples samples each, in filter mode `mode`.
    static void process (SVFilterRun* runs, int count, int mode, int numSamples) noexcept;
};

// How the cutoff follows the note and the envelope.
struct FilterCutoff
{
    // Per player and chunk: the modulated frequency, optionally tracking the note around 48.
    static float base (float frequencyHz, bool keyTrack, int note) noexcept;

    // Per sample: up to five octaves of opening by the envelope.
    static float modulated (float baseHz, float envelopeLevel, float envelopeAmount) noexcept;

    // cutoff / sample rate within the range the filter accepts.
    static float normalise (float cutoffHz, double sampleRate) noexcept;

    // modulated then normalise for a run of envelope levels, in one vectorised pass; the
    // same values as the two calls per sample.
    static void normalisedRun (float baseHz, const float* envelopeLevels, float envelopeAmount,
                               double sampleRate, float* out, int numSamples) noexcept;

    // The resonance the voice hands the filter.
    static float resonance (float filterRes) noexcept { return std::min (filterRes, 0.85f); }
};
