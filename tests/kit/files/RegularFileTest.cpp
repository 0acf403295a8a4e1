// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/RegularFile.h"

#include "support/ScopedFifo.h"

#include <gtest/gtest.h>

namespace
{
using brume::files::isRegularFile;
using brume::files::readTextFile;

// The random name keeps test runs in parallel out of each other's folders.
struct Folder
{
    Folder() { folder.createDirectory(); }
    // Runs even when a failed ASSERT leaves the test early, so nothing stays behind in the
    // temporary folder.
    ~Folder() { folder.deleteRecursively(); }
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("regular-" + juce::Uuid().toString());
};

TEST (RegularFile, OnlyRegularFilesAreRead)
{
    Folder temp;
    const auto text = temp.folder.getChildFile ("a.patch");
    ASSERT_TRUE (text.replaceWithText ("<P/>"));
    const auto link = temp.folder.getChildFile ("link.patch");
    ASSERT_TRUE (text.createSymbolicLink (link, true));
    const auto zero = temp.folder.getChildFile ("zero.patch");
    // A link is judged by what it points to: the one above leads to a regular file and is read,
    // this one leads to a device that never runs out of bytes.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));
    // Opening a pipe for reading normally waits for a writer, and none comes here.
    quilltest::ScopedFifo fifo (temp.folder.getChildFile ("pipe.patch"));
    ASSERT_TRUE (fifo.made);

    EXPECT_TRUE (isRegularFile (text));
    EXPECT_TRUE (isRegularFile (link));
    EXPECT_EQ (readTextFile (link, 100).value_or ("none"), "<P/>");

    // Covers devices, a pipe, a folder, a missing file and an empty path.
    for (const auto& f : { zero, fifo.file, temp.folder, temp.folder.getChildFile ("missing"), juce::File ("/dev/null"), juce::File() })
    {
        EXPECT_FALSE (isRegularFile (f)) << f.getFullPathName();
        // Starts empty and must stay so, whether the read was refused or never finished.
        std::optional<juce::String> read;
        EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { read = readTextFile (f, 1 << 20); })) << f.getFullPathName();
        EXPECT_FALSE (read.has_value()) << f.getFullPathName();
    }
}

TEST (RegularFile, ATextIsReadOnlyUpToItsBound)
{
    Folder temp;
    const auto file = temp.folder.getChildFile ("t.txt");
    // No Unicode header and no line-end conversion, so the file is exactly 1000 bytes long.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("ab", 500), false, false, nullptr));

    EXPECT_EQ (readTextFile (file, 1000).value_or ("none"), file.loadFileAsString());
    // The bound is inclusive, and a file one byte over it gives nothing at all, not a shortened
    // text.
    EXPECT_FALSE (readTextFile (file, 999).has_value());
    EXPECT_EQ (readTextFile (temp.folder.getChildFile ("empty"), 10).has_value(), false);
    ASSERT_TRUE (temp.folder.getChildFile ("empty").create());
    // An existing empty file gives an empty text, while the missing one above gives no value, so
    // callers can tell them apart.
    EXPECT_EQ (readTextFile (temp.folder.getChildFile ("empty"), 10).value_or ("none"), "");
}
} // namespace
