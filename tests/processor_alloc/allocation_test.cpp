// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread allocates nothing: every allocation function of this binary is replaced by
// a counting one, and blocks with notes, pedal, retriggers, steals and LFO-driven grid rebuilds
// are processed while counting.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/TestSamples.h"

#include "support/AllocationCounter.h"

using quilltest::allocations::Counting;

namespace
{
// Takes value in the parameter's own units and converts it to the 0 to 1 range the host call
// expects. The id must exist, as the pointer is used unchecked.
void set (QuillProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A host playing at 128 bpm.
struct PlayingHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (128.0);
        info.setPpqPosition (ppq);
        info.setIsPlaying (true);
        return info;
    }
    // Position in quarter notes, moved on by the test after a block so that the next one sees a
    // running transport.
    double ppq = 0.0;
};

struct Scenario
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    const char* lfoAssign;
};

// GoogleTest finds this by argument lookup and prints the name instead of the object's raw bytes.
void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }

class AudioThreadAllocations : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (AudioThreadAllocations, NoneAfterTheFirstBlock)
{
    const auto& scenario = GetParam();
    auto owner = std::make_unique<QuillProcessor>();
    auto& processor = *owner;
    PlayingHead head;
    processor.setPlayHead (&head);
    processor.prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor.loadSample (quilltest::pulseSample (48000.0, 4.0, 2)));
    for (const auto& [id, value] : scenario.settings)
        set (processor, id, value);
    processor.lfoBank.setAssignmentsFromText (scenario.lfoAssign);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    // Stays false for block 0, so what the first block sets up is not counted.
    bool countFromHere = false;
    auto render = [&] (int block)
    {
        midi.clear();
        // Every block: new notes (steals once all eight voices sound), a retrigger,
        // note-offs, the pedal going down and up, and now and then the two "all" controllers.
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (block * 7) % 48, (juce::uint8) 100), 3);
        // The same key in block after block gives the retrigger. The note-off below reaches key 48
        // only when (block * 5) % 48 is 12, first at block 12.
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 90), 100);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (block * 5) % 48), 200);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 4 == 0 ? 127 : 0), 300);
        // Block 15 sends controller 123 (all notes off), block 31 sends 120 (all sound off), and
        // so on in turn.
        if (block % 16 == 15)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, block % 32 == 15 ? 123 : 120, 0), 400);
        // Every third block is a full 512 samples; the others run from 1 to 511, for example 38 at
        // block 1 and 8 at block 14.
        const int length = block % 3 == 0 ? 512 : 1 + (block * 37) % 511;
        // The last argument keeps the storage already held, so a shorter block reuses the
        // 512-sample buffer.
        buffer.setSize (2, length, false, false, true);
        {
            // Lives only around processBlock, so building the MIDI and resizing the buffer stay
            // out of the count.
            Counting counting (countFromHere);
            processor.processBlock (buffer, midi);
        }
        // Samples to seconds to quarters: 512 samples at 48 kHz and 128 bpm are about 0.0228
        // quarters.
        head.ppq += length / 48000.0 * 128.0 / 60.0;
    };

    render (0);
    quilltest::allocations::reset();
    countFromHere = true;
    for (int block = 1; block < 400; ++block)
        render (block);
    EXPECT_EQ (quilltest::allocations::count(), 0) << scenario.name;
    // head is destroyed before the processor, which must not keep a pointer to it.
    processor.setPlayHead (nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Scenarios, AudioThreadAllocations,
    ::testing::Values (
        Scenario { "plain", {}, "" },
        Scenario { "every mode and stage",
                   { { "unisonCount", 4 }, { "unisonDetune", 1 }, { "saturation", 100 }, { "filterEnabled", 1 },
                     { "filterMode", 2 }, { "filterEnvAmt", 1 }, { "filterKeytrack", 1 }, { "feedback", 100 },
                     { "crossfade", 100 }, { "sliceMode", 2 }, { "winRandom", 1 }, { "glide", 0.2f }, { "volume", 6 } },
                   "crossfade:3 envDecay:4 feedback:1 filterFreq:2" },
        Scenario { "lfo on the windows knob and loop points",
                   { { "playbackMode", 3 }, { "lfo1Rate", 0.9f }, { "lfo1Depth", 1 }, { "lfo2Rate", 0.8f }, { "loopStart", 80 },
                     { "loopEnd", 20 } },
                   "windowSizeIdx:1 manualWindows:2 loopStart:2 loopEnd:1 winSyncMode:1" },
        Scenario { "one shot in mono", { { "playbackMode", 2 }, { "monoMode", 1 }, { "grainSync", 1 }, { "grainSize", 30 } }, "grainSize:1" }),
    [] (const auto& info)
    {
        // Test names may hold only letters, digits and underscores: "one shot in mono" becomes
        // "one_shot_in_mono". Two scenarios must still differ after this.
        auto name = std::string (info.param.name);
        for (auto& c : name)
            if (! std::isalnum ((unsigned char) c))
                c = '_';
        return name;
    });
} // namespace
