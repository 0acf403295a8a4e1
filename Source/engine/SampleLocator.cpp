// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleLocator.h"

#include "SampleCopy.h"

#ifndef QUILL_FACTORY_SAMPLE_DIR
 #error "QUILL_FACTORY_SAMPLE_DIR must name the build machine's factory sample folder"
#endif

// Builds the ordered list of places where a sample may be found, without touching the disk.
// sampleCandidates gathers the results of the other functions, which signal "no candidate" with a
// default File that it drops. Names taken from a state pass through plainChildFile, which confines
// them to the given folder.
juce::File samplePathCandidate (const juce::String& samplePath)
{
    if (samplePath.isEmpty() || ! juce::File::isAbsolutePath (samplePath))
        return {};

    return juce::File (samplePath);
}

juce::File sampleCopyCandidate (const juce::String& sampleCopy, const juce::File& samplesFolder)
{
    return plainChildFile (samplesFolder, sampleCopy);
}

juce::Array<juce::File> factorySampleFolders (const juce::File& executableFile)
{
    if (executableFile == juce::File())
        return {};

    const auto binaryFolder = executableFile.getParentDirectory();

    // For "/usr/bin/q" these are "/usr/Resources/samples", "/usr/bin/samples" and
    // "/usr/share/quillmere/samples".
    return { binaryFolder.getSiblingFile ("Resources").getChildFile ("samples"),
             binaryFolder.getChildFile ("samples"),
             binaryFolder.getSiblingFile ("share").getChildFile ("quillmere").getChildFile ("samples") };
}

juce::File buildFactorySampleFolder()
{
    return juce::File (juce::String (QUILL_FACTORY_SAMPLE_DIR));
}

juce::Array<juce::File> sampleCandidates (const juce::String& sampleCopy,
                                          const juce::String& samplePath,
                                          const juce::File& samplesFolder,
                                          const juce::File& executableFile,
                                          const juce::File& buildFactoryFolder)
{
    juce::Array<juce::File> candidates;

    // A duplicate keeps its first, higher-priority position.
    auto add = [&candidates] (const juce::File& file)
    {
        if (file != juce::File())
            candidates.addIfNotAlreadyThere (file);
    };

    // The order of these calls is the search order, so the original path goes ahead of any copy.
    add (samplePathCandidate (samplePath));
    add (sampleCopyCandidate (sampleCopy, samplesFolder));

    if (sampleCopy.isNotEmpty())
    {
        for (const auto& folder : factorySampleFolders (executableFile))
            add (plainChildFile (folder, sampleCopy));

        add (plainChildFile (buildFactoryFolder, sampleCopy));
    }

    return candidates;
}

juce::String missingSampleNameFor (const juce::String& sampleCopy, const juce::String& samplePath)
{
    // Cuts at both separators, whatever the platform, so "C:\kits\loop.wav" gives "loop.wav" on
    // Linux too. Text without a separator stays whole, and a path ending in one gives an empty
    // name, hence the fallback.
    const auto name = samplePath.fromLastOccurrenceOf ("/", false, false)
                                .fromLastOccurrenceOf ("\\", false, false);

    return name.isNotEmpty() ? name : sampleCopy;
}
