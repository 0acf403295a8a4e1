// SPDX-License-Identifier: GPL-3.0-or-later
// The synth's knob: name, rotary dial and value line, with typed entry, a double-click
// glide back to the default, and the LFO arc and assignment.
#pragma once

#include "SynthLF.h"
#include "kit/ui/SliderMotion.h"

#include <functional>
#include <memory>

class FigKnob : public juce::Component
{
public:
    FigKnob (const juce::String& label, SynthLF& lookAndFeel, const juce::String& tooltip);
    ~FigKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Opens the value field over the value line, holding the shown value, all selected.
    void openValueEditor();
    // The open value field, or none.
    juce::TextEditor* valueEditor() const noexcept { return editor.get(); }
    // Reads the value field's text as a number, converts it and sets the slider.
    void commitValueEditor();
    void cancelValueEditor();

    // The text the value line shows: displayText, else the value with three decimals.
    juce::String shownValue() const;

    juce::Slider slider;
    std::function<double (double)> valueFromTyped;
    juce::String label;
    juce::String displayText;
    juce::String paramId;
    bool editing = false;
    bool assignMode = false;
    brume::ui::SliderMotion motion;
    int lfoIndex = 0;
    float modulatedPos = 0.0f;

private:
    void closeValueEditor();
    juce::RangedAudioParameter* boundParameter() const;

    std::unique_ptr<juce::TextEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FigKnob)
};
