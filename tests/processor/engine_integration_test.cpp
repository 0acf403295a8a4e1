// SPDX-License-Identifier: GPL-3.0-or-later
// The processor driving its engine: sound at any rate and block size, silence while the sample
// is locked, sample swaps while playing, and a mono output bus.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/TestSamples.h"

#include <thread>

#include <unistd.h>

namespace
{
// What render() saw over all its blocks and channels: the largest absolute sample, and whether
// every sample was finite. Once `finite` is false it stays false.
struct Rendered
{
    float peak = 0.0f;
    bool finite = true;
};

// Renders in whole blocks, so the total is rounded up: 4800 samples in blocks of 512 make 10
// blocks, 5120 samples. `first` goes in with the first block only; the later ones carry no MIDI.
// The buffer is kept between blocks, so each block comes in holding the previous output.
Rendered render (QuillProcessor& p, int channels, int blockSize, int totalSamples, juce::MidiBuffer first = {})
{
    Rendered r;
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int done = 0; done < totalSamples; done += blockSize)
    {
        juce::MidiBuffer midi;
        if (done == 0)
            midi = first;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                const float v = buffer.getSample (ch, i);
                // Tracked apart from the peak because std::max keeps the old peak when the new
                // value is NaN, which would hide it.
                r.finite = r.finite && std::isfinite (v);
                r.peak = std::max (r.peak, std::abs (v));
            }
    }
    return r;
}

juce::MidiBuffer noteOn (int note = 48)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    return midi;
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range the host call
// expects. The id must name an existing parameter, as the lookup result is used directly.
void set (QuillProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Two seconds of digital silence, written once per process.
juce::File silentSample()
{
    // The static initialiser runs on the first call; later calls return the same file. The process
    // id in the name keeps test processes running side by side off each other's file.
    static const juce::File file = []
    {
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("quill-silence-" + juce::String ((int) getpid()) + ".wav");
        juce::AudioBuffer<float> buffer (2, 88200);
        buffer.clear();
        juce::WavAudioFormat wav;
        // A FileOutputStream opened on an existing file writes on from its end, so a leftover of
        // the same name has to go first.
        f.deleteFile();
        // The writer takes over the stream and, when it is destroyed on leaving the lambda,
        // finishes the file before anyone gets to read it.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        return f;
    }();
    return file;
}

// Uses EXPECT rather than ASSERT, since a fatal assertion can only return from a void function; a
// failed load is reported, but the caller still gets its processor. The load counts as the first
// sample generation.
std::unique_ptr<QuillProcessor> preparedWithSample (double rate, int block)
{
    auto p = std::make_unique<QuillProcessor>();
    p->prepareToPlay (rate, block);
    EXPECT_TRUE (p->loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    return p;
}
} // namespace

TEST (EngineIntegration, SoundsBoundedAtEveryRateAndBlockSize)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int block : { 1, 64, 100, 512, 8192 })
        {
            // Blocks of 1, 64 and 100 stay below the announced 512, while 8192 is announced as
            // such. At 22050 Hz a quarter second is 5512 samples, so that case is a single block.
            auto p = preparedWithSample (rate, block == 8192 ? 8192 : 512);
            const auto r = render (*p, 2, block, (int) (rate * 0.25), noteOn());
            EXPECT_TRUE (r.finite) << rate << " " << block;
            EXPECT_GT (r.peak, 0.01f) << rate << " " << block;
            EXPECT_LE (r.peak, 1.0f) << rate << " " << block;
        }
}

TEST (EngineIntegration, BlocksLongerThanAnnouncedAreRenderedInFull)
{
    // Announces 32 samples but then hands over blocks of 4096, 128 times as long.
    auto p = preparedWithSample (48000.0, 32);
    const auto r = render (*p, 2, 4096, 4096 * 4, noteOn());
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.peak, 0.01f);
}

TEST (EngineIntegration, HeldSampleLockGivesExactSilence)
{
    auto p = preparedWithSample (48000.0, 512);
    // Shows first that the note sounds; otherwise the silence below would prove nothing about the
    // lock.
    ASSERT_GT (render (*p, 2, 512, 4800, noteOn()).peak, 0.01f);

    // The lock can be taken again by the thread that holds it, so the rendering has to run on
    // another thread to find it busy.
    const juce::ScopedLock holdsTheLock (p->sampleLock);
    // No peak can be negative, so a 0 at the end shows that the thread really rendered.
    std::atomic<float> peak { -1.0f };
    std::thread audio ([&] { peak = render (*p, 2, 512, 4800).peak; });
    // Joins while the lock is still held: if rendering waited for the lock, this would never
    // return.
    audio.join();
    EXPECT_EQ (peak.load(), 0.0f);
}

TEST (EngineIntegration, SamplesSwappedWhilePlayingNeverBreakTheOutput)
{
    auto p = preparedWithSample (48000.0, 256);
    const juce::File files[] = { quilltest::pulseSample (44100.0, 2.0, 2), quilltest::pulseSample (48000.0, 1.0, 1),
                                 quilltest::pulseSample (22050.0, 3.0, 6) };
    std::atomic<bool> done { false };
    std::thread loader ([&]
    {
        for (int i = 0; i < 30; ++i)
            EXPECT_TRUE (p->loadSample (files[i % 3]));
        done = true;
    });

    Rendered total;
    // Goes on until the loader is done, but for at least ten rounds, so that a quick loader still
    // leaves some rendering to check. Each round is 8 blocks of 256 samples and starts a note
    // between 40 and 69.
    for (int round = 0; ! done.load() || round < 10; ++round)
    {
        const auto r = render (*p, 2, 256, 2048, noteOn (40 + round % 30));
        total.finite = total.finite && r.finite;
        total.peak = std::max (total.peak, r.peak);
    }
    loader.join();
    EXPECT_TRUE (total.finite);
    EXPECT_LE (total.peak, 1.0f);
    // One load in preparedWithSample plus the loader's 30.
    EXPECT_EQ (p->sampleGeneration.load(), 31);
}

TEST (EngineIntegration, MonoOutputBusGetsTheSound)
{
    auto p = std::make_unique<QuillProcessor>();
    // The layout is changed before prepareToPlay, so the processor is prepared with one channel on
    // both its input and its output.
    auto layout = p->getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
    ASSERT_TRUE (p->setBusesLayout (layout));
    p->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p->loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    const auto r = render (*p, 1, 512, 9600, noteOn());
    EXPECT_TRUE (r.finite);
    EXPECT_GT (r.peak, 0.01f);
}

TEST (EngineIntegration, AnEmptyOrUnreadableFileLeavesThePlayingSampleInPlace)
{
    auto p = preparedWithSample (48000.0, 512);
    // An unchanged count after both failed loads shows that neither replaced the sample.
    const auto generation = p->sampleGeneration.load();
    const auto garbage = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("garbage.wav");
    garbage.replaceWithText ("RIFF but not really a wave file");
    EXPECT_FALSE (p->loadSample (garbage));
    EXPECT_FALSE (p->loadSample (garbage.getSiblingFile ("does-not-exist.wav")));
    EXPECT_EQ (p->sampleGeneration.load(), generation);
    EXPECT_GT (render (*p, 2, 512, 4800, noteOn()).peak, 0.01f);
}

// Loading a sample stops the voices' envelopes with their players: a note after the load
// starts its attack from silence, as on a fresh instance.
TEST (EngineIntegration, ALoadedSampleEndsTheEnvelopesWithThePlayers)
{
    auto p = preparedWithSample (48000.0, 64);
    set (*p, "envAttack", 200.0f);
    juce::MidiBuffer chord;
    for (int note : { 48, 52, 55 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    // 24000 samples are half a second at 48 kHz, two and a half times the 200 ms attack, so the
    // first voice is well up when the sample is swapped. The two assertions below make sure of it.
    render (*p, 2, 64, 24000, chord);
    ASSERT_FALSE (p->voices.envelope (0).isIdle());
    ASSERT_GT (p->voices.envelope (0).level, 0.5f);

    ASSERT_TRUE (p->loadSample (quilltest::pulseSample (48000.0, 1.0, 1)));
    // No block is rendered between the load and these checks, so loadSample itself has to stop the
    // envelopes and update the published values.
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
    {
        EXPECT_TRUE (p->voices.envelope (v).isIdle()) << v;
        EXPECT_FALSE (p->voices.published.voiceActive[(size_t) v].load()) << v;
        EXPECT_EQ (p->voices.published.envelopePosition[(size_t) v].load(), -1.0f) << v;
    }

    render (*p, 2, 64, 64, noteOn (60));
    // 64 samples into a 200 ms attack at 48 kHz: 63 / 9600 of the way up.
    EXPECT_EQ (p->voices.envelope (0).stage, Envelope::stageAttack);
    // 63 / 9600 is about 0.0066. An envelope carried over from the chord would go on from above
    // 0.5.
    EXPECT_LT (p->voices.envelope (0).level, 0.01f);
    EXPECT_TRUE (p->voices.isSounding (0));
    EXPECT_FALSE (p->voices.isSounding (1)) << "the other voices were freed for new notes";
}

// A silent sample stays silent through every saturation setting (the third, biased stage
// included), with or without blur shaping it into the window steps.
struct SilenceCase
{
    float saturation;
    float blur;
};

// GoogleTest finds this through the argument's type, so it has to stay in the namespace of
// SilenceCase; without it a failing case is printed as raw bytes.
void PrintTo (const SilenceCase& c, std::ostream* os) { *os << "saturation " << c.saturation << " blur " << c.blur; }

class SilentSample : public ::testing::TestWithParam<SilenceCase> {};

TEST_P (SilentSample, StaysSilentThroughSaturation)
{
    QuillProcessor p;
    p.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (p.loadSample (silentSample()));
    set (p, "saturation", GetParam().saturation);
    set (p, "crossfade", GetParam().blur);
    const auto r = render (p, 2, 512, 48000, noteOn());
    EXPECT_TRUE (r.finite);
    // The limit is about -120 dB rather than exact zero, which leaves room for tiny rounding
    // residues but not for a constant offset from the saturation.
    EXPECT_LT (r.peak, 1.0e-6f);
}

// The test names are built from whole numbers, such as saturation70blur0, and must be unique, so
// two cases may not differ in their fractions alone.
INSTANTIATE_TEST_SUITE_P (EngineIntegration, SilentSample,
                          ::testing::Values (SilenceCase { 30.0f, 0.0f }, SilenceCase { 50.0f, 0.0f }, SilenceCase { 56.0f, 0.0f },
                                             SilenceCase { 60.0f, 0.0f }, SilenceCase { 70.0f, 0.0f }, SilenceCase { 100.0f, 0.0f },
                                             SilenceCase { 70.0f, 100.0f }, SilenceCase { 100.0f, 100.0f }),
                          [] (const auto& paramInfo)
                          {
                              return "saturation" + std::to_string ((int) paramInfo.param.saturation) + "blur"
                                   + std::to_string ((int) paramInfo.param.blur);
                          });
