// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The notes a render plays: read from a standard MIDI file, or the built-in phrase.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

struct Phrase
{
    juce::MidiMessageSequence events; // timestamps in quarter notes from the start
    std::optional<double> fileTempo;  // the file's first tempo in bpm, when it has one

    // Quarter-note time of the last event (0 for an empty phrase).
    double lengthInQuarters() const;
};

// Four bars of a slow melody around C3 (MIDI note 48, which plays a sample as recorded),
// one note at a time so that mono and poly patches both play all of it.
Phrase builtInPhrase();

// The largest MIDI file read, and the tempo range a file's tempo is believed in (the range
// --tempo takes); a tempo outside it is not taken as the file's tempo.
constexpr juce::int64 maxMidiFileBytes = 32 << 20;
constexpr double minFileTempo = 10.0, maxFileTempo = 999.0;

// Reads the channel events of every track of a standard MIDI file, with their times in
// quarter notes. Files timed in SMPTE frames are read as if at 120 bpm, which keeps their
// timing in seconds at the default tempo. False, with a message, when the file is not a
// regular file, is larger than maxMidiFileBytes or cannot be read. The cost of a read grows
// linearly with the number of events, however many fall on one instant.
bool readMidiFile (const juce::File& file, Phrase& phrase, juce::String& error);
