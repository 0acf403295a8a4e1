// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <random>

#include "kit/lfo/Bank.h"
#include "kit/lfo/LfoClock.h"
#include "kit/lfo/TransportFollower.h"

#include "engine/EngineParams.h"
#include "engine/OutputStage.h"
#include "engine/VoiceEngine.h"
#include "engine/WindowGrid.h"

#include "SharedText.h"
#include "TeardownLock.h"
#include "HostBypass.h"

// The instrument's audio processor: parameters, LFOs, state and the block loop.
// The sound engine lives in Source/engine and is owned here by value.
class QuillProcessor : public juce::AudioProcessor,
                       private juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numLfos = 4;
    static constexpr int chunkSize = 64;

    QuillProcessor();
    ~QuillProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
    static juce::String volumeText (float valueDb, int maximumLength);

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    //==============================================================================
    // LFO attachments as the state property "lfoAssign", and the page bits "lfoPages".
    void storeLfoLinks();
    void loadLfoLinks();
    int lfoPage (int box) const;

    // The state's root attributes ("lfoAssign", "lfoPages", "presetName", "uiScale", ...),
    // read and written under stateLock; the editor goes through these.
    juce::var stateProperty (const juce::Identifier& name) const;
    void setStateProperty (const juce::Identifier& name, const juce::var& value);

    // Sample loading and lookup (message thread or the host's state thread, never audio).
    bool loadSample (const juce::File& file);
    void restoreSample (const juce::String& sampleCopy, const juce::String& samplePath);
    juce::File samplesFolder() const;

    //==============================================================================
private:
    TeardownLock teardownLock; // first of all members, so that it goes last
public:
    juce::AudioProcessorValueTreeState apvts;
    brume::lfo::Bank lfoBank;

    // Guards the parameter tree's state object and its root attributes between the message
    // thread and the host's save and restore thread; the audio thread never takes it. It may
    // be held while taking sampleLock (a restore's parameter changes rebuild the grid), never
    // the other way round.
    juce::CriticalSection stateLock;

    // The editor asks for every parameter to go back to its default; the audio thread does it.
    std::atomic<bool> resetRequested { false };

    // Guards the sample, the voices' hold on it and the window grid. The audio thread only tries it.
    juce::CriticalSection sampleLock;
    juce::AudioBuffer<float> sampleBuffer;
    double sampleFileRate = 44100.0;
    // The loaded sample's file name and the name a restore did not find; written under
    // sampleLock, read by the editor without it.
    SharedText sampleName, missingSampleName;
    std::atomic<bool> sampleLoaded { false };
    std::atomic<int> sampleGeneration { 0 };

    // The window grid with its play order, and the voices that play it.
    WindowGrid grid;
    VoiceEngine voices;
    float& gridTempo = grid.gridTempo; // under sampleLock
    // gridTempo as of the last rebuild or chunk, for the editor, which reads it without the lock.
    std::atomic<float> publishedGridTempo { 120.0f };

    // Rebuilds the grid at gridTempo from the stored parameter values; caller holds sampleLock.
    void rebuildGrid();
    // Full path of the sample file last loaded.
    juce::String currentSamplePath() const;

    double getHostSampleRate() const noexcept { return hostSampleRate; }

    // Host transport as read once per block.
    struct Transport
    {
        double bpm = 120.0;
        double quarterNote = 0.0;
        bool playing = false;
        bool hasPosition = false;
        bool hasTempo = false;
    };

    // Room for the events of one chunk; a chunk's events beyond it are dropped rather than
    // letting the buffer grow on the audio thread.
    static constexpr int chunkMidiBytes = 16384;

    // Splits a host block into chunks of at most chunkSize samples with their MIDI; exposed for tests.
    // An event that does not fit is left out and takes no room. The room goes to the channel
    // messages (notes, pedal, controllers) first; a SysEx only gets what they leave.
    template <typename ChunkFn>
    static void forEachChunk (int numSamples, const juce::MidiBuffer& midi, juce::MidiBuffer& chunkMidi, ChunkFn&& fn)
    {
        constexpr int eventHeaderBytes = (int) (sizeof (int32_t) + sizeof (uint16_t));
        const auto isSysEx = [] (const juce::MidiMessageMetadata& meta) { return meta.numBytes > 0 && meta.data[0] == 0xf0; };
        for (int offset = 0; offset < numSamples; offset += chunkSize)
        {
            const int n = juce::jmin (chunkSize, numSamples - offset);
            const auto inChunk = [offset, n] (const juce::MidiMessageMetadata& meta)
            { return meta.samplePosition >= offset && meta.samplePosition < offset + n; };

            int channelBytes = 0;
            for (const auto meta : midi)
                if (inChunk (meta) && ! isSysEx (meta) && channelBytes + meta.numBytes + eventHeaderBytes <= chunkMidiBytes)
                    channelBytes += meta.numBytes + eventHeaderBytes;

            chunkMidi.clear();
            int channelUsed = 0, sysExRoom = chunkMidiBytes - channelBytes;
            for (const auto meta : midi)
                if (inChunk (meta))
                {
                    const int size = meta.numBytes + eventHeaderBytes;
                    if (isSysEx (meta))
                    {
                        if (size > sysExRoom)
                            continue;
                        sysExRoom -= size;
                    }
                    else
                    {
                        if (channelUsed + size > chunkMidiBytes)
                            continue;
                        channelUsed += size;
                    }
                    chunkMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition - offset);
                }
            fn (offset, n, chunkMidi);
        }
    }

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    Transport readTransport();
    void processChunk (juce::AudioBuffer<float>& chunk, const juce::MidiBuffer& chunkMidi);
    void resetAllParametersToDefaults();
    void readEngineParams (EngineParams& params, const Transport& transport, int outputChannels) const noexcept;
    GridSettings rawGridSettings() const noexcept;
    SampleView sampleView() const noexcept { return { sampleLoaded.load() ? &sampleBuffer : nullptr, sampleFileRate }; }
    using Source = brume::lfo::Bank::Source;
    static float raw (const Source& p) noexcept { return p.raw->load (std::memory_order_relaxed); }
    float modulated (const Source& p) const noexcept { return lfoBank.value (p); }

    // Every stored parameter the grid is cut by: a change of any of them rebuilds it.
    static constexpr const char* gridParameterIDs[] = { "sliceMode", "windowSizeIdx", "loopStart", "loopEnd",
                                                        "winSyncMode", "manualWindows" };

    // Every parameter the engine reads, looked up once in the tree and in the glide.
    struct Raw
    {
        Raw (juce::AudioProcessorValueTreeState&, const brume::lfo::Bank&);
        Source globalTune, loopStart, loopEnd, windowSizeIdx, grainSize, crossfade, feedback,
            sliceMode, unisonCount, unisonDetune, unisonSpread, filterEnabled, filterMode, filterFreq, filterRes,
            filterKeytrack, saturation, filterEnvAmt, envAttack, envDecay, envSustain, envRelease, glide, volume,
            fadeIn, fadeOut, adLoop, monoMode, playbackMode, winRandom, grainSync, winSyncMode, manualWindows;
    };

    Raw rawParams;
    std::array<brume::lfo::LfoClock, numLfos> lfoClocks;
    brume::lfo::TransportFollower lfoTransport;
    OutputStage output;
    EngineParams engineParams;
    juce::MidiBuffer chunkMidi;
    double hostSampleRate = 44100.0;
    Transport blockTransport;
    juce::String samplePath; // exchanged under its own short spin lock, never under sampleLock
    mutable juce::SpinLock samplePathLock;
    HostBypass hostBypass;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillProcessor)
};
