// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GridSettings.h"
#include "SampleView.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <random>

// The loaded sample cut into windows, and the order in which the loop region visits them.
// Every member is guarded by the processor's sample lock, except the atomics, which the
// editor reads without it. Nothing here allocates after construction.
class WindowGrid
{
public:
    static constexpr int maxSlices = 16384;
    static constexpr int divisionCount = 19;

    struct Slice
    {
        std::int32_t start = 0; // first frame of the window
        std::int32_t end = 0;   // one past its last frame
    };

    // Positions first..last of the play order that the loop region visits.
    struct WindowRange
    {
        int first = 0;
        int last = 0;
    };

    // What the per-chunk refresh needs to know about the chunk.
    struct ChunkInput
    {
        bool hostPlaying = false;       // the host reported a playing position this block
        double hostTempo = 120.0;       // the host's tempo in bpm (0 or less: the position carries none)
        float seenWinSyncMode = 0.0f;   // `winSyncMode` through the LFO bank's value function
        float seenWindowSizeIdx = 9.0f; // `windowSizeIdx` through the value function
        float seenManualWindows = 32.0f;// `manualWindows` through the value function
        GridSettings raw;               // raw values of the grid's parameters
    };

    // The window divisions of an eighth note, index 0 "1/16" to 18 "16x".
    static const std::array<float, divisionCount> divisors;

    WindowGrid();

    // Reseeds the order generator (tests use it for repeatable shuffles).
    void seed (std::uint32_t value) { orderRandom.seed (value); }

    // Window length in frames of the sample at its own rate.
    double computeWindowLenFrames (float tempo, const SampleView& sample, const GridSettings& raw) const;

    // Cuts the sample at `tempo` and rebuilds the play order. Nothing happens while no sample
    // is loaded; a loaded sample without frames empties the grid. A cut into more than
    // maxSlices windows becomes maxSlices longer windows over the whole sample.
    void buildSlices (float tempo, const SampleView& sample, const GridSettings& raw);

    // Resets the play order to identity, then shuffles or reverses the positions of `range`.
    void buildSliceOrder (bool shuffle, bool reversed, WindowRange range);

    // First and last window the loop region touches (loop values in percent).
    WindowRange loopWindowRange (int frames, float loopStart, float loopEnd) const;

    // The per-chunk refresh: follows the host tempo and LFO-imposed window settings, and
    // performs a rebuild that was requested from a thread that could not take the lock.
    void refreshForChunk (const ChunkInput& in, const SampleView& sample);

    // Length of one window step in output samples at the host rate, at least 64.
    double windowStepSamples (const SampleView& sample, const GridSettings& raw, double hostRate) const;

    // Empties the grid (no windows) and resets the play order to identity.
    void clear();

    // The window played at position p of the play order.
    const Slice& windowAt (int position) const noexcept { return slices[(size_t) sliceOrder[(size_t) position]]; }

    std::array<Slice, maxSlices> slices {};
    int sliceCount = 0;
    std::uint64_t windowsGeneration = 0; // moves on whenever the windows are cut again or cleared
    std::atomic<int> publishedSliceCount { 0 };
    std::array<int, maxSlices> sliceOrder {};
    int sliceModeNow = 0;
    float gridTempo = 120.0f;
    std::atomic<int> windowSizeOverride { -1 };
    std::atomic<int> manualWindowsOverride { -1 };

    // Set by a parameter listener on a thread that must not wait for the sample lock;
    // the next per-chunk refresh rebuilds the grid.
    std::atomic<bool> rebuildRequested { false };

    std::mt19937 orderRandom;
};
