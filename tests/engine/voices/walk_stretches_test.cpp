// SPDX-License-Identifier: GPL-3.0-or-later
// Chunks that hold a window step, a grain wrap or a loop wrap are walked in stretches: the
// steady ones on the shorter roads, the samples around each event through the general walk.
// Whatever the chunk length, the samples must be those of the general walk through every
// chunk, bit for bit.
#include "EngineFixture.h"
#include "engine/CodePaths.h"

#include <cmath>

namespace
{
constexpr int frames = 96000;

struct Case
{
    const char* name;
    float playbackMode, loopStart, loopEnd, crossfade, grainSize, grainSync, glide, tune, unison;
    float fadeIn, fadeOut, winRandom, sliceMode;
    int manualWindows; // 0: the grid's eight windows of 12000 frames
};

const Case cases[] = {
    // short grains in short windows: several wraps and steps in most chunks
    { "short grains with blur and fades", 0, 0, 100, 100, 10, 0, 0, 0, 4, 50, 50, 0, 0, 64 },
    { "short grains, random windows, shuffle each", 0, 0, 100, 100, 10, 0, 0.02f, 0, 4, 50, 50, 1, 2, 64 },
    { "random windows without fades", 0, 5, 95, 60, 20, 0, 0, 3, 3, 0, 0, 1, 1, 32 },
    { "blur without fades, grains wrapping", 0, 10, 90, 100, 15, 0, 0.03f, -2, 4, 0, 0, 0, 0, 48 },
    { "fades without blur", 0, 10, 90, 0, 30, 0, 0, 5, 2, 40, 20, 0, 0, 40 },
    { "reversed with fades and random windows", 0, 90, 10, 80, 25, 0, 0, 0, 4, 50, 50, 1, 2, 64 },
    { "reversed, grains wrapping, glide", 0, 95, 5, 50, 12, 0, 0.05f, 7, 3, 0, 30, 0, 1, 32 },
    { "time stretch with grain sync and fades", 3, 20, 80, 70, 25, 1, 0, -7, 3, 30, 10, 0, 0, 64 },
    { "time stretch, random windows", 3, 0, 100, 100, 40, 0, 0.02f, 12, 4, 20, 60, 1, 2, 32 },
    { "unquantized with grain sync, random windows", 1, 10, 90, 50, 50, 1, 0.03f, 5, 4, 20, 60, 1, 0, 64 },
    { "unquantized through the loop end", 1, 30, 32, 40, 100, 0, 0, 12, 2, 0, 0, 0, 0, 0 },
    { "a short loop wrapping often, fades", 0, 40, 41, 100, 100, 0, 0, 12, 4, 50, 50, 0, 0, 0 },
    { "one copy alone, short grains", 0, 0, 100, 100, 10, 0, 0.05f, 0, 1, 50, 50, 1, 2, 64 },
    // fade ramps that overlap, or one ramp alone, over short grains and crossfades
    { "overlapping fades over part of the sample", 0, 20, 70, 100, 10, 0, 0, 0, 4, 70, 60, 1, 2, 64 },
    { "a fade-in alone, grains wrapping in a short loop", 0, 40, 45, 80, 30, 0, 0.02f, 5, 4, 60, 0, 0, 1, 0 },
    { "reversed with a fade-out alone, random windows", 0, 85, 15, 100, 10, 0, 0, -4, 4, 0, 70, 1, 2, 64 },
    // a glide short enough to settle within each note: the rates are then held
    { "a settling glide, copies side by side", 0, 0, 100, 30, 100, 0, 0.002f, 0, 4, 0, 0, 0, 0, 0 },
    { "a settling glide, unquantized, reversed", 1, 90, 10, 40, 100, 0, 0.002f, -3, 3, 0, 0, 0, 0, 0 },
    { "a settling glide with fades and short grains", 0, 0, 100, 100, 10, 0, 0.002f, 2, 4, 50, 50, 1, 2, 64 },
    // grain wraps walked side by side: several per chunk, more than the walk takes, and
    // grains reaching outside the loop, which the walk hands back to be walked alone
    { "grains of a few frames, many wraps in a chunk", 0, 0, 100, 100, 1, 0, 0, 12, 4, 0, 0, 0, 0, 64 },
    { "reversed grains of a few frames, glide and fades", 0, 100, 0, 70, 2, 0, 0.03f, 5, 4, 30, 30, 0, 1, 64 },
    { "grains starting below the loop start", 0, 10, 30, 100, 60, 0, 0, 0, 4, 20, 20, 0, 0, 64 },
};

struct Stretches : EngineFixture
{
    // Renders samples samples in chunks of chunkLength, or with chunkLength 0 in chunks whose
    // lengths run through 1..16 over and over.
    void renderChunks (int samples, int chunkLength)
    {
        if (chunkLength > 0)
        {
            render (samples, chunkLength);
            return;
        }
        for (int n = 1; samples > 0; n = n % 16 + 1)
        {
            render (std::min (n, samples), n);
            samples -= n;
        }
    }

    // Two notes, the second after some time (in mono, so that it glides from the first), walked
    // in chunks of chunkLength samples (0: of lengths 1..16 in turn).
    std::pair<std::vector<float>, std::vector<float>> run (const Case& c, int chunkLength, bool simple)
    {
        restart (simple);
        params.playbackMode = c.playbackMode;
        params.loopStart = c.loopStart;
        params.loopEnd = c.loopEnd;
        params.crossfade = c.crossfade;
        params.grainSize = c.grainSize;
        params.grainSync = c.grainSync;
        params.glide = c.glide;
        params.globalTune = c.tune;
        params.unisonCount = c.unison;
        params.unisonDetune = 0.4f;
        params.monoMode = 1.0f;
        params.fadeIn = c.fadeIn;
        params.fadeOut = c.fadeOut;
        params.winRandom = c.winRandom;
        params.sliceMode = c.sliceMode;
        syncRaw();
        params.grid.raw.winSyncMode = c.manualWindows > 0 ? 1.0f : 0.0f;
        params.grid.raw.manualWindows = (float) std::max (c.manualWindows, 1);
        grid->seed (1234);
        grid->buildSlices (120.0f, view, params.grid.raw);
        noteOn (48);
        renderChunks (9000, chunkLength);
        noteOn (53);
        renderChunks (9000, chunkLength);
        CodePaths::simpleWalksOnly = false;
        return { left, right };
    }
};

TEST_F (Stretches, EveryChunkLengthGivesTheGeneralWalksSamples)
{
    // The right channel falls where the left one rises, so a read from the wrong side shows.
    loadRamp (frames);
    for (int i = 0; i < frames; ++i)
        buffer.setSample (1, i, 1.0f - buffer.getSample (0, i));

    for (const auto& c : cases)
        for (int chunkLength : { 1, 2, 5, 8, 13, 16, 31, 50, 64, 0 })
        {
            SCOPED_TRACE (std::string (c.name) + ", chunks of " + (chunkLength > 0 ? std::to_string (chunkLength) : "1..16 in turn"));
            const auto fast = run (c, chunkLength, false);
            const auto general = run (c, chunkLength, true);
            ASSERT_EQ (fast.first.size(), general.first.size());
            int differing = 0;
            for (size_t i = 0; i < fast.first.size(); ++i)
                differing += (fast.first[i] != general.first[i] || fast.second[i] != general.second[i]) ? 1 : 0;
            EXPECT_EQ (differing, 0);
            double energy = 0.0;
            for (float v : fast.first)
                energy += std::abs (v);
            EXPECT_GT (energy, 1.0) << "the case sounds";
        }
}

TEST_F (Stretches, ManualWindowsCutTheSampleIntoShortWindows)
{
    // The table's events come close together only if its windows are short.
    loadRamp (frames);
    params.grid.raw.winSyncMode = 1.0f;
    params.grid.raw.manualWindows = 64.0f;
    grid->buildSlices (120.0f, view, params.grid.raw);
    EXPECT_EQ (grid->sliceCount, 64);
    EXPECT_EQ (grid->windowAt (1).end - grid->windowAt (1).start, 1500);
}
} // namespace
