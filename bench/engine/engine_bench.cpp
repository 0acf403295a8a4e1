// SPDX-License-Identifier: GPL-3.0-or-later
// Realtime factor of the voices alone (grid, notes, playback, tone and diffusion; no output
// stage) at 48 kHz in chunks of 64 samples: seconds of audio per second of CPU.
#include <engine/VoiceEngine.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double rate = 48000.0;

struct Setting
{
    int notes = 1;
    float unison = 1.0f;
    float detune = 0.0f;
    float saturation = 0.0f;
    bool filter = false;
    int filterMode = 1;
    float envAmount = 0.0f;
    bool keyTrack = false;
    float diffuse = 0.0f;
    float blur = 0.0f;
};

// Everything up to the timed loop is set up once. The notes are triggered a single time, so each
// iteration renders the next second from the same sounding engine instead of starting afresh.
void renderVoices (benchmark::State& state, const Setting& s)
{
    juce::AudioBuffer<float> buffer (2, (int) rate * 10);
    // The channels differ in pitch, about 76 Hz on the left (0.01 radians per sample) and 99 Hz on
    // the right, under a shared slow sine that keeps peaks within 0.5.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (i * (0.01 + 0.003 * c)) * (float) std::sin (i * 0.00021));

    SampleView view { &buffer, rate };
    auto grid = std::make_unique<WindowGrid>();
    auto engine = std::make_unique<VoiceEngine>();
    engine->prepare (rate);

    EngineParams p;
    p.sampleRate = rate;
    p.unisonCount = p.raw.unisonCount = s.unison;
    p.unisonDetune = p.raw.unisonDetune = s.detune;
    p.saturation = s.saturation;
    p.filterEnabled = s.filter ? 1.0f : 0.0f;
    p.filterMode = (float) s.filterMode;
    p.filterEnvAmt = s.envAmount;
    p.filterKeytrack = s.keyTrack ? 1.0f : 0.0f;
    p.feedback = s.diffuse;
    p.crossfade = s.blur;
    p.envDecay = 2000.0f;
    p.envSustain = 0.7f;
    grid->buildSlices (120.0f, view, p.grid.raw);

    // The notes start inside a chunk that has already begun, with the grid built. They are stacked
    // three semitones apart, so eight of them span 48 to 69.
    engine->beginChunk (p, view, *grid);
    for (int k = 0; k < s.notes; ++k)
        engine->triggerVoice (k, 48 + 3 * k);

    const juce::MidiBuffer none;
    const juce::ScopedNoDenormals noDenormals; // as the processor runs its blocks
    constexpr int seconds = 1;
    for (auto _ : state)
    {
        // 48000 / 64 gives exactly 750 chunks. The rate has to stay a multiple of 64, or the last
        // chunk would render past the second that the counter assumes.
        for (int done = 0; done < (int) rate * seconds; done += 64)
        {
            engine->renderChunk (p, view, *grid, none, 64);
            benchmark::DoNotOptimize (engine->mixLeft()[0]);
        }
    }
    // The rate flag divides the audio seconds by the elapsed CPU time: 50 ms of CPU per iteration
    // reads as 20.
    state.counters["realtime"] = benchmark::Counter ((double) seconds * (double) state.iterations(), benchmark::Counter::kIsRate);
}

void plain (benchmark::State& state) { renderVoices (state, {}); }

void factoryLike (benchmark::State& state)
{
    Setting s;
    s.notes = 4;
    s.unison = 3.0f;
    s.filter = true;
    s.saturation = 19.0f;
    s.diffuse = 8.0f;
    renderVoices (state, s);
}

void worstCase (benchmark::State& state)
{
    Setting s;
    s.notes = 8;
    s.unison = 4.0f;
    s.detune = 1.0f;
    s.saturation = 100.0f;
    s.filter = true;
    s.filterMode = 2;
    s.envAmount = 1.0f;
    s.keyTrack = true;
    s.diffuse = 100.0f;
    s.blur = 100.0f;
    renderVoices (state, s);
}
} // namespace

BENCHMARK (plain)->Unit (benchmark::kMillisecond);
BENCHMARK (factoryLike)->Unit (benchmark::kMillisecond);
BENCHMARK (worstCase)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
