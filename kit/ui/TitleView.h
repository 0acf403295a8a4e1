// SPDX-License-Identifier: GPL-3.0-or-later
// The product title printed twice, a pink copy slightly off register under the ink.
#pragma once

#include "Theme.h"
#include <functional>

namespace brume::ui
{

class TitleView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    TitleView (Theme& theme, juce::String text);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
    Theme& theme;
    juce::String text;
};

} // namespace brume::ui
