// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread allocates nothing while the window is open: the editor ticks, repaints and
// changes parameters on this thread while another thread renders blocks with notes, and only
// that thread's allocations are counted.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "editor/QuillEditor.h"
#include "support/TestSamples.h"

#include "support/AllocationCounter.h"
#include "support/QuietUpdates.h"

#include <thread>

using quilltest::allocations::Counting;

TEST (AudioThreadAllocationsWithTheWindowOpen, NoneWhileTheEditorTicks)
{
    // Declared first and so destroyed last: the shared version check exists before the editor
    // opens and outlives it.
    quilltest::QuietUpdates quietUpdates;
    auto processor = std::make_unique<QuillProcessor>();
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (processor->loadSample (quilltest::pulseSample (48000.0, 4.0, 2)));
    processor->lfoBank.setAssignmentsFromText ("crossfade:2 filterFreq:1 loopStart:3 windowSizeIdx:4");
    processor->storeLfoLinks();
    auto editor = std::make_unique<QuillEditor> (*processor);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    auto render = [&] (int block, bool count)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (block * 7) % 48, (juce::uint8) 100), 3);
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + (block * 5) % 48), 200);
        // The counting flag belongs to the calling thread, so whatever the editor allocates
        // meanwhile on the other thread is left out.
        Counting counting (count);
        processor->processBlock (buffer, midi);
    };

    // Block 0 runs here, uncounted and before the audio thread starts, so the two threads never
    // render at once.
    render (0, false);
    quilltest::allocations::reset();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        // Runs until told to stop but at least through block 599, so a quick editor loop cannot
        // cut the test short.
        for (int block = 1; ! stop.load() || block < 600; ++block)
        {
            render (block, true);
            blocks = block;
            std::this_thread::yield();
        }
    });

    // The message thread meanwhile: ticks, repaints, knob moves, grid rebuilds and page changes.
    juce::Image image (juce::Image::RGB, editor->getWidth() / 2, editor->getHeight() / 2, true);
    int ticks = 0;
    while (ticks < 80)
    {
        // No message loop runs in this test, so the timer callbacks are called by hand.
        editor->timerCallback();
        for (auto& panel : editor->lfoPanels)
            panel->timerCallback();
        if (ticks % 5 == 0)
        {
            juce::Graphics g (image);
            // Matches the half-size image, so the whole editor is painted with fewer pixels.
            g.addTransform (juce::AffineTransform::scale (0.5f));
            editor->paintEntireComponent (g, true);
        }
        // Synchronous notification runs the slider's listeners inside this call; the value moves
        // from 100 to 149 with the tick.
        editor->releaseKnob.slider.setValue (100.0 + ticks % 50, juce::sendNotificationSync);
        if (ticks % 7 == 0)
            editor->windowsLabel.onEdit (juce::String (8 + ticks % 20));
        // Ticks 0, 11, 22 and so on switch between pages 0 and 1.
        if (ticks % 11 == 0)
            editor->lfoPanels[0]->pageSwitch.onChange (ticks % 2);
        ++ticks;
    }
    stop = true;
    // Joining before the checks makes both counters final.
    audio.join();

    EXPECT_EQ (quilltest::allocations::count(), 0);
    EXPECT_GE (blocks.load(), 599);
    // The editor refers to the processor, so it goes first.
    editor.reset();
}
