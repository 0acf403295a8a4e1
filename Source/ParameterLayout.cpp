// SPDX-License-Identifier: GPL-3.0-or-later
// The 54 parameters, in the order the host sees them.
#include "QuillProcessor.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using Range = juce::NormalisableRange<float>;

// The hint stays 0 for everything the helpers below add; "volume" alone passes 1. JUCE keeps it as
// part of the parameter's identity, so a changed hint can alter how a format orders or identifies
// the parameter.
juce::ParameterID pidOf (const juce::String& id, int versionHint = 0) { return { id, versionHint }; }

// An interval of 0 means no snapping, and a skew of 1 is linear. A skew below 1 gives the low end
// of the range more of the control's travel, one above 1 the high end.
void addFloat (Layout& layout, const juce::String& id, const juce::String& name,
               float start, float end, float interval, float skew, float defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (pidOf (id), name, Range (start, end, interval, skew), defaultValue));
}

// Both bounds are included, so 0 to 18 gives 19 steps.
void addInt (Layout& layout, const juce::String& id, const juce::String& name, int lo, int hi, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (pidOf (id), name, lo, hi, defaultValue));
}

// The stored value is the index into `choices`. Reordering the texts or inserting one before the
// end changes what saved states and automation select.
void addChoice (Layout& layout, const juce::String& id, const juce::String& name, const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (pidOf (id), name, choices, defaultIndex));
}

void addBool (Layout& layout, const juce::String& id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (pidOf (id), name, defaultValue));
}
} // namespace

// The threshold matches the rounding to one decimal: 0.03 still reads "0.0 db", while 6 reads
// "+6.0 drive". The length limit is ignored.
juce::String QuillProcessor::volumeText (float valueDb, int)
{
    if (valueDb > 0.05f)
        return "+" + juce::String (valueDb, 1) + " drive";
    return juce::String (valueDb, 1) + " db";
}

// Static because the constructor calls it while `apvts` is still being built. The IDs are spelled
// again in `Raw`, in `gridParameterIDs` and in saved states, so a renamed one must change there
// too. The defaults are also what a reset request restores.
juce::AudioProcessorValueTreeState::ParameterLayout QuillProcessor::createParameterLayout()
{
    Layout layout;

    addFloat (layout, "globalTune", "pitch", -24.0f, 24.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "loopStart", "start", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "loopEnd", "end", 0.0f, 100.0f, 0.001f, 1.0f, 100.0f);
    addInt (layout, "windowSizeIdx", "windows", 0, 18, 9);
    addFloat (layout, "grainSize", "grain size", 1.0f, 100.0f, 0.001f, 1.0f, 100.0f);
    addFloat (layout, "crossfade", "blur", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "feedback", "diffuse", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addChoice (layout, "sliceMode", "slice mode", { "sequential", "shuffle once", "shuffle each" }, 0);
    // A float rather than an int, so the engine can receive a fractional voice count, from
    // automation or from an LFO.
    addFloat (layout, "unisonCount", "voices", 1.0f, 4.0f, 0.001f, 1.0f, 1.0f);
    addFloat (layout, "unisonDetune", "detune", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "unisonSpread", "spread", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f);
    addBool (layout, "filterEnabled", "filter on", false);
    addChoice (layout, "filterMode", "filter type",
               { "lowpass 6db", "lowpass 12db", "lowpass 24db", "highpass 6db", "highpass 12db", "highpass 24db", "bandpass", "notch" }, 1);
    // With skew 0.3 the middle of the control is 20 + 19980 * 0.5^(1/0.3), about 2002 Hz, instead
    // of the 10010 Hz a linear range would give.
    addFloat (layout, "filterFreq", "frequency", 20.0f, 20000.0f, 0.001f, 0.3f, 5000.0f);
    addFloat (layout, "filterRes", "resonance", 0.0f, 1.0f, 0.001f, 1.0f, 0.3f);
    addBool (layout, "filterKeytrack", "key track", false);
    addFloat (layout, "saturation", "saturation", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "filterEnvAmt", "env amount", 0.0f, 1.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "envAttack", "attack", 1.0f, 5000.0f, 0.001f, 0.4f, 1.0f);
    addFloat (layout, "envDecay", "decay", 1.0f, 5000.0f, 0.001f, 0.4f, 200.0f);
    addFloat (layout, "envSustain", "sustain", 0.0f, 1.0f, 0.001f, 1.0f, 1.0f);
    addFloat (layout, "envRelease", "release", 1.0f, 8000.0f, 0.001f, 0.4f, 300.0f);
    addFloat (layout, "glide", "glide", 0.0f, 4.0f, 0.001f, 0.3f, 0.0f);

    // Built by hand because `addFloat` takes neither a text function nor a version hint. Skew 1.6
    // favours the loud end: the middle is -36 + 42 * 0.5^(1/1.6), about -8.8 dB. A converted
    // "outputGain" stops at 0 dB, so it never lands in the drive range.
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        pidOf ("volume", 1), "volume", Range (-36.0f, 6.0f, 0.0f, 1.6f), 0.0f,
        juce::AudioParameterFloatAttributes().withStringFromValueFunction (
            [] (float value, int maximumLength) { return volumeText (value, maximumLength); })));

    addFloat (layout, "fadeIn", "fade in", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addFloat (layout, "fadeOut", "fade out", 0.0f, 100.0f, 0.001f, 1.0f, 0.0f);
    addBool (layout, "adLoop", "ad loop", false);
    addBool (layout, "monoMode", "mono mode", false);
    addChoice (layout, "playbackMode", "playback mode", { "loop - quantized", "loop - unquantized", "one shot", "time stretch" }, 0);
    addBool (layout, "winRandom", "win randomize", false);
    addBool (layout, "grainSync", "grain sync", false);
    addChoice (layout, "winSyncMode", "window sync", { "sync - session", "manual" }, 0);
    addInt (layout, "manualWindows", "manual windows", 1, 512, 32);
    addInt (layout, "sessionBaseWindows", "session windows", 1, 512, 32);

    using brume::lfo::Bank;
    // LFO numbers start at 1 in the IDs, while the audio loop counts its clocks from 0. Only the
    // first LFO's default rate differs.
    for (int n = 1; n <= numLfos; ++n)
    {
        const auto label = "LFO " + Bank::pageName (n) + " ";
        addFloat (layout, Bank::pid (n, "Shape"), label + "Shape", 0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
        addFloat (layout, Bank::pid (n, "Rate"), label + "Rate", 0.0f, 1.0f, 0.0f, 1.0f, n == 1 ? 0.34f : 0.45f);
        addBool (layout, Bank::pid (n, "Sync"), label + "Sync", false);
        addFloat (layout, Bank::pid (n, "Depth"), label + "Depth", -1.0f, 1.0f, 0.0f, 1.0f, 0.5f);
    }
    // A loop of its own puts these four last, at indices 50 to 53 after 34 general and 16 LFO
    // parameters. Merged into the loop above, they would shift every parameter of LFOs 2 to 4. A
    // restored state that lacks one gets its default.
    for (int n = 1; n <= numLfos; ++n)
        addBool (layout, Bank::pid (n, "Uni"), "LFO " + Bank::pageName (n) + " Unipolar", false);

    return layout;
}
