// SPDX-License-Identifier: GPL-3.0-or-later
// The LFO boxes: readouts, page switching, assign and clear, the uni/bi switch and the wave.
#include "EditorTestSupport.h"
#include "kit/lfo/Shapes.h"
#include "kit/ui/UiTestSupport.h"

using edtest::rawParam;
using edtest::setParam;

namespace
{
// Drives the LFO boxes through a real editor window, which the fixture opens in its constructor.
// The tests call a panel's knob, button and switch handlers, then read the processor's parameters,
// its state tree or the LFO bank. Four panels share two boxes: panels 0 and 2 are the pages of box
// 1, panels 1 and 3 those of box 2, so panel i holds LFO i + 1. A panel takes up changes from the
// processor in timerCallback, which the tests call by hand before they check what it shows.
class LfoBox : public edtest::EditorFixture
{
protected:
    LfoBox() { open(); }
    LfoPanel& panel (int i) { return *editor->lfoPanels[(size_t) i]; }
};

struct Readout
{
    const char* suffix;
    float value;
    // Goes to lfo1Sync before the check. At value 1 the rate reads 200 hz when this is false and
    // 1/32 when it is true.
    bool synced;
    const char* text;
};

class LfoReadout : public LfoBox, public ::testing::WithParamInterface<Readout>
{
};

TEST_P (LfoReadout, TheKnobLinesShowShapeRateAndDepth)
{
    const auto& c = GetParam();
    auto& p = panel (0);
    // The bank counts LFOs from 1, so this is the LFO of panel 0.
    setParam (*processor, brume::lfo::Bank::pid (1, c.suffix), c.value);
    setParam (*processor, "lfo1Sync", c.synced ? 1.0f : 0.0f);
    p.timerCallback();
    // A suffix other than Shape or Rate ends up at the depth knob.
    auto& knob = juce::String (c.suffix) == "Shape" ? p.shapeKnob : (juce::String (c.suffix) == "Rate" ? p.rateKnob : p.depthKnob);
    EXPECT_EQ (knob.displayText, juce::String (c.text)) << c.suffix << " " << c.value;
}

// The free rate is 0.02 * 10^(4 * value) hz: 0.5 gives 0.02 * 100 = 2 and 0.75 gives 0.02 * 1000 =
// 20. Depth reads as a signed percentage.
INSTANTIATE_TEST_SUITE_P (Readouts, LfoReadout, ::testing::Values (
    Readout { "Shape", 0.0f, false, "sine" }, Readout { "Shape", 0.5f, false, "rise" }, Readout { "Shape", 1.0f, false, "noise" },
    Readout { "Rate", 0.5f, false, "2.00 hz" }, Readout { "Rate", 1.0f, false, "200 hz" }, Readout { "Rate", 0.0f, false, "0.02 hz" },
    Readout { "Rate", 0.75f, false, "20.0 hz" }, Readout { "Rate", 1.0f, true, "1/32" }, Readout { "Rate", 0.0f, true, "8 bars" },
    Readout { "Depth", -0.25f, false, "-25" }, Readout { "Depth", 1.0f, false, "100" }));

TEST_F (LfoBox, TypingSeventyFiveSetsADepthOfThreeQuarters)
{
    auto& k = panel (0).depthKnob;
    ASSERT_TRUE (k.valueFromTyped);
    // The typed number is a percentage and the slider holds a fraction. The synchronous
    // notification brings the parameter up to date before the next line reads it.
    k.slider.setValue (k.valueFromTyped (75.0), juce::sendNotificationSync);
    EXPECT_NEAR (rawParam (*processor, "lfo1Depth"), 0.75f, 1e-6f);
}

TEST_F (LfoBox, TitlesNameTheBoxAndThePageSwitchPicksTheLfo)
{
    EXPECT_EQ (panel (1).lfoNumber(), 2);
    EXPECT_EQ (panel (3).lfoNumber(), 4);
    // The switch counts its two LFOs from 0, here 1 and 3, while lfoNumber counts from 1.
    EXPECT_EQ (panel (1).pageSwitch.first, 1);
    EXPECT_EQ (panel (1).pageSwitch.second, 3);

    panel (0).pageSwitch.onChange (1);
    // The property has one bit per box, set while that box shows its second page: 1 for box 1, 2
    // for box 2. The steps below therefore read 1, then 1 + 2 = 3, then 3 - 1 = 2.
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("lfoPages"), 1);
    EXPECT_FALSE (panel (0).isVisible());
    EXPECT_TRUE (panel (2).isVisible());
    EXPECT_TRUE (panel (1).isVisible());

    panel (3).pageSwitch.onChange (1); // box 2 from its hidden page b panel: still box 2
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("lfoPages"), 3);
    EXPECT_TRUE (panel (3).isVisible());
    EXPECT_FALSE (panel (1).isVisible());

    panel (2).pageSwitch.onChange (0);
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("lfoPages"), 2);
    EXPECT_TRUE (panel (0).isVisible());

    // A reopened window shows the same pages.
    editor.reset();
    open();
    tick();
    EXPECT_TRUE (panel (0).isVisible());
    EXPECT_TRUE (panel (3).isVisible());
    EXPECT_FALSE (panel (1).isVisible());
}

TEST_F (LfoBox, AssignTogglesAndMovesAndAPageChangeEndsOnlyItsBoxsMode)
{
    // triggerClick only posts the click, so the messages must run before the checks. The direct
    // onClick calls further down take effect at once.
    panel (0).assignButton.triggerClick();
    dispatch();
    EXPECT_EQ (editor->assignLfo, 1);
    EXPECT_TRUE (panel (0).assignButton.getToggleState());
    EXPECT_TRUE (editor->pitchKnob.assignMode);

    panel (1).assignButton.onClick();
    EXPECT_EQ (editor->assignLfo, 2);
    EXPECT_FALSE (panel (0).assignButton.getToggleState());
    EXPECT_TRUE (panel (1).assignButton.getToggleState());

    // A second press on the LFO being assigned ends the mode; 0 means that none is.
    panel (1).assignButton.onClick();
    EXPECT_EQ (editor->assignLfo, 0);
    EXPECT_FALSE (editor->pitchKnob.assignMode);

    // Box 1 changing page while LFO 2 (box 2) is assigned keeps the mode; while LFO 1 is, ends it.
    panel (1).assignButton.onClick();
    panel (0).pageSwitch.onChange (1);
    EXPECT_EQ (editor->assignLfo, 2);
    // Brings box 1 back to its first page, so that LFO 1 is on show when its button is pressed.
    panel (2).pageSwitch.onChange (0);
    panel (0).assignButton.onClick();
    ASSERT_EQ (editor->assignLfo, 1);
    panel (0).pageSwitch.onChange (1);
    EXPECT_EQ (editor->assignLfo, 0);
}

TEST_F (LfoBox, ClearReleasesOnlyItsOwnLfo)
{
    processor->lfoBank.setAssignmentsFromText ("crossfade:3 feedback:1 filterFreq:3 loopEnd:4");
    processor->storeLfoLinks();
    // Panel 2 is LFO 3, so both links ending in :3 must go, from the bank and from the copy in the
    // state.
    panel (2).clearButton.onClick();
    EXPECT_EQ (processor->lfoBank.assignmentsToString(), "feedback:1 loopEnd:4");
    EXPECT_EQ (processor->apvts.state.getProperty ("lfoAssign").toString(), "feedback:1 loopEnd:4");
}

TEST_F (LfoBox, TheUniSwitchSetsTheParameterAndFollowsIt)
{
    auto& p = panel (1);
    auto& s = p.polaritySwitch;
    s.mouseDown (uitest::mouseAt (s, 4.0f, 4.0f));
    EXPECT_FLOAT_EQ (rawParam (*processor, "lfo2Uni"), 1.0f);
    EXPECT_FALSE (s.uni); // the switch shows the parameter only after the panel's tick
    p.timerCallback();
    EXPECT_TRUE (s.uni);
    // The switch picks by where it is pressed: x 4 sets uni, x 30 sets it back.
    s.mouseDown (uitest::mouseAt (s, 30.0f, 4.0f));
    EXPECT_FLOAT_EQ (rawParam (*processor, "lfo2Uni"), 0.0f);
    p.timerCallback();
    EXPECT_FALSE (s.uni);
}

TEST_F (LfoBox, TheWaveBlendsShapesAndUniWithNegativeDepthStaysBelowTheLine)
{
    auto& p = panel (0);
    setParam (*processor, "lfo1Shape", 0.5f);
    for (float x : { 0.1f, 0.3f, 0.6f, 0.9f })
    {
        // Shape 0.5 lies halfway between frames 8 and 9, so the wave is the mean of the two.
        const auto blend = 0.5f * (brume::lfo::frameValue (8, x, nullptr) + brume::lfo::frameValue (9, x, nullptr));
        EXPECT_NEAR (p.waveAt (x), blend, 1e-5f) << x;
    }

    setParam (*processor, "lfo1Shape", 0.0f);
    setParam (*processor, "lfo1Uni", 1.0f);
    // The wave takes its sign from this value of the bank, so no parameter change or tick is
    // needed between the two loops.
    processor->lfoBank.uiLfoDepth[0] = -0.5f;
    for (int i = 0; i <= 20; ++i)
        EXPECT_LE (p.waveAt ((float) i / 20.0f), 0.0f);
    processor->lfoBank.uiLfoDepth[0] = 0.5f;
    for (int i = 0; i <= 20; ++i)
        EXPECT_GE (p.waveAt ((float) i / 20.0f), 0.0f);
}

TEST_F (LfoBox, AnIdlePanelAsksForNoRepaint)
{
    auto& p = panel (0);
    // The first call lets the panel catch up with the processor; only the calls after it count as
    // idle.
    p.timerCallback();
    const auto before = editor->repaintRequests;
    for (int i = 0; i < 5; ++i)
        p.timerCallback();
    EXPECT_EQ (editor->repaintRequests, before);

    processor->lfoBank.uiLfoPhase[0] = 0.25f;
    p.timerCallback();
    EXPECT_EQ (editor->repaintRequests, before + 1);
    // The area is the wave's part of the panel. With the panel at 12, 410 and 304 by 96, it is x
    // 200, y 447, 108 wide and 44 high.
    EXPECT_TRUE (editor->dirtyArea.containsRectangle (p.getBounds().withTrimmedLeft (p.getWidth() - 116).withTrimmedTop (37).withHeight (44).withWidth (108)));
}
} // namespace
