// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchBarFixture.h"

using brume::ui::SaveWindow;
using uitest::escapeKey;
using uitest::pressKey;
using uitest::returnKey;
using uitest::typeText;

namespace
{
// Opens the patch bar's save window through the same handler a click on the save button runs, then
// drives it with key presses and direct calls to its buttons' handlers. Each outcome is checked in
// three places: the window's own state, the store's current name, and the files in the patch
// folder. Keys go through pressKey, which also delivers the queued messages, so the effects of a
// key can be checked on the very next line.
class SaveWindowCheck : public uitest::PatchBarFixture
{
protected:
    SaveWindow& openWindow()
    {
        bar->saveButton.onClick();
        // Not an ASSERT, because GoogleTest's fatal assertions only compile in functions that
        // return void.
        EXPECT_NE (bar->saveWindow, nullptr);
        return *bar->saveWindow;
    }

    // Replaces the field's text by typing, as a user who selected everything would.
    void retype (SaveWindow& w, const juce::String& text)
    {
        // With everything selected, the first typed character replaces the old text and the rest
        // follow it.
        w.nameField.selectAll();
        typeText (w.nameField, text);
    }
};
} // namespace

TEST_F (SaveWindowCheck, OpensOverTheContentWithTheCurrentNameSelected)
{
    store->setCurrent ("leads/a");
    auto& w = openWindow();

    EXPECT_TRUE (w.isVisible());
    EXPECT_EQ (w.getParentComponent(), &content);
    EXPECT_EQ (w.getBounds(), content.getLocalBounds());
    EXPECT_EQ (w.nameField.getText(), "leads/a");
    // All seven characters of "leads/a" are selected, folder part included, so typing replaces the
    // whole name.
    EXPECT_EQ (w.nameField.getHighlightedRegion(), juce::Range<int> (0, 7));
    EXPECT_EQ (w.nameField.getTextToShowWhenEmpty(), "patch name");
    EXPECT_EQ (w.title, "save patch");

    // Panel 264 wide, centred; field, cancel and save where the layout puts them.
    EXPECT_EQ (w.nameField.getBounds(), juce::Rectangle<int> (196, 251, 248, 16));
    // The field spans 196 to 444, which is the 264-wide panel (188 to 452) less 8 on each side.
    // Cancel starts at the field's left edge and save ends at its right edge, 392 + 52 = 444.
    EXPECT_EQ (w.cancelButton.getBounds(), juce::Rectangle<int> (196, 275, 52, 14));
    EXPECT_EQ (w.confirmButton.getBounds(), juce::Rectangle<int> (392, 275, 52, 14));
    EXPECT_EQ (w.confirmButton.text, "save");

    // The window keeps covering the content when it is resized.
    content.setSize (400, 300);
    EXPECT_EQ (w.getBounds(), juce::Rectangle<int> (0, 0, 400, 300));
}

TEST_F (SaveWindowCheck, TypingANameAndReturnSavesIt)
{
    processor.set ("cutoff", 1500.0f);
    auto& w = openWindow();
    int closed = 0;
    w.onClose = [&] { ++closed; };

    retype (w, "bass/ deep one ");
    // The field keeps the text exactly as typed; the spaces around each part of the name are
    // dropped only on saving, which gives "bass/deep one" below.
    EXPECT_EQ (w.nameField.getText(), "bass/ deep one ");
    pressKey (w.nameField, returnKey);

    EXPECT_FALSE (w.isVisible());
    EXPECT_EQ (closed, 1);
    EXPECT_EQ (store->current(), "bass/deep one");
    EXPECT_TRUE (patches().getChildFile ("bass/deep one.patch").existsAsFile());
    // Runs the bar's refresh by hand instead of waiting for the timer. The button then shows the
    // last part of the name, without its folder.
    bar->timerCallback();
    EXPECT_EQ (bar->nameButton.text, "deep one");
}

TEST_F (SaveWindowCheck, ReplacingAnotherPatchAsksOnce)
{
    // The old file holds 100 and the processor is set to 3000, so the file's text at the end shows
    // whether it was really replaced.
    writePatch ("kick", 100.0f);
    store->setCurrent ("snare");
    processor.set ("cutoff", 3000.0f);
    auto& w = openWindow();

    retype (w, "kick");
    pressKey (w.nameField, returnKey);
    EXPECT_TRUE (w.isVisible());
    EXPECT_TRUE (w.conflict);
    EXPECT_EQ (w.confirmButton.text, "replace");
    EXPECT_EQ (w.message(), "a patch called kick already exists");
    EXPECT_EQ (w.cancelButton.getBounds().getY(), w.panelBounds().getY() + 64);
    // The first Return only raises the question: the current patch is still the old one.
    EXPECT_EQ (store->current(), "snare");

    // Typing anything clears the warning; confirming again asks again.
    typeText (w.nameField, "x");
    EXPECT_FALSE (w.conflict);
    EXPECT_EQ (w.confirmButton.text, "save");
    // Backspace restores the very name that was warned about, yet the next Return must ask again:
    // an earlier warning does not count as consent once the text has been edited.
    pressKey (w.nameField, juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (w.nameField.getText(), "kick");
    pressKey (w.nameField, returnKey);
    EXPECT_TRUE (w.conflict);

    // Return in conflict replaces the file.
    pressKey (w.nameField, returnKey);
    EXPECT_FALSE (w.isVisible());
    EXPECT_EQ (store->current(), "kick");
    EXPECT_TRUE (patches().getChildFile ("kick.patch").loadFileAsString().contains ("3000"));
}

TEST_F (SaveWindowCheck, SavingOverTheCurrentPatchAsksNothing)
{
    // The file exists, so only its being the current patch keeps this save from raising the
    // conflict that the test above expects.
    writePatch ("kick");
    store->setCurrent ("kick");
    auto& w = openWindow();
    pressKey (w.nameField, returnKey);
    EXPECT_FALSE (w.isVisible());
    EXPECT_FALSE (w.conflict);
}

TEST_F (SaveWindowCheck, ANameThatCleansToNothingKeepsTheWindowOpen)
{
    auto& w = openWindow();

    for (const auto* typed : { "  / /  ", "..", "" })
    {
        retype (w, typed);
        pressKey (w.nameField, returnKey);
        // Return and the save button are both tried, as either could close the window.
        w.confirmButton.onClick();
        EXPECT_TRUE (w.isVisible()) << typed;
        EXPECT_FALSE (w.conflict) << typed;
    }

    // The patch folder may have been created, but no file may lie directly in it.
    EXPECT_FALSE (patches().exists() && patches().getNumberOfChildFiles (juce::File::findFiles) > 0);
    EXPECT_EQ (store->current(), "init");
}

TEST_F (SaveWindowCheck, EscapeAndCancelCloseWithoutSaving)
{
    auto& w = openWindow();
    int closed = 0;
    w.onClose = [&] { ++closed; };

    retype (w, "first");
    pressKey (w.nameField, escapeKey); // in the field
    EXPECT_FALSE (w.isVisible());

    // The window is shown again, and w and its onClose stay in use, so this test depends on
    // reopening giving the same object. That is why closed can reach 3 at the end.
    openWindow();
    retype (w, "second");
    EXPECT_TRUE (pressKey (w, escapeKey)); // on the window itself
    EXPECT_FALSE (w.isVisible());

    openWindow();
    // Only a plain Escape closes. With shift held, neither the window nor its parents may take the
    // key, so pressKey returns false.
    EXPECT_FALSE (pressKey (w, juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (w.isVisible());
    retype (w, "third");
    w.cancelButton.onClick();
    EXPECT_FALSE (w.isVisible());

    EXPECT_EQ (closed, 3);
    EXPECT_EQ (store->current(), "init");
    // Not even the patch folder may be created when nothing is saved.
    EXPECT_FALSE (patches().exists());
}

// A save that cannot write leaves the earlier patch file and the current name as they were,
// and the window stays open saying so.
TEST_F (SaveWindowCheck, AFailedSaveChangesNothingAndSaysSo)
{
    writePatch ("kept", 250.0f);
    store->setCurrent ("kept");
    // The file's text from before the failures, compared after each one. The processor is set to
    // 4321 by then, so a stray write to this file would show.
    const auto earlier = patches().getChildFile ("kept.patch").loadFileAsString();

    // One way for a save to fail: arrange puts the obstacle in place, name is what gets typed, and
    // what labels the failure output.
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        const char* name;
    };

    const Case cases[] = {
        // The sub-folder cannot be made: a file has its name.
        { "folder cannot be made", [this] { patches().getChildFile ("full").replaceWithText ("x"); }, "full/deep/kick" },
        // The patch's own file name is taken by a folder that is not empty, so the written
        // file cannot be renamed into place.
        { "file cannot be written", [this] { patches().getChildFile ("taken.patch/inside").create(); }, "taken" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Run here and not when the table is built, so each obstacle appears just before its own
        // save.
        c.arrange();
        processor.set ("cutoff", 4321.0f);
        auto& w = openWindow();
        retype (w, c.name);
        pressKey (w.nameField, returnKey);

        EXPECT_TRUE (w.isVisible());
        EXPECT_TRUE (w.failed);
        EXPECT_EQ (w.message(), "could not save the patch");
        EXPECT_EQ (w.nameField.getText(), c.name);
        EXPECT_EQ (store->current(), "kept");
        EXPECT_EQ (patches().getChildFile ("kept.patch").loadFileAsString(), earlier);

        // Typing again takes the notice away.
        typeText (w.nameField, "2");
        EXPECT_FALSE (w.failed);
        // Closes the window so that the next case opens it afresh.
        w.cancelButton.onClick();
    }
}

TEST_F (SaveWindowCheck, PaintsThePanelInBothPalettes)
{
    // An existing "kick" while "snare" is current brings up the conflict, so the panel is painted
    // with its warning showing.
    writePatch ("kick");
    store->setCurrent ("snare");
    auto& w = openWindow();
    retype (w, "kick");
    pressKey (w.nameField, returnKey);
    ASSERT_TRUE (w.conflict);

    for (bool light : { true, false })
    {
        theme->light = light;
        theme->rebuildPalette();
        w.restyle();
        const auto image = uitest::paintComponent (w, 2.0f);
        // The image is painted at twice the size, so the panel's bounds are doubled to match its
        // pixels.
        const auto panel = w.panelBounds() * 2;
        EXPECT_GT (uitest::countNear (image, theme->palette.panel, 12, panel.reduced (20)), panel.getWidth() * 20) << light;
        // In image pixels, 84 down and 32 high is the strip from 42 to 58 units below the panel's
        // top, just above the buttons, which start at 64 during a conflict.
        EXPECT_GT (uitest::countNear (image, theme->palette.label, 40, panel.withTrimmedTop (84).withHeight (32)), 50) << light;
    }
}
