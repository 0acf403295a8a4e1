// SPDX-License-Identifier: GPL-3.0-or-later
// The output limiter: the same arithmetic as juce::dsp::Limiter<float> (a 4:1 compressor at
// -10 dB with 2 ms attack and 200 ms release, then a 1000:1 stage at the threshold with the
// given release, a fixed make-up gain and a clip to [-1, 1]), sample for sample, but with both
// sides of the stereo pair in the lanes of one small vector, the followers free of branches,
// the power worked out only where a side is above a threshold (for the 4:1 stage as square
// roots in double precision, which round to the same floats in all but the rarest cases), and
// a way (isAtRest) for the caller to skip silence once the envelopes have died away. Blocks
// run in passes: the two followers together on one chain, the powers for several frames at
// once beside it.
//
// Unlike juce::dsp::Limiter, threshold and release are set once by prepare: there is no
// make-up gain ramp after a threshold change (juce's reset() ends that ramp anyway).
#pragma once

#include <cmath>
#include <limits>

class OutputLimiter
{
public:
    // Four float lanes; lanes 0 and 1 carry the left and right sides, 2 and 3 stay zero.
    using Lanes = float __attribute__ ((vector_size (16)));
    using Mask = int __attribute__ ((vector_size (16)));

    // One compressor stage of the limiter: a peak follower and a power-law gain above threshold.
    struct Stage
    {
        float attack = 0.0f;            // follower coefficients while rising / falling
        float release = 0.0f;
        float threshold = 1.0f;         // linear
        float thresholdInverse = 1.0f;
        float exponent = 0.0f;          // 1 / ratio - 1
    };

    struct State
    {
        Lanes envelope1 {};
        Lanes envelope2 {};
    };

    // The output stage's DC blocker, run ahead of the limiter by processRun, both sides in
    // lanes 0 and 1: out = x - previous x + pole previous out, a non-finite out becoming 0
    // and a non-finite x not kept as the previous one.
    struct DcBlocker
    {
        Lanes previousInput {};
        Lanes previousOutput {};
        float pole = 0.0f;

        // One frame. Unchecked leaves out the finite tests, for a caller that knows every
        // value stays finite (then they would change nothing).
        template <bool Checked = true>
        inline Lanes step (Lanes x) noexcept
        {
            const Lanes out = x - previousInput + pole * previousOutput;
            previousInput = Checked ? keepFinite (x) : x;
            previousOutput = Checked ? keepFinite (out) : out;
            return previousOutput;
        }
    };

    // The most frames processRun takes at once.
    static constexpr int maxRun = 64;

    // Coefficients as juce::dsp::Limiter computes them for this rate; clears the state.
    void prepare (double sampleRate, float thresholdDb, float releaseMs) noexcept;

    // Both envelopes to zero.
    void reset() noexcept { state = {}; }

    // Limits the pair in place. right may be null for a mono bus: then only the left side's
    // envelopes move, as with a one-channel block through juce::dsp::Limiter.
    void process (float* left, float* right, int numSamples) noexcept;

    // Up to maxRun stereo frames limited in place, the same bits as step frame after frame,
    // and with a blocker first through that DC blocker (its memories updated as well). Both
    // sides are needed: a mono caller passes silence on the right and keeps that side's
    // envelopes itself.
    void processRun (DcBlocker* blocker, float* left, float* right, int numSamples) noexcept;

    // True when every envelope is zero: silence in then leaves the state as it is.
    bool isAtRest() const noexcept;

    const Stage& firstStage() const noexcept { return first; }
    const Stage& secondStage() const noexcept { return second; }
    float makeUpGain() const noexcept { return outputGain; }
    State getState() const noexcept { return state; }
    void setState (const State& s) noexcept { state = s; }

    // One stereo frame through both stages, the make-up gain and the clip: the reference for
    // processRun, which gives the same bits faster. For speed call it on a local copy of the
    // limiter (so its constants stay in registers) and keep `s` in a local.
    inline Lanes step (State& s, Lanes x) const noexcept
    {
        const Lanes y1 = follow (first, s.envelope1, x);
        const Lanes x1 = gainFor (first, y1) * x;
        const Lanes y2 = follow (second, s.envelope2, x1);
        const Lanes x2 = gainFor (second, y2) * x1;
        const Lanes one = { 1.0f, 1.0f, 1.0f, 1.0f };
        Lanes out = x2 * outputGain;
        out = select (out < one, out, one);
        return select (out > -one, out, -one);
    }

private:
    static inline Lanes select (Mask m, Lanes a, Lanes b) noexcept
    {
        return (Lanes) ((m & (Mask) a) | (~m & (Mask) b));
    }

    static inline Lanes absolute (Lanes x) noexcept
    {
        return (Lanes) ((Mask) x & 0x7fffffff);
    }

    // x where it is finite, 0 elsewhere.
    static inline Lanes keepFinite (Lanes x) noexcept
    {
        const Mask finite = absolute (x) <= std::numeric_limits<float>::max();
        return (Lanes) (finite & (Mask) x);
    }

    // y = a + cte (y - a), cte the attack coefficient while a > y and the release one otherwise.
    static inline Lanes follow (const Stage& st, Lanes& y, Lanes x) noexcept
    {
        const Lanes a = absolute (x);
        const Lanes diff = y - a;
        const Lanes rising = a + st.attack * diff;
        const Lanes falling = a + st.release * diff;
        y = select (a > y, rising, falling);
        return y;
    }

    // 1 below threshold, else (env / threshold)^(1 / ratio - 1); the power only where needed.
    static inline Lanes gainFor (const Stage& st, Lanes env) noexcept
    {
        using Pair = long long __attribute__ ((vector_size (16)));
        const Mask below = env < st.threshold;
        const Lanes one = { 1.0f, 1.0f, 1.0f, 1.0f };
        // Lanes 0 and 1 together as one 64-bit word: a single test while both are below.
        if (((Pair) below)[0] == -1LL) [[likely]]
            return one;
        Lanes gain = one;
        if (st.exponent == -0.75f)
        {
            // The 4:1 stage: x^-3/4 = 1 / sqrt (x sqrt (x)), in double precision so that the
            // float it rounds to is the correctly rounded power, as std::pow's nearly always
            // is. Both lanes without a branch; a lane below threshold works on 1 and gives 1.
            const Lanes ratio = select (below, one, env * st.thresholdInverse);
#if defined(__SSE2__)
            using Doubles = double __attribute__ ((vector_size (16)));
            using Pair2 = float __attribute__ ((vector_size (8)));
            const Doubles x = __builtin_convertvector ((Pair2 { ratio[0], ratio[1] }), Doubles);
            const Doubles root = __builtin_ia32_sqrtpd (x);
            const Doubles g = 1.0 / __builtin_ia32_sqrtpd (x * root);
            const Pair2 narrowed = __builtin_convertvector (g, Pair2);
            gain[0] = narrowed[0];
            gain[1] = narrowed[1];
#else
            for (int lane = 0; lane < 2; ++lane)
            {
                const double x = static_cast<double> (ratio[lane]);
                gain[lane] = static_cast<float> (1.0 / std::sqrt (x * std::sqrt (x)));
            }
#endif
            return gain;
        }
        for (int lane = 0; lane < 2; ++lane)
            if (! below[lane])
                gain[lane] = std::pow (env[lane] * st.thresholdInverse, st.exponent);
        return gain;
    }

    Stage first, second;
    float outputGain = 1.0f;
    State state;
};
