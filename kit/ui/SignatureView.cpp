// SPDX-License-Identifier: GPL-3.0-or-later
#include "SignatureView.h"

namespace brume::ui
{

// Draws the maker's name right-aligned in the theme's dim text colour and passes a click on to
// onClick.
SignatureView::SignatureView (Theme& t) : theme (t)
{
}

void SignatureView::paint (juce::Graphics& g)
{
    g.setColour (theme.palette.textDim);
    g.setFont (theme.titleFont (11.7f));
    g.drawText ("brumeworks", juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) getHeight()),
                juce::Justification::centredRight, false);
}

void SignatureView::mouseUp (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    // JUCE sends the release to the component that was pressed, so one that ends outside is
    // ignored.
    if (at.x >= 0 && at.y >= 0 && at.x < getWidth() && at.y < getHeight() && onClick)
        onClick();
}

} // namespace brume::ui
