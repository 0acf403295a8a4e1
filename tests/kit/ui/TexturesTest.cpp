// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "NoiseReference.h"
#include "kit/ui/Riso.h"

namespace riso = brume::ui::riso;

TEST (GrainTile, BuiltOncePerModeAndCached)
{
    const auto& light = riso::grainTile (true);
    const auto& again = riso::grainTile (true);
    const auto& dark = riso::grainTile (false);

    EXPECT_EQ (&light, &again);
    EXPECT_NE (&light, &dark);
    EXPECT_EQ (light.getWidth(), 1024);
    EXPECT_EQ (light.getHeight(), 1024);
    EXPECT_TRUE (light.hasAlphaChannel());
    // Same pixels, not merely the same slot: the image data is shared.
    EXPECT_EQ (light.getPixelData(), again.getPixelData());
}

TEST (GrainTile, UsesTheModesFixedInksAtItsStrength)
{
    struct Case { bool light; juce::uint32 ink, pink; int maxAlpha; };
    const Case cases[] = { { true, 0xff24263a, 0xffff4fa3, 153 }, { false, 0xffece6d8, 0xffff6db4, 128 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.light ? "light" : "dark");
        const auto& tile = riso::grainTile (c.light);
        int inkPixels = 0, pinkPixels = 0, strongest = 0;

        for (int y = 0; y < 1024; ++y)
            for (int x = 0; x < 1024; ++x)
            {
                const auto px = tile.getPixelAt (x, y);
                strongest = juce::jmax (strongest, (int) px.getAlpha());

                if (px.getAlpha() < 64)
                    continue;

                if (uitest::colourDistance (px, juce::Colour (c.ink)) <= 8) ++inkPixels;
                else if (uitest::colourDistance (px, juce::Colour (c.pink)) <= 8) ++pinkPixels;
                else ADD_FAILURE() << "pixel " << x << "," << y << " is neither ink";
            }

        EXPECT_GT (inkPixels, 1000);
        EXPECT_GT (pinkPixels, 0);
        EXPECT_LE (strongest, c.maxAlpha);
    }
}

TEST (GrainTile, PixelsFollowTheNoiseRecipe)
{
    // A sample of pixels on a sparse grid (and every pink speck on it), compared with an
    // independent evaluation of the recipe: alpha = strength x amount, ink or pink by the larger.
    struct Case { bool light; double strength; juce::uint32 ink, pink; };
    const Case cases[] = { { true, 0.6, 0xff24263a, 0xffff4fa3 }, { false, 0.5, 0xffece6d8, 0xffff6db4 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.light ? "light" : "dark");
        const auto& tile = riso::grainTile (c.light);
        int compared = 0, pinkCompared = 0, alphaMisses = 0, colourMisses = 0;

        for (int y = 0; y < 1024; y += 5)
            for (int x = (y * 3) % 7; x < 1024; x += 7)
            {
                const auto ref = uitest::referenceGrain (x, y);
                const auto px = tile.getPixelAt (x, y);
                const auto alpha = (int) std::lround (c.strength * ref.amount() * 255.0);
                ++compared;

                if (std::abs ((int) px.getAlpha() - alpha) > 1)
                    ++alphaMisses;

                // The colour is only told apart where the two amounts are not a near tie and
                // the pixel is opaque enough for its colour to survive premultiplication.
                if (std::abs (ref.pinkAmount - ref.inkAmount) > 0.01 && alpha >= 48)
                {
                    const auto expected = juce::Colour (ref.pink() ? c.pink : c.ink);
                    pinkCompared += ref.pink() ? 1 : 0;

                    if (uitest::colourDistance (px, expected) > 8)
                        ++colourMisses;
                }
            }

        EXPECT_GT (compared, 25000);
        EXPECT_GT (pinkCompared, 20);
        EXPECT_EQ (alphaMisses, 0);
        EXPECT_EQ (colourMisses, 0);
    }
}

TEST (GrainTile, RepeatsSeamlesslyAcrossItsEdges)
{
    // The noise periods make column 1023 run on into column 0: neighbours across the seam
    // differ no more than neighbours inside the tile.
    const auto& tile = riso::grainTile (true);
    double seam = 0.0, inside = 0.0;

    for (int y = 0; y < 1024; ++y)
    {
        seam += std::abs ((int) tile.getPixelAt (1023, y).getAlpha() - (int) tile.getPixelAt (0, y).getAlpha());
        inside += std::abs ((int) tile.getPixelAt (511, y).getAlpha() - (int) tile.getPixelAt (512, y).getAlpha());
    }

    EXPECT_LT (seam, inside * 2.0 + 1024.0);
}

using GrainSettings = uitest::SettingsFixture;

TEST_F (GrainSettings, TokenEditsDoNotChangeTheGrain)
{
    const auto& before = riso::grainTile (true);
    const auto pixel = before.getPixelAt (100, 200);

    writeSettings ({ { "riso.light.pink", "00ff00" }, { "riso.light.key ink", "ff0000" } });
    brume::ui::Theme theme;
    EXPECT_EQ (theme.palette.pink.getARGB(), 0xff00ff00u);

    const auto& after = riso::grainTile (theme.palette.light);
    EXPECT_EQ (&before, &after);
    EXPECT_EQ (after.getPixelAt (100, 200), pixel);
}

TEST (DotTile, KeyedByColourSpacingAndRadius)
{
    const auto ink = juce::Colour (0xff102030);
    const auto& a = riso::dotTile (ink, 2.4f, 0.5f);

    EXPECT_EQ (&a, &riso::dotTile (ink, 2.4f, 0.5f));
    EXPECT_EQ (&a, &riso::dotTile (ink, 2.404f, 0.5f)); // both 240 after scaling by 100
    EXPECT_NE (&a, &riso::dotTile (ink.withAlpha ((juce::uint8) 0x42), 2.4f, 0.5f));
    EXPECT_NE (&a, &riso::dotTile (ink, 2.406f, 0.5f));  // 241
    EXPECT_NE (&a, &riso::dotTile (ink, 2.4f, 0.62f));
}

TEST (DotTile, FiveByFiveDotsFourTimesOversampled)
{
    const auto colour = juce::Colour (0x80ff0000);
    const auto& tile = riso::dotTile (colour, 2.4f, 0.5f);
    ASSERT_EQ (tile.getWidth(), 48);
    ASSERT_EQ (tile.getHeight(), 48);

    // Cells of 9.6 pixels, dots of radius 2 pixels.
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c)
        {
            const auto centre = tile.getPixelAt ((int) ((c + 0.5f) * 9.6f), (int) ((r + 0.5f) * 9.6f));
            EXPECT_EQ (centre.getAlpha(), 0x80);
            EXPECT_GE (centre.getRed(), 0xfc); // premultiplied storage rounds a little
        }

    EXPECT_EQ (tile.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (tile.getPixelAt (9, 9).getAlpha(), 0); // between dots

    // The shadow screen: spacing 2.0 gives a 40-pixel tile.
    EXPECT_EQ (riso::dotTile (colour, 2.0f, 0.62f).getWidth(), 40);
}

TEST (DotTile, PaintingNeverRebuildsTiles)
{
    const auto teal = juce::Colour (0xff00838a);
    const auto& tile = riso::dotTile (teal, 2.0f, 0.62f);
    const auto* data = tile.getPixelData();

    for (int i = 0; i < 3; ++i)
        uitest::paintImage (80, 80, 1.5f, [&] (juce::Graphics& g) {
            riso::panelShadow (g, { 4.0f, 4.0f, 40.0f, 30.0f }, teal);
            riso::fillDots (g, { 0.0f, 0.0f, 50.0f, 50.0f }, teal);
        });

    EXPECT_EQ (&riso::dotTile (teal, 2.0f, 0.62f), &tile);
    EXPECT_EQ (tile.getPixelData(), data);
}

TEST (FillDots, DotsRepeatEvery2Point4UnitsFromTheOrigin)
{
    const auto ink = juce::Colour (0xff000000);
    // At scale 10 a dot of radius 0.5 is 10 pixels wide and the dots are 24 pixels apart.
    const auto image = uitest::paintImage (120, 120, 10.0f, [&] (juce::Graphics& g) {
        riso::fillDots (g, { 0.0f, 0.0f, 12.0f, 12.0f }, ink);
    });

    for (const auto centre : { 12, 36, 60, 84 })
    {
        EXPECT_GT (image.getPixelAt (centre, centre).getAlpha(), 200) << centre;
        EXPECT_LT (image.getPixelAt (centre + 12, centre).getAlpha(), 40) << centre;
    }

    // An area that starts off the grid still has its dots on the grid of the origin.
    const auto shifted = uitest::paintImage (120, 120, 10.0f, [&] (juce::Graphics& g) {
        riso::fillDots (g, { 1.1f, 1.1f, 10.0f, 10.0f }, ink);
    });
    EXPECT_GT (shifted.getPixelAt (36, 36).getAlpha(), 200);
    EXPECT_EQ (shifted.getPixelAt (5, 5).getAlpha(), 0);
}

TEST (PanelShadow, OffsetByTwoAndAHalf)
{
    const auto ink = juce::Colour (0xff000000);
    const auto image = uitest::paintImage (200, 200, 4.0f, [&] (juce::Graphics& g) {
        riso::panelShadow (g, { 10.0f, 10.0f, 20.0f, 20.0f }, ink);
    });

    // Nothing above or left of the moved rectangle (12.5 .. 32.5 units).
    EXPECT_EQ (uitest::countOpaque (image, { 0, 0, 200, 48 }), 0);
    EXPECT_EQ (uitest::countOpaque (image, { 0, 0, 48, 200 }), 0);
    EXPECT_GT (uitest::countOpaque (image, { 50, 50, 80, 80 }), 100);
    EXPECT_EQ (uitest::countOpaque (image, { 132, 0, 68, 200 }), 0);
}

TEST (DotFill, FillsAnyShapeWithTheCachedTileAtAQuarterSize)
{
    const auto ink = juce::Colour (0xff000000);
    const auto fill = riso::dotFill (ink, 1.6f, 0.56f);
    ASSERT_TRUE (fill.isTiledImage());
    EXPECT_TRUE (fill.image == riso::dotTile (ink, 1.6f, 0.56f));
    EXPECT_TRUE (fill.transform == juce::AffineTransform::scale (0.25f));

    // Dots every 1.6 units from the origin, inside the shape only.
    juce::Path triangle;
    triangle.addTriangle (0.0f, 0.0f, 16.0f, 0.0f, 0.0f, 16.0f);
    const auto image = uitest::paintImage (200, 200, 10.0f, [&] (juce::Graphics& g) {
        g.setFillType (fill);
        g.fillPath (triangle);
    });
    EXPECT_GT (image.getPixelAt (8, 8).getAlpha(), 200);   // the dot at (0.8, 0.8)
    EXPECT_EQ (image.getPixelAt (16, 16).getAlpha(), 0);   // between dots
    EXPECT_GT (image.getPixelAt (24, 8).getAlpha(), 200);  // the next one along
    EXPECT_EQ (uitest::countOpaque (image, { 120, 120, 80, 80 }), 0); // outside the triangle
}
