// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, what the host sees, and the grid listener.
#include "QuillProcessor.h"
#include "editor/QuillEditor.h"

// Ties the parameter tree, the LFO bank and the engine together, and keeps the window grid in step
// with the parameters it is cut by. Parameters are looked up once while the members are built and
// again when the glide knows them all, and the audio thread then reads through those stored
// sources. A grid parameter's change arrives at the listener, which rebuilds the slices under
// `sampleLock` or leaves a request for the next chunk. The tree's root attributes go through
// `stateLock`, which may be held while taking `sampleLock` but not the reverse.
QuillProcessor::Raw::Raw (juce::AudioProcessorValueTreeState& tree, const brume::lfo::Bank& bank)
{
    auto r = [&] (const char* id) { return bank.source (tree.getRawParameterValue (id)); };
    globalTune = r ("globalTune"); loopStart = r ("loopStart"); loopEnd = r ("loopEnd");
    windowSizeIdx = r ("windowSizeIdx"); grainSize = r ("grainSize"); crossfade = r ("crossfade");
    feedback = r ("feedback"); sliceMode = r ("sliceMode"); unisonCount = r ("unisonCount");
    unisonDetune = r ("unisonDetune"); unisonSpread = r ("unisonSpread"); filterEnabled = r ("filterEnabled");
    filterMode = r ("filterMode"); filterFreq = r ("filterFreq"); filterRes = r ("filterRes");
    filterKeytrack = r ("filterKeytrack"); saturation = r ("saturation"); filterEnvAmt = r ("filterEnvAmt");
    envAttack = r ("envAttack"); envDecay = r ("envDecay"); envSustain = r ("envSustain");
    envRelease = r ("envRelease"); glide = r ("glide"); volume = r ("volume"); fadeIn = r ("fadeIn");
    fadeOut = r ("fadeOut"); adLoop = r ("adLoop"); monoMode = r ("monoMode"); playbackMode = r ("playbackMode");
    winRandom = r ("winRandom"); grainSync = r ("grainSync"); winSyncMode = r ("winSyncMode");
    manualWindows = r ("manualWindows");
}

// The initialisers depend on the order of declaration in the class: the tree first, then the bank
// made from it, then the lookups that need both. The clock list spells out LFOs 1 to 4 and has to
// change together with `numLfos`.
QuillProcessor::QuillProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      lfoBank (apvts, numLfos),
      rawParams (apvts, lfoBank),
      lfoClocks { { { apvts, 1 }, { apvts, 2 }, { apvts, 3 }, { apvts, 4 } } }
{
    // Reserved up front so that filling a chunk's events does not allocate on the audio thread.
    chunkMidi.ensureSize (chunkMidiBytes);
    // The rate is still its initial 44100 here; `prepareToPlay` prepares the stage again with the
    // host's values.
    output.prepare (hostSampleRate, 512);

    // Every continuous parameter is smoothed by the glide.
    lfoBank.addContinuousParametersToGlide();

    for (auto* id : gridParameterIDs)
        apvts.addParameterListener (id, this);

    // Switches dip the output instead of gliding; unisonCount moves from the continuous list.
    for (auto* id : { "playbackMode", "filterMode", "filterEnabled", "filterKeytrack", "grainSync", "winRandom", "unisonCount" })
        lfoBank.glide().addSwitch (apvts.getRawParameterValue (id));

    // Registration is over: look every parameter up once more, now with its glide item.
    rawParams = Raw (apvts, lfoBank);
    // The clocks were constructed from the tree alone; they meet the bank only now, when its glide
    // registrations are complete.
    for (auto& clock : lfoClocks)
        clock.resolve (lfoBank);
}

QuillProcessor::~QuillProcessor()
{
    // Taken before anything is dismantled. As the first member declared, the lock is destroyed
    // after all the others.
    teardownLock.acquire();
    for (auto* id : gridParameterIDs)
        apvts.removeParameterListener (id, this);
}

const juce::String QuillProcessor::getName() const { return "quillmere"; }
void QuillProcessor::releaseResources() {}
double QuillProcessor::getTailLengthSeconds() const { return 4.0; }
bool QuillProcessor::acceptsMidi() const { return true; }
bool QuillProcessor::producesMidi() const { return false; }
bool QuillProcessor::isMidiEffect() const { return false; }
bool QuillProcessor::hasEditor() const { return true; }
int QuillProcessor::getNumPrograms() { return 1; }
int QuillProcessor::getCurrentProgram() { return 0; }
void QuillProcessor::setCurrentProgram (int) {}
const juce::String QuillProcessor::getProgramName (int) { return {}; }
void QuillProcessor::changeProgramName (int, const juce::String&) {}

juce::AudioProcessorEditor* QuillProcessor::createEditor()
{
    return new QuillEditor (*this);
}

// May be called again whenever the rate or block size changes. A rate that is zero, negative or
// not a number becomes 44100, so later divisions by it stay finite.
void QuillProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    chunkMidi.ensureSize (chunkMidiBytes);
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;

    // Waiting is allowed here. A chunk that finds the lock busy has already been cleared and
    // leaves silence.
    const juce::ScopedLock lock (sampleLock);
    output.prepare (hostSampleRate, juce::jmax (1, maximumExpectedSamplesPerBlock));
    voices.prepare (hostSampleRate);
    if (sampleLoaded.load() && sampleBuffer.getNumSamples() > 0)
        rebuildGrid();
}

// Stored values without LFO modulation; the modulated window settings travel separately in
// `readEngineParams`. The braces fill `GridSettings` by position, so the order matters.
GridSettings QuillProcessor::rawGridSettings() const noexcept
{
    return { raw (rawParams.winSyncMode), raw (rawParams.windowSizeIdx), raw (rawParams.manualWindows),
             raw (rawParams.sliceMode), raw (rawParams.loopStart), raw (rawParams.loopEnd) };
}

// The tempo is published after the build, so the editor is not told of it before the slices exist.
void QuillProcessor::rebuildGrid()
{
    grid.buildSlices (gridTempo, sampleView(), rawGridSettings());
    publishedGridTempo.store (gridTempo, std::memory_order_release);
}

// Which parameter changed does not matter, since a rebuild reads all six afresh. The tree stores
// the new value before it calls its listeners, so the rebuild already sees it.
void QuillProcessor::parameterChanged (const juce::String&, float)
{
    // Nothing is lost without a sample: the values stay in the tree for the next rebuild to read.
    if (! sampleLoaded.load())
        return;

    // The message thread may wait for the lock. Any other thread may be a host's audio or
    // worker thread, which must never wait: when the lock is busy there, the next chunk,
    // which holds the lock anyway, does the rebuild.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        const juce::ScopedLock lock (sampleLock);
        rebuildGrid();
        return;
    }

    const juce::ScopedTryLock lock (sampleLock);
    if (lock.isLocked())
        rebuildGrid();
    else
        grid.rebuildRequested = true;
}

//==============================================================================
void QuillProcessor::storeLfoLinks()
{
    // `getStateInformation` already holds this lock when it calls here, which works because a
    // `CriticalSection` can be re-entered by its owner.
    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty ("lfoAssign", lfoBank.assignmentsToString(), nullptr);
}

// Has to follow `replaceState` on a restore, or it would read the links of the old tree.
void QuillProcessor::loadLfoLinks()
{
    const juce::ScopedLock lock (stateLock);
    lfoBank.setAssignmentsFromText (apvts.state.getProperty ("lfoAssign").toString());
}

int QuillProcessor::lfoPage (int box) const
{
    const int pages = (int) stateProperty ("lfoPages");
    // One bit per box: with `pages` at 5, boxes 0 and 2 give 1 and box 1 gives 0. The mask keeps
    // the shift within 0 to 31, and a missing property counts as 0.
    return (pages >> (box & 31)) & 1;
}

juce::var QuillProcessor::stateProperty (const juce::Identifier& name) const
{
    const juce::ScopedLock lock (stateLock);
    return apvts.state.getProperty (name);
}

// The null undo manager keeps these writes out of any undo history.
void QuillProcessor::setStateProperty (const juce::Identifier& name, const juce::var& value)
{
    const juce::ScopedLock lock (stateLock);
    apvts.state.setProperty (name, value, nullptr);
}

// Null outside VST3, and `engaged` compares this pointer with its own switch, so `processBlock`
// takes the bypass path in VST3 only.
juce::AudioProcessorParameter* QuillProcessor::getBypassParameter() const
{
    return hostBypass.parameterFor (wrapperType);
}

// The plug-in wrapper calls this for each instance and owns the result.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillProcessor();
}
