// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Saturation.h"
#include "engine/TargetClones.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // x + mix (curve - x), as (1 - mix) x + mix curve: the same in exact arithmetic, and
    // free of the cancellation that loses the curve beside a huge x.
    double fade (double x, double mix, double curve)
    {
        return (1.0 - mix) * x + mix * curve;
    }

    // The three stages written out with the exact tanh; the biased stage less its value at zero.
    double reference (double x, double percent)
    {
        const double s = std::min (percent / 100.0, 0.7);
        double y = fade (x, std::min (s / 0.05, 1.0), std::tanh (x * (1.0 + 5.0 * s)) / (1.0 + 0.6 * s));
        if (s > 0.35)
        {
            const double a = (s - 0.35) / 0.35 * 10.0;
            y = fade (y, std::min ((s - 0.35) / 0.05, 1.0), std::tanh (y * (1.0 + a)) / (1.0 + 0.18 * a));
        }
        if (s > 0.55)
        {
            const double c = (s - 0.55) / 0.15 * 14.0;
            y = fade (y, std::min ((s - 0.55) / 0.04, 1.0), (std::tanh (y * (1.0 + c) + 0.08 * c) - std::tanh (0.08 * c)) / (1.0 + 0.22 * c));
        }
        return std::clamp (y, -1.0, 1.0);
    }

    std::vector<float> inputs()
    {
        std::vector<float> x;
        for (float v = -1.5f; v <= 1.5f; v += 0.0025f)
            x.push_back (v);
        return x;
    }

    // The run as the engine builds it for AVX with FMA and for AVX-512 (eight and sixteen
    // samples side by side), and for the baseline (four).
    __attribute__ ((target ("avx2,fma"))) void processEightWide (const Saturation& sat, float* y, int n)
    {
        sat.process<8> (y, n);
    }

    __attribute__ ((target ("avx512f,avx512dq,avx512vl"))) void processSixteenWide (const Saturation& sat, float* y, int n)
    {
        sat.process<16> (y, n);
    }

    // The widths this CPU runs, each with its run.
    std::vector<std::pair<int, void (*) (const Saturation&, float*, int)>> runWidths()
    {
        std::vector<std::pair<int, void (*) (const Saturation&, float*, int)>> widths;
        widths.emplace_back (4, [] (const Saturation& sat, float* y, int n) { sat.process<4> (y, n); });
        if (InstructionSets::cpuHasAvx2 && InstructionSets::cpuHasFma)
            widths.emplace_back (8, processEightWide);
        if (InstructionSets::cpuHasAvx512Wide)
            widths.emplace_back (16, processSixteenWide);
        return widths;
    }

    class SaturationBypass : public ::testing::TestWithParam<float> {};

    TEST_P (SaturationBypass, LeavesTheSampleUntouched)
    {
        Saturation sat;
        sat.setAmount (GetParam());
        EXPECT_FALSE (sat.isActive());
        for (float x : { -3.0f, -0.5f, 0.0f, 0.3f, 2.5f })
            EXPECT_EQ (sat.process (x), x);   // not even clamped
    }

    INSTANTIATE_TEST_SUITE_P (Saturation, SaturationBypass, ::testing::Values (0.0f, 0.05f, 0.09f, -10.0f, std::nanf ("")));

    TEST (Saturation, JustAboveTheBypassItActs)
    {
        Saturation sat;
        sat.setAmount (0.2f);
        EXPECT_TRUE (sat.isActive());
        EXPECT_NE (sat.process (0.8f), 0.8f);
        EXPECT_EQ (sat.process (3.0f), 1.0f);
    }

    class SaturationAmount : public ::testing::TestWithParam<float> {};

    TEST_P (SaturationAmount, MatchesTheExactFormulas)
    {
        const float percent = GetParam();
        Saturation sat;
        sat.setAmount (percent);
        double worst = 0.0;
        for (float x : inputs())
            worst = std::max (worst, std::abs (sat.process (x) - reference (x, percent)));
        EXPECT_LT (worst, 1e-5) << percent;
    }

    TEST_P (SaturationAmount, StaysWithinPlusMinusOne)
    {
        Saturation sat;
        sat.setAmount (GetParam());
        for (float x : { -100.0f, -4.0f, -1.0f, 1.0f, 4.0f, 100.0f })
        {
            EXPECT_LE (std::abs (sat.process (x)), 1.0f);
            EXPECT_FALSE (std::isnan (sat.process (x)));
        }
    }

    INSTANTIATE_TEST_SUITE_P (Saturation, SaturationAmount,
                              ::testing::Values (1.0f, 3.0f, 5.0f, 19.0f, 35.0f, 37.0f, 45.0f, 55.0f, 57.0f, 60.0f, 70.0f, 100.0f));

    TEST (Saturation, StagesJoinAboveThirtyFiveAndFiftyFivePercent)
    {
        struct Case { float percent; int stages; };
        for (auto c : { Case { 10.0f, 1 }, Case { 35.0f, 1 }, Case { 36.0f, 2 }, Case { 55.0f, 2 }, Case { 56.0f, 3 }, Case { 100.0f, 3 } })
        {
            Saturation sat;
            sat.setAmount (c.percent);
            EXPECT_EQ (sat.stageCount(), c.stages) << c.percent;
        }
    }

    TEST (Saturation, EachStageFadesInWithoutAJump)
    {
        for (float edge : { 35.0f, 55.0f })
        {
            Saturation below, above;
            below.setAmount (edge);
            above.setAmount (edge + 0.01f);
            for (float x : inputs())
                ASSERT_NEAR (below.process (x), above.process (x), 2e-3f) << edge << " at " << x;
        }
    }

    TEST (Saturation, AboveSeventyPercentSoundsLikeSeventy)
    {
        Saturation seventy;
        seventy.setAmount (70.0f);
        for (float percent : { 70.5f, 85.0f, 100.0f, 400.0f })
        {
            Saturation sat;
            sat.setAmount (percent);
            for (float x : inputs())
                ASSERT_EQ (sat.process (x), seventy.process (x)) << percent << " at " << x;
        }
    }

    TEST (Saturation, UnbiasedStagesAreOddAndTheThirdIsNot)
    {
        Saturation soft, hard;
        soft.setAmount (50.0f);
        hard.setAmount (65.0f);
        for (float x : { 0.1f, 0.4f, 0.9f })
        {
            EXPECT_EQ (soft.process (-x), -soft.process (x));
            EXPECT_NE (hard.process (-x), -hard.process (x)) << x;
        }
    }

    // The biased stage keeps its curve but has its value at zero taken away: silence in,
    // silence out, one sample at a time and in runs, at every amount.
    class SaturationSilence : public ::testing::TestWithParam<float> {};

    TEST_P (SaturationSilence, GivesSilenceForSilence)
    {
        Saturation sat;
        sat.setAmount (GetParam());
        EXPECT_EQ (sat.process (0.0f), 0.0f);
        for (const auto& [width, processRun] : runWidths())
        {
            std::vector<float> run (130, 0.0f);
            processRun (sat, run.data(), (int) run.size());
            for (float v : run)
                ASSERT_EQ (v, 0.0f) << GetParam() << " % " << width << " wide";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Saturation, SaturationSilence, ::testing::Values (20.0f, 50.0f, 55.5f, 56.0f, 58.0f, 60.0f, 65.0f, 70.0f, 100.0f));

    // Whether every stage of the amount is fully in (each mix at one). Runs then take each
    // stage's curve as it stands, where one sample at a time works out x + (curve - x): for
    // inputs of magnitude above about 1e4 that loses the curve to rounding, so there the run
    // is held to the exact formulas instead.
    bool fullyIn (float percent)
    {
        const float s = std::min (percent / 100.0f, 0.7f);
        return s >= 0.05f && ! (s > 0.35f && s < 0.40f) && ! (s > 0.55f && s < 0.59f);
    }

    // Runs of every stage count and width against one sample at a time, within a few units in
    // the last place (the wider runs fuse multiplies and adds, the eight-wide one divides
    // through a reciprocal estimate and a Newton step, and fully-in stages run as their
    // scaled curves): lengths around the vector widths and the 64-sample blocks, start
    // offsets against alignment, and inputs loud enough to drive every stage past the tanh's
    // limit.
    class SaturationRun : public ::testing::TestWithParam<float> {};

    TEST_P (SaturationRun, GivesWhatOneSampleAtATimeGives)
    {
        Saturation sat;
        sat.setAmount (GetParam());
        std::vector<float> x;
        std::uint32_t seed = 7u;
        for (int i = 0; i < 300; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float r = static_cast<float> (seed >> 8) / 8388608.0f - 1.0f;   // -1 .. 1
            x.push_back (i % 7 == 3 ? 40.0f * r : 1.5f * r);
        }
        for (float edge : { 0.0f, -0.0f, 1.0f, -1.0f, 8.0f, -8.0f, 1.0e30f, -1.0e30f, INFINITY, -INFINITY, std::nanf ("") })
            x.insert (x.begin() + 37, edge);

        for (const auto& [width, processRun] : runWidths())
            for (int length : { 1, 3, 7, 8, 15, 16, 17, 63, 64, 65, 129, 310 })
                for (int offset : { 0, 1, 5 })
                {
                    std::vector<float> y (x.begin() + offset, x.begin() + offset + length);
                    processRun (sat, y.data(), length);
                    for (int i = 0; i < length; ++i)
                    {
                        const float in = x[(size_t) (offset + i)], one = sat.process (in);
                        if (std::isnan (one))
                            ASSERT_TRUE (std::isnan (y[(size_t) i])) << GetParam() << " % " << width << " wide at " << in;
                        else if (std::abs (in) > 1.0e4f && fullyIn (GetParam()))
                            ASSERT_NEAR (y[(size_t) i], reference (in, GetParam()), 1e-5) << GetParam() << " % " << width << " wide at " << in;
                        else
                            ASSERT_NEAR (y[(size_t) i], one, 2e-6)
                                << GetParam() << " % " << width << " wide, length " << length << " offset " << offset << " at " << in;
                    }
                }
    }

    INSTANTIATE_TEST_SUITE_P (Saturation, SaturationRun, ::testing::Values (1.0f, 19.0f, 37.0f, 50.0f, 57.0f, 65.0f, 100.0f));

    // Every width's run (fused multiply-adds where the build has them) within a few units in
    // the last place of one sample at a time, and within 1e-5 of the exact formulas, over
    // every stage count, partly and fully in, at run lengths around the vector widths and
    // inputs from quiet to far past every stage's limit.
    class SaturationRunAccuracy : public ::testing::TestWithParam<float> {};

    TEST_P (SaturationRunAccuracy, AgreesWithOneSampleAtATime)
    {
        const float percent = GetParam();
        Saturation sat;
        sat.setAmount (percent);
        auto x = inputs();
        for (float loud = 1.6f; loud < 1000.0f; loud *= 1.07f)
        {
            x.push_back (loud);
            x.push_back (-loud);
        }
        for (const auto& [width, processRun] : runWidths())
        {
            for (int length : { 1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 255, 256, 257, (int) x.size() })
            {
                std::vector<float> y (x.begin(), x.begin() + length);
                processRun (sat, y.data(), length);
                for (int i = 0; i < length; ++i)
                {
                    const float v = x[(size_t) i];
                    // Louder, x + mix (curve - x) in floats rounds to units in the last place of x,
                    // one sample at a time and in runs of stages partly in alike.
                    const bool loud = std::abs (v) > 1.5f;
                    ASSERT_NEAR (y[(size_t) i], sat.process (v), loud ? 2e-7 * std::abs (v) : 2e-6)
                        << width << " wide, length " << length << " at " << v;
                    if (! loud || fullyIn (percent))
                    {
                        ASSERT_NEAR (y[(size_t) i], reference (v, percent), 1e-5) << width << " wide at " << v;
                    }
                }
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Saturation, SaturationRunAccuracy,
                              ::testing::Values (1.0f, 5.0f, 19.0f, 35.0f, 37.0f, 40.0f, 50.0f, 55.0f, 57.0f, 59.0f, 65.0f, 69.0f, 70.0f, 100.0f));

    // Runs of fully-in stages leave the clamp out, on the bounds of their curves: at every
    // amount and width, runs stay within plus and minus one for inputs from silence to far
    // past every stage's limit.
    TEST (Saturation, RunsStayWithinPlusMinusOneAtEveryAmount)
    {
        std::vector<float> x;
        for (float v = 0.001f; v < 1.0e6f; v *= 1.05f)
        {
            x.push_back (v);
            x.push_back (-v);
        }
        x.push_back (8.0f);
        x.push_back (-8.0f);
        x.push_back (3.0e38f);
        x.push_back (-3.0e38f);
        for (float percent = 0.5f; percent <= 100.0f; percent += 0.5f)
        {
            Saturation sat;
            sat.setAmount (percent);
            for (const auto& [width, processRun] : runWidths())
            {
                auto y = x;
                processRun (sat, y.data(), (int) y.size());
                for (size_t i = 0; i < y.size(); ++i)
                    ASSERT_LE (std::abs (y[i]), 1.0f) << percent << " % " << width << " wide at " << x[i];
            }
        }
    }

    TEST (Saturation, RunProcessesEverySample)
    {
        Saturation sat;
        sat.setAmount (42.0f);
        auto x = inputs();
        auto y = x;
        sat.process (y.data(), (int) y.size());
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR (y[i], sat.process (x[i]), 2e-6);
    }
}
