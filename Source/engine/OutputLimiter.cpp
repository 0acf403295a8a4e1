// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputLimiter.h"
#include "engine/TargetClones.h"

#include "engine/EightFloats.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
    // juce::dsp::BallisticsFilter: exp (-2 pi 1000 / rate / time in ms), 0 below a microsecond.
    float followerCoefficient (double sampleRate, float timeMs) noexcept
    {
        const double expFactor = -2.0 * 3.14159265358979323846 * 1000.0 / sampleRate;
        return timeMs < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / timeMs));
    }

    // juce::dsp::Compressor's threshold and exponent, juce::Decibels's -200 dB floor included.
    OutputLimiter::Stage makeStage (double sampleRate, float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept
    {
        OutputLimiter::Stage s;
        s.attack = followerCoefficient (sampleRate, attackMs);
        s.release = followerCoefficient (sampleRate, releaseMs);
        s.threshold = thresholdDb > -200.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
        s.thresholdInverse = 1.0f / s.threshold;
        s.exponent = 1.0f / ratio - 1.0f;
        return s;
    }

    using Lanes = OutputLimiter::Lanes;
    using Mask = OutputLimiter::Mask;

    // The helpers below pass 32-byte vectors; all of them are inlined into runFrames.
#pragma GCC diagnostic ignored "-Wpsabi"

    // processRun keeps both followers in one vector: lanes 0 and 1 follow frame t for the
    // first stage while lanes 2 and 3 follow frame t - lag for the second. The first stage's
    // gains for each group of four frames are worked out, vectorised, as soon as the group has
    // been followed, off the followers' chain (lag leaves the square roots time to finish
    // before the second follower needs them); the second stage's gains, the make-up gain and
    // the clip follow for the whole run once the chain is done.
    constexpr int lag = 8;
    constexpr int group = 4;
    constexpr int span = OutputLimiter::maxRun + lag + group;   // frames in the run's buffers

    inline Lanes select (Mask m, Lanes a, Lanes b) noexcept
    {
        return (Lanes) ((m & (Mask) a) | (~m & (Mask) b));
    }

    inline Lanes absolute (Lanes x) noexcept
    {
        return (Lanes) ((Mask) x & 0x7fffffff);
    }

    // Eight values at a time: a group of four frames.
    using Eight = EightFloats::Floats;
    using EightMask = EightFloats::Mask;
    using Doubles = double __attribute__ ((vector_size (32)));
    using EightFloats::load;
    using EightFloats::store;

    // True when all eight lanes of the mask are set.
    inline bool allSet (EightMask m) noexcept
    {
        using Pairs = long long __attribute__ ((vector_size (16)));
        const Pairs both = (Pairs) (__builtin_shufflevector (m, m, 0, 1, 2, 3) & __builtin_shufflevector (m, m, 4, 5, 6, 7));
        return (both[0] & both[1]) == -1LL;
    }

    // A stage's gains for eight envelopes, each as OutputLimiter::gainFor gives it: 1 below the
    // threshold, else the power, for the 4:1 stage as square roots in double precision.
    [[gnu::always_inline]] inline Eight stageGains (const OutputLimiter::Stage& st, Eight env) noexcept
    {
        const EightMask below = env < st.threshold;
        const Eight one = Eight {} + 1.0f;
        if (allSet (below))
            return one;

        if (st.exponent == -0.75f)
        {
            // All eight, a value below threshold working on 1 and giving 1.
            const Eight ratio = (Eight) ((below & (EightMask) one) | (~below & (EightMask) (env * st.thresholdInverse)));
            auto power = [] (Lanes r) noexcept
            {
                const Doubles x = __builtin_convertvector (r, Doubles);
                Doubles root, product;
                for (int k = 0; k < 4; ++k)
                    root[k] = std::sqrt (x[k]);
                const Doubles xRoot = x * root;
                for (int k = 0; k < 4; ++k)
                    product[k] = std::sqrt (xRoot[k]);
                return __builtin_convertvector (1.0 / product, Lanes);
            };
            const Lanes low = power (__builtin_shufflevector (ratio, ratio, 0, 1, 2, 3));
            const Lanes high = power (__builtin_shufflevector (ratio, ratio, 4, 5, 6, 7));
            return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
        }

        // Lane by lane, only where a value is at or above threshold.
        Eight gain = one;
        for (int k = 0; k < 8; ++k)
            if (! below[k])
                gain[k] = std::pow (env[k] * st.thresholdInverse, st.exponent);
        return gain;
    }

    // One run; without `exact` the DC blocker leaves out its test for non-finite values, which
    // is only right when every out is finite: false then, and nothing is written. A non-finite
    // out stays non-finite through the rest of the run, so the last one tells.
    template <bool dcBlock, bool exact>
    [[gnu::always_inline]] inline bool run (const OutputLimiter& limiter, OutputLimiter::State& state,
                                            OutputLimiter::DcBlocker* blocker,
                                            float* left, float* right, int n) noexcept
    {
        const OutputLimiter::Stage first = limiter.firstStage(), second = limiter.secondStage();
        const Lanes attack { first.attack, first.attack, second.attack, second.attack };
        const Lanes release { first.release, first.release, second.release, second.release };

        // Frame t of the input (after the blocker), the envelopes and the first stage's
        // output at 2 t, 2 t + 1; the second stage's at 2 (t + lag).
        alignas (32) float x[2 * span], envelope1[2 * span], x1[2 * span], envelope2[2 * span];
        std::fill_n (x1, 2 * lag, 0.0f);

        // The blocker works on a local copy, kept in registers through the run.
        OutputLimiter::DcBlocker dc;
        if constexpr (dcBlock)
            dc = *blocker;

        Lanes y { state.envelope1[0], state.envelope1[1], 0.0f, 0.0f };

        // Frame t into the blocker (when there is one): its pair of sides in lanes 0 and 1.
        auto source = [&] (int t, auto input) noexcept
        {
            if constexpr (! decltype (input)::value)
            {
                return Lanes {};
            }
            else
            {
                const Lanes v { left[t], right[t], 0.0f, 0.0f };
                if constexpr (! dcBlock)
                    return v;
                return dc.template step<exact> (v);
            }
        };

        // Both followers one frame on: in holds frame t, x1 the first stage's output for t - lag.
        // a + attack (y - a) while rising, a + release (y - a) otherwise, the coefficient chosen
        // first so that one multiply and one add stay on the chain.
        using Halves = double __attribute__ ((vector_size (16)));
        auto follow = [&] (int t, Lanes in) noexcept
        {
            double delayed;
            std::memcpy (&delayed, x1 + 2 * t, sizeof (delayed));
            const Lanes a = absolute ((Lanes) Halves { ((Halves) in)[0], delayed });
            const Lanes coefficient = select (a > y, attack, release);
            y = a + coefficient * (y - a);
            return y;
        };

        // A group's four pairs (lanes 0 and 1, or 2 and 3, of each) as one vector of eight.
        auto low = [] (Lanes a, Lanes b, Lanes c, Lanes d) noexcept
        {
            return __builtin_shufflevector (__builtin_shufflevector (a, b, 0, 1, 4, 5),
                                            __builtin_shufflevector (c, d, 0, 1, 4, 5), 0, 1, 2, 3, 4, 5, 6, 7);
        };
        auto high = [] (Lanes a, Lanes b, Lanes c, Lanes d) noexcept
        {
            return __builtin_shufflevector (__builtin_shufflevector (a, b, 2, 3, 6, 7),
                                            __builtin_shufflevector (c, d, 2, 3, 6, 7), 0, 1, 2, 3, 4, 5, 6, 7);
        };

        const int end = (n + lag + group - 1) / group * group;
        for (int t0 = 0; t0 < end; t0 += group)
        {
            if (t0 == lag)
            {
                y[2] = state.envelope2[0];
                y[3] = state.envelope2[1];
            }
            if (t0 >= group && t0 - group < n)
            {
                // The group just followed, needed by the second follower lag - group frames on.
                const int f = 2 * (t0 - group);
                store (x1 + f + 2 * lag, stageGains (first, load (envelope1 + f)) * load (x + f));
            }

            Lanes in[group], ys[group];
            if (t0 + group <= n)
            {
                for (int j = 0; j < group; ++j)
                {
                    in[j] = source (t0 + j, std::true_type {});
                    ys[j] = follow (t0 + j, in[j]);
                }
            }
            else
            {
                for (int j = 0; j < group; ++j)
                {
                    in[j] = t0 + j < n ? source (t0 + j, std::true_type {}) : source (t0 + j, std::false_type {});
                    ys[j] = follow (t0 + j, in[j]);
                }
            }
            store (x + 2 * t0, low (in[0], in[1], in[2], in[3]));
            store (envelope1 + 2 * t0, low (ys[0], ys[1], ys[2], ys[3]));
            store (envelope2 + 2 * t0, high (ys[0], ys[1], ys[2], ys[3]));
        }

        const int last = 2 * (n - 1);
        if constexpr (dcBlock && ! exact)
        {
            if (! (std::abs (x[last]) <= std::numeric_limits<float>::max()
                   && std::abs (x[last + 1]) <= std::numeric_limits<float>::max()))
                return false;
        }

        if constexpr (dcBlock)
        {
            *blocker = dc;
        }
        state.envelope1[0] = envelope1[last];
        state.envelope1[1] = envelope1[last + 1];
        state.envelope2[0] = envelope2[last + 2 * lag];
        state.envelope2[1] = envelope2[last + 2 * lag + 1];

        // Whole groups of four frames; those beyond n read values written all the same.
        const float makeUp = limiter.makeUpGain();
        const Eight one = Eight {} + 1.0f;
        for (int f = 0; f < n; f += group)
        {
            const int k = 2 * (f + lag);
            const Eight gain = stageGains (second, load (envelope2 + k));
            Eight out = gain * load (x1 + k) * makeUp;
            out = out < one ? out : one;
            out = out > -one ? out : -one;
            const Lanes l = __builtin_shufflevector (out, out, 0, 2, 4, 6);
            const Lanes r = __builtin_shufflevector (out, out, 1, 3, 5, 7);
            if (f + group <= n)
            {
                std::memcpy (left + f, &l, sizeof (l));
                std::memcpy (right + f, &r, sizeof (r));
            }
            else
            {
                for (int j = 0; f + j < n; ++j)
                {
                    left[f + j] = l[j];
                    right[f + j] = r[j];
                }
            }
        }
        return true;
    }

    // Built for the baseline and for AVX2 (no FMA: the same values).
    [[gnu::always_inline]] inline void runFramesBody (const OutputLimiter& limiter, OutputLimiter::State& state, OutputLimiter::DcBlocker* blocker,
                    float* left, float* right, int n) noexcept
    {
        if (blocker == nullptr)
            run<false, false> (limiter, state, nullptr, left, right, n);
        else if (! run<true, false> (limiter, state, blocker, left, right, n))
            run<true, true> (limiter, state, blocker, left, right, n);
    }

    QUILL_BUILT_FOR_AVX2 (void, runFrames,
                          (const OutputLimiter& limiter, OutputLimiter::State& state, OutputLimiter::DcBlocker* blocker,
                           float* left, float* right, int n),
                          (limiter, state, blocker, left, right, n))
}

void OutputLimiter::prepare (double sampleRate, float thresholdDb, float releaseMs) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    first = makeStage (rate, -10.0f, 4.0f, 2.0f, 200.0f);
    second = makeStage (rate, thresholdDb, 1000.0f, 0.001f, releaseMs);

    const float ratioInverse = 1.0f / 4.0f;
    outputGain = static_cast<float> (std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0));
    outputGain *= -thresholdDb > -100.0f ? std::pow (10.0f, -thresholdDb * 0.05f) : 0.0f;
    reset();
}

bool OutputLimiter::isAtRest() const noexcept
{
    const Lanes both = absolute (state.envelope1) + absolute (state.envelope2);
    return both[0] == 0.0f && both[1] == 0.0f;
}

void OutputLimiter::processRun (DcBlocker* blocker, float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || right == nullptr || numSamples <= 0)
        return;
    runFrames (*this, state, blocker, left, right, std::min (numSamples, maxRun));
}

void OutputLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    // A mono bus runs with a silent right side, which keeps its envelopes.
    const State kept = state;
    float silent[maxRun];
    for (int start = 0; start < numSamples; start += maxRun)
    {
        const int n = std::min (maxRun, numSamples - start);
        if (right == nullptr)
            std::fill_n (silent, n, 0.0f);
        runFrames (*this, state, nullptr, left + start, right != nullptr ? right + start : silent, n);
    }
    if (right == nullptr)
    {
        state.envelope1[1] = kept.envelope1[1];
        state.envelope2[1] = kept.envelope2[1];
    }
}
