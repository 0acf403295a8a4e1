// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "editor/Clr.h"
#include "editor/SynthLF.h"
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/Riso.h"

using namespace brume::ui;

namespace
{
// Handed straight to the riso functions, so the tests that use it don't depend on what other tests
// leave in Clr.
const auto lightPalette = Palette::defaults (true);

// A row of 100 x 20 units at 4 pixels per unit with a margin of 8. Both texts are empty, so what
// shows is the dashed line, the highlight or a marker.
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
    // The other four flags are all off, then all on: a separator must ignore them and look the
    // same.
    for (const bool others : { false, true })
    {
        const auto image = menuRow (true, others, others, others, others);
        // cy = 10.5 units: rows 40..44 at scale 4.
        EXPECT_EQ (uitest::countOpaque (image, { 0, 0, 400, 38 }), 0);
        EXPECT_EQ (uitest::countOpaque (image, { 0, 46, 400, 34 }), 0);
        // From x 6 to 94 only, with gaps.
        EXPECT_EQ (uitest::countOpaque (image, { 0, 38, 22, 8 }), 0);
        // The line ends at 94 units, pixel 376, so the last 22 pixels from 378 on stay empty, as
        // do the first 22 on the other side.
        EXPECT_EQ (uitest::countOpaque (image, { 378, 38, 22, 8 }), 0);
        // One pixel row through the line, from 6 to 94 units. A solid line would fill all 352
        // pixels, so a count between 150 and 300 shows both dashes and gaps.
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

    // On a highlighted row the marker changes to the active text colour and loses its pink copy,
    // which the next check proves by finding none of that colour.
    const auto lit = menuRow (false, true, true, true, false);
    EXPECT_GT (uitest::countNear (lit, p.activeText, 12, marker), 200);
    EXPECT_EQ (uitest::countNear (lit, p.voice3, 30, marker), 0);

    // The same ticked row without the highlight: now the marker is teal with the pink copy behind
    // it.
    const auto plain = menuRow (false, true, false, true, false);
    EXPECT_GT (uitest::countNear (plain, p.teal, 12, marker), 200);
    EXPECT_GT (uitest::countNear (plain, p.voice3, 30, marker), 20); // the pink copy peeks out
    EXPECT_EQ (uitest::countNear (plain, p.activeText, 12, marker), 0);
}

TEST (MenuItem, HighlightNeedsAnActiveRow)
{
    const auto& p = lightPalette;
    // The row has 400 x 80 = 32000 pixels, so the highlight has to cover well over half of it.
    EXPECT_GT (uitest::countNear (menuRow (false, true, true, false, false), p.teal, 12), 20000);
    // An inactive row gets no highlight even when the flag asks for it.
    EXPECT_EQ (uitest::countNear (menuRow (false, false, true, false, false), p.teal, 12), 0);
}

TEST (TextEditorOutline, DisabledEditorGetsNone)
{
    juce::TextEditor editor;
    editor.setBounds (0, 0, 50, 16);
    // Captures the editor by reference, so each call paints with the enabled state the editor has
    // at that moment.
    const auto draw = [&editor]
    {
        return uitest::paintImage (50, 16, 1.0f, [&] (juce::Graphics& g) {
            riso::textEditorOutline (g, 50, 16, editor, lightPalette);
        });
    };

    EXPECT_GT (uitest::countNear (draw(), lightPalette.keyInk, 60), 60);

    editor.setEnabled (false);
    EXPECT_EQ (uitest::countOpaque (draw()), 0);

    // The editor itself is enabled again here, but JUCE counts a component as disabled while a
    // parent is, so the outline must vanish as well. The parent doesn't own the editor; declared
    // later, it is destroyed first and lets go of its child.
    juce::Component parent;
    editor.setEnabled (true);
    parent.addChildComponent (editor);
    parent.setEnabled (false);
    EXPECT_EQ (uitest::countOpaque (draw()), 0);
}

TEST (RisoBox, LitFaceHasNoOutlineAndCollapsesBelowItsOffset)
{
    const auto& p = lightPalette;
    // The box is 40 x 20 units with an offset of 1.5 units between the face and its pink copy.
    const auto lit = uitest::paintImage (160, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 40.0f, 20.0f }, p, true, 1.5f);
    });
    EXPECT_EQ (uitest::countNear (lit, p.keyInk, 40), 0);
    EXPECT_GT (uitest::countNear (lit, p.voice3, 12), 100); // pink copy along the right and bottom
    // The pixel at (80, 40) is the middle of the box, well away from edges and copy, so it shows
    // the plain face colour.
    EXPECT_LE (uitest::colourDistance (lit.getPixelAt (80, 40), p.teal), 2);

    const auto off = uitest::paintImage (160, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 40.0f, 20.0f }, p, false, 1.5f);
    });
    // The unlit box is the opposite case: it has the ink outline, and its face takes the button
    // background.
    EXPECT_GT (uitest::countNear (off, p.keyInk, 40), 400);
    EXPECT_LE (uitest::colourDistance (off.getPixelAt (80, 40), p.btnBg), 2);

    // A box 1 unit wide is narrower than the offset of 1.5, which leaves no width for the face.
    // Nothing at all may be painted then, not even the copy.
    const auto narrow = uitest::paintImage (40, 80, 4.0f, [&] (juce::Graphics& g) {
        riso::box (g, { 0.0f, 0.0f, 1.0f, 20.0f }, p, true, 1.5f);
    });
    EXPECT_EQ (uitest::countOpaque (narrow), 0);
}

// ---- SynthLF buttons

namespace
{
// Paints buttons of 50 x 16 units at 4 pixels per unit through SynthLF. The constructor loads the
// light palette into the global Clr before each test, so a test may change Clr without spoiling
// the next one in this fixture.
class SynthButtons : public ::testing::Test
{
protected:
    SynthButtons() { Clr::setFrom (Palette::defaults (true)); }

    // Hover and press are passed as plain flags, so no mouse events are needed; the button gives
    // its size and its own state.
    juce::Image button (juce::Button& b, bool highlighted, bool down)
    {
        b.setBounds (0, 0, 50, 16);
        return uitest::paintImage (200, 64, 4.0f, [&] (juce::Graphics& g) {
            lf.drawButtonBackground (g, b, Clr::btnBg, highlighted, down);
        });
    }

    // The lit state comes from the button's toggle state, to be set before the call; hover and
    // press are off.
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
    // Unpressed, the button reaches the left edge. Without this check the empty strips below would
    // prove nothing.
    EXPECT_GT (uitest::countOpaque (button (b, false, false), { 0, 0, 3, 64 }), 100);

    const auto pressed = button (b, true, true);
    // 2 % of 50 units is 1 unit (4 pixels) at each side, less the outline's wobble of 0.32.
    EXPECT_EQ (uitest::countOpaque (pressed, { 0, 0, 3, 64 }), 0);
    // The strip at the right edge mirrors the left one. Both being empty shows that the button
    // shrinks around its centre and not towards one side.
    EXPECT_EQ (uitest::countOpaque (pressed, { 197, 0, 3, 64 }), 0);
}

TEST_F (SynthButtons, MonoToggleIsNeverLit)
{
    juce::ToggleButton mono ("mono");
    mono.setName ("mono");
    // The control: a toggle of another name in the same state does light up, so the missing teal
    // of "mono" comes from its special treatment.
    juce::ToggleButton other ("lock");

    mono.setToggleState (true, juce::dontSendNotification);
    other.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (uitest::countNear (toggle (mono), Clr::pal.teal, 12), 0);
    EXPECT_GT (uitest::countNear (toggle (other), Clr::pal.teal, 12), 5000);

    // "mono" when on and "poly" when off: the two texts give different prints.
    const auto on = toggle (mono);
    // The image for the on state was taken before this line, since toggle() paints the state of
    // the moment.
    mono.setToggleState (false, juce::dontSendNotification);
    const auto off = toggle (mono);
    EXPECT_GT (uitest::countNear (on, Clr::btnText, 40), 50);
    EXPECT_GT (uitest::countNear (off, Clr::btnText, 40), 50);

    // Both prints contain text in the same colour and "mono" has no lit face, so pixels that
    // differ point to different words. Each one adds 1.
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
    // The theme is declared before the look-and-feel that reads it, and so outlives it.
    Theme theme;
    KitLookAndFeel kit (theme);
    juce::TextButton b ("save");
    b.setBounds (0, 0, 50, 16);
    const auto image = uitest::paintImage (200, 64, 4.0f, [&] (juce::Graphics& g) {
        kit.drawButtonBackground (g, b, theme.palette.btnBg, true, true);
    });
    // The counterpart of the SynthLF test: pressed, this button still has ink in the first 3 pixel
    // columns. Rows 8 to 55 leave the corners out.
    EXPECT_GT (uitest::countOpaque (image, { 0, 8, 3, 48 }), 100);
    // The pressed face is the button background under a wash of the active button colour with
    // alpha 0xe6, that is 230 of 255 or about 90 %.
    EXPECT_LE (uitest::colourDistance (image.getPixelAt (100, 32),
                                       theme.palette.btnBg.overlaidWith (theme.palette.btnActive.withAlpha ((juce::uint8) 0xe6))), 2);
}

TEST_F (KitLook, TooltipOpensAwayFromTheNearestCornerAndStaysInside)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    const juce::Rectangle<int> screen (0, 0, 1920, 1080);
    // Measures the text in the 12 point font of the theme, so the expected bounds hold whatever
    // width the installed font gives.
    const auto tw = juce::roundToInt (theme.font (12.0f).getStringWidthFloat ("grain size"));

    const auto bottomRight = kit.getTooltipBounds ("grain size", { 1900, 1070 }, screen);
    // The box is the text plus 14 units wide and 20 high. Its right edge is 1900 - 26 + 14 = 1888,
    // 12 left of the pointer, and its bottom edge 1064, 6 above it.
    EXPECT_EQ (bottomRight, juce::Rectangle<int> (1900 - tw - 26, 1070 - 26, tw + 14, 20));
    EXPECT_LT (bottomRight.getRight(), 1900);
    EXPECT_LT (bottomRight.getBottom(), 1070);

    const auto topLeft = kit.getTooltipBounds ("grain size", { 10, 10 }, screen);
    // Near the top left it opens the other way, 14 to the right of the pointer and 16 below it.
    EXPECT_EQ (topLeft, juce::Rectangle<int> (24, 26, tw + 14, 20));

    // A parent too small for the tooltip: moving it can't help, so the width is cut to the 40
    // units there are.
    const juce::Rectangle<int> small (0, 0, 40, 30);
    const auto cut = kit.getTooltipBounds ("a tooltip far wider than its parent", { 35, 25 }, small);
    EXPECT_TRUE (small.contains (cut));
    EXPECT_EQ (cut.getWidth(), 40);
}

TEST_F (KitLook, RefreshFollowsThePalette)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    // Holds without a call to refresh(), so the constructor has already filled the colour table.
    EXPECT_EQ (kit.findColour (juce::ResizableWindow::backgroundColourId), theme.palette.paper);
    EXPECT_EQ (kit.findColour (juce::PopupMenu::headerTextColourId), theme.palette.label);

    // The theme changes its palette first, then refresh() carries the new colours into the
    // look-and-feel.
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
    // Compares typeface pointers, so the editor has to use the theme's own typeface object and not
    // merely one that looks like it.
    EXPECT_EQ (editor.getFont().getTypefacePtr(), theme.sans);
    // Alpha 0x59 is 89 of 255, about 35 %, so selected text stays readable through the highlight.
    EXPECT_EQ (editor.findColour (juce::TextEditor::highlightColourId).getARGB(),
               theme.palette.active.withAlpha ((juce::uint8) 0x59).getARGB());
    EXPECT_EQ (editor.findColour (juce::CaretComponent::caretColourId), theme.palette.ddText);
    EXPECT_EQ (editor.findColour (juce::TextEditor::outlineColourId), theme.palette.btnBorder);
}

TEST_F (SynthButtons, RefreshTakesTheColoursOfClr)
{
    // The fixture loaded the light palette, so switching to the dark one before refresh() shows
    // that the colours are read anew from Clr.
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

    // Prints the id in hexadecimal, the way JUCE's headers write colour ids, so a failing one can
    // be searched for.
    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id), c.expected) << std::hex << c.id;

    EXPECT_EQ (Clr::bg.getARGB(), 0xff121012u);
    // These last checks concern setFrom itself: which palette slot each Clr colour is filled from.
    EXPECT_EQ (Clr::text, Clr::pal.label);
    EXPECT_EQ (Clr::voice[3], Clr::pal.lfoTint3);
    EXPECT_EQ (Clr::lfoText[0].getARGB(), 0xffff8fc6u);
}

// ---- colour tables: every slot gets a colour of its own, so a mapping to the wrong slot shows

namespace
{
// Gives opaque colours that differ for each n: 0 gives 0xff010305, 1 gives 0xff02060a. Up to n =
// 50 no channel overflows into the next, far more than the tables below need.
juce::Colour distinct (int n) { return juce::Colour (0xff000000u | (juce::uint32) (0x010305 * (n + 1))); }
} // namespace

TEST_F (SynthButtons, RefreshMapsEveryColourIdToItsClrColour)
{
    int n = 0;
    // Writes straight into the global colours. In a real palette two slots may share a colour and
    // hide a mix-up; here each slot has its own.
    for (auto* c : { &Clr::btnBg, &Clr::ddText, &Clr::btnActive, &Clr::text, &Clr::btnBorder, &Clr::active,
                     &Clr::btnText, &Clr::activeText, &Clr::panel, &Clr::caption, &Clr::panelBorder })
        *c = distinct (n++);

    lf.refresh();

    struct Case { int id; juce::Colour expected; };
    // Built after the loop above, so the expected values are the new distinct colours. One slot
    // may serve several ids, as btnBg does.
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, Clr::btnBg },
        { juce::PopupMenu::textColourId, Clr::ddText },
        { juce::PopupMenu::highlightedBackgroundColourId, Clr::btnActive },
        { juce::PopupMenu::highlightedTextColourId, Clr::ddText },
        { juce::Slider::textBoxTextColourId, Clr::text },
        { juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack },
        { juce::Slider::textBoxBackgroundColourId, Clr::btnBg },
        { juce::TextEditor::backgroundColourId, Clr::btnBg },
        { juce::TextEditor::outlineColourId, Clr::btnBorder },
        { juce::TextEditor::focusedOutlineColourId, Clr::active },
        { juce::TextEditor::textColourId, Clr::ddText },
        { juce::TextButton::textColourOffId, Clr::btnText },
        { juce::TextButton::textColourOnId, Clr::activeText },
        { juce::TextButton::buttonColourId, Clr::btnBg },
        { juce::TextButton::buttonOnColourId, Clr::active },
        { juce::AlertWindow::backgroundColourId, Clr::panel },
        { juce::AlertWindow::textColourId, Clr::caption },
        { juce::AlertWindow::outlineColourId, Clr::panelBorder },
        { juce::ComboBox::outlineColourId, Clr::btnBorder },
    };

    for (const auto& c : cases)
        EXPECT_EQ (lf.findColour (c.id).getARGB(), c.expected.getARGB()) << std::hex << c.id;

    // Clr is global and would keep the made-up colours. EXPECT_EQ doesn't leave the test, so this
    // line is reached even after a failed comparison.
    Clr::setFrom (Palette::defaults (true));
}

TEST_F (KitLook, RefreshMapsEveryColourIdToItsPaletteSlot)
{
    Theme theme;
    // A working copy: the slots are changed here, written back to the theme as a whole, and then
    // serve as the expected values.
    Palette p = theme.palette;
    int n = 0;
    for (auto* c : { &p.btnBg, &p.ddText, &p.label, &p.btnActive, &p.highlightText, &p.panel, &p.caption,
                     &p.panelBorder, &p.btnBorder, &p.active, &p.btnText, &p.paper })
        *c = distinct (n++);

    // Has to come before the look-and-feel is made, because its constructor takes the colours from
    // the theme and no refresh() follows.
    theme.palette = p;
    KitLookAndFeel kit (theme);

    struct Case { int id; juce::Colour expected; };
    const Case cases[] = {
        { juce::PopupMenu::backgroundColourId, p.btnBg },
        { juce::PopupMenu::textColourId, p.ddText },
        { juce::PopupMenu::headerTextColourId, p.label },
        { juce::PopupMenu::highlightedBackgroundColourId, p.btnActive },
        { juce::PopupMenu::highlightedTextColourId, p.highlightText },
        { juce::AlertWindow::backgroundColourId, p.panel },
        { juce::AlertWindow::textColourId, p.caption },
        { juce::AlertWindow::outlineColourId, p.panelBorder },
        { juce::TextEditor::backgroundColourId, p.btnBg },
        { juce::TextEditor::textColourId, p.ddText },
        { juce::TextEditor::outlineColourId, p.btnBorder },
        { juce::TextEditor::focusedOutlineColourId, p.active },
        { juce::TextButton::buttonColourId, p.btnBg },
        { juce::TextButton::textColourOffId, p.btnText },
        { juce::ComboBox::outlineColourId, p.btnBorder },
        { juce::TooltipWindow::backgroundColourId, p.btnBg },
        { juce::TooltipWindow::textColourId, p.ddText },
        { juce::TooltipWindow::outlineColourId, p.btnBorder },
        { juce::ResizableWindow::backgroundColourId, p.paper },
        { juce::DocumentWindow::textColourId, p.caption },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kit.findColour (c.id).getARGB(), c.expected.getARGB()) << std::hex << c.id;
}

TEST_F (KitLook, StyleTextEditorSetsEveryColourFromItsSlot)
{
    Theme theme;
    Palette p = theme.palette;
    int n = 0;
    for (auto* c : { &p.btnBg, &p.ddText, &p.btnBorder, &p.active })
        *c = distinct (n++);
    // The editor is styled from the theme, so the changed palette must be in place before
    // styleTextEditor runs.
    theme.palette = p;

    juce::TextEditor editor;
    styleTextEditor (editor, theme);

    struct Case { int id; juce::Colour expected; };
    // The highlight keeps the colour of active and changes only the alpha: active is the fourth
    // slot, 0xff040c14, so 0x59040c14 is expected.
    const Case cases[] = {
        { juce::TextEditor::backgroundColourId, p.btnBg },
        { juce::TextEditor::textColourId, p.ddText },
        { juce::TextEditor::outlineColourId, p.btnBorder },
        { juce::TextEditor::focusedOutlineColourId, p.active },
        { juce::TextEditor::highlightColourId, p.active.withAlpha ((juce::uint8) 0x59) },
        { juce::TextEditor::highlightedTextColourId, p.ddText },
        { juce::CaretComponent::caretColourId, p.ddText },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor.findColour (c.id).getARGB(), c.expected.getARGB()) << std::hex << c.id;
}

// ---- corner resizers: three strokes from (w - 5, k) to (k, h - 5), k = 1, 5, 9

TEST_F (KitLook, CornerResizersDrawThreeStrokesInTextDim)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    SynthLF synth;
    // SynthLF draws with the colours of Clr. Loading the theme's palette there lets one expected
    // colour serve both looks.
    Clr::setFrom (theme.palette);

    // Both looks go through the same checks, so their corner resizers must agree in position as
    // well as in colour.
    const std::function<void (juce::Graphics&)> draws[] = {
        [&] (juce::Graphics& g) { kit.drawCornerResizer (g, 16, 16, false, false); },
        [&] (juce::Graphics& g) { synth.drawCornerResizer (g, 16, 16, false, false); },
    };

    for (const auto& draw : draws)
    {
        const auto image = uitest::paintImage (64, 64, 4.0f, draw);
        // On the strokes: x + y = 12, 16 and 20 units; between and beside them: nothing.
        for (const auto onStroke : { 6, 8, 10 })
            EXPECT_LE (uitest::colourDistance (image.getPixelAt (onStroke * 4, onStroke * 4), theme.palette.textDim), 6)
                << onStroke;
        // The samples lie on the diagonal, where x + y is twice the position. 7 units plus one
        // pixel gives 14.5, between the strokes at 12 and 16; 3 and 12 fall outside all three.
        for (const auto between : { 3, 7, 9, 12 })
            EXPECT_EQ (image.getPixelAt (between * 4 + 1, between * 4 + 1).getAlpha(), 0) << between;
    }
}

// ---- menu row texts

TEST (MenuItem, TextColoursFollowTheRowState)
{
    // Rows with a text and a shortcut: the text starts at the margin, the shortcut ends at the
    // right margin (its row has no marker).
    const auto& p = lightPalette;
    struct Case { const char* name; bool active, highlighted; juce::Colour text, shortcut; };
    // Only a row that is both active and highlighted takes the lit colour. A disabled row stays
    // dim under the pointer, and the plain row is the only one whose text and shortcut differ.
    const Case cases[] = {
        { "lit", true, true, p.activeText, p.activeText },
        { "plain", true, false, p.ddText, p.textDim },
        { "disabled", false, false, p.textDim, p.textDim },
        { "disabled under the pointer", false, true, p.textDim, p.textDim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto image = uitest::paintImage (400, 80, 4.0f, [&] (juce::Graphics& g) {
            riso::menuItem (g, { 0, 0, 100, 20 }, false, c.active, c.highlighted, false, false,
                            "MMM", "MMM", makeInter (10.0f), p, 8);
        });

        // The text starts at the margin, 8 x 4 = 32 pixels, and the shortcut ends at (100 - 8) x 4
        // = 368. The areas don't overlap, so each colour is checked by itself.
        const juce::Rectangle<int> textArea (32, 0, 120, 80), shortcutArea (248, 0, 120, 80);
        EXPECT_GT (uitest::countNear (image, c.text, 16, textArea), 150);
        EXPECT_GT (uitest::countNear (image, c.shortcut, 16, shortcutArea), 150);
    }
}

// ---- combo box and tooltips

TEST_F (SynthButtons, ComboBoxFaceOutlineAndChevron)
{
    Clr::caret = juce::Colour (0xffd01010); // a caret colour of its own, to see who draws what
    juce::ComboBox box;
    box.setBounds (0, 0, 60, 16);
    const auto image = uitest::paintImage (240, 64, 4.0f, [&] (juce::Graphics& g) {
        lf.drawComboBox (g, 60, 16, false, 0, 0, 60, 16, box);
    });

    const auto& p = Clr::pal;
    EXPECT_LE (uitest::colourDistance (image.getPixelAt (100, 32), p.btnBg), 2); // face, no hover wash
    EXPECT_GT (uitest::countNear (image, p.keyInk, 40, { 0, 8, 6, 48 }), 60); // rough outline, left edge
    // Chevron (50, 6.8) - (52.5, 9.3) - (55, 6.8): its tip is in the caret colour.
    EXPECT_GT (uitest::countNear (image, Clr::caret, 40, { 204, 32, 12, 8 }), 6);
    // The first 190 pixels are 47.5 units. The chevron begins at 50, so none of its colour may
    // appear to the left of it.
    EXPECT_EQ (uitest::countNear (image, Clr::caret, 40, { 0, 0, 190, 64 }), 0);

    Clr::setFrom (Palette::defaults (true));
}

TEST_F (KitLook, TooltipTextIsCentredInTheKitAndLeftAlignedInTheSynth)
{
    Theme theme;
    KitLookAndFeel kit (theme);
    SynthLF synth;
    // Both looks now use the same text colour, so inkIn can measure either image against the
    // theme.
    Clr::setFrom (theme.palette);

    // Counts only pixels near the text colour, so the tooltip's background doesn't add to the
    // count.
    const auto inkIn = [&theme] (const juce::Image& image, juce::Rectangle<int> area)
    {
        return uitest::countNear (image, theme.palette.ddText, 40, area);
    };

    const auto centred = uitest::paintImage (600, 80, 4.0f, [&] (juce::Graphics& g) { kit.drawTooltip (g, "ab", 150, 20); });
    const auto left = uitest::paintImage (600, 80, 4.0f, [&] (juce::Graphics& g) { synth.drawTooltip (g, "ab", 150, 20); });

    // The outline runs along the edges (x < 2 units and x > 148): look between 10 and 60 units.
    EXPECT_EQ (inkIn (centred, { 40, 12, 200, 56 }), 0);
    // Pixels 260 to 340 are 65 to 85 units, around the middle of the 150 unit box.
    EXPECT_GT (inkIn (centred, { 260, 12, 80, 56 }), 50);
    EXPECT_GT (inkIn (left, { 28, 12, 60, 56 }), 50); // the text starts at the inset of 7 units
    // The same middle area must be empty here: two letters from the left inset don't reach it.
    EXPECT_EQ (inkIn (left, { 260, 12, 80, 56 }), 0);
}
