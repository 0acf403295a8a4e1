// SPDX-License-Identifier: GPL-3.0-or-later
// The face both two-segment switches share: the box and the sliding two-ink indicator.
#pragma once

#include "Palette.h"
#include <juce_graphics/juce_graphics.h>

namespace brume::ui
{

// Draws the face of a w x h switch with the indicator at position pages (0 = left, 1 = right).
void drawTwoWayFace (juce::Graphics& g, float w, float h, float pages, const Palette& p);

} // namespace brume::ui
