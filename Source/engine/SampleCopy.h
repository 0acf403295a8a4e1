// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// The samples folder, where patches keep their own copies of the samples they use, and
// the rule by which those copies are named and made.

// 64-bit FNV-1a over a run of bytes, continuing from `hash`.
constexpr std::uint64_t fnv1aOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t fnv1aPrime = 1099511628211ull;
std::uint64_t fnv1a64 (const void* data, size_t size, std::uint64_t hash = fnv1aOffsetBasis) noexcept;

// FNV-1a of a file's whole content, read in pieces of 65536 bytes; nothing when the file
// cannot be opened or read to its end.
std::optional<std::uint64_t> hashFileContent (const juce::File& file);

// The copy's name: the file name without extension, a space, the first 8 of the hash's 16
// lower-case hex digits and the extension with its dot ("loop.wav" -> "loop 1a2b3c4d.wav").
juce::String sampleCopyName (const juce::File& source, std::uint64_t contentHash);

// The maker's folder (brume::makerFolder) / "quillmere" / "samples".
// Not created here.
juce::File userSamplesFolder();

// True for a name that can only mean an entry directly inside a folder: not empty, no
// "/" or "\", and not "." or "..".
bool isPlainFileName (const juce::String& name);

// The entry called `name` directly inside `folder`, taken literally (a leading "~" is part
// of the name); a default File when `folder` is unset or the name is not plain.
juce::File plainChildFile (const juce::File& folder, const juce::String& name);

// What a patch save does with the sample at `samplePath`.
struct SampleCopyOutcome
{
    juce::String copyName;             // the `sampleCopy` the patch receives
    bool updatesStateProperty = false; // true when the processor's `sampleCopy` property becomes copyName
};

// Decides the copy and makes it when needed:
// - no path, or no such file: no copy; the patch keeps `currentSampleCopy`;
// - a file already in the samples folder: no copy; its own name;
// - otherwise the hashed name, copied into the samples folder (created if needed) unless a
//   file of that name is there already or is the source itself; the state property follows.
//   A copy that fails leaves no file under the copy's name and gives an empty name.
SampleCopyOutcome makeSampleCopy (const juce::String& samplePath,
                                  const juce::String& currentSampleCopy,
                                  const juce::File& samplesFolder);
