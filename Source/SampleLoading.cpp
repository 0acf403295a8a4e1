// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a sample, and finding the one a saved state or patch names.
#include "QuillProcessor.h"

#include "engine/SampleCopy.h"
#include "engine/SampleDecoder.h"
#include "engine/SampleLocator.h"
#include "engine/TempoEstimate.h"

bool QuillProcessor::loadSample (const juce::File& file)
{
    // Decoding happens before the lock, so the audio thread is held up only for the swap.
    DecodedSample decoded;
    if (! decodeSampleFile (file, decoded))
        return false;

    {
        const juce::ScopedLock lock (sampleLock);
        voices.deactivateAll();

        std::swap (sampleBuffer, decoded.buffer);
        sampleFileRate = decoded.fileRate;
        sampleName = file.getFileName();
        {
            const juce::SpinLock::ScopedLockType pathLock (samplePathLock);
            samplePath = file.getFullPathName();
        }
        missingSampleName.clear();
        ++sampleGeneration;
        sampleLoaded = true;

        if (const float tempo = estimateTempo (sampleBuffer, sampleFileRate); tempo > 0.0f)
            gridTempo = tempo;
        rebuildGrid();
    }
    // Outside the sample lock: the state lock is never taken while it is held.
    setStateProperty ("samplePath", file.getFullPathName());
    // The previous buffer is freed here, outside the lock.
    return true;
}

juce::String QuillProcessor::currentSamplePath() const
{
    const juce::SpinLock::ScopedLockType pathLock (samplePathLock);
    return samplePath;
}

void QuillProcessor::restoreSample (const juce::String& sampleCopy, const juce::String& path)
{
    if (sampleCopy.isEmpty() && path.isEmpty())
        return;

    const auto copyCandidate = sampleCopyCandidate (sampleCopy, samplesFolder());
    const auto pathCandidate = samplePathCandidate (path);
    const auto current = currentSamplePath();
    if (sampleLoaded.load() && current.isNotEmpty()
        && ((copyCandidate != juce::File() && current == copyCandidate.getFullPathName())
            || (pathCandidate != juce::File() && current == pathCandidate.getFullPathName())))
        return;

    const auto candidates = sampleCandidates (sampleCopy, path, samplesFolder(),
                                              juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                              buildFactorySampleFolder());
    for (const auto& candidate : candidates)
    {
        if (candidate.existsAsFile() && loadSample (candidate))
        {
            if (sampleCopy.isNotEmpty())
                setStateProperty ("sampleCopy", sampleCopy);
            return;
        }
    }

    const juce::ScopedLock lock (sampleLock);
    missingSampleName = missingSampleNameFor (sampleCopy, path);
}

juce::File QuillProcessor::samplesFolder() const
{
    return userSamplesFolder();
}
