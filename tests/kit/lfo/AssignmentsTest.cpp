// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
using brume::lfo::Bank;
using brume::lfo::test::TestProcessor;
using Links = std::map<juce::String, int>;

struct AssignmentsFixture : ::testing::Test
{
    // Declared before the bank, which is built on its tree and therefore has to be destroyed
    // first.
    TestProcessor processor;
    Bank bank { processor.tree, 4 };
};

// ---------------------------------------------------------------------------------------
// IDs and labels

TEST (BankNames, PidJoinsLfoNumberAndSuffix)
{
    EXPECT_EQ (Bank::pid (1, "Shape"), "lfo1Shape");
    EXPECT_EQ (Bank::pid (2, "Rate"), "lfo2Rate");
    EXPECT_EQ (Bank::pid (3, "Sync"), "lfo3Sync");
    EXPECT_EQ (Bank::pid (4, "Depth"), "lfo4Depth");
    EXPECT_EQ (Bank::pid (4, "Uni"), "lfo4Uni");
}

TEST (BankNames, PageNamesFollowTheBoxes)
{
    // The digit alternates between 1 and 2, and the letter moves from a to b after two LFOs.
    // Numbers outside 1 to 4 give an empty name.
    EXPECT_EQ (Bank::pageName (1), "1a");
    EXPECT_EQ (Bank::pageName (2), "2a");
    EXPECT_EQ (Bank::pageName (3), "1b");
    EXPECT_EQ (Bank::pageName (4), "2b");
    EXPECT_EQ (Bank::pageName (0), "");
    EXPECT_EQ (Bank::pageName (5), "");
}

// ---------------------------------------------------------------------------------------
// reading the lfoAssign text

struct TextCase
{
    const char* text;
    // Parameter ID to LFO number, counted from 1. A map, because a parameter has at most one LFO.
    Links expected;
};

void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class AssignmentText : public AssignmentsFixture, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P (AssignmentText, ReadsTheValidPiecesOnly)
{
    // Without an earlier attachment, a reader that merged the new text into the old state would
    // pass as well.
    bank.toggle ("crossfade", 2); // whatever was there before is replaced
    bank.setAssignmentsFromText (GetParam().text);
    EXPECT_EQ (bank.assignments(), GetParam().expected) << GetParam().text;
}

// A piece is split at its last colon, so "feedback:1:2" names the unknown ID "feedback:1", and a
// tab makes its two halves one unknown ID. A sign is not a digit, so "-1" and "+2" both read as 0,
// which lies outside 1 to 4 and drops the piece.
INSTANTIATE_TEST_SUITE_P (
    Pieces, AssignmentText,
    ::testing::Values (
        // the six-piece example: later piece wins, unknown ID, number out of range, no ID, no number
        TextCase { "grainSize:1 grainSize:3 bogus:2 feedback:9 :2 filterFreq", { { "grainSize", 3 } } },
        TextCase { "", {} },
        TextCase { "feedback:4 filterFreq:2 grainSize:1", { { "feedback", 4 }, { "filterFreq", 2 }, { "grainSize", 1 } } },
        TextCase { "  feedback:1   grainSize:2 ", { { "feedback", 1 }, { "grainSize", 2 } } }, // runs of spaces
        TextCase { "feedback:2x", { { "feedback", 2 } } },   // non-digits end the number
        TextCase { "feedback:02", { { "feedback", 2 } } },
        TextCase { "feedback:x2", {} },                      // no leading digits: 0
        TextCase { "feedback:0 grainSize:5", {} },
        TextCase { "feedback:-1 grainSize:+2", {} },
        TextCase { "feedback:99999999999999", {} },          // far out of range, no overflow back into it
        TextCase { "feedback:", {} },
        TextCase { "feedback::2", {} },                      // the ID is what precedes the last colon
        TextCase { "feedback:1:2", {} },
        TextCase { "feedback:1\tgrainSize:2", {} },           // only spaces separate pieces
        TextCase { "lfo1Rate:2 filterEnabled:3 sliceMode:4", { { "filterEnabled", 3 }, { "lfo1Rate", 2 }, { "sliceMode", 4 } } },
        TextCase { "Feedback:1", {} }));                     // IDs are case sensitive

TEST_F (AssignmentsFixture, ALongDamagedTextReadsLikeAShortOne)
{
    // A damaged state may carry megabytes of text; reading walks it once, so it reads as
    // quickly as it is long (reading it piece by piece from the start took minutes).
    std::string utf8;

    // Each round adds 19 bytes, over a million in all. The last feedback number written here is 4,
    // since 59999 leaves 3 when divided by 4.
    for (int i = 0; i < 60000; ++i)
        utf8 += "feedback:" + std::to_string (1 + i % 4) + " bogus:" + std::to_string (1 + i % 4) + " ";

    // A number of 200,000 digits must not wrap around into 1 to 4, so filterFreq stays unattached.
    // The run of colons is a single piece with an unknown ID.
    utf8 += "filterFreq:" + std::string (200000, '7') + " " + std::string (100000, ':') + " ";
    // Characters of two bytes, once inside an ID, which makes it unknown, and once after a number,
    // which ends it at 3. The final feedback:2 replaces the 4 from the loop.
    utf8 += "gr\xc3\xa4inSize:1 grainSize:3\xc3\xa9 feedback:2";
    const auto text = juce::String::fromUTF8 (utf8.data(), (int) utf8.size());
    ASSERT_GT (text.getNumBytesAsUTF8(), (size_t) 1000000);

    bank.setAssignmentsFromText (text);
    EXPECT_EQ (bank.assignments(), (Links { { "feedback", 2 }, { "grainSize", 3 } }));
    EXPECT_EQ (bank.publishedEntryCount(), 2);
}

TEST_F (AssignmentsFixture, ReadingRebuildsTheTable)
{
    const auto before = bank.publishedGeneration();
    bank.setAssignmentsFromText ("grainSize:1 feedback:2");
    // One rebuild for the whole text, not one for each piece.
    EXPECT_EQ (bank.publishedGeneration(), before + 1);
    EXPECT_EQ (bank.publishedEntryCount(), 2);

    bank.setAssignmentsFromText ("");
    EXPECT_EQ (bank.publishedEntryCount(), 0);
}

// ---------------------------------------------------------------------------------------
// writing the text

TEST_F (AssignmentsFixture, WritesInIdOrderWhateverTheAttachOrder)
{
    EXPECT_EQ (bank.assignmentsToString(), "");

    bank.toggle ("grainSize", 1);
    bank.toggle ("feedback", 4);
    bank.toggle ("filterFreq", 2);
    EXPECT_EQ (bank.assignmentsToString(), "feedback:4 filterFreq:2 grainSize:1");

    // code-point order: upper case sorts before lower case
    bank.toggle ("Mix", 3);
    EXPECT_EQ (bank.assignmentsToString(), "Mix:3 feedback:4 filterFreq:2 grainSize:1");
}

TEST_F (AssignmentsFixture, TextRoundTrips)
{
    // Already in code-point order, so writing it back has to give the identical text.
    const juce::String text = "Mix:3 crossfade:1 feedback:4 filterFreq:2 lfo2Depth:1";
    bank.setAssignmentsFromText (text);
    EXPECT_EQ (bank.assignmentsToString(), text);

    // A second bank on the same tree gets its attachments through the text alone.
    Bank other { processor.tree, 4 };
    other.setAssignmentsFromText (bank.assignmentsToString());
    EXPECT_EQ (other.assignments(), bank.assignments());
}

// ---------------------------------------------------------------------------------------
// toggle and clearing

TEST_F (AssignmentsFixture, ToggleAttachesDetachesAndMoves)
{
    bank.toggle ("grainSize", 2);
    EXPECT_EQ (bank.assignments(), (Links { { "grainSize", 2 } }));
    EXPECT_EQ (bank.assignedLfo ("grainSize"), 2);

    bank.toggle ("grainSize", 2); // same LFO twice: unattached
    EXPECT_TRUE (bank.assignments().empty());
    EXPECT_EQ (bank.assignedLfo ("grainSize"), 0);

    bank.toggle ("grainSize", 2);
    bank.toggle ("grainSize", 3); // another LFO: moved, not added
    EXPECT_EQ (bank.assignments(), (Links { { "grainSize", 3 } }));
}

TEST_F (AssignmentsFixture, ToggleIgnoresUnknownIdsAndLfoNumbers)
{
    bank.toggle ("grainSize", 1);
    // Taken after a valid toggle, so the comparison at the end shows that ignored calls do not
    // even rebuild the table.
    const auto generation = bank.publishedGeneration();

    // 0 and 5 lie just outside the four LFOs of this bank.
    for (const auto& [id, lfo] : std::initializer_list<std::pair<const char*, int>> {
             { "bogus", 1 }, { "", 1 }, { "feedback", 0 }, { "feedback", 5 }, { "feedback", -1 } })
        bank.toggle (id, lfo);

    EXPECT_EQ (bank.assignments(), (Links { { "grainSize", 1 } }));
    EXPECT_EQ (bank.publishedGeneration(), generation);
}

TEST_F (AssignmentsFixture, ToggleRebuilds)
{
    const auto generation = bank.publishedGeneration();
    bank.toggle ("grainSize", 1);
    // Attaching and detaching each publish once, so a pair of toggles moves the generation on by
    // two.
    EXPECT_EQ (bank.publishedGeneration(), generation + 1);
    EXPECT_EQ (bank.publishedEntryCount(), 1);
    bank.toggle ("grainSize", 1);
    EXPECT_EQ (bank.publishedGeneration(), generation + 2);
    EXPECT_EQ (bank.publishedEntryCount(), 0);
}

TEST_F (AssignmentsFixture, ClearingOneLfoLeavesTheOthers)
{
    bank.setAssignmentsFromText ("crossfade:2 feedback:1 filterFreq:2 grainSize:3");
    // Removes crossfade and filterFreq, which are both on LFO 2, and leaves two entries in the
    // table.
    bank.clearAssignments (2);
    EXPECT_EQ (bank.assignments(), (Links { { "feedback", 1 }, { "grainSize", 3 } }));
    EXPECT_EQ (bank.publishedEntryCount(), 2);

    bank.clearAssignments (4); // nothing attached to it
    EXPECT_EQ (bank.assignments().size(), 2u);

    bank.clearAllAssignments();
    EXPECT_TRUE (bank.assignments().empty());
    EXPECT_EQ (bank.publishedEntryCount(), 0);
    EXPECT_EQ (bank.assignmentsToString(), "");
}

TEST (BankLfoCount, AttachmentsBeyondTheLfoCountStayInTheTextButDoNotModulate)
{
    TestProcessor processor;
    // Two LFOs, while the text may still name any number up to 4.
    Bank bank { processor.tree, 2 };
    EXPECT_EQ (bank.lfoCount(), 2);

    bank.setAssignmentsFromText ("feedback:1 grainSize:3");
    // Reading keeps grainSize:3 so that writing the state back does not lose it, but the published
    // table takes just the feedback entry.
    EXPECT_EQ (bank.assignmentsToString(), "feedback:1 grainSize:3");
    EXPECT_EQ (bank.publishedEntryCount(), 1);

    // Unlike reading a text, toggling is limited to the LFOs this bank has.
    bank.toggle ("crossfade", 3); // not an LFO of this bank
    EXPECT_EQ (bank.assignedLfo ("crossfade"), 0);
}

// ---------------------------------------------------------------------------------------
// the 64-entry limit

TEST (BankTableLimit, OnlyTheFirstSixtyFourInIdOrderModulate)
{
    TestProcessor processor (70);
    Bank bank { processor.tree, 4 };
    juce::String text;

    // Attached from the last ID to the first, so a table filled in order of arrival would keep the
    // wrong 64.
    for (int i = 69; i >= 0; --i)
        text << brume::lfo::test::extraID (i) << ":1 ";

    bank.setAssignmentsFromText (text);
    // The limit applies to the table alone: all 70 attachments remain and are written out.
    EXPECT_EQ (bank.assignments().size(), 70u);
    EXPECT_EQ (bank.publishedEntryCount(), 64);
    EXPECT_TRUE (bank.assignmentsToString().endsWith ("x69:1"));

    // The values below are worked out from the table the audio side holds, so it has to take up
    // the new one first.
    bank.refreshAudioTable();
    // The output index counts from 0, so this drives LFO 1, the one named in the text.
    bank.setLfoOutput (0, 1.0f, 1.0f);

    for (int i = 0; i < 70; ++i)
    {
        const auto id = brume::lfo::test::extraID (i);
        // knob 0.5, +0.5 of the scale when modulated
        EXPECT_FLOAT_EQ (bank.value (processor.raw (id)), i < 64 ? 1.0f : 0.5f) << id;
    }
}
} // namespace
