// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Drives an audio processor offline through a phrase, with a transport that plays at a
// fixed tempo, and measures and writes the result.

#include "Phrase.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

struct RenderSettings
{
    double tempo = 120.0;
    double rate = 48000.0;
    int block = 512;
    double tail = 4.0;
};

// Samples a render of phrase takes: up to its last event, then the tail.
juce::int64 renderLength (const Phrase& phrase, const RenderSettings& settings);

// The longest phrase rendered, up to its last event, in seconds; the tail adds at most as much.
constexpr double maxPhraseSeconds = 600.0;

// Whether phrase at the settings' tempo ends within maxPhraseSeconds; a message when not.
bool phraseFitsARender (const Phrase& phrase, const RenderSettings& settings, juce::String& error);

// Appends an event at position, which must be at or after every event already in buffer. Unlike
// juce::MidiBuffer::addEvent, which looks for the place from the start, this costs the same
// however many events the buffer holds.
void appendInOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int position);

// Prepares processor, plays phrase through it block by block and returns its stereo output.
// progress, when set, is told the fraction done after every block.
juce::AudioBuffer<float> renderPhrase (juce::AudioProcessor& processor, const Phrase& phrase,
                                       const RenderSettings& settings,
                                       const std::function<void (double)>& progress = {});

struct Levels
{
    float peak = 0.0f, rms = 0.0f; // linear, over all channels
    bool finite = true;
};

Levels measure (const juce::AudioBuffer<float>& audio);

// Writes audio as a WAV file (16 or 24-bit integer, 32-bit float) through a temporary file
// beside target that is renamed into place, so no partial file is ever left under the name.
// A write that fails, the last one included, removes the temporary file and reports it.
bool writeWavAtomically (const juce::AudioBuffer<float>& audio, double rate, int bits,
                         const juce::File& target, juce::String& error);

// Writes audio as a WAV file into file (a new or empty one), checking every write and the
// final flush.
bool writeWavFile (const juce::AudioBuffer<float>& audio, double rate, int bits, const juce::File& file);

// Whether target can be written: its folder exists and is writable, and target is either
// missing or a regular file (never a folder, a device or a FIFO, which a rename would replace).
bool canWriteTo (const juce::File& target, juce::String& error);
