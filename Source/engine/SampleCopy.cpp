// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleCopy.h"
#include "kit/files/MakerFolder.h"

#include "kit/files/RegularFile.h"

#include <vector>

namespace
{
// Turns a sample file into a copy named after its content, kept in a samples folder.
// makeSampleCopy drives the rest: it filters out paths that need no copy, hashes the file in
// pieces, builds the name from that hash and copies through a temporary file. No state is kept
// between calls, so the outcome rests on the arguments and the disk.
constexpr int hashPieceBytes = 65536;

bool samePath (const juce::File& a, const juce::File& b)
{
    // Paths that differ only in case count as the same.
    return a.getFullPathName().equalsIgnoreCase (b.getFullPathName());
}

// Copies through a temporary file beside the destination and renames it into place, so a
// copy cut short (a full disk) never sits under the final name.
bool copyIntoPlace (const juce::File& source, const juce::File& destination)
{
    juce::TemporaryFile partial (destination);

    return source.copyFileTo (partial.getFile()) && partial.overwriteTargetFileWithTemporary();
}

juce::String lowerHexDigits (std::uint64_t value)
{
    static constexpr char digits[] = "0123456789abcdef";
    char text[17] {};

    // Fills from the last digit back and keeps leading zeros: 0x2f gives fourteen zeros, then
    // "2f". The fixed width lets sampleCopyName take the top 32 bits as the first 8 digits.
    for (int i = 15; i >= 0; --i, value >>= 4)
        text[i] = digits[value & 0xf];

    return juce::String (text);
}
} // namespace

std::uint64_t fnv1a64 (const void* data, size_t size, std::uint64_t hash) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    for (size_t i = 0; i < size; ++i)
    {
        // FNV-1a needs the xor before the multiply; the product wraps modulo 2^64.
        hash ^= bytes[i];
        hash *= fnv1aPrime;
    }

    return hash;
}

std::optional<std::uint64_t> hashFileContent (const juce::File& file)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return std::nullopt;

    std::vector<char> piece ((size_t) hashPieceBytes);
    auto hash = fnv1aOffsetBasis;

    while (! stream.isExhausted())
    {
        const int got = stream.read (piece.data(), hashPieceBytes);

        if (got < 0)
            return std::nullopt;

        // An early end leaves the loop here, and the position check below then tells it from a
        // full read. An empty file passes that check and hashes to the offset basis.
        if (got == 0)
            break;

        hash = fnv1a64 (piece.data(), (size_t) got, hash);
    }

    if (stream.getPosition() != stream.getTotalLength())
        return std::nullopt;

    return hash;
}

juce::String sampleCopyName (const juce::File& source, std::uint64_t contentHash)
{
    return source.getFileNameWithoutExtension() + " " + lowerHexDigits (contentHash).substring (0, 8)
         + source.getFileExtension();
}

juce::File userSamplesFolder()
{
    return brume::makerFolder()
        .getChildFile ("quillmere")
        .getChildFile ("samples");
}

bool isPlainFileName (const juce::String& name)
{
    return name.isNotEmpty()
        && ! name.containsChar ('/')
        && ! name.containsChar ('\\')
        && name != "."
        && name != "..";
}

juce::File plainChildFile (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || ! isPlainFileName (name))
        return {};

    // Joined as text because getChildFile can take a name starting with "~" as a path of its own.
    return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + name);
}

SampleCopyOutcome makeSampleCopy (const juce::String& samplePath,
                                  const juce::String& currentSampleCopy,
                                  const juce::File& samplesFolder)
{
    if (samplePath.isEmpty() || ! juce::File::isAbsolutePath (samplePath))
        return { currentSampleCopy, false };

    const juce::File current (samplePath);

    // Only a regular file is hashed and copied: a FIFO put where the sample was would block.
    if (! brume::files::isRegularFile (current))
        return { currentSampleCopy, false };

    // Must come before hashing: otherwise "loop 1a2b3c4d.wav" would be copied again with a second
    // hash in its name.
    if (samePath (current.getParentDirectory(), samplesFolder))
        return { current.getFileName(), false };

    const auto hash = hashFileContent (current);

    if (! hash)
        return {};

    const auto name = sampleCopyName (current, *hash);
    const auto destination = plainChildFile (samplesFolder, name);

    if (destination == juce::File() || ! samplesFolder.createDirectory())
        return {};

    // The name carries the hash, so saving unchanged content again reuses the earlier copy.
    if (destination.existsAsFile() || samePath (destination, current))
        return { name, true };

    destination.deleteFile();

    if (! copyIntoPlace (current, destination))
        return {};

    return { name, true };
}
