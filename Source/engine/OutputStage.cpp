// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputStage.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace
{
    using Lanes = OutputLimiter::Lanes;

    constexpr int run = 64;

    // value += (target - value) * coefficient per sample into out; false when the first step
    // already leaves the value as it is (then every later one does too and out is not written).
    inline bool ramp (float& value, float target, float coefficient, float* out, int numSamples) noexcept
    {
        if (value + (target - value) * coefficient == value)
            return false;
        float v = value;
        for (int i = 0; i < numSamples; ++i)
        {
            v += (target - v) * coefficient;
            out[i] = v;
        }
        value = v;
        return true;
    }

    inline void advance (float& value, float target, float coefficient, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float next = value + (target - value) * coefficient;
            if (next == value)
                return;
            value = next;
        }
    }

    constexpr float driveFloor = 0.0005f;

    // The warm drive on one side, per sample parameters in arrays: y + amount ((tanh (y + d) - t)
    // / (1 - t^2) - y) where e > 0.0005, y elsewhere.
    void drive (float* y, const float* e, const float* d, const float* t, const float* invSlope,
                const float* amount, int numSamples) noexcept
    {
        float shifted[run];
        for (int i = 0; i < numSamples; ++i)
            shifted[i] = y[i] + d[i];
        FastMath::tanh (shifted, shifted, numSamples);
        for (int i = 0; i < numSamples; ++i)
        {
            const float driven = y[i] + amount[i] * ((shifted[i] - t[i]) * invSlope[i] - y[i]);
            y[i] = e[i] > driveFloor ? driven : y[i];
        }
    }
}

void OutputStage::prepare (double sampleRate, int maxBlock)
{
    juce::ignoreUnused (maxBlock);
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    driveCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.005 * rate)));
    gainCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * rate)));

    limiter.prepare (rate, limiterThresholdDb, limiterReleaseMs);
    limiterPrepared = true;

    reset();
}

void OutputStage::reset() noexcept
{
    dcBlocker.previousInput = Lanes {};
    dcBlocker.previousOutput = Lanes {};
    smoothedDrive = 0.0f;
    gainStarted = false;
    limiter.reset();
}

void OutputStage::process (float* const* channels, int numChannels, int numSamples,
                           float volumeDb, float dipStartGain, float dipEndGain) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    applySwitchDip (channels, numChannels, numSamples, dipStartGain, dipEndGain);

    const int sides = std::min (numChannels, 2);
    float* right = sides > 1 ? channels[1] : nullptr;
    if (! limiterPrepared)
    {
        levelChain<false> (channels[0], right, numSamples, volumeDb);
        applyLimiterAndClip (channels, numChannels, numSamples);
        return;
    }

    if (silentAndSettled (channels, sides, numSamples))
    {
        // Silence in, every memory at zero: the result is silence and only the smoothers move.
        updateGainTarget (volumeDb);
        advance (smoothedGain, gainTarget, gainCoefficient, numSamples);
        advance (smoothedDrive, driveTarget, driveCoefficient, numSamples);
        for (int ch = 0; ch < sides; ++ch)
            std::fill_n (channels[ch], numSamples, 0.0f);
    }
    else
    {
        levelChain<true> (channels[0], right, numSamples, volumeDb);
    }

    // The limiter has clipped the first two channels already.
    for (int ch = sides; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clip (channels[ch], channels[ch], -1.0f, 1.0f, numSamples);
}

void OutputStage::process (juce::AudioBuffer<float>& chunk, float volumeDb, float dipStartGain, float dipEndGain) noexcept
{
    process (chunk.getArrayOfWritePointers(), chunk.getNumChannels(), chunk.getNumSamples(),
             volumeDb, dipStartGain, dipEndGain);
}

void OutputStage::applySwitchDip (float* const* channels, int numChannels, int numSamples,
                                  float startGain, float endGain) noexcept
{
    if (startGain >= 1.0f && endGain >= 1.0f)
        return;

    const int sides = std::min (numChannels, 2);
    const float step = (endGain - startGain) / static_cast<float> (std::max (numSamples, 1));
    float p = startGain;
    for (int i = 0; i < numSamples; ++i)
    {
        p += step;
        const float m = p * p * (3.0f - 2.0f * p);
        for (int ch = 0; ch < sides; ++ch)
            channels[ch][i] *= m;
    }
}

void OutputStage::applyLevelAndDrive (float* const* channels, int numChannels, int numSamples, float volumeDb) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;
    levelChain<false> (channels[0], numChannels > 1 ? channels[1] : nullptr, numSamples, volumeDb);
}

void OutputStage::applyLimiterAndClip (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (limiterPrepared && numChannels > 0)
        limiter.process (channels[0], numChannels > 1 ? channels[1] : nullptr, numSamples);

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clip (channels[ch], channels[ch], -1.0f, 1.0f, numSamples);
}

void OutputStage::updateGainTarget (float volumeDb) noexcept
{
    if (volumeDb != gainTargetVolume)
    {
        gainTargetVolume = volumeDb;
        gainTarget = std::pow (10.0f, volumeDb / 20.0f);
    }
    if (! gainStarted)
    {
        smoothedGain = gainTarget;
        gainStarted = true;
    }
    driveTarget = std::clamp (volumeDb / 6.0f, 0.0f, 1.0f);
}

bool OutputStage::silentAndSettled (float* const* channels, int sides, int numSamples) const noexcept
{
    for (int ch = 0; ch < sides; ++ch)
        if (dcBlocker.previousInput[ch] != 0.0f || dcBlocker.previousOutput[ch] != 0.0f)
            return false;
    if (! limiter.isAtRest())
        return false;

    // Either zero counts: -0 comes out of the level stage as +0 all the same.
    std::uint32_t bits = 0;
    for (int ch = 0; ch < sides; ++ch)
        for (int i = 0; i < numSamples; ++i)
            bits |= std::bit_cast<std::uint32_t> (channels[ch][i]) & 0x7fffffffu;
    return bits == 0;
}

template <bool limit>
void OutputStage::levelChain (float* left, float* right, int numSamples, float volumeDb) noexcept
{
    updateGainTarget (volumeDb);

    // A mono bus runs its left side through the pair with a silent right, whose memories are
    // put back afterwards.
    float silent[run];
    const bool mono = right == nullptr;
    const auto keptBlocker = dcBlocker;
    const auto keptLimiter = limiter.getState();

    for (int start = 0; start < numSamples; start += run)
    {
        const int n = std::min (run, numSamples - start);
        float* r = right != nullptr ? right + start : silent;
        if (mono)
            std::fill_n (silent, n, 0.0f);
        levelRun (left + start, r, n);
        dcBlockRun<limit> (left + start, r, n);
    }

    if (mono)
    {
        dcBlocker.previousInput[1] = keptBlocker.previousInput[1];
        dcBlocker.previousOutput[1] = keptBlocker.previousOutput[1];
        if constexpr (limit)
        {
            auto s = limiter.getState();
            s.envelope1[1] = keptLimiter.envelope1[1];
            s.envelope2[1] = keptLimiter.envelope2[1];
            limiter.setState (s);
        }
    }
}

// Gain and drive for up to 64 samples. Once a smoother has settled (its next step changes
// nothing) it is a constant, and without drive the level is one multiply per sample.
void OutputStage::levelRun (float* left, float* right, int n) noexcept
{
    float gains[run], drives[run];
    const bool gainMoves = ramp (smoothedGain, gainTarget, gainCoefficient, gains, n);
    const bool driveMoves = ramp (smoothedDrive, driveTarget, driveCoefficient, drives, n);

    if (gainMoves)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] *= gains[i];
            right[i] *= gains[i];
        }
    }
    else if (smoothedGain != 1.0f)   // a gain of exactly 1 changes nothing
    {
        const float g = smoothedGain;
        for (int i = 0; i < n; ++i)
        {
            left[i] *= g;
            right[i] *= g;
        }
    }

    if (! driveMoves && ! (smoothedDrive > driveFloor))
        return;

    if (! driveMoves)
        std::fill_n (drives, n, smoothedDrive);

    // tanh(y + d) - tanh(d), rescaled so the slope at zero stays 1: a slightly asymmetric
    // saturation that leaves quiet signals at their level.
    float d[run], t[run], invSlope[run], amount[run];
    for (int i = 0; i < n; ++i)
        d[i] = 0.3f * drives[i];
    if (driveMoves)
    {
        FastMath::tanh (d, t, n);
    }
    else
    {
        std::fill_n (t, n, FastMath::tanh (d[0]));
    }
    for (int i = 0; i < n; ++i)
    {
        invSlope[i] = 1.0f / (1.0f - t[i] * t[i]);
        amount[i] = std::min (4.0f * drives[i], 1.0f);
    }
    drive (left, drives, d, t, invSlope, amount, n);
    drive (right, drives, d, t, invSlope, amount, n);
}

// out = y - previous y + 0.9995 previous out, a non-finite out becoming 0 (and a non-finite y
// not kept as the previous one), both sides in the lanes of one vector. With `limit` the
// limiter runs the blocker in the same pass as its followers.
template <bool limit>
void OutputStage::dcBlockRun (float* left, float* right, int n) noexcept
{
    if constexpr (limit)
    {
        static_assert (run <= OutputLimiter::maxRun);
        limiter.processRun (&dcBlocker, left, right, n);
    }
    else
    {
        OutputLimiter::DcBlocker dc = dcBlocker;
        for (int i = 0; i < n; ++i)
        {
            const Lanes out = dc.step (Lanes { left[i], right[i], 0.0f, 0.0f });
            left[i] = out[0];
            right[i] = out[1];
        }
        dcBlocker = dc;
    }
}

void OutputStage::diffuseVoice (float* left, float* right, int numSamples, float fb,
                                AllPassDiffuser& leftDiffuser, AllPassDiffuser& rightDiffuser,
                                AllPassDiffuser::Modulation* shared) noexcept
{
    if (! (fb > 0.01f))
        return;

    const float dry = 1.0f - fb;
    const float combFeedback = std::min (0.98f * fb, 0.97f);
    float wetLeft[AllPassDiffuser::maxRun], wetRight[AllPassDiffuser::maxRun];
    for (int start = 0; start < numSamples; start += AllPassDiffuser::maxRun)
    {
        const int n = std::min (AllPassDiffuser::maxRun, numSamples - start);
        float* l = left + start;
        float* r = right + start;
        AllPassDiffuser::processPair (leftDiffuser, rightDiffuser, l, r, wetLeft, wetRight, n, combFeedback, shared);
        for (int i = 0; i < n; ++i)
        {
            l[i] = l[i] * dry + fb * wetLeft[i];
            r[i] = r[i] * dry + fb * wetRight[i];
        }
    }
}

void OutputStage::copyMixToOutput (const float* mixLeft, const float* mixRight,
                                   float* const* output, int numOutputChannels, int numSamples) noexcept
{
    if (output == nullptr || numSamples <= 0)
        return;
    if (numOutputChannels >= 1 && mixLeft != nullptr)
        juce::FloatVectorOperations::copy (output[0], mixLeft, numSamples);
    if (numOutputChannels >= 2 && mixRight != nullptr)
        juce::FloatVectorOperations::copy (output[1], mixRight, numSamples);
}
