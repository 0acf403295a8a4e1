// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay in which the nine token colours of both palettes are edited as six-digit hex
// codes, saved to the settings file shared by the maker's plug-ins, or reset to the built-in
// colours.
#pragma once

#include "SmallButton.h"
#include "Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <vector>

namespace brume::ui
{

class PalettePanel : public juce::Component
{
public:
    explicit PalettePanel (Theme& theme);
    ~PalettePanel() override;

    // Writes every field from the settings held in memory, without storing anything.
    void fill();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The row of token i: two columns of five rows.
    juce::Rectangle<int> rowBounds (int index) const;

    // The save, reset and close buttons.
    void save();
    void reset();

    // A field's text changed: six hex digits store the colour and apply it at once.
    void entryChanged (bool light, int index);

    juce::TextEditor& field (bool light, int index) { return *(light ? lightFields : darkFields)[(size_t) index]; }

    Theme& theme;
    std::function<void()> onColoursChanged;
    std::function<void()> onClose;
    SmallButton saveButton, resetButton, closeButton;
    std::vector<std::unique_ptr<juce::TextEditor>> darkFields, lightFields;
    bool filling = false;

    static constexpr int rowsPerColumn = (tokenCount + 1) / 2;
};

// A colour as six lower-case hex digits RRGGBB (alpha left out).
juce::String hexOf (juce::Colour colour);

} // namespace brume::ui
