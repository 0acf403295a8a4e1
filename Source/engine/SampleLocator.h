// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// Where a sample named by a saved state or patch may be found again.

// The file at `samplePath` when it is an absolute path; a default File otherwise.
juce::File samplePathCandidate (const juce::String& samplePath);

// The copy called `sampleCopy` in the samples folder when the name is a plain file name;
// a default File otherwise. `sampleCopy` comes from files anyone may hand the plug-in, so
// it never names anything outside the folder.
juce::File sampleCopyCandidate (const juce::String& sampleCopy, const juce::File& samplesFolder);

// The factory sample folders that ship beside the plug-in's binary, in the order they are
// searched: "Resources"/"samples" beside the binary's folder (a VST3 bundle's
// Contents/Resources/samples), "samples" inside the binary's folder (an LV2 bundle), and
// ../share/quillmere/samples beside the binary's folder (the standalone's install prefix).
juce::Array<juce::File> factorySampleFolders (const juce::File& executableFile);

// The factory sample folder of the machine that built the plug-in.
juce::File buildFactorySampleFolder();

// Every file to try, in order, for a state naming `sampleCopy` and `samplePath`: the path,
// the copy in the samples folder, then the copy's name in each folder of
// factorySampleFolders (executableFile) and in `buildFactoryFolder`. Names that are not plain
// give no copy-based candidates, an empty or relative path gives no path candidate, and a
// file listed twice is listed once. Whether a candidate exists is left to the caller.
juce::Array<juce::File> sampleCandidates (const juce::String& sampleCopy,
                                          const juce::String& samplePath,
                                          const juce::File& samplesFolder,
                                          const juce::File& executableFile,
                                          const juce::File& buildFactoryFolder);

// The name recorded as missing when no candidate loads: the file name of `samplePath` when
// it has one, else `sampleCopy`.
juce::String missingSampleNameFor (const juce::String& sampleCopy, const juce::String& samplePath);
