// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputStage.h"

#include "engine/FastMath.h"

#include <algorithm>
#include <cmath>

void OutputStage::prepare (double sampleRate, int maxBlock)
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    driveCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.005 * rate)));
    gainCoefficient = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * rate)));

    juce::dsp::ProcessSpec spec;
    spec.sampleRate = rate;
    spec.maximumBlockSize = static_cast<juce::uint32> (std::max (maxBlock, 1));
    spec.numChannels = 2;
    limiter.prepare (spec);
    limiter.setThreshold (limiterThresholdDb);
    limiter.setRelease (limiterReleaseMs);
    limiterPrepared = true;

    reset();
}

void OutputStage::reset() noexcept
{
    dcBlockers = {};
    smoothedDrive = 0.0f;
    gainStarted = false;
    // Without this the limiter's make-up gain would glide for a millisecond from the value
    // of its default threshold to that of ours.
    if (limiterPrepared)
        limiter.reset();
}

void OutputStage::process (float* const* channels, int numChannels, int numSamples,
                           float volumeDb, float dipStartGain, float dipEndGain) noexcept
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    applySwitchDip (channels, numChannels, numSamples, dipStartGain, dipEndGain);
    applyLevelAndDrive (channels, numChannels, numSamples, volumeDb);
    applyLimiterAndClip (channels, numChannels, numSamples);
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

    const float driveTarget = std::clamp (volumeDb / 6.0f, 0.0f, 1.0f);
    const int sides = std::min (numChannels, 2);

    for (int i = 0; i < numSamples; ++i)
    {
        smoothedGain += (gainTarget - smoothedGain) * gainCoefficient;
        smoothedDrive += (driveTarget - smoothedDrive) * driveCoefficient;

        const float e = smoothedDrive;
        const bool driven = e > 0.0005f;
        float d = 0.0f, t = 0.0f, invSlope = 1.0f, amount = 0.0f;
        if (driven)
        {
            // tanh(y + d) - tanh(d), rescaled so the slope at zero stays 1: a slightly
            // asymmetric saturation that leaves quiet signals at their level.
            d = 0.3f * e;
            t = FastMath::tanh (d);
            invSlope = 1.0f / (1.0f - t * t);
            amount = std::min (4.0f * e, 1.0f);
        }

        for (int ch = 0; ch < sides; ++ch)
        {
            float y = smoothedGain * channels[ch][i];
            if (driven)
                y = y + amount * ((FastMath::tanh (y + d) - t) * invSlope - y);

            auto& dc = dcBlockers[(size_t) ch];
            float out = y - dc.previousInput + dcBlockerPole * dc.previousOutput;
            if (! std::isfinite (out))
                out = 0.0f;
            // A non-finite input must not stay in the blocker's memory, or every later
            // sample would come out non-finite too.
            dc.previousInput = std::isfinite (y) ? y : 0.0f;
            dc.previousOutput = out;
            channels[ch][i] = out;
        }
    }
}

void OutputStage::applyLimiterAndClip (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (limiterPrepared)
    {
        juce::dsp::AudioBlock<float> block (channels, static_cast<size_t> (std::min (numChannels, 2)),
                                            static_cast<size_t> (numSamples));
        limiter.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    for (int ch = 0; ch < numChannels; ++ch)
        juce::FloatVectorOperations::clip (channels[ch], channels[ch], -1.0f, 1.0f, numSamples);
}

void OutputStage::diffuseVoice (float* left, float* right, int numSamples, float fb,
                                AllPassDiffuser& leftDiffuser, AllPassDiffuser& rightDiffuser) noexcept
{
    if (! (fb > 0.01f))
        return;

    const float dry = 1.0f - fb;
    const float combFeedback = std::min (0.98f * fb, 0.97f);
    const auto diffuse = [&] (float* side, AllPassDiffuser& diffuser)
    {
        float wet[AllPassDiffuser::maxRun];
        for (int start = 0; start < numSamples; start += AllPassDiffuser::maxRun)
        {
            const int n = std::min (AllPassDiffuser::maxRun, numSamples - start);
            diffuser.process (side + start, wet, n, combFeedback);
            for (int i = 0; i < n; ++i)
                side[start + i] = side[start + i] * dry + fb * wet[i];
        }
    };
    diffuse (left, leftDiffuser);
    diffuse (right, rightDiffuser);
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
