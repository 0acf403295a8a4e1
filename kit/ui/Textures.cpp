// SPDX-License-Identifier: GPL-3.0-or-later
// The two process-wide texture caches: the paper grain per mode and the dot-screen tiles.
#include "Riso.h"
#include "ValueNoise.h"

#include <array>
#include <map>
#include <tuple>

namespace brume::ui::riso
{

namespace
{
    // Builds repeating paper grain and dot textures and fills areas with them. The fill functions
    // fetch a tile from a cache, which draws it on first request, and scale it down because tiles
    // are made larger than they appear. The drawing functions at the end use those fills inside a
    // saved graphics state. The caches are filled without a lock, so they rely on one thread
    // calling at a time.
    constexpr int grainSize = 1024;

    juce::Image makeGrain (bool light)
    {
        // Each period is the tile side times the sampling step used below, rounded down: 1024 *
        // 0.65 = 665.6 gives 665, and 1024 * 0.25 gives exactly 256. The noise therefore comes
        // round at or very near the tile edge, which keeps seams faint. Change a step or grainSize
        // only together with the periods.
        static constexpr ValueNoise fine { 665, 1441, 10747 };
        static constexpr ValueNoise finer { 1331, 1572, 11724 };
        static constexpr ValueNoise inkSpecks { 230, 655, 4885 };
        static constexpr ValueNoise pinkSpecks { 256, 2751, 20517 };

        // Fixed inks, not the user's tokens: the grain never changes after it is made.
        const auto pink = juce::Colour (light ? 0xffff4fa3 : 0xffff6db4);
        const auto ink = juce::Colour (light ? 0xff24263a : 0xffece6d8);
        const auto strength = light ? 0.6f : 0.5f;

        juce::Image image (juce::Image::ARGB, grainSize, grainSize, true);
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < grainSize; ++y)
        {
            for (int x = 0; x < grainSize; ++x)
            {
                const auto fx = (float) x;
                const auto fy = (float) y;
                const auto g1 = fine (0.65f * fx, 0.65f * fy);
                const auto g2 = finer (1.3f * fx, 1.3f * fy);
                // Average noise of 0.5 leaves a faint 0.08, a blend below about 0.406 leaves
                // nothing, and the strongest stays near 0.5.
                const auto grain = juce::jlimit (0.0f, 1.0f, ((0.62f * g1 + 0.38f * g2) - 0.5f) * 0.85f + 0.08f);
                // Only the peaks of the noise become specks: 0.945 or less gives 0, while 0.97
                // gives 0.025 * 22 = 0.55.
                const auto inkSpeck = juce::jlimit (0.0f, 1.0f, (inkSpecks (0.225f * fx, 0.225f * fy) - 0.945f) * 22.0f);
                const auto pinkSpeck = juce::jlimit (0.0f, 1.0f, (pinkSpecks (0.25f * fx, 0.25f * fy) - 0.955f) * 24.0f);
                const auto a = juce::jmax (inkSpeck, grain);
                // Pink shows only where it is stronger than both ink layers; a tie goes to ink. An
                // ink value of 0.55 in light mode ends as alpha 0.6 * 0.55 = 0.33.
                const auto colour = (pinkSpeck > a ? pink : ink).withAlpha (strength * juce::jmax (pinkSpeck, a));

                data.setPixelColour (x, y, colour);
            }
        }

        return image;
    }

    using DotKey = std::tuple<juce::uint32, int, int>;

    juce::Image makeDots (juce::Colour colour, float spacing, float radius)
    {
        // The tile holds five dots a side at four pixels per unit, so a spacing of 3.3 gives 66
        // pixels. The cell is then derived from the rounded side, so five cells fill the tile
        // exactly and the pattern repeats evenly. The minimum of 1 keeps the image from being
        // empty.
        const auto side = juce::jmax (1, juce::roundToInt (spacing * 4.0f * 5.0f));
        const auto cell = (float) side / 5.0f;
        const auto r = 4.0f * radius;

        juce::Image image (juce::Image::ARGB, side, side, true);
        juce::Graphics g (image);
        g.setColour (colour);

        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 5; ++column)
                g.fillEllipse (((float) column + 0.5f) * cell - r, ((float) row + 0.5f) * cell - r, 2.0f * r, 2.0f * r);

        return image;
    }
} // namespace

const juce::Image& grainTile (bool light)
{
    static std::array<juce::Image, 2> tiles;
    auto& tile = tiles[light ? 1 : 0];

    if (! tile.isValid())
        tile = makeGrain (light);

    return tile;
}

const juce::Image& dotTile (juce::Colour colour, float spacing, float radius)
{
    static std::map<DotKey, juce::Image> cache;
    // Rounding to hundredths makes the float sizes comparable as keys. Spacings 3.301 and 3.304
    // both become 330 and share the tile of whichever came first.
    const DotKey key { colour.getARGB(), juce::roundToInt (spacing * 100.0f), juce::roundToInt (radius * 100.0f) };

    if (auto found = cache.find (key); found != cache.end())
        return found->second;

    // Map entries keep their address when others are added, so returned references stay good.
    // Nothing here removes entries: each new colour or size adds a tile for the life of the
    // process.
    return cache.emplace (key, makeDots (colour, spacing, radius)).first->second;
}

juce::FillType grainFill (bool light)
{
    return juce::FillType (grainTile (light), juce::AffineTransform::scale (0.5f));
}

juce::FillType dotFill (juce::Colour colour, float spacing, float radius)
{
    // Undoes the four pixels per unit that makeDots draws with.
    return juce::FillType (dotTile (colour, spacing, radius), juce::AffineTransform::scale (0.25f));
}

void fillDots (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float spacing, float radius)
{
    juce::Graphics::ScopedSaveState save (g);
    g.setFillType (dotFill (colour, spacing, radius));
    g.fillRect (area);
}

void panelShadow (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour colour, float spacing)
{
    juce::Graphics::ScopedSaveState save (g);
    g.setFillType (dotFill (colour, spacing, 0.62f));
    // The whole shifted shape is filled, so the panel has to be painted afterwards to leave just a
    // strip at the right and bottom.
    g.fillRoundedRectangle (area.translated (2.5f, 2.5f), 3.0f);
}

} // namespace brume::ui::riso
