// SPDX-License-Identifier: GPL-3.0-or-later
// A text button with the riso face that sinks slightly while pressed.
#pragma once

#include "Theme.h"
#include <functional>

namespace brume::ui
{

class SmallButton : public juce::Component,
                    public juce::SettableTooltipClient,
                    public juce::Timer
{
public:
    SmallButton (Theme& theme, juce::String text);
    ~SmallButton() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // The scale the face is drawn at for the current press amount (1 at rest, 0.96 fully pressed).
    float faceScale() const;

    std::function<void()> onClick;   // a release inside the button
    std::function<void()> onPress;   // every press
    std::function<void()> onRelease; // every release, before onClick
    float fontSize = 8.47f;
    juce::Justification justification = juce::Justification::centred;

    Theme& theme;
    juce::String text;
    bool on = false;
    bool hover = false;
    bool down = false;
    float press = 0.0f;
};

} // namespace brume::ui
