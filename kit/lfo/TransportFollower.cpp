// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/TransportFollower.h"

#include <cmath>

namespace brume::lfo
{
namespace
{
    // Anchors a run of host blocks to one starting position and derives later positions from a
    // count of samples. beginBlock either extends the run or starts a new one, and chunkAt then
    // reads that state without changing it. While the host is stopped there is no run, and chunkAt
    // counts from the block's own position.
    double quartersAfter (double samples, double sampleRate, double bpm) noexcept
    {
        return (samples / sampleRate) * (bpm / 60.0);
    }
} // namespace

void TransportFollower::beginBlock (const LfoTransport& transport, int numSamples, double sampleRate) noexcept
{
    // The same stand-ins as the clock's for a missing tempo or rate.
    LfoTransport host = transport;
    // Written as a negated comparison so that NaN is replaced too.
    if (! (host.bpm > 0.0))
        host.bpm = 120.0;
    if (! (sampleRate > 1.0))
        sampleRate = 48000.0;

    block = host;
    rate = sampleRate;

    if (! host.playing)
    {
        running = false;
        blockLength = numSamples;
        return;
    }

    bool continues = false;

    if (running && host.bpm == runBpm && sampleRate == runRate)
    {
        // blockLength still holds the previous block's length here; it is overwritten only at the
        // end.
        const std::int64_t next = blockStart + blockLength;
        const double expected = runStart + quartersAfter ((double) next, runRate, runBpm);
        // At 48000 Hz and 120 bpm a sample is 1/24000 of a quarter, so the tolerance is 1/48000.
        const double halfSample = 0.5 * quartersAfter (1.0, runRate, runBpm);
        continues = std::abs (host.quarterNote - expected) <= halfSample;

        if (continues)
            blockStart = next;
    }

    if (! continues)
    {
        running = true;
        runStart = host.quarterNote;
        runBpm = host.bpm;
        runRate = sampleRate;
        blockStart = 0;
    }

    blockLength = numSamples;
}

LfoTransport TransportFollower::chunkAt (int offset) const noexcept
{
    LfoTransport t = block;

    if (running)
        t.quarterNote = runStart + quartersAfter ((double) (blockStart + offset), runRate, runBpm);
    else
        t.quarterNote = block.quarterNote + quartersAfter ((double) offset, rate, block.bpm);

    return t;
}
} // namespace brume::lfo
