// SPDX-License-Identifier: GPL-3.0-or-later
// The sound does not depend on the host's block size: a bounce in blocks of 4096 sounds like
// playback in blocks of 64 or 512, synced LFOs included.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/RenderCompare.h"
#include "support/TestSamples.h"

#include <cstring>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double bpm = 120.0;

// An offline bounce's transport: playing from the start, each block's position worked out
// from its first sample.
struct BounceHead : juce::AudioPlayHead
{
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double seconds = (double) sample / hostRate;
        info.setBpm (bpm);
        info.setTimeInSamples (sample);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (seconds * bpm / 60.0);
        info.setIsPlaying (true);
        return info;
    }
};

void setPlain (QuillProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// A held note for `seconds`, rendered in blocks of `block`, with LFO 2 synced to a quarter
// note (its default rate), at full depth on the level, in wave shape `shape`. Every cycle
// boundary falls on a chunk boundary: a quarter note is 375 chunks.
juce::AudioBuffer<float> renderWithSyncedLfo (int shape, int block, double seconds)
{
    QuillProcessor p;
    setPlain (p, "lfo2Sync", 1.0f);
    setPlain (p, "lfo2Shape", (float) shape / 17.0f);
    setPlain (p, "lfo2Depth", 1.0f);
    p.lfoBank.toggle ("volume", 2);
    p.prepareToPlay (hostRate, block);
    EXPECT_TRUE (p.loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));

    BounceHead head;
    p.setPlayHead (&head);

    const auto total = (juce::int64) (seconds * hostRate);
    juce::AudioBuffer<float> out (2, (int) total), buffer (2, block);
    for (juce::int64 start = 0; start < total; start += block)
    {
        const int n = (int) juce::jmin ((juce::int64) block, total - start);
        juce::MidiBuffer midi;
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        buffer.setSize (2, n, false, false, true);
        head.sample = start;
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, (int) start, buffer, ch, 0, n);
    }
    p.setPlayHead (nullptr);
    return out;
}

} // namespace

TEST (BlockSize, ASyncedLfoOfEveryShapeFamilySoundsTheSameAtEveryBlockSize)
{
    const std::pair<const char*, int> shapes[] = {
        { "sine", 0 }, { "saw", 2 }, { "square", 4 }, { "4 steps", 7 }, { "rise", 9 },
        { "random 1", 14 }, { "random 2", 15 }, { "drift", 16 }, { "noise", 17 },
    };

    for (const auto& [name, shape] : shapes)
    {
        const auto reference = renderWithSyncedLfo (shape, 64, 8.0);
        for (const int block : { 512, 4096 })
        {
            const int at = quilltest::firstDifference (reference, renderWithSyncedLfo (shape, block, 8.0));
            EXPECT_EQ (at, -1) << name << ": blocks of " << block << " differ from blocks of 64 from sample " << at;
        }
    }
}
