// SPDX-License-Identifier: GPL-3.0-or-later
// An editor on a processor in a home folder of its own, with helpers to play notes so that
// the engine publishes what the editor shows.
#pragma once

#include "QuillProcessor.h"
#include "editor/QuillEditor.h"
#include "patches/ScopedTestHome.h"
#include "support/QuietUpdates.h"
#include "support/TestSamples.h"

#include <gtest/gtest.h>
#include <memory>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace edtest
{
inline void setParam (QuillProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

inline float rawParam (QuillProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

class EditorFixture : public ::testing::Test
{
protected:
    EditorFixture()
    {
        processor->prepareToPlay (48000.0, 512);
    }

    ~EditorFixture() override
    {
        editor.reset();
        processor->releaseResources();
    }

    QuillEditor& open()
    {
        editor = std::make_unique<QuillEditor> (*processor);
        return *editor;
    }

    bool loadPulse (double seconds = 4.0)
    {
        return processor->loadSample (quilltest::pulseSample (48000.0, seconds, 2));
    }

    // Renders blocks of 512 samples; notes are sent with the first one.
    void render (int blocks, std::initializer_list<int> notesOn = {}, std::initializer_list<int> notesOff = {})
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
            {
                for (auto n : notesOn)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
                for (auto n : notesOff)
                    midi.addEvent (juce::MidiMessage::noteOff (1, n), 0);
            }
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    void tick (int n = 1)
    {
        for (int i = 0; i < n; ++i)
            editor->timerCallback();
    }

    // Runs the message loop for a moment, so that posted calls happen.
    static void dispatch (int ms = 20)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    ScopedTestHome home;
    quilltest::QuietUpdates quietUpdates;
    std::unique_ptr<QuillProcessor> processor = std::make_unique<QuillProcessor>();
    std::unique_ptr<QuillEditor> editor;
};
} // namespace edtest
