// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include "NoiseReference.h"
#include "kit/ui/Riso.h"

namespace riso = brume::ui::riso;

namespace
{
struct Vertex { float x, y; };

struct SubPath
{
    std::vector<Vertex> points;
    bool closed = false;
};

std::vector<SubPath> subPathsOf (const juce::Path& path)
{
    std::vector<SubPath> result;
    juce::Path::Iterator it (path);

    while (it.next())
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath)
            result.push_back ({ { { it.x1, it.y1 } }, false });
        else if (it.elementType == juce::Path::Iterator::lineTo)
            result.back().points.push_back ({ it.x1, it.y1 });
        else if (it.elementType == juce::Path::Iterator::closePath)
            result.back().closed = true;
        else
            ADD_FAILURE() << "rough paths are made of straight lines only";
    }

    return result;
}

// Distance from a point to the outline of the axis-aligned rectangle.
float distanceToOutline (juce::Rectangle<float> r, Vertex v)
{
    const auto dx = juce::jmax (r.getX() - v.x, 0.0f, v.x - r.getRight());
    const auto dy = juce::jmax (r.getY() - v.y, 0.0f, v.y - r.getBottom());

    if (dx > 0.0f || dy > 0.0f)
        return std::hypot (dx, dy);

    return juce::jmin (v.x - r.getX(), r.getRight() - v.x, v.y - r.getY(), r.getBottom() - v.y);
}
} // namespace

TEST (Rough, EmptyPathGivesEmptyPath)
{
    EXPECT_TRUE (riso::rough (juce::Path()).isEmpty());
}

TEST (Rough, RectangleComesBackAsOneClosedSubPathNearTheOutline)
{
    const juce::Rectangle<float> r (10.5f, 20.5f, 63.0f, 17.0f);
    juce::Path source;
    source.addRectangle (r);

    const auto subs = subPathsOf (riso::rough (source));
    ASSERT_EQ (subs.size(), 1u);
    EXPECT_TRUE (subs[0].closed);

    const auto perimeter = 2.0f * (r.getWidth() + r.getHeight());
    EXPECT_GE ((float) subs[0].points.size(), perimeter / 1.25f);

    float maxOffset = 0.0f, maxStep = 0.0f, sumOffset = 0.0f;

    for (size_t i = 0; i < subs[0].points.size(); ++i)
    {
        const auto v = subs[0].points[i];
        const auto offset = distanceToOutline (r, v);
        maxOffset = juce::jmax (maxOffset, offset);
        sumOffset += offset;

        if (i > 0)
        {
            const auto u = subs[0].points[i - 1];
            maxStep = juce::jmax (maxStep, std::hypot (v.x - u.x, v.y - u.y));
        }
    }

    // Each point is moved by at most 0.32 in x and in y.
    EXPECT_LE (maxOffset, 0.32f * std::sqrt (2.0f) + 1.0e-4f);
    EXPECT_GT (sumOffset / (float) subs[0].points.size(), 0.01f); // it really wobbles
    // Source points at most 1.25 apart, each moved by at most (0.32, 0.32).
    EXPECT_LE (maxStep, 1.25f + 2.0f * 0.32f * std::sqrt (2.0f));
}

TEST (Rough, ClosedSubPathsStayClosedAndOpenOnesOpen)
{
    juce::Path source;
    source.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    source.addEllipse (20.0f, 0.0f, 12.0f, 12.0f);
    source.startNewSubPath (40.0f, 0.0f);
    source.lineTo (50.0f, 5.0f);

    const auto subs = subPathsOf (riso::rough (source));
    ASSERT_EQ (subs.size(), 3u);
    EXPECT_TRUE (subs[0].closed);
    EXPECT_TRUE (subs[1].closed);
    EXPECT_FALSE (subs[2].closed);
    // An 11.18-unit line in steps of at most 1.25 units: 9 steps after the start point.
    EXPECT_EQ (subs[2].points.size(), 1u + 9u);
}

TEST (Rough, SameInputGivesSameOutputAndPositionMatters)
{
    juce::Path source;
    source.addRoundedRectangle (3.5f, 4.5f, 40.0f, 14.0f, 1.5f);

    const auto a = riso::rough (source);
    const auto b = riso::rough (source);
    EXPECT_EQ (a.toString(), b.toString());

    juce::Path moved (source);
    moved.applyTransform (juce::AffineTransform::translation (7.0f, 0.0f));
    auto roughMoved = riso::rough (moved);
    roughMoved.applyTransform (juce::AffineTransform::translation (-7.0f, 0.0f));
    EXPECT_NE (a.toString(), roughMoved.toString()); // the wobble belongs to the paper, not the shape
}

TEST (Rough, EveryPointIsItsSourcePointMovedByTheNoise)
{
    // Straight segments in several directions: the source points lie at k / n of each segment,
    // n = ceil(length / 1.25), and each comes back moved exactly as the recipe's noise says.
    struct Case { float x1, y1, x2, y2; int steps; };
    const Case cases[] = {
        { 0.3f, 7.7f, 100.3f, 7.7f, 80 },     // 100 units: exactly 80 steps
        { 12.0f, 3.0f, 12.0f, 13.1f, 9 },     // 10.1 units: 9 steps
        { 40.0f, 0.0f, 50.0f, 5.0f, 9 },      // 11.18 units
        { 5.0f, 5.0f, 5.6f, 5.8f, 1 },        // shorter than a step: one step
        { 220.0f, 310.0f, 180.0f, 270.0f, 46 } // 56.57 units, backwards
    };

    double largest = 0.0;
    int misses = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x1) + "," + juce::String (c.y1));
        juce::Path source;
        source.startNewSubPath (c.x1, c.y1);
        source.lineTo (c.x2, c.y2);

        const auto subs = subPathsOf (riso::rough (source));
        ASSERT_EQ (subs.size(), 1u);
        EXPECT_FALSE (subs[0].closed);
        ASSERT_EQ (subs[0].points.size(), (size_t) c.steps + 1);

        for (int k = 0; k <= c.steps; ++k)
        {
            const auto f = (double) k / (double) c.steps;
            const auto sx = (double) c.x1 + ((double) c.x2 - (double) c.x1) * f;
            const auto sy = (double) c.y1 + ((double) c.y2 - (double) c.y1) * f;
            double dx = 0.0, dy = 0.0;
            uitest::referenceDisplacement (sx, sy, dx, dy);

            const auto& got = subs[0].points[(size_t) k];

            if (std::abs (got.x - (sx + dx)) > 2.0e-4 || std::abs (got.y - (sy + dy)) > 2.0e-4)
                ++misses;

            EXPECT_LE (std::abs (dx), 0.32);
            EXPECT_LE (std::abs (dy), 0.32);
            largest = juce::jmax (largest, std::abs (dx), std::abs (dy));
        }
    }

    EXPECT_EQ (misses, 0);
    EXPECT_GT (largest, 0.2); // the noise really uses most of its range
}
