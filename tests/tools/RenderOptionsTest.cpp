// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include <gtest/gtest.h>

namespace
{
// Checks how a command line becomes options or an error message. parse splits a line at spaces and
// passes the pieces to parseRenderOptions, whose result carries both the options and an error that
// is empty on success. Tests for good lines therefore look at the error before the values, while
// tests for bad lines look only for the words the message has to contain.
ParsedOptions parse (const juce::String& line)
{
    return parseRenderOptions (juce::StringArray::fromTokens (line, " ", "\""));
}
} // namespace

TEST (RenderOptions, DefaultsNeedOnlyTheOutput)
{
    const auto p = parse ("-o out.wav");
    // Stops here on an error, because the values below would then say nothing about the defaults.
    ASSERT_TRUE (p.error.isEmpty()) << p.error;
    const auto& o = p.options;
    EXPECT_EQ (o.output, "out.wav");
    EXPECT_EQ (o.patch, "krakow");
    EXPECT_TRUE (o.sample.isEmpty());
    EXPECT_TRUE (o.midi.isEmpty());
    // A tempo that was not given stays empty instead of taking a number, so later code can tell
    // the two apart.
    EXPECT_FALSE (o.tempo.has_value());
    EXPECT_EQ (o.rate, 48000.0);
    EXPECT_EQ (o.block, 512);
    EXPECT_EQ (o.tail, 4.0);
    EXPECT_EQ (o.bits, 24);
    EXPECT_TRUE (o.sets.empty());
    EXPECT_TRUE (o.plugin.isEmpty());
    EXPECT_FALSE (o.quiet);
    EXPECT_FALSE (o.help);
}

TEST (RenderOptions, EveryOptionIsRead)
{
    // Each value differs from its default in the test above, so an option that was accepted but
    // ignored would show up.
    const auto p = parse ("--patch porto --sample s.wav --midi m.mid --tempo 93.5 --rate 44100 --block 64 --tail 1.5 "
                          "--bits 32 --set filterFreq=800 --set glide=0.2 --plugin q.vst3 -o x.wav --quiet");
    ASSERT_TRUE (p.error.isEmpty()) << p.error;
    const auto& o = p.options;
    EXPECT_EQ (o.patch, "porto");
    EXPECT_EQ (o.sample, "s.wav");
    EXPECT_EQ (o.midi, "m.mid");
    // With value_or a missing tempo fails the comparison instead of reading an empty optional.
    EXPECT_EQ (o.tempo.value_or (0.0), 93.5);
    EXPECT_EQ (o.rate, 44100.0);
    EXPECT_EQ (o.block, 64);
    EXPECT_EQ (o.tail, 1.5);
    EXPECT_EQ (o.bits, 32);
    // Has to hold before the elements are indexed. --set may be repeated, and the pairs keep their
    // order on the line.
    ASSERT_EQ (o.sets.size(), 2u);
    EXPECT_EQ (o.sets[0].first, "filterFreq");
    EXPECT_EQ (o.sets[0].second, 800.0);
    EXPECT_EQ (o.sets[1].first, "glide");
    // 0.2 has no exact binary form, so a few units in the last place are allowed; 800 and 93.5 are
    // exact.
    EXPECT_DOUBLE_EQ (o.sets[1].second, 0.2);
    EXPECT_EQ (o.plugin, "q.vst3");
    EXPECT_EQ (o.output, "x.wav");
    EXPECT_TRUE (o.quiet);
}

TEST (RenderOptions, HelpNeedsNoOutput)
{
    const auto p = parse ("--help");
    // Without --help, a line that lacks -o is an error, as the refused lines below show.
    EXPECT_TRUE (p.error.isEmpty());
    EXPECT_TRUE (p.options.help);
    EXPECT_TRUE (renderUsage().contains ("--plugin"));
}

struct BadLine
{
    const char* line;
    const char* mentions; // a word the message must name
};

void PrintTo (const BadLine& b, std::ostream* os) { *os << b.line; }

class RenderOptionsRefuse : public ::testing::TestWithParam<BadLine> {};

TEST_P (RenderOptionsRefuse, WithAMessage)
{
    const auto p = parse (GetParam().line);
    // Only the key words are compared, so the rest of a message can be reworded freely.
    EXPECT_TRUE (p.error.contains (GetParam().mentions)) << p.error;
}

// Numbers have to be valid as a whole: "12x" is not read as 12, and "nan" is refused although many
// number parsers accept it. For --set, both the name and the value are required, so "glide" and
// "=3" fail alike.
INSTANTIATE_TEST_SUITE_P (
    Lines, RenderOptionsRefuse,
    ::testing::Values (BadLine { "", "-o" },
                       BadLine { "--patch porto", "-o" },
                       BadLine { "-o", "needs a value" },
                       BadLine { "-o x.wav --frobnicate", "--frobnicate" },
                       BadLine { "-o x.wav --tempo fast", "--tempo" },
                       BadLine { "-o x.wav --tempo 0", "--tempo" },
                       BadLine { "-o x.wav --rate 48000.5", "--rate" },
                       BadLine { "-o x.wav --rate 100", "--rate" },
                       BadLine { "-o x.wav --block 0", "--block" },
                       BadLine { "-o x.wav --block 12x", "--block" },
                       BadLine { "-o x.wav --tail -1", "--tail" },
                       BadLine { "-o x.wav --bits 8", "--bits" },
                       BadLine { "-o x.wav --set glide", "--set" },
                       BadLine { "-o x.wav --set =3", "--set" },
                       BadLine { "-o x.wav --set glide=much", "--set" },
                       BadLine { "-o x.wav --set glide=nan", "--set" }));

TEST (RenderOptions, EmptyValuesAndOutputsThatNameAFolderAreRefused)
{
    // Written as argument arrays, the way a shell passes them, so that an empty value is an entry
    // of its own. A trailing slash names a folder even when the rest looks like a file, as in
    // "o.wav/".
    const std::pair<juce::StringArray, const char*> lines[] = {
        { { "-o", "x.wav", "--sample", "" }, "--sample needs a value" },
        { { "-o", "x.wav", "--midi", "" }, "--midi needs a value" },
        { { "-o", "x.wav", "--patch", "" }, "--patch needs a value" },
        { { "-o", "x.wav", "--plugin", "" }, "--plugin needs a value" },
        { { "-o", "" }, "-o needs a value" },
        { { "-o", "o.wav/" }, "-o needs a file name" },
        { { "-o", "folder/sub/" }, "-o needs a file name" },
    };
    for (const auto& [args, mentions] : lines)
    {
        const auto p = parseRenderOptions (args);
        EXPECT_TRUE (p.error.contains (mentions)) << args.joinIntoString (" ") << ": " << p.error;
    }
}
