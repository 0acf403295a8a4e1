// SPDX-License-Identifier: GPL-3.0-or-later
// The host saves and restores the state on a thread of its own while the editor edits and
// reads the LFO attachments and the sample's fields on the message thread, and the audio
// thread plays on. Run under ThreadSanitizer these tests show the threads share nothing
// unguarded; in a plain build they check that what each thread reads is whole.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/TestSamples.h"

#include <atomic>
#include <thread>

namespace
{
const juce::StringArray linkable { "feedback", "filterFreq", "grainSize", "saturation" };

// An lfoAssign text as the bank writes it: "id:n" pieces of known IDs in ID order.
bool wellFormedLinks (const juce::String& text)
{
    juce::String previous;
    for (const auto& piece : juce::StringArray::fromTokens (text, " ", {}))
    {
        const auto id = piece.upToLastOccurrenceOf (":", false, false);
        const int lfo = piece.fromLastOccurrenceOf (":", false, false).getIntValue();
        if (! linkable.contains (id) || lfo < 1 || lfo > 4 || id <= previous)
            return false;
        previous = id;
    }
    return true;
}

// A host playing at a fixed tempo.
struct PlayingHead : juce::AudioPlayHead
{
    explicit PlayingHead (double tempo) : bpm (tempo) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (0.0);
        info.setIsPlaying (true);
        return info;
    }
    double bpm;
};

// Plays silent blocks until told to stop.
struct AudioLoop
{
    explicit AudioLoop (QuillProcessor& p)
        : worker ([this, &p]
          {
              juce::AudioBuffer<float> buffer (2, 256);
              juce::MidiBuffer midi;
              while (! stop.load())
                  p.processBlock (buffer, midi);
          })
    {
    }
    ~AudioLoop()
    {
        stop = true;
        worker.join();
    }
    std::atomic<bool> stop { false };
    std::thread worker;
};
} // namespace

TEST (StateThreads, SavingAndRestoringWhileTheEditorAttachesAndClearsLinks)
{
    QuillProcessor p;
    p.prepareToPlay (48000.0, 256);
    ASSERT_TRUE (p.loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    p.lfoBank.toggle ("grainSize", 1);
    p.storeLfoLinks();

    AudioLoop audio (p);
    std::atomic<bool> editing { true };
    std::atomic<int> badTexts { 0 };

    // the host: save, then restore what it saved
    std::thread host ([&]
    {
        for (int i = 0; i < 150; ++i)
        {
            juce::MemoryBlock blob;
            p.getStateInformation (blob);
            p.setStateInformation (blob.getData(), (int) blob.getSize());
        }
        editing = false;
    });

    // the editor: attach gestures, clearing, and the refresh's reads
    for (int i = 0; editing.load(); ++i)
    {
        p.lfoBank.toggle (linkable[i % linkable.size()], 1 + i % 4);
        p.storeLfoLinks();
        if (i % 7 == 0)
        {
            p.lfoBank.clearAssignments (1 + i % 4);
            p.storeLfoLinks();
        }
        if (i % 31 == 0)
        {
            p.lfoBank.clearAllAssignments();
            p.storeLfoLinks();
        }

        const auto stored = p.stateProperty ("lfoAssign").toString();
        if (stored != p.lfoBank.assignmentsToString())
            p.loadLfoLinks();
        if (! wellFormedLinks (stored) || ! wellFormedLinks (p.lfoBank.assignmentsToString()))
            ++badTexts;
        for (const auto& id : linkable)
            if (const float m = p.lfoBank.modulatedNorm (id); ! (m >= 0.0f && m <= 1.0f))
                ++badTexts;
        if (p.lfoPage (0) != 0)
            ++badTexts;
    }
    host.join();
    EXPECT_EQ (badTexts.load(), 0);

    // Once the threads are done, the state and the bank agree again.
    p.storeLfoLinks();
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    QuillProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (restored.lfoBank.assignments(), p.lfoBank.assignments());
}

// What the editor shows of the sample: its name, the name a restore did not find, and the
// grid's tempo, each read through the copy the processor keeps for it.
TEST (StateThreads, TheEditorsCopiesFollowLoadsRestoresAndTheHostsTempo)
{
    QuillProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto file = quilltest::pulseSample (44100.0, 2.0, 2);
    ASSERT_TRUE (p.loadSample (file));
    EXPECT_EQ (p.sampleName.get(), file.getFileName());
    EXPECT_TRUE (p.missingSampleName.isEmpty());
    EXPECT_FLOAT_EQ (p.publishedGridTempo.load(), p.gridTempo);

    p.restoreSample ({}, "/nowhere/gone.wav");
    EXPECT_EQ (p.missingSampleName.get(), "gone.wav");
    EXPECT_EQ (p.sampleName.get(), file.getFileName()) << "the loaded sample stays";

    // a playing host's tempo becomes the grid's within one chunk
    PlayingHead head (97.0);
    p.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    p.setPlayHead (nullptr);
    EXPECT_FLOAT_EQ (p.publishedGridTempo.load(), 97.0f);
}

TEST (StateThreads, TheEditorReadsTheSampleFieldsWhileTheHostRestoresAndTheAudioPlays)
{
    QuillProcessor p;
    p.prepareToPlay (48000.0, 256);
    const auto a = quilltest::pulseSample (44100.0, 2.0, 2);
    const auto b = quilltest::pulseSample (48000.0, 2.0, 1);
    ASSERT_TRUE (p.loadSample (a));

    PlayingHead head (97.0);
    p.setPlayHead (&head);
    std::atomic<int> badReads { 0 };
    {
        AudioLoop audio (p);
        std::atomic<bool> loading { true };
        std::thread host ([&]
        {
            for (int i = 0; i < 30; ++i)
            {
                p.loadSample (i % 2 == 0 ? b : a);
                p.restoreSample ({}, "/nowhere/gone " + juce::String (i) + ".wav");
            }
            loading = false;
        });

        while (loading.load())
        {
            const auto name = p.sampleName.get();
            const auto missing = p.missingSampleName.get();
            const float tempo = p.publishedGridTempo.load();
            if (name != a.getFileName() && name != b.getFileName())
                ++badReads;
            if (missing.isNotEmpty() && ! (missing.startsWith ("gone ") && missing.endsWith (".wav")))
                ++badReads;
            if (tempo != 97.0f && std::abs (tempo - 120.0f) > 0.5f)
                ++badReads;
        }
        host.join();
    }
    p.setPlayHead (nullptr);
    EXPECT_EQ (badReads.load(), 0);
    EXPECT_EQ (p.missingSampleName.get(), "gone 29.wav");
}
