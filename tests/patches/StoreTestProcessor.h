// SPDX-License-Identifier: GPL-3.0-or-later
// A minimal processor for exercising the patch store on its own: one parameter of each
// kind the store treats differently, and a polarity switch whose ID ends in "Uni".
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "support/StubProcessor.h"

class StoreTestProcessor : public quilltest::StubProcessor
{
public:
    StoreTestProcessor()
        : apvts (*this, nullptr, "Parameters", layout())
    {
    }

    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "cutoff", 1 }, "cutoff",
                                                            juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f), 5000.0f));
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "amount", 1 }, "amount",
                                                            juce::NormalisableRange<float> (0.0f, 100.0f, 0.0f, 1.0f), 0.0f));
        l.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "windows", 1 }, "windows", 1, 512, 32));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "mode", 1 }, "mode",
                                                             juce::StringArray { "a", "b", "c", "d" }, 1));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "enabled", 1 }, "enabled", false));
        l.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "lfo2Uni", 1 }, "lfo2Uni", false));
        return l;
    }

    juce::RangedAudioParameter& param (const juce::String& id) { return *apvts.getParameter (id); }
    float value (const juce::String& id) { return apvts.getRawParameterValue (id)->load(); }
    void set (const juce::String& id, float plainValue)
    {
        param (id).setValueNotifyingHost (param (id).convertTo0to1 (plainValue));
    }

    const juce::String getName() const override { return "store test"; }

    juce::AudioProcessorValueTreeState apvts;
};

// The folder the store under test keeps its files in, emptied before and after each test.
class ScopedPluginFolder
{
public:
    explicit ScopedPluginFolder (juce::File f) : folder (std::move (f)) { folder.deleteRecursively(); }
    ~ScopedPluginFolder() { folder.deleteRecursively(); }
    const juce::File folder;
};
