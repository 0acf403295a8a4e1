// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/OutputLimiter.h"

#include <algorithm>

namespace
{
    // juce::dsp::BallisticsFilter: exp (-2 pi 1000 / rate / time in ms), 0 below a microsecond.
    float followerCoefficient (double sampleRate, float timeMs) noexcept
    {
        const double expFactor = -2.0 * 3.14159265358979323846 * 1000.0 / sampleRate;
        return timeMs < 1.0e-3f ? 0.0f : static_cast<float> (std::exp (expFactor / timeMs));
    }

    // juce::dsp::Compressor's threshold and exponent, juce::Decibels's -200 dB floor included.
    OutputLimiter::Stage makeStage (double sampleRate, float thresholdDb, float ratio, float attackMs, float releaseMs) noexcept
    {
        OutputLimiter::Stage s;
        s.attack = followerCoefficient (sampleRate, attackMs);
        s.release = followerCoefficient (sampleRate, releaseMs);
        s.threshold = thresholdDb > -200.0f ? std::pow (10.0f, thresholdDb * 0.05f) : 0.0f;
        s.thresholdInverse = 1.0f / s.threshold;
        s.exponent = 1.0f / ratio - 1.0f;
        return s;
    }
}

void OutputLimiter::prepare (double sampleRate, float thresholdDb, float releaseMs) noexcept
{
    const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    first = makeStage (rate, -10.0f, 4.0f, 2.0f, 200.0f);
    second = makeStage (rate, thresholdDb, 1000.0f, 0.001f, releaseMs);

    const float ratioInverse = 1.0f / 4.0f;
    outputGain = static_cast<float> (std::pow (10.0, 10.0 * (1.0 - ratioInverse) / 40.0));
    outputGain *= -thresholdDb > -100.0f ? std::pow (10.0f, -thresholdDb * 0.05f) : 0.0f;
    reset();
}

bool OutputLimiter::isAtRest() const noexcept
{
    const Lanes both = absolute (state.envelope1) + absolute (state.envelope2);
    return both[0] == 0.0f && both[1] == 0.0f;
}

void OutputLimiter::process (float* left, float* right, int numSamples) noexcept
{
    if (left == nullptr || numSamples <= 0)
        return;

    const OutputLimiter local = *this;
    State s = state;
    if (right != nullptr)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const Lanes out = local.step (s, Lanes { left[i], right[i], 0.0f, 0.0f });
            left[i] = out[0];
            right[i] = out[1];
        }
        state = s;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
        left[i] = local.step (s, Lanes { left[i], 0.0f, 0.0f, 0.0f })[0];
    // The right side saw no signal: it keeps its envelopes.
    state.envelope1[0] = s.envelope1[0];
    state.envelope2[0] = s.envelope2[0];
}
