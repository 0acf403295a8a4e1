// SPDX-License-Identifier: GPL-3.0-or-later
// From the voices to the host's output: per-voice diffusion, the mix copy, the switch dip,
// the output level with its warm drive above 0 dB, a DC blocker, the limiter and a final clip.
#pragma once

#include "engine/AllPassDiffuser.h"
#include "engine/OutputLimiter.h"

#include <juce_audio_basics/juce_audio_basics.h>


class OutputStage
{
public:
    static constexpr float dcBlockerPole = 0.9995f;
    static constexpr float limiterThresholdDb = -1.0f;
    static constexpr float limiterReleaseMs = 100.0f;

    // Smoothing coefficients, DC blockers and limiter for this rate; clears the state.
    void prepare (double sampleRate, int maxBlock);

    // DC blockers and drive to 0, the gain smoother jumps to its next target, limiter cleared.
    void reset() noexcept;

    // The whole chunk from the mix copy on: dip, level and drive, DC blocker, limiter, clip.
    // volumeDb is the modulated `volume`; dipStartGain and dipEndGain the glide's gains at the
    // start and end of the chunk.
    void process (float* const* channels, int numChannels, int numSamples,
                  float volumeDb, float dipStartGain, float dipEndGain) noexcept;
    void process (juce::AudioBuffer<float>& chunk, float volumeDb, float dipStartGain, float dipEndGain) noexcept;

    // The steps of process, one by one.
    static void applySwitchDip (float* const* channels, int numChannels, int numSamples,
                                float startGain, float endGain) noexcept;
    void applyLevelAndDrive (float* const* channels, int numChannels, int numSamples, float volumeDb) noexcept;
    void applyLimiterAndClip (float* const* channels, int numChannels, int numSamples) noexcept;

    // One voice's diffusion, fb the modulated `feedback` / 100: at or below 0.01 the voice stays dry.
    static void diffuseVoice (float* left, float* right, int numSamples, float fb,
                              AllPassDiffuser& leftDiffuser, AllPassDiffuser& rightDiffuser,
                              AllPassDiffuser::Modulation* shared = nullptr) noexcept;

    // The mix bus into a cleared output: channel 0 gets the left side, channel 1 (if any) the right.
    static void copyMixToOutput (const float* mixLeft, const float* mixRight,
                                 float* const* output, int numOutputChannels, int numSamples) noexcept;

    float getSmoothedGain() const noexcept { return smoothedGain; }
    float getSmoothedDrive() const noexcept { return smoothedDrive; }
    float getGainCoefficient() const noexcept { return gainCoefficient; }
    float getDriveCoefficient() const noexcept { return driveCoefficient; }

private:
    float smoothedGain = 1.0f;
    float gainTarget = 1.0f;
    float gainTargetVolume = 0.0f;
    bool gainStarted = false;
    float smoothedDrive = 0.0f;
    float driveCoefficient = 1.0f;
    float gainCoefficient = 1.0f;
    OutputLimiter::DcBlocker dcBlocker { {}, {}, dcBlockerPole };   // both sides in its lanes 0 and 1

    // Level, drive and DC blocker over a chunk, and with `limit` the limiter and its clip in
    // the same pass.
    template <bool limit>
    void levelChain (float* left, float* right, int numSamples, float volumeDb) noexcept;
    void levelRun (float* left, float* right, int numSamples) noexcept;
    template <bool limit>
    void dcBlockRun (float* left, float* right, int numSamples) noexcept;
    void updateGainTarget (float volumeDb) noexcept;
    bool silentAndSettled (float* const* channels, int sides, int numSamples) const noexcept;

    float driveTarget = 0.0f;

    OutputLimiter limiter;
    bool limiterPrepared = false;
};
