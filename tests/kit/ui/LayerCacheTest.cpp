// SPDX-License-Identifier: GPL-3.0-or-later
// A cached layer looks as the drawing itself and is drawn anew only when asked or rescaled.
#include "kit/ui/LayerCache.h"
#include "UiTestSupport.h"

namespace
{
// Has opaque and half-transparent shapes, smooth edges and untouched background, so a cache that
// mishandles alpha would give other pixels than drawing directly.
void drawScene (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff336699));
    g.fillRoundedRectangle (3.0f, 4.0f, 50.0f, 30.0f, 3.0f);
    g.setColour (juce::Colour (0x80ff4fa3));
    g.fillEllipse (20.0f, 10.0f, 40.0f, 25.0f);
}

// Colour and alpha are compared apart, each with a tolerance of 2 for rounding. The loops follow
// the size of a, so both images should be equally large.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (uitest::colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 2
                || std::abs ((int) a.getPixelAt (x, y).getAlpha() - (int) b.getPixelAt (x, y).getAlpha()) > 2)
                ++n;
    return n;
}

TEST (LayerCache, LooksAsTheDrawingAndIsMadeOncePerScale)
{
    brume::ui::LayerCache cache;
    int draws = 0;
    // Counts how often the cache really calls the drawing, while the direct paintings use
    // drawScene itself and leave the count alone.
    const auto counted = [&draws] (juce::Graphics& g) { ++draws; drawScene (g); };
    const juce::Rectangle<int> size (0, 0, 64, 40);

    for (const float scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto direct = uitest::paintImage (juce::roundToInt (64 * scale), juce::roundToInt (40 * scale), scale, drawScene);
        // Three paintings at each scale: the first has to render, the other two must reuse the
        // layer and still match.
        for (int i = 0; i < 3; ++i)
        {
            const auto cached = uitest::paintImage (juce::roundToInt (64 * scale), juce::roundToInt (40 * scale), scale,
                                                    [&] (juce::Graphics& g) { cache.paint (g, size, true, counted); });
            EXPECT_EQ (differingPixels (direct, cached), 0) << scale;
        }
    }
    // Nine paintings, but one drawing for each of the three scales.
    EXPECT_EQ (draws, 3);
    EXPECT_EQ (cache.renders(), 3);

    // The next painting has the same size and scale as the last one in the loop, so only the
    // invalidation can cause the fourth drawing.
    cache.invalidate();
    uitest::paintImage (128, 80, 2.0f, [&] (juce::Graphics& g) { cache.paint (g, size, true, counted); });
    EXPECT_EQ (draws, 4);
}
} // namespace
