// SPDX-License-Identifier: GPL-3.0-or-later
// The audio thread's block loop: host transport, LFO table refresh, 64-sample chunks.
#include "QuillProcessor.h"
#include "HostPosition.h"
#include "HostTransport.h"

QuillProcessor::Transport QuillProcessor::readTransport()
{
    Transport t;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            t.hasPosition = true;
            if (const auto bpm = position->getBpm(); bpm.hasValue() && *bpm > 0.0)
            {
                t.bpm = *bpm;
                t.hasTempo = true;
            }
            // A position the host gives that is no number makes the whole block one without
            // position, as an absurd tempo does; it is not rebuilt from the bar and the time.
            if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && ! std::isfinite (*ppq))
                return {};
            if (const auto quarters = hostQuarterNotes (*position, hostSampleRate))
                t.quarterNote = *quarters;
            t.playing = position->getIsPlaying();
        }
    }
    if (! isBelievableTransport (t.bpm, t.quarterNote))
        return {};
    return t;
}

void QuillProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    if (numSamples <= 0)
        return;
    if (hostBypass.engaged (getBypassParameter()))
    {
        processBlockBypassed (buffer, midi);
        return;
    }

    const auto transport = readTransport();
    blockTransport = transport;
    lfoBank.refreshAudioTable();
    lfoTransport.beginBlock ({ transport.bpm, transport.quarterNote, transport.playing }, numSamples, hostSampleRate);

    forEachChunk (numSamples, midi, chunkMidi, [&] (int offset, int n, const juce::MidiBuffer& events)
    {
        lfoBank.glide().process (hostSampleRate, n);

        // Each chunk's position comes from the run the transport is on, not from the block's,
        // so that the LFOs move the same way whatever the host's block size.
        const auto chunkTransport = lfoTransport.chunkAt (offset);
        for (int i = 0; i < numLfos; ++i)
            lfoClocks[(size_t) i].advance (lfoBank, i, chunkTransport, 0, n, hostSampleRate);

        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), offset, n);
        processChunk (chunk, events);
    });
}

void QuillProcessor::resetAllParametersToDefaults()
{
    for (auto* p : getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
}

void QuillProcessor::readEngineParams (EngineParams& p, const Transport& transport, int outputChannels) const noexcept
{
    const auto& r = rawParams;
    p.sampleRate = hostSampleRate;
    p.outputChannels = outputChannels;

    p.grid.hostPlaying = transport.playing;
    p.grid.hostTempo = transport.hasTempo ? transport.bpm : 0.0;
    p.grid.seenWinSyncMode = modulated (r.winSyncMode);
    p.grid.seenWindowSizeIdx = modulated (r.windowSizeIdx);
    p.grid.seenManualWindows = modulated (r.manualWindows);
    p.grid.raw = rawGridSettings();

    p.raw.globalTune = raw (r.globalTune);
    p.raw.unisonDetune = raw (r.unisonDetune);
    p.raw.grainSize = raw (r.grainSize);
    p.raw.unisonCount = raw (r.unisonCount);
    p.raw.grainSync = raw (r.grainSync);
    p.raw.playbackMode = raw (r.playbackMode);

    p.monoMode = modulated (r.monoMode);
    p.globalTune = modulated (r.globalTune);
    p.unisonCount = modulated (r.unisonCount);
    p.unisonDetune = modulated (r.unisonDetune);
    p.unisonSpread = modulated (r.unisonSpread);
    p.glide = modulated (r.glide);
    p.loopStart = modulated (r.loopStart);
    p.loopEnd = modulated (r.loopEnd);
    p.grainSize = modulated (r.grainSize);
    p.grainSync = modulated (r.grainSync);
    p.crossfade = modulated (r.crossfade);
    p.fadeIn = modulated (r.fadeIn);
    p.fadeOut = modulated (r.fadeOut);
    p.playbackMode = modulated (r.playbackMode);
    p.sliceMode = modulated (r.sliceMode);
    p.winRandom = modulated (r.winRandom);

    p.envAttack = modulated (r.envAttack);
    p.envDecay = modulated (r.envDecay);
    p.envSustain = modulated (r.envSustain);
    p.envRelease = modulated (r.envRelease);
    p.adLoop = modulated (r.adLoop);

    p.saturation = modulated (r.saturation);
    p.filterEnabled = modulated (r.filterEnabled);
    p.filterMode = modulated (r.filterMode);
    p.filterFreq = modulated (r.filterFreq);
    p.filterRes = modulated (r.filterRes);
    p.filterKeytrack = modulated (r.filterKeytrack);
    p.filterEnvAmt = modulated (r.filterEnvAmt);

    p.feedback = modulated (r.feedback);
}

// Runs inside processBlock, which has turned denormals off for the whole block.
void QuillProcessor::processChunk (juce::AudioBuffer<float>& chunk, const juce::MidiBuffer& events)
{
    chunk.clear();

    // Only a request that is there is taken: the locked exchange is not paid every chunk.
    if (resetRequested.load (std::memory_order_relaxed) && resetRequested.exchange (false))
        resetAllParametersToDefaults();

    const juce::ScopedTryLock lock (sampleLock);
    if (! lock.isLocked())
        return;

    if (! sampleLoaded.load() || grid.sliceCount == 0)
        return;

    const int n = chunk.getNumSamples();
    const int channels = chunk.getNumChannels();
    readEngineParams (engineParams, blockTransport, channels);
    const bool rendered = voices.renderChunk (engineParams, sampleView(), grid, events, n);
    publishedGridTempo.store (gridTempo, std::memory_order_release); // the chunk may follow the host's tempo
    if (! rendered)
        return;

    auto* const* out = chunk.getArrayOfWritePointers();
    if (voices.mixWritten())
        OutputStage::copyMixToOutput (voices.mixLeft(), voices.mixRight(), out, channels, n);
    output.process (out, channels, n, modulated (rawParams.volume),
                    lfoBank.glide().chunkStartGain(), lfoBank.glide().gain());
}
