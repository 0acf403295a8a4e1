// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SVFilter.h"

#include "engine/tone/CodePathBuild.h"
#include "engine/tone/ToneSignals.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
    using tonetest::pi;
    using cd = std::complex<double>;

    using tonetest::Build;

    // Magnitude of each response at `f` (cycles per sample), from the analog prototypes
    // through the bilinear transform the trapezoidal filter implements (prewarped at fc),
    // and the one-pole's own difference equation.
    double expectedGain (int mode, double f, double fc, double resonance)
    {
        // Prewarping the cutoff makes the bilinear transform put the prototype's corner exactly at
        // fc: for f == fc the ratio in s is 1, so s = i. There s * s + 1 vanishes, leaving d = i *
        // k and a 12 dB gain of 1 / k.
        const double g = std::tan (pi * fc);
        // Damping falls as resonance rises and stops at 0.9: resonance 0 gives k = 2, 0.3 gives
        // 1.43 and 0.9 or above gives 0.29. It has to stay above zero, since 1 / k is the gain at
        // the corner.
        const double k = 2.0 - 1.9 * std::min (resonance, 0.9);
        const cd s (0.0, std::tan (pi * f) / g);
        const cd d = s * s + k * s + 1.0;
        // The three outputs share one denominator and differ only in the numerator. The band is
        // not scaled to a peak of one: at the corner it reaches 1 / k, which is 0.5 without
        // resonance.
        const cd low = 1.0 / d, high = s * s / d, band = s / d;
        const double G = g / (1.0 + g);
        // Taken from the recursion y += G * (x - y) with exp (-2 pi i f) as the one-sample delay,
        // not from s. At f = 0 it is G / G = 1. For fc = 0.05, g is about 0.158 and G about 0.137,
        // which leaves G / (2 - G), about 0.073, at half the rate.
        const cd onePole = G / (1.0 - (1.0 - G) * std::exp (cd (0.0, -2.0 * pi * f)));

        // The 24 dB modes are two equal stages in series, so the gain is squared, resonance peak
        // included: at the corner with resonance 0.3 the 12 dB lowpass gives 1 / 1.43 = 0.70 and
        // the 24 dB one 0.49.
        switch (mode)
        {
            case SVFilter::lowpass6:   return std::abs (onePole);
            case SVFilter::lowpass12:  return std::abs (low);
            case SVFilter::lowpass24:  return std::abs (low * low);
            case SVFilter::highpass6:  return std::abs (1.0 - onePole);
            case SVFilter::highpass12: return std::abs (high);
            case SVFilter::highpass24: return std::abs (high * high);
            case SVFilter::bandpass:   return std::abs (band);
            // The sum is (1 + s * s) / d, which is zero at the corner where s * s = -1.
            case SVFilter::notch:      return std::abs (low + high);
            // No magnitude is negative, and the tolerance built from this value is negative too
            // (-0.01 + 0.00005), so a mode without a formula fails the comparison instead of
            // passing by accident.
            default:                   return -1.0;
        }
    }

    // One point of the response test. The cutoff is in cycles per sample, so 0.5 is half the
    // sample rate, and mode is the filter's mode as a plain integer.
    struct ResponseCase
    {
        int mode;
        float fc;
        float resonance;
    };

    class SVFilterResponse : public ::testing::TestWithParam<ResponseCase> {};

    // Each frequency gets its own filter, so that nothing rings over from the one before. The sine
    // runs through settle + window samples, and only the window is measured and set against
    // expectedGain.
    TEST_P (SVFilterResponse, MatchesTheResponseOfItsPrototype)
    {
        const auto c = GetParam();
        // The slowest case, cutoff 0.01 with resonance 0.85, has k = 0.385 and so decays by about
        // 0.385 / 2 * 2 pi * 0.01 = 0.012 per sample, a time constant of some 83 samples. After
        // 4000 samples the onset has died away far below the tolerance.
        constexpr std::size_t settle = 4000, window = 16000;
        for (int cycles : { 40, 160, 400, 800, 1600, 3200, 6400 })   // 0.0025 .. 0.4 of the rate
        {
            // A whole number of cycles fits the window, so the measured amplitude does not depend
            // on where in a cycle the window starts. A window of another length needs cycle counts
            // that still give the wanted frequencies.
            const double f = cycles / static_cast<double> (window);
            // The comparison is with a linear response, so the level has to stay moderate. At
            // resonance 0.85 the corner gain is 1 / 0.385, about 2.6, which takes 0.4 to about
            // 1.04, under the output bound of 2 that the huge input test checks.
            const double amplitude = 0.4;
            const auto x = tonetest::sine (f, amplitude, settle + window);
            SVFilter filter;
            std::vector<float> y (x.size());
            for (std::size_t i = 0; i < x.size(); ++i)
                y[i] = filter.process (x[i], c.fc, c.resonance, c.mode);

            const double measured = tonetest::amplitudeAt (y, f, settle, window) / amplitude;
            const double expected = expectedGain (c.mode, f, c.fc, c.resonance);
            // One percent relative, plus a small absolute floor. The floor is needed for the
            // notch: 800 cycles in 16000 samples is f = 0.05, right on the cutoff of its first
            // case, where the expected gain is practically zero and a relative margin would vanish
            // with it.
            EXPECT_NEAR (measured, expected, 0.01 * expected + 5e-5)
                << "mode " << c.mode << " fc " << c.fc << " f " << f;
        }
    }

    // The first eight cases put each mode at the same cutoff and resonance. The others move single
    // modes to low and high cutoffs and to resonances between 0 and 0.85.
    INSTANTIATE_TEST_SUITE_P (
        SVFilter, SVFilterResponse,
        ::testing::Values (ResponseCase { 0, 0.05f, 0.3f }, ResponseCase { 1, 0.05f, 0.3f }, ResponseCase { 2, 0.05f, 0.3f },
                           ResponseCase { 3, 0.05f, 0.3f }, ResponseCase { 4, 0.05f, 0.3f }, ResponseCase { 5, 0.05f, 0.3f },
                           ResponseCase { 6, 0.05f, 0.3f }, ResponseCase { 7, 0.05f, 0.3f },
                           ResponseCase { 1, 0.01f, 0.85f }, ResponseCase { 4, 0.2f, 0.85f }, ResponseCase { 6, 0.1f, 0.0f },
                           ResponseCase { 7, 0.02f, 0.5f }, ResponseCase { 2, 0.2f, 0.5f }, ResponseCase { 5, 0.01f, 0.6f }));

    // The 6 dB highpass is what the one-pole lowpass leaves of its input, so the two outputs add
    // up to the input sample by sample, not just in magnitude. Each mode needs its own filter,
    // because processing a sample advances the state.
    TEST (SVFilter, SixDecibelLowpassAndHighpassSumToTheInput)
    {
        const auto x = tonetest::noise (1.0, 5000);
        // From 0.0001 to 0.499, the two limits FilterCutoff::normalise keeps to, so the sum is
        // checked at both ends. The resonance must make no difference, since the one-pole does not
        // use it.
        for (float fc : { 0.0001f, 0.003f, 0.05f, 0.3f, 0.499f })
            for (float res : { 0.0f, 0.85f })
            {
                SVFilter low, high;
                for (float v : x)
                    ASSERT_NEAR (low.process (v, fc, res, SVFilter::lowpass6) + high.process (v, fc, res, SVFilter::highpass6), v, 1e-6f)
                        << fc << " " << res;
            }
    }

    // Parameterised by the mode as an integer. The instantiation further down runs each of this
    // fixture's tests for modes 0 to 7.
    class SVFilterMode : public ::testing::TestWithParam<int> {};

    // Covers the four states of the two-pole stages and the one-pole's p. A NaN that gets into a
    // recursive state feeds itself back from sample to sample, so the states are worth checking
    // even where the output looks fine.
    bool statesFinite (const SVFilter& f)
    {
        const auto& s = f.getState();
        return std::isfinite (s.s1) && std::isfinite (s.s2) && std::isfinite (s.s3) && std::isfinite (s.s4) && std::isfinite (s.p);
    }

    // Two claims: a filter at rest answers a bad sample with zero, and a ringing one goes on
    // exactly as if it had been fed 0.0f. The second matters because silence must let the tail
    // decay and neither freeze nor reset it.
    TEST_P (SVFilterMode, NonFiniteInputIsTreatedAsSilence)
    {
        const int mode = GetParam();
        for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity() })
        {
            SVFilter fresh;
            EXPECT_EQ (fresh.process (bad, 0.1f, 0.5f, mode), 0.0f);
            EXPECT_TRUE (statesFinite (fresh));

            // Both get the same noise first, so that their states are equal and not zero. From
            // then on one gets the bad value and the other a true zero.
            SVFilter ringing, twin;
            for (float v : tonetest::noise (0.8, 300))
            {
                ringing.process (v, 0.1f, 0.8f, mode);
                twin.process (v, 0.1f, 0.8f, mode);
            }
            // Fifty bad samples in a row, because a wrong state shows only in later outputs.
            // Equality with the twin also rules out NaN, which compares unequal to everything.
            for (int i = 0; i < 50; ++i)
            {
                const float y = ringing.process (bad, 0.1f, 0.8f, mode);
                ASSERT_EQ (y, twin.process (0.0f, 0.1f, 0.8f, mode));
                ASSERT_TRUE (std::isfinite (y));
                ASSERT_TRUE (statesFinite (ringing));
            }
        }
    }

    // Noise of a million, with the resonance at its cap and a high cutoff. A linear filter would
    // pass on values of that order in many modes, so outputs within 2 and states within 8 show
    // that the filter limits what it stores and returns.
    TEST_P (SVFilterMode, OutputAndStatesStayBoundedUnderHugeInput)
    {
        const int mode = GetParam();
        SVFilter filter;
        for (float v : tonetest::noise (1.0e6, 2000))
        {
            const float y = filter.process (v, 0.3f, 0.9f, mode);
            ASSERT_LE (std::abs (y), 2.0f);
            const auto& s = filter.getState();
            // Only the four states of the two-pole stages are held to this bound; p is not among
            // them.
            for (float st : { s.s1, s.s2, s.s3, s.s4 })
                ASSERT_LE (std::abs (st), 8.0f);
        }
    }

    // A NaN cutoff and a NaN resonance take turns on one filter, with the other setting valid each
    // time. Any damage done by one call is carried by the states into the next, so a single bad
    // step would show in the outputs that follow.
    TEST_P (SVFilterMode, NonFiniteSettingsDoNotPoisonTheStates)
    {
        const int mode = GetParam();
        SVFilter filter;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        for (float v : tonetest::noise (0.5, 200))
        {
            ASSERT_TRUE (std::isfinite (filter.process (v, nan, 0.3f, mode)));
            ASSERT_TRUE (std::isfinite (filter.process (v, 0.1f, nan, mode)));
        }
        EXPECT_TRUE (statesFinite (filter));
    }

    // Exact equality is possible because the cap applies to the setting before any coefficient is
    // worked out: 1.0 and 7.0 both become 0.9, and so k = 0.29.
    TEST_P (SVFilterMode, ResonanceAboveNinetyHundredthsActsAsNinety)
    {
        const int mode = GetParam();
        const auto x = tonetest::noise (0.5, 2000);
        SVFilter capped, one, many, lower;
        // Guards against a filter that ignores resonance altogether, which would pass the
        // equalities as well. Single samples may agree by chance, so one difference anywhere in
        // the noise is enough.
        bool lowerDiffers = false;
        for (float v : x)
        {
            const float ref = capped.process (v, 0.05f, 0.9f, mode);
            ASSERT_EQ (one.process (v, 0.05f, 1.0f, mode), ref);
            ASSERT_EQ (many.process (v, 0.05f, 7.0f, mode), ref);
            lowerDiffers |= lower.process (v, 0.05f, 0.8f, mode) != ref;
        }
        if (mode != SVFilter::lowpass6 && mode != SVFilter::highpass6)   // the one-pole ignores resonance
        {
            EXPECT_TRUE (lowerDiffers);
        }
    }

    // The states are checked directly and then through behaviour: after a reset the used filter
    // must follow a fresh one exactly through new noise, which would also show up anything kept
    // outside getState.
    TEST_P (SVFilterMode, ResetClearsEveryState)
    {
        const int mode = GetParam();
        SVFilter filter, fresh;
        for (float v : tonetest::noise (0.5, 100))
            filter.process (v, 0.05f, 0.5f, mode);
        filter.reset();
        const auto& s = filter.getState();
        EXPECT_EQ (s.s1, 0.0f);
        EXPECT_EQ (s.s2, 0.0f);
        EXPECT_EQ (s.s3, 0.0f);
        EXPECT_EQ (s.s4, 0.0f);
        EXPECT_EQ (s.p, 0.0f);
        for (float v : tonetest::noise (0.5, 100, 7u))
            ASSERT_EQ (filter.process (v, 0.05f, 0.5f, mode), fresh.process (v, 0.05f, 0.5f, mode));
    }

    // Coefficients made once and reused must give the same as handing over cutoff and resonance
    // with each sample. Callers can therefore work them out once while the settings hold.
    TEST_P (SVFilterMode, SharedCoefficientsGiveTheSameResult)
    {
        const int mode = GetParam();
        const auto c = SVFilter::Coefficients::make (0.07f, 0.6f);
        SVFilter a, b;
        for (float v : tonetest::noise (0.5, 500))
            ASSERT_EQ (a.process (v, c, mode), b.process (v, 0.07f, 0.6f, mode));
    }

    // A bank of sixteen lanes runs beside sixteen single filters with the same coefficients and
    // inputs. Equality must be exact in each sample and in the final states, and bad values in
    // some lanes must not touch their neighbours.
    TEST_P (SVFilterMode, LanesGiveWhatSingleFiltersGive)
    {
        const int mode = GetParam();
        constexpr int lanes = 16;
        SVFilterLanes<lanes> bank;
        SVFilterLanes<lanes>::Coefficients c;
        SVFilter single[lanes];
        SVFilter::Coefficients each[lanes];
        for (int l = 0; l < lanes; ++l)
        {
            // Lane 0 starts at cutoff 0.002 without resonance, and lane 15 reaches 0.452 and 0.9,
            // so the lanes span nearly the usable range and a mix-up between lanes would show.
            each[l] = SVFilter::Coefficients::make (0.002f + 0.03f * (float) l, 0.06f * (float) l);
            c.set (l, each[l]);
        }
        std::vector<std::vector<float>> input;
        // Each lane has its own seed, and lane 3 is so loud that it must run into the filter's
        // limits while the others stay at normal levels. A NaN and an infinity follow in lanes 5
        // and 6, at different times.
        for (int l = 0; l < lanes; ++l)
            input.push_back (tonetest::noise (l == 3 ? 1.0e5 : 0.8, 3000, 100u + (unsigned) l));
        input[5][700] = std::numeric_limits<float>::quiet_NaN();
        input[6][900] = std::numeric_limits<float>::infinity();

        for (std::size_t t = 0; t < 3000; ++t)
        {
            // The bank writes its output over the frame, so the frame is filled anew for each
            // sample and the single filters read from input, which stays untouched.
            float frame[lanes];
            for (int l = 0; l < lanes; ++l)
                frame[l] = input[(std::size_t) l][t];
            bank.process (frame, c, mode);
            for (int l = 0; l < lanes; ++l)
                ASSERT_EQ (frame[l], single[l].process (input[(std::size_t) l][t], each[l], mode)) << "lane " << l << " sample " << t;
        }
        for (int l = 0; l < lanes; ++l)
        {
            const auto a = bank.laneState (l);
            const auto& b = single[l].getState();
            EXPECT_EQ (a.s1, b.s1);
            EXPECT_EQ (a.s2, b.s2);
            EXPECT_EQ (a.s3, b.s3);
            EXPECT_EQ (a.s4, b.s4);
            EXPECT_EQ (a.p, b.p);
        }
        // The states were compared above, so they may be cleared only now. Resetting a lane has to
        // clear the one-pole as well as the two-pole stage.
        bank.resetLane (2);
        EXPECT_EQ (bank.laneState (2).s1, 0.0f);
        EXPECT_EQ (bank.laneState (2).p, 0.0f);
    }

    // Whether each of `runs`, after SVFilterRun::process, holds the bits that one bank call per
    // sample gives in its rows and its bank: from `reference`, the banks as they were before
    // the runs, and `expected`, the rows as they were, with each run's coefficients and, in
    // its moving lanes, its moving ones.
    ::testing::AssertionResult runsMatchBanks (const std::vector<SVFilterRun>& runs, std::vector<SVFilterRun::Bank> reference,
                                               std::vector<std::vector<float>> expected, int mode, int samples)
    {
        constexpr int lanes = SVFilterRun::lanes;
        // Comparing bits is stricter than ==, which takes 0.0 and -0.0 as equal, and it also lets
        // two NaNs with the same bits match.
        const auto bits = [] (float f) { return std::bit_cast<std::uint32_t> (f); };
        for (std::size_t b = 0; b < runs.size(); ++b)
        {
            const SVFilterRun& run = runs[b];
            // A working copy, made once per run. Only the lanes in the mask are overwritten for
            // each sample, all from the same moving[s], while the others keep their held
            // coefficients. A mask of 0x11 means lanes 0 and 4.
            auto c = *run.coefficients;
            for (int s = 0; s < samples; ++s)
            {
                if (run.moving != nullptr)
                    for (int l = 0; l < lanes; ++l)
                        if ((run.movingLanes >> l) & 1u)
                            c.set (l, run.moving[s]);
                // Rows are interleaved: the value of lane l at sample s lies at s * lanes + l.
                // With eight lanes, value 43 is sample 5, lane 3. The bank works in place, which
                // is why reference and expected are taken by value.
                reference[b].process (expected[b].data() + s * lanes, c, mode);
            }
            for (std::size_t i = 0; i < expected[b].size(); ++i)
                if (bits (run.rows[i]) != bits (expected[b][i]))
                    return ::testing::AssertionFailure() << "bank " << b << " value " << i << ": " << run.rows[i] << " vs " << expected[b][i];
            // Equal rows are not enough. The next chunk starts from the banks' states, so a
            // difference in one of them would be heard only later.
            for (int l = 0; l < lanes; ++l)
            {
                const auto x = run.bank->laneState (l), y = reference[b].laneState (l);
                for (auto [u, v] : { std::pair { x.s1, y.s1 }, { x.s2, y.s2 }, { x.s3, y.s3 }, { x.s4, y.s4 }, { x.p, y.p } })
                    if (bits (u) != bits (v))
                        return ::testing::AssertionFailure() << "bank " << b << " lane " << l << ": state " << u << " vs " << v;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // Runs of several banks at once, some with lanes whose coefficients move every sample,
    // give exactly what one bank call per sample gives with those coefficients.
    TEST_P (SVFilterMode, RunsGiveWhatBanksGiveSampleBySample)
    {
        const int mode = GetParam();
        constexpr int lanes = SVFilterRun::lanes;
        constexpr int samples = 64;
        // Twenty-one passes pair each count from 1 to 7 with each of the three builds: pass 0 is
        // one bank in build 0, pass 20 is seven banks in build 2.
        for (int run = 0; run < 21; ++run)
        {
            const int count = 1 + run / 3;
            const Build running (run % 3);

            // All vectors get their full size before any pointer into them is taken. Growing one
            // later would leave the runs pointing at freed memory.
            std::vector<SVFilterRun::Bank> banks ((std::size_t) count), reference ((std::size_t) count);
            std::vector<SVFilterRun::Bank::Coefficients> coefficients ((std::size_t) count);
            std::vector<std::vector<float>> rows ((std::size_t) count), expected ((std::size_t) count);
            std::vector<SVFilter::Coefficients> moving (samples);
            // The moving cutoff climbs from 0.01 to 0.325 over the 64 samples. This one sequence
            // serves each bank that has moving lanes.
            for (int s = 0; s < samples; ++s)
                moving[(std::size_t) s] = SVFilter::Coefficients::make (0.01f + 0.005f * (float) s, 0.5f);
            std::vector<SVFilterRun> runs ((std::size_t) count);

            for (int b = 0; b < count; ++b)
            {
                const auto ub = (std::size_t) b;
                for (int l = 0; l < lanes; ++l)
                    coefficients[ub].set (l, SVFilter::Coefficients::make (0.003f + 0.05f * (float) l + 0.01f * (float) b, 0.1f * (float) l));
                // Bank 2 is far louder than the others, and bank 1 gets a NaN and an infinity, so
                // ordinary, loud and broken inputs share one call once there are three banks.
                rows[ub] = tonetest::noise (b == 2 ? 40.0 : 0.8, samples * lanes, 300u + (unsigned) b);
                if (b == 1)
                {
                    rows[ub][(std::size_t) (5 * lanes + 3)] = std::numeric_limits<float>::quiet_NaN();
                    rows[ub][(std::size_t) (9 * lanes + 6)] = -std::numeric_limits<float>::infinity();
                }
                // warm states, so that the runs start from where a previous chunk ended
                for (int t = 0; t < 50; ++t)
                {
                    float frame[lanes];
                    // The remainder runs from 0 to 10, which gives values from -1.5 to 1.5 that
                    // differ between lanes, samples and banks.
                    for (int l = 0; l < lanes; ++l)
                        frame[l] = 0.3f * (float) ((t * 7 + l * 3 + b) % 11) - 1.5f;
                    banks[ub].process (frame, coefficients[ub], mode);
                }
                // The snapshots are taken after the warm-up and before the runs, which overwrite
                // both the banks and the rows. They are the starting point that runsMatchBanks
                // computes from.
                reference[ub] = banks[ub];
                expected[ub] = rows[ub];
                runs[ub].bank = &banks[ub];
                runs[ub].rows = rows[ub].data();
                runs[ub].coefficients = &coefficients[ub];
                // Even banks move and odd ones hold, so from two banks on a single call has to
                // handle both kinds side by side.
                if (b % 2 == 0)
                {
                    runs[ub].moving = moving.data();
                    runs[ub].movingLanes = 0x11u; // lanes 0 and 4, as the voice's first copy
                }
            }

            SVFilterRun::process (runs.data(), count, mode, samples);
            ASSERT_TRUE (runsMatchBanks (runs, reference, expected, mode, samples)) << count << " runs (" << Build::name (run % 3) << ")";
        }
    }

    // A cutoff sweeping across the audible range on the first copy of each side, the others
    // held, at every resonance and rate, chunk lengths from 1 to 64: the baseline build and
    // the widest give the same bits, and both what one bank call per sample gives.
    TEST_P (SVFilterMode, SweepsGiveTheSameOnTheBaselineAndTheWidestBuild)
    {
        const int mode = GetParam();
        constexpr int lanes = SVFilterRun::lanes;
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (float res : { 0.0f, 0.3f, 0.7f, 0.85f, 1.0f })
                for (int length : { 1, 2, 3, 5, 8, 13, 21, 34, 55, 63, 64 })
                {
                    std::vector<float> levels ((std::size_t) length), cutoffs ((std::size_t) length);
                    // Levels climb from 0 to 63 / 64. With a base of 30 Hz and full amount the
                    // cutoff is 30 * 2^(5 * level), so the longest run goes from 30 Hz to about
                    // 909 Hz, and shorter ones cover the lower part of that.
                    for (int s = 0; s < length; ++s)
                        levels[(std::size_t) s] = (float) s / 64.0f;
                    FilterCutoff::normalisedRun (30.0f, levels.data(), 1.0f, rate, cutoffs.data(), length);
                    std::vector<SVFilter::Coefficients> moving ((std::size_t) length);
                    SVFilter::Coefficients::make (cutoffs.data(), res, moving.data(), length);

                    SVFilterRun::Bank::Coefficients held;
                    // Held lanes lie at 60 Hz times the square of l + 1: 60 Hz in lane 0, 240 Hz
                    // in lane 1 and 3840 Hz in lane 7. Lanes 0 and 4 are replaced by the moving
                    // coefficients during the run.
                    for (int l = 0; l < lanes; ++l)
                        held.set (l, SVFilter::Coefficients::make (FilterCutoff::normalise (60.0f * (float) (l + 1) * (float) (l + 1), rate), res));
                    const auto input = tonetest::noise (0.9, (std::size_t) (length * lanes), 40u + (unsigned) length);

                    std::vector<float> out[2];
                    SVFilterRun::Bank after[2];
                    for (int b = 0; b < 2; ++b)
                    {
                        const Build running (b == 1 ? 2 : 0); // the widest, then the baseline
                        SVFilterRun::Bank bank;
                        // Declared inside the loop because processing overwrites it with the
                        // output. Each bank must be warmed with the same values, or the builds
                        // would start from different states.
                        float warm[lanes] = { 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.75f, -0.5f, 0.25f };
                        bank.process (warm, held, mode);
                        out[b] = input;
                        SVFilterRun run { &bank, out[b].data(), &held, moving.data(), 0x11u };
                        SVFilterRun::process (&run, 1, mode, length);
                        after[b] = bank;
                    }

                    // Computed once for both builds, after the Build objects of the loop above
                    // have gone out of scope. Its warm-up has to repeat theirs exactly.
                    SVFilterRun::Bank reference;
                    float warm[lanes] = { 0.5f, -0.25f, 0.125f, 1.0f, -1.0f, 0.75f, -0.5f, 0.25f };
                    reference.process (warm, held, mode);
                    auto expected = input;
                    for (int s = 0; s < length; ++s)
                    {
                        auto c = held;
                        // These two lanes must stay the ones in the 0x11 mask handed to the runs
                        // above.
                        c.set (0, moving[(std::size_t) s]);
                        c.set (4, moving[(std::size_t) s]);
                        reference.process (expected.data() + s * lanes, c, mode);
                    }
                    for (std::size_t i = 0; i < expected.size(); ++i)
                    {
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (out[0][i]), std::bit_cast<std::uint32_t> (expected[i]))
                            << rate << " Hz, resonance " << res << ", length " << length << " value " << i;
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (out[1][i]), std::bit_cast<std::uint32_t> (expected[i]))
                            << rate << " Hz, resonance " << res << ", length " << length << " value " << i << " (baseline)";
                    }
                    for (int l = 0; l < lanes; ++l)
                        for (const auto& a : after)
                        {
                            const auto x = a.laneState (l), y = reference.laneState (l);
                            for (auto [u, v] : { std::pair { x.s1, y.s1 }, { x.s2, y.s2 }, { x.s3, y.s3 }, { x.s4, y.s4 }, { x.p, y.p } })
                                ASSERT_EQ (std::bit_cast<std::uint32_t> (u), std::bit_cast<std::uint32_t> (v)) << "lane " << l;
                        }
                }
    }

    // A coefficient run made without the one-pole has every other field's bits and a zero
    // one-pole; modes that do not read it filter a sweep with it to the bits the full run
    // gives, on the baseline build and the widest.
    TEST_P (SVFilterMode, CoefficientRunsWithoutTheOnePoleFilterTheSame)
    {
        const int mode = GetParam();
        constexpr int lanes = SVFilterRun::lanes;
        // usesOnePole decides whether a caller may leave the one-pole out, so it has to be true
        // for the two 6 dB modes and false for the rest.
        EXPECT_EQ (SVFilter::usesOnePole (mode), mode == SVFilter::lowpass6 || mode == SVFilter::highpass6);
        for (float res : { 0.0f, 0.6f, 0.85f })
            for (int length : { 1, 2, 7, 16, 33, 64 })
            {
                std::vector<float> levels ((std::size_t) length), cutoffs ((std::size_t) length);
                // Here the sweep falls: with amount 0.9 the cutoff starts at 40 * 2^4.5, about 905
                // Hz, and comes down to about 42 Hz in the longest run.
                for (int s = 0; s < length; ++s)
                    levels[(std::size_t) s] = 1.0f - (float) s / 64.0f;
                FilterCutoff::normalisedRun (40.0f, levels.data(), 0.9f, 48000.0, cutoffs.data(), length);
                std::vector<SVFilter::Coefficients> full ((std::size_t) length), lean ((std::size_t) length);
                SVFilter::Coefficients::make (cutoffs.data(), res, full.data(), length);
                // The last argument leaves out the one-pole coefficient; the other fields must
                // come out as before, down to the bit.
                SVFilter::Coefficients::make (cutoffs.data(), res, lean.data(), length, false);
                for (std::size_t s = 0; s < full.size(); ++s)
                {
                    const auto& f = full[s];
                    const auto& l = lean[s];
                    for (auto [u, v] : { std::pair { f.g, l.g }, { f.k, l.k }, { f.a1, l.a1 }, { f.a2, l.a2 }, { f.a3, l.a3 } })
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (u), std::bit_cast<std::uint32_t> (v)) << "sample " << s;
                    // Zero bits mean a positive zero, so a negative zero fails as well. The full
                    // run's value must be above zero, or the comparison would not show that
                    // anything was left out.
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (l.onePole), 0u);
                    ASSERT_GT (f.onePole, 0.0f);
                }
                // The 6 dB modes do read the one-pole, so with the lean coefficients their output
                // would differ. For them only the coefficient checks above apply.
                if (SVFilter::usesOnePole (mode))
                    continue;

                SVFilterRun::Bank::Coefficients held;
                for (int l = 0; l < lanes; ++l)
                    held.set (l, SVFilter::Coefficients::make (0.01f * (float) (l + 1), res));
                const auto input = tonetest::noise (0.9, (std::size_t) (length * lanes), 70u + (unsigned) length);
                for (int b = 0; b < 2; ++b)
                {
                    const Build running (b == 1 ? 2 : 0); // the widest, then the baseline
                    std::vector<float> out[2];
                    // The bank and the rows start afresh for each set, so the kind of moving
                    // coefficients is the only difference between the two outputs.
                    for (int which = 0; which < 2; ++which)
                    {
                        SVFilterRun::Bank bank;
                        out[which] = input;
                        SVFilterRun run { &bank, out[which].data(), &held, which == 0 ? full.data() : lean.data(), 0x11u };
                        SVFilterRun::process (&run, 1, mode, length);
                    }
                    for (std::size_t i = 0; i < input.size(); ++i)
                        ASSERT_EQ (std::bit_cast<std::uint32_t> (out[0][i]), std::bit_cast<std::uint32_t> (out[1][i]))
                            << "resonance " << res << ", length " << length << " value " << i << (b == 1 ? " (baseline)" : "");
                }
            }
    }

    // Denormals flushed to zero and read as zero, as on the audio thread, while it lives.
    struct DenormalsFlushed
    {
        explicit DenormalsFlushed (bool on) : saved (_mm_getcsr())
        {
            // The two bits are flush-to-zero (0x8000) for results and denormals-are-zero (0x0040)
            // for operands. Passing false clears both instead of leaving them alone, so "kept"
            // holds whatever the caller had set.
            _mm_setcsr (on ? (saved | 0x8040u) : (saved & ~0x8040u));
        }
        ~DenormalsFlushed() { _mm_setcsr (saved); }
        // A second copy would write the saved value back at a time of its own and could end the
        // setting too early.
        DenormalsFlushed (const DenormalsFlushed&) = delete;
        DenormalsFlushed& operator= (const DenormalsFlushed&) = delete;
        const unsigned saved;
    };

    // Inputs and states about the size of the smallest normal floats, so that the stages'
    // products and sums are denormal: in every build, with denormals kept or flushed, runs
    // give what one bank call per sample gives under the same setting.
    TEST_P (SVFilterMode, RunsOfTinyValuesGiveWhatBanksGive)
    {
        const int mode = GetParam();
        constexpr int lanes = SVFilterRun::lanes;
        constexpr int samples = 48;
        for (int count : { 3, 4 })
            for (int build = 0; build < 3; ++build)
                for (bool flushed : { false, true })
                {
                    const Build running (build);
                    // Set before the coefficients are made and the banks warmed, so that
                    // everything in this pass happens under the one setting.
                    const DenormalsFlushed denormals (flushed);
                    std::vector<SVFilterRun::Bank> banks ((std::size_t) count);
                    std::vector<SVFilterRun::Bank::Coefficients> coefficients ((std::size_t) count);
                    std::vector<std::vector<float>> rows ((std::size_t) count);
                    std::vector<SVFilter::Coefficients> moving (samples);
                    for (int s = 0; s < samples; ++s)
                        moving[(std::size_t) s] = SVFilter::Coefficients::make (0.002f + 0.009f * (float) s, 0.8f);
                    std::vector<SVFilterRun> runs ((std::size_t) count);
                    for (int b = 0; b < count; ++b)
                    {
                        const auto ub = (std::size_t) b;
                        for (int l = 0; l < lanes; ++l)
                            coefficients[ub].set (l, SVFilter::Coefficients::make (0.0005f + 0.06f * (float) l + 0.003f * (float) b, 0.11f * (float) l));
                        // The smallest normal float is about 1.18e-38. Noise scaled to 3e-38 lies
                        // close to it, so multiplying by a coefficient well below one takes it
                        // into the denormals.
                        rows[ub] = tonetest::noise (3.0e-38, samples * lanes, 700u + (unsigned) b);
                        const auto warm = tonetest::noise (2.0e-38, 30 * lanes, 800u + (unsigned) b);
                        for (int t = 0; t < 30; ++t)
                        {
                            float frame[lanes];
                            std::copy (warm.begin() + t * lanes, warm.begin() + (t + 1) * lanes, frame);
                            banks[ub].process (frame, coefficients[ub], mode);
                        }
                        // In the order bank, rows, coefficients, moving coefficients, mask. Odd
                        // banks get a null pointer together with an empty mask.
                        runs[ub] = { &banks[ub], rows[ub].data(), &coefficients[ub], b % 2 == 0 ? moving.data() : nullptr, b % 2 == 0 ? 0x11u : 0u };
                    }
                    const auto reference = banks;
                    const auto expected = rows;
                    SVFilterRun::process (runs.data(), count, mode, samples);
                    // The comparison runs its bank calls here, so it has to happen while the
                    // denormal setting is still alive. Under another setting the reference would
                    // round tiny values differently.
                    ASSERT_TRUE (runsMatchBanks (runs, reference, expected, mode, samples))
                        << Build::name (build) << (flushed ? ", flushed" : ", kept") << ", " << count << " banks";
                }
    }

    // The range is half open: modes 0 to 7, the same eight that the response cases use.
    INSTANTIATE_TEST_SUITE_P (SVFilter, SVFilterMode, ::testing::Range (0, 8));

    // Runs take a shorter way when nothing in them can overflow; in every build, whatever the
    // inputs, states and coefficients, they give what one bank call per sample gives. Each case
    // sets up `count` banks; some get a disturbance that rules the shorter way out for their group.
    struct RunEdgeCase
    {
        int count;
        int samples;
        // Bit l stands for lane l: 0x11 is lanes 0 and 4, 0x81 lanes 0 and 7, and 0xff all of the
        // lowest eight.
        unsigned movingLanes;   // for the banks with moving coefficients
        int disturbed;          // bank given the disturbance, or -1
        int disturbance;        // 0 NaN input, 1 infinite input, 2 input of 1e30, 3 input of 1e15,
                                // 4 state above 8, 5 one-pole coefficient above 1, 6 a huge k,
                                // 7 a NaN moving coefficient, 8 a negative one-pole moving coefficient,
                                // 9 a one-pole state of 1e30
        int movingEvery = 3;    // every how many banks has moving coefficients (as a voice's first copy)
    };

    // The tuple holds the mode, the case and the build, in the order in which Combine lists them
    // below.
    class SVFilterRunEdges : public ::testing::TestWithParam<std::tuple<int, RunEdgeCase, int>> {};

    TEST_P (SVFilterRunEdges, RunsGiveWhatBanksGive)
    {
        const int mode = std::get<0> (GetParam());
        const auto e = std::get<1> (GetParam());
        const Build running (std::get<2> (GetParam()));
        constexpr int lanes = SVFilterRun::lanes;
        const auto count = (std::size_t) e.count;
        const auto samples = (std::size_t) e.samples;

        std::vector<SVFilterRun::Bank> banks (count);
        std::vector<SVFilterRun::Bank::Coefficients> coefficients (count);
        std::vector<std::vector<float>> rows (count);
        // One sequence per bank, unlike the tests above, so that a disturbed moving coefficient
        // stays with the bank it was put into.
        std::vector<std::vector<SVFilter::Coefficients>> moving (count);
        std::vector<SVFilterRun> runs (count);
        for (std::size_t b = 0; b < count; ++b)
        {
            for (int l = 0; l < lanes; ++l)
                coefficients[b].set (l, SVFilter::Coefficients::make (0.001f + 0.06f * (float) l + 0.007f * (float) b, 0.12f * (float) l));
            rows[b] = tonetest::noise (b == 1 ? 3.0e4 : 1.5, samples * lanes, 900u + (unsigned) b);
            // warm states
            for (int t = 0; t < 40; ++t)
            {
                float frame[lanes];
                for (int l = 0; l < lanes; ++l)
                    frame[l] = 0.4f * (float) ((t * 5 + l * 3 + (int) b) % 9) - 1.6f;
                banks[b].process (frame, coefficients[b], mode);
            }
            // With the default of 3, banks 0, 3 and 6 move; with 1 each bank does, and with 2 the
            // even ones.
            if (b % (std::size_t) e.movingEvery == 0)
            {
                // The cutoff swings between 0 and 0.45 and starts at 0 in bank 0, so the sequence
                // also passes through values that are clamped at the bottom.
                for (std::size_t s = 0; s < samples; ++s)
                    moving[b].push_back (SVFilter::Coefficients::make (0.45f * std::abs (std::sin (0.3f * (float) s + (float) b)), 0.7f));
                // Taken only after the last push_back, since growing the vector may move its
                // contents.
                runs[b].moving = moving[b].data();
                runs[b].movingLanes = e.movingLanes;
            }
            runs[b].bank = &banks[b];
            runs[b].rows = rows[b].data();
            runs[b].coefficients = &coefficients[b];
        }

        // Applied after the warm-up, so the disturbed states reach the run as they are set here,
        // and before the snapshots, so the reference starts from the same disturbance. The runs
        // point into these vectors and need no update.
        if (e.disturbed >= 0)
        {
            const auto b = (std::size_t) e.disturbed;
            // Lane 5 at the middle sample: with eight lanes and 41 samples that is 20 * 8 + 5 =
            // 165. Samples on both sides of it are undisturbed.
            const std::size_t at = (samples / 2) * lanes + 5;
            const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
            switch (e.disturbance)
            {
                case 0: rows[b][at] = nan; break;
                // One infinity sits in the middle of the run and one in its very first value, so
                // the run has to cope both at its start and on the way.
                case 1: rows[b][at] = -inf; rows[b][0] = inf; break;
                case 2: rows[b][at] = 1.0e30f; rows[b][at + 1] = -1.0e30f; break;
                case 3: rows[b][at] = -1.0e15f; break;
                // Both values lie beyond 8, the bound that the huge input test sets for states,
                // with opposite signs and in different fields and lanes.
                case 4: banks[b].stateField (1)[2] = 50.0f; banks[b].stateField (2)[6] = -9.0f; break;
                // The one-pole coefficient is g / (1 + g), which stays below 1 for a positive g,
                // so 1.7 can only come from being set by hand.
                case 5: coefficients[b].onePole[3] = 1.7f; break;
                // Changing k and a2 alone also breaks their relation to the other coefficients.
                // The run must still follow the bank with the values as they stand.
                case 6: coefficients[b].k[4] = 3.0e4f; coefficients[b].a2[4] = 0.9f; break;
                // This case and the next write into the bank's moving sequence, which is empty for
                // banks without one. A disturbed bank must therefore be a multiple of movingEvery,
                // as bank 3 is with the default of 3.
                case 7: moving[b][samples / 2].a1 = nan; break;
                case 8: moving[b][samples / 3].onePole = -0.5f; break;
                case 9: banks[b].stateField (4)[1] = 1.0e30f; break;
                default: break;
            }
        }

        // From here on nothing may change the banks or the rows but the run itself.
        const auto reference = banks;
        const auto expected = rows;
        SVFilterRun::process (runs.data(), e.count, mode, e.samples);
        ASSERT_TRUE (runsMatchBanks (runs, reference, expected, mode, e.samples));
    }

    // Eight modes, twenty-four cases and three builds make 576 tests. Counts go up to nine banks
    // and lengths from 1 to 64 samples; a disturbed bank of -1 leaves the case undisturbed, and a
    // sixth value replaces the default movingEvery.
    INSTANTIATE_TEST_SUITE_P (
        SVFilter, SVFilterRunEdges,
        ::testing::Combine (::testing::Range (0, 8),
                            ::testing::Values (RunEdgeCase { 1, 1, 0x11u, -1, 0 }, RunEdgeCase { 2, 17, 0x11u, -1, 0 },
                                               RunEdgeCase { 3, 64, 0xffu, -1, 0 }, RunEdgeCase { 4, 63, 0x81u, -1, 0 },
                                               RunEdgeCase { 5, 33, 0x11u, -1, 0 }, RunEdgeCase { 9, 64, 0x11u, -1, 0 },
                                               RunEdgeCase { 5, 41, 0x11u, 1, 0 }, RunEdgeCase { 4, 64, 0x11u, 2, 1 },
                                               RunEdgeCase { 3, 29, 0x11u, 0, 2 }, RunEdgeCase { 5, 64, 0x11u, 4, 3 },
                                               RunEdgeCase { 2, 64, 0x11u, 1, 4 }, RunEdgeCase { 4, 37, 0x11u, 3, 5 },
                                               RunEdgeCase { 1, 64, 0x11u, 0, 6 }, RunEdgeCase { 5, 64, 0x11u, 3, 7 },
                                               RunEdgeCase { 3, 50, 0x11u, 0, 8 }, RunEdgeCase { 6, 7, 0x11u, 5, 2 },
                                               RunEdgeCase { 4, 64, 0x11u, 2, 9 }, RunEdgeCase { 2, 64, 0x01u, -1, 0 },
                                               RunEdgeCase { 3, 40, 0x10u, 1, 0 }, RunEdgeCase { 2, 33, 0x66u, 0, 7 },
                                               RunEdgeCase { 4, 64, 0x11u, -1, 0, 1 }, RunEdgeCase { 5, 19, 0x11u, 3, 7, 1 },
                                               RunEdgeCase { 8, 64, 0x11u, -1, 0, 2 }, RunEdgeCase { 6, 31, 0x81u, 2, 4, 2 }),
                            ::testing::Range (0, 3)));


    TEST (SVFilter, SwitchingModesKeepsTheFirstStage)
    {
        // lowpass 12, highpass 12, bandpass and notch all read the first stage: a filter that
        // changes between them mid-stream gives what one that never changed gives.
        const auto x = tonetest::noise (0.5, 4000);
        const int modes[] = { SVFilter::lowpass12, SVFilter::highpass12, SVFilter::bandpass, SVFilter::notch };
        SVFilter switching;
        // All four run on each sample although only one output is used. Their states have to keep
        // up with the input, so that each is ready when its mode comes round.
        SVFilter steady[4];
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            // The mode changes every 500 samples, so in 4000 samples each of the four has two
            // turns. Sample 1700 gives 1700 / 500 = 3, the notch.
            const int m = (int) ((i / 500) % 4);
            float expected = 0.0f;
            for (int j = 0; j < 4; ++j)
            {
                const float y = steady[j].process (x[i], 0.04f, 0.7f, modes[j]);
                if (j == m)
                    expected = y;
            }
            ASSERT_EQ (switching.process (x[i], 0.04f, 0.7f, modes[m]), expected) << i;
        }
    }

    // tan (pi * fc) grows without limit towards 0.5 and turns negative beyond it, so the cutoff
    // has to be held below that. Both reference cutoffs already give the limiting coefficient,
    // which is why values further out must equal them exactly.
    TEST (SVFilter, CutoffIsClampedToTheUsableRange)
    {
        const auto top = SVFilter::Coefficients::make (0.4998f, 0.3f);
        const auto bottom = SVFilter::Coefficients::make (0.0002f, 0.3f);
        for (float fc : { 0.5f, 0.7f, 100.0f })
            EXPECT_EQ (SVFilter::Coefficients::make (fc, 0.3f).g, top.g) << fc;
        for (float fc : { 0.0001f, 0.0f, -1.0f })
            EXPECT_EQ (SVFilter::Coefficients::make (fc, 0.3f).g, bottom.g) << fc;
        // A cutoff inside the range must pass unclamped: tan (0.314) is about 0.325.
        EXPECT_NEAR (SVFilter::Coefficients::make (0.1f, 0.3f).g, std::tan (pi * 0.1), 1e-6);
    }

    TEST (SVFilter, CoefficientRunsMatchOneAtATime)
    {
        std::vector<float> cutoffs;
        // From -0.01 to 0.5115 in steps of 0.0035. The first three are negative, so the run of
        // length 3 lies wholly below the range, and the fourth, 0.0005, is the first inside it.
        for (int i = 0; i < 150; ++i)
            cutoffs.push_back (-0.01f + 0.0035f * (float) i);   // below, across and above the range
        // Last in the list, so only the full length of 151 reaches it.
        cutoffs.push_back (std::numeric_limits<float>::quiet_NaN());
        // A run and a single call must agree to the bit in each build, including for resonances
        // above the cap and NaN. Otherwise the sound would depend on how a block is divided.
        for (int build = 0; build < 3; ++build)
            for (float res : { 0.0f, 0.3f, 0.9f, 2.0f, std::numeric_limits<float>::quiet_NaN() })
                for (int length : { (int) cutoffs.size(), 3, 4, 5, 64, 67 })
                {
                    const Build running (build);
                    std::vector<SVFilter::Coefficients> run ((std::size_t) length);
                    SVFilter::Coefficients::make (cutoffs.data(), res, run.data(), length);
                    for (std::size_t i = 0; i < (std::size_t) length; ++i)
                    {
                        const auto one = SVFilter::Coefficients::make (cutoffs[i], res);
                        for (auto [u, v] : { std::pair { run[i].g, one.g }, { run[i].k, one.k }, { run[i].a1, one.a1 },
                                             { run[i].a2, one.a2 }, { run[i].a3, one.a3 }, { run[i].onePole, one.onePole } })
                            ASSERT_EQ (std::bit_cast<std::uint32_t> (u), std::bit_cast<std::uint32_t> (v))
                                << Build::name (build) << ", length " << length << " at " << i;
                    }
                }
    }

    // ---- cutoff as the voice computes it ------------------------------------------------

    // Every build's runs against one sample at a time, bit for bit, with the opening limited
    // at 20 Hz and 20 kHz and the normalised cutoff at both of its ends (rates of 8 kHz and
    // 1 MHz), and stray levels (negative, above one, NaN).
    TEST (FilterCutoff, NormalisedRunsMatchOneAtATime)
    {
        std::vector<float> levels;
        // An even climb from 0 to exactly 1, so both ends of the envelope are included.
        for (int i = 0; i < 100; ++i)
            levels.push_back ((float) i / 99.0f);
        // Each goes in at index 17 and pushes the earlier ones along, so they end up as NaN, 2.5
        // and -3 amid ordinary levels. The position is taken anew from begin() each time, because
        // an insertion may move the contents.
        for (float stray : { -3.0f, 2.5f, std::numeric_limits<float>::quiet_NaN() })
            levels.insert (levels.begin() + 17, stray);
        for (int build = 0; build < 3; ++build)
            for (double rate : { 8000.0, 44100.0, 1.0e6 })
                for (float amount : { 0.0f, 0.001f, 0.3f, 1.0f })
                    for (float base : { 5.0f, 20.0f, 400.0f, 5000.0f, 19000.0f })
                    {
                        const Build running (build);
                        std::vector<float> run (levels.size());
                        FilterCutoff::normalisedRun (base, levels.data(), amount, rate, run.data(), (int) levels.size());
                        // The single path has two steps, first the envelope's opening in Hz and
                        // then the division by the rate, each with its own limits. The run has to
                        // apply both in that order.
                        for (std::size_t i = 0; i < levels.size(); ++i)
                            ASSERT_EQ (std::bit_cast<std::uint32_t> (run[i]),
                                       std::bit_cast<std::uint32_t> (FilterCutoff::normalise (FilterCutoff::modulated (base, levels[i], amount), rate)))
                                << Build::name (build) << ", " << rate << " Hz, " << amount << " " << base << " " << i;
                    }
    }

    // Runs whose values are all the same (a held envelope) are worked out once; runs that
    // differ anywhere are not. Either way they give what one sample at a time gives, on the
    // baseline build and the widest, at every chunk length and rate.
    TEST (FilterCutoff, HeldAndMovingRunsMatchOneAtATime)
    {
        for (int build = 0; build < 3; ++build)
        {
            const Build running (build);
            for (double rate : { 44100.0, 48000.0, 96000.0 })
                for (int length = 1; length <= 64; ++length)
                    for (int differsAt : { -1, 0, length / 2, length - 1 })
                        for (float level : { 0.0f, 0.37f, 1.0f })
                        {
                            std::vector<float> levels ((std::size_t) length, level);
                            // Differs from each of the levels used: 0 becomes 0.01, 0.37 becomes
                            // 0.195 and 1 becomes 0.51.
                            if (differsAt >= 0)
                                levels[(std::size_t) differsAt] = level * 0.5f + 0.01f;
                            std::vector<float> cutoffs ((std::size_t) length);
                            // An amount of 0.8 opens by up to four octaves, so level 1 gives 700 *
                            // 16 = 11200 Hz, inside the limits. Clamping therefore cannot hide the
                            // odd value.
                            FilterCutoff::normalisedRun (700.0f, levels.data(), 0.8f, rate, cutoffs.data(), length);
                            for (float res : { 0.0f, 0.5f, 0.85f, 1.0f })
                            {
                                std::vector<SVFilter::Coefficients> run ((std::size_t) length);
                                SVFilter::Coefficients::make (cutoffs.data(), res, run.data(), length);
                                for (std::size_t i = 0; i < (std::size_t) length; ++i)
                                {
                                    const float fc = FilterCutoff::normalise (FilterCutoff::modulated (700.0f, levels[i], 0.8f), rate);
                                    // The cutoffs are compared before the coefficients made from
                                    // them, so a failure tells which of the two stages went wrong.
                                    ASSERT_EQ (std::bit_cast<std::uint32_t> (cutoffs[i]), std::bit_cast<std::uint32_t> (fc))
                                        << rate << " Hz, length " << length << " at " << i;
                                    const auto one = SVFilter::Coefficients::make (fc, res);
                                    for (auto [u, v] : { std::pair { run[i].g, one.g }, { run[i].k, one.k }, { run[i].a1, one.a1 },
                                                         { run[i].a2, one.a2 }, { run[i].a3, one.a3 }, { run[i].onePole, one.onePole } })
                                        ASSERT_EQ (std::bit_cast<std::uint32_t> (u), std::bit_cast<std::uint32_t> (v))
                                            << rate << " Hz, length " << length << " at " << i << " (" << Build::name (build) << ")";
                                }
                            }
                        }
        }
    }

    TEST (FilterCutoff, NormalisedCutoffIsLimitedToJustBelowHalfTheRate)
    {
        // 20 kHz is only 0.4535 of 44.1 kHz; the limit shows at lower host rates
        EXPECT_FLOAT_EQ (FilterCutoff::normalise (20000.0f, 44100.0), 20000.0f / 44100.0f);
        // 20000 / 22050 is 0.907 and 20000 / 32000 is 0.625; both are cut to 0.499.
        EXPECT_FLOAT_EQ (FilterCutoff::normalise (20000.0f, 22050.0), 0.499f);
        EXPECT_FLOAT_EQ (FilterCutoff::normalise (20000.0f, 32000.0), 0.499f);
        EXPECT_FLOAT_EQ (FilterCutoff::normalise (4800.0f, 48000.0), 0.1f);
        // 2 / 48000 is about 0.00004, below the lower limit of 0.0001.
        EXPECT_FLOAT_EQ (FilterCutoff::normalise (2.0f, 48000.0), 0.0001f);
    }

    // This cap is tighter than the filter's own at 0.9: through it k goes no lower than 2 - 1.9 *
    // 0.85 = 0.385, where the filter alone would allow 0.29.
    TEST (FilterCutoff, VoiceResonanceIsCappedAtEightyFiveHundredths)
    {
        EXPECT_FLOAT_EQ (FilterCutoff::resonance (1.0f), 0.85f);
        EXPECT_FLOAT_EQ (FilterCutoff::resonance (0.85f), 0.85f);
        EXPECT_FLOAT_EQ (FilterCutoff::resonance (0.3f), 0.3f);
    }

    struct BaseCase
    {
        float hz;
        bool keyTrack;
        int note;
        double expected;
    };

    class FilterCutoffBase : public ::testing::TestWithParam<BaseCase> {};

    // With key tracking the cutoff is multiplied by 2^((note - 48) / 12), so note 48 leaves it
    // alone, 60 doubles it and 36 halves it. The tolerance is relative, as the expected values
    // range from 20 to 20000 Hz.
    TEST_P (FilterCutoffBase, FollowsTheNoteAroundC3)
    {
        const auto c = GetParam();
        EXPECT_NEAR (FilterCutoff::base (c.hz, c.keyTrack, c.note), c.expected, 1e-5 * c.expected);
    }

    // Without tracking the note is ignored, so note 60 stays at 5000. The last two cases pass the
    // limits: 15000 at note 72 would be 60000 and is held at 20000, and 30 at note 0 would be
    // 1.875 and is raised to 20.
    INSTANTIATE_TEST_SUITE_P (FilterCutoff, FilterCutoffBase,
                              ::testing::Values (BaseCase { 5000.0f, false, 60, 5000.0 },
                                                 BaseCase { 5000.0f, true, 48, 5000.0 },
                                                 BaseCase { 5000.0f, true, 60, 10000.0 },
                                                 BaseCase { 5000.0f, true, 36, 2500.0 },
                                                 BaseCase { 440.0f, true, 55, 440.0 * std::exp2 (7.0 / 12.0) },
                                                 BaseCase { 15000.0f, true, 72, 20000.0 },     // clamped above
                                                 BaseCase { 30.0f, true, 0, 20.0 }));          // and below

    struct EnvelopeCase
    {
        float base, level, amount;
        double expected;
    };

    class FilterCutoffEnvelope : public ::testing::TestWithParam<EnvelopeCase> {};

    // The opening multiplies the base by 2^(5 * level * amount): level and amount of 1 give a
    // factor of 32, and half the level gives 2^2.5, about 5.66.
    TEST_P (FilterCutoffEnvelope, OpensUpToFiveOctaves)
    {
        const auto c = GetParam();
        EXPECT_NEAR (FilterCutoff::modulated (c.base, c.level, c.amount), c.expected, 1e-5 * c.expected);
    }

    // 1000 Hz fully opened would be 32000 and is held at 20000. An amount of 0.001 counts as off:
    // applied, it would give about 100.35, well outside the tolerance of 0.001 Hz, while 0.002
    // does act and gives about 100.70.
    INSTANTIATE_TEST_SUITE_P (FilterCutoff, FilterCutoffEnvelope,
                              ::testing::Values (EnvelopeCase { 100.0f, 1.0f, 1.0f, 3200.0 },
                                                 EnvelopeCase { 100.0f, 0.5f, 1.0f, 100.0 * std::exp2 (2.5) },
                                                 EnvelopeCase { 100.0f, 0.0f, 1.0f, 100.0 },
                                                 EnvelopeCase { 1000.0f, 1.0f, 1.0f, 20000.0 },   // clamped
                                                 EnvelopeCase { 100.0f, 1.0f, 0.001f, 100.0 },    // at the threshold: off
                                                 EnvelopeCase { 100.0f, 1.0f, 0.002f, 100.0 * std::exp2 (0.01) }));
}
