// SPDX-License-Identifier: GPL-3.0-or-later
// A host destroying the processor on a thread of its own while the message thread is in the
// middle of the parameter tree's timed write-back into its state.
#include <gtest/gtest.h>

#include "QuillProcessor.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (what its plug-in message threads run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace std::chrono_literals;

// Holds up the first write-back it sees on the message thread, and notes whether the processor
// was gone by the time the write-back went on.
struct SlowWriteBack : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (! juce::MessageManager::existsAndIsCurrentThread() || entered.exchange (true))
            return;
        std::this_thread::sleep_for (150ms);
        goneMeanwhile = destroyed.load();
    }

    std::atomic<bool> entered { false }, destroyed { false }, goneMeanwhile { false };
};

TEST (ProcessorTeardown, WaitsForTheStateWriteBackOnTheMessageThread)
{
    SlowWriteBack listener;
    auto processor = std::make_unique<QuillProcessor>();
    processor->prepareToPlay (48000.0, 512);
    processor->apvts.state.addListener (&listener);
    processor->apvts.getParameter ("volume")->setValueNotifyingHost (0.3f);

    std::atomic<bool> done { false };
    std::thread host ([&] {
        while (! listener.entered)
            std::this_thread::sleep_for (1ms);
        processor.reset();
        listener.destroyed = true;
        done = true;
    });

    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (! done && std::chrono::steady_clock::now() < giveUp)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (1ms);
    host.join();

    EXPECT_TRUE (listener.entered);
    EXPECT_FALSE (listener.goneMeanwhile);
}
} // namespace
