// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "QuillProcessor.h"

namespace
{
// Pins down the processor's public parameter list, since saved states and host automation refer to
// parameters by id and order. The expected table is walked in step with getParameters() and
// compared on id, name, class, range and default. Later tests check texts: the wording of the
// choices, the volume's own formatting, and the framework's default for the tune parameter. Every
// test builds its own processor, so nothing set in one reaches another. A deliberate change to a
// parameter has to be made in the table too.
enum class Kind { floating, integer, choice, boolean };

// Rows are filled by position, and the last five fields are all floats, so swapping two of them
// still compiles and merely compares the wrong numbers. A row's place in the table is also the
// index the parameter must have in the processor.
struct ParamCase
{
    const char* id;
    const char* name;
    Kind kind;
    // An interval of 0 means the range does not snap to steps. A skew of 1 is linear; below 1 it
    // gives more of the 0 to 1 travel to the low end: for filterFreq, 0.5 raised to 1/0.3 is about
    // 0.099, so halfway lies near 2002 and not 10010. Above 1, as for volume, the high end gets
    // more.
    float start, end, interval, skew, defaultValue;
};

// id, name, kind, range start, end, interval, skew, default (in the parameter's own units)
const ParamCase expected[] = {
    { "globalTune", "pitch", Kind::floating, -24, 24, 0.001f, 1, 0 },
    { "loopStart", "start", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "loopEnd", "end", Kind::floating, 0, 100, 0.001f, 1, 100 },
    { "windowSizeIdx", "windows", Kind::integer, 0, 18, 1, 1, 9 },
    { "grainSize", "grain size", Kind::floating, 1, 100, 0.001f, 1, 100 },
    { "crossfade", "blur", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "feedback", "diffuse", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "sliceMode", "slice mode", Kind::choice, 0, 2, 1, 1, 0 },
    { "unisonCount", "voices", Kind::floating, 1, 4, 0.001f, 1, 1 },
    { "unisonDetune", "detune", Kind::floating, 0, 1, 0.001f, 1, 0 },
    { "unisonSpread", "spread", Kind::floating, 0, 1, 0.001f, 1, 0.5f },
    { "filterEnabled", "filter on", Kind::boolean, 0, 1, 1, 1, 0 },
    { "filterMode", "filter type", Kind::choice, 0, 7, 1, 1, 1 },
    { "filterFreq", "frequency", Kind::floating, 20, 20000, 0.001f, 0.3f, 5000 },
    { "filterRes", "resonance", Kind::floating, 0, 1, 0.001f, 1, 0.3f },
    { "filterKeytrack", "key track", Kind::boolean, 0, 1, 1, 1, 0 },
    { "saturation", "saturation", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "filterEnvAmt", "env amount", Kind::floating, 0, 1, 0.001f, 1, 0 },
    { "envAttack", "attack", Kind::floating, 1, 5000, 0.001f, 0.4f, 1 },
    { "envDecay", "decay", Kind::floating, 1, 5000, 0.001f, 0.4f, 200 },
    { "envSustain", "sustain", Kind::floating, 0, 1, 0.001f, 1, 1 },
    { "envRelease", "release", Kind::floating, 1, 8000, 0.001f, 0.4f, 300 },
    { "glide", "glide", Kind::floating, 0, 4, 0.001f, 0.3f, 0 },
    { "volume", "volume", Kind::floating, -36, 6, 0, 1.6f, 0 },
    { "fadeIn", "fade in", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "fadeOut", "fade out", Kind::floating, 0, 100, 0.001f, 1, 0 },
    { "adLoop", "ad loop", Kind::boolean, 0, 1, 1, 1, 0 },
    { "monoMode", "mono mode", Kind::boolean, 0, 1, 1, 1, 0 },
    { "playbackMode", "playback mode", Kind::choice, 0, 3, 1, 1, 0 },
    { "winRandom", "win randomize", Kind::boolean, 0, 1, 1, 1, 0 },
    { "grainSync", "grain sync", Kind::boolean, 0, 1, 1, 1, 0 },
    { "winSyncMode", "window sync", Kind::choice, 0, 1, 1, 1, 0 },
    { "manualWindows", "manual windows", Kind::integer, 1, 512, 1, 1, 32 },
    { "sessionBaseWindows", "session windows", Kind::integer, 1, 512, 1, 1, 32 },
    { "lfo1Shape", "LFO 1a Shape", Kind::floating, 0, 1, 0, 1, 0 },
    { "lfo1Rate", "LFO 1a Rate", Kind::floating, 0, 1, 0, 1, 0.34f },
    { "lfo1Sync", "LFO 1a Sync", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo1Depth", "LFO 1a Depth", Kind::floating, -1, 1, 0, 1, 0.5f },
    { "lfo2Shape", "LFO 2a Shape", Kind::floating, 0, 1, 0, 1, 0 },
    { "lfo2Rate", "LFO 2a Rate", Kind::floating, 0, 1, 0, 1, 0.45f },
    { "lfo2Sync", "LFO 2a Sync", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo2Depth", "LFO 2a Depth", Kind::floating, -1, 1, 0, 1, 0.5f },
    { "lfo3Shape", "LFO 1b Shape", Kind::floating, 0, 1, 0, 1, 0 },
    { "lfo3Rate", "LFO 1b Rate", Kind::floating, 0, 1, 0, 1, 0.45f },
    { "lfo3Sync", "LFO 1b Sync", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo3Depth", "LFO 1b Depth", Kind::floating, -1, 1, 0, 1, 0.5f },
    { "lfo4Shape", "LFO 2b Shape", Kind::floating, 0, 1, 0, 1, 0 },
    { "lfo4Rate", "LFO 2b Rate", Kind::floating, 0, 1, 0, 1, 0.45f },
    { "lfo4Sync", "LFO 2b Sync", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo4Depth", "LFO 2b Depth", Kind::floating, -1, 1, 0, 1, 0.5f },
    { "lfo1Uni", "LFO 1a Unipolar", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo2Uni", "LFO 2a Unipolar", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo3Uni", "LFO 1b Unipolar", Kind::boolean, 0, 1, 1, 1, 0 },
    { "lfo4Uni", "LFO 2b Unipolar", Kind::boolean, 0, 1, 1, 1, 0 },
};

// Tries the concrete JUCE classes in turn. Boolean is what remains when no cast succeeds, so a
// parameter of a further class would be reported as boolean until it has a line here.
Kind kindOf (juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*> (p) != nullptr) return Kind::floating;
    if (dynamic_cast<juce::AudioParameterInt*> (p) != nullptr) return Kind::integer;
    if (dynamic_cast<juce::AudioParameterChoice*> (p) != nullptr) return Kind::choice;
    return Kind::boolean;
}
} // namespace

TEST (ParameterSet, ExposesTheFiftyFourParametersInOrderWithTheirRangesAndDefaults)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    const auto& params = processor.getParameters();
    // Must stop the test on a mismatch, because the loop below indexes the table with the
    // processor's count and would otherwise run past its end.
    ASSERT_EQ (params.size(), (int) std::size (expected));

    for (int i = 0; i < params.size(); ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // The id and the range belong to the ranged class, not to the base pointer in the list; a
        // null result ends the test before it is used.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (e.id));
        EXPECT_EQ (ranged->getName (100), juce::String (e.name));
        EXPECT_EQ (kindOf (ranged), e.kind);
        // Units must not be in the label. Where one is shown, as for volume, it is part of the
        // value's text.
        EXPECT_TRUE (ranged->getLabel().isEmpty());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.start);
        EXPECT_FLOAT_EQ (range.end, e.end);
        EXPECT_FLOAT_EQ (range.interval, e.interval);
        EXPECT_FLOAT_EQ (range.skew, e.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The default is held as 0 to 1 and has to go back through the range to be compared in own
        // units: volume's 0 is stored as (36/42) to the power 1.6, about 0.781, and converts back
        // to 0.
        EXPECT_NEAR (range.convertFrom0to1 (ranged->getDefaultValue()), e.defaultValue, 1.0e-4f);
        // The raw value is already in the parameter's own units, so this shows that a new
        // processor really starts at its default.
        EXPECT_NEAR (processor.apvts.getRawParameterValue (e.id)->load(), e.defaultValue, 1.0e-4f);
        // Volume is the one parameter expected to carry version hint 1; the rest have 0.
        EXPECT_EQ (ranged->getVersionHint(), juce::String (e.id) == "volume" ? 1 : 0);
    }
}

TEST (ParameterSet, ChoiceTextsAreTheInstrumentsOwn)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    // One entry for each choice row of the table above. The number of texts must fit the range
    // there, as with filterMode's eight texts for 0 to 7. The comparison includes order, because a
    // choice's value is its index and reordering would change what a stored number selects.
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "sliceMode", { "sequential", "shuffle once", "shuffle each" } },
        { "filterMode", { "lowpass 6db", "lowpass 12db", "lowpass 24db", "highpass 6db", "highpass 12db", "highpass 24db", "bandpass", "notch" } },
        { "playbackMode", { "loop - quantized", "loop - unquantized", "one shot", "time stretch" } },
        { "winSyncMode", { "sync - session", "manual" } },
    };
    for (const auto& [id, choices] : cases)
    {
        auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter (id));
        ASSERT_NE (choice, nullptr) << id;
        EXPECT_EQ (choice->choices, choices) << id;
    }
    // Index 1 is the default in the table, so this ties the number to the text a user sees.
    EXPECT_EQ (processor.apvts.getParameter ("filterMode")->getCurrentValueAsText(), "lowpass 12db");
}

TEST (ParameterSet, VolumeShowsDecibelsUpToZeroAndDriveAbove)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    auto* volume = processor.apvts.getParameter ("volume");
    // The wording changes between 0.05 and 0.06, not at 0 itself: 0.05 still reads as db although
    // it rounds to 0.1, while 0.06 gets a plus sign and drive.
    const std::pair<float, const char*> cases[] = {
        { 0.05f, "0.1 db" }, { 0.06f, "+0.1 drive" }, { -36.0f, "-36.0 db" }, { 6.0f, "+6.0 drive" },
        { 0.0f, "0.0 db" }, { -6.0f, "-6.0 db" }, { 3.0f, "+3.0 drive" },
    };
    for (const auto& [db, text] : cases)
    {
        // Calls the formatter directly with the exact value; 0 as second argument must still give
        // the full text.
        EXPECT_EQ (QuillProcessor::volumeText (db, 0), juce::String (text)) << db;
        if (db != 0.05f) // the boundary itself does not survive the normalised round trip exactly
        {
            // Takes the path a host takes, from a 0 to 1 value through the parameter, which proves
            // that the formatter is attached to it.
            EXPECT_EQ (volume->getText (volume->convertTo0to1 (db), 100), juce::String (text)) << db;
        }
    }
}

TEST (ParameterSet, OtherParametersUseTheFrameworksDefaultText)
{
    auto processorOwner = std::make_unique<QuillProcessor>();
    auto& processor = *processorOwner;
    auto* tune = processor.apvts.getParameter ("globalTune");
    // The expected text comes from a plain JUCE parameter with the same range and value, so no
    // number format is fixed here. The interval has to match as well, because JUCE derives the
    // number of decimals from it.
    EXPECT_EQ (tune->getText (tune->convertTo0to1 (3.5f), 100), juce::AudioParameterFloat ("x", "x", { -24, 24, 0.001f }, 3.5f).getCurrentValueAsText());
}
