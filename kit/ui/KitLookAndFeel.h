// SPDX-License-Identifier: GPL-3.0-or-later
// The look-and-feel of the maker's shared widgets (patch bar, its menus and save window),
// drawn with the theme's palette and fonts; and the riso styling of a plain text field.
#pragma once

#include "Theme.h"

namespace brume::ui
{

class KitLookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit KitLookAndFeel (Theme& theme);

    // Sets the look-and-feel colours from the theme's current palette.
    void refresh();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    Theme& theme;
};

// Gives a text field the riso look: the theme's sans font at 8.47 and the palette's colours.
// fontHeight is always 8.47 in the product.
void styleTextEditor (juce::TextEditor& editor, Theme& theme, float fontHeight = 8.47f);

// The three strokes of a corner resizer in colour.
void drawResizerLines (juce::Graphics& g, int w, int h, juce::Colour colour);

} // namespace brume::ui
