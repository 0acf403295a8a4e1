// SPDX-License-Identifier: GPL-3.0-or-later
// The per-chunk clock of one LFO: advances its phase, free or locked to the host tempo,
// draws its random values, evaluates its (blended) shape and hands the result to the bank.
#pragma once

#include "kit/lfo/Bank.h"
#include "kit/lfo/LfoNoise.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>

namespace brume::lfo
{
/** The host's tempo and position as read once per block; the defaults are what a host
    without play head gives. */
struct LfoTransport
{
    double bpm = 120.0;
    double quarterNote = 0.0;
    bool playing = false;
};

class LfoClock
{
public:
    /** Binds LFO n (1..4) to the raw values of lfo<n>Shape, Rate, Sync, Depth and Uni.
        Missing parameters read as 0. */
    LfoClock (juce::AudioProcessorValueTreeState& tree, int n);

    /** The random state LFO n starts from: 0x01234567 - (n - 1) x 0x61C88647. */
    static uint32_t seedFor (int n) noexcept;

    /** Advances one chunk of numSamples starting chunkOffset samples into the block whose
        transport is given; writes the output to bank LFO index and to its ui atomics.
        Audio thread; allocates nothing. */
    void advance (Bank& bank, int index, const LfoTransport& transport, int chunkOffset, int numSamples,
                  double sampleRate) noexcept;

    /** Looks the settings up in the bank's glide once; the first advance does it when
        nobody has. Call again if parameters are registered with the glide afterwards. */
    void resolve (const Bank& bank) noexcept;

    double phase() const noexcept { return currentPhase; }
    const LfoNoise& noise() const noexcept { return randomValues; }
    /** The value written by the last advance (after the unipolar offset). */
    float output() const noexcept { return lastOutput; }

private:
    static float readRaw (const std::atomic<float>* raw) noexcept;

    const std::atomic<float>* shapeRaw = nullptr;
    const std::atomic<float>* rateRaw = nullptr;
    const std::atomic<float>* syncRaw = nullptr;
    const std::atomic<float>* depthRaw = nullptr;
    const std::atomic<float>* uniRaw = nullptr;

    Bank::Source depthSource, shapeSource, rateSource;
    bool resolved = false;

    double currentPhase = 0.0;
    LfoNoise randomValues;

    // The free rate's frequency for the last rate setting seen: the setting rarely moves, and
    // the power is the dearest step of a chunk's advance.
    float rateSeen = std::numeric_limits<float>::quiet_NaN();
    double rateSeenHz = 0.0;
    float lastOutput = 0.0f;

    // The chunk's length in seconds, and the synced step while the host stands, for the last
    // chunk length, rate, tempo and division seen: they rarely move.
    int chunkSamples = 0, stepSamples = 0;
    double chunkRate = 0.0, chunkSeconds = 0.0;
    double stepRate = 0.0, stepBpm = 0.0, stepBeats = 0.0, syncStep = 0.0;
};
} // namespace brume::lfo
