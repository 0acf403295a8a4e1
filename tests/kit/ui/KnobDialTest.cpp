// SPDX-License-Identifier: GPL-3.0-or-later
// The synth's knob dial, seen through its pixels.
#include "UiTestSupport.h"
#include "editor/Clr.h"
#include "editor/SynthLF.h"

namespace
{
// Pixels per unit. A dial of 30 units becomes an image of 240 x 240 pixels, and the pixel areas in
// the tests below are units times 8.
constexpr float scale = 8.0f;

// The constructor loads the light palette into Clr before each test, because Clr is global and
// other tests change it. A test picks ring and arc colours through the slider's "near" and "tint"
// properties and then calls dial(), which hands that slider to the look-and-feel.
class KnobDial : public ::testing::Test
{
protected:
    KnobDial() { Clr::setFrom (brume::ui::Palette::defaults (true)); }

    // Paints the whole dial at pos from 0 to 1. The two angles are 1.25 pi and 2.75 pi, clockwise
    // from the top: 0 points to the lower left, 0.5 gives 2 pi and so points straight up, and 1
    // points to the lower right.
    juce::Image dial (float pos, int d = 30)
    {
        return uitest::paintImage ((int) ((float) d * scale), (int) ((float) d * scale), scale, [&] (juce::Graphics& g) {
            lf.drawRotarySlider (g, 0, 0, d, d, pos, 3.9269907f, 8.6393795f, slider);
        });
    }

    // Mean run of ring-coloured pixels across the left side of the ring, over rows near the centre.
    float ringWidthPixels (const juce::Image& image, juce::Colour colour)
    {
        float total = 0.0f;
        int rows = 0;

        // Ten rows, y = 100 to 136, around the centre row 120 of a dial with d = 30. The ring runs
        // almost upright there, so a horizontal run is close to its true width, and the mean evens
        // out single rows.
        for (int y = 100; y < 140; y += 4, ++rows)
            total += (float) uitest::countNear (image, colour, 40, { 0, y, 40, 1 });

        return total / (float) rows;
    }

    SynthLF lf;
    juce::Slider slider;
    // Forces full motion for as long as the fixture lives, so the pixels don't depend on the
    // preference of the machine.
    uitest::ScopedReducedMotion fullMotion { false };
};
} // namespace

TEST_F (KnobDial, RingWidthFollowsNearAndTint)
{
    struct Case { const char* name; float near; int tint; float width; };
    // Widths are in units. Without a tint the ring grows as 1 + near / 2, so near 0.5 gives 1.25;
    // with a tint it is 2 whatever near says.
    const Case cases[] = {
        { "at rest", 0.0f, 0, 1.0f },
        { "half near", 0.5f, 0, 1.25f },
        { "fully near", 1.0f, 0, 1.5f },
        { "tinted ignores near", 1.0f, 2, 2.0f },
        { "tinted at rest", 0.0f, 1, 2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        slider.getProperties().set ("near", c.near);
        slider.getProperties().set ("tint", c.tint);
        // Tint 0 means none, so tint n takes entry n - 1 of the table.
        const auto colour = c.tint > 0 ? Clr::lfoTint[(size_t) c.tint - 1] : Clr::pal.keyInk;
        // The dial is painted at position 0, where no arc is drawn, so tint-coloured pixels can
        // only come from the ring. Expected runs are 8, 10, 12 and 16 pixels.
        EXPECT_NEAR (ringWidthPixels (dial (0.0f), colour), c.width * scale, 2.5f);
    }
}

TEST_F (KnobDial, TintColoursRingAndArc)
{
    const auto& p = Clr::pal;
    struct Case { juce::var tint; juce::Colour ring, arc; };
    // A missing tint and tint 0 look alike. Tint 3 is the one case whose ring and arc differ, and
    // 7 lies past the last tint and falls back to the fourth.
    const Case cases[] = {
        { juce::var(), p.keyInk, p.teal },
        { 0, p.keyInk, p.teal },
        { 1, p.pink, p.pink },
        { 2, p.violet, p.violet },
        { 3, p.lfoTint3, p.yellow },
        { 4, p.lfoTint4, p.lfoTint4 },
        { 7, p.lfoTint4, p.lfoTint4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tint.toString());
        // The slider is shared by all cases, so the last tint has to go first; otherwise the void
        // case would not test a missing property.
        slider.getProperties().remove ("tint");
        if (! c.tint.isVoid())
            slider.getProperties().set ("tint", c.tint);

        const auto image = dial (0.5f);
        // Ring: left edge of the dial; arc: left of the centre at radius 12.2 (shifted by 0.7, 0.5).
        EXPECT_GT (uitest::countNear (image, c.ring, 20, { 0, 112, 14, 16 }), 40);
        // The arc's centre is at x = 120 + 5.6 and y = 120 + 4, its radius 97.6 pixels. Its
        // leftmost point is therefore near (28, 124), the middle of this area. Position 0.5 is far
        // enough for the arc to have passed it.
        EXPECT_GT (uitest::countNear (image, c.arc, 20, { 22, 118, 12, 12 }), 60);
    }
}

TEST_F (KnobDial, NoArcUpToTheThreshold)
{
    const auto teal = Clr::pal.teal;

    for (const auto pos : { 0.0f, 0.004f, 0.005f })
        EXPECT_EQ (uitest::countNear (dial (pos), teal, 30), 0) << pos;

    // 0.006 of the 270 degree sweep is 1.6 degrees, under 3 pixels of arc at this radius, hence
    // the low bound.
    EXPECT_GT (uitest::countNear (dial (0.006f), teal, 30), 10);
    EXPECT_GT (uitest::countNear (dial (1.0f), teal, 30), 3000);
}

TEST_F (KnobDial, PointerSitsAtMinus135DegreesAtZero)
{
    // d = 30: unit 1, pointer 8.75 from the centre towards the lower left.
    const auto image = dial (0.0f);
    // The offset is 8.75 x 0.707 = 6.19 units on each axis. That puts the pointer's centre near
    // pixel (70, 169); y grows downwards, so the lower left needs minus for x and plus for y.
    const auto px = (15.0f - 8.75f * std::sqrt (0.5f)) * scale;
    const auto py = (15.0f + 8.75f * std::sqrt (0.5f)) * scale;
    EXPECT_LE (uitest::colourDistance (image.getPixelAt ((int) px, (int) py), Clr::pal.keyInk), 10);
    // Nothing of the pointer at the top.
    EXPECT_EQ (uitest::countNear (image, Clr::pal.keyInk, 30, { 100, 40, 40, 40 }), 0);
}

TEST_F (KnobDial, PointerIsSmallerBelowADiameterOf28)
{
    const auto pointerPixels = [this] (int d)
    {
        const auto image = dial (0.5f, d); // pointer straight up
        const auto u = (float) d / 30.0f;
        const auto cx = (float) d / 2.0f;
        const auto top = cx - 8.75f * u;
        // A square of 6 units around the pointer's centre holds the larger pointer of 4.5 units
        // with room to spare, yet starts about 2.8 units below the top of the dial and so leaves
        // the ring out, which has the same colour.
        const juce::Rectangle<int> around ((int) ((cx - 3.0f) * scale), (int) ((top - 3.0f) * scale),
                                           (int) (6.0f * scale), (int) (6.0f * scale));
        return uitest::countNear (image, Clr::pal.keyInk, 40, around);
    };

    const auto small = (float) pointerPixels (27);
    const auto large = (float) pointerPixels (28);
    // Area in pixels of a disc whose diameter is given in units: 4.5 gives pi x 18 x 18, about
    // 1018, and 3.5 about 616.
    const auto area = [] (float diameter) { return juce::MathConstants<float>::pi * std::pow (diameter * scale / 2.0f, 2.0f); };

    // With 15 % either way the ranges end at about 708 and begin at about 865, so they can't
    // overlap and a pointer of the wrong size fails.
    EXPECT_NEAR (small, area (3.5f), area (3.5f) * 0.15f);
    EXPECT_NEAR (large, area (4.5f), area (4.5f) * 0.15f);
}
