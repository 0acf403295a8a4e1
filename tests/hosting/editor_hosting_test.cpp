// SPDX-License-Identifier: GPL-3.0-or-later
// The built plug-ins' windows as a host shows them: opened in a real top-level window, their
// size, a resize by the host, and the scale coming back through the saved state. Runs on a
// display (a virtual one when none is set).
#include "BuiltLv2.h"
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include "support/QuietUpdates.h"
#include "support/TolerateXErrors.h"

#include <cstdio>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void dispatchFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
}

// Runs the message loop until nothing has come for a while. JUCE's host-side window embedding
// answers some X events with a posted call on itself; a window closed before that call ran
// would leave it dangling, so every window here is closed only after the queue went quiet.
void drain()
{
    const auto end = juce::Time::getMillisecondCounter() + 250;
    for (int quiet = 0; quiet < 3 && juce::Time::getMillisecondCounter() < end;)
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            quiet = 0;
        else
        {
            ++quiet;
            juce::Thread::sleep (5);
        }
    }
}

// Waits (running the message loop) until done says so, for at most ms.
bool dispatchUntil (const std::function<bool()>& done, int ms = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! done() && juce::Time::getMillisecondCounter() < end)
        dispatchFor (10);
    return done();
}

// A host's plug-in window: a top-level component holding the plug-in's editor.
struct HostWindow : juce::Component
{
    explicit HostWindow (juce::AudioProcessorEditor& e) : editor (e)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        addToDesktop (0);
        setVisible (true);
    }

    ~HostWindow() override
    {
        drain();
        removeChildComponent (&editor);
        removeFromDesktop();
        drain();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
    juce::AudioProcessorEditor& editor;
};

class HostedEditor : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        quilltest::tolerateXErrors();
        ASSERT_TRUE (quilltest::linkBuiltLv2IntoHome (juce::File (QUILL_BUILT_LV2)));
        ASSERT_TRUE (quilltest::writeTodaysEmptyFeed());
        const bool vst3 = GetParam() == 0;
        std::unique_ptr<juce::AudioPluginFormat> format;
        if (vst3)
            format = std::make_unique<juce::VST3PluginFormat>();
        else
            format = std::make_unique<juce::LV2PluginFormat>();
        const juce::String id = vst3 ? juce::File (QUILL_BUILT_VST3).getFullPathName() : juce::String (JucePlugin_LV2URI);
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, id);
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
        manager.addFormat (format.release());
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto instance = manager.createPluginInstance (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
            instance->prepareToPlay (48000.0, 512);
        return instance;
    }

    static void runOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    juce::PluginDescription description;
    juce::AudioPluginFormatManager manager;
};

TEST_P (HostedEditor, OpensAtTheDefaultSizeResizesAndBringsItsScaleBack)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());
    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        HostWindow window (*editor);
        EXPECT_TRUE (dispatchUntil ([&] { return editor->getWidth() == 960 && editor->getHeight() == 819; }))
            << editor->getWidth() << " x " << editor->getHeight();

        // The host resizes its window to 800 wide; the plug-in keeps its aspect.
        editor->setSize (800, 682);
        window.setSize (800, 682);
        EXPECT_TRUE (dispatchUntil ([&] { return editor->getWidth() == 800 && std::abs (editor->getHeight() - 682) <= 1; }))
            << editor->getWidth() << " x " << editor->getHeight();
        dispatchFor (200);
        runOneBlock (*instance);
        instance->getStateInformation (state);
        instance->editorBeingDeleted (editor.get());
    }

    auto second = instantiate();
    ASSERT_NE (second, nullptr);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second);
    std::unique_ptr<juce::AudioProcessorEditor> editor (second->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    HostWindow window (*editor);
    EXPECT_TRUE (dispatchUntil ([&] { return editor->getWidth() == 800; })) << editor->getWidth() << " x " << editor->getHeight();
    second->editorBeingDeleted (editor.get());
}

TEST_P (HostedEditor, OpensAndClosesAgainAndAgain)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    for (int i = 0; i < 6; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        HostWindow window (*editor);
        dispatchFor (30);
        runOneBlock (*instance);
        instance->editorBeingDeleted (editor.get());
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditor, ::testing::Values (0, 1),
                          [] (const auto& p) { return std::string (p.param == 0 ? "VST3" : "LV2"); });
} // namespace
