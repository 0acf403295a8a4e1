// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/Envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
    // A millisecond is exactly 48 samples at this rate, so the stage lengths below come out as
    // whole numbers.
    constexpr double rate48k = 48000.0;

    // Leaves env where the stretch ended, so a further call continues the same note. Tests drop
    // the result when they need just the state reached.
    std::vector<float> run (Envelope& env, const EnvelopeTimes& times, int samples)
    {
        std::vector<float> levels ((size_t) samples);
        env.render (times, levels.data(), samples);
        return levels;
    }

    // ---- stage lengths ----------------------------------------------------------------

    struct LengthCase
    {
        float ms;
        double rate;
        // The stage length in samples with its fraction kept, and at least 1 so that dividing the
        // counter by it stays defined.
        float divisor;
        // The same length cut to whole samples. The minimum of 1 does not apply here: 0.01 ms at
        // 48 kHz is 0.48 samples, which gives a divisor of 1 but an end of 0, a stage that is
        // skipped.
        int end;
    };

    class EnvelopeStageLength : public ::testing::TestWithParam<LengthCase> {};

    TEST_P (EnvelopeStageLength, IsMillisecondsTimesRateAsDivisorAndTruncatedEnd)
    {
        const auto c = GetParam();
        // The same time goes to all three stages, so one expected pair checks that attack, decay
        // and release follow one rule.
        const auto t = EnvelopeTimes::make (c.ms, c.ms, 0.5f, c.ms, false, c.rate);
        for (auto [divisor, end] : { std::pair { t.attackDivisor, t.attackEnd },
                                     std::pair { t.decayDivisor, t.decayEnd },
                                     std::pair { t.releaseDivisor, t.releaseEnd } })
        {
            EXPECT_FLOAT_EQ (divisor, c.divisor);
            EXPECT_EQ (end, c.end);
        }
    }

    INSTANTIATE_TEST_SUITE_P (Envelope, EnvelopeStageLength,
                              ::testing::Values (LengthCase { 1.0f, 48000.0, 48.0f, 48 },
                                                 LengthCase { 2.5f, 44100.0, 110.25f, 110 },   // fractional length
                                                 LengthCase { 200.0f, 48000.0, 9600.0f, 9600 },
                                                 LengthCase { 0.01f, 48000.0, 1.0f, 0 }));     // below one sample: divisor 1

    // ---- attack -------------------------------------------------------------------------

    class EnvelopeAttack : public ::testing::TestWithParam<LengthCase> {};

    // Sample i of the attack is i / divisor, counted from 0, so the attack itself stops just short
    // of full level. With 110.25 samples the last attack value is 109 / 110.25, about 0.989, and
    // the extra sample rendered here is the first of the decay, at 1.
    TEST_P (EnvelopeAttack, RisesLinearlyAndReachesFullLevelWhenTheStageEnds)
    {
        const auto c = GetParam();
        const auto times = EnvelopeTimes::make (c.ms, 100.0f, 0.5f, 100.0f, false, c.rate);
        Envelope env;
        env.trigger();
        const auto levels = run (env, times, c.end + 1);
        for (int i = 0; i < c.end; ++i)
            ASSERT_NEAR (levels[(size_t) i], static_cast<float> (i) / c.divisor, 1e-6f) << i;
        EXPECT_FLOAT_EQ (levels[(size_t) c.end], 1.0f);   // first decay sample
        EXPECT_EQ (env.stage, Envelope::stageDecay);
    }

    INSTANTIATE_TEST_SUITE_P (Envelope, EnvelopeAttack,
                              ::testing::Values (LengthCase { 1.0f, 48000.0, 48.0f, 48 },
                                                 LengthCase { 2.5f, 44100.0, 110.25f, 110 },
                                                 LengthCase { 10.0f, 96000.0, 960.0f, 960 }));

    // Sample 47 is 47/48, about 0.979; the full level comes on sample 48, the 49th rendered.
    TEST (Envelope, OneMillisecondAttackAt48kIsFullAfter48Samples)
    {
        const auto times = EnvelopeTimes::make (1.0f, 200.0f, 1.0f, 300.0f, false, rate48k);
        Envelope env;
        env.trigger();
        const auto levels = run (env, times, 49);
        EXPECT_LT (levels[47], 1.0f);
        EXPECT_FLOAT_EQ (levels[48], 1.0f);
    }

    // A new note must pick up from the level still sounding, since dropping to zero first would
    // put a step in the signal.
    TEST (Envelope, RetriggerStartsTheAttackFromTheCurrentLevel)
    {
        const auto times = EnvelopeTimes::make (10.0f, 10.0f, 0.6f, 100.0f, false, rate48k);
        Envelope env;
        env.trigger();
        // Attack and decay take 480 samples each, so 2000 samples end well inside the sustain.
        run (env, times, 2000);              // into sustain
        env.release();
        run (env, times, 100);
        const float reached = env.level;
        ASSERT_GT (reached, 0.0f);

        env.trigger();
        EXPECT_EQ (env.stage, Envelope::stageAttack);
        EXPECT_FLOAT_EQ (env.attackStart, reached);
        // Exactly the whole attack and not a sample more: the checks that follow see the state as
        // the last attack sample leaves it.
        const auto levels = run (env, times, 480);
        EXPECT_FLOAT_EQ (levels[0], reached);
        // Sample 240 of 480 is half way, so half of the distance from the starting level to 1 has
        // been covered.
        EXPECT_NEAR (levels[240], reached + 0.5f * (1.0f - reached), 1e-6f);
        EXPECT_EQ (env.attackStart, 0.0f);   // cleared when the attack ends
    }

    TEST (Envelope, TriggerFromIdleStartsAtZero)
    {
        Envelope env;
        env.trigger();
        EXPECT_EQ (env.attackStart, 0.0f);
        EXPECT_EQ (env.counter, 0);
    }

    // ---- decay and sustain ------------------------------------------------------------

    TEST (Envelope, SustainZeroDecaysToSilenceAndStaysUntilRelease)
    {
        const auto times = EnvelopeTimes::make (1.0f, 200.0f, 0.0f, 300.0f, false, rate48k);
        Envelope env;
        env.trigger();
        // 48 samples of attack, 9600 of decay (200 ms), then 20000 in which the level must stay at
        // zero.
        const auto levels = run (env, times, 48 + 9600 + 20000);

        // The decay's own counter starts at 0 on sample 48, so its first value is the full level.
        for (int i = 0; i < 9600; ++i)
            ASSERT_NEAR (levels[(size_t) (48 + i)], 1.0f - static_cast<float> (i) / 9600.0f, 1e-6f) << i;
        for (size_t i = 48 + 9600; i < levels.size(); ++i)
            ASSERT_EQ (levels[i], 0.0f) << i;
        // A level of zero does not end the note: the envelope stays in sustain, not idle, until it
        // is released.
        EXPECT_EQ (env.stage, Envelope::stageSustain);
        EXPECT_FLOAT_EQ (env.displayPosition, 2.5f);
    }

    TEST (Envelope, SustainHoldsItsLevel)
    {
        const auto times = EnvelopeTimes::make (1.0f, 1.0f, 0.35f, 300.0f, false, rate48k);
        Envelope env;
        env.trigger();
        const auto levels = run (env, times, 1000);
        // Attack and decay are 48 samples each, so sample 96 is the first one of the sustain.
        for (size_t i = 96; i < levels.size(); ++i)
            ASSERT_FLOAT_EQ (levels[i], 0.35f) << i;
    }

    // ---- release ------------------------------------------------------------------------

    TEST (Envelope, ReleaseDuringAttackFallsFromTheLevelReached)
    {
        const auto times = EnvelopeTimes::make (10.0f, 200.0f, 1.0f, 50.0f, false, rate48k);
        Envelope env;
        env.trigger();
        // The attack is 480 samples long, and the last of these 120 samples has index 119, hence a
        // level of 119/480, about 0.248.
        run (env, times, 120);
        const float reached = env.level;
        EXPECT_NEAR (reached, 119.0f / 480.0f, 1e-6f);

        env.release();
        EXPECT_EQ (env.stage, Envelope::stageRelease);
        EXPECT_FLOAT_EQ (env.releaseStart, reached);

        // 50 ms at 48 kHz.
        const int r = 2400;
        const auto levels = run (env, times, r);
        // Stops one sample early because the final release sample is set to zero and does not
        // follow the curve.
        for (int i = 0; i < r - 1; ++i)
        {
            const double expected = reached * std::exp (-6.9 * i / static_cast<double> (r));
            // The tolerance scales with the starting level, as the curve itself does.
            ASSERT_NEAR (levels[(size_t) i], expected, 1e-5 * reached) << i;
        }
        EXPECT_EQ (levels[(size_t) r - 1], 0.0f);   // the last release sample ends the note
        EXPECT_EQ (env.stage, Envelope::stageIdle);
        EXPECT_EQ (env.level, 0.0f);
        EXPECT_EQ (env.displayPosition, -1.0f);
        EXPECT_EQ (env.counter, 0);
    }

    // The curve exp(-6.9 t) reaches about 0.001 at t = 1, which is -59.9 dB. The sample before the
    // last is therefore the one to measure, as the last is exactly zero and has no logarithm.
    TEST (Envelope, ReleaseEndsNearMinusSixtyDecibels)
    {
        const auto times = EnvelopeTimes::make (1.0f, 1.0f, 1.0f, 100.0f, false, rate48k);
        Envelope env;
        env.trigger();
        // Past the 96 samples of attack and decay, so the release starts from the sustain level of
        // 1.
        run (env, times, 500);
        env.release();
        const auto levels = run (env, times, 4800);
        EXPECT_NEAR (20.0 * std::log10 (levels[levels.size() - 2]), -60.0, 0.5);
        EXPECT_EQ (levels.back(), 0.0f);
        EXPECT_TRUE (env.isIdle());
    }

    // ---- attack-decay loop ------------------------------------------------------------

    TEST (Envelope, AttackDecayLoopCyclesBetweenZeroAndOneIgnoringSustain)
    {
        // The sustain of 0.4 is there to be ignored: in the loop the decay must run down towards
        // zero, not stop at 0.4.
        const auto times = EnvelopeTimes::make (1.0f, 2.0f, 0.4f, 100.0f, true, rate48k);
        Envelope env;
        env.trigger();
        const int period = 48 + 96;
        const auto levels = run (env, times, period * 10);
        for (int i = 0; i < period * 10; ++i)
        {
            // Position within one cycle. At k = 48 the decay begins at 1; at k = 143 it is down to
            // 1/96, and the next sample starts the following attack at 0 with no pause between
            // them.
            const int k = i % period;
            const float expected = k < 48 ? static_cast<float> (k) / 48.0f
                                          : 1.0f - static_cast<float> (k - 48) / 96.0f;
            ASSERT_NEAR (levels[(size_t) i], expected, 1e-6f) << i;
        }
        EXPECT_NE (env.stage, Envelope::stageSustain);
    }

    TEST (Envelope, AttackDecayLoopReleasesFromWhereverItIs)
    {
        const auto times = EnvelopeTimes::make (1.0f, 2.0f, 0.4f, 10.0f, true, rate48k);
        Envelope env;
        env.trigger();
        // The last of these 96 samples is number 47 of the decay, so the level left behind is 1 -
        // 47/96, about 0.51.
        run (env, times, 48 + 48);   // half way down the decay
        env.release();
        EXPECT_NEAR (env.releaseStart, 1.0f - 47.0f / 96.0f, 1e-6f);
        // 480 samples are the full 10 ms release. The loop must not start again after it.
        run (env, times, 480);
        EXPECT_TRUE (env.isIdle());
    }

    // ---- display positions ------------------------------------------------------------

    TEST (Envelope, DisplayPositionMapsEachStageToItsRange)
    {
        // The sustain and the idle state each have one fixed position, 2.5 and -1, while attack,
        // decay and release move through 0 to 1, 1 to 2 and from 3 upwards in step with their
        // counters.
        const auto times = EnvelopeTimes::make (1.0f, 1.0f, 0.5f, 1.0f, false, rate48k);
        Envelope env;
        EXPECT_EQ (env.displayPosition, -1.0f);
        env.advance (times);
        EXPECT_EQ (env.displayPosition, -1.0f);   // idle stays idle

        env.trigger();
        struct Expect { int stage; float lo, hi; };
        for (auto e : { Expect { Envelope::stageAttack, 0.0f, 1.0f }, Expect { Envelope::stageDecay, 1.0f, 2.0f } })
        {
            for (int i = 0; i < 48; ++i)
            {
                // Checked before advancing, so the stage must already have changed when the last
                // sample of the previous one was taken.
                ASSERT_EQ (env.stage, e.stage);
                // Read first because advance moves the counter on, while the position it sets
                // belongs to the sample just produced.
                const int counter = env.counter;
                env.advance (times);
                ASSERT_NEAR (env.displayPosition, e.lo + static_cast<float> (counter) / 48.0f, 1e-6f);
                // The upper end is excluded: the last attack position is 47/48, and 1.0 already
                // belongs to the decay.
                ASSERT_LT (env.displayPosition, e.hi);
            }
        }
        env.advance (times);
        EXPECT_EQ (env.stage, Envelope::stageSustain);
        EXPECT_EQ (env.displayPosition, 2.5f);

        env.release();
        // 47 of the 48 release samples have a moving position; the 48th ends the note and sets the
        // position to -1.
        for (int i = 0; i < 47; ++i)
        {
            env.advance (times);
            ASSERT_NEAR (env.displayPosition, 3.0f + static_cast<float> (i) / 48.0f, 1e-6f);
        }
        env.advance (times);
        EXPECT_EQ (env.displayPosition, -1.0f);
    }

    TEST (Envelope, ResetMakesItIdleAndSilent)
    {
        const auto times = EnvelopeTimes::make (1.0f, 1.0f, 0.5f, 100.0f, false, rate48k);
        Envelope env;
        env.trigger();
        // 30 of 48 samples, so the reset comes in mid-attack with a level and a counter that are
        // not zero.
        run (env, times, 30);
        env.reset();
        EXPECT_TRUE (env.isIdle());
        EXPECT_EQ (env.level, 0.0f);
        EXPECT_EQ (env.displayPosition, -1.0f);
        EXPECT_EQ (env.counter, 0);
        EXPECT_EQ (env.advance (times), 0.0f);
    }

    // Rendering a chunk goes stage by stage in stretches; it must leave exactly the levels and
    // the state that advancing one sample at a time leaves, through every change of stage.
    struct RenderCase
    {
        const char* name;
        float attackMs, decayMs, sustain, releaseMs;
        bool adLoop;
        int chunk;          // samples per render call
        int releaseAt;      // chunk index of the release, -1 for none
        int retriggerAt;    // chunk index of a retrigger, -1 for none
    };

    TEST (Envelope, RenderMatchesAdvancingOneSampleAtATime)
    {
        // The lengths matter at 44.1 kHz: 0.03 ms is 1.32 samples and so ends after one, while a
        // third of it, used in some chunks, is 0.44 and ends after none. The last case retriggers
        // 4 chunks, 132 samples, after the release began, far from the end of a 50 ms release.
        const RenderCase cases[] = {
            { "plain stages", 3.0f, 7.0f, 0.2f, 5.0f, false, 64, 12, -1 },
            { "zero-length stages", 0.0f, 0.0f, 0.5f, 0.0f, false, 64, 3, -1 },
            { "one-sample stages", 0.03f, 0.03f, 0.5f, 0.03f, false, 7, 5, -1 },
            { "attack-decay loop", 1.0f, 1.5f, 0.3f, 2.0f, true, 64, 17, -1 },
            { "odd chunks with a retrigger", 2.0f, 4.0f, 0.7f, 3.0f, false, 13, 30, 9 },
            { "release during the attack", 20.0f, 4.0f, 0.7f, 3.0f, false, 64, 4, -1 },
            { "retrigger in the release", 1.0f, 1.0f, 0.4f, 50.0f, false, 33, 6, 10 },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The second times are shorter: a stage whose counter is already past its new end.
            const auto times = EnvelopeTimes::make (c.attackMs, c.decayMs, c.sustain, c.releaseMs, c.adLoop, 44100.0);
            const auto shorter = EnvelopeTimes::make (c.attackMs / 3.0f, c.decayMs / 3.0f, c.sustain, c.releaseMs / 3.0f,
                                                      c.adLoop, 44100.0);
            // Envelope a renders whole chunks and b advances sample by sample; both get the same
            // events at the same chunk boundaries.
            Envelope a, b;
            a.trigger();
            b.trigger();
            std::vector<float> levels ((size_t) c.chunk);
            for (int chunk = 0; chunk < 60; ++chunk)
            {
                if (chunk == c.releaseAt)
                {
                    a.release();
                    b.release();
                }
                if (chunk == c.retriggerAt)
                {
                    a.trigger();
                    b.trigger();
                }
                // Every fifth chunk, starting with chunk 4, uses the shorter times, then the
                // longer ones return. A stage can thus find its end moved in either direction
                // while it runs.
                const auto& t = chunk % 5 == 4 ? shorter : times;
                a.render (t, levels.data(), c.chunk);
                // The advance inside the comparison is what moves b along, once per sample, so by
                // the end of the loop it has done the same chunk as a.
                for (int i = 0; i < c.chunk; ++i)
                    ASSERT_EQ (levels[(size_t) i], b.advance (t)) << "chunk " << chunk << " sample " << i;
                // The state is compared as well as the levels, because a wrong counter or start
                // level might not show in the output until a later stage or retrigger.
                ASSERT_EQ (a.stage, b.stage);
                ASSERT_EQ (a.counter, b.counter);
                ASSERT_EQ (a.level, b.level);
                ASSERT_EQ (a.displayPosition, b.displayPosition);
                ASSERT_EQ (a.attackStart, b.attackStart);
            }
            // With a null destination there are no levels to compare. Both start from equal states
            // and make the same call, so their levels must agree afterwards.
            a.render (times, nullptr, 10);
            b.render (times, nullptr, 10);
            EXPECT_EQ (a.level, b.level);
        }
    }
}
