// SPDX-License-Identifier: GPL-3.0-or-later
// Saving and restoring the plug-in state: the parameter tree as XML in the host's blob.
#include "QuillProcessor.h"
#include "LegacyVolume.h"
#include "kit/files/DocumentGuard.h"
#include "vst3/DeferredRestarts.h"

namespace
{
// A damaged document may carry values that are not numbers at all; such entries are dropped
// so that their parameters keep the values they have.
void dropNonFiniteValues (juce::XmlElement& root)
{
    juce::Array<juce::XmlElement*> bad;
    for (auto* child : root.getChildIterator())
        if (child->hasAttribute ("value") && ! std::isfinite (child->getDoubleAttribute ("value")))
            bad.add (child);
    if (bad.isEmpty())
        return;

    // Rebuilt in one pass: removing children one by one walks the list each time.
    juce::OwnedArray<juce::XmlElement> kept;
    while (auto* child = root.getFirstChildElement())
    {
        root.removeChildElement (child, false);
        if (bad.contains (child))
            delete child;
        else
            kept.add (child);
    }
    for (int i = kept.size(); --i >= 0;)
        root.prependChildElement (kept.getUnchecked (i));
    kept.clear (false);
}

// The host blob: magic, unsigned little-endian text length, the text. A length beyond the
// data is cut to the bytes present.
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length == 0)
        return {};

    const auto available = (juce::uint32) (sizeInBytes - 8);
    const auto* text = static_cast<const char*> (data) + 8;
    const auto textBytes = juce::jmin (length, available);
    if (! brume::files::isPlainSettingsDocument (text, textBytes))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, (int) textBytes));
}

// Older states stored a linear "outputGain"; it becomes "volume" in dB when no "volume" exists.
void convertLegacyOutputGain (juce::XmlElement& root)
{
    const juce::XmlElement* legacy = nullptr;
    bool hasVolume = false;
    for (auto* child : root.getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        if (id == "outputGain")
            legacy = child;
        else if (id == "volume")
            hasVolume = true;
    }
    if (legacy == nullptr || hasVolume)
        return;

    auto* volume = root.createNewChildElement ("PARAM");
    volume->setAttribute ("id", "volume");
    volume->setAttribute ("value", legacyOutputGainToVolume (legacy->getDoubleAttribute ("value", 0.8)));
}
} // namespace

void QuillProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree state;
    {
        const juce::ScopedLock lock (stateLock);
        storeLfoLinks();
        state = apvts.copyState();
    }
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The VST3 controller hears of this state next, and asks the host to re-read the parameters.
    if (wrapperType == wrapperType_VST3)
        quill::vst3::deferHostRestarts (*this);

    {
        const juce::ScopedLock lock (stateLock);
        if (auto xml = readStateXml (data, sizeInBytes);
            xml != nullptr && xml->getTagName().equalsIgnoreCase (apvts.state.getType().toString()))
        {
            xml->setTagName (apvts.state.getType().toString());
            convertLegacyOutputGain (*xml);
            dropNonFiniteValues (*xml);
            auto tree = juce::ValueTree::fromXml (*xml);

            for (int n = 1; n <= numLfos; ++n)
            {
                const auto uniId = brume::lfo::Bank::pid (n, "Uni");
                if (! tree.getChildWithProperty ("id", uniId).isValid())
                    if (auto* p = apvts.getParameter (uniId))
                        p->setValueNotifyingHost (p->getDefaultValue());
            }

            // Parameters the document does not mention keep the values they have.
            for (auto* p : getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                    if (! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
                        tree.appendChild (juce::ValueTree ("PARAM", { { "id", ranged->getParameterID() },
                                                                      { "value", ranged->convertFrom0to1 (ranged->getValue()) } }),
                                          nullptr);

            apvts.replaceState (tree);
        }
    }

    loadLfoLinks();
    restoreSample (stateProperty ("sampleCopy").toString(), stateProperty ("samplePath").toString());
}
