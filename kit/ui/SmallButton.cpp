// SPDX-License-Identifier: GPL-3.0-or-later
#include "SmallButton.h"
#include "Easing.h"
#include "Riso.h"

namespace brume::ui
{

// Draws a text button and turns mouse events into callbacks. The mouse handlers set the hover and
// down flags and ask for a repaint; a press or release also starts the timer, whose ticks ease
// press towards 1 or 0 until easeTowards returns true. Painting only reads this state, and nothing
// here changes the on flag, so the owner sets it and repaints. The theme is held by reference and
// must outlive the button.
SmallButton::SmallButton (Theme& t, juce::String caption)
    : theme (t), text (std::move (caption))
{
}

SmallButton::~SmallButton()
{
    stopTimer();
}

float SmallButton::faceScale() const
{
    return 1.0f - 0.04f * press;
}

void SmallButton::paint (juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto innerW = juce::jmax (w - 1.0f, 0.0f);
    const auto innerH = juce::jmax (h - 1.0f, 0.0f);

    if (press > 0.001f)
    {
        const auto s = faceScale();
        // For a width of at least 1 the pivot is the centre: 40 gives 39 * 0.5 + 0.5 = 20. The
        // transform stays in force for the text too, so face and caption shrink together.
        g.addTransform (juce::AffineTransform::scale (s, s, innerW * 0.5f + 0.5f, innerH * 0.5f + 0.5f));
    }

    riso::box (g, { 0.0f, 0.0f, w, h }, p, on, 1.5f);

    if (hover || down)
    {
        if (on)
        {
            g.setColour (p.activeText.withAlpha ((juce::uint8) (down ? 0x38 : 0x1a)));
            g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (innerW - 1.2f, 0.0f), juce::jmax (innerH - 1.0f, 0.0f), 1.0f);
        }
        else
        {
            g.setColour (p.btnActive.withAlpha ((juce::uint8) (down ? 0xf2 : 0x8c)));
            g.fillRoundedRectangle (1.5f, 1.5f, juce::jmax (innerW - 2.0f, 0.0f), juce::jmax (innerH - 2.0f, 0.0f), 1.0f);
        }
    }

    g.setColour (on ? p.activeText : p.btnText);
    g.setFont (theme.font (fontSize));
    // Only an exactly centred caption gets the full width. Others lose 6 on both sides, so a width
    // of 60 leaves 48 for the text.
    const auto inset = justification.getFlags() == juce::Justification::centred ? 0.0f : 6.0f;
    g.drawText (text, juce::Rectangle<float> (inset, 0.0f, juce::jmax (w - 2.0f * inset, 0.0f), h), justification, false);
}

void SmallButton::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    repaint();
}

void SmallButton::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    repaint();
}

void SmallButton::mouseDown (const juce::MouseEvent&)
{
    down = true;
    startTimer (animationTickMs);
    repaint();

    if (onPress)
        onPress();
}

void SmallButton::mouseUp (const juce::MouseEvent& e)
{
    down = false;
    startTimer (animationTickMs);
    repaint();

    if (onRelease)
        onRelease();

    // JUCE also delivers the release when the pointer has left the button, so the position decides
    // whether it is a click. At width 40, x = 39 counts and x = 40 does not.
    const auto at = e.getPosition();
    const auto inside = at.x >= 0 && at.y >= 0 && at.x < getWidth() && at.y < getHeight();

    if (inside && onClick)
        onClick();
}

void SmallButton::timerCallback()
{
    // The target is read at each tick, so an early release turns back from the current press value
    // without a jump. The repaint below also runs on the last tick, or the final value would not
    // be drawn.
    if (easeTowards (press, down ? 1.0f : 0.0f, smallButtonStep))
        stopTimer();

    repaint();
}

} // namespace brume::ui
