// SPDX-License-Identifier: GPL-3.0-or-later
// The voices allocate nothing while they render: notes, pedal, retriggers, steals, shuffles
// and grid rebuilds imposed by modulation included.
#include "EngineFixture.h"

#include "support/AllocationCounter.h"

namespace
{
// Loads a two-second sine, which also prepares the engine and first grid, then renders 3000 chunks
// of changing MIDI and parameters while heap allocations are counted. The setup and the counter's
// own check come before the counted loop, so only the loop must show zero.
struct AllocationFixture : EngineFixture
{
    void SetUp() override { loadSample (96000, [] (int i) { return 0.4f * (float) std::sin (i * 0.03); }); }
};

TEST_F (AllocationFixture, RenderingAllocatesNothing)
{
    juce::MidiBuffer midi;
    // Reserved before counting starts, since clear() keeps the storage and addEvent() then need
    // not grow it.
    midi.ensureSize (4096);
    params.unisonCount = params.raw.unisonCount = 4.0f;
    params.sliceMode = params.grid.raw.sliceMode = 2.0f;
    params.winRandom = 1.0f;
    params.crossfade = 60.0f;
    params.grainSize = 40.0f;
    params.filterEnabled = 1.0f;
    params.filterEnvAmt = 0.5f;
    params.saturation = 80.0f;
    params.feedback = 50.0f;
    params.fadeIn = params.fadeOut = 5.0f;
    params.grid.seenWindowSizeIdx = 9.0f;
    params.grid.seenManualWindows = 32.0f;

    {
        quilltest::allocations::Counting counting;
        void* volatile probe = ::operator new (16); // the counter itself works
        ::operator delete (probe);
    }
    // Without this, a dead counter would also give the zero expected at the end.
    ASSERT_EQ (quilltest::allocations::count(), 1);
    quilltest::allocations::reset();

    quilltest::allocations::Counting counting;
    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        midi.clear();
        const int note = 40 + (chunk * 7) % 40;
        if (chunk % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        // Note minus 7 is the previous chunk's note: chunk 21 releases 60, begun at chunk 20. Most
        // releases match no started note, so held notes pile up.
        if (chunk % 7 == 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, note - 7), 3);
        if (chunk % 50 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, chunk % 100 == 0 ? 127 : 0), 5);
        if (chunk % 400 == 399)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 9);
        if (chunk % 900 == 899)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 120, 0), 9);
        params.playbackMode = params.raw.playbackMode = (float) ((chunk / 300) % 4);
        params.grid.seenWindowSizeIdx = 9.0f + (float) ((chunk / 100) % 3); // an LFO on the windows knob
        params.grid.hostPlaying = chunk > 1500;
        params.grid.hostTempo = 100.0 + (chunk % 200) * 0.1;
        // Event offsets rise to 9 at most, inside even the 37-sample chunk.
        engine->renderChunk (params, view, *grid, midi, chunk % 3 == 0 ? 64 : 37);
    }
    EXPECT_EQ (quilltest::allocations::count(), 0);
    EXPECT_GT (grid->sliceCount, 0);
}
} // namespace
