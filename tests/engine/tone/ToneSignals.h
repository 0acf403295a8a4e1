// SPDX-License-Identifier: GPL-3.0-or-later
// Small signal helpers shared by the tone tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace tonetest
{
    constexpr double pi = 3.14159265358979323846;

    // Amplitude of the component at `cyclesPerSample` in x[first, first + count), by
    // correlation with a sine and a cosine; count should hold whole cycles.
    inline double amplitudeAt (const std::vector<float>& x, double cyclesPerSample, std::size_t first, std::size_t count)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t i = first; i < first + count; ++i)
        {
            const double w = 2.0 * pi * cyclesPerSample * static_cast<double> (i);
            re += x[i] * std::cos (w);
            im += x[i] * std::sin (w);
        }
        return 2.0 * std::sqrt (re * re + im * im) / static_cast<double> (count);
    }

    inline std::vector<float> sine (double cyclesPerSample, double amplitude, std::size_t length)
    {
        std::vector<float> x (length);
        for (std::size_t i = 0; i < length; ++i)
            x[i] = static_cast<float> (amplitude * std::sin (2.0 * pi * cyclesPerSample * static_cast<double> (i)));
        return x;
    }

    // Deterministic white noise in [-amplitude, amplitude].
    inline std::vector<float> noise (double amplitude, std::size_t length, std::uint32_t seed = 12345u)
    {
        std::vector<float> x (length);
        std::uint32_t s = seed;
        for (auto& v : x)
        {
            s = s * 1664525u + 1013904223u;
            v = static_cast<float> (amplitude * (static_cast<double> (s >> 8) / 8388608.0 - 1.0));
        }
        return x;
    }
}
