// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "engine/SampleLocator.h"

namespace
{
// Checks which files are tried, and in what order, when a sample is looked up by its copy name and
// original path. Both names and the folders go into sampleCandidates as plain values, and the full
// paths of the result are compared with written-out lists, so nothing has to exist on disk.
// Further tests cover copy names that must yield no candidate, the build's factory folder, and the
// name derived for a missing sample.
const juce::File samples ("/home/u/.config/brumeworks/quillmere/samples");
const juce::File buildFolder ("/src/quillmere/Source/patches/samples");

// Keeps order and duplicates, so comparing two of these lists checks both.
juce::StringArray paths (const juce::Array<juce::File>& files)
{
    juce::StringArray result;

    for (const auto& f : files)
        result.add (f.getFullPathName());

    return result;
}

struct OrderCase
{
    const char* label;
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw
    // bytes of the struct.
    friend void PrintTo (const OrderCase& c, std::ostream* os) { *os << c.label; }
    const char* executable;
    // The build folder is left out here too, because the test body appends it to each case.
    std::vector<const char*> expected; // after the path and the copy
};

class CandidateOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P (CandidateOrder, pathCopyFactoryFoldersThenTheBuildFolder)
{
    const auto& c = GetParam();
    juce::StringArray expected { "/music/loop.wav", samples.getFullPathName() + "/loop 1a2b3c4d.wav" };

    for (const auto* path : c.expected)
        expected.add (path);

    // Expected even when no factory folder is, as in the noExecutable case, where the list is just
    // path, copy and build folder.
    expected.add (buildFolder.getFullPathName() + "/loop 1a2b3c4d.wav");

    EXPECT_EQ (paths (sampleCandidates ("loop 1a2b3c4d.wav", "/music/loop.wav", samples, juce::File (c.executable), buildFolder)),
               expected);
}

// Two of the three factory folders hang off the parent of the executable's folder: for
// /usr/local/bin/quillmere these are /usr/local/Resources/samples and
// /usr/local/share/quillmere/samples, with /usr/local/bin/samples between them. The labels become
// test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (
    Bundles, CandidateOrder,
    ::testing::Values (
        OrderCase { "vst3", "/p/quillmere.vst3/Contents/x86_64-linux/quillmere.so",
                    { "/p/quillmere.vst3/Contents/Resources/samples/loop 1a2b3c4d.wav",
                      "/p/quillmere.vst3/Contents/x86_64-linux/samples/loop 1a2b3c4d.wav",
                      "/p/quillmere.vst3/Contents/share/quillmere/samples/loop 1a2b3c4d.wav" } },
        OrderCase { "lv2", "/usr/lib/lv2/quillmere.lv2/quillmere.so",
                    { "/usr/lib/lv2/Resources/samples/loop 1a2b3c4d.wav",
                      "/usr/lib/lv2/quillmere.lv2/samples/loop 1a2b3c4d.wav",
                      "/usr/lib/lv2/share/quillmere/samples/loop 1a2b3c4d.wav" } },
        OrderCase { "standalone", "/usr/local/bin/quillmere",
                    { "/usr/local/Resources/samples/loop 1a2b3c4d.wav",
                      "/usr/local/bin/samples/loop 1a2b3c4d.wav",
                      "/usr/local/share/quillmere/samples/loop 1a2b3c4d.wav" } },
        OrderCase { "noExecutable", "", {} }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (SampleCandidates, bothEmptyGiveNothing)
{
    EXPECT_TRUE (sampleCandidates ({}, {}, samples, juce::File ("/usr/bin/quillmere"), buildFolder).isEmpty());
}

// Without a copy name there is nothing to look for in the folders, so neither samples, the
// executable's folders nor the build folder adds an entry.
TEST (SampleCandidates, pathAloneIsTheOnlyCandidate)
{
    EXPECT_EQ (paths (sampleCandidates ({}, "/music/loop.wav", samples, juce::File ("/usr/bin/quillmere"), buildFolder)),
               juce::StringArray { "/music/loop.wav" });
}

TEST (SampleCandidates, copyAloneSearchesEveryFolder)
{
    const auto found = sampleCandidates ("a.wav", {}, samples, juce::File ("/usr/bin/quillmere"), buildFolder);

    // One in samples, three around the executable and one in the build folder. The assertion ends
    // the test before the indexing below if the count differs.
    ASSERT_EQ (found.size(), 5);
    EXPECT_EQ (found[0], samples.getChildFile ("a.wav"));
    EXPECT_EQ (found[4], buildFolder.getChildFile ("a.wav"));
}

// A relative path would depend on the working directory of the process, so it is dropped rather
// than resolved.
TEST (SampleCandidates, relativePathIsNoCandidate)
{
    EXPECT_TRUE (sampleCandidates ({}, "music/loop.wav", samples, {}, buildFolder).isEmpty());
}

// The path equals the copy's location in samples. The first occurrence stays, and with no
// executable only the build folder follows.
TEST (SampleCandidates, fileNamedTwiceIsListedOnce)
{
    const auto copy = samples.getChildFile ("a.wav");
    const auto found = sampleCandidates ("a.wav", copy.getFullPathName(), samples, {}, buildFolder);

    EXPECT_EQ (paths (found), (juce::StringArray { copy.getFullPathName(), buildFolder.getFullPathName() + "/a.wav" }));
}

// A rejected copy name must remove the samples, factory and build entries together while the
// path's own entry survives; sampleCopyCandidate signals the rejection with an empty File.
class UntrustedCopyName : public ::testing::TestWithParam<const char*> {};

TEST_P (UntrustedCopyName, givesNoCopyBasedCandidate)
{
    const auto found = sampleCandidates (GetParam(), "/music/loop.wav", samples,
                                         juce::File ("/p/quillmere.vst3/Contents/x86_64-linux/quillmere.so"), buildFolder);

    EXPECT_EQ (paths (found), juce::StringArray { "/music/loop.wav" });
    EXPECT_EQ (sampleCopyCandidate (GetParam(), samples), juce::File());
}

// Backslashes count as separators even on Linux, where they are legal in file names; "." and ".."
// name folders instead of files.
INSTANTIATE_TEST_SUITE_P (
    Names, UntrustedCopyName,
    ::testing::Values ("../../../.ssh/id_rsa", "sub/a.wav", "/etc/passwd", "..\\a.wav", "a\\b.wav", ".", ".."));

// On Linux JUCE takes a leading ~ as an absolute path to the home folder, so getChildFile alone
// would leave samples.
TEST (SampleCandidates, copyNameStartingWithTildeStaysInsideTheFolder)
{
    EXPECT_EQ (sampleCopyCandidate ("~", samples).getFullPathName(), samples.getFullPathName() + "/~");
}

TEST (BuildFactorySampleFolder, isTheAbsoluteFactoryFolderOfTheSourceTree)
{
    const auto folder = buildFactorySampleFolder().getFullPathName();
    EXPECT_TRUE (juce::File::isAbsolutePath (folder));
    // Only the ending is fixed, since the source tree may lie anywhere.
    EXPECT_TRUE (folder.endsWith ("Source/patches/samples")) << folder;
}

struct MissingCase
{
    const char* copy;
    const char* path;
    const char* missing;
};

// The copy name serves as the fallback when the path yields no file name.
class MissingName : public ::testing::TestWithParam<MissingCase> {};

TEST_P (MissingName, prefersThePathsFileName)
{
    EXPECT_EQ (missingSampleNameFor (GetParam().copy, GetParam().path), juce::String (GetParam().missing));
}

// "/music/" has nothing after its last separator, so the copy name is used; the Windows path is
// split at its backslashes on other platforms too, giving beat.aif. With both empty the result is
// empty.
INSTANTIATE_TEST_SUITE_P (
    Names, MissingName,
    ::testing::Values (MissingCase { "loop 1a2b3c4d.wav", "/music/loop.wav", "loop.wav" },
                       MissingCase { "loop 1a2b3c4d.wav", "", "loop 1a2b3c4d.wav" },
                       MissingCase { "loop 1a2b3c4d.wav", "/music/", "loop 1a2b3c4d.wav" },
                       MissingCase { "", "C:\\music\\beat.aif", "beat.aif" },
                       MissingCase { "", "", "" }));
} // namespace
