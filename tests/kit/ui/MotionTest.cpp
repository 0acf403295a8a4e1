// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "kit/ui/Easing.h"

using namespace brume::ui;

TEST (Motion, LinuxHasNoReducedMotionPreference)
{
    // Lifts any forced answer, so that the platform's own answer is the one asked for.
    Motion::setReducedForTesting (std::nullopt);
    EXPECT_FALSE (Motion::reduced());
}

TEST (Motion, ForcedAnswerWinsAndCanBeLifted)
{
    {
        uitest::ScopedReducedMotion reduced (true);
        EXPECT_TRUE (Motion::reduced());
        // A later forced answer replaces the one set by the scope, which is still open here.
        Motion::setReducedForTesting (false);
        EXPECT_FALSE (Motion::reduced());
    }
    // The scope has closed and lifted the forced answer, so the system's preference counts again.
    EXPECT_FALSE (Motion::reduced());
}

TEST (Motion, TwoCallsWithinThreeSecondsReadThePreferenceOnce)
{
    Motion::setReducedForTesting (std::nullopt);
    // An answer cached by an earlier test would otherwise serve both calls, and no read would be
    // counted.
    Motion::resetCacheForTesting();
    // The counter runs on across tests, so only its increase means something.
    const auto before = Motion::preferenceReads();
    Motion::reduced();
    Motion::reduced();
    EXPECT_EQ (Motion::preferenceReads(), before + 1);
}

TEST (Motion, ReducedMotionShowsMenusWithoutFading)
{
    juce::Component window;
    window.setAlpha (1.0f);
    {
        uitest::ScopedReducedMotion reduced (true);
        Motion::fadeInMenu (window);
        EXPECT_FLOAT_EQ (window.getAlpha(), 1.0f);
    }

    Motion::fadeInMenu (window);
    // Still 0 because the fade is only posted and no message loop runs in this test.
    EXPECT_FLOAT_EQ (window.getAlpha(), 0.0f); // the posted fade brings it to 1 over 90 ms
}

// Ticks an animation from 0 to 1 and counts the ticks until it arrives.
static int ticksToArrive (float step)
{
    float v = 0.0f;
    int ticks = 0;

    // The limit of 1000 ticks turns a step that never arrives into a failed check instead of an
    // endless loop.
    while (ticks < 1000)
    {
        ++ticks;

        if (easeTowards (v, 1.0f, step))
            break;
    }

    EXPECT_FLOAT_EQ (v, 1.0f);
    return ticks;
}

TEST (Easing, StepsGiveTheAnimationDurations)
{
    struct Case { const char* name; float step; float expectedStep; int ticks; };
    // Each expected step is 16 ms divided by the duration: 16 / 60 = 0.267. Three such steps reach
    // only 0.8, so the animation arrives at the fourth tick.
    const Case cases[] = {
        { "page indicator, 140 ms", pageIndicatorStep, 0.114285715f, 9 },
        { "small button press, 60 ms", smallButtonStep, 0.26666668f, 4 },
        { "knob hover, 90 ms", knobHoverStep, 0.17777778f, 6 },
        { "knob press rising, 90 ms", knobPressRiseStep, 0.17777778f, 6 },
        { "knob press falling, 140 ms", knobPressFallStep, 0.114285715f, 9 },
    };

    uitest::ScopedReducedMotion motion (false);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (c.step, c.expectedStep);
        EXPECT_EQ (ticksToArrive (c.step), c.ticks);
    }
}

TEST (Easing, ReducedMotionJumpsAtTheFirstTick)
{
    uitest::ScopedReducedMotion motion (true);

    for (const auto step : { pageIndicatorStep, smallButtonStep, knobHoverStep, knobPressFallStep })
        EXPECT_EQ (ticksToArrive (step), 1);
}

TEST (Easing, MovesDownwardsAndStopsExactlyOnTarget)
{
    uitest::ScopedReducedMotion motion (false);
    float v = 1.0f;
    EXPECT_FALSE (easeTowards (v, 0.0f, 0.3f));
    EXPECT_FLOAT_EQ (v, 0.7f);
    EXPECT_FALSE (easeTowards (v, 0.0f, 0.3f));
    EXPECT_FALSE (easeTowards (v, 0.0f, 0.3f));
    // The value went 1, 0.7, 0.4, 0.1. The rest is smaller than a step, so it is set to the target
    // itself and the exact comparison below holds.
    EXPECT_TRUE (easeTowards (v, 0.0f, 0.3f)); // 0.1 left: within a step
    EXPECT_EQ (v, 0.0f);
}
