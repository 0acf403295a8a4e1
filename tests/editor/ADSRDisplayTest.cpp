// SPDX-License-Identifier: GPL-3.0-or-later
// The envelope view: the shape of its curve for every stage, the loop's cycles, the marker.
#include "kit/ui/UiTestSupport.h"

#include "editor/ADSRDisplay.h"
#include "editor/Clr.h"

#include <cmath>
#include <limits>

namespace
{
// Checks the envelope view at one fixed size by setting its public times, sustain, position and
// level, then reading back its geometry, its path, its marker or a painted image. The fixture
// gives each test a fresh view, and times sets the five stage values together. Expected
// coordinates are in the view's units, with y growing downwards from the top at 6 to the bottom at
// B. The path tests address vertices by index, so they depend on the order in which the view adds
// its points.
struct Point { float x, y; };

std::vector<Point> pointsOf (const juce::Path& path)
{
    std::vector<Point> points;
    juce::Path::Iterator it (path);

    // Only the ends of straight segments are kept. A close element adds no point, so the indexes
    // used by the tests count drawn vertices alone.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.push_back ({ it.x1, it.y1 });

    return points;
}

struct Envelope : ::testing::Test
{
    void SetUp() override
    {
        // The palette is set before any painting because the paint tests compare pixels with these
        // same Clr colours.
        Clr::setFrom (brume::ui::Palette::defaults (true));
        view.setBounds (0, 0, 160, 44); // the editor's size: R = 156, B = 38, S = 45.6
    }

    void times (float a, float d, float s, float r, bool loop = false)
    {
        view.attackMs = a;
        view.decayMs = d;
        view.sustain = s;
        view.releaseMs = r;
        view.loop = loop;
    }

    ADSRDisplay view;
    // The drawing runs from x = 4 to R, 152 units, and S is 0.3 of that: the widest a single stage
    // can get.
    static constexpr float S = 45.6f;
    static constexpr float R = 156.0f;
    static constexpr float B = 38.0f;
};
} // namespace

TEST_F (Envelope, StageWidthsGrowWithTheirTimesUpToAThirdOfTheWidthEach)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { float ms; float attack, release; };
    // A width is S * ((ms - 1) / (longest - 1))^0.4, with 5000 as the longest attack or decay and
    // 8000 as the longest release. At 2500 ms this gives about 34.56 for the attack and 28.63 for
    // the release. Times below 1 and NaN count as the shortest, times past the longest stay at S.
    const std::vector<Case> cases {
        { 1.0f, 0.0f, 0.0f },
        { 0.0f, 0.0f, 0.0f },
        { nan, 0.0f, 0.0f },
        { 2500.0f, S * std::pow (2499.0f / 4999.0f, 0.4f), S * std::pow (2499.0f / 7999.0f, 0.4f) },
        { 5000.0f, S, S * std::pow (4999.0f / 7999.0f, 0.4f) },
        { 8000.0f, S, S },
        { 60000.0f, S, S },
    };

    for (const auto& c : cases)
    {
        times (c.ms, c.ms, 0.5f, c.ms);
        const auto g = view.geometry();
        EXPECT_NEAR (g.attackWidth, c.attack, 1.0e-4f) << c.ms;
        // Decay shares the attack's range and curve, so the attack column serves for both.
        EXPECT_NEAR (g.decayWidth, c.attack, 1.0e-4f) << c.ms;
        EXPECT_NEAR (g.releaseWidth, c.release, 1.0e-4f) << c.ms;
    }

    struct Level { float sustain, y; };
    // The level maps to 6 + 32 * (1 - sustain): 0.25 gives y = 30. Levels outside 0 to 1 are held
    // at the bottom or the top.
    for (const auto l : { Level { 0.0f, B }, Level { 1.0f, 6.0f }, Level { 0.25f, 6.0f + 32.0f * 0.75f },
                          Level { -3.0f, B }, Level { 7.0f, 6.0f } })
    {
        times (1, 1, l.sustain, 1);
        EXPECT_FLOAT_EQ (view.geometry().sustainY, l.y) << l.sustain;
    }
}

TEST_F (Envelope, ShortestTimesDrawVerticalEdges)
{
    times (1, 1, 0.5f, 1);
    const auto points = pointsOf (view.envelopePath());
    const auto sustainY = 22.0f;

    // Four corners (start, peak, end of decay, start of release), 24 samples of the release curve,
    // and one last point on the bottom line.
    ASSERT_EQ (points.size(), 4u + 24u + 1u);
    EXPECT_FLOAT_EQ (points[0].x, 4.0f); EXPECT_FLOAT_EQ (points[0].y, B);
    EXPECT_FLOAT_EQ (points[1].x, 4.0f); EXPECT_FLOAT_EQ (points[1].y, 6.0f);
    EXPECT_FLOAT_EQ (points[2].x, 4.0f); EXPECT_FLOAT_EQ (points[2].y, sustainY);
    EXPECT_FLOAT_EQ (points[3].x, R);    EXPECT_FLOAT_EQ (points[3].y, sustainY);

    // The release has no width here, so all its samples stack up at R and form a vertical edge.
    for (size_t k = 4; k < points.size(); ++k)
        EXPECT_FLOAT_EQ (points[k].x, R) << k;

    EXPECT_FLOAT_EQ (points.back().y, B);
}

TEST_F (Envelope, LongestTimesFillTheirWholeStages)
{
    times (5000, 5000, 0.5f, 8000);
    const auto points = pointsOf (view.envelopePath());
    const auto sustainY = 22.0f;

    // The corners come to x = 49.6, 95.2 and 110.4, so even the longest stages leave 15.2 units of
    // flat sustain.
    EXPECT_NEAR (points[1].x, 4.0f + S, 1.0e-4f);
    EXPECT_NEAR (points[2].x, 4.0f + 2.0f * S, 1.0e-4f);
    EXPECT_NEAR (points[3].x, R - S, 1.0e-4f);

    // The release falls from the sustain level towards the bottom, e^-6.9 short of it.
    for (int k = 1; k <= 24; ++k)
    {
        // Point 3 is where the release starts, so sample k is at index 3 + k and the last sample
        // at 27.
        const auto& p = points[(size_t) (3 + k)];
        EXPECT_NEAR (p.x, R - S + S * (float) k / 24.0f, 1.0e-3f);
        EXPECT_NEAR (p.y, B - (B - sustainY) * std::exp (-6.9f * (float) k / 24.0f), 1.0e-3f);
    }

    EXPECT_FLOAT_EQ (points.back().x, R);
    // The last sample is still about 0.016 units above the bottom; the closing point at index 28
    // brings the curve down to B exactly.
    EXPECT_FLOAT_EQ (points.back().y, B);
}

TEST_F (Envelope, TheLoopRepeatsAttackDecayCyclesUntilTheRelease)
{
    // A negative cycle count means that the expected number comes from the formula in the loop
    // below.
    struct Case { float attack, decay, release; int cycles; };
    const std::vector<Case> cases {
        { 1, 1, 1, 40 },         // cycle width 1: 152 would fit, 40 are drawn
        { 5000, 5000, 8000, 0 }, // two stages of S leave room for no whole cycle
        { 100, 100, 1, -1 },     // worked out below
    };

    for (const auto& c : cases)
    {
        times (c.attack, c.decay, 0.3f, c.release, true);
        const auto g = view.geometry();
        // A cycle counts as at least 1 unit wide, which keeps the division defined when attack and
        // decay both have no width.
        const auto cycle = juce::jmax (g.attackWidth + g.decayWidth, 1.0f);
        // The last attack and the release are set aside before whole cycles are counted. For 100
        // ms stages the attack is about 9.5 wide and a cycle 19, so (152 - 9.5) / 19 = 7.5 gives 7
        // cycles. For the longest times, 60.8 / 91.2 gives 0.
        const auto expectedCycles = c.cycles >= 0 ? c.cycles
                                                  : (int) std::floor ((R - g.releaseWidth - 4.0f - g.attackWidth) / cycle);
        const auto points = pointsOf (view.envelopePath());

        // Rises from the bottom to the top: one per cycle and the last attack.
        int rises = 0;
        // Exact comparison works because the cycles fall to B itself, not to the sustain level; a
        // decay ending elsewhere would not be counted.
        for (size_t i = 1; i < points.size(); ++i)
            if (points[i - 1].y == B && points[i].y == 6.0f)
                ++rises;

        EXPECT_EQ (rises, expectedCycles + 1) << c.attack;

        // After the cycles the curve holds the top until the release, which starts from there.
        const auto releaseStart = R - g.releaseWidth;
        // Each cycle adds a top and a bottom point after the start, so the last attack peaks at
        // index 2n + 1 and the held top ends at 2n + 2.
        const auto lastTop = points[(size_t) (2 * expectedCycles + 2)];
        EXPECT_NEAR (lastTop.x, releaseStart, 1.0e-3f) << c.attack;
        EXPECT_FLOAT_EQ (lastTop.y, 6.0f);
        // The first release sample falls from y = 6 to about 14. Starting from the sustain of 0.3
        // it would begin at 28.4 instead.
        EXPECT_NEAR (points[(size_t) (2 * expectedCycles + 3)].y, B - (B - 6.0f) * std::exp (-6.9f / 24.0f), 1.0e-3f);
        EXPECT_LT (expectedCycles, 41);
    }
}

TEST_F (Envelope, TheMarkerFollowsTheStageAndItsProgress)
{
    times (2500, 1000, 0.5f, 3000);
    const auto g = view.geometry();
    const auto releaseStart = R - g.releaseWidth;

    struct Case { float position; float x; };
    // The whole part of a position selects the stage and the fraction is the progress in it: 1.25
    // is a quarter through the decay. Sustain has no progress to show, so 2.0 and 2.5 both give
    // the middle of the flat part. From 4 on the marker stays at R.
    const std::vector<Case> cases {
        { 0.0f, 4.0f },
        { 0.5f, 4.0f + 0.5f * g.attackWidth },
        { 1.25f, 4.0f + g.attackWidth + 0.25f * g.decayWidth },
        { 2.5f, (releaseStart + 4.0f + g.attackWidth + g.decayWidth) * 0.5f },
        { 2.0f, (releaseStart + 4.0f + g.attackWidth + g.decayWidth) * 0.5f },
        { 3.5f, releaseStart + 0.5f * g.releaseWidth },
        { 4.7f, R },
        { 99.0f, R },
    };

    for (const auto& c : cases)
    {
        view.position = c.position;
        EXPECT_NEAR (view.markerX(), c.x, 1.0e-4f) << c.position;
    }
}

TEST_F (Envelope, PaintShowsTheDottedAreaTheCurveAndTheMarker)
{
    times (1000, 800, 0.6f, 2000);
    view.position = 2.5f;
    view.level = 0.6f;
    const auto image = uitest::paintComponent (view, 4.0f);
    // The image is painted at four times the size, so view units are multiplied by 4 to find a
    // pixel.
    const auto px = [&image] (float x, float y) { return image.getPixelAt ((int) (4.0f * x), (int) (4.0f * y)); };
    const auto x = view.markerX();

    // The level dot sits on the sustain line, under the marker's line.
    const auto dotY = B - (B - 6.0f) * 0.6f;
    EXPECT_LE (uitest::colourDistance (px (x, dotY), Clr::ink), 12);
    // y = 10 is above the dot, which is centred at 18.8, so this pixel shows the translucent line
    // alone over the face colour.
    EXPECT_LE (uitest::colourDistance (px (x, 10.0f), Clr::btnBg.interpolatedWith (Clr::ink, 0x8c / 255.0f)), 12);

    // Under the curve: teal dots and pink, above it the bare face.
    const juce::Rectangle<int> under (4 * 60, 4 * 28, 4 * 30, 4 * 8);
    EXPECT_GT (uitest::countNear (image, Clr::pal.teal, 40, under), 100);
    EXPECT_EQ (uitest::countNear (image, Clr::pal.teal, 40, { 4 * 100, 4 * 8, 4 * 20, 4 * 4 }), 0);

    // Without a followed voice there is no marker.
    view.position = -1.0f;
    const auto idle = uitest::paintComponent (view, 4.0f);
    EXPECT_GT (uitest::colourDistance (idle.getPixelAt ((int) (4.0f * x), (int) (4.0f * 10.0f)), Clr::ink), 100);
}

TEST_F (Envelope, PositionsAndLevelsThatAreNotNumbersDrawNoMarker)
{
    times (1000, 800, 0.6f, 2000);
    view.position = -1.0f;
    const auto idle = uitest::paintComponent (view, 2.0f);
    view.position = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (uitest::paintComponent (view, 2.0f).getPixelAt (100, 20) == idle.getPixelAt (100, 20));

    // A level that is not a number puts the dot at the bottom.
    view.position = 1.5f;
    view.level = std::numeric_limits<float>::infinity();
    const auto image = uitest::paintComponent (view, 4.0f);
    // The pixel is taken half a unit above B, inside the dot that sits on the bottom line.
    EXPECT_LE (uitest::colourDistance (image.getPixelAt ((int) (4.0f * view.markerX()), (int) (4.0f * (B - 0.5f))), Clr::ink), 12);
}
