// SPDX-License-Identifier: GPL-3.0-or-later
// The factory samples as the build makes them with quill-make-samples.
#include "QuillProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Made once per test process into a folder of its own, so the test checks the generator
// rather than whatever an earlier build left behind; removed when the process ends.
struct GeneratedSamples
{
    // A generator that fails to start is not reported here; the files are then missing, and the
    // tests find nothing to decode. The wait is limited to two minutes.
    GeneratedSamples()
    {
        juce::ChildProcess p;
        if (p.start (juce::StringArray { QUILL_MAKE_SAMPLES_EXE, folder.getFullPathName() }))
            p.waitForProcessToFinish (120000);
    }
    ~GeneratedSamples() { folder.deleteRecursively(); }

    // Initialised before the constructor body uses it. The random part of the name keeps test
    // processes running side by side apart.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("factory-samples-" + juce::Uuid().toString());
};

juce::File freshSamples()
{
    // Built on the first call and shared by later ones, so the generator runs once for these tests
    // however many ask for the folder.
    static const GeneratedSamples samples;
    return samples.folder;
}

// An unreadable file gives an empty buffer and a rate of 0, which callers must check before
// dividing.
struct Decoded
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
};

Decoded decode (const juce::File& f)
{
    Decoded d;
    juce::WavAudioFormat wav;
    // The reader takes over the stream; true has it deleted as well when the file cannot be read
    // as WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (f), true));
    if (reader == nullptr)
        return d;
    d.rate = reader->sampleRate;
    d.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&d.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return d;
}

// Magnitude of one frequency over the first channel (Goertzel), per sample.
double magnitudeAt (const juce::AudioBuffer<float>& a, double rate, double hz)
{
    // w is the phase step per sample in radians, and c the factor of the two-term recurrence
    // below.
    const double w = juce::MathConstants<double>::twoPi * hz / rate, c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    const float* x = a.getReadPointer (0);
    for (int i = 0; i < a.getNumSamples(); ++i)
    {
        // A resonator tuned to hz: energy at that frequency builds up in s1 and s2, while other
        // frequencies largely cancel out.
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Takes the magnitude from the last two states without a complex sum. Dividing by the length
    // makes clips of different lengths comparable; a steady sine of amplitude A gives about A / 2.
    return std::sqrt (s1 * s1 + s2 * s2 - c * s1 * s2) / a.getNumSamples();
}

class FactorySample : public ::testing::TestWithParam<const char*> {};
} // namespace

TEST_P (FactorySample, IsAStereo48kClipOfTenToThirtySeconds)
{
    const auto d = decode (freshSamples().getChildFile (GetParam()));
    // Stops here on a failed decode, before the division by a rate of 0.
    ASSERT_EQ (d.audio.getNumChannels(), 2);
    EXPECT_EQ (d.rate, 48000.0);
    const double seconds = d.audio.getNumSamples() / d.rate;
    EXPECT_GE (seconds, 10.0);
    EXPECT_LE (seconds, 30.0);
}

TEST_P (FactorySample, PeaksNearMinusThreeWithoutClippingOrOffset)
{
    const auto d = decode (freshSamples().getChildFile (GetParam()));
    // An empty clip would make the mean below a division by zero.
    ASSERT_GT (d.audio.getNumSamples(), 0);

    const float peak = d.audio.getMagnitude (0, d.audio.getNumSamples());
    // -3 dB is a peak of about 0.708; the tolerance allows roughly 0.700 to 0.716.
    EXPECT_NEAR (20.0 * std::log10 (peak), -3.0, 0.1);

    for (int ch = 0; ch < 2; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < d.audio.getNumSamples(); ++i)
            sum += d.audio.getSample (ch, i);
        // The mean of a channel is its constant offset, which must stay below a thousandth of full
        // scale.
        EXPECT_LT (std::abs (sum / d.audio.getNumSamples()), 1.0e-3) << "DC in channel " << ch;
        EXPECT_GT (d.audio.getRMSLevel (ch, 0, d.audio.getNumSamples()), 0.05f); // a full, not a faint, sound
    }
}

TEST_P (FactorySample, IsInTuneWithC3)
{
    // C3 (MIDI 48) must stand out against the quarter tones either side of it.
    const auto d = decode (freshSamples().getChildFile (GetParam()));
    // 21 semitones below A4 at 440 Hz, about 130.81 Hz.
    const double c3 = 440.0 * std::pow (2.0, (48 - 69) / 12.0);
    const double at = magnitudeAt (d.audio, d.rate, c3);
    // Half a semitone is 1/24 of an octave, so the neighbours lie near 134.65 and 127.09 Hz. A
    // factor of 4 is about 12 dB.
    EXPECT_GT (at, 4.0 * magnitudeAt (d.audio, d.rate, c3 * std::pow (2.0, 0.5 / 12.0)));
    EXPECT_GT (at, 4.0 * magnitudeAt (d.audio, d.rate, c3 * std::pow (2.0, -0.5 / 12.0)));
}

// Runs the generator again into a second folder and compares the files byte for byte, so any
// random choice in it must be repeatable.
TEST_P (FactorySample, IsTheSameOnEveryRun)
{
    const auto again = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("factory-samples-again-" + juce::Uuid().toString());
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { QUILL_MAKE_SAMPLES_EXE, again.getFullPathName() }));
    p.waitForProcessToFinish (120000);
    ASSERT_EQ (p.getExitCode(), 0u);

    juce::MemoryBlock a, b;
    freshSamples().getChildFile (GetParam()).loadFileAsData (a);
    again.getChildFile (GetParam()).loadFileAsData (b);
    // Removed before the checks, once both files are in memory.
    again.deleteRecursively();
    // Two missing files would load as equal empty blocks, so equality alone proves nothing.
    EXPECT_GT (a.getSize(), 0u);
    EXPECT_TRUE (a == b);
}

TEST_P (FactorySample, GivesTheTempoEstimateItsPulse)
{
    // 90 bpm; needs the engine's sample loading and tempo estimate.
    QuillProcessor processor;
    ASSERT_TRUE (processor.loadSample (freshSamples().getChildFile (GetParam())));
    EXPECT_FLOAT_EQ (processor.gridTempo, 90.0f);
}

INSTANTIATE_TEST_SUITE_P (Both, FactorySample, ::testing::Values ("waves.wav", "birds.wav"));

TEST (FactorySamples, GeneratorRefusesAMissingFolderArgument)
{
    // With no folder argument the program must end with an error code of its own accord.
    juce::ChildProcess p;
    ASSERT_TRUE (p.start (juce::StringArray { QUILL_MAKE_SAMPLES_EXE }));
    p.waitForProcessToFinish (10000);
    EXPECT_NE (p.getExitCode(), 0u);
}
