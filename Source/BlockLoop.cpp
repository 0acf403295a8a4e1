// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread's block loop: host transport, LFO table refresh, 64-sample chunks.
#include "QuillProcessor.h"

QuillProcessor::Transport QuillProcessor::readTransport()
{
    Transport t;
    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            t.hasPosition = true;
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            {
                t.bpm = *bpm;
                t.hasTempo = true;
            }
            if (const auto ppq = position->getPpqPosition())
                t.quarterNote = *ppq;
            t.playing = position->getIsPlaying();
        }
    }
    return t;
}

void QuillProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;

    const auto transport = readTransport();
    lfoBank.refreshAudioTable();

    forEachChunk (numSamples, midi, chunkMidi, [&] (int offset, int n, const juce::MidiBuffer& events)
    {
        lfoBank.glide().process (hostSampleRate, n);

        const brume::lfo::LfoTransport lfoTransport { transport.bpm, transport.quarterNote, transport.playing };
        for (int i = 0; i < numLfos; ++i)
            lfoClocks[(size_t) i].advance (lfoBank, i, lfoTransport, offset, n, hostSampleRate);

        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processChunk (chunk, events);
    });
}

void QuillProcessor::resetAllParametersToDefaults()
{
    for (auto* p : getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

void QuillProcessor::processChunk (juce::AudioBuffer<float>& chunk, const juce::MidiBuffer& events)
{
    juce::ScopedNoDenormals noDenormals;
    chunk.clear();

    if (resetRequested.exchange (false))
        resetAllParametersToDefaults();

    const juce::ScopedTryLock lock (sampleLock);
    if (! lock.isLocked())
        return;

    if (! sampleLoaded.load())
        return;

    juce::ignoreUnused (events);
}
