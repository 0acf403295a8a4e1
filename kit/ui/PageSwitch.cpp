// SPDX-License-Identifier: GPL-3.0-or-later
#include "PageSwitch.h"
#include "Easing.h"
#include "TwoWayFace.h"

namespace brume::ui
{

// Draws a two-segment switch whose highlight glides to the current page. The page itself stays
// with the owner: painting asks currentPage for it, and a click only reports the chosen half
// through onChange. A paint that finds the indicator away from the page starts the timer, which
// eases it there and then stops itself.
PageSwitch::PageSwitch (Theme& t, int firstLfo, int secondLfo)
    : theme (t), first (firstLfo), second (secondLfo)
{
}

PageSwitch::~PageSwitch()
{
    stopTimer();
}

int PageSwitch::pageNow() const
{
    return currentPage ? currentPage() : 0;
}

juce::Colour PageSwitch::letterColour (int page, int shown) const
{
    const auto& p = theme.palette;

    if (page == shown)
        return p.activeText;

    if (hasLinks && hasLinks (page))
    {
        if (colourFor)
            return colourFor (page);

        // The LFO number is held within 0 to 3, so a first of 5 takes lfoText4.
        const juce::Colour lfoText[] = { p.lfoText1, p.lfoText2, p.lfoText3, p.lfoText4 };
        return lfoText[juce::jlimit (0, 3, page == 0 ? first : second)];
    }

    return p.offText;
}

void PageSwitch::paint (juce::Graphics& g)
{
    const auto shown = pageNow();

    // A negative indicator means not painted yet: the highlight jumps to the page without gliding.
    if (indicator < 0.0f)
        indicator = (float) shown;

    if (indicator != (float) shown && ! isTimerRunning())
        startTimer (animationTickMs);

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto half = w * 0.5f;
    drawTwoWayFace (g, w, h, indicator, theme.palette);

    g.setFont (theme.font (8.47f));
    const auto labelW = juce::jmax (half - 2.0f, 0.0f);
    const auto labelH = juce::jmax (h - 2.0f, 0.0f);

    g.setColour (letterColour (0, shown));
    g.drawText ("a", juce::Rectangle<float> (1.0f, 1.0f, labelW, labelH), juce::Justification::centred, false);
    g.setColour (letterColour (1, shown));
    g.drawText ("b", juce::Rectangle<float> (half + 1.0f, 1.0f, labelW, labelH), juce::Justification::centred, false);
}

void PageSwitch::mouseUp (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    // Letting go outside the switch cancels the click.
    if (at.x < 0 || at.y < 0 || at.x >= getWidth() || at.y >= getHeight() || ! onChange)
        return;

    onChange (e.position.x >= (float) getWidth() * 0.5f ? 1 : 0);
}

void PageSwitch::timerCallback()
{
    // The target is read again at each tick, so a page change during the glide redirects it.
    if (easeTowards (indicator, (float) pageNow(), pageIndicatorStep))
        stopTimer();

    repaint();
}

} // namespace brume::ui
