// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <random>

#include "kit/lfo/Bank.h"
#include "kit/lfo/LfoClock.h"

#include "engine/EngineParams.h"
#include "engine/OutputStage.h"
#include "engine/VoiceEngine.h"
#include "engine/WindowGrid.h"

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

    // Sample loading and lookup (message thread or the host's state thread, never audio).
    bool loadSample (const juce::File& file);
    void restoreSample (const juce::String& sampleCopy, const juce::String& samplePath);
    juce::File samplesFolder() const;

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    brume::lfo::Bank lfoBank;

    // The editor asks for every parameter to go back to its default; the audio thread does it.
    std::atomic<bool> resetRequested { false };

    // Guards the sample, the voices' hold on it and the window grid. The audio thread only tries it.
    juce::CriticalSection sampleLock;
    juce::AudioBuffer<float> sampleBuffer;
    double sampleFileRate = 44100.0;
    juce::String sampleName, missingSampleName;
    std::atomic<bool> sampleLoaded { false };
    std::atomic<int> sampleGeneration { 0 };

    // The window grid with its play order, and the voices that play it.
    WindowGrid grid;
    VoiceEngine voices;
    float& gridTempo = grid.gridTempo;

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
    template <typename ChunkFn>
    static void forEachChunk (int numSamples, const juce::MidiBuffer& midi, juce::MidiBuffer& chunkMidi, ChunkFn&& fn)
    {
        constexpr int eventHeaderBytes = (int) (sizeof (int32_t) + sizeof (uint16_t));
        for (int offset = 0; offset < numSamples; offset += chunkSize)
        {
            const int n = juce::jmin (chunkSize, numSamples - offset);
            chunkMidi.clear();
            int bytes = 0;
            for (const auto meta : midi)
                if (meta.samplePosition >= offset && meta.samplePosition < offset + n)
                    if ((bytes += meta.numBytes + eventHeaderBytes) <= chunkMidiBytes)
                        chunkMidi.addEvent (meta.data, meta.numBytes, meta.samplePosition - offset);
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

    static constexpr const char* gridParameterIDs[] = { "sliceMode", "windowSizeIdx", "loopStart", "loopEnd" };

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
