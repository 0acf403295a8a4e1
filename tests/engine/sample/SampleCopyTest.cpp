// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "engine/SampleCopy.h"
#include "engine/sample/SampleFixtures.h"
#include "support/ScopedFifo.h"

#include <cstdlib>
#include <cstring>

using sampletest::TempFolder;

namespace
{
//==============================================================================
struct HashCase
{
    const char* text;
    std::uint64_t hash;
};

// Serves the TEST_P only. The plain TEST (Fnv1a, ...) below shares the name without using the
// class, because the parameterised suite is registered as Vectors/Fnv1a.
class Fnv1a : public ::testing::TestWithParam<HashCase> {};

TEST_P (Fnv1a, matchesThePublishedVectors)
{
    // strlen leaves out the terminating zero, so only the visible characters are hashed.
    EXPECT_EQ (fnv1a64 (GetParam().text, std::strlen (GetParam().text)), GetParam().hash);
}

INSTANTIATE_TEST_SUITE_P (
    Vectors, Fnv1a,
    ::testing::Values (HashCase { "", 0xcbf29ce484222325ull },
                       HashCase { "a", 0xaf63dc4c8601ec8cull },
                       HashCase { "foobar", 0x85944171f73967e8ull }));

// FNV-1a has no closing step, so its result is also its running state. Passing the hash of "foo"
// as the start value for "bar" must give the hash of "foobar", which is what lets a file be hashed
// piece by piece.
TEST (Fnv1a, continuesAcrossPieces)
{
    const char* text = "foobar";
    EXPECT_EQ (fnv1a64 (text + 3, 3, fnv1a64 (text, 3)), 0x85944171f73967e8ull);
}

TEST (HashFileContent, coversTheWholeFileAcrossPieceBoundaries)
{
    TempFolder temp;

    // The sizes lie on both sides of 64 KiB, and 200000 is three such stretches plus 3392 bytes. A
    // byte lost or read twice at a boundary would change the hash.
    for (size_t size : { (size_t) 0, (size_t) 1, (size_t) 65535, (size_t) 65536, (size_t) 65537, (size_t) 200000 })
    {
        juce::MemoryBlock bytes (size);
        // Seeded with the size, so each size gets the same bytes on every run.
        juce::Random random ((juce::int64) size);

        for (size_t i = 0; i < size; ++i)
            bytes[i] = (char) random.nextInt (256);

        const auto file = temp.file ("bytes" + juce::String ((juce::int64) size));
        // The result is not relied on for zero bytes. The branch below creates the empty file
        // itself, because a missing file would have no hash at all.
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()) || size == 0);

        if (size == 0)
        {
            ASSERT_TRUE (file.create());
        }

        const auto hash = hashFileContent (file);
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE (hash.has_value()) << size;
        EXPECT_EQ (*hash, fnv1a64 (bytes.getData(), size)) << size;
    }
}

// An absent file gives an empty optional, which keeps it apart from an empty file: that one does
// have a hash.
TEST (HashFileContent, missingFileHasNoHash)
{
    TempFolder temp;
    EXPECT_FALSE (hashFileContent (temp.file ("absent.wav")).has_value());
}

//==============================================================================
struct NameCase
{
    const char* fileName;
    std::uint64_t hash;
    const char* copyName;
};

class CopyName : public ::testing::TestWithParam<NameCase> {};

TEST_P (CopyName, isStemSpaceEightHexDigitsAndExtension)
{
    // The folder need not exist, since the expected names depend only on the file's name and the
    // given hash.
    const juce::File source ("/somewhere/" + juce::String (GetParam().fileName));
    EXPECT_EQ (sampleCopyName (source, GetParam().hash), juce::String (GetParam().copyName));
}

// The digits are the upper 32 bits of the hash in lower case, padded with zeros:
// 0x000000ab12345678 gives 000000ab. The name is split at its last dot, so my.loop.aiff keeps
// "my.loop" as its stem. The extension keeps its case, and a name without one gets no trailing
// dot.
INSTANTIATE_TEST_SUITE_P (
    Names, CopyName,
    ::testing::Values (NameCase { "loop.wav",       0x1a2b3c4d5e6f7081ull, "loop 1a2b3c4d.wav" },
                       NameCase { "loop.wav",       0x000000ab12345678ull, "loop 000000ab.wav" },
                       NameCase { "Drums.FLAC",     0xffffffffffffffffull, "Drums ffffffff.FLAC" },
                       NameCase { "my.loop.aiff",   0xcbf29ce484222325ull, "my.loop cbf29ce4.aiff" },
                       NameCase { "noextension",    0xdeadbeef00000000ull, "noextension deadbeef" },
                       NameCase { "two words.ogg",  0x0123456789abcdefull, "two words 01234567.ogg" }));

//==============================================================================
struct PlainCase
{
    const char* name;
    bool plain;
};

class PlainName : public ::testing::TestWithParam<PlainCase> {};

TEST_P (PlainName, onlyNamesAnEntryDirectlyInsideAFolder)
{
    EXPECT_EQ (isPlainFileName (GetParam().name), GetParam().plain) << GetParam().name;
}

// Dots and a tilde are fine as part of a longer name, but "." and ".." on their own are not.
// Either kind of slash is refused wherever it stands, even at the end, and the backslash counts on
// every platform.
INSTANTIATE_TEST_SUITE_P (
    Names, PlainName,
    ::testing::Values (PlainCase { "loop 1a2b3c4d.wav", true },
                       PlainCase { "..loop.wav", true },
                       PlainCase { "loop..wav", true },
                       PlainCase { "~loop.wav", true },
                       PlainCase { ".hidden.wav", true },
                       PlainCase { "", false },
                       PlainCase { ".", false },
                       PlainCase { "..", false },
                       PlainCase { "../loop.wav", false },
                       PlainCase { "sub/loop.wav", false },
                       PlainCase { "/etc/passwd", false },
                       PlainCase { "..\\loop.wav", false },
                       PlainCase { "C:\\loop.wav", false },
                       PlainCase { "loop.wav/", false }));

// On POSIX systems JUCE takes a path that starts with a tilde as absolute, so a plain getChildFile
// would leave the folder for "~root". A name that is not plain, or a folder that is not set, gives
// an empty File.
TEST (PlainChildFile, takesTheNameLiterally)
{
    const juce::File folder ("/data/samples");
    EXPECT_EQ (plainChildFile (folder, "~root").getFullPathName(), juce::String ("/data/samples/~root"));
    EXPECT_EQ (plainChildFile (folder, "a.wav").getFullPathName(), juce::String ("/data/samples/a.wav"));
    EXPECT_EQ (plainChildFile (folder, "../a.wav"), juce::File());
    EXPECT_EQ (plainChildFile (juce::File(), "a.wav"), juce::File());
}

TEST (UserSamplesFolder, liesBelowTheApplicationDataFolderAndIsNotCreated)
{
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("brumeworks/quillmere/samples");
    const auto folder = userSamplesFolder();

    EXPECT_EQ (folder, expected);

    // Where the variable is set, the folder has to lie below it, so a test run can point it at a
    // place of its own.
    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
    {
        EXPECT_TRUE (folder.isAChildOf (juce::File (config)));
    }

    // Asking for the folder must not create it. This also means the test fails wherever that
    // folder already exists, so it needs a configuration folder without one.
    EXPECT_FALSE (folder.exists());
}

//==============================================================================
// A samples folder and a source folder in a temporary place, and a sample to save.
struct CopyFixture : ::testing::Test
{
    // Must stay the first member: the initialisers of samples and source call it, and members are
    // built in the order they are declared.
    TempFolder temp;
    // Only a path at this point. Tests that need the folder create it, and the others show whether
    // makeSampleCopy does.
    juce::File samples = temp.file ("data/samples");
    juce::File source = temp.file ("music/loop.wav");
    juce::MemoryBlock content;

    void SetUp() override
    {
        content.setSize (100000);

        // setSize leaves the bytes unset, so each one is written here. The pattern takes the
        // values 0 to 250 and repeats after 251 bytes; byte 10, for example, is 310 % 251 = 59.
        for (size_t i = 0; i < content.getSize(); ++i)
            content[i] = (char) (i * 31 % 251);

        ASSERT_TRUE (source.getParentDirectory().createDirectory());
        ASSERT_TRUE (source.replaceWithData (content.getData(), content.getSize()));
    }

    // Hashes the bytes in memory and not the file, so the expected name does not depend on
    // hashFileContent.
    juce::String expectedName() const
    {
        return sampleCopyName (source, fnv1a64 (content.getData(), content.getSize()));
    }

    // Counts folders as well as files, but not hidden entries. A folder that does not exist counts
    // as 0, the same as an empty one.
    int entriesInSamples() const
    {
        return samples.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*");
    }
};

// The samples folder does not exist yet, so the call has to create it. The earlier name "old.wav"
// gives way to the hashed one.
TEST_F (CopyFixture, sampleFromElsewhereIsCopiedUnderItsHashedName)
{
    const auto outcome = makeSampleCopy (source.getFullPathName(), "old.wav", samples);
    const auto copy = samples.getChildFile (expectedName());

    EXPECT_EQ (outcome.copyName, expectedName());
    EXPECT_TRUE (outcome.updatesStateProperty);
    ASSERT_TRUE (copy.existsAsFile());

    juce::MemoryBlock copied;
    ASSERT_TRUE (copy.loadFileAsData (copied));
    EXPECT_EQ (copied, content);
    EXPECT_EQ (entriesInSamples(), 1); // nothing left over from the copy
}

TEST_F (CopyFixture, savingTwiceMakesOneCopy)
{
    const auto first = makeSampleCopy (source.getFullPathName(), {}, samples);
    const auto copy = samples.getChildFile (first.copyName);
    // An old date serves as a marker: had the second save written the copy again, the year would
    // no longer be 2001. Months count from 0 in juce::Time.
    ASSERT_TRUE (copy.setLastModificationTime (juce::Time (2001, 0, 1, 0, 0)));

    const auto second = makeSampleCopy (source.getFullPathName(), first.copyName, samples);

    EXPECT_EQ (second.copyName, first.copyName);
    EXPECT_TRUE (second.updatesStateProperty);
    EXPECT_EQ (copy.getLastModificationTime().getYear(), 2001);
    EXPECT_EQ (entriesInSamples(), 1);
}

// The name alone decides. The file in place holds other content than its hash says, and it is
// still neither compared nor overwritten.
TEST_F (CopyFixture, existingFileOfTheCopysNameIsKept)
{
    ASSERT_TRUE (samples.createDirectory());
    const auto copy = samples.getChildFile (expectedName());
    ASSERT_TRUE (copy.replaceWithText ("already here"));

    const auto outcome = makeSampleCopy (source.getFullPathName(), {}, samples);

    EXPECT_EQ (outcome.copyName, expectedName());
    EXPECT_TRUE (outcome.updatesStateProperty);
    EXPECT_EQ (copy.loadFileAsString(), juce::String ("already here"));
}

// A folder does not count as an existing copy, although something of that name exists. An empty
// one has to make way for the file.
TEST_F (CopyFixture, emptyFolderOfTheCopysNameIsReplaced)
{
    const auto copy = samples.getChildFile (expectedName());
    ASSERT_TRUE (copy.createDirectory());

    const auto outcome = makeSampleCopy (source.getFullPathName(), {}, samples);

    EXPECT_EQ (outcome.copyName, expectedName());
    EXPECT_TRUE (copy.existsAsFile());
}

// A sample that already lies in the folder is its own copy: it keeps its plain name without a
// hash, the earlier "other.wav" is dropped, and no second file appears.
TEST_F (CopyFixture, sampleAlreadyInTheSamplesFolderKeepsItsName)
{
    ASSERT_TRUE (samples.createDirectory());
    const auto inside = samples.getChildFile ("kept.wav");
    ASSERT_TRUE (source.copyFileTo (inside));

    const auto outcome = makeSampleCopy (inside.getFullPathName(), "other.wav", samples);

    EXPECT_EQ (outcome.copyName, juce::String ("kept.wav"));
    EXPECT_FALSE (outcome.updatesStateProperty);
    EXPECT_EQ (entriesInSamples(), 1);
}

TEST_F (CopyFixture, samplesFolderIsRecognisedWhateverTheCase)
{
    ASSERT_TRUE (samples.createDirectory());
    const auto inside = samples.getChildFile ("kept.wav");
    ASSERT_TRUE (source.copyFileTo (inside));
    // Replaces every "samples" in the path, not just the last part. The result names no existing
    // folder where the file system tells case apart, and the last check relies on that.
    const juce::File shouted (samples.getFullPathName().replace ("samples", "SAMPLES"));

    const auto outcome = makeSampleCopy (inside.getFullPathName(), {}, shouted);

    EXPECT_EQ (outcome.copyName, juce::String ("kept.wav"));
    EXPECT_FALSE (outcome.updatesStateProperty);
    EXPECT_FALSE (shouted.exists());
}

struct NoCopyCase
{
    const char* label;
    friend void PrintTo (const NoCopyCase& c, std::ostream* os) { *os << c.label; }
    const char* path; // relative to the temporary folder; "" for none, "/..." used as it stands
};

// Takes its parameter through WithParamInterface because CopyFixture already derives from
// ::testing::Test. SetUp still writes the source, so the "music" folder exists for the case that
// names it.
class NoCopy : public CopyFixture, public ::testing::WithParamInterface<NoCopyCase> {};

TEST_P (NoCopy, patchKeepsThePresentCopyName)
{
    const juce::String path (GetParam().path);
    // The empty path and those starting with "/" or "rel" go in as they stand. The others are
    // placed in the temporary folder, so "music/gone.wav" points beside the real sample.
    const auto samplePath = path.isEmpty() || path.startsWith ("/") || path.startsWith ("rel") ? path
                                                                                               : temp.file (path).getFullPathName();
    const auto outcome = makeSampleCopy (samplePath, "present 01234567.wav", samples);

    EXPECT_EQ (outcome.copyName, juce::String ("present 01234567.wav"));
    EXPECT_FALSE (outcome.updatesStateProperty);
    // With nothing to copy, the samples folder must not be created either.
    EXPECT_FALSE (samples.exists());
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NoCopy,
    ::testing::Values (NoCopyCase { "noPath", "" },
                       NoCopyCase { "vanishedFile", "music/gone.wav" },
                       NoCopyCase { "folder", "music" },
                       NoCopyCase { "relativePath", "relative/loop.wav" }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// Differs from the NoCopy cases: here the sample can be read but its copy cannot be written, so
// the present name is given up and not kept.
TEST_F (CopyFixture, failedCopyGivesAnEmptyName)
{
    // A samples folder that cannot be created: its parent is a file.
    const auto blocker = temp.file ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    const auto unwritable = blocker.getChildFile ("samples");

    const auto outcome = makeSampleCopy (source.getFullPathName(), "present.wav", unwritable);

    EXPECT_TRUE (outcome.copyName.isEmpty());
    EXPECT_FALSE (outcome.updatesStateProperty);
}
} // namespace

// A FIFO put where the loaded sample was is neither read nor copied; the patch keeps its name.
TEST_F (CopyFixture, aPipeWhereTheSampleWasIsNotCopied)
{
    // The path has to be free before the FIFO can be made there.
    ASSERT_TRUE (source.deleteFile());
    quilltest::ScopedFifo fifo (source);
    ASSERT_TRUE (fifo.made);

    SampleCopyOutcome outcome;
    // The outcome is filled in through the reference capture. The call must come back although the
    // pipe has no writer.
    EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { outcome = makeSampleCopy (source.getFullPathName(), "old.wav", samples); }));
    EXPECT_EQ (outcome.copyName, "old.wav");
    EXPECT_FALSE (outcome.updatesStateProperty);
    EXPECT_EQ (entriesInSamples(), 0);
}
