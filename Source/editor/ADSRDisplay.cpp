// SPDX-License-Identifier: GPL-3.0-or-later
#include "ADSRDisplay.h"

#include "Clr.h"
#include "kit/ui/Riso.h"

#include <cmath>

namespace riso = brume::ui::riso;

namespace
{
// Share of a stage's longest time, 0..1, from a time of 1 ms up; what is not a number is 0.
float share (float ms, float longest) noexcept
{
    // A time of 1 ms gives 0 and the longest time gives 1; with a longest time of 5000, 2500.5 ms
    // gives 0.5. Times below 1 ms are held at 0, so no width comes out negative.
    const auto s = (ms - 1.0f) / (longest - 1.0f);
    return std::isfinite (s) ? juce::jlimit (0.0f, 1.0f, s) : 0.0f;
}

// Limits alone would let a not-a-number through, hence the finite test. An infinite value also
// becomes 0, not 1.
float unit (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}
} // namespace

ADSRDisplay::ADSRDisplay() = default;

ADSRDisplay::Geometry ADSRDisplay::geometry() const noexcept
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Three stages of at most 0.3 each leave at least a tenth of the inner width for the sustain.
    // A view 208 wide gives 60 per stage and 20 left over.
    const auto stage = juce::jmax (w - 8.0f, 0.0f) * 0.3f;

    Geometry g;
    g.left = 4.0f;
    g.right = w - 4.0f;
    g.top = 6.0f;
    g.bottom = h - 6.0f;
    // The power below 1 widens short times so they stay visible: an attack of 501 ms is a tenth of
    // the longest, yet takes about 0.4 of the stage, 24 of 60 pixels.
    g.attackWidth = stage * std::pow (share (attackMs, longestAttackMs), 0.4f);
    g.decayWidth = stage * std::pow (share (decayMs, longestDecayMs), 0.4f);
    g.releaseWidth = stage * std::pow (share (releaseMs, longestReleaseMs), 0.4f);
    g.sustainY = 6.0f + (g.bottom - 6.0f) * (1.0f - unit (sustain));
    return g;
}

juce::Path ADSRDisplay::envelopePath() const
{
    // The release is anchored to the right edge, so a shorter one lengthens the plateau before it
    // instead of shrinking the curve.
    const auto e = geometry();
    const auto releaseStart = e.right - e.releaseWidth;
    juce::Path path;
    path.startNewSubPath (e.left, e.bottom);
    float releaseFrom = e.sustainY;

    if (! loop)
    {
        path.lineTo (e.left + e.attackWidth, e.top);
        path.lineTo (e.left + e.attackWidth + e.decayWidth, e.sustainY);
        path.lineTo (juce::jmax (e.left + e.attackWidth + e.decayWidth, releaseStart), e.sustainY);
    }
    else
    {
        // Whole attack-decay cycles fill the sustain's place, then one more attack holds the top.
        const auto cycle = juce::jmax (e.attackWidth + e.decayWidth, 1.0f);
        // The final attack's width is set aside before cycles are counted. With 200 pixels before
        // the release, an attack of 24 and a decay of 12, room is 176 / 36 = 4.9, so 4 cycles are
        // drawn. The one-pixel minimum cycle avoids a division by zero when both widths are 0.
        const auto room = (releaseStart - e.left - e.attackWidth) / cycle;
        const auto cycles = std::isfinite (room) ? juce::jlimit (0, maxLoopCycles, (int) std::floor (room)) : 0;
        auto x = e.left;

        for (int n = 0; n < cycles; ++n)
        {
            path.lineTo (x + e.attackWidth, e.top);
            x += cycle;
            path.lineTo (x, e.bottom);
        }

        path.lineTo (x + e.attackWidth, e.top);
        path.lineTo (juce::jmax (x + e.attackWidth, releaseStart), e.top);
        releaseFrom = e.top;
    }

    // The exponential leaves about a thousandth of the height at t = 1, so the line after the loop
    // brings the curve fully down to the bottom.
    for (int k = 1; k <= releasePoints; ++k)
    {
        const auto t = (float) k / (float) releasePoints;
        path.lineTo (releaseStart + e.releaseWidth * t, e.bottom - (e.bottom - releaseFrom) * std::exp (-6.9f * t));
    }

    path.lineTo (e.right, e.bottom);
    return path;
}

float ADSRDisplay::markerX() const noexcept
{
    const auto e = geometry();
    const auto releaseStart = e.right - e.releaseWidth;
    // The whole part of position picks the stage and the fraction the progress in it: 1.25 is a
    // quarter through the decay. Sustain has no length in time, so its marker waits midway along
    // the plateau. The loop flag is not consulted.
    const auto stage = std::floor (position);
    const auto f = position - stage;
    float x;

    if (stage < 1.0f)
        x = e.left + e.attackWidth * f;
    else if (stage < 2.0f)
        x = e.left + e.attackWidth + e.decayWidth * f;
    else if (stage < 3.0f)
        x = (releaseStart + juce::jmin (releaseStart, e.left + e.attackWidth + e.decayWidth)) * 0.5f;
    else
        x = releaseStart + e.releaseWidth * juce::jmin (position - 3.0f, 1.0f);

    // In a view narrower than 8 pixels right lies left of left; the inner maximum keeps the limits
    // in order.
    return juce::jlimit (e.left, juce::jmax (e.left, e.right), x);
}

void ADSRDisplay::paint (juce::Graphics& g)
{
    riso::box (g, getLocalBounds().toFloat(), Clr::pal, false, 1.5f);

    const auto e = geometry();
    const auto outline = envelopePath();

    // Only this copy is closed along the bottom for filling; the stroke uses the open outline and
    // so draws no baseline.
    auto area = outline;
    area.lineTo (e.right, e.bottom);
    area.lineTo (e.left, e.bottom);
    area.closeSubPath();

    // A pink copy printed off register under a teal dot screen.
    const auto pink = Clr::pal.voice3;
    g.setColour (pink.withMultipliedAlpha (0.55f));
    g.fillPath (area, juce::AffineTransform::translation (1.4f, 1.0f));
    {
        juce::Graphics::ScopedSaveState save (g);
        g.setFillType (riso::dotFill (Clr::pal.teal, 1.6f, 0.56f));
        g.fillPath (area);
    }

    g.setColour (Clr::pal.keyInk);
    g.strokePath (outline, juce::PathStrokeType (0.8f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    // Written as a negated comparison so that a not-a-number position also draws no marker.
    if (! (position >= 0.0f) || ! std::isfinite (position))
        return;

    const auto x = markerX();
    g.setColour (Clr::ink.withAlpha ((juce::uint8) 0x8c));
    g.fillRect (x - 0.65f, e.top, 1.3f, juce::jmax (e.bottom - e.top, 0.0f));
    g.setColour (Clr::ink);
    g.fillEllipse (x - 2.0f, e.bottom - (e.bottom - e.top) * unit (level) - 2.0f, 4.0f, 4.0f);
}
