// SPDX-License-Identifier: GPL-3.0-or-later
#include "Phrase.h"

#include <gtest/gtest.h>

#include "support/ScopedFifo.h"

#include <array>
#include <optional>

namespace
{
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    // Initialised before the constructor creates it; the random name keeps tests running in
    // parallel out of each other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("phrase-" + juce::Uuid().toString());
};

// Writes a file with one tempo and one note on channel 2, from quarter 2 to quarter 3.5, so the
// reader's results can be checked against known times.
juce::File writeMidi (const juce::File& file, int ticksPerQuarter, double bpm, bool tempoInSecondTrack)
{
    juce::MidiMessageSequence tempoTrack, notes;
    // A MIDI file stores whole microseconds per quarter note: 90 bpm becomes 666667, which reads
    // back as slightly less than 90.
    auto tempo = juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm));
    tempo.setTimeStamp (0);
    tempoTrack.addEvent (tempo);

    auto on = juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100);
    // Times are in ticks here: at 480 per quarter the note runs from 960 to 1680.
    on.setTimeStamp (ticksPerQuarter * 2);       // quarter 2
    auto off = juce::MidiMessage::noteOff (2, 60);
    off.setTimeStamp (ticksPerQuarter * 3.5);    // quarter 3.5
    notes.addEvent (on);
    notes.addEvent (off);

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (ticksPerQuarter);
    // With the notes first, a reader that looked for the tempo in the first track alone would miss
    // it.
    if (tempoInSecondTrack)
    {
        midi.addTrack (notes);
        midi.addTrack (tempoTrack);
    }
    else
    {
        midi.addTrack (tempoTrack);
        midi.addTrack (notes);
    }

    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}
} // namespace

TEST (BuiltInPhrase, IsAFewBarsOfSingleNotesAroundC3)
{
    const auto phrase = builtInPhrase();
    // More than three and at most four bars of 4/4.
    EXPECT_GT (phrase.lengthInQuarters(), 12.0);
    EXPECT_LE (phrase.lengthInQuarters(), 16.0);
    // The phrase comes from no file, so it carries no tempo of its own.
    EXPECT_FALSE (phrase.fileTempo.has_value());

    // sounding goes up on a note-on and down on a note-off. It may not pass 1, so where one note
    // ends as the next begins, the note-off must come first in the list.
    int sounding = 0, notes = 0;
    bool startsOnC3 = false;
    for (const auto* e : phrase.events)
    {
        if (e->message.isNoteOn())
        {
            ++sounding;
            ++notes;
            EXPECT_LE (sounding, 1) << "overlapping notes at " << e->message.getTimeStamp();
            // Within an octave of C3, keys 36 to 60.
            EXPECT_NEAR (e->message.getNoteNumber(), 48, 12);
            if (e->message.getTimeStamp() == 0.0)
                startsOnC3 = e->message.getNoteNumber() == 48;
        }
        else if (e->message.isNoteOff())
        {
            --sounding;
        }
    }
    // Zero at the end means that as many notes were released as were struck.
    EXPECT_EQ (sounding, 0);
    EXPECT_GE (notes, 8);
    EXPECT_TRUE (startsOnC3);
}

struct MidiCase
{
    int ticksPerQuarter;
    double bpm;
    bool tempoInSecondTrack;
};

class MidiFileRead : public ::testing::TestWithParam<MidiCase> {};

TEST_P (MidiFileRead, GivesQuarterTimesAndTheFirstTempo)
{
    TempFolder temp;
    const auto& c = GetParam();
    const auto file = writeMidi (temp.folder.getChildFile ("a.mid"), c.ticksPerQuarter, c.bpm, c.tempoInSecondTrack);

    Phrase phrase;
    juce::String error;
    // The phrase is looked at only after a successful read.
    ASSERT_TRUE (readMidiFile (file, phrase, error)) << error;

    ASSERT_TRUE (phrase.fileTempo.has_value());
    // The tolerance covers the rounding to whole microseconds in the file.
    EXPECT_NEAR (*phrase.fileTempo, c.bpm, 0.01);
    ASSERT_EQ (phrase.events.getNumEvents(), 2); // the tempo is not a note event
    EXPECT_TRUE (phrase.events.getEventPointer (0)->message.isNoteOn());
    // Ticks have become quarters: 960 / 480, 192 / 96 and 1920 / 960 all give 2.
    EXPECT_DOUBLE_EQ (phrase.events.getEventPointer (0)->message.getTimeStamp(), 2.0);
    EXPECT_DOUBLE_EQ (phrase.events.getEventPointer (1)->message.getTimeStamp(), 3.5);
    EXPECT_EQ (phrase.events.getEventPointer (0)->message.getChannel(), 2);
    // The length reaches to the last event, the note-off, and is not rounded up to a full bar.
    EXPECT_DOUBLE_EQ (phrase.lengthInQuarters(), 3.5);
}

// Three resolutions and tempos; the middle case puts the tempo in the second track.
INSTANTIATE_TEST_SUITE_P (Files, MidiFileRead,
                          ::testing::Values (MidiCase { 480, 90.0, false }, MidiCase { 96, 140.0, true },
                                             MidiCase { 960, 60.0, false }));

TEST (MidiFileRead, RefusesWhatIsNotAMidiFile)
{
    TempFolder temp;
    const auto text = temp.folder.getChildFile ("notes.mid");
    text.replaceWithText ("this is not midi");

    // Three ways to fail: a file with the wrong content, a path with nothing there, and a folder.
    for (const auto& file : { text, temp.folder.getChildFile ("missing.mid"), temp.folder })
    {
        // Starts from a filled phrase so that a failed read which cleared or added events would
        // show.
        Phrase phrase = builtInPhrase();
        const int before = phrase.events.getNumEvents();
        juce::String error;
        EXPECT_FALSE (readMidiFile (file, phrase, error)) << file.getFullPathName();
        // The message must name the file, so that a user can tell which one was refused.
        EXPECT_TRUE (error.contains (file.getFileName())) << error;
        EXPECT_EQ (phrase.events.getNumEvents(), before);
    }
}

// A tempo outside 10 to 999 bpm is not believed: 1 microsecond per quarter note is not
// 60,000,000 bpm.
TEST (MidiFileRead, ATempoOutOfRangeIsNotTheFilesTempo)
{
    TempFolder temp;
    // The cases are 60,000,000 bpm, 5 bpm, about 998.004 bpm and 120 bpm; the first two must give
    // no tempo. The third divides by the whole number 60120, as the file cannot hold the fraction.
    for (const auto& [microseconds, expected] : { std::pair { 1, std::optional<double>() }, { 60000000 / 5, std::optional<double>() },
                                                  { 60000000 / 998, std::optional<double> (60000000.0 / (60000000 / 998)) },
                                                  { 500000, std::optional<double> (120.0) } })
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (microseconds), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), 96.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (96);
        midi.addTrack (track);
        const auto file = temp.folder.getChildFile ("tempo.mid");
        // FileOutputStream appends to a file that exists, so the previous round's file has to go
        // first.
        file.deleteFile();
        {
            // The inner scope closes the stream, so the bytes are on disk before the file is read.
            juce::FileOutputStream out (file);
            midi.writeTo (out);
        }
        Phrase phrase;
        juce::String error;
        ASSERT_TRUE (readMidiFile (file, phrase, error)) << error;
        // A tempo out of range is left out, yet the read itself succeeds.
        EXPECT_EQ (phrase.fileTempo.has_value(), expected.has_value()) << microseconds;
        if (expected && phrase.fileTempo)
            EXPECT_NEAR (*phrase.fileTempo, *expected, 1e-9) << microseconds;
    }
}

// A hundred thousand notes struck at one instant are read in one pass: a note struck again
// while it sounds is let go just before, as the framework's matching does.
TEST (MidiFileRead, ManyNotesAtOneInstantAreReadInOrder)
{
    TempFolder temp;
    constexpr int notes = 100000;
    juce::MidiMessageSequence track;
    // Spreads the strikes over 128 keys, so a key is struck 781 or 782 times at tick 0.
    for (int i = 0; i < notes; ++i)
        track.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100), 0.0);
    // One release per key, a quarter later, although the key was struck hundreds of times.
    for (int n = 0; n < 128; ++n)
        track.addEvent (juce::MidiMessage::noteOff (1, n), 96.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (track);
    const auto file = temp.folder.getChildFile ("crowd.mid");
    {
        juce::FileOutputStream out (file);
        midi.writeTo (out);
    }

    Phrase phrase;
    juce::String error;
    ASSERT_TRUE (readMidiFile (file, phrase, error)) << error;

    // Every strike after a note's first is preceded by a note-off at the same instant.
    const int retriggers = notes - 128;
    // 100000 strikes, 99872 inserted note-offs and the 128 written ones make 200000 events.
    ASSERT_EQ (phrase.events.getNumEvents(), notes + retriggers + 128);
    std::array<bool, 128> sounding {};
    for (int i = 0; i < phrase.events.getNumEvents(); ++i)
    {
        const auto& m = phrase.events.getEventPointer (i)->message;
        if (m.isNoteOn())
        {
            // A strike must find its key silent, which holds only if the inserted note-off stands
            // before it in the list and not merely at the same time.
            EXPECT_FALSE (sounding[(size_t) m.getNoteNumber()]) << i;
            sounding[(size_t) m.getNoteNumber()] = true;
            EXPECT_EQ (m.getTimeStamp(), 0.0);
        }
        else if (m.isNoteOff())
        {
            sounding[(size_t) m.getNoteNumber()] = false;
        }
        // Ends at the first failure, as one mistake in the order could otherwise print a message
        // for thousands of events.
        if (::testing::Test::HasFailure())
            break;
    }
    EXPECT_EQ (phrase.lengthInQuarters(), 1.0);
}

TEST (MidiFileRead, APipeOrADeviceIsNotAMidiFile)
{
    TempFolder temp;
    // Declared after temp, so the pipe is unlinked before its folder is deleted.
    quilltest::ScopedFifo fifo (temp.folder.getChildFile ("pipe.mid"));
    ASSERT_TRUE (fifo.made);
    // Opening a pipe that has no writer can block, and /dev/zero has no end, so the reader must
    // look at the kind of file before reading.
    for (const auto& f : { fifo.file, juce::File ("/dev/zero") })
    {
        Phrase phrase;
        juce::String error;
        // Starts as true, so the false expected below can only come from readMidiFile itself.
        bool read = true;
        // The read runs on a thread that is joined before this call returns, so read and error
        // hold their final values in the checks below.
        EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { read = readMidiFile (f, phrase, error); })) << f.getFullPathName();
        EXPECT_FALSE (read);
        EXPECT_TRUE (error.contains ("not a regular file")) << error;
    }
}
