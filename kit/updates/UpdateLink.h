// SPDX-License-Identifier: GPL-3.0-or-later
// The footer link "update available": shown while the shared version check knows a newer
// version, it opens the maker's downloads page when clicked.
#pragma once

#include "Updates.h"
#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brume::ui
{

class UpdateLink : public juce::Component,
                   public juce::SettableTooltipClient,
                   public juce::Timer
{
public:
    // Hidden at first; checks the shared instance now and then every second.
    explicit UpdateLink (Theme& theme);
    ~UpdateLink() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void timerCallback() override;

    // Places the link so that its text ends 82 units left of x: (x - tw - 90, y, tw + 8, height).
    void placeBeside (int x, int y, int height);

    // The ink of the text: the palette's active colour, darker (light) or brighter (dark)
    // under the pointer.
    juce::Colour ink() const;

    // Opens a page in the default browser; only ever handed the downloads page.
    std::function<void (const juce::URL&)> openPage = [] (const juce::URL& page) { page.launchInDefaultBrowser(); };

    Theme& theme;
    juce::SharedResourcePointer<brume::Updates> updates;
    juce::String text { "update available" };
    bool hover = false;

    static constexpr float fontHeight = 8.47f;
    static constexpr int checkIntervalMilliseconds = 1000;
};

} // namespace brume::ui
