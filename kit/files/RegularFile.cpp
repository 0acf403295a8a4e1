// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brume::files
{
// Tells whether a path leads to a regular file, and reads such a file whole into text within a
// byte limit. The reader does not call the path test: it checks the descriptor it has already
// opened, since a path tested beforehand could name something else by the time of the open.
bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

std::optional<juce::String> readTextFile (const juce::File& file, juce::int64 maxBytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty() || maxBytes < 0)
        return {};

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};

    std::optional<juce::String> text;
    struct stat info {};
    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes)
    {
        juce::MemoryBlock bytes;
        char piece[65536];
        bool failed = false;
        for (;;)
        {
            const auto got = ::read (fd, piece, sizeof (piece));
            if (got == 0)
                break;
            if (got < 0)
            {
                // A signal interrupted the read before it delivered anything, so trying again
                // loses no bytes.
                if (errno == EINTR)
                    continue;
                failed = true;
                break;
            }
            // The file may grow while it is read; the bound holds for what is read.
            if ((juce::int64) bytes.getSize() + got > maxBytes)
            {
                failed = true;
                break;
            }
            bytes.append (piece, (size_t) got);
        }
        if (! failed)
            text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    }
    ::close (fd);
    // Still empty after any failure, so a partial read never passes for a shorter file; an empty
    // file gives an empty string instead.
    return text;
}
} // namespace brume::files
