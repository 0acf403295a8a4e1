// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputStage.h"
#include "engine/OutputLimiter.h"

#include "engine/tone/ToneSignals.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
    // Checks OutputStage piece by piece: smoothing coefficients, level and drive, DC blocker,
    // limiter make-up, clipping, channel handling, switch dip and mix copy. Most tests share a
    // fixture that prepares a fresh stage and pushes a stereo signal through it in chunks, either
    // through the whole stage or through level, drive and blocker alone. Expected values come from
    // closed formulas or from a second stage run on the same input. The last test rebuilds the
    // whole stage from its separate steps and an OutputLimiter stepped by hand, and demands
    // identical bits.
    constexpr double rate = 48000.0;
    constexpr int chunkSize = 64;

    class OutputStageTest : public ::testing::Test
    {
    protected:
        void SetUp() override { stage.prepare (rate, 512); }

        // Runs a stereo signal through the chosen steps in chunks of 64, in place.
        enum class Steps { all, levelOnly };
        // Both vectors must have the same length, since the chunk sizes come from the left one.
        // The stage keeps its state between calls, so a second run glides on from where the first
        // ended. levelOnly leaves out the dip, the limiter and the clip, so a measurement is free
        // of the limiter's make-up gain.
        void run (std::vector<float>& left, std::vector<float>& right, float volumeDb, Steps steps = Steps::all)
        {
            for (std::size_t start = 0; start < left.size(); start += chunkSize)
            {
                // The last chunk may be shorter than 64, which lets a test advance the stage by a
                // single sample.
                const int n = (int) std::min<std::size_t> (chunkSize, left.size() - start);
                float* channels[] = { left.data() + start, right.data() + start };
                if (steps == Steps::all)
                    stage.process (channels, 2, n, volumeDb, 1.0f, 1.0f);
                else
                    stage.applyLevelAndDrive (channels, 2, n, volumeDb);
            }
        }

        OutputStage stage;
    };

    // At 48 kHz, 5 ms is 240 samples and 20 ms is 960, giving about 0.00416 for the drive and
    // 0.00104 for the gain.
    TEST_F (OutputStageTest, SmoothingCoefficientsFollowTheirTimeConstants)
    {
        EXPECT_NEAR (stage.getDriveCoefficient(), 1.0 - std::exp (-1.0 / (0.005 * rate)), 1e-7);
        EXPECT_NEAR (stage.getGainCoefficient(), 1.0 - std::exp (-1.0 / (0.02 * rate)), 1e-7);
    }

    TEST_F (OutputStageTest, SilenceStaysSilentAtEveryLevel)
    {
        // The volumes share one stage, so each step after the first also checks silence while gain
        // and drive glide from the previous setting.
        for (float volume : { -36.0f, 0.0f, 3.0f, 6.0f })
        {
            std::vector<float> l (48000, 0.0f), r (48000, 0.0f);
            run (l, r, volume);
            for (std::size_t i = 0; i < l.size(); ++i)
            {
                ASSERT_EQ (l[i], 0.0f) << volume;
                ASSERT_EQ (r[i], 0.0f) << volume;
            }
        }
    }

    struct LevelCase
    {
        float volumeDb;
        double gain;    // small-signal gain: the drive keeps the slope at zero at 1
        double drive;   // settled smoothed drive
    };

    class OutputLevel : public OutputStageTest, public ::testing::WithParamInterface<LevelCase> {};

    // Measures a tone in the second half of one second. By then 25 time constants of the gain
    // smoother and 100 of the drive smoother have passed, so both have settled.
    TEST_P (OutputLevel, GainIsTheDecibelValueAndDriveStartsAboveZero)
    {
        const auto c = GetParam();
        const double f = 1000.0 / rate;
        // Even doubled at 6 dB the tone peaks near 0.002, where the drive curve is practically
        // straight, so its small-signal slope is what gets measured.
        const double amplitude = 1.0e-3;
        auto l = tonetest::sine (f, amplitude, 48000), r = l;
        run (l, r, c.volumeDb, Steps::levelOnly);
        const double measured = tonetest::amplitudeAt (l, f, 24000, 24000) / amplitude;
        EXPECT_NEAR (measured, c.gain, 0.002 * c.gain) << c.volumeDb;
        EXPECT_NEAR (stage.getSmoothedGain(), c.gain, 1e-4 * c.gain);
        EXPECT_NEAR (stage.getSmoothedDrive(), c.drive, 1e-4);
    }

    // Drive is the volume over 6 dB, held between 0 and 1: -6 dB gives 0, 3 dB gives 0.5 and 6 dB
    // gives 1.
    INSTANTIATE_TEST_SUITE_P (OutputStage, OutputLevel,
                              ::testing::Values (LevelCase { -36.0f, 0.0158489, 0.0 },
                                                 LevelCase { -6.0f, 0.501187, 0.0 },
                                                 LevelCase { 0.0f, 1.0, 0.0 },
                                                 LevelCase { 3.0f, 1.41254, 0.5 },
                                                 LevelCase { 6.0f, 1.99526, 1.0 }));

    TEST_F (OutputStageTest, GainJumpsToItsFirstTargetThenGlides)
    {
        std::vector<float> l (64, 0.0f), r (64, 0.0f);
        // The first call after prepare sets the gain to its target at once, so 64 samples are
        // enough for an exact check.
        run (l, r, -12.0f, Steps::levelOnly);
        EXPECT_FLOAT_EQ (stage.getSmoothedGain(), std::pow (10.0f, -12.0f / 20.0f));

        std::vector<float> one (1, 0.0f), other (1, 0.0f);
        run (one, other, 0.0f, Steps::levelOnly);
        // One smoothing step towards a target of 1: g + (1 - g) * k, written as g * (1 - k) + k.
        // From 0.25119 with k near 0.00104 the gain becomes about 0.25197.
        const float expected = std::pow (10.0f, -12.0f / 20.0f) * (1.0f - stage.getGainCoefficient()) + stage.getGainCoefficient();
        EXPECT_NEAR (stage.getSmoothedGain(), expected, 1e-6f);

        std::vector<float> l2 (4800, 0.0f), r2 (4800, 0.0f);   // 100 ms: five time constants
        run (l2, r2, 0.0f, Steps::levelOnly);
        // After five time constants about e^-5 of the 0.75 gap is left, roughly 0.005, which is
        // inside the tolerance.
        EXPECT_NEAR (stage.getSmoothedGain(), 1.0f, 0.01f);

        stage.prepare (rate, 512);   // a new preparation jumps again
        run (l, r, -24.0f, Steps::levelOnly);
        EXPECT_FLOAT_EQ (stage.getSmoothedGain(), std::pow (10.0f, -24.0f / 20.0f));
    }

    TEST_F (OutputStageTest, DriveSaturatesLoudSignalsAsymmetrically)
    {
        auto l = tonetest::sine (200.0 / rate, 0.5, 48000), r = l;
        run (l, r, 6.0f, Steps::levelOnly);
        // Compare with the exact curve at full drive (e = 1, d = 0.3, gain ~2). The DC blocker
        // takes away the mean of the lopsided wave, so compare peak to peak.
        const double t = std::tanh (0.3);
        float peakPos = 0.0f, peakNeg = 0.0f;
        // Peaks are read after 40000 samples. The DC blocker's time constant is about 2000
        // samples, so the start-up offset has gone, and the remaining 8000 samples hold more than
        // 33 cycles of 240 samples.
        for (std::size_t i = 40000; i < l.size(); ++i)
        {
            peakPos = std::max (peakPos, l[i]);
            peakNeg = std::min (peakNeg, l[i]);
        }
        // With y near 1 the curve gives about 0.62 at the positive peak and -0.98 at the negative
        // one. That is 1.60 from peak to peak, against 2.00 without the drive and a bound of 1.70
        // in the check below.
        const double y = stage.getSmoothedGain() * 0.5;
        const double curvePos = (std::tanh (y + 0.3) - t) / (1.0 - t * t);
        const double curveNeg = (std::tanh (-y + 0.3) - t) / (1.0 - t * t);
        EXPECT_NEAR (peakPos - peakNeg, curvePos - curveNeg, 0.005);
        EXPECT_LT (peakPos - peakNeg, 2.0 * y - 0.3);            // clearly compressed
        EXPECT_GT (std::abs (peakNeg) - peakPos, 0.05f);         // the negative side is pushed further
    }

    TEST_F (OutputStageTest, DcBlockerRemovesAConstantOffset)
    {
        std::vector<float> l (96000, 0.5f), r (96000, -0.25f);
        run (l, r, 0.0f);
        // The offset decays by 0.9995 per sample. After 95000 samples that is about e^-47, far
        // below the tolerance.
        for (std::size_t i = l.size() - 1000; i < l.size(); ++i)
        {
            ASSERT_LT (std::abs (l[i]), 1e-5f) << i;
            ASSERT_LT (std::abs (r[i]), 1e-5f) << i;
        }
        EXPECT_GT (std::abs (l[10]), 0.4f);   // it is a high-pass, not a gate
    }

    // At 0 dB the gain starts at exactly 1 and the drive stays at 0, so the blocker is the one
    // step that changes the samples. Its memories start at zero, which makes the first output
    // equal to the first input.
    TEST_F (OutputStageTest, DcBlockerFollowsItsDifferenceEquation)
    {
        auto l = tonetest::noise (0.5, 640, 3u), r = l;
        const auto x = l;
        run (l, r, 0.0f, Steps::levelOnly);
        float prevIn = 0.0f, prevOut = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            const float out = x[i] - prevIn + 0.9995f * prevOut;
            ASSERT_NEAR (l[i], out, 1e-6f) << i;
            prevIn = x[i];
            prevOut = out;
        }
    }

    // The blocker feeds its output back, so a NaN kept in its memory would spoil every later
    // sample. The check covers the full length for that reason, and the sum near sample 5000 shows
    // that sound still comes through afterwards.
    TEST_F (OutputStageTest, ANonFiniteSampleBecomesSilenceAndLeavesNoTrace)
    {
        auto l = tonetest::noise (0.5, 6400, 4u), r = l;
        l[100] = std::nanf ("");
        r[200] = INFINITY;
        run (l, r, 0.0f);
        EXPECT_EQ (l[100], 0.0f);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (l[i])) << i;
            ASSERT_TRUE (std::isfinite (r[i])) << i;
        }
        EXPECT_GT (std::abs (l[5000]) + std::abs (l[5001]) + std::abs (l[5002]), 0.0f);
    }

    TEST_F (OutputStageTest, OutputStaysWithinPlusMinusOneAtFullDrive)
    {
        auto l = tonetest::noise (4.0, 48000, 5u), r = tonetest::noise (8.0, 48000, 6u);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] += 2.0f;   // with an offset as well
        run (l, r, 6.0f);
        for (std::size_t i = 0; i < l.size(); ++i)
        {
            ASSERT_LE (std::abs (l[i]), 1.0f) << i;
            ASSERT_LE (std::abs (r[i]), 1.0f) << i;
        }
    }

    TEST_F (OutputStageTest, TheLimiterAddsItsMakeUpGainToQuietSignals)
    {
        // juce::dsp::Limiter lifts everything below its first stage's -10 dB threshold by
        // its make-up: 10^(10 (1 - 1/4) / 40) for the 4:1 stage, times -threshold in dB.
        const double makeUp = std::pow (10.0, 10.0 * 0.75 / 40.0) * std::pow (10.0, 1.0 / 20.0);
        const double f = 1000.0 / rate;
        auto l = tonetest::sine (f, 0.5, 48000), r = l;
        // At -36 dB the tone peaks near 0.0079, about -42 dB, so it stays far below the -10 dB
        // threshold and sees the make-up alone.
        run (l, r, -36.0f);
        const double measured = tonetest::amplitudeAt (l, f, 24000, 24000) / 0.5;
        EXPECT_NEAR (measured, 0.0158489 * makeUp, 0.002 * 0.0158489 * makeUp);
    }

    // Two separate stages are needed because each call moves the smoothers and memories. The 4800
    // samples are exactly 75 chunks, so a fixed chunk size stays in bounds.
    TEST_F (OutputStageTest, MonoOutputIsProcessedAsTheLeftSideOfStereo)
    {
        OutputStage stereo;
        stereo.prepare (rate, 512);
        auto mono = tonetest::noise (3.0, 4800, 11u);
        auto left = mono;
        std::vector<float> right (mono.size(), 0.0f);
        for (std::size_t start = 0; start < mono.size(); start += chunkSize)
        {
            float* one[] = { mono.data() + start };
            stage.process (one, 1, chunkSize, 6.0f, 0.7f, 0.9f);
            float* two[] = { left.data() + start, right.data() + start };
            stereo.process (two, 2, chunkSize, 6.0f, 0.7f, 0.9f);
        }
        EXPECT_EQ (mono, left);
        for (float v : mono)
            ASSERT_LE (std::abs (v), 1.0f);
    }

    TEST_F (OutputStageTest, ChannelsBeyondTheSecondAreOnlyClipped)
    {
        std::vector<float> a (64, 0.5f), b (64, 0.5f), c (64, 0.5f), d (64, 3.0f);
        float* channels[] = { a.data(), b.data(), c.data(), d.data() };
        // The constant dip of 0.5 would halve a channel it touched. The third channel keeps 0.5,
        // so the dip, blocker and limiter leave it alone, and the fourth shows the clip from 3 to
        // 1.
        stage.process (channels, 4, 64, 0.0f, 0.5f, 0.5f);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (c[(size_t) i], 0.5f);
            ASSERT_EQ (d[(size_t) i], 1.0f);
        }
    }

    // ---- switch dip ---------------------------------------------------------------------

    struct DipCase
    {
        float start, end;
    };

    class SwitchDip : public ::testing::TestWithParam<DipCase> {};

    // The static step runs on constant inputs, so each output sample shows the multiplier
    // directly. The third channel must keep its value.
    TEST_P (SwitchDip, MultipliesBothSidesByASmoothstepOfTheRamp)
    {
        const auto c = GetParam();
        std::vector<float> l (64, 1.0f), r (64, -0.5f), third (64, 0.7f);
        float* channels[] = { l.data(), r.data(), third.data() };
        OutputStage::applySwitchDip (channels, 3, 64, c.start, c.end);

        // The dip is skipped when both ends are at or above 1. A ramp from 1 to 0 still has to
        // run, as one of its ends is lower.
        const bool untouched = c.start >= 1.0f && c.end >= 1.0f;
        float p = c.start;
        for (int i = 0; i < 64; ++i)
        {
            // The ramp moves before the multiplication. From 0.3 to 0.6 the first p is 0.3046875
            // and the last 0.6, which gives 0.36 * 1.8 = 0.648.
            p += (c.end - c.start) / 64.0f;
            const float m = untouched ? 1.0f : p * p * (3.0f - 2.0f * p);
            ASSERT_FLOAT_EQ (l[(size_t) i], m) << i;
            ASSERT_FLOAT_EQ (r[(size_t) i], -0.5f * m) << i;
            ASSERT_EQ (third[(size_t) i], 0.7f);
        }
        if (! untouched)
        {
            EXPECT_NEAR (l[63], c.end * c.end * (3.0f - 2.0f * c.end), 1e-5f);
        }
    }

    // The pair 1.2 and 1.0 covers a start above 1. The smoothstep would give 0.864 at 1.2, so
    // leaving it untouched is a real difference.
    INSTANTIATE_TEST_SUITE_P (OutputStage, SwitchDip,
                              ::testing::Values (DipCase { 1.0f, 1.0f }, DipCase { 1.0f, 0.0f }, DipCase { 0.0f, 1.0f },
                                                 DipCase { 0.0f, 0.0f }, DipCase { 0.3f, 0.6f }, DipCase { 1.2f, 1.0f }));

    // ---- mix bus to output ----------------------------------------------------------------

    TEST (MixToOutput, StereoGetsBothSidesAndMonoTheLeftOnly)
    {
        const std::vector<float> left (64, 0.25f), right (64, -0.75f);
        for (int channels : { 1, 2, 3 })
        {
            std::vector<std::vector<float>> out ((size_t) channels, std::vector<float> (64, 0.0f));
            std::vector<float*> ptrs;
            for (auto& ch : out)
                ptrs.push_back (ch.data());
            // Mono takes the left side as it is, with no sum of the two. A third channel must
            // still hold its zeros afterwards.
            OutputStage::copyMixToOutput (left.data(), right.data(), ptrs.data(), channels, 64);
            EXPECT_EQ (out[0], left) << channels;
            if (channels >= 2)
            {
                EXPECT_EQ (out[1], right);
            }
            if (channels >= 3)
            {
                EXPECT_EQ (out[2], std::vector<float> (64, 0.0f));
            }
        }
    }

    TEST (MixToOutput, AudioBufferOverloadRunsTheWholeStage)
    {
        OutputStage a, b;
        a.prepare (44100.0, 256);
        b.prepare (44100.0, 256);
        juce::AudioBuffer<float> buffer (2, 64);
        std::vector<float> l = tonetest::noise (0.9, 64, 8u), r = tonetest::noise (0.9, 64, 9u);
        buffer.copyFrom (0, 0, l.data(), 64);
        buffer.copyFrom (1, 0, r.data(), 64);
        // The buffer has its own copies of the noise, so the second stage can then work on l and r
        // in place. Both stages start freshly prepared, and the samples must match exactly.
        a.process (buffer, 4.0f, 0.8f, 0.9f);
        float* channels[] = { l.data(), r.data() };
        b.process (channels, 2, 64, 4.0f, 0.8f, 0.9f);
        for (int i = 0; i < 64; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), l[(size_t) i]);
            ASSERT_EQ (buffer.getSample (1, i), r[(size_t) i]);
        }
    }

    // ---- the whole stage against its steps --------------------------------------------------

    // Noise stretches that stay quiet, hover around the limiter's -10 dB, press into its
    // second stage or far beyond, with silences long enough for every memory to die away.
    std::vector<float> programme (std::uint32_t seed, std::size_t length)
    {
        const double levels[] = { 0.32, 0.02, 0.45, 1.0, 0.0, 0.3, 6.0, 0.9, 0.36, 40.0, 0.1 };
        std::vector<float> x;
        for (std::uint32_t k = 0; x.size() < length; ++k)
        {
            // The seed shifts the starting level, so channels with seeds 1, 2 and 3 reach their
            // first silence at parts 3, 2 and 1 and are not loud or quiet in step.
            const double level = levels[(k + seed) % 11];
            // Noise parts last 700 to 3888 samples, in steps of 797, so level changes fall at
            // varying places within the runs. The silence lasts 250000 samples, over five seconds
            // at 48 kHz.
            const std::size_t n = level == 0.0 ? 250000 : 700 + 797 * ((k * 7 + seed) % 5);
            const auto part = level == 0.0 ? std::vector<float> (n, 0.0f) : tonetest::noise (level, n, seed * 131u + k);
            x.insert (x.end(), part.begin(), part.end());
        }
        x.resize (length);
        return x;
    }

    // process against applySwitchDip, applyLevelAndDrive, OutputLimiter::step frame after
    // frame and the clip: the same bits, over runs of many lengths, on stereo, mono and three
    // channels, with level glides into the drive and switch dips, through NaN, infinity and
    // samples so large that the DC blocker overflows.
    TEST (OutputStageSteps, ProcessGivesTheBitsOfItsStepsWithTheLimiterFrameByFrame)
    {
        // Flushing covers both paths, since a denormal kept on one side alone would already break
        // the bit comparison.
        const juce::ScopedNoDenormals noDenormals;
        const int runLengths[] = { 64, 1, 3, 17, 63, 65, 128, 200, 5, 512, 7, 66 };
        const float volumes[] = { 0.0f, -6.0f, 6.0f, 3.0f, -20.0f, 1.5f };
        for (const int numChannels : { 2, 1, 3 })
        {
            // steps supplies the gain, drive and blocker memory for the taken-apart path. Its
            // limiter state is held outside it, in s, and moves frame by frame.
            OutputStage whole, steps;
            whole.prepare (rate, 512);
            steps.prepare (rate, 512);
            OutputLimiter limiter;
            // The threshold and release come from OutputStage's own constants, so the two limiters
            // cannot drift apart when those change.
            limiter.prepare (rate, OutputStage::limiterThresholdDb, OutputStage::limiterReleaseMs);
            auto s = limiter.getState();

            constexpr std::size_t length = 48000 * 12;
            std::vector<std::vector<float>> ours;
            for (int ch = 0; ch < numChannels; ++ch)
                ours.push_back (programme (1u + (std::uint32_t) ch, length));
            ours[0][20001] = std::nanf ("");
            ours[0][30003] = 3.0e38f;
            ours[0][30004] = -3.0e38f;
            if (numChannels > 1)
            {
                ours[1][40004] = -INFINITY;
                ours[1][50005] = 3.4e38f;
            }
            // The copy is taken after the special samples are written, so both paths meet them at
            // the same places.
            auto theirs = ours;

            std::size_t start = 0;
            for (int k = 0; start < length; ++k)
            {
                // The run length cycles through twelve values, and the last run is cut to what is
                // left. The volume holds for 40 runs, so its changes meet different lengths.
                const int n = (int) std::min<std::size_t> ((std::size_t) runLengths[k % 12], length - start);
                const float volume = volumes[(k / 40) % 6];
                const bool dip = k % 53 < 2;
                // A dip covers two runs, 0.9 to 0.5 and then 0.5 to 0.1, and starts again every 53
                // runs.
                const float p = dip ? 0.9f - 0.4f * (float) (k % 53) : 1.0f, q = dip ? 0.5f - 0.4f * (float) (k % 53) : 1.0f;
                std::vector<float*> a, b;
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    a.push_back (ours[(size_t) ch].data() + start);
                    b.push_back (theirs[(size_t) ch].data() + start);
                }
                whole.process (a.data(), numChannels, n, volume, p, q);

                // These calls must keep this order, dip, level and drive, limiter, clip, because
                // the drive and the limiter are not linear.
                OutputStage::applySwitchDip (b.data(), numChannels, n, p, q);
                steps.applyLevelAndDrive (b.data(), numChannels, n, volume);
                const auto before = s;
                for (int i = 0; i < n; ++i)
                {
                    // step takes four lanes at once. Lanes 0 and 1 carry the sides, and a missing
                    // side and the spare lanes get zeros.
                    const auto out = limiter.step (s, OutputLimiter::Lanes { b[0][i], numChannels > 1 ? b[1][i] : 0.0f, 0.0f, 0.0f });
                    b[0][i] = out[0];
                    if (numChannels > 1)
                        b[1][i] = out[1];
                }
                // On mono, lane 1 was fed zeros that belong to no channel. Its envelopes go back
                // to their values from before the run, so just lane 0 carries its history forward.
                if (numChannels == 1)
                {
                    s.envelope1[1] = before.envelope1[1];
                    s.envelope2[1] = before.envelope2[1];
                }
                // The clip takes in the third channel too, which skipped the limiter.
                for (int ch = 0; ch < numChannels; ++ch)
                    juce::FloatVectorOperations::clip (b[(size_t) ch], b[(size_t) ch], -1.0f, 1.0f, n);
                start += (std::size_t) n;
            }

            for (int ch = 0; ch < numChannels; ++ch)
                for (std::size_t i = 0; i < length; ++i)
                    ASSERT_EQ (std::bit_cast<std::uint32_t> (ours[(size_t) ch][i]), std::bit_cast<std::uint32_t> (theirs[(size_t) ch][i]))
                        << numChannels << " channels, channel " << ch << " sample " << i << ": " << ours[(size_t) ch][i] << " " << theirs[(size_t) ch][i];
        }
    }
}
