// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>

// What a host's transport may report and still be believed. A tempo or position that is not a
// number, infinite or absurd (a tempo above maxHostTempo, a position beyond maxHostQuarterNote
// quarter notes, some years at any tempo) is taken as no position for that block.
constexpr double maxHostTempo = 10000.0;
constexpr double maxHostQuarterNote = 1.0e9;

inline bool isBelievableTransport (double bpm, double quarterNote) noexcept
{
    return std::isfinite (bpm) && bpm <= maxHostTempo
        && std::isfinite (quarterNote) && std::abs (quarterNote) <= maxHostQuarterNote;
}
