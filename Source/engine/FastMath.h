// SPDX-License-Identifier: GPL-3.0-or-later
// Cheap forms of tanh, exp, 2^x, sin(2 pi x) and tan(pi x) for the per-sample voice and
// output code. Each stays within 1e-5 of the exact function over the inputs the engine
// feeds it (tanh: any input; exp: -87..88; exp2: -126..127; sin2Pi: phases below
// 2^22 turns; tanPi: the filter's cutoff range) and is branch-free and free of library
// calls, so loops over them vectorise. Must not be built with -ffast-math, which would
// fold away the rounding trick below.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

// The vector helpers pass their vectors only between always-inlined functions, so the ABI
// note about vectors passed by value without the matching instruction set does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

struct FastMath
{
    // Adding and taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to the nearest
    // integer without a library call (the default rounding mode is to nearest).
    static constexpr float roundingShift = 12582912.0f;

    static inline float nearestInteger (float x) noexcept
    {
        return (x + roundingShift) - roundingShift;
    }

    // Odd rational fit of tanh on [-8, 8], x P(x^2) / Q(x^2) with P of degree 3 and Q of
    // degree 4, fitted together with the held value beyond 8 (one unit in the last place
    // below 1). Absolute error below 5e-7, with or without fused multiply-adds. A NaN input
    // stays NaN.
    static inline float tanh (float x) noexcept
    {
        return tanhFit (tanhLimit (x));
    }

    // tanh over a run of samples, the same values as one at a time. The limit has a pass of
    // its own: inside one loop the compiler works out the fit at the limit as a constant and
    // selects it per lane, which costs more than the pass where vector registers are few
    // (the baseline build). in and out may be the same.
    [[gnu::always_inline]] static inline void tanh (const float* in, float* out, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            out[i] = tanhLimit (in[i]);
        for (int i = 0; i < numSamples; ++i)
            out[i] = tanhFit (out[i]);
    }

    static constexpr float tanhRange = 8.0f;

    // Clamps x to [-tanhRange, tanhRange] through its magnitude: one compare and select and
    // two sign masks, where clamping each end on its own takes twice as many vector
    // operations. A NaN (whose magnitude compares false) comes through unchanged.
    static inline float tanhLimit (float x) noexcept
    {
        const float a = std::fabs (x);
        return std::copysign (a > tanhRange ? tanhRange : a, x);
    }

    // The fit alone, for |x| <= tanhRange. Q is scaled to a leading coefficient of 1, which
    // saves a multiply: eight multiplies, seven adds and a division in all, and each of them
    // is odd or even in x, so tanhFit (-x) == -tanhFit (x) exactly. Always inlined, so that
    // runs built for a wider instruction set vectorise it at their width.
    // V is float or a vector of floats (GCC's vector extension), which gets the same
    // operations lane by lane.
    template <typename V>
    [[gnu::always_inline]] static inline V tanhFit (V x) noexcept
    {
        V p, q;
        tanhFitTerms (x, p, q);
        return p / q;
    }

    // The fit's numerator and denominator: P's coefficients pc from the constant term up (the
    // fit's own, or scaled by a caller) and Q's below its leading 1, qc.
    template <typename V>
    [[gnu::always_inline]] static inline void tanhFitTerms (V x, V& p, V& q, const float (&pc)[4] = tanhP,
                                                            const float (&qc)[4] = tanhQ) noexcept
    {
        const V x2 = x * x;

        p = x2 * pc[3] + pc[2];
        p = x2 * p + pc[1];
        p = x2 * p + pc[0];
        p = x * p;

        q = x2 + qc[3];
        q = x2 * q + qc[2];
        q = x2 * q + qc[1];
        q = x2 * q + qc[0];
    }

    // The fit's coefficients: P from the constant term up; Q's below its leading 1.
    static constexpr float tanhP[4] { 4.218103000e+06f, 5.440905000e+05f, 1.233010938e+04f, 4.700157166e+01f };
    static constexpr float tanhQ[4] { 4.218106000e+06f, 1.950114375e+06f, 9.996638281e+04f, 9.905122070e+02f };

    // a < b ? a : b and a > b ? a : b on every lane of floats or float vectors of 4, 8 or 16,
    // as one min or max instruction (the compiler writes such vector selects out as compares
    // and blends). Written as assembly, which the instruction-set checks of always-inlined
    // helpers do not reach: the 8 and 16 wide forms only ever run in code built for AVX and
    // AVX-512, the 4 wide form in the baseline's.
    template <typename V>
    [[gnu::always_inline]] static inline V minLanes (V a, V b) noexcept
    {
        if constexpr (sizeof (V) == 16)
            asm ("minps %1, %0" : "+x" (a) : "x" (b));
        else if constexpr (sizeof (V) == 32)
            asm ("vminps %2, %1, %0" : "=x" (a) : "x" (a), "x" (b));
        else if constexpr (sizeof (V) == 64)
            asm ("vminps %2, %1, %0" : "=v" (a) : "v" (a), "v" (b));
        else
            a = a < b ? a : b;
        return a;
    }

    template <typename V>
    [[gnu::always_inline]] static inline V maxLanes (V a, V b) noexcept
    {
        if constexpr (sizeof (V) == 16)
            asm ("maxps %1, %0" : "+x" (a) : "x" (b));
        else if constexpr (sizeof (V) == 32)
            asm ("vmaxps %2, %1, %0" : "=x" (a) : "x" (a), "x" (b));
        else if constexpr (sizeof (V) == 64)
            asm ("vmaxps %2, %1, %0" : "=v" (a) : "v" (a), "v" (b));
        else
            a = a > b ? a : b;
        return a;
    }

    // p / q on every lane. Floats, the baseline's vectors of 4 and the AVX-512 build's of 16
    // divide; the AVX build's vectors of 8 take the reciprocal estimate (12 bits) with one
    // Newton step, within two units in the last place of the quotient for q of magnitude
    // 2^-100 .. 2^100, in a third of the division's time. (With sixteen lanes the estimate
    // and its Newton step measure slower than the division.)
    template <typename V>
    [[gnu::always_inline]] static inline V divideLanes (V p, V q) noexcept
    {
        if constexpr (sizeof (V) == 32)
        {
            V r;
            asm ("vrcpps %1, %0" : "=x" (r) : "x" (q));
            const V t = p * r;
            const V e = 1.0f - q * r;
            return t + t * e;
        }
        else
            return p / q;
    }

    // tanhFit with divideLanes.
    template <typename V>
    [[gnu::always_inline]] static inline V tanhFitLanes (V x) noexcept
    {
        V p, q;
        tanhFitTerms (x, p, q);
        return divideLanes (p, q);
    }

    // tanhLimit on every lane of a vector of floats M the same size as the integer vector
    // I, as bit operations and one compare and select: the same bits as tanhLimit (or the
    // same limit at another positive bound).
    template <typename V, typename I>
    [[gnu::always_inline]] static inline V tanhLimitLanes (V x, float limit = tanhRange) noexcept
    {
        const V range = V {} + limit;
        if constexpr (sizeof (V) == 64)
        {
            // AVX-512 DQ's range instruction does it in one: of x and range the one of smaller
            // magnitude, with x's sign (only ever built into code that runs where DQ is there)
            V r;
            asm ("vrangeps $2, %2, %1, %0" : "=v" (r) : "v" (x), "v" (range));
            return r;
        }
        const V a = (V) ((I) x & 0x7fffffff);
        const V limited = minLanes (range, a);   // range < a ? range : a: a NaN stays
        return (V) ((I) limited | ((I) x & (int) 0x80000000u));
    }

    // 2^x for x in [-126, 127]: the nearest integer goes straight into the exponent bits,
    // the remainder in [-0.5, 0.5] through a degree-6 series of e^(r ln 2). Relative error
    // below 3e-7. A NaN gives NaN; outside the range the result is meaningless.
    static inline float exp2 (float x) noexcept
    {
        // No clamp here: the compiler would fold the clamped ends into constants and branch,
        // and the loop would no longer vectorise. Callers keep x within [-126, 127].
        const float shifted = x + roundingShift;           // rounds x to the nearest integer
        const float n = shifted - roundingShift;
        const float r = (x - n) * 0.693147180559945f;

        float p = r * (1.0f / 720.0f) + (1.0f / 120.0f);
        p = r * p + (1.0f / 24.0f);
        p = r * p + (1.0f / 6.0f);
        p = r * p + 0.5f;
        p = r * p + 1.0f;
        p = r * p + 1.0f;

        // The integer sits in the low mantissa bits of `shifted`; unsigned arithmetic keeps
        // a NaN input (whose p is NaN anyway) free of overflow.
        const auto integer = std::bit_cast<std::uint32_t> (shifted) - std::bit_cast<std::uint32_t> (roundingShift);
        const auto bits = (integer + 127u) << 23;
        return p * std::bit_cast<float> (bits);
    }

    // e^x for x in [-87, 88], relative error below 3e-7.
    static inline float exp (float x) noexcept
    {
        return exp2 (x * 1.44269504088896f);
    }

    // sin(2 pi x) for a phase x in turns: reduced to a quarter turn by symmetry, then an
    // odd series to the 11th power. Absolute error below 2e-7.
    static inline float sin2Pi (float x) noexcept
    {
        const float r = x - nearestInteger (x);              // -0.5 .. 0.5
        const float a = std::fabs (r);
        const float folded = std::min (a, 0.5f - a);         // sin(2 pi a) = sin(2 pi (0.5 - a))
        const float y = std::copysign (folded, r) * 6.28318530717959f;
        const float y2 = y * y;

        float p = y2 * (-1.0f / 39916800.0f) + (1.0f / 362880.0f);
        p = y2 * p + (-1.0f / 5040.0f);
        p = y2 * p + (1.0f / 120.0f);
        p = y2 * p + (-1.0f / 6.0f);
        p = y2 * p + 1.0f;
        return y * p;
    }

    // tan(pi x) for x in [0.0001, 0.4999], from two sines of at most a quarter turn so that
    // both stay accurate relative to their size near either end. Relative error below 1e-6.
    static inline float tanPi (float x) noexcept
    {
        const float half = 0.5f * x;
        return sin2Pi (half) / sin2Pi (0.25f - half);
    }
};

#pragma GCC diagnostic pop
