// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in binaries as a host sees them: name, parameters, defaults and a state round trip.
#include "BuiltLv2.h"
#include <gtest/gtest.h>

#include "QuillProcessor.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    juce::String fileOrIdentifier;
};

class HostedPlugin : public ::testing::TestWithParam<int>
{
protected:
    static std::vector<Format> formats()
    {
        return {
            { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, juce::File (QUILL_BUILT_VST3).getFullPathName() },
            { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, JucePlugin_LV2URI },
        };
    }

    void SetUp() override
    {
        ASSERT_TRUE (quilltest::linkBuiltLv2IntoHome (juce::File (QUILL_BUILT_LV2)));
        format = formats()[(size_t) GetParam()];
        auto pluginFormat = format.make();
        juce::OwnedArray<juce::PluginDescription> found;
        pluginFormat->findAllTypesForFile (found, format.fileOrIdentifier);
        ASSERT_EQ (found.size(), 1) << format.name << " at " << format.fileOrIdentifier;
        description = *found[0];
        manager.addFormat (pluginFormat.release());
    }

    std::unique_ptr<juce::AudioPluginInstance> instantiate()
    {
        juce::String error;
        auto instance = manager.createPluginInstance (description, 48000.0, 512, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    static juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    // LV2 carries parameter changes in both directions through the plug-in's run call.
    static void runOneBlock (juce::AudioPluginInstance& instance)
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, instance.getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    Format format;
    juce::PluginDescription description;
    juce::AudioPluginFormatManager manager;
};

// The parameter IDs in the order the LV2 bundle declares them.
juce::StringArray lv2DeclaredParameterIDs()
{
    juce::StringArray ids;
    juce::StringArray lines;
    lines.addLines (juce::File (QUILL_BUILT_LV2).getChildFile ("dsp.ttl").loadFileAsString());
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith ("plug:") && lines[i + 1].trim() == "a lv2:Parameter ;")
            ids.add (lines[i].fromFirstOccurrenceOf ("plug:", false, false).trim());
    return ids;
}

TEST_P (HostedPlugin, ShowsTheInstrumentWithItsParametersInOrder)
{
    EXPECT_EQ (description.name, "quillmere");
    EXPECT_TRUE (description.isInstrument);

    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "quillmere");

    auto referenceOwner = std::make_unique<QuillProcessor>();
    auto& reference = *referenceOwner;
    const auto& expected = reference.getParameters();
    const auto& hosted = instance->getParameters();
    ASSERT_GE (hosted.size(), expected.size());

    if (juce::String (format.name) == "VST3")
    {
        // The product's parameters come first, in order; the wrapper then adds its MIDI
        // controller stand-ins (sustain pedal and the "all" controllers reach the engine through them).
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (hosted[i]->getName (100), expected[i]->getName (100)) << i;
        for (int i = expected.size(); i < hosted.size(); ++i)
            EXPECT_TRUE (hosted[i]->getName (100).startsWith ("MIDI CC") || hosted[i] == instance->getBypassParameter())
                << hosted[i]->getName (100);
    }
    else
    {
        // JUCE's LV2 host lists parameters in its own order; the bundle declares ours.
        juce::StringArray names;
        for (auto* p : expected)
            names.add (p->getName (100));
        for (auto* h : hosted)
            EXPECT_TRUE (names.contains (h->getName (100)) || h == instance->getBypassParameter()) << "extra: " << h->getName (100);
        juce::StringArray ids;
        for (auto* p : expected)
            ids.add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
        EXPECT_EQ (lv2DeclaredParameterIDs(), ids);
    }

    // VST3 hands the host the parameters' own normalised values; LV2 the plain values,
    // which JUCE's LV2 host normalises linearly over the declared range.
    const bool linear = juce::String (format.name) == "LV2";
    for (auto* p : expected)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto name = p->getName (100);
        auto* h = byName (*instance, name);
        ASSERT_NE (h, nullptr) << name;
        const auto& range = ranged->getNormalisableRange();
        const float expectedDefault = linear ? (range.convertFrom0to1 (p->getDefaultValue()) - range.start) / (range.end - range.start)
                                             : p->getDefaultValue();
        EXPECT_NEAR (h->getDefaultValue(), expectedDefault, 1.0e-4f) << name;
        EXPECT_NEAR (h->getValue(), expectedDefault, 1.0e-4f) << name;
    }
}

TEST_P (HostedPlugin, StateTravelsBetweenInstances)
{
    auto first = instantiate();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    const std::pair<const char*, float> changes[] = { { "frequency", 0.25f }, { "volume", 0.75f }, { "LFO 2b Unipolar", 1.0f } };
    for (const auto& [name, value] : changes)
    {
        auto* p = byName (*first, name);
        ASSERT_NE (p, nullptr) << name;
        p->setValueNotifyingHost (value);
    }

    runOneBlock (*first);
    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 8u);

    auto second = instantiate();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    runOneBlock (*second);
    for (const auto& [name, value] : changes)
        EXPECT_NEAR (byName (*second, name)->getValue(), value, 1.0e-4f) << name;
    EXPECT_NEAR (byName (*second, "pitch")->getValue(), byName (*first, "pitch")->getValue(), 1.0e-5f);
}

// The VST3 wrapper appends a private trailer to the plug-in's state: eight zero bytes, its own
// data, that data's 64-bit length and the text "JUCEPrivateData". A damaged length there once
// sent the wrapper reading far outside the state. Whatever the length says, the built plug-in
// now either applies the state or refuses it, and plays on.
// What only the VST3 wrapper does.
class HostedVst3 : public HostedPlugin {};

TEST_P (HostedVst3, ADamagedTrailerIsNeverReadOutsideTheState)
{
    auto first = instantiate();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    byName (*first, "volume")->setValueNotifyingHost (0.75f);
    runOneBlock (*first);
    juce::MemoryBlock hostState;
    first->getStateInformation (hostState);

    // The framework's VST3 host keeps the component's state as base64 text.
    const auto wrapped = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    ASSERT_NE (wrapped, nullptr);
    auto* component = wrapped->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));
    const juce::String marker ("JUCEPrivateData");
    const auto size = (juce::uint64) blob.getSize();
    ASSERT_GT (size, 31u);
    ASSERT_EQ (juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + size - 15, 15), marker);

    const juce::uint64 lengths[] = {
        size - 23 + ((juce::uint64) 1 << 40), // points a terabyte before the state
        size,                                 // just before it
        size - 22,                            // one byte before it
        0xffffffffffffff00ull,                // wraps to beyond its end
        (juce::uint64) 1 << 62,
        0x7fffffffull,
    };
    for (const auto length : lengths)
    {
        auto damaged = blob;
        const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
        std::memcpy (static_cast<char*> (damaged.getData()) + size - 15 - 8, &littleEndian, 8);
        juce::XmlElement rewrapped ("VST3PluginState");
        rewrapped.createNewChildElement ("IComponent")->addTextElement (damaged.toBase64Encoding());
        juce::MemoryBlock damagedHostState;
        juce::AudioProcessor::copyXmlToBinary (rewrapped, damagedHostState);

        auto second = instantiate();
        ASSERT_NE (second, nullptr);
        second->prepareToPlay (48000.0, 512);
        byName (*second, "volume")->setValueNotifyingHost (0.25f);
        second->setStateInformation (damagedHostState.getData(), (int) damagedHostState.getSize());

        juce::AudioBuffer<float> buffer (juce::jmax (2, second->getTotalNumOutputChannels()), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        second->processBlock (buffer, midi);
        const float volume = byName (*second, "volume")->getValue();
        EXPECT_TRUE (std::abs (volume - 0.25f) < 1.0e-4f || std::abs (volume - 0.75f) < 1.0e-4f) << std::hex << length << ": " << volume;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            EXPECT_TRUE (std::isfinite (buffer.getMagnitude (ch, 0, buffer.getNumSamples())));
    }
}

// The plug-in's own bypass keeps the VST3 ID of the wrapper's ('byps'), so projects that
// automate it still find it, and it still plays the input through.
TEST_P (HostedVst3, TheBypassKeepsItsId)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (bypass);
    ASSERT_NE (withId, nullptr);
    EXPECT_EQ (withId->getParameterID(), juce::String ((juce::uint32) 0x62797073));
}

INSTANTIATE_TEST_SUITE_P (Vst3, HostedVst3, ::testing::Values (0), [] (const auto&) { return std::string ("VST3"); });
INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (info.param == 0 ? "VST3" : "LV2"); });
} // namespace
