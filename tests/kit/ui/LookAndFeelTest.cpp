// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "editor/Clr.h"
#include "editor/SynthLF.h"
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/Riso.h"

using namespace brume::ui;

namespace
{
const auto lightPalette = Palette::defaults (true);

juce::Image menuRow (bool separator, bool active, bool highlighted, bool ticked, bool subMenu)
{
    return uitest::paintImage (400, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::menuItem (g, { 0, 0, 100, 20 }, separator, active, highlighted, ticked, subMenu,
                        "", "", makeInter (10.0f), lightPalette, 8);
    });
}
} // namespace

TEST (MenuItem, SeparatorDrawsOnlyTheDashedLine)
{
    for (const bool others : { false, true })
    {
        const auto image = menuRow (true, others, others, others, others);
        // cy = 10.5 units: rows 40..44 at scale 4.
        EXPECT_EQ (uitest::countOpaque (image, { 0, 0, 400, 38 }), 0);
        EXPECT_EQ (uitest::countOpaque (image, { 0, 46, 400, 34 }), 0);
        // From x 6 to 94 only, with gaps.
        EXPECT_EQ (uitest::countOpaque (image, { 0, 38, 22, 8 }), 0);
        EXPECT_EQ (uitest::countOpaque (image, { 378, 38, 22, 8 }), 0);
        const auto lineRow = uitest::countOpaque (image, { 24, 42, 352, 1 });
        EXPECT_GT (lineRow, 150);
        EXPECT_LT (lineRow, 300);
    }
}

TEST (MenuItem, TickedRowMarkers)
{
    const auto& p = lightPalette;
    // Marker centred at mx = 100 - 8 - 2 = 90, my = 10: pixels 350..370, 30..50.
    const juce::Rectangle<int> marker (348, 28, 24, 24);

    const auto lit = menuRow (false, true, true, true, false);
    EXPECT_GT (uitest::countNear (lit, p.activeText, 12, marker), 200);
    EXPECT_EQ (uitest::countNear (lit, p.voice3, 30, marker), 0);

    const auto plain = menuRow (false, true, false, true, false);
    EXPECT_GT (uitest::countNear (plain, p.teal, 12, marker), 200);
    EXPECT_GT (uitest::countNear (plain, p.voice3, 30, marker), 20); // the pink copy peeks out
    EXPECT_EQ (uitest::countNear (plain, p.activeText, 12, marker), 0);
}

TEST (MenuItem, HighlightNeedsAnActiveRow)
{
    const auto& p = lightPalette;
    EXPECT_GT (uitest::countNear (menuRow (false, true, true, false, false), p.teal, 12), 20000);
    EXPECT_EQ (uitest::countNear (menuRow (false, false, true, false, false), p.teal, 12), 0);
}

TEST (TextEditorOutline, DisabledEditorGetsNone)
{
    juce::TextEditor editor;
    editor.setBounds (0, 0, 50, 16);
    const auto draw = [&editor]
    {
        return uitest::paintImage (50, 16, 1.0f, [&] (juce::Graphics& g) {
            riso::textEditorOutline (g, 50, 16, editor, lightPalette);
        });
    };

    EXPECT_GT (uitest::countNear (draw(), lightPalette.keyInk, 60), 60);

    editor.setEnabled (false);
    EXPECT_EQ (uitest::countOpaque (draw()), 0);

    juce::Component parent;
    editor.setEnabled (true);
    parent.addChildComponent (editor);
    parent.setEnabled (false);
    EXPECT_EQ (uitest::countOpaque (draw()), 0);
}

TEST (RisoBox, LitFaceHasNoOutlineAndCollapsesBelowItsOffset)
{
    const auto& p = lightPalette;
    const auto lit = uitest::paintImage (160, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 40.0f, 20.0f }, p, true, 1.5f);
    });
    EXPECT_EQ (uitest::countNear (lit, p.keyInk, 40), 0);
    EXPECT_GT (uitest::countNear (lit, p.voice3, 12), 100); // pink copy along the right and bottom
    EXPECT_LE (uitest::colourDistance (lit.getPixelAt (80, 40), p.teal), 2);

    const auto off = uitest::paintImage (160, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 40.0f, 20.0f }, p, false, 1.5f);
    });
    EXPECT_GT (uitest::countNear (off, p.keyInk, 40), 400);
    EXPECT_LE (uitest::colourDistance (off.getPixelAt (80, 40), p.btnBg), 2);

    const auto narrow = uitest::paintImage (40, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 1.0f, 20.0f }, p, true, 1.5f);
    });
    EXPECT_EQ (uitest::countOpaque (narrow), 0);
}

// ---- SynthLF buttons

namespace
{
class SynthButtons : public ::testing::Test
{
protected:
    SynthButtons() { Clr::setFrom (Palette::defaults (true)); }

    juce::Image button (juce::Button& b, bool highlighted, bool down)
    {
        b.setBounds (0, 0, 50, 16);
        return uitest::paintImage (200, 64, 4.0f, [&] (juce::Graphics& g) {
            lf.drawButtonBackground (g, b, Clr::btnBg, highlighted, down);
        });
    }

    juce::Image toggle (juce::ToggleButton& b)
    {
        b.setBounds (0, 0, 50, 16);
        return uitest::paintImage (200, 64, 4.0f, [&] (juce::Graphics& g) {
            lf.drawToggleButton (g, b, false, false);
        });
    }

    SynthLF lf;
};
} // namespace

TEST_F (SynthButtons, PressedButtonShrinksToNinetySixPercentAroundItsCentre)
{
    juce::TextButton b ("x");
    EXPECT_GT (uitest::countOpaque (button (b, false, false), { 0, 0, 3, 64 }), 100);

    const auto pressed = button (b, true, true);
    // 2 % of 50 units is 1 unit (4 pixels) at each side, less the outline's wobble of 0.32.
    EXPECT_EQ (uitest::countOpaque (pressed, { 0, 0, 3, 64 }), 0);
    EXPECT_EQ (uitest::countOpaque (pressed, { 197, 0, 3, 64 }), 0);
}

TEST_F (SynthButtons, MonoToggleIsNeverLit)
{
    juce::ToggleButton mono ("mono");
    mono.setName ("mono");
    juce::ToggleButton other ("lock");

    mono.setToggleState (true, juce::dontSendNotification);
    other.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (uitest::countNear (toggle (mono), Clr::pal.teal, 12), 0);
    EXPECT_GT (uitest::countNear (toggle (other), Clr::pal.teal, 12), 5000);

    // "mono" when on and "poly" when off: the two texts give different prints.
    const auto on = toggle (mono);
    mono.setToggleState (false, juce::dontSendNotification);
    const auto off = toggle (mono);
    EXPECT_GT (uitest::countNear (on, Clr::btnText, 40), 50);
    EXPECT_GT (uitest::countNear (off, Clr::btnText, 40), 50);

    int differing = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 200; ++x)
            differing += on.getPixelAt (x, y) != off.getPixelAt (x, y) ? 1 : 0;
    EXPECT_GT (differing, 50);
}

// ---- KitLookAndFeel

using KitLook = uitest::SettingsFixture;

TEST_F (KitLook, PressedButtonIsNotShrunk)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    juce::TextButton b ("save");
    b.setBounds (0, 0, 50, 16);
    const auto image = uitest::paintImage (200, 64, 4.0f, [&] (juce::Graphics& g) {
        kit.drawButtonBackground (g, b, theme.palette.btnBg, true, true);
    });
    EXPECT_GT (uitest::countOpaque (image, { 0, 8, 3, 48 }), 100);
    EXPECT_LE (uitest::colourDistance (image.getPixelAt (100, 32),
                                       theme.palette.btnBg.overlaidWith (theme.palette.btnActive.withAlpha ((juce::uint8) 0xe6))), 2);
}

TEST_F (KitLook, TooltipOpensAwayFromTheNearestCornerAndStaysInside)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    const auto tw = juce::roundToInt (theme.font (12.0f).getStringWidthFloat ("grain size"));

    const auto bottomRight = kit.getTooltipBounds ("grain size", { 1900, 1070 }, screen);
    EXPECT_EQ (bottomRight, juce::Rectangle<int> (1900 - tw - 26, 1070 - 26, tw + 14, 20));
    EXPECT_LT (bottomRight.getRight(), 1900);
    EXPECT_LT (bottomRight.getBottom(), 1070);

    const auto topLeft = kit.getTooltipBounds ("grain size", { 10, 10 }, screen);
    EXPECT_EQ (topLeft, juce::Rectangle<int> (24, 26, tw + 14, 20));

    const juce::Rectangle<int> small (0, 0, 40, 30);
    const auto cut = kit.getTooltipBounds ("a tooltip far wider than its parent", { 35, 25 }, small);
    EXPECT_TRUE (small.contains (cut));
    EXPECT_EQ (cut.getWidth(), 40);
}

TEST_F (KitLook, RefreshFollowsThePalette)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    EXPECT_EQ (kit.findColour (juce::ResizableWindow::backgroundColourId), theme.palette.paper);
    EXPECT_EQ (kit.findColour (juce::PopupMenu::headerTextColourId), theme.palette.label);

    theme.toggleLight();
    kit.refresh();
    EXPECT_EQ (kit.findColour (juce::ResizableWindow::backgroundColourId).getARGB(), 0xff121012u);
    EXPECT_EQ (kit.findColour (juce::TooltipWindow::textColourId), theme.palette.ddText);
}

TEST_F (KitLook, StyleTextEditorUsesThePalette)
{
    Theme theme;
    juce::TextEditor editor;
    editor.setText ("00838a");
    styleTextEditor (editor, theme);

    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 8.47f);
    EXPECT_EQ (editor.getFont().getTypefacePtr(), theme.sans);
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId).getARGB(),
               theme.palette.active.withAlpha ((juce::uint8) 0x59).getARGB());
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), theme.palette.ddText);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), theme.palette.btnBorder);
}

TEST_F (SynthButtons, RefreshTakesTheColoursOfClr)
{
    Clr::setFrom (Palette::defaults (false));
    lf.refresh();

    struct Case { int id; juce::Colour expected; };
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, Clr::btnBg },
        { juce::PopupMenu::highlightedTextColourId, Clr::ddText },
        { juce::Slider::textBoxTextColourId, Clr::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::TextEditor::focusedOutlineColourId, Clr::active },
        { juce::TextButton::textColourOnId, Clr::activeText },
        { juce::TextButton::buttonOnColourId, Clr::active },
        { juce::AlertWindow::outlineColourId, Clr::panelBorder },
        { juce::ComboBox::outlineColourId, Clr::btnBorder },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id), c.expected) << std::hex << c.id;

    EXPECT_EQ (Clr::bg.getARGB(), 0xff121012u);
    EXPECT_EQ (Clr::text, Clr::pal.label);
    EXPECT_EQ (Clr::voice[3], Clr::pal.lfoTint3);
    EXPECT_EQ (Clr::lfoText[0].getARGB(), 0xffff8fc6u);
}
