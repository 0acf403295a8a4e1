// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateLink.h"

namespace brume::ui
{

// Shows a clickable text while updates reports a newer version and hides it otherwise. It starts
// hidden, then runs the first check at once instead of waiting for the timer's first tick. The
// visibility hook applies the same rule when a caller shows the link, and a release inside passes
// the downloads page to openPage.
UpdateLink::UpdateLink (Theme& t) : theme (t)
{
    setTooltip ("a new version is in your downloads at " + updates->siteName());
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setVisible (false);
    startTimer (checkIntervalMilliseconds);
    timerCallback();
}

UpdateLink::~UpdateLink()
{
    stopTimer();
}

void UpdateLink::timerCallback()
{
    const bool known = updates->newerVersion().isNotEmpty();

    if (isVisible() != known)
        setVisible (known);
}

void UpdateLink::visibilityChanged()
{
    // Hiding calls this method again, but the link is then invisible and the recursion ends.
    if (isVisible() && updates->newerVersion().isEmpty())
        setVisible (false);
}

void UpdateLink::placeBeside (int x, int y, int height)
{
    const int tw = juce::roundToInt (theme.font (fontHeight).getStringWidthFloat (text));
    // The right edge is always x - 82, whatever the text width: x = 500 with a text of 100 gives
    // 310 to 418.
    setBounds (x - tw - 90, y, tw + 8, height);
}

juce::Colour UpdateLink::ink() const
{
    const auto base = theme.palette.active;

    if (! hover)
        return base;

    // Hovering darkens on a light palette and brightens on a dark one. The cap below matters for
    // bright colours: 0.9 * 1.2 = 1.08 becomes 1.
    const float factor = theme.palette.light ? 0.8f : 1.2f;
    return juce::Colour::fromHSV (base.getHue(), base.getSaturation(),
                                  juce::jmin (1.0f, base.getBrightness() * factor), base.getFloatAlpha());
}

void UpdateLink::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto font = theme.font (fontHeight);
    const auto colour = ink();

    g.setColour (colour);
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centredRight, false);

    if (hover)
    {
        const auto sw = font.getStringWidthFloat (text);
        // Starts at w - sw because the text is right-aligned. At height 20 with a font height of
        // 12 the line lies at y = 16.
        g.fillRect (juce::Rectangle<float> (w - sw, h * 0.5f + font.getHeight() * 0.5f, sw, 1.0f));
    }
}

void UpdateLink::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void UpdateLink::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void UpdateLink::mouseUp (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    if (at.x < 0 || at.y < 0 || at.x >= getWidth() || at.y >= getHeight())
        return;

    const auto page = updates->downloadsPage();

    // Without a page or a handler the click does nothing; calling an empty std::function would
    // throw.
    if (page.isNotEmpty() && openPage)
        openPage (juce::URL (page));
}

} // namespace brume::ui
