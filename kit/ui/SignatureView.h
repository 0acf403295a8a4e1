// SPDX-License-Identifier: GPL-3.0-or-later
// The maker's signature "brumeworks"; a click opens the palette panel.
#pragma once

#include "Theme.h"
#include <functional>

namespace brume::ui
{

class SignatureView : public juce::Component,
                      public juce::SettableTooltipClient
{
public:
    explicit SignatureView (Theme& theme);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onClick;
    Theme& theme;
};

} // namespace brume::ui
