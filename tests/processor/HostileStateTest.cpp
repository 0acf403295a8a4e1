// SPDX-License-Identifier: GPL-3.0-or-later
// States made by someone else: documents the XML parser must never see, and sample paths
// that name a pipe or a device. Each is refused and changes nothing.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/ScopedFifo.h"
#include "support/StateBlob.h"

#include <string>

namespace
{
std::string nested (int levels)
{
    std::string text = "<Parameters>";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "<PARAM id=\"glide\" value=\"1\"/></Parameters>";
}

struct HostileDocument
{
    const char* label;
    std::string text;
};

void PrintTo (const HostileDocument& d, std::ostream* os) { *os << d.label; }

std::vector<HostileDocument> hostileDocuments()
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    return {
        { "entity that names itself", declaration + "<!DOCTYPE Parameters [<!ENTITY a \"&a;\">]>"
                                                    "<Parameters presetName=\"&a;\"><PARAM id=\"glide\" value=\"1\"/></Parameters>" },
        { "entities that grow", declaration + "<!DOCTYPE Parameters [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
                                              "<Parameters presetName=\"&b;\"><PARAM id=\"glide\" value=\"1\"/></Parameters>" },
        { "thirty thousand levels", nested (30000) },
        { "twenty thousand levels", nested (20000) },
        { "processing instruction inside a tag", "<Parameters><PARAM id=\"glide\" value=\"1\"/><A/<?x?>></Parameters>" },
        { "processing instruction", declaration + "<Parameters><?x?><PARAM id=\"glide\" value=\"1\"/></Parameters>" },
        { "far too large", "<Parameters presetName=\"" + std::string (5u << 20, 'x') + "\"><PARAM id=\"glide\" value=\"1\"/></Parameters>" },
    };
}

class HostileState : public ::testing::TestWithParam<HostileDocument> {};

TEST_P (HostileState, IsRefusedAndChangesNothing)
{
    QuillProcessor p;
    auto* glide = p.apvts.getParameter ("glide");
    glide->setValueNotifyingHost (glide->convertTo0to1 (3.0f));
    p.apvts.state.setProperty ("presetName", "mine", nullptr);
    p.lfoBank.toggle ("glide", 2);
    p.storeLfoLinks();

    const auto blob = quilltest::blobOf (GetParam().text);
    p.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_NEAR (p.apvts.getRawParameterValue ("glide")->load(), 3.0f, 1e-4f);
    EXPECT_EQ (p.apvts.state.getProperty ("presetName").toString(), "mine");
    EXPECT_EQ (p.lfoBank.assignmentsToString(), "glide:2");
}

INSTANTIATE_TEST_SUITE_P (Documents, HostileState, ::testing::ValuesIn (hostileDocuments()),
                          [] (const auto& info) { return std::to_string (info.index); });

// A pipe or a device named as the sample is never opened: the restore returns at once and
// records the sample as missing.
TEST (HostileState, ASamplePathNamingAPipeOrADeviceIsMissing)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("hostile-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    quilltest::ScopedFifo fifo (folder.getChildFile ("pipe.wav"));
    ASSERT_TRUE (fifo.made);
    const auto zero = folder.getChildFile ("zero.flac");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));

    for (const auto& named : { fifo.file, zero })
    {
        QuillProcessor p;
        juce::XmlElement root ("Parameters");
        root.setAttribute ("samplePath", named.getFullPathName());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (root, blob);

        EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { p.setStateInformation (blob.getData(), (int) blob.getSize()); }))
            << named.getFullPathName();
        EXPECT_FALSE (p.sampleLoaded.load());
        EXPECT_EQ (p.missingSampleName, named.getFileName());
    }
    folder.deleteRecursively();
}
} // namespace
