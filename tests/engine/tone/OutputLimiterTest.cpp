// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputLimiter.h"

#include "engine/tone/ToneSignals.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace
{
    // A juce::dsp::Limiter set up the way the output stage's limiter must behave.
    struct JuceLimiter
    {
        // The rate must be known before the release time can be turned into a per-sample factor,
        // so prepare comes first and reset last.
        JuceLimiter (double rate, int channels, float thresholdDb, float releaseMs)
        {
            juce::dsp::ProcessSpec spec { rate, 512, (juce::uint32) channels };
            limiter.prepare (spec);
            limiter.setThreshold (thresholdDb);
            limiter.setRelease (releaseMs);
            limiter.reset();   // ends the make-up gain ramp that setThreshold starts
        }

        // Works in place. Without a right side the block has one channel, and the limiter leaves
        // the state of its second channel as it was.
        void process (float* left, float* right, int n)
        {
            float* channels[] = { left, right };
            juce::dsp::AudioBlock<float> block (channels, right != nullptr ? 2u : 1u, (size_t) n);
            limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        juce::dsp::Limiter<float> limiter;
    };

    // Quiet passages, loud bursts, exact silence and sudden jumps, different on each side.
    std::vector<float> varied (std::uint32_t seed, double scale)
    {
        std::vector<float> x;
        const double levels[] = { 0.05, 0.6, 3.0, 0.0, 1.2, 0.0, 8.0, 0.2, 0.95, 0.0 };
        // Moves on at each noise stretch, so these get different seeds and the tones that follow
        // get different frequencies.
        std::uint32_t k = 0;
        for (double level : levels)
        {
            const auto part = level == 0.0 ? std::vector<float> (9000, 0.0f)
                                           : tonetest::noise (level * scale, 6000, seed + k++);
            x.insert (x.end(), part.begin(), part.end());
            // Runs for silent levels too, where it adds 3000 more zeros: a silence lasts 12000
            // samples and any other stretch 9000. The ten levels make 99000 samples in all.
            const auto tone = tonetest::sine (0.003 + 0.001 * k, level * scale, 3000);
            x.insert (x.end(), tone.begin(), tone.end());
        }
        return x;
    }

    struct LimiterCase
    {
        double rate;
        float thresholdDb;
        float releaseMs;
        // None of the sizes used divides the 99000 samples evenly, so each case also ends with a
        // shorter chunk. With 17, for example, 9 samples are left.
        int chunk;
    };

    class OutputLimiterMatchesJuce : public ::testing::TestWithParam<LimiterCase> {};

    TEST_P (OutputLimiterMatchesJuce, SampleBySampleOnBothSides)
    {
        const auto c = GetParam();
        OutputLimiter ours;
        ours.prepare (c.rate, c.thresholdDb, c.releaseMs);
        JuceLimiter reference (c.rate, 2, c.thresholdDb, c.releaseMs);

        // Different noise and different loudness on each side, so that swapped channels or a gain
        // shared between them would show.
        auto l = varied (1u, 1.0), r = varied (50u, 0.7);
        // Copied before any processing, because both limiters overwrite their input.
        auto refL = l, refR = r;
        for (std::size_t start = 0; start < l.size(); start += (std::size_t) c.chunk)
        {
            const int n = (int) std::min<std::size_t> ((std::size_t) c.chunk, l.size() - start);
            ours.process (l.data() + start, r.data() + start, n);
            reference.process (refL.data() + start, refR.data() + start, n);
        }
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], refL[i], 1e-6f) << i;
            ASSERT_NEAR (r[i], refR[i], 1e-6f) << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P (OutputLimiter, OutputLimiterMatchesJuce,
                              ::testing::Values (LimiterCase { 48000.0, -1.0f, 100.0f, 64 },
                                                 LimiterCase { 48000.0, -1.0f, 100.0f, 17 },
                                                 LimiterCase { 44100.0, -1.0f, 100.0f, 512 },
                                                 LimiterCase { 96000.0, -6.0f, 30.0f, 64 }));

    // Slow swells through the 4:1 stage's whole range above its threshold (-10 dB) and on into
    // the 1000:1 stage, a different level on each side: the gains must be juce's powers to
    // within a rounding or two, not just within the broad tolerance above.
    TEST (OutputLimiter, CompressionGainsMatchJuceClosely)
    {
        // From just above the first threshold (0.35 is about -9.1 dB) to far into the second stage
        // (12 is about +21.6 dB).
        const float peaks[] = { 0.35f, 0.5f, 0.9f, 1.5f, 3.0f, 12.0f };
        for (float peak : peaks)
        {
            OutputLimiter ours;
            ours.prepare (48000.0, -1.0f, 100.0f);
            JuceLimiter reference (48000.0, 2, -1.0f, 100.0f);

            const int n = 24000;
            std::vector<float> l ((std::size_t) n), r ((std::size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Rises smoothly from 0 to 1 at the middle and falls back, so each peak takes the
                // envelopes through all the levels beneath it, up and down.
                const double swell = 0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / n);
                l[(std::size_t) i] = (float) (peak * swell * std::sin (0.05 * i));
                r[(std::size_t) i] = (float) (0.8 * peak * swell * std::sin (0.031 * i + 1.0));
            }
            auto refL = l, refR = r;
            // 24000 is 375 chunks of 64, so no shorter chunk is needed at the end.
            for (int start = 0; start < n; start += 64)
            {
                ours.process (l.data() + start, r.data() + start, 64);
                reference.process (refL.data() + start, refR.data() + start, 64);
            }
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                // Four float steps relative to the expected sample, so quiet samples are held as
                // tightly as loud ones: at 0.5 the allowance is about 2.4e-7, and it shrinks with
                // the signal.
                ASSERT_NEAR (l[i], refL[i], 4.0f * std::numeric_limits<float>::epsilon() * std::abs (refL[i])) << peak << " " << i;
                ASSERT_NEAR (r[i], refR[i], 4.0f * std::numeric_limits<float>::epsilon() * std::abs (refR[i])) << peak << " " << i;
            }
        }
    }

    TEST (OutputLimiter, MonoMovesOnlyTheLeftSide)
    {
        OutputLimiter ours;
        ours.prepare (48000.0, -1.0f, 100.0f);
        JuceLimiter reference (48000.0, 2, -1.0f, 100.0f);

        // Stereo first so that the right side has envelopes to keep, then mono, then stereo.
        auto l = varied (3u, 1.0), r = varied (4u, 1.0);
        auto refL = l, refR = r;
        // 33000 samples. Chunks start at multiples of 64, so the mono part runs from the chunk at
        // 33024 to the one at 65984.
        const std::size_t third = l.size() / 3;
        for (std::size_t start = 0; start < l.size(); start += 64)
        {
            const int n = (int) std::min<std::size_t> (64, l.size() - start);
            const bool mono = start >= third && start < 2 * third;
            // During the mono part the right samples are left as they are and the right envelopes
            // must be kept. If they decayed or were cleared, the gains would differ from the
            // reference once stereo returns.
            ours.process (l.data() + start, mono ? nullptr : r.data() + start, n);
            reference.process (refL.data() + start, mono ? nullptr : refR.data() + start, n);
        }
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_NEAR (l[i], refL[i], 1e-6f) << i;
            ASSERT_NEAR (r[i], refR[i], 1e-6f) << i;
        }
    }

    TEST (OutputLimiter, ComesToRestAfterSilenceAndStaysSilent)
    {
        // A decay that multiplies by a factor close to one can stick at the smallest denormal,
        // which rounds back to itself; with denormals flushed, the envelope gets to exactly zero.
        const juce::ScopedNoDenormals noDenormals;   // as on the audio thread
        OutputLimiter ours;
        ours.prepare (48000.0, -1.0f, 100.0f);
        // Preparing must already leave the envelopes empty, without a separate reset.
        EXPECT_TRUE (ours.isAtRest());

        auto l = tonetest::noise (2.0, 4800, 7u), r = l;
        ours.process (l.data(), r.data(), (int) l.size());
        EXPECT_FALSE (ours.isAtRest());

        // The slower envelope (200 ms) falls below the smallest float within 5 seconds.
        std::vector<float> zl (48000 * 5, 0.0f), zr = zl;
        ours.process (zl.data(), zr.data(), (int) zl.size());
        EXPECT_TRUE (ours.isAtRest());
        for (std::size_t i = 0; i < zl.size(); ++i)
            ASSERT_EQ (zl[i], 0.0f) << i;
    }

    // Peaks of 50 and 20 are far above what the -1 dB threshold allows, and the check covers every
    // sample from the first, including those before the envelopes have risen.
    TEST (OutputLimiter, KeepsLoudSignalsWithinPlusMinusOne)
    {
        OutputLimiter ours;
        ours.prepare (48000.0, -1.0f, 100.0f);
        auto l = tonetest::noise (50.0, 20000, 8u), r = tonetest::sine (0.01, 20.0, 20000);
        ours.process (l.data(), r.data(), (int) l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_LE (std::abs (l[i]), 1.0f);
            ASSERT_LE (std::abs (r[i]), 1.0f);
        }
    }

    TEST (OutputLimiter, ResetForgetsTheEnvelopes)
    {
        OutputLimiter used, fresh;
        used.prepare (48000.0, -1.0f, 100.0f);
        fresh.prepare (48000.0, -1.0f, 100.0f);
        // Loud enough to fill the envelopes, which would otherwise pull down the gain of the
        // quieter noise that follows.
        auto loud = tonetest::noise (4.0, 3000, 9u), loudR = loud;
        used.process (loud.data(), loudR.data(), 3000);
        used.reset();
        EXPECT_TRUE (used.isAtRest());
        // Four copies of one signal, because processing works in place. Any remainder of the loud
        // passage would make the used limiter's output differ from the fresh one's, and the
        // vectors are compared for exact equality.
        auto a = tonetest::noise (0.8, 3000, 10u), b = a, c = a, d = a;
        used.process (a.data(), b.data(), 3000);
        fresh.process (c.data(), d.data(), 3000);
        EXPECT_EQ (a, c);
        EXPECT_EQ (b, d);
    }

    // Noise that stays quiet, hovers around the first stage's -10 dB, presses into the second
    // stage or far beyond, with exact silences in between; the stretches have odd lengths.
    std::vector<float> hovering (std::uint32_t seed, std::size_t length)
    {
        const double levels[] = { 0.32, 0.02, 0.45, 1.0, 0.0, 0.3, 6.0, 0.9, 0.0, 0.36, 40.0, 0.1 };
        std::vector<float> x;
        for (std::uint32_t k = 0; x.size() < length; ++k)
        {
            // The seed also shifts the starting point in the table: seed 1 begins at 0.02 and seed
            // 2 at 0.45, so the two sides reach their loud and silent stretches at different
            // times.
            const double level = levels[(k + seed) % 12];
            // Lengths from 500 to 3688 in steps of 797, in an order that depends on the seed,
            // which keeps level changes away from a regular grid.
            const std::size_t n = 500 + 797 * ((k * 7 + seed) % 5);
            const auto part = level == 0.0 ? std::vector<float> (n, 0.0f) : tonetest::noise (level, n, seed * 131u + k);
            x.insert (x.end(), part.begin(), part.end());
        }
        // The last stretch usually runs over, so the signal is cut to the length asked for.
        x.resize (length);
        return x;
    }

    // Tells -0 from +0, but counts any two NaNs as the same, since their payload bits carry no
    // meaning here.
    bool sameBits (float a, float b)
    {
        return std::bit_cast<std::uint32_t> (a) == std::bit_cast<std::uint32_t> (b) || (std::isnan (a) && std::isnan (b));
    }

    // process over runs of many lengths, stereo and mono, against step frame after frame: the
    // same bits in every sample and envelope, with and without denormals flushed, and on
    // through a NaN and an infinity.
    TEST (OutputLimiter, ProcessGivesTheBitsOfStepFrameByFrame)
    {
        // Single frames, lengths around multiples of 64 and longer runs. One pass through the
        // twelve is 1131 samples, so 60000 samples go through the list about 53 times.
        const int runLengths[] = { 64, 1, 3, 17, 63, 65, 128, 200, 5, 512, 7, 66 };
        for (const bool flush : { true, false })
        {
            for (const bool nonFinite : { false, true })
            {
                // Flushing depends on a run-time flag, so the scoped object sits in an optional.
                // It is destroyed at the end of each round, which puts the former floating-point
                // mode back before the next.
                std::optional<juce::ScopedNoDenormals> noDenormals;
                if (flush)
                    noDenormals.emplace();
                OutputLimiter ours, reference;
                ours.prepare (48000.0, -1.0f, 100.0f);
                reference.prepare (48000.0, -1.0f, 100.0f);
                // The reference limiter supplies the settings, while its envelopes live in s,
                // which step receives and carries on from frame to frame.
                auto s = reference.getState();

                auto l = hovering (1u, 60000), r = hovering (2u, 60000);
                if (nonFinite)
                {
                    l[50001] = std::nanf ("");
                    r[55555] = INFINITY;
                }
                auto refL = l, refR = r;
                std::size_t start = 0;
                for (int k = 0; start < l.size(); ++k)
                {
                    const std::size_t n = std::min<std::size_t> ((std::size_t) runLengths[k % 12], l.size() - start);
                    // The second of every three passes through the list is mono, so each run
                    // length is met in both forms, and stereo follows mono with whatever envelopes
                    // were kept.
                    const bool mono = (k / 12) % 3 == 1;
                    ours.process (l.data() + start, mono ? nullptr : r.data() + start, (int) n);
                    // Taken before the run because step moves the right lane even in mono, with
                    // zeros as input, whereas process leaves the right envelopes alone. Putting
                    // the saved values back makes the two comparable.
                    const auto before = s;
                    for (std::size_t i = start; i < start + n; ++i)
                    {
                        // Lanes 2 and 3 carry no signal and are fed zeros; the results are read
                        // from the first two.
                        const auto out = reference.step (s, OutputLimiter::Lanes { refL[i], mono ? 0.0f : refR[i], 0.0f, 0.0f });
                        refL[i] = out[0];
                        if (! mono)
                            refR[i] = out[1];
                    }
                    if (mono)
                    {
                        s.envelope1[1] = before.envelope1[1];
                        s.envelope2[1] = before.envelope2[1];
                    }
                    start += n;
                    // Comparing the envelopes after each run shows the run in which the two part,
                    // and catches a difference that has not yet reached the samples.
                    const auto got = ours.getState();
                    for (int lane = 0; lane < 2; ++lane)
                    {
                        ASSERT_TRUE (sameBits (got.envelope1[lane], s.envelope1[lane])) << start << " " << lane;
                        ASSERT_TRUE (sameBits (got.envelope2[lane], s.envelope2[lane])) << start << " " << lane;
                    }
                }
                for (std::size_t i = 0; i < l.size(); ++i)
                {
                    ASSERT_TRUE (sameBits (l[i], refL[i])) << flush << nonFinite << " " << i << " " << l[i] << " " << refL[i];
                    // The mono runs are covered as well: there neither side writes the right
                    // channel, so it must still hold its input.
                    ASSERT_TRUE (sameBits (r[i], refR[i])) << flush << nonFinite << " " << i << " " << r[i] << " " << refR[i];
                }
            }
        }
    }
}
