// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/DocumentGuard.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using brume::files::DocumentLimits;
using brume::files::isPlainSettingsDocument;

// The inner text sits one level below the innermost tag, so an element passed there adds a level:
// seven levels around <b/> make eight.
std::string nested (int levels, const std::string& inner = {})
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text;
}

struct DocumentCase
{
    const char* label;
    // A string with its own length, so the check is given the exact byte count.
    std::string text;
    // The answer both overloads have to give.
    bool plain;
};

// Prints the label and not the text, which for thirty thousand levels would be 210,000 characters.
void PrintTo (const DocumentCase& c, std::ostream* os) { *os << c.label; }

class SettingsDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P (SettingsDocument, IsTakenOrRefusedBeforeParsing)
{
    const auto& c = GetParam();
    // The same text goes in once as raw bytes and once as a juce::String, so the two overloads
    // cannot drift apart.
    EXPECT_EQ (isPlainSettingsDocument (c.text.data(), c.text.size()), c.plain);
    EXPECT_EQ (isPlainSettingsDocument (juce::String::fromUTF8 (c.text.data(), (int) c.text.size())), c.plain);
}

// It ends in a line break, so the cases that put it first also cover white space between
// declaration and root.
const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// Angle brackets inside quotes, comments and character data do not count as markup. Eight levels
// pass and nine do not, and a self-closing tag counts as a level. The tests are named by index
// because labels contain spaces, which GoogleTest does not allow in names.
INSTANTIATE_TEST_SUITE_P (
    Documents, SettingsDocument,
    ::testing::Values (
        DocumentCase { "a state", declaration + "<Parameters lfoAssign=\"a:1\"><PARAM id=\"x\" value=\"0.5\"/></Parameters>", true },
        DocumentCase { "no declaration", "<Parameters/>", true },
        DocumentCase { "byte order mark and white space", "\xEF\xBB\xBF \r\n" + declaration + "<P/>", true },
        DocumentCase { "quoted angle brackets", "<P a=\"<b>\" c='>'/>", true },
        DocumentCase { "comment and character data", "<P><!-- a <note> --><![CDATA[<x>]]></P>", true },
        DocumentCase { "eight levels", nested (7, "<b/>"), true },
        DocumentCase { "empty", "", true },
        DocumentCase { "entity that names itself", declaration + "<!DOCTYPE P [<!ENTITY a \"&a;\">]><P v=\"&a;\"/>", false },
        DocumentCase { "entity declaration alone", "<!ENTITY a \"b\"><P/>", false },
        DocumentCase { "declaration later on", "<P/><?xml version=\"1.0\"?>", false },
        DocumentCase { "processing instruction inside a tag", "<P><A/<?x?>></P>", false },
        DocumentCase { "processing instruction", "<P><?x y?></P>", false },
        DocumentCase { "nine levels", nested (9), false },
        DocumentCase { "thirty thousand levels", nested (30000), false },
        DocumentCase { "tag cut off", "<P a=\"1\"", false },
        DocumentCase { "quote left open", "<P a=\"1/>", false },
        DocumentCase { "more closed than opened", "<P></P></P>", false },
        DocumentCase { "declaration cut off", "<?xml version=\"1.0\"", false },
        DocumentCase { "comment cut off", "<P><!-- x", false }),
    [] (const auto& info) { return std::to_string (info.index); });

TEST (SettingsDocument, LargerThanTheBoundIsRefused)
{
    DocumentLimits limits;
    limits.maxBytes = 64;
    // The markup around the filler takes 9 bytes, so the two texts are 59 and 69 bytes long, one
    // on each side of the bound of 64.
    const std::string small = "<P a=\"" + std::string (50, 'x') + "\"/>";
    const std::string large = "<P a=\"" + std::string (60, 'x') + "\"/>";
    EXPECT_TRUE (isPlainSettingsDocument (small.data(), small.size(), limits));
    EXPECT_FALSE (isPlainSettingsDocument (large.data(), large.size(), limits));
    EXPECT_GE (DocumentLimits().maxBytes, (size_t) 1 << 20); // far above any real state
}

TEST (SettingsDocument, TheTextEndsAtANul)
{
    // The explicit length of 10 keeps the NUL and the five bytes after it. Those form a processing
    // instruction, which would be refused if the check read past the NUL.
    const std::string text ("<P/>\0<?x?>", 10);
    EXPECT_TRUE (isPlainSettingsDocument (text.data(), text.size()));
}
} // namespace
