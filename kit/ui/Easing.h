// SPDX-License-Identifier: GPL-3.0-or-later
// The fixed-step easing every 16 ms animation of the kit shares.
#pragma once

#include "Motion.h"
#include <cmath>

namespace brume::ui
{

constexpr int animationTickMs = 16;

// Steps per 16 ms tick (16 / duration in milliseconds).
constexpr float pageIndicatorStep = 16.0f / 140.0f;
constexpr float smallButtonStep = 16.0f / 60.0f;
constexpr float knobHoverStep = 16.0f / 90.0f;
constexpr float knobPressRiseStep = 16.0f / 90.0f;
constexpr float knobPressFallStep = 16.0f / 140.0f;
constexpr float knobGlideStep = 16.0f / 260.0f;

// Moves value one step towards target; jumps there with reduced motion or when it is
// within a step. Returns true when the value has arrived.
inline bool easeTowards (float& value, float target, float step)
{
    if (Motion::reduced() || std::abs (target - value) <= step)
    {
        value = target;
        return true;
    }

    value += target > value ? step : -step;
    return false;
}

} // namespace brume::ui
