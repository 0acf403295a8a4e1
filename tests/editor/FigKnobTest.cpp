// SPDX-License-Identifier: GPL-3.0-or-later
// The knob inside the window: drag sensitivity, the double-click glide to the default,
// typed values, assign clicks and the LFO arc.
#include "EditorTestSupport.h"
#include "editor/Clr.h"
#include "kit/ui/UiTestSupport.h"

using edtest::rawParam;
using edtest::setParam;

namespace
{
// Feeds hand-made mouse events and typed text to the knobs of an open editor and checks the
// parameter values, LFO links and pixels that result. The handlers are called directly and the
// glide timer is stepped by hand, so results depend on the number of ticks and not on elapsed
// time. Closing the value field is the exception: it is a posted call and needs dispatch(). The
// typing tests reuse the same fixture with a table of entries.
class Knob : public edtest::EditorFixture
{
protected:
    // The base fixture has prepared the processor by now, so each test body, including the
    // parameterised ones, starts with a live editor.
    Knob() { open(); }

    // A press on the dial, as the knob hears it through its slider.
    static void pressDial (FigKnob& k, bool shift = false)
    {
        const juce::Point<float> at (15.0f, 15.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at,
                                  shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys(),
                                  juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &k.slider, &k.slider, now, at, now, 1, false);
        k.mouseDown (e);
        k.mouseUp (e);
    }

    static void doubleClickDial (FigKnob& k) { k.mouseDoubleClick (uitest::mouseAt (k.slider, 15.0f, 15.0f)); }
    // The value line sits at the bottom of the knob, so this aims 4 pixels above the lower edge,
    // in the knob's own coordinates and not the slider's.
    static void doubleClickValueLine (FigKnob& k) { k.mouseDoubleClick (uitest::mouseAt (k, 10.0f, (float) k.getHeight() - 4.0f)); }

    static void runMotion (FigKnob& k, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            k.motion.timerCallback();
    }
};

TEST_F (Knob, ShiftMakesTheDragFiveTimesFiner)
{
    auto& k = editor->sustainKnob;
    pressDial (k, true);
    // JUCE's sensitivity is the drag distance in pixels for the full range, so a larger number is
    // finer: 5 x 250 = 1250. The choice is made at each press, and the plain press below must
    // restore 250.
    EXPECT_EQ (k.slider.getMouseDragSensitivity(), 1250);
    pressDial (k, false);
    EXPECT_EQ (k.slider.getMouseDragSensitivity(), 250);
}

TEST_F (Knob, DoubleClickGlidesBackToTheDefaultInSeventeenTicks)
{
    // Pinned off, because with reduced motion the value would jump and there would be no glide to
    // count.
    uitest::ScopedReducedMotion motion (false);
    auto& k = editor->sustainKnob;
    setParam (*processor, "envSustain", 0.2f);
    // A press comes before the double-click, as with a real mouse. After it the knob must know its
    // default, and the slider's own double-click return must be off so that it cannot jump ahead
    // of the glide.
    pressDial (k);
    EXPECT_TRUE (k.motion.hasDefault);
    EXPECT_FALSE (k.slider.isDoubleClickReturnEnabled());

    doubleClickDial (k);
    ASSERT_TRUE (k.motion.gliding);
    EXPECT_EQ (k.motion.glideParameter, processor->apvts.getParameter ("envSustain"));
    // The boundary is checked from both sides: still gliding after tick 16, finished on tick 17
    // with the parameter exactly at its default.
    runMotion (k, 16);
    EXPECT_TRUE (k.motion.gliding);
    EXPECT_GT (rawParam (*processor, "envSustain"), 0.2f);
    runMotion (k, 1);
    EXPECT_FALSE (k.motion.gliding);
    EXPECT_FLOAT_EQ (rawParam (*processor, "envSustain"), 1.0f);
}

TEST_F (Knob, DoubleClickAtTheDefaultOrWithReducedMotionSetsItAtOnce)
{
    auto& k = editor->sustainKnob;
    pressDial (k);
    {
        uitest::ScopedReducedMotion motion (false);
        doubleClickDial (k); // already at its default
        EXPECT_FALSE (k.motion.gliding);
    }

    setParam (*processor, "envSustain", 0.1f);
    // No motion ticks are run after this, so the default must already be set when the double-click
    // returns.
    uitest::ScopedReducedMotion motion (true);
    doubleClickDial (k);
    EXPECT_FALSE (k.motion.gliding);
    EXPECT_FLOAT_EQ (rawParam (*processor, "envSustain"), 1.0f);
}

// The text is in the units the knob displays, while the value is what the parameter must hold
// afterwards.
struct Typed
{
    const char* param;
    const char* text;
    float value;
};

class KnobTyping : public Knob, public ::testing::WithParamInterface<Typed>
{
};

TEST_P (KnobTyping, TheValueFieldCommitsThroughTheKnobsConversion)
{
    const auto& c = GetParam();
    auto* k = editor->knobFor (c.param);
    ASSERT_NE (k, nullptr);
    doubleClickValueLine (*k);
    ASSERT_NE (k->valueEditor(), nullptr);
    EXPECT_TRUE (k->editing);
    k->valueEditor()->setText (c.text, false);
    k->valueEditor()->onReturnKey();
    EXPECT_FALSE (k->editing);
    EXPECT_NEAR (rawParam (*processor, c.param), c.value, 1e-3f) << c.text;
    // Return ends editing at once, but the field itself is removed by a posted call, so it is gone
    // only after the message loop has run.
    dispatch();
    EXPECT_EQ (k->valueEditor(), nullptr);
}

// Entries pass through the display conversion and then the parameter's limits. A release of 50
// becomes 4000, -3 stops at the minimum of 1, and a tune of 99 stops at 24. Text without a number,
// such as "abc", counts as 0, which for the attack means its minimum of 1. "35 percent" uses the
// leading number, giving 0.35. A unison count of 8 is stored as choice 4.
INSTANTIATE_TEST_SUITE_P (Entries, KnobTyping, ::testing::Values (
    Typed { "envRelease", "50", 4000.0f }, Typed { "envRelease", "-3", 1.0f }, Typed { "envAttack", "abc", 1.0f },
    Typed { "envAttack", "", 1.0f }, Typed { "globalTune", "", 0.0f }, Typed { "globalTune", "99", 24.0f },
    Typed { "unisonCount", "8", 4.0f }, Typed { "unisonCount", "4", 3.0f }, Typed { "envSustain", "35 percent", 0.35f },
    Typed { "volume", "-6.5", -6.5f }));

TEST_F (Knob, TheFieldStartsFromTheShownValueAndEscapeChangesNothing)
{
    auto& k = editor->releaseKnob;
    tick();
    doubleClickValueLine (k);
    ASSERT_NE (k.valueEditor(), nullptr);
    EXPECT_EQ (k.valueEditor()->getText(), k.displayText);
    // Differs from the shown value, so an Escape that committed by mistake would move the release
    // away from 300.
    k.valueEditor()->setText ("90", false);
    k.valueEditor()->onEscapeKey();
    dispatch();
    EXPECT_EQ (k.valueEditor(), nullptr);
    EXPECT_FALSE (k.editing);
    EXPECT_NEAR (rawParam (*processor, "envRelease"), 300.0f, 1e-3f);

    // A double-click above the value line opens nothing.
    k.mouseDoubleClick (uitest::mouseAt (k, 10.0f, 20.0f));
    EXPECT_EQ (k.valueEditor(), nullptr);
}

TEST_F (Knob, AssignModeTurnsClicksIntoAttachments)
{
    auto& k = editor->frequencyKnob;
    editor->assignLfo = 2;
    editor->refreshKnobs();
    EXPECT_TRUE (k.assignMode);
    // Both flags start opposite to the expected result, so the checks cannot pass on untouched
    // values.
    bool sliderTakesClicks = true, childrenTakeClicks = true;
    k.slider.getInterceptsMouseClicks (sliderTakesClicks, childrenTakeClicks);
    EXPECT_FALSE (sliderTakesClicks);
    EXPECT_FALSE (childrenTakeClicks);

    doubleClickValueLine (k);
    EXPECT_EQ (k.valueEditor(), nullptr);

    // In assign mode the slider lets clicks through to the knob, and releasing the button makes
    // the link, both in the bank and in the saved state.
    k.mouseUp (uitest::mouseAt (k, 20.0f, 30.0f));
    EXPECT_EQ (processor->lfoBank.assignedLfo ("filterFreq"), 2);
    EXPECT_EQ (processor->apvts.state.getProperty ("lfoAssign").toString(), "filterFreq:2");
    EXPECT_EQ (k.lfoIndex, 2);
    EXPECT_EQ ((int) k.slider.getProperties()["tint"], 2);

    // A second click with the same LFO removes the link again.
    k.mouseUp (uitest::mouseAt (k, 20.0f, 30.0f));
    EXPECT_EQ (processor->lfoBank.assignedLfo ("filterFreq"), 0);
    EXPECT_EQ (k.lfoIndex, 0);

    editor->assignLfo = 0;
    editor->refreshKnobs();
    EXPECT_FALSE (k.assignMode);
    bool sliderTakes = false, childrenTake = false;
    k.slider.getInterceptsMouseClicks (sliderTakes, childrenTake);
    EXPECT_TRUE (sliderTakes);
    EXPECT_TRUE (childrenTake);
    // The same click outside assign mode must leave the links alone.
    k.mouseUp (uitest::mouseAt (k, 20.0f, 30.0f));
    EXPECT_EQ (processor->lfoBank.assignedLfo ("filterFreq"), 0);
}

TEST_F (Knob, TheArcSpansFromTheSettingToTheModulatedValue)
{
    auto& k = editor->frequencyKnob;
    k.lfoIndex = 1;
    // The position along the dial, from 0 to 1, is the scale modulatedPos uses, so the two ends of
    // the arc can be compared directly.
    const auto p = (float) k.slider.valueToProportionOfLength (k.slider.getValue());
    auto arcPixels = [&k]
    {
        // Painted at four times the size so that the arc covers enough pixels to count. LFO 1 uses
        // the first tint, index 0.
        const auto image = uitest::paintImage (k.getWidth() * 4, k.getHeight() * 4, 4.0f,
                                               [&k] (juce::Graphics& g) { k.paintOverChildren (g); });
        return uitest::countNear (image, Clr::lfoTint[0], 60);
    };

    k.modulatedPos = p;
    const auto none = arcPixels();
    k.modulatedPos = juce::jmin (1.0f, p + 0.3f);
    const auto up = arcPixels();
    k.modulatedPos = juce::jmax (0.0f, p - 0.3f);
    const auto down = arcPixels();
    // With both ends equal a few tinted pixels are tolerated. A swing of up to 0.3 either way must
    // add more than 100, and without an LFO there must be none.
    EXPECT_LT (none, 40);
    EXPECT_GT (up, none + 100);
    EXPECT_GT (down, none + 100);

    k.lfoIndex = 0;
    EXPECT_EQ (arcPixels(), 0);
}
} // namespace
