// SPDX-License-Identifier: GPL-3.0-or-later
#include "PolaritySwitch.h"
#include "TwoWayFace.h"

namespace brume::ui
{

// Draws a two-segment switch with the half that uni selects highlighted. A click leaves uni as it
// is and only reports the wanted value through onChange, so the owner has to set uni and repaint.
PolaritySwitch::PolaritySwitch (Theme& t) : theme (t)
{
}

void PolaritySwitch::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto half = w * 0.5f;

    drawTwoWayFace (g, w, h, uni ? 0.0f : 1.0f, p);

    g.setFont (theme.font (8.47f));
    g.setColour (uni ? p.activeText : p.offText);
    g.drawText ("uni", juce::Rectangle<float> (0.0f, 0.0f, half, h), juce::Justification::centred, false);
    g.setColour (uni ? p.offText : p.activeText);
    g.drawText ("bi", juce::Rectangle<float> (half, 0.0f, half, h), juce::Justification::centred, false);
}

void PolaritySwitch::mouseDown (const juce::MouseEvent& e)
{
    if (! onChange)
        return;

    // Integer halving: at width 41, x 19 is "uni" and x 20 is "bi".
    const auto choice = e.getPosition().x < getWidth() / 2;

    if (choice != uni)
        onChange (choice);
}

} // namespace brume::ui
