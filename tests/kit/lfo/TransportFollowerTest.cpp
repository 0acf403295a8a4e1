// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/TransportFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace brume::lfo;

constexpr double rate = 48000.0;

// A host that plays on at `bpm` and works each block's position out from its first sample.
LfoTransport hostAt (long long sample, double bpm = 120.0)
{
    // Seconds times beats per second: sample 48000 at 120 bpm is 1 s * 2, quarter note 2.
    return { bpm, (double) sample / rate * bpm / 60.0, true };
}

// The position of every 64-sample chunk of `total` samples played in blocks of `block`.
std::vector<double> chunkPositions (int block, long long total)
{
    // Each call starts with a fresh follower, so no run inherits a position from the one before.
    TransportFollower follower;
    std::vector<double> positions;
    for (long long start = 0; start < total; start += block)
    {
        // The last block may be shorter. With 960000 samples in blocks of 4096 it has 1536
        // samples, which is still 24 whole chunks.
        const int n = (int) std::min<long long> (block, total - start);
        follower.beginBlock (hostAt (start), n, rate);
        for (int offset = 0; offset < n; offset += 64)
            positions.push_back (follower.chunkAt (offset).quarterNote);
    }
    return positions;
}
} // namespace

TEST (TransportFollower, ChunkPositionsAreTheSameNumbersForEveryBlockSize)
{
    // Twenty seconds make 15000 chunks, long enough for rounding differences between block sizes
    // to show up. The block sizes are multiples of 64, so their chunks start at the same samples
    // as the reference.
    const long long total = 20 * 48000;
    const auto reference = chunkPositions (64, total);
    for (const int block : { 128, 512, 1024, 4096 })
    {
        const auto got = chunkPositions (block, total);
        // The sizes must match before the memory comparison below, which reads that many values
        // from both vectors.
        ASSERT_EQ (got.size(), reference.size());
        // Comparing bytes makes a difference in even the last bit of a double fail, where a
        // tolerance would hide it.
        EXPECT_EQ (std::memcmp (got.data(), reference.data(), got.size() * sizeof (double)), 0) << block;
    }
    // and they are where the host says the chunks are
    for (size_t i = 0; i < reference.size(); i += 997)
        EXPECT_NEAR (reference[i], hostAt ((long long) i * 64).quarterNote, 1e-9);
}

TEST (TransportFollower, StartsAgainWhereTheHostSaysOnAJumpATempoChangeOrAStop)
{
    struct Step
    {
        const char* what;
        LfoTransport host;
        double expectedAt0, expectedAt64; // positions of the block's first and second chunk
    };
    // This comes to about 0.00267 quarter notes. A 256th of it is a quarter of a sample, the small
    // offset used in the third step.
    const double chunkBeats = 64.0 / rate * 2.0; // 64 samples at 120 bpm
    // The order matters, as each step is judged against where the 128-sample block before it
    // ended. In the third step the expected positions leave out the host's offset: the follower
    // keeps its own count. After the jump to 0 it would expect sample 128, so 129 is a full sample
    // off and is taken over. The factor 1.5 is 90 bpm in beats per second.
    const Step steps[] = {
        { "start", hostAt (0), 0.0, chunkBeats },
        { "plays on", hostAt (128), hostAt (128).quarterNote, hostAt (192).quarterNote },
        { "a quarter of a sample off still plays on", { 120.0, hostAt (256).quarterNote + chunkBeats / 256.0, true },
          hostAt (256).quarterNote, hostAt (320).quarterNote },
        { "a jump back to bar one", { 120.0, 0.0, true }, 0.0, chunkBeats },
        { "a jump by a sample", hostAt (129), hostAt (129).quarterNote, hostAt (193).quarterNote },
        { "a new tempo", { 90.0, 3.0, true }, 3.0, 3.0 + 64.0 / rate * 1.5 },
        { "stopped: the block's own position", { 90.0, 7.0, false }, 7.0, 7.0 + 64.0 / rate * 1.5 },
        { "playing again", { 90.0, 7.0, true }, 7.0, 7.0 + 64.0 / rate * 1.5 },
    };

    // One follower goes through all the steps, because its memory of the previous block is what is
    // being tested.
    TransportFollower follower;
    for (const auto& s : steps)
    {
        follower.beginBlock (s.host, 128, rate);
        const auto first = follower.chunkAt (0);
        // The tolerance is far below the quarter-sample offset of about 0.00001 quarter notes, so
        // taking over that offset would fail here.
        EXPECT_NEAR (first.quarterNote, s.expectedAt0, 1e-12) << s.what;
        EXPECT_EQ (first.bpm, s.host.bpm) << s.what;
        EXPECT_EQ (first.playing, s.host.playing) << s.what;
        EXPECT_NEAR (follower.chunkAt (64).quarterNote, s.expectedAt64, 1e-12) << s.what;
    }
}
