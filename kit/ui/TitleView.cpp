// SPDX-License-Identifier: GPL-3.0-or-later
#include "TitleView.h"

namespace brume::ui
{

// Paints the title in two layers and calls onClick when the mouse is released inside the view.
// Colours come from the theme at each paint, so a mode change needs only a repaint.
TitleView::TitleView (Theme& t, juce::String title)
    : theme (t), text (std::move (title))
{
}

void TitleView::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setFont (theme.titleFont (20.8f));
    // Drawn first so the ink covers it; about 75% opaque in light mode, 60% in dark.
    g.setColour (p.voice3.withAlpha ((juce::uint8) (p.light ? 0xbf : 0x99)));
    g.drawText (text, juce::Rectangle<float> (0.9f, 0.7f, w, h), juce::Justification::centredLeft, false);
    g.setColour (p.textDark);
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centredLeft, false);
}

void TitleView::mouseUp (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    if (at.x >= 0 && at.y >= 0 && at.x < getWidth() && at.y < getHeight() && onClick)
        onClick();
}

} // namespace brume::ui
