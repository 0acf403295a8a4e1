// SPDX-License-Identifier: GPL-3.0-or-later
#include "Phrase.h"

double Phrase::lengthInQuarters() const
{
    return events.getNumEvents() > 0 ? events.getEndTime() : 0.0;
}

Phrase builtInPhrase()
{
    struct Note
    {
        int note;
        double start, length; // quarter notes
    };

    // C E G | A G E | F A C A | G C, the last C held into the tail.
    static constexpr Note melody[] = {
        { 48, 0.0, 1.0 },  { 52, 1.0, 1.0 },  { 55, 2.0, 2.0 },
        { 57, 4.0, 1.0 },  { 55, 5.0, 1.0 },  { 52, 6.0, 2.0 },
        { 53, 8.0, 1.0 },  { 57, 9.0, 1.0 },  { 60, 10.0, 1.0 }, { 57, 11.0, 1.0 },
        { 55, 12.0, 2.0 }, { 48, 14.0, 2.0 },
    };

    Phrase phrase;
    for (const auto& n : melody)
    {
        const auto velocity = (juce::uint8) (n.start == 0.0 || n.start == 12.0 ? 104 : 92);
        // Each note lets go just before the next begins, so that a mono patch retriggers.
        phrase.events.addEvent (juce::MidiMessage::noteOn (1, n.note, velocity), n.start);
        phrase.events.addEvent (juce::MidiMessage::noteOff (1, n.note), n.start + n.length * 0.94);
    }
    phrase.events.updateMatchedPairs();
    return phrase;
}

bool readMidiFile (const juce::File& file, Phrase& phrase, juce::String& error)
{
    juce::FileInputStream stream (file);
    if (! file.existsAsFile() || ! stream.openedOk())
    {
        error = "cannot open the MIDI file " + file.getFullPathName();
        return false;
    }

    juce::MidiFile midi;
    if (! midi.readFrom (stream, true))
    {
        error = file.getFullPathName() + " is not a standard MIDI file";
        return false;
    }

    const int format = midi.getTimeFormat();
    double toQuarters = 1.0;

    if (format > 0)
    {
        toQuarters = 1.0 / format; // ticks per quarter note
    }
    else
    {
        midi.convertTimestampTicksToSeconds();
        toQuarters = 120.0 / 60.0; // seconds at 120 bpm
    }

    Phrase read;
    std::optional<double> firstTempoAt;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack (t);
        for (const auto* holder : *track)
        {
            const auto& m = holder->message;
            const double when = m.getTimeStamp() * toQuarters;

            if (m.isTempoMetaEvent())
            {
                // The earliest tempo of any track is the file's first tempo.
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                if (format > 0 && secondsPerQuarter > 0.0 && (! firstTempoAt || when < *firstTempoAt))
                {
                    firstTempoAt = when;
                    read.fileTempo = 60.0 / secondsPerQuarter;
                }
                continue;
            }

            if (m.isMetaEvent() || m.isSysEx() || m.getRawDataSize() == 0)
                continue;

            auto copy = m;
            copy.setTimeStamp (when);
            read.events.addEvent (copy);
        }
    }

    if (format <= 0)
        read.fileTempo = 120.0;

    read.events.sort();
    read.events.updateMatchedPairs();

    if (read.events.getNumEvents() == 0)
    {
        error = file.getFullPathName() + " holds no notes";
        return false;
    }

    phrase = std::move (read);
    return true;
}
