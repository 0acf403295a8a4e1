// SPDX-License-Identifier: GPL-3.0-or-later
// The eighteen LFO wave shapes, from sine to noise.
#pragma once

#include "kit/lfo/LfoNoise.h"

#include <array>
#include <cstdint>

namespace brume::lfo
{
inline constexpr int shapeCount = 18;

/** Display names of the shapes, by index. */
inline constexpr std::array<const char*, shapeCount> shapeNames {
    "sine", "triangle", "saw", "ramp", "square", "pulse", "thin pulse", "4 steps", "8 steps",
    "rise", "fall", "bump", "harmonic", "chirp", "random 1", "random 2", "drift", "noise"
};

/** The value (-1..1) of shape 0..17 at 0 <= phase < 1; 0 for any other shape index.
    The random shapes (14..17) read the given noise record; without one they draw a fixed
    stand-in made from previewHash, as used by the shape preview. */
float frameValue (int shape, float phase, LfoNoise* noise) noexcept;

/** The integer hash behind the previews of the random shapes, mapped onto -1..1. */
float previewHash (uint32_t u) noexcept;
} // namespace brume::lfo
