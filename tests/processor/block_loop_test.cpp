// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "QuillProcessor.h"

namespace
{
// One call of forEachChunk's callback, copied into plain values so that a test can compare it
// after the loop has finished. Event positions count from the start of the chunk, not of the
// block.
struct Chunk
{
    int offset, length;
    std::vector<int> eventPositions;
};

// Runs forEachChunk over a block with one note-on at each given position and returns one record
// per callback, in the order of the calls.
std::vector<Chunk> chunksOf (int blockLength, std::initializer_list<int> eventPositions)
{
    juce::MidiBuffer midi, scratch;
    for (int pos : eventPositions)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), pos);

    std::vector<Chunk> chunks;
    QuillProcessor::forEachChunk (blockLength, midi, scratch, [&] (int offset, int n, const juce::MidiBuffer& events)
    {
        Chunk c { offset, n, {} };
        for (const auto meta : events)
            c.eventPositions.push_back (meta.samplePosition);
        chunks.push_back (c);
    });
    return chunks;
}
} // namespace

TEST (BlockLoop, CutsABlockIntoChunksOfSixtyFourWithTheirEvents)
{
    // 100 samples split into 64 and 36. The event at 70 falls into the second chunk, which starts
    // at 64, so it is seen there at 70 - 64 = 6.
    const auto chunks = chunksOf (100, { 10, 70 });
    ASSERT_EQ (chunks.size(), 2u);
    EXPECT_EQ (chunks[0].offset, 0);
    EXPECT_EQ (chunks[0].length, 64);
    EXPECT_EQ (chunks[0].eventPositions, std::vector<int> { 10 });
    EXPECT_EQ (chunks[1].offset, 64);
    EXPECT_EQ (chunks[1].length, 36);
    EXPECT_EQ (chunks[1].eventPositions, std::vector<int> { 6 });
}

TEST (BlockLoop, ChunkBoundariesForOddBlockLengths)
{
    // A length of exactly 64 must not add an empty chunk at the end, 65 leaves a last chunk of one
    // sample, and 200 is three full chunks plus 8.
    const std::pair<int, std::vector<int>> cases[] = {
        { 1, { 1 } }, { 63, { 63 } }, { 64, { 64 } }, { 65, { 64, 1 } }, { 200, { 64, 64, 64, 8 } },
    };
    for (const auto& [block, lengths] : cases)
    {
        std::vector<int> got;
        for (const auto& c : chunksOf (block, {}))
            got.push_back (c.length);
        EXPECT_EQ (got, lengths) << block;
    }
}

TEST (BlockLoop, EventsOutsideTheBlockAreLeftOut)
{
    // Positions 0 and 63 are the first and last samples of the block. 64 is already one past the
    // end, and neither it nor 500 may open a further chunk.
    const auto chunks = chunksOf (64, { 0, 63, 64, 500 });
    ASSERT_EQ (chunks.size(), 1u);
    EXPECT_EQ (chunks[0].eventPositions, (std::vector<int> { 0, 63 }));
}

TEST (BlockLoop, ResetRequestRestoresEveryDefaultWithinOneChunk)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    processor.prepareToPlay (48000.0, 512);
    // Moves each parameter to the end of its range farther from its default (0.8 goes to 0, 0.3
    // and 0.5 go to 1), so none already sits at its default and one that the reset skipped would
    // show.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.0f : 1.0f);

    // The request is only a flag, carried out by processBlock. The buffer holds 64 samples, a
    // single chunk, so the whole reset has to happen within it.
    processor.resetRequested = true;
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_FALSE (processor.resetRequested.load());
    for (auto* p : processor.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (100);
}

TEST (BlockLoop, WithoutASampleEveryBlockIsSilentWhateverItsShape)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    // Announces 128 samples, while the lengths below run from an empty block to 9000, far beyond
    // what was announced.
    processor.prepareToPlay (44100.0, 128);
    for (int channels : { 1, 2 })
        for (int length : { 0, 1, 63, 64, 100, 4096, 9000 })
        {
            // Allocates at least one sample even for length 0; setSize below then cuts the buffer
            // to the wanted length.
            juce::AudioBuffer<float> buffer (channels, juce::jmax (length, 1));
            buffer.clear();
            // Starts from 0.5 rather than zeros, so silence afterwards has to be written by
            // processBlock.
            for (int ch = 0; ch < channels; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.5f, buffer.getNumSamples());
            // Keeps the content and the allocation, so the 0.5 values survive the change of
            // length.
            buffer.setSize (channels, length, true, false, true);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
            processor.processBlock (buffer, midi);
            // With length 0 there is nothing to compare; that case only shows that processBlock
            // returns from an empty block.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), 0.0f) << channels << " " << length;
        }
}

namespace
{
// `totalBytes` includes the start and end bytes that createSysExMessage puts around the body, so
// sysEx (100) carries 98 body bytes.
juce::MidiMessage sysEx (int totalBytes)
{
    std::vector<juce::uint8> body ((size_t) juce::jmax (0, totalBytes - 2), (juce::uint8) 0x11);
    return juce::MidiMessage::createSysExMessage (body.data(), (int) body.size());
}

// Each event a chunk keeps takes its bytes plus a six-byte header in the chunk's buffer.
int chunkBytes (const juce::MidiBuffer& events)
{
    // A three-byte note counts as 3 + 4 + 2 = 9 bytes.
    int bytes = 0;
    for (const auto meta : events)
        bytes += meta.numBytes + (int) (sizeof (int32_t) + sizeof (uint16_t));
    return bytes;
}
} // namespace

// The chunk's MIDI buffer has a fixed room; whatever does not fit is left out, but a long
// SysEx never takes the place of a note, and a refused event takes no room at all.
TEST (BlockLoop, ASysExNeverPushesNotesOutOfTheirChunk)
{
    const auto noteOff = juce::MidiMessage::noteOff (1, 60);
    const auto noteOn = juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90);
    struct Event
    {
        int position;
        juce::MidiMessage message;
    };
    struct Case
    {
        const char* name;
        std::vector<Event> events;
        std::vector<int> expectedNotePositions; // within the first chunk
        int expectedSysExCount;
    };
    const int room = QuillProcessor::chunkMidiBytes;
    // A SysEx of room - 6 bytes plus its header takes exactly the whole room, leaving nothing for
    // the note-off's 9 bytes, so it has to give way although it would fit alone. In the third case
    // each SysEx takes 6006 bytes: two and both notes come to 12030, while a third would bring it
    // to 18036.
    const Case cases[] = {
        { "a SysEx larger than the room, then a note-off", { { 1, sysEx (20000) }, { 5, noteOff } }, { 5 }, 0 },
        { "a SysEx that fills the room, then a note-off", { { 1, sysEx (room - 6) }, { 5, noteOff } }, { 5 }, 0 },
        { "SysEx around notes, two of them fit", { { 0, sysEx (6000) }, { 2, noteOn }, { 3, sysEx (6000) },
                                                   { 4, sysEx (6000) }, { 9, noteOff } }, { 2, 9 }, 2 },
        { "a small SysEx stays with the notes", { { 3, noteOn }, { 3, sysEx (100) }, { 7, noteOff } }, { 3, 7 }, 1 },
    };

    for (const auto& c : cases)
    {
        juce::MidiBuffer midi, scratch;
        scratch.ensureSize ((size_t) room);
        for (const auto& e : c.events)
            midi.addEvent (e.message, e.position);

        std::vector<int> notes;
        int sysExCount = 0, bytes = 0;
        // 64 samples make a single chunk, so the callback runs once and `bytes` can be assigned
        // instead of summed.
        QuillProcessor::forEachChunk (64, midi, scratch, [&] (int, int, const juce::MidiBuffer& events)
        {
            for (const auto meta : events)
            {
                const auto m = meta.getMessage();
                if (m.isSysEx())
                    ++sysExCount;
                else if (m.isNoteOnOrOff())
                    notes.push_back (meta.samplePosition);
            }
            bytes = chunkBytes (events);
        });
        EXPECT_EQ (notes, c.expectedNotePositions) << c.name;
        EXPECT_EQ (sysExCount, c.expectedSysExCount) << c.name;
        EXPECT_LE (bytes, room) << c.name;
    }
}
