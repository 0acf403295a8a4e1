// SPDX-License-Identifier: GPL-3.0-or-later
// The voices allocate nothing while they render: notes, pedal, retriggers, steals, shuffles
// and grid rebuilds imposed by modulation included.
#include "EngineFixture.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> counting { false };
std::atomic<int> allocations { 0 };
}

void* operator new (std::size_t size)
{
    if (counting.load (std::memory_order_relaxed))
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
struct AllocationFixture : EngineFixture
{
    void SetUp() override { loadSample (96000, [] (int i) { return 0.4f * (float) std::sin (i * 0.03); }); }
};

TEST_F (AllocationFixture, RenderingAllocatesNothing)
{
    juce::MidiBuffer midi;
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

    counting = true;
    void* volatile probe = ::operator new (16); // the counter itself works
    ::operator delete (probe);
    counting = false;
    ASSERT_EQ (allocations.exchange (0), 1);

    counting = true;
    for (int chunk = 0; chunk < 3000; ++chunk)
    {
        midi.clear();
        const int note = 40 + (chunk * 7) % 40;
        if (chunk % 5 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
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
        engine->renderChunk (params, view, *grid, midi, chunk % 3 == 0 ? 64 : 37);
    }
    counting = false;
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_GT (grid->sliceCount, 0);
}
} // namespace
