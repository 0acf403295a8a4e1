// SPDX-License-Identifier: GPL-3.0-or-later
#include "Phrase.h"

#include "kit/files/RegularFile.h"

#include <algorithm>
#include <array>
#include <vector>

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

namespace
{
// A note-on for a note that is still sounding gets a note-off just before it, as
// juce::MidiMessageSequence::updateMatchedPairs does, but in one pass over the events
// instead of a search per note.
std::vector<juce::MidiMessage> closeRetriggeredNotes (const std::vector<juce::MidiMessage>& events)
{
    std::vector<juce::MidiMessage> out;
    out.reserve (events.size());
    std::array<std::array<bool, 256>, 17> sounding {}; // a damaged file may give note numbers above 127
    for (const auto& m : events)
    {
        if (m.isNoteOn() || m.isNoteOff())
        {
            auto& on = sounding[(size_t) juce::jlimit (0, 16, m.getChannel())][(size_t) m.getNoteNumber()];
            if (m.isNoteOn())
            {
                if (on)
                {
                    auto off = juce::MidiMessage::noteOff (m.getChannel(), m.getNoteNumber());
                    off.setTimeStamp (m.getTimeStamp());
                    out.push_back (off);
                }
                on = true;
            }
            else
            {
                on = false;
            }
        }
        out.push_back (m);
    }
    return out;
}
} // namespace

bool readMidiFile (const juce::File& file, Phrase& phrase, juce::String& error)
{
    // A FIFO or a device would block the open or never end.
    if (! brume::files::isRegularFile (file))
    {
        error = "cannot open the MIDI file " + file.getFullPathName() + (file.exists() ? ": it is not a regular file" : "");
        return false;
    }
    if (file.getSize() > maxMidiFileBytes)
    {
        error = "the MIDI file " + file.getFullPathName() + " is larger than " + juce::String (maxMidiFileBytes >> 20) + " MiB";
        return false;
    }

    juce::FileInputStream stream (file);
    if (! stream.openedOk())
    {
        error = "cannot open the MIDI file " + file.getFullPathName();
        return false;
    }

    // Note-offs are matched below in one pass; the framework's matching searches per note.
    juce::MidiFile midi;
    if (! midi.readFrom (stream, false))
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
    std::vector<juce::MidiMessage> all;
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        std::vector<juce::MidiMessage> track;
        for (const auto* holder : *midi.getTrack (t))
        {
            const auto& m = holder->message;
            const double when = m.getTimeStamp() * toQuarters;

            if (m.isTempoMetaEvent())
            {
                // The earliest believable tempo of any track is the file's first tempo.
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                const double bpm = secondsPerQuarter > 0.0 ? 60.0 / secondsPerQuarter : 0.0;
                if (format > 0 && bpm >= minFileTempo && bpm <= maxFileTempo && (! firstTempoAt || when < *firstTempoAt))
                {
                    firstTempoAt = when;
                    read.fileTempo = bpm;
                }
                continue;
            }

            if (m.isMetaEvent() || m.isSysEx() || m.getRawDataSize() == 0)
                continue;

            auto copy = m;
            copy.setTimeStamp (when);
            track.push_back (copy);
        }
        const auto closed = closeRetriggeredNotes (track);
        all.insert (all.end(), closed.begin(), closed.end());
    }

    if (format <= 0)
        read.fileTempo = 120.0;

    // In time order; events of one instant keep the order of their tracks.
    std::stable_sort (all.begin(), all.end(), [] (const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });
    for (const auto& m : closeRetriggeredNotes (all))
        read.events.addEvent (m); // at the end: the sequence looks for its place from there

    if (read.events.getNumEvents() == 0)
    {
        error = file.getFullPathName() + " holds no notes";
        return false;
    }

    phrase = std::move (read);
    return true;
}
