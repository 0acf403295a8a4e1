// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/LfoClock.h"

#include "kit/lfo/Shapes.h"
#include "kit/lfo/SyncDivisions.h"

#include <algorithm>
#include <cmath>

namespace brume::lfo
{
namespace
{
    constexpr double fallbackRate = 48000.0;
    constexpr double fallbackBpm = 120.0;
    // The largest float below 1: a double phase just under 1 must not round up to 1.0f,
    // where the step shapes would leave -1..1.
    constexpr float maxFloatPhase = 0.99999994f;
} // namespace

LfoClock::LfoClock (juce::AudioProcessorValueTreeState& tree, int n)
    : shapeRaw (tree.getRawParameterValue (Bank::pid (n, "Shape"))),
      rateRaw (tree.getRawParameterValue (Bank::pid (n, "Rate"))),
      syncRaw (tree.getRawParameterValue (Bank::pid (n, "Sync"))),
      depthRaw (tree.getRawParameterValue (Bank::pid (n, "Depth"))),
      uniRaw (tree.getRawParameterValue (Bank::pid (n, "Uni")))
{
    randomValues.randomState = seedFor (n);
}

uint32_t LfoClock::seedFor (int n) noexcept
{
    return 0x01234567u - static_cast<uint32_t> (n - 1) * 0x61C88647u;
}

float LfoClock::readRaw (const std::atomic<float>* raw) noexcept
{
    return raw != nullptr ? raw->load (std::memory_order_relaxed) : 0.0f;
}

void LfoClock::resolve (const Bank& bank) noexcept
{
    depthSource = bank.source (depthRaw);
    shapeSource = bank.source (shapeRaw);
    rateSource = bank.source (rateRaw);
    resolved = true;
}

void LfoClock::advance (Bank& bank, int index, const LfoTransport& transport, int chunkOffset, int numSamples,
                        double sampleRate) noexcept
{
    if (numSamples <= 0)
        return;

    const double sr = sampleRate > 1.0 ? sampleRate : fallbackRate;
    const double bpm = transport.bpm > 0.0 ? transport.bpm : fallbackBpm;
    const double n = static_cast<double> (numSamples);

    // 1. settings, seen through the bank so they can be glided and modulated themselves
    if (! resolved)
        resolve (bank);
    const float depth = depthRaw != nullptr ? bank.value (depthSource) : 0.0f;
    const float shape = shapeRaw != nullptr ? bank.value (shapeSource) : 0.0f;
    const float rate = rateRaw != nullptr ? bank.value (rateSource) : 0.0f;
    const bool sync = readRaw (syncRaw) > 0.5f;

    // 2. phase
    const double oldPhase = currentPhase;
    double increment = 0.0;
    double newPhase = 0.0;

    if (sync)
    {
        const double beats = syncDivisionBeats[(size_t) syncDivisionIndex (rate)];

        if (transport.playing)
        {
            const double q = transport.quarterNote + (chunkOffset / sr) * (bpm / 60.0);
            newPhase = std::fmod (q / beats, 1.0);

            if (newPhase < 0.0)
                newPhase += 1.0;

            increment = newPhase - oldPhase;

            if (increment < -0.5)
                increment += 1.0;
        }
        else
        {
            // The same chunk length, rate, tempo and division step the phase by the same amount.
            if (! (numSamples == stepSamples && sr == stepRate && bpm == stepBpm && beats == stepBeats))
            {
                stepSamples = numSamples;
                stepRate = sr;
                stepBpm = bpm;
                stepBeats = beats;
                syncStep = (n / sr) * (bpm / 60.0) / beats;
            }
            increment = syncStep;
            newPhase = oldPhase + increment;
        }
    }
    else
    {
        if (rate != rateSeen)
        {
            rateSeen = rate;
            rateSeenHz = freeRateHz (rate);
        }
        if (! (numSamples == chunkSamples && sr == chunkRate))
        {
            chunkSamples = numSamples;
            chunkRate = sr;
            chunkSeconds = n / sr;
        }
        increment = chunkSeconds * rateSeenHz;
        newPhase = oldPhase + increment;
    }

    // Whatever the transport held, the clock's state stays a number: a step that is not one
    // leaves the phase where it was.
    if (! (std::isfinite (newPhase) && std::isfinite (increment)))
    {
        newPhase = oldPhase;
        increment = 0.0;
    }

    // 3.-4. a new random value per cycle
    uint32_t randomState = randomValues.randomState;

    if (! (newPhase >= oldPhase && newPhase < 1.0))
    {
        randomValues.previous = randomValues.current;
        randomValues.current = drawRandom (randomState);
    }

    // 5. phase
    // (a phase strictly between 0 and 1 is its own fraction: floor gives 0, and x - 0 is x;
    // zero itself goes through floor, which turns -0 into +0)
    currentPhase = newPhase > 0.0 && newPhase < 1.0 ? newPhase : newPhase - std::floor (newPhase);

    // 6. drift: a slow random walk
    const float r = drawRandom (randomState);
    const double drift = (std::sqrt (std::max (increment, 0.0)) * r * 0.9 + randomValues.drift) * 0.9995;
    randomValues.drift = static_cast<float> (std::clamp (drift, -1.0, 1.0));

    // 7. noise: fresh every chunk
    randomValues.noise = drawRandom (randomState);
    randomValues.randomState = randomState;

    // 8. shape, blended between neighbouring shapes
    const float s = std::clamp (shape, 0.0f, 1.0f) * 17.0f;
    const int k = static_cast<int> (s);
    const float x = std::min (static_cast<float> (currentPhase), maxFloatPhase);
    float out = 0.0f;

    if (k >= 17)
    {
        out = randomValues.noise;
    }
    else
    {
        out = frameValue (k, x, &randomValues);
        const float f = s - static_cast<float> (k);

        if (f > 0.0f)
            out += f * (frameValue (k + 1, x, &randomValues) - out);
    }

    // 9. unipolar
    if (readRaw (uniRaw) > 0.5f)
        out += 1.0f;

    // 10. publish
    lastOutput = out;

    if (index >= 0 && index < Bank::maxLfos)
    {
        bank.uiLfoOutput[index].store (out, std::memory_order_release);
        bank.uiLfoPhase[index].store (static_cast<float> (currentPhase), std::memory_order_release);
        bank.uiLfoDepth[index].store (depth, std::memory_order_release);
    }

    bank.setLfoOutput (index, out, depth);
}
} // namespace brume::lfo
