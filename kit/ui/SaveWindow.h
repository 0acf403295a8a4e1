// SPDX-License-Identifier: GPL-3.0-or-later
// The overlay in which a name is typed before saving, covering a whole component (the
// editor's content). It warns once before the name replaces something else, and stays open,
// saying so, when the save fails.
#pragma once

#include "SmallButton.h"
#include "Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brume::ui
{

class SaveWindow : public juce::Component,
                   public juce::ComponentListener
{
public:
    // Covers the component cover (added as its child, hidden until shown). title heads the
    // panel ("save patch"); kind names what is saved ("patch").
    SaveWindow (Theme& theme, juce::Component& cover, juce::String title, juce::String kind);
    ~SaveWindow() override;

    // Puts text into the field, selected, and shows the window in front with the field focused.
    void open (const juce::String& text);

    // Places the panel's parts for the current state (conflict or message moves them).
    void layout();
    // Applies the theme's current palette to the field and the buttons.
    void restyle();
    // The confirm button and the Return key: clean the text, ask once before replacing, save.
    void confirm();
    // The cancel button and Escape: hides the window and tells onClose.
    void close();

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

    // The panel's rectangle inside the window.
    juce::Rectangle<int> panelBounds() const;
    // The line under the field: the replace warning or the failure notice; empty when neither.
    juce::String message() const;

    std::function<juce::String (const juce::String&)> clean = [] (const juce::String& s) { return s.trim(); };
    std::function<bool (const juce::String&)> exists;
    std::function<bool (const juce::String&)> onSave; // true when the save succeeded
    std::function<void()> onClose;

    Theme& theme;
    juce::Component* cover;
    juce::String title, kind;
    juce::TextEditor nameField;
    SmallButton cancelButton, confirmButton;
    bool conflict = false;
    bool failed = false;   // the last save did not succeed
    juce::String shownName; // the cleaned name the message speaks of

    static constexpr int panelWidth = 264;
};

} // namespace brume::ui
