// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace brume::files
{
/** True when file names a regular file (after following links): not a folder, FIFO, socket
    or device, any of which may block an open or a read for ever or never end. */
bool isRegularFile (const juce::File& file);

/** The whole of a regular file of at most maxBytes bytes as text (UTF-8, or UTF-16 with a byte
    order mark, as juce::File::loadFileAsString reads it). Nothing when the file is not a
    regular file, is larger, or cannot be read. The file is opened without blocking and
    checked on the open descriptor, so a FIFO put in its place is never waited for. */
std::optional<juce::String> readTextFile (const juce::File& file, juce::int64 maxBytes);
} // namespace brume::files
