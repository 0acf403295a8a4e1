// SPDX-License-Identifier: GPL-3.0-or-later
// Four or eight copies of a note that run steadily walk and read side by side, a bank of four
// copies at a time, also through grain wraps. Whatever the rates, directions, glide, playback
// mode and chunk length, the samples must be those of the general walk, bit for bit, also where
// the reads come close to the sample's ends, in the widest build the CPU has and in the
// baseline build.
#include "EngineFixture.h"
#include "engine/CodePaths.h"

#include <cmath>
#include <cstdint>

namespace
{
constexpr int frames = 7000;

struct Case
{
    const char* name;
    float loopStart, loopEnd, tune, unison, detune, glide, crossfade; // unison 3: four copies, 4: eight
    float playbackMode = 0.0f; // 1: unquantized, the grain region following the reads
    float grainSize = 100.0f;
    float manualWindows = 0.0f; // 0: the grid's own windows
};

const Case cases[] = {
    { "one bank, rates near 1", 0, 100, 0, 3, 0.2f, 0, 0 },
    { "one bank, half speed", 10, 90, -12, 3, 0.4f, 0, 30 },
    { "one bank, twice as fast and more", 0, 100, 14, 3, 0.6f, 0, 0 },
    { "one bank, reversed through the whole sample", 100, 0, 3, 3, 0.3f, 0, 50 },
    { "one bank, a long glide", 0, 100, -5, 3, 0.3f, 0.3f, 0 },
    { "one bank, a glide that settles, reversed", 95, 5, 7, 3, 0.5f, 0.002f, 20 },
    { "two banks, rates near 1", 0, 100, 0, 4, 0.3f, 0, 0 },
    { "two banks, slow and reversed", 90, 2, -19, 4, 0.8f, 0, 40 },
    { "two banks, fast", 0, 100, 19, 4, 0.5f, 0, 0 },
    { "two banks, a long glide", 0, 100, 9, 4, 0.4f, 0.2f, 60 },
    { "two banks, a glide that settles", 3, 97, -2, 4, 0.2f, 0.002f, 0 },
    { "two banks, a short loop wrapping often", 40, 42, 0, 4, 0.3f, 0, 100 },
    { "one bank, unquantized, short grains", 5, 95, 2, 3, 0.3f, 0, 35, 1, 2 },
    { "two banks, unquantized, reversed with a glide", 90, 10, -3, 4, 0.4f, 0.05f, 15, 1, 5 },
    // short grains in short windows, wrapping inside chunks: the copies that wrap jump back
    // in the bank
    { "two banks, grains wrapping", 0, 100, 5, 4, 0.4f, 0, 80, 0, 8, 10 },
    { "one bank, reversed grains wrapping, a glide", 95, 5, -4, 3, 0.3f, 0.05f, 60, 0, 15, 8 },
    { "two banks, grains wrapping without blur", 0, 100, 12, 4, 0.5f, 0, 0, 0, 10, 8 },
    { "two banks, time stretch, grains wrapping", 10, 90, 3, 4, 0.3f, 0, 50, 3, 12, 10 },
};

// A noisy sample, different on each side, so that a read of a wrong frame or side shows.
float noise (std::uint32_t i)
{
    i = (i ^ 61u) ^ (i >> 16);
    i *= 9u;
    i ^= i >> 4;
    i *= 0x27d4eb2du;
    i ^= i >> 15;
    return (float) (i & 0xffffu) / 65536.0f - 0.5f;
}

struct BankReads : EngineFixture
{
    // A note and a second one it glides to (in mono), walked in chunks of chunkLength samples.
    std::pair<std::vector<float>, std::vector<float>> run (const Case& c, int chunkLength, bool simple, bool baseline)
    {
        restart (simple);
        CodePaths::baselineOnly = baseline;
        params.playbackMode = c.playbackMode;
        params.loopStart = c.loopStart;
        params.loopEnd = c.loopEnd;
        params.crossfade = c.crossfade;
        params.grainSize = c.grainSize;
        params.glide = c.glide;
        params.globalTune = c.tune;
        params.unisonCount = c.unison;
        params.unisonDetune = c.detune;
        params.monoMode = 1.0f;
        syncRaw();
        if (c.manualWindows > 0.0f)
        {
            params.grid.raw.winSyncMode = 1.0f;
            params.grid.raw.manualWindows = c.manualWindows;
        }
        grid->buildSlices (120.0f, view, params.grid.raw);
        noteOn (48);
        render (5000, chunkLength);
        noteOn (55);
        render (5000, chunkLength);
        CodePaths::simpleWalksOnly = false;
        CodePaths::baselineOnly = false;
        return { left, right };
    }
};

TEST_F (BankReads, CopiesReadSideBySideGiveTheGeneralWalksSamples)
{
    loadSample (frames, [] (int i) { return noise ((std::uint32_t) i); });
    for (int i = 0; i < frames; ++i)
        buffer.setSample (1, i, noise ((std::uint32_t) (i + frames)));

    for (bool baseline : { false, true })
        for (const auto& c : cases)
            for (int chunkLength : { 1, 2, 3, 4, 7, 8, 16, 29, 32, 47, 63, 64 })
            {
                SCOPED_TRACE (std::string (c.name) + ", chunks of " + std::to_string (chunkLength)
                              + (baseline ? ", baseline build" : ""));
                const auto together = run (c, chunkLength, false, baseline);
                const auto general = run (c, chunkLength, true, baseline);
                ASSERT_EQ (together.first.size(), general.first.size());
                int differing = 0;
                double energy = 0.0;
                for (size_t i = 0; i < together.first.size(); ++i)
                {
                    differing += (together.first[i] != general.first[i] || together.second[i] != general.second[i]) ? 1 : 0;
                    energy += std::abs (together.first[i]) + std::abs (together.second[i]);
                }
                EXPECT_EQ (differing, 0);
                EXPECT_GT (energy, 10.0) << "the case sounds";
            }
}
} // namespace
