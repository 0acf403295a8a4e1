// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "kit/ui/PalettePanel.h"

using brume::ui::PalettePanel;
using brume::ui::Theme;
using uitest::pressKey;
using uitest::typeText;

namespace
{
// Drives a palette panel through its text fields and buttons, and checks what reaches the theme,
// the settings in memory and the settings file. SetUp() builds a theme and a panel that works on
// it, and counts the panel's change notices in changes. A typed colour goes from the field into
// theme->settings under a key such as riso.light.teal, and from there into the theme's palettes.
// It reaches the disk when the save button is pressed, and the reset button saves as well. Fields
// are indexed by mode and token, from 0 for paper to 8 for violet.
class PalettePanelCheck : public uitest::SettingsFixture
{
protected:
    void SetUp() override
    {
        uitest::SettingsFixture::SetUp();

        // A skip in the base SetUp() does not end this one, so it must return here. GoogleTest
        // still calls TearDown(), which copes because resetting an empty unique_ptr does nothing.
        if (IsSkipped())
            return;

        theme = std::make_unique<Theme>();
        panel = std::make_unique<PalettePanel> (*theme);
        panel->setBounds (52, 42, 536, 185);
        panel->onColoursChanged = [this] { ++changes; };
    }

    void TearDown() override
    {
        // The panel was given a reference to the theme, so it goes first.
        panel.reset();
        theme.reset();
        uitest::SettingsFixture::TearDown();
    }

    void retype (juce::TextEditor& f, const juce::String& text)
    {
        // With the old text selected, the first accepted character replaces it, so the field
        // passes through one to five digits on its way to six.
        f.selectAll();
        typeText (f, text);
    }

    // Takes a temporary, such as a file opened just to be counted. Inside the body the named
    // parameter is an lvalue, so the call picks the overload below and does not recurse.
    static int riso (juce::PropertiesFile&& settings) { return riso (settings); }
    static int riso (juce::PropertiesFile& settings)
    {
        int n = 0;

        // The mode flag is kept in the same settings under the key "light"; the prefix keeps it
        // out of the count.
        for (const auto& key : settings.getAllProperties().getAllKeys())
            if (key.startsWith ("riso."))
                ++n;

        return n;
    }

    std::unique_ptr<Theme> theme;
    std::unique_ptr<PalettePanel> panel;
    int changes = 0;
};

constexpr int paper = 0, keyInk = 2, teal = 5, pink = 7, violet = 8;
} // namespace

TEST_F (PalettePanelCheck, FieldsShowTheBuiltInColoursWithoutStoringThem)
{
    EXPECT_EQ (panel->field (true, paper).getText(), "ece5d6");
    EXPECT_EQ (panel->field (false, paper).getText(), "121012");
    EXPECT_EQ (panel->field (true, teal).getText(), "00838a");
    EXPECT_EQ (panel->field (false, teal).getText(), "3ec4b6");
    EXPECT_EQ (panel->field (true, violet).getText(), "6b52a8");
    EXPECT_EQ (panel->field (false, violet).getText(), "b29cf2");

    panel->fill();
    // A text editor posts its change notice as a message, so a notice set off by fill() would
    // arrive late. Without this line both zeros could be read too early.
    uitest::deliverMessages();
    EXPECT_EQ (riso (*theme->settings), 0);
    EXPECT_EQ (changes, 0);
}

TEST_F (PalettePanelCheck, SixHexDigitsApplyAtOnceInLowerCase)
{
    const auto darkBefore = theme->paletteFor (false);
    retype (panel->field (true, teal), "00AA11");

    EXPECT_EQ (theme->settings->getValue ("riso.light.teal"), "00aa11");
    // A fresh theme is in light mode, so its live palette takes the light edit at once, along with
    // active and lfoTint4, which copy teal.
    EXPECT_EQ (theme->palette.teal, juce::Colour (0xff00aa11));
    EXPECT_EQ (theme->palette.active, juce::Colour (0xff00aa11));
    EXPECT_EQ (theme->palette.lfoTint4, juce::Colour (0xff00aa11));
    EXPECT_EQ (theme->paletteFor (false).teal, darkBefore.teal);
    // The prefixes 0, 00, 00A, 00AA and 00AA1 give no notice; the sixth digit gives the one
    // counted here.
    EXPECT_EQ (changes, 1);

    // A token whose name holds a space keeps it in its key.
    retype (panel->field (false, keyInk), "abcdef");
    EXPECT_EQ (theme->settings->getValue ("riso.dark.key ink"), "abcdef");
    EXPECT_EQ (theme->paletteFor (false).keyInk, juce::Colour (0xffabcdef));
}

TEST_F (PalettePanelCheck, EntriesThatAreNotSixHexDigitsAreRefused)
{
    auto& f = panel->field (true, pink);

    struct Case
    {
        const char* typed;
        const char* shown; // what the field holds afterwards
        bool stored;
    };

    const Case cases[] = {
        { "12345", "12345", false },      // five digits change nothing
        { "12g45z", "1245", false },      // letters past f are refused as they are typed
        { "#a1b2c3", "a1b2c3", true },    // the hash sign is refused, the six digits count
        { "1234567", "123456", true },    // a seventh character is refused
        { " 0 0 0 0 0 0", "000000", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed);
        // Removing the key first makes containsKey() tell about this entry alone, not about one
        // stored by the case before.
        theme->settings->removeValue ("riso.light.pink");
        changes = 0;
        retype (f, c.typed);
        // For the spaced entry twelve characters are typed and six zeros remain, so the length
        // limit counts accepted digits, not keystrokes.
        EXPECT_EQ (f.getText(), c.shown);
        EXPECT_EQ (theme->settings->containsKey ("riso.light.pink"), c.stored);
        EXPECT_EQ (changes, c.stored ? 1 : 0);
    }

    // Deleting from a full entry changes nothing until six digits are there again.
    retype (f, "ff00ff");
    changes = 0;
    // The caret stands after the last digit, so backspace leaves five digits while the stored
    // ff00ff stays in force.
    pressKey (f, juce::KeyPress (juce::KeyPress::backspaceKey));
    EXPECT_EQ (f.getText(), "ff00f");
    EXPECT_EQ (theme->settings->getValue ("riso.light.pink"), "ff00ff");
    EXPECT_EQ (changes, 0);
    typeText (f, "0");
    EXPECT_EQ (theme->settings->getValue ("riso.light.pink"), "ff00f0");
    EXPECT_EQ (changes, 1);
}

TEST_F (PalettePanelCheck, SaveWritesTheSharedFileThatAnotherEditorReads)
{
    retype (panel->field (false, teal), "102030");
    retype (panel->field (true, paper), "fafafa");

    {
        Theme before; // reads the disk: nothing saved yet
        EXPECT_EQ (before.paletteFor (false).teal, juce::Colour (0xff3ec4b6));
    }

    // One save writes the pending edits of both modes; the theme built after it reads them at
    // construction.
    panel->saveButton.onClick();
    EXPECT_TRUE (file.existsAsFile());

    Theme other;
    PalettePanel otherPanel (other);
    EXPECT_EQ (other.paletteFor (false).teal, juce::Colour (0xff102030));
    EXPECT_EQ (other.paletteFor (true).paper, juce::Colour (0xfffafafa));
    EXPECT_EQ (otherPanel.field (false, teal).getText(), "102030");
    EXPECT_EQ (otherPanel.field (true, paper).getText(), "fafafa");
}

TEST_F (PalettePanelCheck, ResetRemovesEveryKeySavesAndShowsTheBuiltInColours)
{
    for (bool light : { false, true })
        for (int i = 0; i < brume::ui::tokenCount; ++i)
            retype (panel->field (light, i), "123456");

    panel->saveButton.onClick();
    // Two modes of nine tokens make 18 keys. Confirming them first gives the zero counts below
    // their meaning.
    ASSERT_EQ (riso (*theme->settings), 18);
    changes = 0;

    panel->resetButton.onClick();

    EXPECT_EQ (riso (*theme->settings), 0);
    // Opening the file afresh shows that the reset also saved; the check above sees memory alone.
    EXPECT_EQ (riso (juce::PropertiesFile (file, Theme::settingsOptions())), 0);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (theme->palette.teal, juce::Colour (0xff00838a));

    for (bool light : { false, true })
    {
        const auto builtIn = brume::ui::Palette::defaults (light);

        for (int i = 0; i < brume::ui::tokenCount; ++i)
            EXPECT_EQ (panel->field (light, i).getText(), brume::ui::hexOf (brume::ui::tokenColour (builtIn, i))) << light << i;
    }
}

TEST_F (PalettePanelCheck, RowsAndFieldsFollowTheLayout)
{
    struct Case
    {
        int token;
        juce::Rectangle<int> row;
    };

    // Rows are 20 apart and the left column holds five: token 4 sits at 36 + 4 * 20 = 116. Token 5
    // starts the right column at x = 8 + 252 + 8 = 268, so token 8 is at y = 36 + 3 * 20 = 96.
    const Case cases[] = {
        { 0, { 8, 36, 252, 20 } }, { 4, { 8, 116, 252, 20 } },
        { 5, { 268, 36, 252, 20 } }, { 8, { 268, 96, 252, 20 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (panel->rowBounds (c.token), c.row) << c.token;
        EXPECT_EQ (panel->field (false, c.token).getBounds(), juce::Rectangle<int> (c.row.getX() + 76, c.row.getY() + 2, 50, 16));
        EXPECT_EQ (panel->field (true, c.token).getBounds(), juce::Rectangle<int> (c.row.getX() + 152, c.row.getY() + 2, 50, 16));
    }

    // Three buttons of 36 with gaps of 4 end at 492 + 36 = 528, which leaves 8 of the panel's
    // width of 536.
    EXPECT_EQ (panel->saveButton.getBounds(), juce::Rectangle<int> (412, 7, 36, 14));
    EXPECT_EQ (panel->resetButton.getBounds(), juce::Rectangle<int> (452, 7, 36, 14));
    EXPECT_EQ (panel->closeButton.getBounds(), juce::Rectangle<int> (492, 7, 36, 14));

    int closed = 0;
    panel->onClose = [&] { ++closed; };
    panel->closeButton.onClick();
    EXPECT_EQ (closed, 1);
}

TEST_F (PalettePanelCheck, PaintsSwatchesOfBothPalettesInEitherMode)
{
    for (bool light : { true, false })
    {
        theme->light = light;
        // The flag is set directly, without the save that toggleLight() makes, so the palette has
        // to be rebuilt before painting.
        theme->rebuildPalette();
        panel->fill();
        const auto image = uitest::paintComponent (*panel, 3.0f);
        EXPECT_GT (uitest::countNear (image, theme->palette.panel, 10), 100000) << light;

        // The pink swatches of the dark and the light palette, each in its own column.
        for (bool ofLight : { false, true })
        {
            const auto row = panel->rowBounds (pink);
            // Coordinates are tripled to match the image scale. The pink row starts at (268, 76),
            // so the dark swatch begins at ((268 + 130) * 3, (76 + 3) * 3) = (1194, 237). The area
            // is 36 by 42 pixels, 1512 in all, of which more than 150 must match.
            const juce::Rectangle<int> swatch ((row.getX() + (ofLight ? 206 : 130)) * 3, (row.getY() + 3) * 3, 36, (row.getHeight() - 6) * 3);
            const auto colour = brume::ui::tokenColour (theme->paletteFor (ofLight), pink);
            EXPECT_GT (uitest::countNear (image, colour, 12, swatch), 150) << light << ofLight;
        }
    }
}
