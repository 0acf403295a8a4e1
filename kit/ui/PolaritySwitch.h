// SPDX-License-Identifier: GPL-3.0-or-later
// Two-segment "uni" / "bi" switch.
#pragma once

#include "Theme.h"
#include <functional>

namespace brume::ui
{

class PolaritySwitch : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    explicit PolaritySwitch (Theme& theme);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    std::function<void (bool)> onChange; // true for "uni", false for "bi"
    Theme& theme;
    bool uni = false;
};

} // namespace brume::ui
