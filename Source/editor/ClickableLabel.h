// SPDX-License-Identifier: GPL-3.0-or-later
// A label that shows a number (its text starts with it; a space ends it) and lets the user
// change it: a vertical drag moves it by step per pixel, a click opens an in-place entry.
// Either way the new number, clamped to minValue .. maxValue, goes to onEdit as text; the
// label's own text stays as the editor's refresh writes it.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

class ClickableLabel : public juce::Label
{
public:
    ClickableLabel();
    ~ClickableLabel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The integer at the start of text as the C library reads one (leading blanks and a sign
    // allowed), held to the int range; 0 when there is none.
    static int leadingInteger (const juce::String& text);

    // The entry a click opened, until it is committed or cancelled and then removed.
    juce::TextEditor* openEntry() const noexcept { return entry.get(); }

    std::function<void (const juce::String&)> onEdit;
    int minValue = 1;
    int maxValue = 512;
    float step = 1.0f;
    int dragStartY = 0;
    int startValue = 32;
    bool dragging = false;

private:
    void showEntry();
    void closeEntry (juce::TextEditor* which);

    // Owned here so that it can never outlive the label; it sits in the label's parent.
    std::unique_ptr<juce::TextEditor> entry;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickableLabel)
};
