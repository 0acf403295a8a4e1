// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/Shapes.h"

#include <cmath>

namespace brume::lfo
{
namespace
{
    // Turns a shape number and a phase into an LFO value. frameValue computes the periodic shapes
    // straight from the phase and takes the random ones from the caller's LfoNoise record, which
    // it only reads. Without a record it falls back to previewValue, whose values hang on
    // previewHash alone, so the same phase gives the same picture each time.
    constexpr float twoPi = 6.2831855f;
    constexpr float pi = 3.1415927f;
    constexpr uint32_t golden = 0x9e3779b1u;

    // Exponential curve scaled to run from -1 to 1: 53.59815 is e^4 - 1, so x = 0 gives -1, x =
    // 0.5 about -0.76 and x = 1 gives 1.
    float rise (float x) noexcept
    {
        return (std::exp (4.0f * x) - 1.0f) * 2.0f / 53.59815f - 1.0f;
    }

    float cosineBlend (float from, float to, float x) noexcept
    {
        return from + (to - from) * (0.5f - 0.5f * std::cos (pi * x));
    }

    // Goes through int32_t because converting a negative float straight to an unsigned type is
    // undefined.
    uint32_t truncated (float v) noexcept
    {
        return static_cast<uint32_t> (static_cast<int32_t> (v));
    }

    float previewValue (int shape, float x) noexcept
    {
        switch (shape)
        {
            case 14:
            {
                // Four segments per cycle: x = 0.3 gives i = 1 and f = 0.2. Each segment ends on
                // the hash the next one starts from, so the curve has no jumps inside the cycle.
                const auto i = static_cast<int32_t> (4.0f * x);
                const float f = 4.0f * x - static_cast<float> (i);
                const auto u = static_cast<uint32_t> (i);
                const float a = previewHash (u * golden + 0xdaa66d13u);
                const float b = previewHash ((u + 1u) * golden + 0xdaa66d13u);
                return cosineBlend (a, b, f);
            }
            case 15:
                return 0.9f * previewHash (truncated (6.0f * x) * golden + 0xcc623a9bu);
            case 16:
                return 0.6f * std::sin (6.2832f * x * 1.3f + 0.5f) * std::cos (6.2832f * x * 0.7f)
                     + 0.3f * 0.25f * previewHash (truncated (40.0f * x) * golden);
            case 17:
                return 0.9f * previewHash (truncated (120.0f * x) * golden + 0x538453d7u);
            default:
                return 0.0f;
        }
    }
} // namespace

// The low 16 bits are scaled so that 0 gives -1 and 65535 gives 1.
float previewHash (uint32_t u) noexcept
{
    u ^= u >> 13;
    u *= 0x5bd1e995u;
    u ^= u >> 15;
    return static_cast<float> (u & 0xffffu) / 32767.5f - 1.0f;
}

float frameValue (int shape, float x, LfoNoise* noise) noexcept
{
    switch (shape)
    {
        case 0:  return std::sin (twoPi * x);
        case 1:  return 1.0f - 4.0f * std::abs (x - 0.5f);
        case 2:  return 2.0f * x - 1.0f;
        case 3:  return 1.0f - 2.0f * x;
        case 4:  return x < 0.5f ? 1.0f : -1.0f;
        case 5:  return x < 0.25f ? 1.0f : -1.0f;
        case 6:  return x < 0.1f ? 1.0f : -1.0f;
        // Four levels: floor gives 0 to 3, which map to -1, -1/3, 1/3 and 1.
        case 7:  return std::floor (4.0f * x) / 1.5f - 1.0f;
        case 8:  return std::floor (8.0f * x) / 3.5f - 1.0f;
        case 9:  return rise (x);
        case 10: return rise (1.0f - x);
        case 11: return 2.0f * std::sin (pi * x) - 1.0f;
        case 12: return (std::sin (twoPi * x) + 0.5f * std::sin (3.0f * twoPi * x)
                         + 0.25f * std::sin (5.0f * twoPi * x)) / 1.25f;
        // The squared phase makes the pitch climb: one sine cycle is done by x = 0.5 and four by x
        // = 1.
        case 13: return std::sin (4.0f * twoPi * x * x);
        case 14:
        case 15:
        case 16:
        case 17:
            break;
        default:
            return 0.0f;
    }

    if (noise == nullptr)
        return previewValue (shape, x);

    // Only shapes 14 to 17 get here, so default stands for 17.
    switch (shape)
    {
        case 14: return cosineBlend (noise->previous, noise->current, x);
        case 15: return noise->current;
        case 16: return noise->drift;
        default: return noise->noise;
    }
}
} // namespace brume::lfo
