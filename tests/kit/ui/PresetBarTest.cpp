// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchBarFixture.h"

#include <gmock/gmock.h>

using brume::ui::PresetBar;

namespace
{
using PresetBarCheck = uitest::PatchBarFixture;

// The menu as lines: "[factory]" for a header, "-" for a separator, "id text" for an item
// ("*" after a ticked one), "> name" for a sub-menu, its entries indented by two spaces.
void describe (const juce::PopupMenu& menu, juce::StringArray& lines, const juce::String& indent = {})
{
    // Without its recursive flag the iterator stays on one level; sub-menus are entered by the
    // call below, which adds the indent. next() must succeed before getItem() is used.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            lines.add (indent + "[" + item.text + "]");
        else if (item.isSeparator)
            lines.add (indent + "-");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text);
            describe (*item.subMenu, lines, indent + "  ");
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isTicked ? " *" : ""));
    }
}

// Fills names as a side effect: the entry at index i belongs to the menu id 1000 + i, and
// handleMenuResult() needs the same list to find the patch again.
juce::StringArray describeMenu (PresetBar& bar, juce::StringArray& names)
{
    juce::StringArray lines;
    describe (bar.buildMenu (names), lines);
    return lines;
}
} // namespace

TEST_F (PresetBarCheck, MenuFollowsTheFolderTree)
{
    writePatch ("b");
    writePatch ("leads/a");
    writePatch ("leads/Zed");
    writePatch ("leads/deeper/c");
    writePatch ("pads & keys/v1.2");
    writePatch ("pads & keys/caf\xc3\xa9 no\xc3\xabl");
    writePatch (".hidden/secret");
    // From here to the .bak file come things that must stay out of the menu: folders without
    // patches, a folder whose own name ends in .patch, and a file with another suffix.
    patches().getChildFile ("empty").createDirectory();
    patches().getChildFile ("notes only").createDirectory();
    patches().getChildFile ("notes only/readme.txt").replaceWithText ("not a patch");
    patches().getChildFile ("folder.patch").createDirectory();
    patches().getChildFile ("b.patch.bak").replaceWithText ("not a patch");
    ASSERT_TRUE (store->save ("drums/kick")); // a typed name with a slash makes a sub-folder

    juce::StringArray names;
    // At each level sub-folders come before files, and ids are given in the order shown. Zed
    // stands before a, as its capital sorts first. The tick is on kick because saving made it the
    // current patch.
    const juce::StringArray expected {
        "[factory]", "1 init", "2 krakow", "3 porto",
        "[yours]",
        "> drums", "  1000 kick *",
        "> leads", "  > deeper", "    1001 c", "  1002 Zed", "  1003 a",
        "> pads & keys", "  1004 caf\xc3\xa9 no\xc3\xabl", "  1005 v1.2",
        "1006 b",
        "-", "9999 show patches folder",
    };

    // This call fills names, so it has to come before the names are compared.
    EXPECT_EQ (describeMenu (*bar, names), expected);
    EXPECT_EQ (names, juce::StringArray ({ "drums/kick", "leads/deeper/c", "leads/Zed", "leads/a",
                                           "pads & keys/caf\xc3\xa9 no\xc3\xabl", "pads & keys/v1.2", "b" }));
}

TEST_F (PresetBarCheck, WithoutUserPatchesThereIsNoYoursSection)
{
    // A folder that holds just another empty folder must not bring up the section either.
    patches().getChildFile ("empty/emptier").createDirectory();
    store->revealFolders = { { "samples", ownHome.getChildFile ("samples") } };

    juce::StringArray names;
    const juce::StringArray expected { "[factory]", "1 init *", "2 krakow", "3 porto",
                                       "-", "9999 show patches folder", "9000 show samples folder" };
    EXPECT_EQ (describeMenu (*bar, names), expected);
    EXPECT_TRUE (names.isEmpty());
}

TEST_F (PresetBarCheck, PatchesBelowTheSixthNestingLevelStayOut)
{
    juce::String path;

    // Each pass goes one folder deeper and leaves one patch there, so p1 lies in l1 and p7 in the
    // seventh folder.
    for (int level = 1; level <= 7; ++level)
    {
        path += "l" + juce::String (level) + "/";
        writePatch (path + "p" + juce::String (level));
    }

    juce::StringArray names;
    bar->buildMenu (names);
    EXPECT_EQ (names.size(), 6);
    // Sub-folders are listed first, so the deepest patch still allowed takes index 0.
    EXPECT_EQ (names[0], "l1/l2/l3/l4/l5/l6/p6");
    EXPECT_FALSE (names.contains ("l1/l2/l3/l4/l5/l6/l7/p7"));
}

TEST_F (PresetBarCheck, ChoosingAnEntryLoadsItAndTheBarShowsItsShortName)
{
    writePatch ("leads/a", 1234.0f);
    writePatch ("b", 300.0f);

    juce::StringArray names;
    bar->buildMenu (names);
    ASSERT_EQ (names, juce::StringArray ({ "leads/a", "b" }));

    // Id 1000 stands for names[0], leads/a; the button shows the part after the last slash.
    bar->handleMenuResult (1000, names);
    EXPECT_EQ (store->current(), "leads/a");
    EXPECT_NEAR (processor.value ("cutoff"), 1234.0f, 0.01f);
    EXPECT_EQ (bar->nameButton.text, "a");

    // Id 1 is init, so the shipped patches start at 2 and porto, the second of them, has 3.
    bar->handleMenuResult (3, names);
    EXPECT_EQ (store->current(), "porto");
    EXPECT_NEAR (processor.value ("cutoff"), 2000.0f, 0.01f);
    EXPECT_EQ (bar->nameButton.text, "porto");

    bar->handleMenuResult (1, names);
    EXPECT_EQ (store->current(), "init");

    // A patch file that vanished before the click changes nothing.
    bar->handleMenuResult (1001, names);
    EXPECT_EQ (store->current(), "b");
    ASSERT_TRUE (patches().getChildFile ("leads/a.patch").deleteFile());
    // A cutoff that no patch here holds shows whether the failed load touched the parameter.
    processor.set ("cutoff", 777.0f);
    bar->handleMenuResult (1000, names);
    EXPECT_EQ (store->current(), "b");
    EXPECT_NEAR (processor.value ("cutoff"), 777.0f, 0.01f);

    // Dismissing the menu does nothing.
    bar->handleMenuResult (0, names);
    EXPECT_EQ (store->current(), "b");
}

TEST_F (PresetBarCheck, TheBarFollowsTheStoresCurrentName)
{
    store->setCurrent ("drums/808/kick");
    // setCurrent() goes past the bar, which catches up in its timer callback; calling that
    // directly spares the test a wait. The name needs no file behind it.
    bar->timerCallback();
    EXPECT_EQ (bar->nameButton.text, "kick");
    EXPECT_EQ (bar->shownName, "kick");
    EXPECT_EQ (bar->nameButton.getTooltip(), "choose a patch");
    EXPECT_EQ (bar->saveButton.getTooltip(), "save these settings as a patch");
    EXPECT_EQ (bar->resetButton.getTooltip(), "every setting back to its default");
}

TEST_F (PresetBarCheck, StepsThroughFactoryThenUserPatchesAndWraps)
{
    writePatch ("leads/a");
    writePatch ("b");

    struct Case
    {
        const char* from;
        int delta;
        const char* to;
    };

    // The ring is init, krakow, porto, leads/a, b, with indexes 0 to 4. From leads/a a step of 7
    // gives 3 + 7 = 10, which wraps to 0, init; from b a step of -5 gives -1, which wraps to 4, b
    // again. A current name outside the ring enters at the first entry going forward and at the
    // last going back.
    const Case cases[] = {
        { "init", 1, "krakow" }, { "porto", 1, "leads/a" }, { "leads/a", 1, "b" },
        { "b", 1, "init" }, { "init", -1, "b" }, { "leads/a", -1, "porto" },
        { "krakow", 2, "leads/a" }, { "b", -5, "b" }, { "leads/a", 7, "init" }, { "gone/missing", 1, "init" }, { "gone/missing", -1, "b" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " " + juce::String (c.delta));
        store->setCurrent (c.from);
        bar->step (c.delta);
        EXPECT_EQ (store->current(), c.to);
    }

    // The wheel over the bar steps too: a notch down for the next patch, up for the previous
    // one; small touch-pad moves add up to one step.
    auto wheel = [this] (float deltaY, bool inertial = false)
    {
        // The empty braces zero the fields that are not set here.
        juce::MouseWheelDetails d {};
        d.deltaY = deltaY;
        d.isInertial = inertial;
        bar->mouseWheelMove (uitest::mouseAt (*bar, 5, 5), d);
    };

    store->setCurrent ("porto");
    wheel (-0.2f);
    EXPECT_EQ (store->current(), "leads/a");
    wheel (0.2f);
    EXPECT_EQ (store->current(), "porto");

    // Four moves of -0.05 add up to -0.2, the size of the notch used above.
    for (int i = 0; i < 4; ++i)
        wheel (-0.05f);
    EXPECT_EQ (store->current(), "leads/a");
    // Inertial movement is ignored, even at -0.5, which is more than a notch.
    wheel (-0.5f, true);
    EXPECT_EQ (store->current(), "leads/a");
}

TEST_F (PresetBarCheck, ResetLoadsInitUnlessTheOwnerTakesIt)
{
    processor.set ("cutoff", 999.0f);
    store->setCurrent ("b");
    bar->resetButton.onClick();
    EXPECT_EQ (store->current(), "init");
    EXPECT_NEAR (processor.value ("cutoff"), 5000.0f, 0.01f);

    int calls = 0;
    // With a handler set, the bar leaves the work to it, so cutoff keeps its 999.
    bar->onReset = [&] { ++calls; };
    processor.set ("cutoff", 999.0f);
    bar->resetButton.onClick();
    EXPECT_EQ (calls, 1);
    EXPECT_NEAR (processor.value ("cutoff"), 999.0f, 0.01f);
}

TEST_F (PresetBarCheck, LayoutWithAndWithoutTheResetButton)
{
    bar->resized();
    EXPECT_FALSE (bar->resetButton.isVisible());
    // The bar is 200 wide: a button of 34 at the right edge starts at 166, and a gap of 6 leaves
    // 160 for the name.
    EXPECT_EQ (bar->nameButton.getBounds(), juce::Rectangle<int> (0, 0, 160, 16));
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (166, 0, 34, 16));

    bar->showReset = true;
    // showReset takes effect in resized(). The reset button takes the right edge, which moves save
    // left by 34 + 6 = 40 to 126 and cuts the name to 120.
    bar->resized();
    EXPECT_TRUE (bar->resetButton.isVisible());
    EXPECT_EQ (bar->resetButton.getBounds(), juce::Rectangle<int> (166, 0, 34, 16));
    EXPECT_EQ (bar->saveButton.getBounds(), juce::Rectangle<int> (126, 0, 34, 16));
    EXPECT_EQ (bar->nameButton.getBounds(), juce::Rectangle<int> (0, 0, 120, 16));
}

TEST_F (PresetBarCheck, ShowFolderEntriesCreateTheFolderAndRevealIt)
{
    const auto samples = ownHome.getChildFile ("not yet/samples");
    store->revealFolders = { { "samples", samples } };
    juce::Array<juce::File> revealed;
    // Recording the folders keeps the test from opening them on the desktop.
    bar->reveal = [&] (const juce::File& f) { revealed.add (f); };

    ASSERT_FALSE (patches().exists());
    // The folder actions look up no patch, so an empty list of names will do.
    bar->handleMenuResult (PresetBar::patchesFolderId, {});
    bar->handleMenuResult (PresetBar::firstRevealId, {});
    bar->handleMenuResult (PresetBar::firstRevealId + 1, {}); // no such entry

    EXPECT_TRUE (patches().isDirectory());
    EXPECT_TRUE (samples.isDirectory());
    EXPECT_EQ (revealed, juce::Array<juce::File> ({ patches(), samples }));
}

// The default action opens the folder with the desktop's opener (xdg-open), here a stand-in
// that writes down what it was given.
TEST_F (PresetBarCheck, RevealGoesThroughTheDesktopOpener)
{
    const auto bin = ownHome.getChildFile ("bin");
    const auto record = ownHome.getChildFile ("opened.txt");
    bin.createDirectory();
    // The line ending is given because JUCE writes carriage returns by default, and one after
    // /bin/sh would keep the script from starting.
    ASSERT_TRUE (bin.getChildFile ("xdg-open").replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (bin.getChildFile ("xdg-open").setExecutePermission (true));
    const juce::String oldPath (std::getenv ("PATH"));
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    bar->handleMenuResult (PresetBar::patchesFolderId, {});

    // The opener runs as a process of its own, so the test waits for its record, for 200 * 10 ms
    // or about two seconds at most.
    for (int i = 0; i < 200 && ! record.existsAsFile(); ++i)
        juce::Thread::sleep (10);

    // Put back before the check, so later tests in this process get the old path.
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    EXPECT_EQ (record.loadFileAsString(), patches().getFullPathName());
}

// Ids from 9000 on are the folder actions, so a huge folder must not push patch ids there.
TEST_F (PresetBarCheck, PatchIdsNeverReachTheFolderActions)
{
    const auto many = patches().getChildFile ("many");
    ASSERT_TRUE (many.createDirectory());

    // The files are empty, as the listing needs just their names. There are ten more than the 8000
    // ids from 1000 to 8999.
    for (int i = 0; i < 8010; ++i)
        ASSERT_TRUE (many.getChildFile ("p" + juce::String (i).paddedLeft ('0', 5) + ".patch").create());

    juce::StringArray names;
    const auto menu = bar->buildMenu (names);
    EXPECT_EQ (names.size(), PresetBar::firstRevealId - PresetBar::firstUserId);

    int highestPatchId = 0;

    // The patches sit in a sub-menu, so the iterator has to search recursively. Items from 9000 on
    // are the folder actions and are passed over.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().itemID < PresetBar::firstRevealId)
            highestPatchId = juce::jmax (highestPatchId, it.getItem().itemID);

    EXPECT_EQ (highestPatchId, PresetBar::firstRevealId - 1);
}

TEST_F (PresetBarCheck, PaintsInBothPalettes)
{
    store->setCurrent ("porto");
    bar->timerCallback();
    bar->showReset = true;
    bar->resized();

    for (bool light : { true, false })
    {
        // The same bar is painted in both modes, so it must not hold on to colours from the mode
        // it was built in.
        theme->light = light;
        theme->rebuildPalette();
        const auto image = uitest::paintComponent (*bar, 3.0f);
        // At triple scale the bar is 600 by 48 pixels, 28800 in all.
        EXPECT_GT (uitest::countNear (image, theme->palette.panel, 20), 1000) << light;
        EXPECT_GT (uitest::countNear (image, theme->palette.keyInk, 60), 200) << light;
    }
}
