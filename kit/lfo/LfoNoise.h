// SPDX-License-Identifier: GPL-3.0-or-later
// The random side of one LFO: its own xorshift generator and the values it has drawn.
#pragma once

#include <cstdint>

namespace brume::lfo
{
struct LfoNoise
{
    uint32_t randomState = 0;
    float previous = 0, current = 0, drift = 0, noise = 0;
};

/** One xorshift step of state (13, 17, 5), returning the low 24 bits of the new state
    mapped onto -1..1. */
inline float drawRandom (uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return static_cast<float> (x & 0xffffffu) / 8388607.5f - 1.0f;
}
} // namespace brume::lfo
