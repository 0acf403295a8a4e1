// SPDX-License-Identifier: GPL-3.0-or-later
// Time of the tempo estimate that runs inside the sample lock on every load.
#include <benchmark/benchmark.h>

#include "engine/TempoEstimate.h"

#include <cmath>
#include <random>

namespace
{
// A drum-like loop: decaying noise bursts on every beat with quieter off-beats, over a
// low noise floor.
juce::AudioBuffer<float> drumLoop (double rate, double seconds, double tempo)
{
    juce::AudioBuffer<float> buffer (2, (int) (rate * seconds));
    // The fixed seed gives the same noise sequence on every run, so timings compare like with
    // like.
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // Samples per beat: 60 * 48000 / 112.5 = 25600.
    const double beat = 60.0 * rate / tempo;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // The burst position restarts every half beat, 12800 samples in that example; the first
        // half is the loud beat and the second the off-beat at 0.4.
        const double inBeat = std::fmod ((double) i, beat / 2.0);
        const bool onBeat = std::fmod ((double) i, beat) < beat / 2.0;
        // The decay constant is 30 ms, or 1440 samples at 48 kHz. A half beat lasts almost nine of
        // these, so each burst sinks below the 0.01 floor before the next.
        const float envelope = std::exp (-(float) (inBeat / (0.03 * rate))) * (onBeat ? 1.0f : 0.4f);
        const float value = noise (random) * (0.01f + envelope);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value * 0.5f);
    }

    return buffer;
}

void tempoEstimate60Seconds48k (benchmark::State& state)
{
    const auto buffer = drumLoop (48000.0, 60.0, 112.5);
    float tempo = 0.0f;

    for (auto _ : state)
    {
        tempo = estimateTempo (buffer, 48000.0);
        benchmark::DoNotOptimize (tempo);
    }

    // Shows the last estimate beside the timing, to be held against the 112.5 the loop was made
    // with.
    state.counters["bpm"] = tempo;
}

void tempoEstimate60SecondsNoise48k (benchmark::State& state)
{
    juce::AudioBuffer<float> buffer (1, 60 * 48000);
    std::mt19937 random (99);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    // The level steps through 1/3, 2/3 and 1, changing every 5000 samples.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (0, i, noise (random) * (float) (1 + (i / 5000) % 3) / 3.0f);

    for (auto _ : state)
        benchmark::DoNotOptimize (estimateTempo (buffer, 48000.0));
}
} // namespace

BENCHMARK (tempoEstimate60Seconds48k)->Unit (benchmark::kMillisecond);
BENCHMARK (tempoEstimate60SecondsNoise48k)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
