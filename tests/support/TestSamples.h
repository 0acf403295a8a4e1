// SPDX-License-Identifier: GPL-3.0-or-later
// Small audio files for tests, written once per process into the test home.
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <unistd.h>

namespace quilltest
{
// A pitched tone with a click every half second, so that a tempo estimate finds 120 bpm.
inline juce::File pulseSample (double rate, double seconds, int channels)
{
    const auto name = "pulse-" + juce::String ((int) rate) + "-" + juce::String (seconds) + "-" + juce::String (channels) + ".wav";
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    if (file.existsAsFile())
        return file;

    const int frames = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double click = std::exp (-40.0 * std::fmod (t, 0.5));
        const auto v = (float) (0.4 * click * std::sin (juce::MathConstants<double>::twoPi * 130.8128 * t));
        for (int ch = 0; ch < channels; ++ch)
            buffer.setSample (ch, i, v * (1.0f - 0.1f * (float) ch));
    }
    juce::WavAudioFormat wav;
    // Test processes run in parallel: each writes its own part file, then renames it into place.
    auto temp = file.getSiblingFile (name + "." + juce::String ((int) getpid()) + ".part");
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (temp), rate, (unsigned int) channels, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    }
    temp.moveFileTo (file);
    return file;
}
} // namespace quilltest
