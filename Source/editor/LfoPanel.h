// SPDX-License-Identifier: GPL-3.0-or-later
// The box that edits one LFO: shape, rate and depth knobs, page, uni/bi and sync switches,
// assign and clear, and the live wave with a dot running along it.
#pragma once

#include "FigKnob.h"
#include "kit/ui/LayerCache.h"
#include "kit/ui/PageSwitch.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/Theme.h"

#include <memory>

class QuillProcessor;

class LfoPanel : public juce::Component,
                 public juce::Timer
{
public:
    LfoPanel (QuillProcessor& processor, SynthLF& lookAndFeel, brume::ui::Theme& theme, int index);
    ~LfoPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    void lookAndFeelChanged() override;

    // The LFO number this panel edits, 1..4.
    int lfoNumber() const noexcept { return index + 1; }
    // The area the wave is drawn in.
    juce::Rectangle<int> waveArea() const;
    // The wave's value (-1..1 as drawn, before the vertical scale) at phase x.
    float waveAt (float phase) const;

    // The readouts of the shape, rate and depth knobs.
    static juce::String shapeText (double shapeValue);
    static juce::String rateText (double rateValue, bool synced);
    static juce::String depthText (double depthValue);

    QuillProcessor& processor;
    int index;
    FigKnob shapeKnob, rateKnob, depthKnob;
    brume::ui::PageSwitch pageSwitch;
    brume::ui::PolaritySwitch polaritySwitch;
    juce::TextButton syncButton, assignButton, clearButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> shapeAttachment, rateAttachment, depthAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;

private:
    bool isUni() const;
    float depthNow() const;
    void choosePage (int page);
    void setKnobText (FigKnob& knob, const juce::String& text);
    void requestRepaint (juce::Component& c, juce::Rectangle<int> area);

    // What the wave area and the page switch showed at the last tick.
    struct Shown
    {
        float output = 0.0f, phase = 0.0f, depth = 0.0f;
        double shape = -1.0;
        bool uni = false;
        int page = -1;
        bool links[2] { false, false };
        bool operator== (const Shown&) const = default;
    };
    Shown shown;

    // The box's face, title, wave area and centre line: they change only with the palette.
    brume::ui::LayerCache face;
};
