// SPDX-License-Identifier: GPL-3.0-or-later
// Follows a running host transport from block to block, so that the quarter-note position of
// every chunk is worked out from one starting point, whatever the size of the host's blocks.
#pragma once

#include "kit/lfo/LfoClock.h"

#include <cstdint>

namespace brume::lfo
{
/** While the host plays on at one tempo, the position of a chunk s samples after the start
    of the run is start + (s / rate) x (bpm / 60): the same number whether s lies at the
    start of a host block or inside one. Adding chunk offsets to each block's own position
    instead rounds differently for every block size, and a cycle boundary that falls on a
    chunk boundary then wraps one chunk early or late.

    The run starts again (at the host's own position) when the transport starts, the tempo
    or the rate changes, or a block's position is more than half a sample away from where
    the run has got to (a loop, a jump, a host whose clock moves another way). */
class TransportFollower
{
public:
    /** Takes the transport of a block of numSamples at sampleRate; call once per block,
        before asking for positions in it. */
    void beginBlock (const LfoTransport& host, int numSamples, double sampleRate) noexcept;

    /** The transport a chunk starting offset samples into the current block sees: the
        block's tempo and playing flag, and the chunk's own quarter-note position. */
    LfoTransport chunkAt (int offset) const noexcept;

private:
    LfoTransport block;
    double rate = 48000.0;
    bool running = false;       // a run is being followed
    double runStart = 0.0;      // quarter-note position where the run started
    double runBpm = 0.0, runRate = 0.0;
    std::int64_t blockStart = 0; // samples from the start of the run to this block
    int blockLength = 0;
};
} // namespace brume::lfo
