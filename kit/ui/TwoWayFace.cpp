// SPDX-License-Identifier: GPL-3.0-or-later
#include "TwoWayFace.h"
#include "Riso.h"

namespace brume::ui
{

// Draws the box, then an indicator half its width in two offset colours, placed by pages.
void drawTwoWayFace (juce::Graphics& g, float w, float h, float pages, const Palette& p)
{
    const auto half = w * 0.5f;

    riso::roughFace (g, { 0.0f, 0.0f, w, h }, p.btnBg, p.keyInk, 1.5f);

    // At width 60, pages 0 spans 1 to 30 and pages 1 spans 30 to 59, keeping clear of the outline.
    const auto x0 = juce::jmax (half * pages, 1.0f);
    const auto x1 = juce::jmin (half * (pages + 1.0f), w - 1.0f);
    // Gives up 1.2 so the shifted under-layer still ends at x1.
    const auto iw = juce::jmax (juce::jmax (x1 - x0, 0.0f) - 1.2f, 0.0f);
    const auto ih = juce::jmax (h - 3.0f, 0.0f);

    g.setColour (p.voice3);
    g.fillRoundedRectangle (x0 + 1.2f, 2.0f, iw, ih, 1.0f);
    g.setColour (p.teal);
    g.fillRoundedRectangle (x0, 1.0f, iw, ih, 1.0f);
}

} // namespace brume::ui
