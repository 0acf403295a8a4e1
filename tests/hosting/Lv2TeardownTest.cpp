// SPDX-License-Identifier: GPL-3.0-or-later
// A host that re-creates the plug-in for every rate change and destroys the old instance on a
// thread of its own, while the plug-in's message thread keeps running its timers.
#include <gtest/gtest.h>

#include "BuiltLv2.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

namespace juce
{
// The framework's own step of its message loop (what its plug-in message threads run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

TEST (Lv2Teardown, InstancesComeAndGoOnAHostThreadAtChangingRates)
{
    ASSERT_TRUE (quilltest::linkBuiltLv2IntoHome (juce::File (QUILL_BUILT_LV2)));
    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::LV2PluginFormat());
    juce::OwnedArray<juce::PluginDescription> found;
    manager.getFormat (0)->findAllTypesForFile (found, JucePlugin_LV2URI);
    ASSERT_EQ (found.size(), 1);
    const auto description = *found[0];

    constexpr int rounds = 40;
    std::atomic<int> made { 0 }, sounded { 0 };
    std::atomic<bool> done { false };
    std::thread host ([&] {
        const double rates[] = { 44100.0, 48000.0, 96000.0, 88200.0 };
        for (int round = 0; round < rounds; ++round)
        {
            const double rate = rates[round % 4];
            juce::String error;
            auto instance = manager.createPluginInstance (description, rate, 256, error);
            if (instance == nullptr)
                continue;
            ++made;
            instance->prepareToPlay (rate, 256);

            // Parameter changes all the way to the end keep the plug-in's state tree writing
            // them back on its timer, several times over each instance's life.
            juce::AudioBuffer<float> buffer (juce::jmax (2, instance->getTotalNumOutputChannels()), 256);
            juce::MidiBuffer midi;
            const auto lifetime = std::chrono::milliseconds (40 + (round * 37) % 160);
            const auto until = std::chrono::steady_clock::now() + lifetime;
            for (int block = 0; block < 4 || std::chrono::steady_clock::now() < until; ++block)
            {
                for (const auto* name : { "frequency", "volume", "diffuse", "pitch" })
                    if (auto* p = byName (*instance, name))
                        p->setValueNotifyingHost ((float) ((round * 7 + block * 3 + (int) juce::String (name).length()) % 10) / 10.0f);
                buffer.clear();
                instance->processBlock (buffer, midi);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
            ++sounded;
            instance->releaseResources();
            instance.reset();
        }
        done = true;
    });
    // The host's own message thread serves the instance creation meanwhile.
    while (! done)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    host.join();

    EXPECT_EQ (made, rounds);
    EXPECT_EQ (sounded, rounds);
}
} // namespace
