// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowGrid.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Cuts a sample into contiguous windows, by note division or by a manual count, and keeps the
// order in which they are played. A cut runs from the window length to the window bounds, then to
// the loop range, and last to the play order, which needs the finished bounds. The per-chunk
// refresh decides when to cut again and sets the overrides that the length calculation prefers to
// the raw settings. Window length is an eighth note divided by the entry here, so smaller entries
// give longer windows.
const std::array<float, WindowGrid::divisionCount> WindowGrid::divisors {
    1.0f / 16.0f, 1.0f / 12.0f, 1.0f / 8.0f, 1.0f / 7.0f, 1.0f / 6.0f, 1.0f / 5.0f, 1.0f / 4.0f,
    1.0f / 3.0f,  1.0f / 2.0f,  1.0f,        2.0f,        3.0f,        4.0f,        5.0f,
    6.0f,         7.0f,         8.0f,        12.0f,       16.0f
};

// The order array starts as all zeros, so clear() is needed to make it the identity.
WindowGrid::WindowGrid()
{
    std::random_device device ("/dev/urandom");
    orderRandom.seed (device());
    clear();
}

void WindowGrid::clear()
{
    // Old entries stay in slices; only sliceCount tells which ones are valid.
    sliceCount = 0;
    ++windowsGeneration;
    publishedSliceCount.store (0, std::memory_order_release);
    for (int k = 0; k < maxSlices; ++k)
        sliceOrder[(size_t) k] = k;
}

double WindowGrid::computeWindowLenFrames (float tempo, const SampleView& sample, const GridSettings& raw) const
{
    const int frames = sample.frames();
    if (frames <= 0)
        return 4096.0;

    if ((int) raw.winSyncMode == 1)
    {
        const int imposed = manualWindowsOverride.load (std::memory_order_relaxed);
        // An override of 0 or more wins over the raw value; -1 means there is none.
        const int n = imposed >= 0 ? imposed : std::clamp ((int) raw.manualWindows, 1, 512);
        return std::max ((double) frames / (double) std::max (n, 1), 1.0);
    }

    const int imposed = windowSizeOverride.load (std::memory_order_relaxed);
    const int i = imposed >= 0 ? std::min (imposed, divisionCount - 1)
                               : std::clamp ((int) raw.windowSizeIdx, 0, divisionCount - 1);
    // At 120 bpm and 48000 Hz an eighth is 12000 frames; index 10 (2.0) halves that to 6000. The
    // tempo floor of 1 keeps the division finite.
    const double eighth = 60.0 / std::max ((double) tempo, 1.0) * 0.5 * sample.fileRate;
    return std::max (std::max (eighth, 1.0) / (double) divisors[(size_t) i], 1.0);
}

void WindowGrid::buildSlices (float tempo, const SampleView& sample, const GridSettings& raw)
{
    if (! sample.loaded())
        return;

    const int frames = sample.frames();
    if (frames <= 0)
    {
        // A sample without frames must not keep windows of the previous one.
        clear();
        return;
    }

    gridTempo = tempo;

    // A division that asks for more windows than the grid holds gets that many, grown to cover
    // the whole sample: a loop region anywhere in it then plays its own frames.
    const double len = computeWindowLenFrames (tempo, sample, raw);
    const double count = std::clamp (std::round ((double) frames / len), 1.0, (double) maxSlices);

    int n = 0;
    for (double i = 0.0; i < count && n < maxSlices; i += 1.0)
    {
        // Each end uses the same rounding as the next start, so windows meet without gaps or
        // overlap: 10 frames in 4 windows give bounds 0, 3, 5, 8, 10.
        const auto start = (std::int64_t) std::round ((double) frames * i / count);
        const auto end = std::min ((std::int64_t) std::round ((double) frames * (i + 1.0) / count), (std::int64_t) frames);
        if (start < end)
            slices[(size_t) n++] = { (std::int32_t) start, (std::int32_t) end };
    }

    if (n == 0)
        slices[(size_t) n++] = { 0, (std::int32_t) frames };

    sliceCount = n;
    ++windowsGeneration;
    publishedSliceCount.store (n, std::memory_order_release);

    sliceModeNow = (int) raw.sliceMode;
    const bool reversed = raw.loopStart * 0.01f > raw.loopEnd * 0.01f;
    // The range is searched in the new windows, so sliceCount must be set before this.
    buildSliceOrder (sliceModeNow > 0, reversed, loopWindowRange (frames, raw.loopStart, raw.loopEnd));
}

void WindowGrid::buildSliceOrder (bool shuffle, bool reversed, WindowRange range)
{
    for (int k = 0; k < sliceCount; ++k)
        sliceOrder[(size_t) k] = k;

    const int first = range.first;
    const int last = range.last;
    // A range of one window has nothing to reorder, and an invalid one leaves the identity.
    if (first >= last || first < 0 || last >= sliceCount)
        return;

    if (shuffle)
    {
        // Each position swaps with itself or a later one inside the range, so every window in it
        // still plays once per pass. Shuffling takes precedence over reversing.
        for (int q = first; q < last; ++q)
        {
            std::uniform_int_distribution<int> pick (0, last - q);
            const int index = pick (orderRandom);
            if (index != 0)
                std::swap (sliceOrder[(size_t) q], sliceOrder[(size_t) (q + index)]);
        }
    }
    else if (reversed)
    {
        std::reverse (sliceOrder.begin() + first, sliceOrder.begin() + last + 1);
    }
}

WindowGrid::WindowRange WindowGrid::loopWindowRange (int frames, float loopStart, float loopEnd) const
{
    // With four windows of 250 frames, a loop from 25 to 50 percent gives lo 250 and hi 500, hence
    // only window 1: ends are exclusive.
    const auto lo = (std::int64_t) ((double) std::min (loopStart, loopEnd) * 0.01 * (double) frames);
    const auto hi = (std::int64_t) ((double) std::max (loopStart, loopEnd) * 0.01 * (double) frames);

    const auto* begin = slices.data();
    const auto* end = slices.data() + sliceCount;

    // Windows are in sample order, so both ends of the range are found by bisection.
    const auto* firstIt = std::partition_point (begin, end, [lo] (const Slice& s) { return s.end <= lo; });
    const auto* lastIt = std::partition_point (begin, end, [hi] (const Slice& s) { return s.start < hi; });

    WindowRange range;
    // When no window qualifies, that end falls back to the grid's own first or last window; an
    // empty grid yields last = -1.
    range.first = firstIt != end ? (int) (firstIt - begin) : 0;
    range.last = lastIt != begin ? (int) (lastIt - begin) - 1 : sliceCount - 1;
    return range;
}

void WindowGrid::refreshForChunk (const ChunkInput& in, const SampleView& sample)
{
    float t = gridTempo;
    if (in.hostPlaying)
        t = in.hostTempo > 0.0 ? (float) in.hostTempo : 120.0f;

    // Smaller tempo changes, and manual mode, update gridTempo without cutting again.
    if ((int) in.seenWinSyncMode == 0 && std::abs (t - gridTempo) > 0.5f)
        buildSlices (t, sample, in.raw);
    else
        gridTempo = t;

    const int rawIdx = (int) in.raw.windowSizeIdx;
    const int rawManual = (int) in.raw.manualWindows;
    const int seenIdx = std::clamp ((int) std::round (in.seenWindowSizeIdx), 0, divisionCount - 1);
    const int seenManual = std::clamp ((int) std::round (in.seenManualWindows), 1, 512);
    // An override exists only while the modulated value differs from the raw one: raw 9 seen as
    // 10.6 imposes 11.
    const int newIdx = seenIdx != rawIdx ? seenIdx : -1;
    const int newManual = seenManual != rawManual ? seenManual : -1;

    bool rebuild = false;
    if (newIdx != windowSizeOverride.load (std::memory_order_relaxed)
        || newManual != manualWindowsOverride.load (std::memory_order_relaxed))
    {
        // Both overrides must be stored before the rebuild below, because computeWindowLenFrames
        // reads them.
        windowSizeOverride.store (newIdx, std::memory_order_release);
        manualWindowsOverride.store (newManual, std::memory_order_release);
        rebuild = true;
    }

    // Only a request that is there is taken: the locked exchange is not paid every chunk.
    if (rebuildRequested.load (std::memory_order_relaxed) && rebuildRequested.exchange (false, std::memory_order_acq_rel))
        rebuild = true;

    if (rebuild)
        buildSlices (gridTempo, sample, in.raw);
}

double WindowGrid::windowStepSamples (const SampleView& sample, const GridSettings& raw, double hostRate) const
{
    // Uses the computed length, not the rounded windows: 12000 frames at 48000 Hz last 24000
    // samples at a 96000 Hz host rate.
    const double len = computeWindowLenFrames (gridTempo, sample, raw);
    return std::max (len * hostRate / std::max (sample.fileRate, 1.0), 64.0);
}
