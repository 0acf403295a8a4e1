// SPDX-License-Identifier: GPL-3.0-or-later
#include "Riso.h"
#include "ValueNoise.h"

#include <cmath>

namespace brume::ui::riso
{

// Redraws a path with a slightly uneven line. The path is flattened into straight segments, these
// are cut into short steps, and each point is shifted by two noise fields, one per axis, that are
// read at the point's own position. Sub-paths are kept apart and closed ones are closed again, so
// the result can be filled as well as stroked.
juce::Path rough (const juce::Path& path, float displacement, float noiseScale)
{
    static constexpr ValueNoise noiseX { 4096, 393, 2931 };
    static constexpr ValueNoise noiseY { 4096, 655, 4885 };
    constexpr float maxStep = 1.25f;

    const auto displaced = [&] (float x, float y)
    {
        const auto sx = noiseScale * x;
        const auto sy = noiseScale * y;
        // Centres noise of 0 to 1 around zero: a sample of 0.75 with displacement 0.32 shifts the
        // point by 0.64 * 0.25 = 0.16.
        const auto dx = displacement * 2.0f * (noiseX (sx, sy) - 0.5f);
        const auto dy = displacement * 2.0f * (noiseY (sx + 40.0f, sy + 17.0f) - 0.5f);
        return juce::Point<float> (x + dx, y + dy);
    };

    juce::Path result;
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.09f);
    int lastIndex = -1;
    bool open = false;

    while (it.next())
    {
        // The iterator numbers the segments within each sub-path; the segment that closes a
        // sub-path repeats the number of the one before it.
        const auto continues = it.subPathIndex > lastIndex
                            || (it.closesSubPath && it.subPathIndex == lastIndex);

        if (! open || ! continues)
        {
            result.startNewSubPath (displaced (it.x1, it.y1));
            open = true;
        }

        lastIndex = it.subPathIndex;

        const auto length = std::hypot (it.x2 - it.x1, it.y2 - it.y1);
        // A segment 3 units long gives 2.4, rounded up to 3 steps of 1 unit. At least one step
        // keeps a zero-length segment from dividing by zero below.
        const auto steps = juce::jmax (1, (int) std::ceil (length / maxStep));

        for (int k = 1; k <= steps; ++k)
        {
            const auto f = (float) k / (float) steps;
            result.lineTo (displaced (it.x1 + (it.x2 - it.x1) * f, it.y1 + (it.y2 - it.y1) * f));
        }

        if (it.closesSubPath && open)
        {
            result.closeSubPath();
            open = false;
        }
    }

    return result;
}

juce::PathStrokeType outlineStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

} // namespace brume::ui::riso
