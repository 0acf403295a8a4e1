// SPDX-License-Identifier: GPL-3.0-or-later
// Periodic value noise on an integer lattice, shared by the rough outlines and the paper grain.
#pragma once

#include <cmath>
#include <cstdint>

namespace brume::ui::riso
{

// Turns a point into a smooth value that repeats every period cells on both axes. The call
// operator finds the cell, hashes its four corners through lattice and blends them; equal seeds
// give equal patterns. The period must be positive, since wrap divides by it.
struct ValueNoise
{
    std::int32_t period;
    std::uint32_t seedX, seedY;

    std::int32_t wrap (std::int32_t i) const noexcept
    {
        // The remainder keeps the sign of i: with period 230, -1 stays -1 and is lifted to 229.
        const auto m = i % period;
        return m < 0 ? m + period : m;
    }

    // Lattice value in [0, 1).
    float lattice (std::int32_t i, std::int32_t j) const noexcept
    {
        std::uint32_t a = ((std::uint32_t) wrap (i) + seedX) * 374761393u
                        + ((std::uint32_t) wrap (j) + seedY) * 668265263u;
        a = (a ^ (a >> 13)) * 1274126177u;
        // Both terms fit in 24 bits, so the largest quotient is 16777215 / 16777216, just below 1.
        return (float) ((a & 0xffffffu) ^ (a >> 16)) / 16777216.0f;
    }

    float operator() (float x, float y) const noexcept
    {
        // A plain cast would round towards zero; floor puts -0.25 in cell -1 with fraction 0.75.
        const auto fx = std::floor (x);
        const auto fy = std::floor (y);
        const auto i = (std::int32_t) fx;
        const auto j = (std::int32_t) fy;
        const auto smooth = [] (float t) { return t * t * (3.0f - 2.0f * t); };
        const auto u = smooth (x - fx);
        const auto v = smooth (y - fy);

        const auto h00 = lattice (i, j);
        const auto h10 = lattice (i + 1, j);
        const auto h01 = lattice (i, j + 1);
        const auto h11 = lattice (i + 1, j + 1);

        return (1.0f - v) * (h00 + u * (h10 - h00)) + v * (h01 + u * (h11 - h01));
    }
};

} // namespace brume::ui::riso
