// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuillProcessor.h"
#include "ScopedTestHome.h"
#include "kit/ui/Motion.h"
#include "patches/PatchHooks.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// The factory values as published for the two patches, in each parameter's own units.
struct Expected
{
    const char* id;
    double krakow, porto;
};

// Holds one row for each parameter, 54 in all. LoadsEveryValueExactly compares the number of rows
// with the processor's parameters, so a new parameter needs a row here.
const Expected factoryValues[] = {
    { "adLoop", 0.0, 1.0 },
    { "crossfade", 10.99900054931641, 10.00700092315674 },
    { "envAttack", 187.4710083007812, 8.088000297546387 },
    { "envDecay", 699.5250244140625, 478.7870178222656 },
    { "envRelease", 3925.494140625, 3213.312255859375 },
    { "envSustain", 0.4970000088214874, 0.6840000152587891 },
    { "fadeIn", 1.16700005531311, 0.0 },
    { "fadeOut", 0.7230000495910645, 0.0 },
    { "feedback", 8.067000389099121, 33.65400314331055 },
    { "filterEnabled", 1.0, 1.0 },
    { "filterEnvAmt", 0.737000048160553, 0.8560000658035278 },
    { "filterFreq", 45.44100189208984, 585.3720092773438 },
    { "filterKeytrack", 0.0, 1.0 },
    { "filterMode", 6.0, 1.0 },
    { "filterRes", 0.2950000166893005, 0.6170000433921814 },
    { "glide", 0.05800000205636024, 0.03700000047683716 },
    { "globalTune", 1.139938831329346e-6, 1.139938831329346e-6 },
    { "grainSize", 100.0, 1.0 },
    { "grainSync", 0.0, 0.0 },
    { "lfo1Depth", -0.1012082695960999, -0.2574170231819153 },
    { "lfo1Rate", 0.2113126218318939, 0.3400000035762787 },
    { "lfo1Shape", 0.212562620639801, 0.9248436093330383 },
    { "lfo1Sync", 1.0, 0.0 },
    { "lfo1Uni", 1.0, 1.0 },
    { "lfo2Depth", 0.05683314800262451, 0.5 },
    { "lfo2Rate", 0.8390623927116394, 0.1834478676319122 },
    { "lfo2Shape", 0.5877812504768372, 0.0 },
    { "lfo2Sync", 1.0, 0.0 },
    { "lfo2Uni", 0.0, 0.0 },
    { "lfo3Depth", 0.5, 0.5 },
    { "lfo3Rate", 0.449999988079071, 0.449999988079071 },
    { "lfo3Shape", 0.0, 0.0 },
    { "lfo3Sync", 0.0, 0.0 },
    { "lfo3Uni", 0.0, 0.0 },
    { "lfo4Depth", 0.1884582042694092, 0.5 },
    { "lfo4Rate", 0.1960522383451462, 0.449999988079071 },
    { "lfo4Shape", 0.6483333706855774, 0.0 },
    { "lfo4Sync", 1.0, 0.0 },
    { "lfo4Uni", 1.0, 0.0 },
    { "loopEnd", 100.0, 0.0 },
    { "loopStart", 0.0, 94.24700164794922 },
    { "manualWindows", 32.0, 32.0 },
    { "monoMode", 1.0, 0.0 },
    { "playbackMode", 0.0, 1.0 },
    { "saturation", 19.26300048828125, 19.92700004577637 },
    { "sessionBaseWindows", 32.0, 32.0 },
    { "sliceMode", 0.0, 0.0 },
    { "unisonCount", 3.0, 3.0 },
    { "unisonDetune", 0.0300000011920929, 0.0430000014603138 },
    { "unisonSpread", 0.8790000677108765, 0.6390000581741333 },
    { "volume", -3.030574798583984, 3.576278686523438e-7 },
    { "winRandom", 0.0, 0.0 },
    { "winSyncMode", 0.0, 0.0 },
    { "windowSizeIdx", 9.0, 9.0 },
};

struct FactoryCase
{
    // The position in the store's factory list, where 0 is "init". The tests also use it to pick
    // the column of factoryValues: 1 reads krakow, anything else porto.
    int index;
    const char* name;
    // In the bank's own text form, with the parameter names in alphabetical order, because it is
    // compared as a whole string.
    const char* lfoAssign;
    int lfoPages;
    const char* sample;
};

// GoogleTest finds this by its name and prints the patch's name in its messages instead of the
// bytes of the struct.
void PrintTo (const FactoryCase& c, std::ostream* os) { *os << c.name; }

const FactoryCase factoryCases[] = {
    { 1, "krakow", "feedback:4 filterFreq:2 grainSize:1", 2, "waves.wav" },
    { 2, "porto", "envDecay:1 feedback:2 saturation:2", 0, "birds.wav" },
};

// A parameter whose range has a step holds the nearest step; the comparison allows half a
// step plus float rounding over the range.
double tolerance (const juce::RangedAudioParameter& p)
{
    // A range from 0 to 100 in steps of 1 allows 0.5 + 0.0001. A range without steps has interval
    // 0, so only the rounding part is left.
    const auto& range = p.getNormalisableRange();
    return range.interval * 0.5 + 1.0e-6 * (range.end - range.start);
}

// Every test gets a fresh processor and store. The hooks are attached in the constructor's body,
// when both members exist.
class FactoryPatch : public ::testing::TestWithParam<FactoryCase>
{
protected:
    FactoryPatch() { setUpPatchStore (store, processor); }

    // Declared first, so the test's home is in place before the processor and the store are built
    // and is removed after they are gone.
    ScopedTestHome testHome;
    QuillProcessor processor;
    brume::ui::PresetStore store { processor.apvts, "quillmere" };
};
} // namespace

TEST (FactoryPatches, AreKrakowThenPortoAfterInit)
{
    QuillProcessor processor;
    brume::ui::PresetStore store (processor.apvts, "quillmere");
    setUpPatchStore (store, processor);
    // The indexes 1 and 2 in factoryCases depend on this order.
    EXPECT_EQ (store.factoryNames(), juce::StringArray ({ "init", "krakow", "porto" }));
}

TEST (FactoryPatches, TextsCarryTheirNameAndSampleButNoPath)
{
    for (const auto& patch : factoryPatches())
    {
        const auto xml = juce::parseXML (juce::String::fromUTF8 (patch.text));
        // Stops the test at a text that doesn't parse, since the lines below use the pointer.
        ASSERT_NE (xml, nullptr) << patch.name;
        EXPECT_EQ (xml->getTagName(), "Parameters");
        EXPECT_EQ (xml->getStringAttribute ("presetName"), patch.name);
        // A path would mean something on one machine only, and the interface's scale is no part of
        // a sound, so neither belongs in a factory text.
        EXPECT_FALSE (xml->hasAttribute ("samplePath"));
        EXPECT_FALSE (xml->hasAttribute ("uiScale"));
        // One child for each parameter, the same number as the rows of factoryValues.
        EXPECT_EQ (xml->getNumChildElements(), 54);
    }
}

TEST_P (FactoryPatch, LoadsEveryValueExactly)
{
    const auto& c = GetParam();
    store.loadFactory (c.index);
    ASSERT_EQ (store.current(), c.name);

    int checked = 0;
    for (const auto& e : factoryValues)
    {
        auto* p = processor.apvts.getParameter (e.id);
        // Must stop the test here, as the tolerance below reads the parameter's range through this
        // pointer.
        ASSERT_NE (p, nullptr) << e.id;
        const double expected = c.index == 1 ? e.krakow : e.porto;
        // The raw value is in the parameter's own units, like the table, and not in the host's 0
        // to 1 form.
        EXPECT_NEAR (processor.apvts.getRawParameterValue (e.id)->load(), expected, tolerance (*p)) << c.name << " " << e.id;
        ++checked;
    }
    // Catches a parameter that the processor has but the table lacks, which the loop alone would
    // miss.
    EXPECT_EQ (checked, (int) processor.getParameters().size());
}

TEST_P (FactoryPatch, LoadsItsLinksAndPages)
{
    const auto& c = GetParam();
    // Sets a link and a page value that neither patch has, so the checks fail if loading adds to
    // the old state instead of replacing it.
    processor.lfoBank.toggle ("glide", 3);
    processor.apvts.state.setProperty ("lfoPages", 1, nullptr);

    store.loadFactory (c.index);

    EXPECT_EQ (processor.lfoBank.assignmentsToString(), c.lfoAssign);
    // The links exist twice, in the bank and as text in the state, and a load must bring both to
    // the same value.
    EXPECT_EQ (processor.apvts.state.getProperty ("lfoAssign").toString(), c.lfoAssign);
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("lfoPages"), c.lfoPages);
}

TEST_P (FactoryPatch, LoadsItsFactorySample)
{
    // Needs the engine's restoreSample and the factory samples made by the build.
    const auto& c = GetParam();
    store.loadFactory (c.index);

    EXPECT_TRUE (processor.sampleLoaded.load());
    EXPECT_EQ (processor.sampleName, c.sample);
    // An empty name here means that the sample was found and not just noted as missing.
    EXPECT_TRUE (processor.missingSampleName.isEmpty());
    EXPECT_EQ (processor.apvts.state.getProperty ("sampleCopy").toString(), c.sample);
}

TEST_P (FactoryPatch, MorphingIntoItEndsOnTheSameValues)
{
    // Turns the animation on whatever the desktop prefers, so that the steps below really run. The
    // empty value afterwards removes this override for later tests.
    brume::ui::Motion::setReducedForTesting (false);
    const auto& c = GetParam();
    store.morph ([this, &c] { store.loadFactory (c.index); });
    // Drives the morph by hand instead of waiting for its timer. The 20 calls must be enough to
    // reach the end.
    for (int i = 0; i < 20; ++i)
        store.morpher.timerCallback();
    brume::ui::Motion::setReducedForTesting (std::nullopt);

    for (const auto& e : factoryValues)
    {
        const double expected = c.index == 1 ? e.krakow : e.porto;
        // The same tolerance as for a direct load, so a morph that stops just short of its target
        // fails.
        EXPECT_NEAR (processor.apvts.getRawParameterValue (e.id)->load(), expected,
                     tolerance (*processor.apvts.getParameter (e.id)))
            << e.id;
    }
}

// Runs every TEST_P of the fixture once for each row, which makes 8 tests from 4.
INSTANTIATE_TEST_SUITE_P (Both, FactoryPatch, ::testing::ValuesIn (factoryCases));
