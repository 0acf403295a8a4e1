// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-processor realtime factors: seconds of audio rendered per second of CPU,
// at 48 kHz in 512-sample blocks with notes held.
#include <benchmark/benchmark.h>

#include "QuillProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A 20-second stereo test sample: a chord with a pulse, written once per run.
juce::File benchSample()
{
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile ("quill-bench.wav");
        juce::AudioBuffer<float> buffer (2, (int) rate * 20);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const double pulse = std::exp (-8.0 * std::fmod (t, 0.5));
            const float v = (float) (0.3 * pulse * (std::sin (2 * juce::MathConstants<double>::pi * 130.81 * t)
                                                    + 0.5 * std::sin (2 * juce::MathConstants<double>::pi * 196.0 * t)));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v * 0.9f);
        }
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

struct Setting
{
    std::vector<std::pair<const char*, float>> values;
    const char* lfoAssign;
    int notes;
};

void set (QuillProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void runSetting (benchmark::State& state, const Setting& setting)
{
    juce::ScopedJuceInitialiser_GUI juce;
    QuillProcessor processor;
    processor.prepareToPlay (rate, block);
    if (! processor.loadSample (benchSample()))
    {
        state.SkipWithError ("the sample did not load");
        return;
    }
    for (const auto& [id, value] : setting.values)
        set (processor, id, value);
    processor.lfoBank.setAssignmentsFromText (setting.lfoAssign);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer notes, none;
    const int chord[] = { 48, 55, 60, 64, 67, 72, 76, 79 };
    for (int i = 0; i < setting.notes; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, chord[i], (juce::uint8) 100), 0);
    processor.processBlock (buffer, notes);

    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_x"] = benchmark::Counter (block / rate, benchmark::Counter::kIsIterationInvariantRate);
}

void plain (benchmark::State& state)
{
    runSetting (state, { { { "unisonCount", 1 }, { "filterEnabled", 0 }, { "feedback", 0 } }, "", 1 });
}

void factoryLike (benchmark::State& state)
{
    runSetting (state, { { { "unisonCount", 3 }, { "filterEnabled", 1 }, { "saturation", 19 }, { "feedback", 8 },
                           { "filterFreq", 900 }, { "envAttack", 50 }, { "envRelease", 2000 } },
                         "feedback:4 filterFreq:2 grainSize:1", 4 });
}

void worstCase (benchmark::State& state)
{
    runSetting (state, { { { "unisonCount", 4 }, { "unisonDetune", 1 }, { "saturation", 100 }, { "filterEnabled", 1 },
                           { "filterMode", 2 }, { "filterEnvAmt", 1 }, { "filterKeytrack", 1 }, { "feedback", 100 },
                           { "crossfade", 100 } },
                         "crossfade:3 envDecay:4 feedback:1 filterFreq:2 filterRes:3 glide:4 grainSize:1 unisonSpread:2", 8 });
}
} // namespace

BENCHMARK (plain)->Name ("realtime/plain")->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (factoryLike)->Name ("realtime/factory-like")->Unit (benchmark::kMicrosecond)->MinTime (2.0);
BENCHMARK (worstCase)->Name ("realtime/worst case")->Unit (benchmark::kMicrosecond)->MinTime (2.0);

BENCHMARK_MAIN();
