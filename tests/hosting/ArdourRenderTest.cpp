// SPDX-License-Identifier: GPL-3.0-or-later
// The built plug-ins in a real host: Ardour plays MIDI through the LV2 and the VST3, with the
// state loaded from each format's preset (after the track is made, or with it), and the result
// is set against quillmere-render of the same patch, sample, MIDI and tempo.
#include <gtest/gtest.h>

#include "ArdourSession.h"
#include "QuillProcessor.h"
#include "RenderOptions.h"
#include "RenderSetup.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace quilltest::ardour;

// The fixture makes a tone, a patch and a MIDI file in a folder of its own, then renders them
// twice: once through the command-line renderer and once through Ardour, for each plug-in format.
// Both sides start from one state blob, kept as a preset for the host and written as XML for the
// renderer, so a difference points at the hosting. The first test compares the two sample by
// sample; the second measures how the level moves in each.
constexpr double rate = 48000.0;
constexpr double tempo = 90.0;
// At 90 bpm this is 6 quarter notes. Note times in the tests are in quarters, so 6.0 fills the
// whole render.
constexpr double seconds = 4.0;

// A steady stereo tone, so that any movement of the level comes from the instrument.
juce::File writeToneSample (const juce::File& folder)
{
    const auto file = folder.getChildFile ("tone.wav");
    // Three seconds of 220 Hz are 660 whole cycles, so the end of the file meets its start without
    // a jump.
    const int frames = (int) (rate * 3.0);
    juce::AudioBuffer<float> buffer (2, frames);
    for (int i = 0; i < frames; ++i)
    {
        const auto v = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate));
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v * 0.9f);
    }
    juce::WavAudioFormat wav;
    // The writer takes over the file stream. Both go when the function returns, which completes
    // the header and closes the file before a caller can open it.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}

juce::File writeMidi (const juce::File& folder, const std::vector<Note>& notes)
{
    constexpr int ticks = 960;
    juce::MidiMessageSequence track;
    // MIDI tempo is given in microseconds per quarter: 60000000 / 90 rounds to 666667.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60.0e6 / tempo)), 0.0);
    for (const auto& n : notes)
    {
        // Quarters become ticks here: a note at 2.0 that lasts 1.5 starts at tick 1920 and ends at
        // tick 3360.
        track.addEvent (juce::MidiMessage::noteOn (1, n.pitch, (juce::uint8) n.velocity), n.start * ticks);
        track.addEvent (juce::MidiMessage::noteOff (1, n.pitch), (n.start + n.length) * ticks);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticks);
    midi.addTrack (track);
    const auto file = folder.getChildFile ("notes.mid");
    juce::FileOutputStream out (file);
    // JUCE opens an existing file for appending, so the stream goes back to the start and cuts off
    // old content.
    out.setPosition (0);
    out.truncate();
    midi.writeTo (out);
    return file;
}

// Parameter values by ID, as the renderer's options take them, and the LFO links as text:
// "volume:1" puts the first LFO on the volume.
struct Patch
{
    std::vector<std::pair<juce::String, double>> sets;
    juce::String lfoAssign;
};

class ArdourRender : public ::testing::TestWithParam<Format>
{
protected:
    // Ardour's absence is a failure and not a skip, and as a fatal one it keeps the test body from
    // running. The folder name holds the format and a random part, so the LV2 and VST3 cases never
    // share files.
    void SetUp() override
    {
        ASSERT_TRUE (luaTool().isNotEmpty()) << installHint();
        folder = juce::File (std::getenv ("QUILL_TEST_HOME")).getChildFile ("ardour")
                     .getChildFile (juce::String (formatName (GetParam())) + "-" + juce::Uuid().toString());
        folder.createDirectory();
        sample = writeToneSample (folder);
    }

    void TearDown() override
    {
        // After a failure the folder stays, with the script, logs and audio in it to look at.
        if (! HasFailure())
            folder.deleteRecursively();
    }

    // The patch as a file, and the state that the presets carry.
    juce::File makePatch (const Patch& patch, juce::MemoryBlock& state)
    {
        RenderOptions options;
        options.patch = "init";
        options.sample = sample.getFullPathName();
        options.sets = patch.sets;
        QuillProcessor processor;
        juce::String error;
        EXPECT_TRUE (setUpInstrument (processor, options, error)) << error;
        // The links are written straight into the state tree and then loaded, after the general
        // setup and before the state is taken. The blob is captured last so that it holds both the
        // parameters and the links.
        processor.apvts.state.setProperty ("lfoAssign", patch.lfoAssign, nullptr);
        processor.loadLfoLinks();
        processor.getStateInformation (state);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        const auto file = folder.getChildFile ("hosted.patch");
        file.replaceWithText (xml->toString());
        return file;
    }

    juce::AudioBuffer<float> renderReference (const juce::File& patch, const juce::File& midi)
    {
        const auto out = folder.getChildFile ("reference.wav");
        juce::ChildProcess child;
        const juce::StringArray args { QUILL_RENDER_EXE, "--patch", patch.getFullPathName(), "--sample", sample.getFullPathName(),
                                       "--midi", midi.getFullPathName(), "--tempo", juce::String (tempo),
                                       "--rate", juce::String (rate), "--tail", juce::String (seconds),
                                       "--bits", "32", "--quiet", "-o", out.getFullPathName() };
        EXPECT_TRUE (child.start (args));
        // Reading the output first waits for the program to finish and drains its pipe, so it
        // cannot stall on a full one, and the exit code is ready afterwards.
        const auto text = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << text;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        // No readable file gives an empty buffer; the tests assert on the channel count before
        // they touch a sample.
        if (reader == nullptr)
            return {};
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // Runs one job and checks each stage of it, with Ardour's log in the message. These checks are
    // not fatal, so the result comes back even after a failure, and the callers must check the
    // audio themselves.
    Result renderInArdour (const juce::MemoryBlock& state, const std::vector<Note>& notes, bool presetAtCreation = false,
                           const juce::String& watched = {})
    {
        Job job;
        job.format = GetParam();
        job.folder = folder;
        job.state = state;
        job.notes = notes;
        job.tempo = tempo;
        job.seconds = seconds;
        job.rate = rate;
        job.presetAtCreation = presetAtCreation;
        job.watched = watched;
        auto result = render (job);
        EXPECT_TRUE (result.finished) << "Ardour did not finish within " << job.timeoutSeconds << " s:\n" << result.log;
        EXPECT_TRUE (result.presetLoaded) << result.log;
        EXPECT_TRUE (result.exported) << result.log;
        EXPECT_TRUE (result.closed) << result.log;
        EXPECT_EQ (result.exitCode, 0u) << result.log;
        return result;
    }

    juce::File folder, sample;
};

// The level of every 10 ms frame of the left channel.
std::vector<double> envelope (const juce::AudioBuffer<float>& audio, int frames)
{
    // 480 frames at 48 kHz. A last piece shorter than that is dropped, so 4 s give 400 levels.
    const int hop = (int) (rate * 0.01);
    std::vector<double> levels;
    for (int start = 0; start + hop <= frames; start += hop)
    {
        double sum = 0.0;
        for (int i = start; i < start + hop; ++i)
            sum += (double) audio.getSample (0, i) * audio.getSample (0, i);
        levels.push_back (std::sqrt (sum / hop));
    }
    return levels;
}

// The lag (in seconds) between 0.25 s and 1.5 s at which the level repeats best.
double levelPeriod (const std::vector<double>& levels)
{
    // The mean is taken off first, or the steady part of the level would outweigh its movement in
    // the products below.
    double mean = 0.0;
    for (auto v : levels)
        mean += v;
    mean /= (double) levels.size();

    double bestLag = 0.0, best = -1.0e30;
    // Lags count 10 ms frames, so 25 to 150 is 0.25 s to 1.5 s. They also stay below half the
    // data, so that at least half of the levels are compared at each lag.
    for (int lag = 25; lag <= 150 && lag < (int) levels.size() / 2; ++lag)
    {
        double sum = 0.0;
        for (size_t i = 0; i + (size_t) lag < levels.size(); ++i)
            sum += (levels[i] - mean) * (levels[i + (size_t) lag] - mean);
        // Long lags have fewer pairs, so the sum is divided by their number; otherwise short lags
        // would win by size alone.
        sum /= (double) (levels.size() - (size_t) lag);
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag * 0.01;
}

// For amplitudes, hence the factor 20: a ratio of 4 is about 12 dB.
double decibels (double ratio) { return 20.0 * std::log10 (ratio); }

TEST_P (ArdourRender, PlaysAPatchAsTheRendererDoes)
{
    const std::vector<Note> notes { { 57, 0.0, 2.0, 100 }, { 64, 2.0, 1.5, 90 }, { 60, 4.0, 1.5, 110 } };
    juce::MemoryBlock state;
    const auto patch = makePatch ({ { { "volume", -6.0 }, { "filterEnabled", 1.0 }, { "filterFreq", 2500.0 } }, {} }, state);
    const auto reference = renderReference (patch, writeMidi (folder, notes));
    // Ardour's view of a VST3's parameters follows the preset (the filter is off by default);
    // the LV2's controls are ports of the host's own.
    const bool vst3 = GetParam() == Format::vst3;
    // The label is only given for the VST3. The blank label for the LV2 leaves watchedValue
    // unchecked below.
    const auto hosted = renderInArdour (state, notes, false, vst3 ? "filter on" : "");
    if (vst3)
    {
        EXPECT_EQ (hosted.watchedValue, 1.0) << hosted.log;
    }
    ASSERT_GE (hosted.audio.getNumChannels(), 2);
    ASSERT_GE (reference.getNumChannels(), 2);

    const int frames = juce::jmin (hosted.audio.getNumSamples(), reference.getNumSamples());
    // At least 187200 frames must overlap, so a render cut short cannot pass by being compared
    // over a few samples.
    ASSERT_GE (frames, (int) (rate * (seconds - 0.1)));

    double worst = 0.0, signal = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            // No alignment is attempted, so a render that starts late shows up as a difference
            // too.
            worst = juce::jmax (worst, (double) std::abs (hosted.audio.getSample (ch, i) - reference.getSample (ch, i)));
            signal = juce::jmax (signal, (double) std::abs (reference.getSample (ch, i)));
        }
    // Guards against two silent renders agreeing. The limit below is one thousandth of full scale,
    // or -60 dB.
    EXPECT_GT (signal, 0.05);
    EXPECT_LT (worst, 1.0e-3) << "peak " << signal;
}

TEST_P (ArdourRender, SyncedLfoRunsAtTheHostTempo)
{
    // A quarter-note sine on the volume: one cycle per beat, 2/3 s at 90 bpm.
    const std::vector<Note> notes { { 57, 0.0, 6.0, 100 } };
    juce::MemoryBlock state;
    const auto patch = makePatch ({ { { "volume", -12.0 }, { "lfo1Sync", 1.0 }, { "lfo1Rate", 0.43 }, { "lfo1Depth", 0.6 }, { "lfo1Shape", 0.0 } },
                                    "volume:1" },
                                  state);
    const auto reference = renderReference (patch, writeMidi (folder, notes));
    // Here the preset comes with the new track.
    const auto hosted = renderInArdour (state, notes, true);
    ASSERT_GE (hosted.audio.getNumChannels(), 1);

    const double beat = 60.0 / tempo;
    // The renderer is held to the same measurements as the host. If both fail, the cause is likely
    // in the patch or the instrument; if only Ardour does, it lies in the hosting.
    for (const auto* audio : { &reference, &hosted.audio })
    {
        const auto name = audio == &reference ? "renderer" : "Ardour";
        const int frames = juce::jmin (audio->getNumSamples(), (int) (rate * seconds));
        ASSERT_GT (frames, (int) rate) << name;
        // From half a second on, after the attack.
        auto levels = envelope (*audio, frames);
        // Removes 50 levels of 10 ms each. The assertion above guarantees about 100, so the range
        // exists.
        levels.erase (levels.begin(), levels.begin() + 50);
        const auto [low, high] = std::minmax_element (levels.begin(), levels.end());
        // The floor keeps a silent trough from dividing by zero. 12 dB asks the loudest frame to
        // be about four times the quietest.
        EXPECT_GT (decibels (*high / juce::jmax (*low, 1.0e-9)), 12.0) << name;
        // Lags are whole frames, so the nearest to 0.667 s is 0.67 s; the tolerance allows two
        // frames.
        EXPECT_NEAR (levelPeriod (levels), beat, 0.02) << name;
    }
}

// Runs every test of the fixture once per format, and names each case after the format.
INSTANTIATE_TEST_SUITE_P (Formats, ArdourRender, ::testing::Values (Format::lv2, Format::vst3),
                          [] (const auto& test) { return std::string (formatName (test.param)); });
} // namespace
