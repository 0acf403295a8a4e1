// SPDX-License-Identifier: GPL-3.0-or-later
// The host blob's header as the restore reads it: a length beyond the bytes present is cut to
// what is there, and a document read that way is applied like any other.
#include <gtest/gtest.h>

#include "QuillProcessor.h"

#include <cstring>

namespace
{
juce::MemoryBlock blobWithLength (const juce::String& xmlText, juce::uint32 length)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian (length);
    std::memcpy (static_cast<char*> (block.getData()) + 4, &littleEndian, 4);
    return block;
}

float plainValue (QuillProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }
} // namespace

TEST (StateBlob, ALengthBeyondTheDataReadsWhatIsThere)
{
    const juce::String text = R"(<Parameters lfoAssign="glide:2"><PARAM id="glide" value="3"/></Parameters>)";
    for (const juce::uint32 length : { 0x1000u, 0x7fffffffu, 0x80000000u, 0xffffffffu })
    {
        auto p = std::make_unique<QuillProcessor>();
        const auto blob = blobWithLength (text, length);
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_NEAR (plainValue (*p, "glide"), 3.0f, 1e-4f) << std::hex << length;
        EXPECT_EQ (p->lfoBank.assignmentsToString(), "glide:2") << std::hex << length;
    }
}

TEST (StateBlob, ALengthShorterThanTheTextCutsTheDocument)
{
    const juce::String text = R"(<Parameters><PARAM id="glide" value="3"/></Parameters>)";
    auto p = std::make_unique<QuillProcessor>();
    const auto before = plainValue (*p, "glide");
    // the XML declaration and half the document: no longer well-formed
    const auto blob = blobWithLength (text, 60);
    p->setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (plainValue (*p, "glide"), before);
}
