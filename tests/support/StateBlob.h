// SPDX-License-Identifier: GPL-3.0-or-later
// A project state as a host hands it back, built from the state's text.
#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace quilltest
{
// The host blob: magic, little-endian length, the text and a zero byte.
inline juce::MemoryBlock blobOf (const std::string& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}
} // namespace quilltest
