// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-processor realtime factors: seconds of audio rendered per second of CPU,
// at 48 kHz in 512-sample blocks with notes held.
#include <benchmark/benchmark.h>

#include "QuillProcessor.h"
#include "engine/CodePaths.h"
#include "patches/PatchHooks.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 512;

// A 20-second stereo test sample: a chord with a pulse, written once per run.
juce::File benchSample()
{
    // The static is initialised by the first call alone, so the synthesis and the disk write
    // happen once and later benchmarks load the same file.
    static const juce::File file = []
    {
        auto f = juce::File::createTempFile ("quill-bench.wav");
        constexpr double rate = defaultRate;
        juce::AudioBuffer<float> buffer (2, (int) rate * 20);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = i / rate;
            // The pulse restarts every half second and has decayed to e^-4, about 0.018, just
            // before the next one.
            const double pulse = std::exp (-8.0 * std::fmod (t, 0.5));
            // The two sines add up to at most 1.5, so the peak stays below 0.45 and the 24-bit
            // file cannot clip.
            const float v = (float) (0.3 * pulse * (std::sin (2 * juce::MathConstants<double>::pi * 130.81 * t)
                                                    + 0.5 * std::sin (2 * juce::MathConstants<double>::pi * 196.0 * t)));
            buffer.setSample (0, i, v);
            buffer.setSample (1, i, v * 0.9f);
        }
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV header when it is destroyed at the end
        // of this lambda, so the file is whole before a caller gets its path.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

// What a run plays: a factory patch with its own sample (when `patch` is set) or the test
// sample, parameter values on top in their own units, LFO links, and notes held throughout.
struct Setting
{
    // Applied in list order, so a later entry for the same id replaces an earlier one.
    std::vector<std::pair<const char*, float>> values;
    // Used only when no patch is set.
    const char* lfoAssign = "";
    int notes = 1;
    const char* patch = nullptr;
    double rate = defaultRate;
    int block = defaultBlock;
    bool baseline = false; // the baseline build's loops, whatever the CPU has
    bool avx2 = false;     // the AVX2 build's loops, where the CPU has AVX-512
};

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that hosts use.
// The id must name an existing parameter.
void set (QuillProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Succeeds only when the store reports the patch as current and the processor reports a loaded
// sample, so a patch without its sample also makes the run skip.
bool loadFactoryPatch (QuillProcessor& processor, const juce::String& name)
{
    brume::ui::PresetStore store (processor.apvts, "quillmere");
    setUpPatchStore (store, processor);
    const int index = store.factoryNames().indexOf (name);
    // indexOf gives -1 for an unknown name, and the entry at index 0 is refused as well.
    if (index <= 0)
        return false;
    store.loadFactory (index);
    return store.current() == name && processor.sampleLoaded.load();
}

void runSetting (benchmark::State& state, const Setting& setting)
{
    // Holds the global code path switches for one run. It is declared before the processor, so
    // they are set before the processor is constructed and cleared only after it is destroyed, on
    // the early return too. Without the reset, one benchmark's choice would carry over into the
    // next.
    struct PathsChosen
    {
        PathsChosen (bool baseline, bool avx2)
        {
            CodePaths::baselineOnly = baseline;
            CodePaths::avx2Ceiling = avx2;
        }
        ~PathsChosen()
        {
            CodePaths::baselineOnly = false;
            CodePaths::avx2Ceiling = false;
        }
    } pathsChosen (setting.baseline, setting.avx2);
    // Must outlive the processor, which therefore comes after it.
    juce::ScopedJuceInitialiser_GUI juce;
    QuillProcessor processor;
    processor.prepareToPlay (setting.rate, setting.block);
    const bool loaded = setting.patch != nullptr ? loadFactoryPatch (processor, setting.patch)
                                                 : processor.loadSample (benchSample());
    if (! loaded)
    {
        // SkipWithError only marks the run as failed; leaving the function takes the explicit
        // return.
        state.SkipWithError ("the patch or its sample did not load");
        return;
    }
    // Comes after loading, so these values override whatever the patch has set.
    for (const auto& [id, value] : setting.values)
        set (processor, id, value);
    if (setting.patch == nullptr)
        processor.lfoBank.setAssignmentsFromText (setting.lfoAssign);

    juce::AudioBuffer<float> buffer (2, setting.block);
    juce::MidiBuffer notes, none;
    // Eight pitches are available, so a setting may ask for at most eight notes.
    const int chord[] = { 48, 55, 60, 64, 67, 72, 76, 79 };
    for (int i = 0; i < setting.notes; ++i)
        notes.addEvent (juce::MidiMessage::noteOn (1, chord[i], (juce::uint8) 100), 0);
    // The note-ons go through in one untimed block. No note-off ever follows, and the timed blocks
    // get empty MIDI, so the notes stay held.
    processor.processBlock (buffer, notes);

    for (auto _ : state)
    {
        processor.processBlock (buffer, none);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // The value is the audio time of one block, which this flag multiplies by the iterations and
    // divides by CPU time. A 512-sample block at 48 kHz lasts about 10.67 ms, so 0.1067 ms of CPU
    // per block reads as 100.
    state.counters["realtime_x"] = benchmark::Counter (setting.block / setting.rate, benchmark::Counter::kIsIterationInvariantRate);
}

const Setting plainSetting { { { "unisonCount", 1 }, { "filterEnabled", 0 }, { "feedback", 0 } }, "", 1 };

const Setting factoryLikeSetting { { { "unisonCount", 3 }, { "filterEnabled", 1 }, { "saturation", 19 }, { "feedback", 8 },
                                     { "filterFreq", 900 }, { "envAttack", 50 }, { "envRelease", 2000 } },
                                   "feedback:4 filterFreq:2 grainSize:1", 4 };

const Setting worstSetting { { { "unisonCount", 4 }, { "unisonDetune", 1 }, { "saturation", 100 }, { "filterEnabled", 1 },
                               { "filterMode", 2 }, { "filterEnvAmt", 1 }, { "filterKeytrack", 1 }, { "feedback", 100 },
                               { "crossfade", 100 } },
                             "crossfade:3 envDecay:4 feedback:1 filterFreq:2 filterRes:3 glide:4 grainSize:1 unisonSpread:2", 8 };

// The worst case with every grain-level option a user can add on top: fades, short grains,
// a new shuffle each pass, random windows and the steepest high-pass.
Setting worstReachable()
{
    auto s = worstSetting;
    // The copied list already holds filterMode 2; the 5 appended here is applied later and wins.
    s.values.insert (s.values.end(), { { "fadeIn", 50 }, { "fadeOut", 50 }, { "grainSize", 10 }, { "sliceMode", 2 },
                                       { "winRandom", 1 }, { "filterMode", 5 } });
    return s;
}

// Like the helpers below, it changes its own copy, so the shared setting constants can be reused
// for other variants.
Setting withBlock (Setting s, int block)
{
    s.block = block;
    return s;
}

Setting onBaseline (Setting s)
{
    s.baseline = true;
    return s;
}

Setting onAvx2 (Setting s)
{
    s.avx2 = true;
    return s;
}

Setting withRate (Setting s, double rate)
{
    s.rate = rate;
    return s;
}

const Setting krakowSetting { {}, "", 1, "krakow" };
const Setting portoSetting { {}, "", 4, "porto" };

// Called from main, when the settings at namespace scope have already been constructed.
void registerAll()
{
    const std::pair<const char*, Setting> settings[] = {
        { "realtime/plain", plainSetting },
        { "realtime/factory-like", factoryLikeSetting },
        { "realtime/worst case", worstSetting },
        { "realtime/worst reachable", worstReachable() },
        { "realtime/krakow, 1 note", krakowSetting },
        { "realtime/porto, 4 notes", portoSetting },
        { "realtime/worst case, 16-sample blocks", withBlock (worstSetting, 16) },
        { "realtime/porto, 16-sample blocks", withBlock (portoSetting, 16) },
        { "realtime/porto, 96 kHz", withRate (portoSetting, 96000.0) },
        { "realtime/worst case, baseline build", onBaseline (worstSetting) },
        { "realtime/worst case, AVX2 build", onAvx2 (worstSetting) },
    };
    // Each lambda captures its own copy of the setting, because this local array is gone by the
    // time the benchmarks run.
    for (const auto& [name, setting] : settings)
        benchmark::RegisterBenchmark (name, [setting = setting] (benchmark::State& state) { runSetting (state, setting); })
            ->Unit (benchmark::kMicrosecond)
            ->MinTime (2.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Registration has to come before the run call, which picks from the benchmarks registered so
    // far.
    registerAll();
    benchmark::Initialize (&argc, argv);
    // An argument the library does not know ends the program with status 1 before anything is
    // measured.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
