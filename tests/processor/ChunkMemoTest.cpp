// SPDX-License-Identifier: GPL-3.0-or-later
// What a chunk keeps from the chunk before (playback rates, unison pans and detunes, the
// voices' walk lists, active copies and copy rates, filter cutoffs and coefficients, what
// silent voices published, the window step and range, the saturation's curves) changes
// nothing: with every value worked out afresh each chunk the output and what the editor reads
// are the same, bit for bit, at every host block size, and a change of a parameter, a note or
// an LFO link takes effect on the same sample.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "engine/CodePaths.h"
#include "support/RenderCompare.h"
#include "support/TestSamples.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace
{
constexpr double hostRate = 48000.0;

void setPlain (QuillProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

struct Change
{
    int atSample; // applied before the first block that starts at or after it
    std::function<void (QuillProcessor&, juce::MidiBuffer&)> apply;
};

struct Voicing
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
    const char* lfoAssign;
    std::vector<Change> changes;
};

// What the editor reads of the voices, as bits, after each block.
using Published = std::vector<std::uint32_t>;

void notePublished (const VoiceEngine::Published& pub, Published& trace)
{
    const auto bits = [] (float f) { std::uint32_t b; std::memcpy (&b, &f, sizeof b); return b; };
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
    {
        const auto i = (size_t) v;
        trace.push_back (pub.voiceActive[i].load() ? 1u : 0u);
        for (const auto* value : { &pub.voicePosition[i], &pub.regionStart[i], &pub.regionEnd[i],
                                   &pub.envelopePosition[i], &pub.envelopeLevel[i] })
            trace.push_back (bits (value->load()));
    }
    trace.push_back ((std::uint32_t) pub.lastVoice.load());
}

juce::AudioBuffer<float> render (const Voicing& voicing, int block, bool afresh, Published* published = nullptr)
{
    CodePaths::recomputeEveryChunk = afresh;
    QuillProcessor p;
    p.prepareToPlay (hostRate, block);
    EXPECT_TRUE (p.loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    for (const auto& [id, value] : voicing.values)
        setPlain (p, id, value);
    p.lfoBank.setAssignmentsFromText (voicing.lfoAssign);

    constexpr int total = 14400; // 0.3 s
    juce::AudioBuffer<float> out (2, total), buffer (2, block);
    size_t next = 0;
    for (int start = 0; start < total; start += block)
    {
        const int n = std::min (block, total - start);
        juce::MidiBuffer midi;
        if (start == 0)
            for (const int note : { 48, 55, 60, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        while (next < voicing.changes.size() && voicing.changes[next].atSample <= start)
            voicing.changes[next++].apply (p, midi);
        buffer.setSize (2, n, false, false, true);
        p.processBlock (buffer, midi);
        if (published != nullptr)
            notePublished (p.voices.published, *published);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, buffer, ch, 0, n);
    }
    CodePaths::recomputeEveryChunk = false;
    return out;
}


Change setting (int at, const char* id, float value)
{
    return { at, [id, value] (QuillProcessor& p, juce::MidiBuffer&) { setPlain (p, id, value); } };
}

Change midiAt (int at, juce::MidiMessage message)
{
    return { at, [message] (QuillProcessor&, juce::MidiBuffer& midi) { midi.addEvent (message, 0); } };
}

Change shorterSample (int at)
{
    return { at, [] (QuillProcessor& p, juce::MidiBuffer&) { EXPECT_TRUE (p.loadSample (quilltest::pulseSample (44100.0, 0.5, 2))); } };
}

Change links (int at, const char* text)
{
    return { at, [text] (QuillProcessor& p, juce::MidiBuffer&) { p.lfoBank.setAssignmentsFromText (text); } };
}

const Voicing voicings[] = {
    { "LFOs on the filter, the spread and the envelope",
      { { "unisonCount", 4 }, { "unisonDetune", 1 }, { "saturation", 60 }, { "filterEnabled", 1 }, { "filterMode", 2 },
        { "filterEnvAmt", 1 }, { "filterKeytrack", 1 }, { "feedback", 60 }, { "crossfade", 50 }, { "lfo1Depth", 1 },
        { "lfo2Depth", 0.7f }, { "lfo3Depth", 0.5f } },
      "filterFreq:1 filterRes:2 unisonSpread:3 envDecay:4 glide:2", {} },
    { "steady settings moved by hand, by notes and by new links",
      { { "unisonCount", 3 }, { "unisonDetune", 0.2f }, { "filterEnabled", 1 }, { "filterMode", 1 }, { "filterFreq", 700 },
        { "filterRes", 0.6f }, { "filterEnvAmt", 0.8f }, { "filterKeytrack", 1 }, { "envSustain", 0.6f },
        { "envDecay", 40 }, { "glide", 0.05f }, { "lfo1Depth", 1 } },
      "",
      { setting (2000, "filterFreq", 1500), setting (2500, "saturation", 40), setting (3001, "globalTune", 3),
        setting (3600, "loopStart", 20), setting (4100, "unisonDetune", 0.5f), setting (4700, "windowSizeIdx", 12),
        setting (5003, "unisonSpread", 0.1f), setting (5600, "saturation", 80), setting (6000, "filterRes", 0.2f),
        setting (6500, "filterKeytrack", 0), midiAt (7000, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100)),
        setting (7400, "loopEnd", 70), midiAt (7800, juce::MidiMessage::noteOff (1, 55)), setting (8200, "unisonCount", 2),
        links (9000, "filterFreq:1 globalTune:1 saturation:1 loopStart:1 windowSizeIdx:1"), links (10500, ""), setting (11000, "filterEnvAmt", 0),
        setting (11500, "winSyncMode", 1), setting (12000, "unisonCount", 4), setting (12800, "manualWindows", 12) } },
    // The tune is held away from its stored value by a slow square LFO, so the rates a new
    // note starts from are not those its copies then play at.
    { "a held mono line: new notes on the same voice, copies joining, a release and a new start",
      { { "monoMode", 1 }, { "unisonCount", 2 }, { "filterEnabled", 1 }, { "filterMode", 2 }, { "filterFreq", 900 },
        { "filterKeytrack", 1 }, { "filterEnvAmt", 0 }, { "envAttack", 5 }, { "envDecay", 20 }, { "envSustain", 0.7f },
        { "envRelease", 30 }, { "lfo1Shape", 4.5f / 17.0f }, { "lfo1Rate", 0 }, { "lfo1Depth", 0.2f } },
      "globalTune:1",
      { midiAt (3000, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)), setting (5000, "filterEnvAmt", 0.6f),
        midiAt (6000, juce::MidiMessage::noteOn (1, 43, (juce::uint8) 100)), setting (7000, "filterRes", 0.7f),
        setting (8000, "unisonCount", 4), midiAt (8500, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100)),
        setting (9000, "filterKeytrack", 0), setting (9500, "unisonCount", 1),
        midiAt (10000, juce::MidiMessage::allNotesOff (1)), midiAt (12500, juce::MidiMessage::noteOn (1, 50, (juce::uint8) 90)),
        setting (13000, "unisonCount", 3) } },
    { "one shots that end, random windows, voices falling silent and coming back on a new sample",
      { { "playbackMode", 2 }, { "unisonCount", 2 }, { "winRandom", 1 }, { "envAttack", 2 }, { "envDecay", 30 },
        { "envSustain", 0.5f }, { "envRelease", 15 }, { "loopStart", 60 }, { "loopEnd", 75 }, { "windowSizeIdx", 16 } },
      "",
      { midiAt (1500, juce::MidiMessage::noteOff (1, 48)), setting (2500, "winRandom", 0), setting (2800, "unisonCount", 1),
        midiAt (4000, juce::MidiMessage::noteOn (1, 52, (juce::uint8) 100)), setting (5000, "playbackMode", 0),
        setting (5200, "unisonCount", 2),
        setting (5500, "windowSizeIdx", 13), midiAt (6000, juce::MidiMessage::noteOff (1, 55)),
        midiAt (6000, juce::MidiMessage::noteOff (1, 60)), setting (7000, "globalTune", -2), shorterSample (8000),
        midiAt (9000, juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100)), setting (10000, "winRandom", 1),
        midiAt (11000, juce::MidiMessage::allNotesOff (1)), midiAt (12000, juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100)) } },
};
} // namespace

TEST (ChunkMemo, KeptValuesSoundAsValuesWorkedOutEveryChunk)
{
    for (const auto& voicing : voicings)
        for (const int block : { 1, 7, 16, 64, 512 })
        {
            SCOPED_TRACE (std::string (voicing.name) + ", blocks of " + std::to_string (block));
            Published publishedAfresh, publishedKept;
            const auto afresh = render (voicing, block, true, &publishedAfresh);
            const auto kept = render (voicing, block, false, &publishedKept);
            const int at = quilltest::firstDifference (afresh, kept);
            EXPECT_EQ (at, -1) << "the renders part at sample " << at;
            EXPECT_TRUE (publishedAfresh == publishedKept) << "the editor would read other voice values";
        }
}

TEST (ChunkMemo, AChangeMidRunIsHeardFromTheSameSample)
{
    // The change lands inside the run; before it both renders are the same, after it they
    // part, whether or not values are kept.
    Voicing steady = voicings[1];
    steady.changes.clear();
    for (const int block : { 16, 64 })
        for (const bool afresh : { false, true })
        {
            Voicing moved = steady;
            moved.changes = { setting (4096, "filterFreq", 2500) };
            const int at = quilltest::firstDifference (render (steady, block, afresh), render (moved, block, afresh));
            EXPECT_GE (at, 4096) << "blocks of " << block;
            EXPECT_LT (at, 4096 + 64) << "blocks of " << block;
        }
}
