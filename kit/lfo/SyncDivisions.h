// SPDX-License-Identifier: GPL-3.0-or-later
// The note lengths a tempo-synced LFO cycle can take, longest first.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace brume::lfo
{
inline constexpr int syncDivisionCount = 15;

inline constexpr std::array<const char*, syncDivisionCount> syncDivisionNames {
    "8 bars", "4 bars", "2 bars", "1 bar", "1/2", "1/4 d", "1/4", "1/8 d",
    "1/4 t", "1/8", "1/16 d", "1/8 t", "1/16", "1/16 t", "1/32"
};

/** Length of one LFO cycle in beats (quarter notes), by division index. */
inline constexpr std::array<double, syncDivisionCount> syncDivisionBeats {
    32.0, 16.0, 8.0, 4.0, 2.0, 1.5, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25, 1.0 / 6.0, 0.125
};

/** The division a rate setting (0..1) selects: floor(rate x 15), clamped to the list. */
inline int syncDivisionIndex (double rate) noexcept
{
    const double scaled = std::floor (rate * syncDivisionCount);

    if (! (scaled >= 0.0))
        return 0;

    return static_cast<int> (std::min (scaled, static_cast<double> (syncDivisionCount - 1)));
}

/** Free-running LFO frequency for a rate setting: 0.02 Hz at 0, 2 Hz at 0.5, 200 Hz at 1. */
inline double freeRateHz (double rate) noexcept
{
    return std::pow (10000.0, rate) * 0.02;
}
} // namespace brume::lfo
