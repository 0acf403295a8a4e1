// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Older states and patches stored a linear "outputGain" instead of "volume" in dB:
// 20 log10 v, at least -36, -36 for v <= 0 (and for a value that is not a number), at most 0.
inline double legacyOutputGainToVolume (double v)
{
    const double db = v > 0.0 ? juce::jmax (-36.0, 20.0 * std::log10 (v)) : -36.0;
    return juce::jlimit (-36.0, 0.0, db);
}
