// SPDX-License-Identifier: GPL-3.0-or-later
// The synth's own look-and-feel: knobs, buttons, toggles, combo boxes, menus and tooltips,
// drawn with the riso kit in the colours of Clr.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE calls the overrides while it paints or lays out components that use this object. The class
// adds no fields, so one instance can serve many components. Whatever differs between controls is
// read from the component passed in, such as its toggle state, name or properties.
class SynthLF : public juce::LookAndFeel_V4
{
public:
    SynthLF();

    // Sets the look-and-feel colours from Clr; called after every palette change.
    void refresh();

    // Ignores backgroundColour. A button named "mono" is never drawn lit.
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    // Draws its face through drawButtonBackground; a toggle named "mono" shows "mono" or "poly"
    // instead of its button text.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    // Expects sliderPos from 0 to 1 and ignores both angles. The slider's "tint" property, 1 to 4,
    // picks a ring colour.
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    // Looks the same whether hovered, dragged or idle.
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
};
