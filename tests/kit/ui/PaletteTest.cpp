// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"

using brume::ui::Palette;
using brume::ui::Theme;

namespace
{
// Checks how the theme turns stored colour texts into palettes, and when the settings file is read
// and written. Tables of member pointers name the palette slots: one holds fixed default values
// for both modes, the other pairs slots with the token they copy, and expectDefaults() walks both.
// The tests put texts into the file with writeSettings() or into theme.settings, then look at
// palette or paletteFor(). A theme reads the file when it is built and again on a mode switch, so
// contents meant for it must be on disk before that.
struct SlotCase
{
    const char* name;
    juce::Colour Palette::* slot;
    juce::uint32 light, dark;
};

// The built-in defaults of both modes, token slots and fixed slots alike.
const SlotCase defaultCases[] = {
    { "paper", &Palette::paper, 0xffece5d6, 0xff121012 },
    { "panel", &Palette::panel, 0xfff7f3ea, 0xff1b181b },
    { "keyInk", &Palette::keyInk, 0xff24263a, 0xffece6d8 },
    { "label", &Palette::label, 0xff45475a, 0xffbdb7ab },
    { "value", &Palette::value, 0xff575968, 0xffa9a397 },
    { "teal", &Palette::teal, 0xff00838a, 0xff3ec4b6 },
    { "yellow", &Palette::yellow, 0xffffe04a, 0xffebcb3c },
    { "pink", &Palette::pink, 0xffff4fa3, 0xffff6db4 },
    { "violet", &Palette::violet, 0xff6b52a8, 0xffb29cf2 },
    { "activeText", &Palette::activeText, 0xffffffff, 0xff121012 },
    { "textDim", &Palette::textDim, 0xff686770, 0xff938d81 },
    { "btnActive", &Palette::btnActive, 0xffe2dccb, 0xff332e33 },
    { "offText", &Palette::offText, 0xff575968, 0xffa9a397 },
    { "dash", &Palette::dash, 0x3d24263a, 0x33ece6d8 },
    { "lfoTint3", &Palette::lfoTint3, 0xffd9a400, 0xffebcb3c },
    { "lfoText1", &Palette::lfoText1, 0xffc02c6d, 0xffff8fc6 },
    { "lfoText2", &Palette::lfoText2, 0xff5e4699, 0xffbfaef5 },
    { "lfoText3", &Palette::lfoText3, 0xff8a6800, 0xffebcb3c },
    { "lfoText4", &Palette::lfoText4, 0xff00838a, 0xff3ec4b6 },
    { "dots", &Palette::dots, 0x4224263a, 0x21ece6d8 },
};

// A slot that must equal a token of the same palette, whatever colour that token has. Keeping such
// slots apart from the fixed ones lets a test edit a token and know which slots have to follow.
struct CopyCase
{
    const char* name;
    juce::Colour Palette::* copy;
    juce::Colour Palette::* source;
};

// lfoText4 equals teal by default but does not follow its edits, so it belongs in the table of
// fixed values and not here.
const CopyCase copyCases[] = {
    { "panelBorder", &Palette::panelBorder, &Palette::keyInk },
    { "textDark", &Palette::textDark, &Palette::keyInk },
    { "caption", &Palette::caption, &Palette::keyInk },
    { "btnBorder", &Palette::btnBorder, &Palette::keyInk },
    { "ddText", &Palette::ddText, &Palette::keyInk },
    { "btnText", &Palette::btnText, &Palette::keyInk },
    { "caret", &Palette::caret, &Palette::keyInk },
    { "highlightText", &Palette::highlightText, &Palette::keyInk },
    { "btnBg", &Palette::btnBg, &Palette::panel },
    { "waveArea", &Palette::waveArea, &Palette::panel },
    { "active", &Palette::active, &Palette::teal },
    { "lfoTint4", &Palette::lfoTint4, &Palette::teal },
    { "voice3", &Palette::voice3, &Palette::pink },
    { "voice2", &Palette::voice2, &Palette::violet },
};

// EXPECT_EQ goes on after a mismatch, so one run can list several wrong slots, and the traces name
// them.
void expectDefaults (const Palette& p, bool light)
{
    EXPECT_EQ (p.light, light);

    for (const auto& c : defaultCases)
    {
        SCOPED_TRACE (c.name);
        // Comparing the full ARGB value covers alpha too: the light dash is 0x3d24263a, the key
        // ink colour with an alpha of 0x3d.
        EXPECT_EQ ((p.*(c.slot)).getARGB(), light ? c.light : c.dark);
    }

    for (const auto& c : copyCases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (p.*(c.copy), p.*(c.source));
    }
}
} // namespace

TEST (Tokens, NamesSlotsAndOrder)
{
    const char* names[] = { "paper", "panel", "key ink", "label", "value", "teal", "yellow", "pink", "violet" };
    juce::Colour Palette::* slots[] = { &Palette::paper, &Palette::panel, &Palette::keyInk, &Palette::label,
                                        &Palette::value, &Palette::teal, &Palette::yellow, &Palette::pink,
                                        &Palette::violet };

    ASSERT_EQ (brume::ui::tokens().size(), 7u);
    // tokenCount is two more than the table's size, 7 + 2 = 9, so a token index from 0 to 8 must
    // not be used directly on tokens().
    EXPECT_EQ ((int) brume::ui::tokens().size() + 2, brume::ui::tokenCount);

    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (brume::ui::tokenName (i), names[i]);

        // A fresh palette for each index keeps earlier writes out. tokenColour() gives a reference
        // into the palette, so the write must show in the slot that the member pointer names.
        Palette p = Palette::defaults (true);
        brume::ui::tokenColour (p, i) = juce::Colour (0xff010203);
        EXPECT_EQ ((p.*(slots[i])).getARGB(), 0xff010203u);
    }

    // An index past the end gives the last token: 12 yields the name of index 8.
    EXPECT_STREQ (brume::ui::tokenName (12), "violet");
}

using ThemeSettings = uitest::SettingsFixture;

TEST_F (ThemeSettings, FreshMachineOpensLightWithDefaults)
{
    Theme theme;
    EXPECT_TRUE (theme.light);
    expectDefaults (theme.palette, true);
    expectDefaults (theme.paletteFor (false), false);
}

TEST_F (ThemeSettings, SettingsFileLivesInTheMakersFolderUnderTheConfigFolder)
{
    EXPECT_EQ (file, ownHome.getChildFile (".config/brumeworks/family.settings"));

    Theme theme;
    theme.settings->setValue ("light", false);
    ASSERT_TRUE (theme.settings->saveIfNeeded());

    EXPECT_TRUE (file.existsAsFile());
    // The maker's folder must not land straight in the home folder, beside .config.
    EXPECT_FALSE (ownHome.getChildFile ("brumeworks").exists());
}

TEST_F (ThemeSettings, LightStoredAsZeroOpensDark)
{
    // The file is written first because the theme reads it when it is built.
    writeSettings ({ { "light", "0" } });
    Theme theme;
    EXPECT_FALSE (theme.light);
    expectDefaults (theme.palette, false);
}

TEST_F (ThemeSettings, DarkTealTokenMovesItsCopiesButNotTheFixedSlots)
{
    writeSettings ({ { "riso.dark.teal", "123456" } });
    Theme theme;
    const auto dark = theme.paletteFor (false);

    EXPECT_EQ (dark.teal.getARGB(), 0xff123456u);
    EXPECT_EQ (dark.active.getARGB(), 0xff123456u);
    EXPECT_EQ (dark.lfoTint4.getARGB(), 0xff123456u);
    // By default this slot has the same colour as teal, but it keeps its fixed value when the
    // token moves.
    EXPECT_EQ (dark.lfoText4.getARGB(), 0xff3ec4b6u);
    expectDefaults (theme.paletteFor (true), true);
}

TEST_F (ThemeSettings, BlackKeyInkTurnsEveryCopyBlackButNotDashOrDots)
{
    writeSettings ({ { "riso.light.key ink", "000000" } });
    Theme theme;
    const auto& p = theme.palette;

    // Eight slots copy key ink. The filter picks them from the shared table, so a copy added there
    // is tested here too.
    for (const auto& c : copyCases)
        if (c.source == &Palette::keyInk)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ ((p.*(c.copy)).getARGB(), 0xff000000u);
        }

    // Both hold the digits 24263a of the default key ink under an alpha of their own, and neither
    // follows the token.
    EXPECT_EQ (p.dash.getARGB(), 0x3d24263au);
    EXPECT_EQ (p.dots.getARGB(), 0x4224263au);
}

TEST_F (ThemeSettings, YellowAndPaperEditsLeaveTheirFixedNeighbours)
{
    writeSettings ({ { "riso.dark.yellow", "ff0000" }, { "riso.dark.paper", "00ff00" } });
    Theme theme;
    const auto dark = theme.paletteFor (false);

    EXPECT_EQ (dark.yellow.getARGB(), 0xffff0000u);
    // In dark mode these two share ebcb3c with yellow, and activeText shares 121012 with paper, so
    // the dark defaults alone could not tell a fixed slot from a copy.
    EXPECT_EQ (dark.lfoTint3.getARGB(), 0xffebcb3cu);
    EXPECT_EQ (dark.lfoText3.getARGB(), 0xffebcb3cu);
    EXPECT_EQ (dark.paper.getARGB(), 0xff00ff00u);
    EXPECT_EQ (dark.activeText.getARGB(), 0xff121012u);
}

TEST_F (ThemeSettings, StoredTextsAreReadAsHexLikeGetHexValue32)
{
    // The results follow from putting ff before the stored text and reading the whole as hex,
    // keeping the last eight digits: a1b2c3 becomes ffa1b2c3, while 80a1b2c3 becomes ff80a1b2c3
    // and loses the ff again.
    struct Case { const char* stored; juce::uint32 expected; };
    const Case cases[] = {
        { "a1b2c3", 0xffa1b2c3 },
        { "A1B2C3", 0xffa1b2c3 },
        { "#a1b2c3", 0xffa1b2c3 },     // the hash sign is skipped
        { "80a1b2c3", 0x80a1b2c3 },    // eight digits: the stored alpha wins
        { "", 0x000000ff },            // "ff" alone: transparent blue
        { "zz12", 0x0000ff12 },        // non-hex characters skipped
        { "1234567890", 0x34567890 },  // only the last eight digits count
    };

    Theme theme;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        theme.settings->setValue ("riso.light.pink", c.stored);
        // paletteFor() works from the current settings, so a new value needs no rebuildPalette()
        // first.
        const auto p = theme.paletteFor (true);
        EXPECT_EQ (p.pink.getARGB(), c.expected);
        EXPECT_EQ (p.voice3.getARGB(), c.expected);
    }
}

TEST_F (ThemeSettings, KeysAreCaseSensitive)
{
    // Both texts are black, so matching either key without regard to case would turn paper or
    // panel black and fail the default check.
    writeSettings ({ { "riso.light.Paper", "000000" }, { "RISO.light.panel", "000000" } });
    Theme theme;
    expectDefaults (theme.palette, true);
}

TEST_F (ThemeSettings, PaletteForReadsMemoryNotDisk)
{
    Theme theme;
    // Written after the theme was built, this changes the disk alone; the theme's settings in
    // memory still have no light teal.
    writeSettings ({ { "riso.light.teal", "000000" } });
    EXPECT_EQ (theme.paletteFor (true).teal.getARGB(), 0xff00838au);

    // Token 5 is teal, so this sets riso.light.teal, the same key that was just ignored on disk.
    theme.settings->setValue (Theme::tokenKey (true, 5), "111111");
    EXPECT_EQ (theme.paletteFor (true).teal.getARGB(), 0xff111111u);
    EXPECT_EQ (theme.paletteFor (false).teal.getARGB(), 0xff3ec4b6u);
}

TEST_F (ThemeSettings, SwitchingTwiceReturnsToTheFirstPaletteAndFlag)
{
    writeSettings ({ { "riso.dark.violet", "0a0b0c" } });
    Theme theme;
    const auto first = theme.palette;

    theme.toggleLight();
    EXPECT_FALSE (theme.light);
    EXPECT_EQ (theme.palette.violet.getARGB(), 0xff0a0b0cu);
    {
        // A separate file object shows what is on disk, not what the theme holds in memory. The
        // second switch below needs a new one, as this one has already read the file.
        juce::PropertiesFile onDisk (Theme::settingsFile(), Theme::settingsOptions());
        EXPECT_EQ (onDisk.getValue ("light"), "0");
    }

    theme.toggleLight();
    EXPECT_TRUE (theme.light);
    EXPECT_EQ (theme.palette.violet, first.violet);
    EXPECT_EQ (theme.palette.paper, first.paper);

    juce::PropertiesFile onDisk (Theme::settingsFile(), Theme::settingsOptions());
    EXPECT_EQ (onDisk.getValue ("light"), "1");
    // The fallback is false, so true can come only from the stored 1.
    EXPECT_TRUE (onDisk.getBoolValue ("light", false));
}

TEST_F (ThemeSettings, SwitchPicksUpWhatOthersSavedAndWritesPendingEdits)
{
    Theme theme;
    theme.settings->setValue ("riso.dark.panel", "222222"); // pending, not saved
    writeSettings ({ { "riso.dark.label", "333333" } });      // saved by another plug-in

    // The switch has to merge: reloading without the pending edit would lose panel, and saving
    // without reloading would lose label.
    theme.toggleLight();
    EXPECT_EQ (theme.palette.panel.getARGB(), 0xff222222u);
    EXPECT_EQ (theme.palette.label.getARGB(), 0xff333333u);

    juce::PropertiesFile onDisk (Theme::settingsFile(), Theme::settingsOptions());
    EXPECT_EQ (onDisk.getValue ("riso.dark.panel"), "222222");
}

TEST_F (ThemeSettings, ClosingWithoutSavingLosesPendingEdits)
{
    // An entry reaches the disk only through an explicit save (or a mode switch); a theme that
    // goes away with edits pending leaves the shared file as it was.
    writeSettings ({ { "riso.light.label", "444444" } });
    {
        Theme theme;
        theme.settings->setValue (Theme::tokenKey (true, 5), "010101");
        theme.settings->setValue (Theme::tokenKey (false, 0), "020202");
        // The edit does show in the live palette, so its absence below is due to the missing save
        // and not to an edit that never took.
        theme.rebuildPalette();
        EXPECT_EQ (theme.palette.teal.getARGB(), 0xff010101u);
    }

    juce::PropertiesFile onDisk (Theme::settingsFile(), Theme::settingsOptions());
    EXPECT_FALSE (onDisk.containsKey ("riso.light.teal"));
    EXPECT_FALSE (onDisk.containsKey ("riso.dark.paper"));
    EXPECT_EQ (onDisk.getValue ("riso.light.label"), "444444");

    Theme reopened;
    EXPECT_EQ (reopened.palette.teal.getARGB(), 0xff00838au);
    EXPECT_EQ (reopened.palette.label.getARGB(), 0xff444444u);
}

TEST_F (ThemeSettings, SavedEditsSurviveTheTheme)
{
    {
        Theme theme;
        theme.settings->setValue (Theme::tokenKey (true, 5), "010101");
        // Unlike the test above, the edit is saved before the theme goes away; the assertion stops
        // the test if the write fails.
        ASSERT_TRUE (theme.settings->saveIfNeeded());
    }

    Theme reopened;
    EXPECT_EQ (reopened.palette.teal.getARGB(), 0xff010101u);
}
