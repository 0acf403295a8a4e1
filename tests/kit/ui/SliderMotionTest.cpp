// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "kit/ui/SliderMotion.h"

using brume::ui::SliderMotion;

namespace
{
// Counts how often a change gesture begins and ends on the parameter, so tests can tell whether
// the two balance. Value changes are ignored.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // The conditional picks one of the two counters itself, not a copy, so the increment lands on
    // that member.
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }
    int begins = 0, ends = 0;
};

// A slider in a parent component, with a parameter of the same 0 to 10 range, for a SliderMotion
// that each test creates itself. Tests call timerCallback directly, one call per tick, so results
// do not depend on real time.
class Knob : public ::testing::Test
{
protected:
    Knob()
    {
        slider.setRange (0.0, 10.0);
        owner.addAndMakeVisible (slider);
        owner.setBounds (0, 0, 44, 57);
        slider.setBounds (7, 14, 30, 30);
        parameter.addListener (&gestures);
    }

    // Members are destroyed in reverse order, gestures before parameter, so the listener has to
    // come off first.
    ~Knob() override { parameter.removeListener (&gestures); }

    // Puts motion at the start of a glide by setting its fields directly. The gesture is opened
    // here, and motion is expected to close it.
    void startGlide (SliderMotion& motion, double from, double to)
    {
        slider.setValue (from, juce::dontSendNotification);
        parameter.beginChangeGesture();
        motion.glideParameter = &parameter;
        motion.gliding = true;
        motion.glideFrom = from;
        motion.glideTo = to;
        motion.glideProgress = 0.0f;
        motion.wake();
    }

    juce::Component owner;
    juce::Slider slider;
    juce::AudioParameterFloat parameter { juce::ParameterID { "grainSize", 1 }, "grain size", 0.0f, 10.0f, 5.0f };
    GestureCounter gestures;
    uitest::ScopedReducedMotion fullMotion { false };
};
} // namespace

// Each tick advances the glide by 16/260. Sixteen ticks give 256/260, where the eased value is
// still just under 8; the seventeenth passes 1 and must land on the target exactly.
TEST_F (Knob, GlideReachesItsTargetExactlyOnTheSeventeenthTick)
{
    SliderMotion motion (owner, slider);
    startGlide (motion, 2.0, 8.0);

    double previous = 2.0;

    for (int tick = 1; tick <= 16; ++tick)
    {
        motion.timerCallback();
        EXPECT_TRUE (motion.gliding) << tick;
        EXPECT_GT (slider.getValue(), previous) << tick;
        EXPECT_LT (slider.getValue(), 8.0) << tick;
        previous = slider.getValue();
    }

    motion.timerCallback();
    EXPECT_FALSE (motion.gliding);
    EXPECT_EQ (slider.getValue(), 8.0);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (motion.glideParameter, nullptr);
}

TEST_F (Knob, GlideEasesOutCubically)
{
    SliderMotion motion (owner, slider);
    startGlide (motion, 0.0, 10.0);

    motion.timerCallback();
    const auto q = 16.0 / 260.0;
    // One tick gives q = 0.0615 and a value of about 1.73; eight ticks give q = 0.492 and about
    // 8.69, so most of the way is covered in the first half.
    EXPECT_NEAR (slider.getValue(), 10.0 * (1.0 - std::pow (1.0 - q, 3.0)), 1.0e-4);

    for (int tick = 2; tick <= 8; ++tick)
        motion.timerCallback();

    const auto q8 = 8.0 * 16.0 / 260.0;
    EXPECT_NEAR (slider.getValue(), 10.0 * (1.0 - std::pow (1.0 - q8, 3.0)), 1.0e-3);
}

TEST_F (Knob, TimerKeepsRunningThroughTheGlideAndStopsWhenStill)
{
    SliderMotion motion (owner, slider);
    startGlide (motion, 0.0, 1.0);
    ASSERT_TRUE (motion.isTimerRunning());

    int ticks = 0;
    // The limit of 100 ends the loop even if the timer never stops.
    while (motion.isTimerRunning() && ticks < 100)
    {
        motion.timerCallback();
        ++ticks;
    }

    // 17 gliding ticks, the last of which still counts as movement, then one still tick.
    EXPECT_EQ (ticks, 18);
}

TEST_F (Knob, DestroyingDuringAGlideEndsTheGesture)
{
    {
        // The inner scope destroys motion in mid-glide, before the counts are read.
        SliderMotion motion (owner, slider);
        startGlide (motion, 0.0, 1.0);
        motion.timerCallback();
    }
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST_F (Knob, GlideWithoutParameterRunsWithoutGesture)
{
    SliderMotion motion (owner, slider);
    startGlide (motion, 0.0, 1.0);
    // startGlide has attached the parameter, so it is taken off again. The glide must still
    // finish, but with no gesture to end.
    motion.glideParameter = nullptr;

    for (int i = 0; i < 17; ++i)
        motion.timerCallback();

    EXPECT_FALSE (motion.gliding);
    EXPECT_EQ (slider.getValue(), 1.0);
    EXPECT_EQ (gestures.ends, 0);
}

TEST_F (Knob, ActivityMakesHotAndHoverEasesInSixTicks)
{
    SliderMotion motion (owner, slider);
    bool editing = false;
    std::vector<bool> told;
    motion.activity = [&editing] { return editing; };
    motion.onHotChanged = [&told] (bool h) { told.push_back (h); };

    editing = true;
    motion.wake();
    // Waking is enough to become hot; no tick is needed.
    EXPECT_TRUE (motion.hot);
    EXPECT_EQ (told, std::vector<bool> { true });

    for (int tick = 1; tick <= 5; ++tick)
        motion.timerCallback();

    EXPECT_LT (motion.hover, 1.0f);
    motion.timerCallback();
    EXPECT_FLOAT_EQ (motion.hover, 1.0f);
    // The hover amount is also published on the slider, where nearOf reads it.
    EXPECT_FLOAT_EQ (SliderMotion::nearOf (slider), 1.0f);
    EXPECT_FLOAT_EQ ((float) slider.getProperties()["drag"], 0.0f);

    editing = false;
    motion.timerCallback();
    EXPECT_FALSE (motion.hot);
    // The callback hears of changes only: the six ticks spent hot added no further entries.
    EXPECT_EQ (told, (std::vector<bool> { true, false }));
    EXPECT_LT (SliderMotion::nearOf (slider), 1.0f);
}

TEST_F (Knob, ReducedMotionJumpsHover)
{
    SliderMotion motion (owner, slider);
    motion.activity = [] { return true; };
    // Overrides the full motion forced by the fixture. When it is destroyed the override is
    // cleared, not set back to the fixture's value.
    uitest::ScopedReducedMotion reduced (true);
    motion.wake();
    motion.timerCallback();
    EXPECT_FLOAT_EQ (motion.hover, 1.0f);
}

TEST_F (Knob, NearIsZeroWhenAbsent)
{
    // A slider that no SliderMotion has touched has no "near" property, and that reads as 0.
    juce::Slider plain;
    EXPECT_EQ (SliderMotion::nearOf (plain), 0.0f);
    plain.getProperties().set ("near", 0.25);
    EXPECT_FLOAT_EQ (SliderMotion::nearOf (plain), 0.25f);
}
