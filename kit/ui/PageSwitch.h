// SPDX-License-Identifier: GPL-3.0-or-later
// Two-segment "a" / "b" switch that picks which of two LFOs a box shows.
#pragma once

#include "Theme.h"
#include <functional>

namespace brume::ui
{

class PageSwitch : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    PageSwitch (Theme& theme, int first, int second);
    ~PageSwitch() override;

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // Colour of the letter of page (0 = "a", 1 = "b") while page shown is the current one.
    juce::Colour letterColour (int page, int shown) const;

    std::function<int()> currentPage;
    std::function<void (int)> onChange;
    std::function<bool (int)> hasLinks;
    std::function<juce::Colour (int)> colourFor;

    Theme& theme;
    int first = 0, second = 1;
    float indicator = -1.0f;

private:
    int pageNow() const;
};

} // namespace brume::ui
