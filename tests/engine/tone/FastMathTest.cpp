// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/FastMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
    // An approximation, its exact counterpart and the range over which they are compared. The
    // table wraps each function in a lambda, which settles the choice among overloads:
    // FastMath::tanh, for one, also has a form that takes arrays.
    struct Sweep
    {
        const char* name;
        std::function<float (float)> fast;
        std::function<double (double)> exact;
        double from, to, step;
        bool relative;   // compare relative to the exact value instead of absolutely
    };

    class FastMathSweep : public ::testing::TestWithParam<Sweep> {};

    TEST_P (FastMathSweep, StaysWithinOneHundredThousandthOfTheExactValue)
    {
        const auto& s = GetParam();
        double worst = 0.0, worstAt = s.from;
        for (double x = s.from; x <= s.to; x += s.step)
        {
            // The exact value is taken at the rounded float, not at x, so rounding the input does
            // not count as an error of the approximation. It would matter for the tangent near
            // 0.4998: half a float step there, about 1.5e-8, changes the result by some 7e-5 of
            // its value, more than the limit allows.
            const float xf = static_cast<float> (x);
            const double exact = s.exact (static_cast<double> (xf));
            double error = std::abs (static_cast<double> (s.fast (xf)) - exact);
            // The floor keeps the division defined. It takes over where the exact value is below
            // 1e-30, as for exp under about -69.
            if (s.relative)
                error /= std::max (std::abs (exact), 1e-30);
            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
        }
        // One check after the sweep, so a failure reports the largest error and its place and not
        // merely the first one over the limit.
        EXPECT_LT (worst, 1e-5) << s.name << " worst at " << worstAt;
    }

    constexpr double twoPi = 6.283185307179586;

    // Functions whose results span many magnitudes are held to a relative error: exp2 goes from
    // 1/128 to 4096 here, and no single absolute limit would suit both ends. The hyperbolic
    // tangent and the sine pass through zero, where a relative error loses its meaning, so they
    // are compared absolutely.
    INSTANTIATE_TEST_SUITE_P (
        EngineRanges, FastMathSweep,
        ::testing::Values (
            // saturation drives up to 15 with bias, output drive near 0: any real input
            Sweep { "tanh wide", [] (float x) { return FastMath::tanh (x); }, [] (double x) { return std::tanh (x); }, -40.0, 40.0, 1.0e-3, false },
            Sweep { "tanh near zero", [] (float x) { return FastMath::tanh (x); }, [] (double x) { return std::tanh (x); }, -0.05, 0.05, 1.0e-6, false },
            // the release curve exp(-6.9 t), t in 0..1
            Sweep { "exp release", [] (float x) { return FastMath::exp (x); }, [] (double x) { return std::exp (x); }, -6.9, 0.0, 1.0e-5, true },
            Sweep { "exp wide", [] (float x) { return FastMath::exp (x); }, [] (double x) { return std::exp (x); }, -80.0, 80.0, 1.0e-3, true },
            // key tracking (notes 0..127 around 48) and five octaves of envelope opening
            Sweep { "exp2 cutoff", [] (float x) { return FastMath::exp2 (x); }, [] (double x) { return std::exp2 (x); }, -7.0, 12.0, 1.0e-5, true },
            // the diffuser's modulation phase runs 0..1; other phases fold back
            Sweep { "sin2Pi phase", [] (float x) { return FastMath::sin2Pi (x); }, [] (double x) { return std::sin (twoPi * x); }, 0.0, 1.0, 1.0e-6, false },
            // the filter's g = tan(pi fc), fc clamped to 0.0002 .. 0.4998
            Sweep { "tanPi cutoff", [] (float x) { return FastMath::tanPi (x); }, [] (double x) { return std::tan (0.5 * twoPi * x); }, 0.0002, 0.4998, 1.0e-6, true },
            Sweep { "sin2Pi any", [] (float x) { return FastMath::sin2Pi (x); }, [] (double x) { return std::sin (twoPi * x); }, -3.0, 3.0, 1.0e-4, false }),
        [] (const auto& testInfo)
        {
            // GoogleTest accepts letters, digits and underscores in parameter names, so the spaces
            // have to go: "tanh near zero" becomes tanh_near_zero.
            std::string n = testInfo.param.name;
            for (auto& ch : n)
                if (ch == ' ')
                    ch = '_';
            return n;
        });

    TEST (FastMath, TanhKeepsItsLimitsAndOddness)
    {
        EXPECT_FLOAT_EQ (FastMath::tanh (1000.0f), 1.0f);
        EXPECT_FLOAT_EQ (FastMath::tanh (-1000.0f), -1.0f);
        EXPECT_EQ (FastMath::tanh (0.0f), 0.0f);
        // Exact equality, not closeness: changing the sign of the input may change nothing but the
        // sign of the result.
        for (float x : { 0.01f, 0.3f, 1.7f, 6.0f })
            EXPECT_EQ (FastMath::tanh (-x), -FastMath::tanh (x));
    }

    TEST (FastMath, TanhRunsGiveWhatSingleCallsGive)
    {
        std::vector<float> x;
        for (float v = -20.0f; v <= 20.0f; v += 0.01f)
            x.push_back (v);
        // The two special values go last, so the loop can leave them out by stopping two short. A
        // NaN has to be tested apart because it compares unequal even to itself.
        x.push_back (std::nanf (""));
        x.push_back (INFINITY);
        std::vector<float> y (x.size());
        FastMath::tanh (x.data(), y.data(), (int) x.size());
        for (std::size_t i = 0; i + 2 < x.size(); ++i)
            ASSERT_EQ (y[i], FastMath::tanh (x[i])) << x[i];
        EXPECT_TRUE (std::isnan (y[y.size() - 2]));
        EXPECT_FLOAT_EQ (y.back(), 1.0f);
    }

    // Around the limit, at the ends of the float range and at zero, where the vectorised
    // clamp and the fit's value at the limit come into play.
    std::vector<float> tanhEdgeInputs()
    {
        const float r = FastMath::tanhRange;
        // The nextafter entries are the floats directly below and above the limit, where an error
        // of a single step in the clamp would show.
        std::vector<float> x { 0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
                               1.0e-20f, 0.5f, 1.0f, 3.0f, 5.82787609f, 6.875094f, 7.806705f,
                               std::nextafter (r, 0.0f), r, std::nextafter (r, 100.0f), 8.5f, 9.0f, 40.0f, 1.0e30f,
                               std::numeric_limits<float>::max(), INFINITY };
        // The count is fixed before the loop because the loop appends to the same vector; a bound
        // of x.size() would keep moving away.
        const auto n = x.size();
        for (std::size_t i = 0; i < n; ++i)
            x.push_back (-x[i]);
        return x;
    }

    TEST (FastMath, TanhRunsGiveWhatSingleCallsGiveAtTheEdges)
    {
        auto x = tanhEdgeInputs();
        // every offset against the vector width, with a NaN among the samples
        x.insert (x.begin() + 5, std::nanf (""));
        // Starting 0 to 15 floats in puts an input at different positions within a vector of up to
        // sixteen lanes. The length shrinks along with it, from 41 to 26 samples, so the remainder
        // after the last whole vector varies too.
        for (std::size_t offset = 0; offset < 16; ++offset)
        {
            std::vector<float> y (x.size() - offset);
            FastMath::tanh (x.data() + offset, y.data(), (int) y.size());
            for (std::size_t i = 0; i < y.size(); ++i)
            {
                const float single = FastMath::tanh (x[offset + i]);
                if (std::isnan (single))
                    ASSERT_TRUE (std::isnan (y[i])) << offset << " " << i;
                else
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (y[i]), std::bit_cast<std::uint32_t> (single)) << x[offset + i];
            }
        }
    }

    TEST (FastMath, TanhLimitClampsBothEndsAndPassesNaN)
    {
        const float r = FastMath::tanhRange;
        for (float x : tanhEdgeInputs())
        {
            // std::clamp returns a value inside the range unchanged, so -0 must come back as -0
            // and the smallest denormal as itself.
            const float expected = std::clamp (x, -r, r);
            ASSERT_EQ (std::bit_cast<std::uint32_t> (FastMath::tanhLimit (x)), std::bit_cast<std::uint32_t> (expected)) << x;
        }
        EXPECT_TRUE (std::isnan (FastMath::tanhLimit (std::nanf (""))));
        EXPECT_TRUE (std::isnan (FastMath::tanhLimit (-std::nanf (""))));
    }

    // The limit as the vector runs take it, four, eight and sixteen lanes wide, against one
    // float at a time, bit for bit: ends, zeros of either sign and NaNs of either sign. (The
    // sixteen-lane range instruction may give the limit for a NaN; its one caller, the
    // saturation, gives a NaN for a NaN all the same, as its tests check.)
    using Four = float __attribute__ ((vector_size (16)));
    using FourBits = int __attribute__ ((vector_size (16)));
    using Eight = float __attribute__ ((vector_size (32)));
    using EightBits = int __attribute__ ((vector_size (32)));
    using Sixteen = float __attribute__ ((vector_size (64)));
    using SixteenBits = int __attribute__ ((vector_size (64)));

    // Forced inline so that the body is compiled with the instruction set of the function that
    // calls it. As a separate function it would be built for the baseline, without the wide
    // registers that its callers are compiled for.
    template <typename V, typename I>
    [[gnu::always_inline]] inline void limitLanes (const float* in, float* out) noexcept
    {
        V v;
        // Copying in and out lets the arrays start at any float; reading through a pointer to the
        // vector type would require the alignment of a whole vector.
        __builtin_memcpy (&v, in, sizeof v);
        v = FastMath::tanhLimitLanes<V, I> (v);
        __builtin_memcpy (out, &v, sizeof v);
    }

    void limitFour (const float* in, float* out) { limitLanes<Four, FourBits> (in, out); }
    // Compiled for a CPU that may not be the one running the test, so this and the sixteen-lane
    // form may be called just after a check of what the CPU supports.
    __attribute__ ((target ("avx2"))) void limitEight (const float* in, float* out) { limitLanes<Eight, EightBits> (in, out); }
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void limitSixteen (const float* in, float* out)
    {
        limitLanes<Sixteen, SixteenBits> (in, out);
    }

    TEST (FastMath, TanhLimitOnLanesGivesTheBitsOfOneAtATime)
    {
        // Fills in the CPU information that __builtin_cpu_supports reads below.
        __builtin_cpu_init();
        auto x = tanhEdgeInputs();
        x.push_back (std::nanf (""));
        x.push_back (-std::nanf (""));
        // Each width reads whole vectors, so the length must divide by 4, 8 and 16. The 42 inputs
        // are filled up to 48 with a value inside the range.
        while (x.size() % 16 != 0)
            x.push_back (2.5f);
        struct Width { int lanes; void (*limit) (const float*, float*); bool runs; };
        const Width widths[] = { { 4, limitFour, true }, { 8, limitEight, __builtin_cpu_supports ("avx2") != 0 },
                                 { 16, limitSixteen, __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") } };
        for (const auto& w : widths)
        {
            // A width the CPU lacks is passed over, as calling it would stop the test with an
            // illegal instruction.
            if (! w.runs)
                continue;
            std::vector<float> y (x.size());
            for (std::size_t i = 0; i < x.size(); i += (std::size_t) w.lanes)
                w.limit (x.data() + i, y.data() + i);
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                if (std::isnan (x[i]) && w.lanes == 16)
                    continue;
                ASSERT_EQ (std::bit_cast<std::uint32_t> (y[i]), std::bit_cast<std::uint32_t> (FastMath::tanhLimit (x[i])))
                    << w.lanes << " lanes at " << x[i];
            }
        }
    }

    // Every 61st float from 2^-20 up past the limit (and so every exponent and a spread of
    // mantissas): within the documented 5e-7 of tanh, and exactly odd.
    TEST (FastMath, TanhStaysWithinItsDocumentedErrorAndIsExactlyOdd)
    {
        double worst = 0.0;
        float worstAt = 0.0f;
        // The bit patterns of positive floats, read as unsigned integers, are in the same order as
        // the floats. Adding to the pattern therefore walks upwards with equal density in each
        // octave: 2^23 floats, or about 137,500 samples at a step of 61.
        const auto from = std::bit_cast<std::uint32_t> (0x1.0p-20f), to = std::bit_cast<std::uint32_t> (12.0f);
        for (std::uint32_t bits = from; bits < to; bits += 61u)
        {
            const float x = std::bit_cast<float> (bits);
            const float y = FastMath::tanh (x);
            const double error = std::abs (static_cast<double> (y) - std::tanh (static_cast<double> (x)));
            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
            ASSERT_EQ (FastMath::tanh (-x), -y) << x;
        }
        EXPECT_LT (worst, 5e-7) << "worst at " << worstAt;
        // The edges again, since steps of 61 can miss the exact limit and do not reach zero, the
        // largest floats or the infinities.
        for (float x : tanhEdgeInputs())
            EXPECT_LT (std::abs (static_cast<double> (FastMath::tanh (x)) - std::tanh (static_cast<double> (x))), 5e-7) << x;
    }

    TEST (FastMath, TanhLetsANaNThroughForTheCallerToCatch)
    {
        EXPECT_TRUE (std::isnan (FastMath::tanh (std::nanf (""))));
    }

    // The two ties tell the rounding rules apart: 2.5 goes down to 2 and 3.5 up to 4, where
    // rounding halves away from zero would give 3 and 4.
    TEST (FastMath, NearestIntegerRoundsHalfToEven)
    {
        EXPECT_EQ (FastMath::nearestInteger (2.4f), 2.0f);
        EXPECT_EQ (FastMath::nearestInteger (2.6f), 3.0f);
        EXPECT_EQ (FastMath::nearestInteger (-2.6f), -3.0f);
        EXPECT_EQ (FastMath::nearestInteger (2.5f), 2.0f);
        EXPECT_EQ (FastMath::nearestInteger (3.5f), 4.0f);
    }

    // Whole exponents leave no fractional part to approximate, so the result should match the true
    // power to within the few float steps that EXPECT_FLOAT_EQ allows.
    TEST (FastMath, ExactPowersOfTwo)
    {
        for (int n = -20; n <= 20; ++n)
            EXPECT_FLOAT_EQ (FastMath::exp2 (static_cast<float> (n)), std::ldexp (1.0f, n)) << n;
    }
}
