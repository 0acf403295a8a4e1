// SPDX-License-Identifier: GPL-3.0-or-later
// An independent double-precision value noise, written from the recipe rather than from the
// kit's code, so that the tests can check the kit's outlines and grain point by point.
#pragma once

#include <cmath>
#include <cstdint>

namespace uitest
{

struct ReferenceNoise
{
    long long period;
    std::uint32_t sx, sy;

    double lattice (long long i, long long j) const
    {
        const auto im = ((i % period) + period) % period;
        const auto jm = ((j % period) + period) % period;
        std::uint32_t a = (std::uint32_t) (im + sx) * 374761393u + (std::uint32_t) (jm + sy) * 668265263u;
        a = (a ^ (a >> 13)) * 1274126177u;
        return (double) ((a & 0xffffffu) ^ (a >> 16)) / 16777216.0;
    }

    double operator() (double x, double y) const
    {
        const auto i = (long long) std::floor (x);
        const auto j = (long long) std::floor (y);
        const auto s = [] (double t) { return t * t * (3.0 - 2.0 * t); };
        const auto u = s (x - (double) i);
        const auto v = s (y - (double) j);
        const auto h00 = lattice (i, j), h10 = lattice (i + 1, j);
        const auto h01 = lattice (i, j + 1), h11 = lattice (i + 1, j + 1);
        return (1.0 - v) * (h00 + u * (h10 - h00)) + v * (h01 + u * (h11 - h01));
    }
};

// Where rough moves the point (x, y).
inline void referenceDisplacement (double x, double y, double& dx, double& dy)
{
    const ReferenceNoise nx { 4096, 393, 2931 };
    const ReferenceNoise ny { 4096, 655, 4885 };
    dx = 0.32 * 2.0 * (nx (0.42 * x, 0.42 * y) - 0.5);
    dy = 0.32 * 2.0 * (ny (0.42 * x + 40.0, 0.42 * y + 17.0) - 0.5);
}

// The grain of pixel (x, y) before the tile's strength: the larger of grain and ink speck,
// and the pink speck that wins over it when larger.
struct ReferenceGrain
{
    double inkAmount, pinkAmount;

    bool pink() const { return pinkAmount > inkAmount; }
    double amount() const { return pink() ? pinkAmount : inkAmount; }
};

inline ReferenceGrain referenceGrain (int x, int y)
{
    const ReferenceNoise fine { 665, 1441, 10747 };
    const ReferenceNoise finer { 1331, 1572, 11724 };
    const ReferenceNoise inkSpecks { 230, 655, 4885 };
    const ReferenceNoise pinkSpecks { 256, 2751, 20517 };
    const auto clamp01 = [] (double v) { return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v); };

    const auto g1 = fine (0.65 * x, 0.65 * y);
    const auto g2 = finer (1.3 * x, 1.3 * y);
    const auto grain = clamp01 (((0.62 * g1 + 0.38 * g2) - 0.5) * 0.85 + 0.08);
    const auto inkSpeck = clamp01 ((inkSpecks (0.225 * x, 0.225 * y) - 0.945) * 22.0);
    const auto pinkSpeck = clamp01 ((pinkSpecks (0.25 * x, 0.25 * y) - 0.955) * 24.0);
    return { inkSpeck > grain ? inkSpeck : grain, pinkSpeck };
}

} // namespace uitest
