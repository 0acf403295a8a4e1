// SPDX-License-Identifier: GPL-3.0-or-later
// The value labels: vertical drags and typed entries, each clamped to the label's range.
#include "kit/ui/UiTestSupport.h"
#include "MessagePump.h"

#include "editor/ClickableLabel.h"
#include "editor/Clr.h"

namespace
{
// Drives a value label through direct mouse and key calls and checks which numbers it sends to
// onEdit. A press and release with at most one pixel of movement opens a text entry beside the
// label in its parent; a longer drag sends numbers instead. Return or a loss of focus commits the
// entry and Escape drops it, but the entry is deleted later, from the message queue. The tests
// therefore pump messages before they check that an entry is gone, and edits collects what was
// sent, in order.
struct ValueLabel : ::testing::Test
{
    void SetUp() override
    {
        Clr::setFrom (brume::ui::Palette::defaults (true));
        parent.setBounds (0, 0, 640, 546);
        parent.addAndMakeVisible (label);
        label.setBounds (282, 170, 72, 14);
        // A drag or an entry starts from the integer at the front of this text, here 32.
        label.setText ("32 windows", juce::dontSendNotification);
        label.onEdit = [this] (const juce::String& text) { edits.add (text); };
    }

    // Runs before the members are destroyed, so removals still queued by a test find the label and
    // its parent alive.
    void TearDown() override { edittest::pumpMessages(); }

    void useTempoRange()
    {
        // With a step of 0.5, two pixels of drag make one unit.
        label.minValue = 20;
        label.maxValue = 300;
        label.step = 0.5f;
    }

    juce::MouseEvent at (int y) { return uitest::mouseAt (label, 30.0f, (float) y); }

    // A press at y 7, drags to each of ys in turn, then the release there.
    void drag (std::initializer_list<int> ys)
    {
        label.mouseDown (at (7));
        int last = 7;
        for (const auto y : ys)
        {
            label.mouseDrag (at (y));
            last = y;
        }
        label.mouseUp (at (last));
    }

    // With no positions to visit, the press and release share one point, which is what opens the
    // entry.
    void click() { drag ({}); }

    // Types into the open entry and presses a key there, then lets the entry's messages run.
    void typeAndPress (const juce::String& text, int key)
    {
        auto* entry = label.openEntry();
        // A fatal assertion leaves only this helper. The calling test goes on, and its own checks
        // then fail as well.
        ASSERT_NE (entry, nullptr);
        entry->setText (text, juce::sendNotification);
        entry->keyPressed (juce::KeyPress (key));
        // Committing only queues the entry's removal; without this the entry would still exist
        // when the caller looks.
        edittest::pumpMessages();
    }

    // Declared before the label, so it is destroyed after it and the label can still detach from
    // its parent.
    juce::Component parent;
    ClickableLabel label;
    juce::StringArray edits;
};
} // namespace

TEST_F (ValueLabel, StartsWithTheWindowCountRange)
{
    // A separate label, because SetUp has already given the fixture's one a callback and onEdit
    // must be empty here.
    ClickableLabel fresh;
    EXPECT_EQ (fresh.minValue, 1);
    EXPECT_EQ (fresh.maxValue, 512);
    EXPECT_FLOAT_EQ (fresh.step, 1.0f);
    EXPECT_EQ (fresh.dragStartY, 0);
    EXPECT_EQ (fresh.startValue, 32);
    EXPECT_FALSE (fresh.dragging);
    EXPECT_FALSE (fresh.onEdit);
}

TEST_F (ValueLabel, ADragMovesTheNumberByStepPerPixelWithinTheRange)
{
    struct Case { const char* text; bool tempo; int to; const char* sent; };
    // Upward drags add and downward ones subtract, one step per pixel, before the range applies.
    // Ten pixels up turn 120 into 125 at step 0.5; 40 down turn 32 into -8, sent as 1. For 97.5
    // the sum is 97 + 4 * 0.5 = 99, and without a number 0 + 5 is raised to 20.
    const std::vector<Case> cases {
        { "32 windows", false, 7 - 10, "42" },
        { "32 windows", false, 7 + 40, "1" },
        { "500 windows", false, 7 - 30, "512" },
        { "120 bpm", true, 7 - 10, "125" },
        { "120 bpm", true, 7 + 12, "114" },
        { "97.5 bpm", true, 7 - 4, "99" },    // the leading integer is 97
        { "no tempo", true, 7 - 10, "20" },   // no number reads as 0, then the range
        { "290 bpm", true, 7 - 100, "300" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The label is reused for each case, so the tempo range of an earlier case has to be
        // undone.
        label.minValue = 1;
        label.maxValue = 512;
        label.step = 1.0f;
        if (c.tempo)
            useTempoRange();
        label.setText (c.text, juce::dontSendNotification);
        edits.clear();
        drag ({ c.to });
        EXPECT_EQ (edits, juce::StringArray { c.sent });
        // The flag outlasts the release; it tells the release not to open an entry, and the next
        // press clears it.
        EXPECT_TRUE (label.dragging);
        EXPECT_EQ (label.openEntry(), nullptr);
    }
}

TEST_F (ValueLabel, EveryDragEventPastTheThresholdSendsTheNumber)
{
    // The threshold only guards the start of a drag. Once 2 has begun it, returning to 7 sends 32
    // although the pointer is back at the press, and 9 sends 32 - 2 = 30.
    drag ({ 8, 6, 2, 7, 9 });
    // 8 and 6 are within a pixel; 2 starts the drag; back at 7 the number is the start again.
    EXPECT_EQ (edits, (juce::StringArray { "37", "32", "30" }));
    EXPECT_EQ (label.dragStartY, 7);
    EXPECT_EQ (label.startValue, 32);
}

TEST_F (ValueLabel, AOnePixelDragIsAClickAndOpensTheEntry)
{
    drag ({ 6 });
    EXPECT_TRUE (edits.isEmpty());
    EXPECT_FALSE (label.dragging);

    auto* entry = label.openEntry();
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->getParentComponent(), &parent);
    EXPECT_TRUE (entry->isVisible());
    // The entry is 4 units wider than the label on each side: 282 - 4 = 278 and 72 + 8 = 80.
    EXPECT_EQ (entry->getBounds(), juce::Rectangle<int> (278, 170, 80, 14));
    EXPECT_EQ (entry->getText(), "32");
    // The whole number is selected, so the first typed character replaces it.
    EXPECT_EQ (entry->getHighlightedRegion(), juce::Range<int> (0, 2));
    EXPECT_EQ (entry->findColour (juce::TextEditor::backgroundColourId), Clr::btnBg);
    EXPECT_EQ (entry->findColour (juce::TextEditor::outlineColourId), Clr::btnBorder);
    EXPECT_EQ (entry->findColour (juce::TextEditor::focusedOutlineColourId), Clr::btnBorder);
    EXPECT_EQ (entry->findColour (juce::TextEditor::textColourId), Clr::ddText);
    EXPECT_EQ (entry->findColour (juce::TextEditor::highlightedTextColourId), Clr::ddText);
    EXPECT_EQ (entry->findColour (juce::TextEditor::highlightColourId), Clr::active.withAlpha ((juce::uint8) 0x59));
    EXPECT_FLOAT_EQ (entry->getFont().getHeight(), brume::ui::makeInter (9.68f).getHeight());
}

TEST_F (ValueLabel, TheEntryCoversTheLabelAsItIsDrawn)
{
    // The editor's canvas scales its children; a label with a transform of its own is
    // covered where it shows.
    label.setTransform (juce::AffineTransform::scale (2.0f));
    click();
    ASSERT_NE (label.openEntry(), nullptr);
    // The scale doubles the label's position and size in the parent, but the margin of 4 on each
    // side is added afterwards and stays as it is: x is 564 - 4 = 560 and the width 144 + 8 = 152.
    EXPECT_EQ (label.openEntry()->getBounds(), juce::Rectangle<int> (2 * 282 - 4, 2 * 170, 2 * 72 + 8, 2 * 14));
}

TEST_F (ValueLabel, PressAndReleaseSetTheCursors)
{
    label.mouseDown (at (7));
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::UpDownResizeCursor));
    label.mouseUp (at (7));
    EXPECT_EQ (label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::IBeamCursor));
}

TEST_F (ValueLabel, TypedValuesAreReadAsIntegersAndClamped)
{
    struct Case { const char* typed; bool tempo; const char* sent; };
    // Text without a leading number reads as 0, which the range then raises to 1 or 20. Fractions
    // are cut off, not rounded, so 3.9 sends 3. Numbers too long for an int still end at the
    // nearer limit of the range.
    const std::vector<Case> cases {
        { "40", false, "40" },
        { "999", false, "512" },
        { "0", false, "1" },
        { "-7", false, "1" },
        { "not a number", false, "1" },
        { "", false, "1" },              // an emptied field
        { "  12 windows", false, "12" },
        { "3.9", false, "3" },
        { "500", true, "300" },
        { "", true, "20" },
        { "fast", true, "20" },
        { "99999999999999999999", true, "300" },
        { "-99999999999999999999", true, "20" },
        { "140", true, "140" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        label.minValue = 1;
        label.maxValue = 512;
        label.step = 1.0f;
        if (c.tempo)
            useTempoRange();
        edits.clear();
        click();
        typeAndPress (c.typed, juce::KeyPress::returnKey);
        EXPECT_EQ (edits, juce::StringArray { c.sent });
        EXPECT_EQ (label.openEntry(), nullptr);
        // The one child left is the label itself, so no entry stays behind to pile up over the
        // cases.
        EXPECT_EQ (parent.getNumChildComponents(), 1);
    }
}

TEST_F (ValueLabel, EscapeCancelsAndReturnCommitsOnlyOnce)
{
    click();
    typeAndPress ("77", juce::KeyPress::escapeKey);
    EXPECT_TRUE (edits.isEmpty());
    EXPECT_EQ (label.openEntry(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 1);

    // Return, then the focus loss that leaving the field brings: one commit.
    click();
    auto* entry = label.openEntry();
    entry->setText ("64", juce::sendNotification);
    entry->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    // The pointer is still valid because the removal waits for the message pump. This second event
    // must find the entry already finished, or 64 would be sent twice.
    entry->focusLost (juce::Component::focusChangedByMouseClick);
    edittest::pumpMessages();
    EXPECT_EQ (edits, juce::StringArray { "64" });

    // Focus loss alone commits too.
    edits.clear();
    click();
    entry = label.openEntry();
    entry->setText ("65", juce::sendNotification);
    entry->focusLost (juce::Component::focusChangedByMouseClick);
    edittest::pumpMessages();
    EXPECT_EQ (edits, juce::StringArray { "65" });
    EXPECT_EQ (label.openEntry(), nullptr);
}

TEST_F (ValueLabel, TheEntryIsRemovedOnlyAfterItsOwnHandlerHasReturned)
{
    click();
    auto* entry = label.openEntry();
    // A SafePointer turns null when its component is deleted, so it can be asked about the entry
    // after the raw pointer has gone stale.
    juce::Component::SafePointer<juce::TextEditor> watch (entry);
    entry->setText ("50", juce::sendNotification);
    entry->onReturnKey(); // as the editor's own message handler calls it
    EXPECT_EQ (edits, juce::StringArray { "50" });
    // Deleting the entry inside onReturnKey would destroy the very function being run, so it has
    // to outlive the call.
    EXPECT_NE (watch.getComponent(), nullptr);
    EXPECT_EQ (entry->getParentComponent(), &parent);

    edittest::pumpMessages();
    EXPECT_EQ (watch.getComponent(), nullptr);
}

TEST_F (ValueLabel, AnEntryKeepsTheCallbackAndRangeItOpenedWith)
{
    click();
    juce::StringArray later;
    label.onEdit = [&later] (const juce::String& t) { later.add (t); };
    // Were the range read at commit time, 300 would be cut to 10; the entry still uses the 512 it
    // opened with.
    label.maxValue = 10;
    typeAndPress ("300", juce::KeyPress::returnKey);
    EXPECT_EQ (edits, juce::StringArray { "300" });
    EXPECT_TRUE (later.isEmpty());
}

TEST_F (ValueLabel, WithoutACallbackDragsAndEntriesChangeNothing)
{
    label.onEdit = nullptr;
    drag ({ 2, -20 });
    // Drag state is tracked without a callback too, so this gesture does not turn into a click
    // that opens an entry.
    EXPECT_TRUE (label.dragging);
    click();
    typeAndPress ("80", juce::KeyPress::returnKey);
    EXPECT_EQ (label.openEntry(), nullptr);
    EXPECT_EQ (label.getText(), "32 windows");
}

TEST_F (ValueLabel, ASecondClickFinishesTheOpenEntryFirst)
{
    click();
    label.openEntry()->setText ("70", juce::sendNotification);
    click();
    EXPECT_EQ (edits, juce::StringArray { "70" });
    ASSERT_NE (label.openEntry(), nullptr);
    // The label and the new entry. The finished one has already left the parent, before any
    // message has run.
    EXPECT_EQ (parent.getNumChildComponents(), 2);

    edittest::pumpMessages(); // the first entry's pending removal leaves the new one alone
    ASSERT_NE (label.openEntry(), nullptr);
    // The new entry has to work as usual after the old one's removal has run, with its own
    // callback intact.
    typeAndPress ("71", juce::KeyPress::returnKey);
    EXPECT_EQ (edits, (juce::StringArray { "70", "71" }));
}

TEST_F (ValueLabel, ALabelThatGoesTakesItsEntryWithoutCommitting)
{
    auto doomed = std::make_unique<ClickableLabel>();
    parent.addAndMakeVisible (*doomed);
    doomed->setBounds (228, 170, 52, 14);
    doomed->setText ("120 bpm", juce::dontSendNotification);
    doomed->onEdit = [this] (const juce::String& t) { edits.add (t); };
    doomed->mouseDown (uitest::mouseAt (*doomed, 5, 5));
    doomed->mouseUp (uitest::mouseAt (*doomed, 5, 5));
    // The fixture's label, the doomed label and its open entry.
    ASSERT_EQ (parent.getNumChildComponents(), 3);
    doomed->openEntry()->setText ("130", juce::sendNotification);

    doomed.reset();
    // The entry belongs to the parent's children, not to the label's, so the label has to take it
    // away itself when it is destroyed.
    EXPECT_EQ (parent.getNumChildComponents(), 1);
    // Messages queued before the label went are delivered now; none of them may commit 130 or
    // touch the destroyed label.
    edittest::pumpMessages();
    EXPECT_TRUE (edits.isEmpty());
}

TEST_F (ValueLabel, LeadingIntegersAreReadAsTheCLibraryReadsThem)
{
    struct Case { const char* text; int value; };
    // Blanks and a sign may come before the digits, and reading stops at the first other
    // character. Numbers beyond the int range stop at its limits instead of wrapping round, so a
    // huge entry keeps its sign and is clamped to the correct end of the label's range.
    for (const auto c : { Case { "120", 120 }, Case { "  42abc", 42 }, Case { "+7", 7 }, Case { "-3", -3 },
                          Case { "x1", 0 }, Case { "", 0 }, Case { "12.9", 12 },
                          Case { "99999999999999999999", std::numeric_limits<int>::max() },
                          Case { "-99999999999999999999", std::numeric_limits<int>::min() } })
        EXPECT_EQ (ClickableLabel::leadingInteger (c.text), c.value) << c.text;
}
