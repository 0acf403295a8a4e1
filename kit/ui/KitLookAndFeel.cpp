// SPDX-License-Identifier: GPL-3.0-or-later
#include "KitLookAndFeel.h"
#include "Motion.h"
#include "Riso.h"

namespace brume::ui
{

// Adapts JUCE's look-and-feel callbacks to the riso drawing functions, using the palette and fonts
// of a Theme held by reference, which must outlive this object. The drawing methods read the theme
// at each call, but the colour ids are copies made by refresh. After a palette change refresh
// therefore has to run again, or widgets that look colours up by id keep the old ones.
KitLookAndFeel::KitLookAndFeel (Theme& t) : theme (t)
{
    refresh();
}

void KitLookAndFeel::refresh()
{
    const auto& p = theme.palette;
    setColour (juce::PopupMenu::backgroundColourId, p.btnBg);
    setColour (juce::PopupMenu::textColourId, p.ddText);
    setColour (juce::PopupMenu::headerTextColourId, p.label);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.btnActive);
    setColour (juce::PopupMenu::highlightedTextColourId, p.highlightText);
    setColour (juce::AlertWindow::backgroundColourId, p.panel);
    setColour (juce::AlertWindow::textColourId, p.caption);
    setColour (juce::AlertWindow::outlineColourId, p.panelBorder);
    setColour (juce::TextEditor::backgroundColourId, p.btnBg);
    setColour (juce::TextEditor::textColourId, p.ddText);
    setColour (juce::TextEditor::outlineColourId, p.btnBorder);
    setColour (juce::TextEditor::focusedOutlineColourId, p.active);
    setColour (juce::TextButton::buttonColourId, p.btnBg);
    setColour (juce::TextButton::textColourOffId, p.btnText);
    setColour (juce::ComboBox::outlineColourId, p.btnBorder);
    setColour (juce::TooltipWindow::backgroundColourId, p.btnBg);
    setColour (juce::TooltipWindow::textColourId, p.ddText);
    setColour (juce::TooltipWindow::outlineColourId, p.btnBorder);
    setColour (juce::ResizableWindow::backgroundColourId, p.paper);
    setColour (juce::DocumentWindow::textColourId, p.caption);
}

void KitLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool isHighlighted, bool isDown)
{
    const auto& p = theme.palette;
    const auto on = button.getToggleState();
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();

    riso::box (g, { 0.0f, 0.0f, w, h }, p, on, 2.0f);

    // The hover tint goes over the face at 60% opacity (0x99), or 90% (0xe6) while pressed. It is
    // inset by one unit to leave the outline showing, and a button that is on gets no tint.
    if ((isHighlighted || isDown) && ! on)
    {
        g.setColour (p.btnActive.withAlpha ((juce::uint8) (isDown ? 0xe6 : 0x99)));
        g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 1.5f);
    }
}

// Must stay the same size as in drawButtonText, because JUCE measures a button's best width with
// this font.
juce::Font KitLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return theme.font (13.0f);
}

void KitLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = theme.palette;
    g.setFont (theme.font (13.0f));
    g.setColour (button.getToggleState() ? p.activeText : p.ddText);
    g.drawText (button.getButtonText(), juce::Rectangle<int> (0, 0, button.getWidth(), button.getHeight()),
                juce::Justification::centred, false);
}

// Recolours the runs of the caller's layout in place before drawing it, so the caption colour
// stays in that layout afterwards.
void KitLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                   const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    riso::menuBackground (g, alert.getWidth(), alert.getHeight(), theme.palette);

    // The layout carries its own run colours: print every run in caption.
    for (int i = 0; i < layout.getNumLines(); ++i)
        for (auto* run : layout.getLine (i).runs)
            run->colour = theme.palette.caption;

    layout.draw (g, textArea.toFloat());
}

int KitLookAndFeel::getAlertWindowButtonHeight() { return 24; }
juce::Font KitLookAndFeel::getAlertWindowTitleFont() { return theme.font (15.0f); }
juce::Font KitLookAndFeel::getAlertWindowMessageFont() { return theme.font (13.0f); }
juce::Font KitLookAndFeel::getAlertWindowFont() { return theme.font (13.0f); }

// The outline takes its colours from the palette through riso, not from the outline colour ids
// that refresh sets.
void KitLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    riso::textEditorOutline (g, width, height, editor, theme.palette);
}

// Fills with the palette's panel colour; the popup background id set in refresh is not used here.
void KitLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    riso::menuBackground (g, width, height, theme.palette);
}

void KitLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                        bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                        bool hasSubMenu, const juce::String& text,
                                        const juce::String& shortcutKeyText,
                                        const juce::Drawable*, const juce::Colour*)
{
    // The icon and the custom text colour are ignored, so rows differ only by their state. The
    // font is the one JUCE measures rows with, and the margin of 10 lines up with the section
    // headers.
    riso::menuItem (g, area, isSeparator, isActive, isHighlighted, isTicked, hasSubMenu,
                    text, shortcutKeyText, getPopupMenuFont(), theme.palette, 10);
}

void KitLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                 const juce::String& sectionName)
{
    g.setFont (theme.font (11.0f));
    g.setColour (theme.palette.textDim);
    // Insets the name by 10 on each side, as in the rows: a header 200 wide leaves 180 for it.
    g.drawText (sectionName,
                juce::Rectangle<int> (area.getX() + 10, area.getY(),
                                      juce::jmax (area.getWidth() - 20, 0), juce::jmax (area.getHeight(), 0)),
                juce::Justification::centredLeft, false);
}

juce::Font KitLookAndFeel::getPopupMenuFont()
{
    return theme.font (13.0f);
}

// Called by JUCE for each new menu window, submenus included, so each one gets its own fade.
void KitLookAndFeel::preparePopupMenuWindow (juce::Component& newWindow)
{
    Motion::fadeInMenu (newWindow);
}

// Places the tip on the side of the pointer that faces the middle of the parent area, then moves
// it inside that area if it still sticks out.
juce::Rectangle<int> KitLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    // Measured with the same 12-unit font that drawTooltip uses; a different size there would clip
    // the text or leave it loose.
    const auto tw = juce::roundToInt (theme.font (12.0f).getStringWidthFloat (tipText));
    const auto w = tw + 14;
    const auto h = 20;
    // Left of the pointer, 26 is the 14 of padding plus a gap of 12. With the pointer at 900 in an
    // area from 0 to 1000 and text 100 wide, the tip runs from 774 to 888.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - tw - 26 : screenPos.x + 14;
    // Above the pointer, 26 is the tip's height of 20 plus a gap of 6.
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - 26 : screenPos.y + 16;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void KitLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    riso::tooltip (g, text, width, height, theme.font (12.0f), theme.palette, juce::Justification::centred);
}

void drawResizerLines (juce::Graphics& g, int w, int h, juce::Colour colour)
{
    g.setColour (colour);

    // Each line runs from the right side to the bottom and gets shorter as k grows. In a 16 x 16
    // corner they go from (11, 1) to (1, 11), from (11, 5) to (5, 11) and from (11, 9) to (9, 11).
    for (const auto k : { 1.0f, 5.0f, 9.0f })
        g.drawLine ((float) w - 5.0f, k, k, (float) h - 5.0f, 1.0f);
}

void KitLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool, bool)
{
    drawResizerLines (g, w, h, theme.palette.textDim);
}

// Colours set on the editor itself take precedence over the look-and-feel's, so
// KitLookAndFeel::refresh does not reach them. Call this again after a palette change.
void styleTextEditor (juce::TextEditor& editor, Theme& theme, float fontHeight)
{
    const auto& p = theme.palette;
    editor.setFont (theme.font (fontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, p.btnBg);
    editor.setColour (juce::TextEditor::textColourId, p.ddText);
    editor.setColour (juce::TextEditor::outlineColourId, p.btnBorder);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, p.active);
    // The selection is the active colour at about 35% opacity (0x59), which lets the unchanged
    // text colour show on top.
    editor.setColour (juce::TextEditor::highlightColourId, p.active.withAlpha ((juce::uint8) 0x59));
    editor.setColour (juce::TextEditor::highlightedTextColourId, p.ddText);
    editor.setColour (juce::CaretComponent::caretColourId, p.ddText);
    // Setting the text colour id affects only text entered later; this recolours what the field
    // already holds.
    editor.applyColourToAllText (p.ddText, true);
}

} // namespace brume::ui
