// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

// Switches that make the engine take its simple code paths. The product never turns them:
// it always takes the fastest paths its CPU has. Tests turn them to compare the faster
// forms with the simple ones, and the benchmark to measure the baseline build.
namespace CodePaths
{
    // Every grain player walks its chunks one sample at a time, through the general walk.
    inline std::atomic<bool> simpleWalksOnly { false };

    // The baseline build's loops run even where the CPU has wider instructions.
    inline std::atomic<bool> baselineOnly { false };

    // The AVX2 build's loops run even where the CPU has AVX-512, as on a CPU that has AVX2
    // and not AVX-512.
    inline std::atomic<bool> avx2Ceiling { false };

    // Every chunk works out its per-chunk values afresh (playback rates, unison pans and
    // detunes, the voices' walk lists and mixes, filter cutoffs and coefficients), even where
    // their inputs are those of the chunk before.
    inline std::atomic<bool> recomputeEveryChunk { false };
}
