// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, what the host sees, and the grid listener.
#include "QuillProcessor.h"

namespace
{
std::uint32_t seedFromSystem()
{
    std::random_device device ("/dev/urandom");
    return device();
}
} // namespace

QuillProcessor::QuillProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "Parameters", createParameterLayout()),
      lfoBank (apvts, numLfos),
      lfoClocks { { { apvts, 1 }, { apvts, 2 }, { apvts, 3 }, { apvts, 4 } } },
      orderRandom (seedFromSystem())
{
    // Every continuous parameter is smoothed by the glide.
    lfoBank.addContinuousParametersToGlide();

    for (auto* id : gridParameterIDs)
        apvts.addParameterListener (id, this);

    // Switches dip the output instead of gliding; unisonCount moves from the continuous list.
    for (auto* id : { "playbackMode", "filterMode", "filterEnabled", "filterKeytrack", "grainSync", "winRandom", "unisonCount" })
        lfoBank.glide().addSwitch (apvts.getRawParameterValue (id));
}

QuillProcessor::~QuillProcessor()
{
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
    // Until the product's own editor lands, the host gets the framework's generic one.
    return new juce::GenericAudioProcessorEditor (*this);
}

void QuillProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    juce::ignoreUnused (maximumExpectedSamplesPerBlock);
    chunkMidi.ensureSize (2048);
    hostSampleRate = sampleRate;
}

void QuillProcessor::parameterChanged (const juce::String&, float)
{
}

//==============================================================================
void QuillProcessor::storeLfoLinks()
{
    apvts.state.setProperty ("lfoAssign", lfoBank.assignmentsToString(), nullptr);
}

void QuillProcessor::loadLfoLinks()
{
    lfoBank.setAssignmentsFromText (apvts.state.getProperty ("lfoAssign").toString());
}

int QuillProcessor::lfoPage (int box) const
{
    const int pages = (int) apvts.state.getProperty ("lfoPages", 0);
    return (pages >> (box & 31)) & 1;
}

bool QuillProcessor::loadSample (const juce::File&)
{
    return false;
}

void QuillProcessor::restoreSample (const juce::String&, const juce::String&)
{
}

juce::File QuillProcessor::samplesFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("brumeworks")
        .getChildFile ("quillmere")
        .getChildFile ("samples");
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuillProcessor();
}
