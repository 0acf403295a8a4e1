// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
using brume::lfo::Bank;
using brume::lfo::test::TestProcessor;

// Checks how a Bank turns a parameter's stored or glided value into a modulated one, and how LFO
// assignments travel from the editing side to the audio side. An assignment is first published by
// toggle() or setAssignmentsFromText() and reaches value() after refreshAudioTable() has copied
// the table. LFO outputs are set by hand with setLfoOutput(), so no clock takes part.
// modulatedNorm() reads a separate set of published LFO values, which has its own test. LFO
// numbers count from 1 in assignments and from 0 in setLfoOutput() and the ui arrays.
struct ModulationFixture : ::testing::Test
{
    TestProcessor processor;
    Bank bank { processor.tree, 4 };

    // The refresh is part of attaching here, because value() keeps using the old table until it
    // has run.
    void attach (const juce::String& id, int lfo)
    {
        bank.toggle (id, lfo);
        bank.refreshAudioTable();
    }
};

// ---------------------------------------------------------------------------------------
// the modulation law

struct LawCase
{
    float knobNorm; // knob position on the parameter's scale
    float output, depth;
    float expectedNorm;
};

// GoogleTest finds this function by argument-dependent lookup and uses it to describe a failing
// case in words. It has to stay in the namespace of LawCase to be found.
void PrintTo (const LawCase& c, std::ostream* os)
{
    *os << "knob " << c.knobNorm << ", output " << c.output << ", depth " << c.depth;
}

// TEST_P needs a class that is both a test fixture and a source of parameters, so the bank fixture
// is combined with the parameter interface.
class LinearLaw : public ModulationFixture, public ::testing::WithParamInterface<LawCase>
{
};

// The law on the knob's 0 to 1 scale is knob + 0.5 x output x depth, held within 0 and 1. A
// bipolar output at depth 1 thus swings half the scale to either side.
TEST_P (LinearLaw, MovesTheKnobByHalfOutputTimesDepthAndClamps)
{
    const auto c = GetParam();
    // With a skew of 1, knob position and value differ just by the factor 100, so the expected
    // value is simply the position times 100.
    processor.set ("feedback", c.knobNorm * 100.0f); // 0..100, skew 1
    attach ("feedback", 3);
    bank.setLfoOutput (2, c.output, c.depth);

    EXPECT_NEAR (bank.value (processor.raw ("feedback")), c.expectedNorm * 100.0f, 1e-3f);
}

// Worked through: 0.8 + 0.5 x 1 x 1 = 1.3 is clamped to 1, 0.8 + 0.5 x 2 x -1 = -0.2 is clamped to
// 0, and 0.5 + 0.5 x 0.5 x 0.5 gives 0.625.
INSTANTIATE_TEST_SUITE_P (Cases, LinearLaw,
                          ::testing::Values (LawCase { 0.8f, 1.0f, 1.0f, 1.0f },   // bipolar top: clamped
                                             LawCase { 0.8f, -1.0f, 1.0f, 0.3f },  // bipolar bottom
                                             LawCase { 0.8f, 2.0f, -1.0f, 0.0f },  // unipolar top, inverted: clamped
                                             LawCase { 0.8f, 0.0f, -1.0f, 0.8f },  // unipolar bottom: untouched
                                             LawCase { 0.5f, 0.5f, 0.5f, 0.625f },
                                             LawCase { 0.2f, 1.0f, 0.0f, 0.2f },   // depth 0
                                             LawCase { 0.1f, -1.0f, 0.5f, 0.0f })); // clamped below

TEST_F (ModulationFixture, SkewedParametersMoveOnTheirOwnScale)
{
    const auto& range = processor.tree.getParameter ("filterFreq")->getNormalisableRange();
    ASSERT_FLOAT_EQ (range.skew, 0.3f);

    // 10010 Hz is half way in hertz, but on the knob it sits at 0.5^0.3, about 0.81.
    const float midpoint = (20.0f + 20000.0f) / 2.0f;
    processor.set ("filterFreq", midpoint);
    attach ("filterFreq", 1);

    const float knobNorm = range.convertTo0to1 (midpoint);
    EXPECT_GT (knobNorm, 0.8f) << "the range's midpoint sits high on a skew-0.3 knob";

    struct Case
    {
        float output, depth;
    };

    // These swings keep the knob between about 0.41 and 0.91, so no clamp interferes and the plain
    // sum can be expected.
    for (const auto& c : { Case { 0.0f, 1.0f }, Case { 0.2f, 1.0f }, Case { -0.2f, 1.0f }, Case { -1.0f, 0.8f } })
    {
        bank.setLfoOutput (0, c.output, c.depth);
        const float v = bank.value (processor.raw ("filterFreq"));
        // the knob's position moves linearly on the skewed scale
        EXPECT_NEAR (range.convertTo0to1 (v), knobNorm + 0.5f * c.output * c.depth, 1e-4f) << c.output;
    }

    // an LFO swing that is symmetric on the knob is not symmetric in hertz
    bank.setLfoOutput (0, 0.2f, 1.0f);
    // A swing of 0.1 on the knob is roughly 4700 Hz upwards and 3500 Hz downwards from here,
    // because the skewed scale packs more hertz into its upper end.
    const float up = bank.value (processor.raw ("filterFreq")) - midpoint;
    bank.setLfoOutput (0, -0.2f, 1.0f);
    const float down = midpoint - bank.value (processor.raw ("filterFreq"));
    EXPECT_GT (up, 0.0f);
    EXPECT_GT (down, 0.0f);
    EXPECT_GT (std::abs (up - down), 100.0f);
}

TEST_F (ModulationFixture, UnattachedAndUnknownHandlesReadTheirValue)
{
    processor.set ("feedback", 42.0f);
    attach ("grainSize", 1);
    // The LFO is at full swing on grainSize, so feedback would visibly move if the look-up
    // confused the two parameters.
    bank.setLfoOutput (0, 1.0f, 1.0f);

    EXPECT_NEAR (bank.value (processor.raw ("feedback")), 42.0f, 1e-3f);

    // This atomic belongs to no parameter of the tree, so the bank has no range for it and returns
    // what it holds. A null handle reads as 0.
    std::atomic<float> loose { 7.5f };
    EXPECT_EQ (bank.value (&loose), 7.5f);
    EXPECT_EQ (bank.value (nullptr), 0.0f);
}

TEST_F (ModulationFixture, ValuesOutsideTheRangeAreClampedBeforeModulating)
{
    attach ("feedback", 1);
    bank.setLfoOutput (0, -0.4f, 1.0f);

    // Writing to the raw atomic gets past the parameter's own limits, which is how a value outside
    // 0 to 100 can reach the bank.
    auto* raw = processor.tree.getRawParameterValue ("feedback");
    raw->store (150.0f);
    // 150 is first brought to 100 and then moved down by 0.5 x 0.4, giving 80. Modulating before
    // clamping would give 1.3 on the knob and end at 100.
    EXPECT_NEAR (bank.value (raw), 80.0f, 1e-3f);
    raw->store (-20.0f);
    EXPECT_NEAR (bank.value (raw), 0.0f, 1e-3f);
}

TEST_F (ModulationFixture, TheGlidedValueIsWhatGetsModulated)
{
    auto* raw = processor.raw ("crossfade");
    bank.glide().addContinuous (raw);
    // Run once before the target changes, so the next run is caught on the way to the new value
    // and not at its end.
    bank.glide().process (48000.0, 64);

    processor.set ("crossfade", 100.0f);
    bank.glide().process (48000.0, 64);
    const float glided = *bank.glide().find (raw);
    ASSERT_GT (glided, 0.0f);
    ASSERT_LT (glided, 50.0f);
    EXPECT_FLOAT_EQ (bank.value (raw), glided) << "unattached: the glided value";

    attach ("crossfade", 4);
    bank.setLfoOutput (3, 1.0f, 0.5f);
    // The LFO adds 0.5 x 1 x 0.5 = 0.25 of the scale to the glided value. Starting from the target
    // of 100 instead would end at the clamp.
    EXPECT_NEAR (bank.value (raw), glided + 25.0f, 1e-3f);
}

// ---------------------------------------------------------------------------------------
// modulatedNorm (the editor's view)

TEST_F (ModulationFixture, ModulatedNormUsesTheEditorSideValues)
{
    processor.set ("feedback", 80.0f);
    processor.set ("filterFreq", 10010.0f);
    attach ("feedback", 2);
    attach ("filterFreq", 2);

    // An unknown or empty id gives 0 and needs no check by the caller.
    EXPECT_EQ (bank.modulatedNorm ("bogus"), 0.0f);
    EXPECT_EQ (bank.modulatedNorm (""), 0.0f);
    EXPECT_NEAR (bank.modulatedNorm ("grainSize"), 1.0f, 1e-6f) << "unattached: its own position";

    // the audio side's values do not reach the editor's view...
    bank.setLfoOutput (1, -1.0f, 1.0f);
    EXPECT_NEAR (bank.modulatedNorm ("feedback"), 0.8f, 1e-5f);

    // ...the published ones do
    bank.uiLfoOutput[1] = -1.0f;
    bank.uiLfoDepth[1] = 1.0f;
    // 0.8 + 0.5 x -1 x 1 = 0.3. With the output at +1 the sum is 1.3, which is clamped to 1 below.
    EXPECT_NEAR (bank.modulatedNorm ("feedback"), 0.3f, 1e-5f);

    bank.uiLfoOutput[1] = 1.0f;
    EXPECT_NEAR (bank.modulatedNorm ("feedback"), 1.0f, 1e-6f);

    const auto* freq = processor.tree.getParameter ("filterFreq");
    bank.uiLfoOutput[1] = -0.2f;
    // getValue() is already the position on the skewed knob scale, so the shift of 0.5 x -0.2 x 1
    // can be added to it directly.
    EXPECT_NEAR (bank.modulatedNorm ("filterFreq"), freq->getValue() - 0.1f, 1e-5f);
}

// ---------------------------------------------------------------------------------------
// publication to the audio thread

TEST_F (ModulationFixture, TheAudioSideSeesATableOnlyAfterRefreshing)
{
    processor.set ("feedback", 50.0f);
    bank.setLfoOutput (0, 1.0f, 1.0f);

    bank.toggle ("feedback", 1);
    // toggle() has published a new table, but the audio side still works from its own copy, which
    // is empty.
    EXPECT_EQ (bank.audioEntryCount(), 0);
    EXPECT_NEAR (bank.value (processor.raw ("feedback")), 50.0f, 1e-3f);

    bank.refreshAudioTable();
    EXPECT_EQ (bank.audioEntryCount(), 1);
    // Equal generations mean that the audio side's copy is the latest published table.
    EXPECT_EQ (bank.audioGeneration(), bank.publishedGeneration());
    EXPECT_NEAR (bank.value (processor.raw ("feedback")), 100.0f, 1e-3f);
}

TEST_F (ModulationFixture, AHeldTableFlagKeepsTheOldCopy)
{
    processor.set ("feedback", 50.0f);
    bank.setLfoOutput (0, 1.0f, 1.0f);
    attach ("grainSize", 1);
    // Remembered before the next toggle, so that it names the table the audio side holds while the
    // lock is taken.
    const auto seen = bank.audioGeneration();

    bank.toggle ("feedback", 1);

    {
        const Bank::ScopedTableLock busy (bank); // the message thread is mid-publication
        // The refresh has to give up at once and not wait: the lock is held by this same thread
        // until the block ends, so waiting would never finish.
        bank.refreshAudioTable();
        EXPECT_EQ (bank.audioGeneration(), seen);
        EXPECT_EQ (bank.audioEntryCount(), 1);
        EXPECT_NEAR (bank.value (processor.raw ("feedback")), 50.0f, 1e-3f);
    }

    // The refresh that was turned away loses nothing. The next one after the lock is released
    // picks up the pending table.
    bank.refreshAudioTable();
    EXPECT_EQ (bank.audioGeneration(), bank.publishedGeneration());
    EXPECT_EQ (bank.audioEntryCount(), 2);
    EXPECT_NEAR (bank.value (processor.raw ("feedback")), 100.0f, 1e-3f);
}

TEST_F (ModulationFixture, TablesChangingUnderTheAudioThreadAreSeenWholeOrNotAtAll)
{
    // table A: feedback on LFO 1 (+1) and grainSize unattached; table B: the reverse pairing
    // on LFO 2 (-1). A torn copy would show a mix of both.
    processor.set ("feedback", 50.0f);
    // 50.5 is the middle of grainSize's 1 to 100, so an output of -1 at depth 1 takes it exactly
    // to the bottom, 1. Feedback goes from 50 to 100 in the same way.
    processor.set ("grainSize", 50.5f);
    bank.setLfoOutput (0, 1.0f, 1.0f);
    bank.setLfoOutput (1, -1.0f, 1.0f);

    // Atomic because the editor thread sets it while the loop below reads it.
    std::atomic<bool> done { false };
    std::thread editor ([this, &done] {
        // The last pass has i = 1999, which is odd, so the table left at the end is grainSize on
        // LFO 2. The final expectation relies on that.
        for (int i = 0; i < 2000; ++i)
            bank.setAssignmentsFromText ((i % 2) == 0 ? "feedback:1" : "grainSize:2");

        done = true;
    });

    int mixed = 0;

    while (! done)
    {
        // The bank is refreshed once per round and then read twice, so both values must come from
        // the same copy of the table.
        bank.refreshAudioTable();
        const float feedback = bank.value (processor.raw ("feedback"));
        const float grain = bank.value (processor.raw ("grainSize"));
        const bool tableA = std::abs (feedback - 100.0f) < 1e-3f && std::abs (grain - 50.5f) < 1e-3f;
        const bool tableB = std::abs (feedback - 50.0f) < 1e-3f && std::abs (grain - 1.0f) < 1e-3f;
        // The loop may get here before the editor has published its first table, so no modulation
        // at all is a valid sight too.
        const bool empty = std::abs (feedback - 50.0f) < 1e-3f && std::abs (grain - 50.5f) < 1e-3f;
        mixed += (tableA || tableB || empty) ? 0 : 1;
    }

    // Joined before the last refresh, so that no publication can hold the lock and turn that
    // refresh away.
    editor.join();
    EXPECT_EQ (mixed, 0);

    bank.refreshAudioTable();
    EXPECT_EQ (bank.audioGeneration(), bank.publishedGeneration());
    EXPECT_NEAR (bank.value (processor.raw ("grainSize")), 1.0f, 1e-3f);
}

// ---------------------------------------------------------------------------------------
// glide registration from the tree

TEST_F (ModulationFixture, ContinuousParametersAreRegisteredWithTheGlide)
{
    // every float with a fine interval: the six knobs but the stepped one, and the
    // twelve LFO Shape, Rate and Depth settings; no bool, int or choice
    EXPECT_EQ (bank.addContinuousParametersToGlide(), 5 + 12);
    // The result counts new registrations, so calling it again is harmless and returns 0.
    EXPECT_EQ (bank.addContinuousParametersToGlide(), 0) << "registered once";

    auto& glide = bank.glide();
    EXPECT_TRUE (glide.find (processor.raw ("filterFreq")).has_value());
    EXPECT_TRUE (glide.find (processor.raw ("lfo3Depth")).has_value());
    EXPECT_FALSE (glide.find (processor.raw ("steppedKnob")).has_value());
    EXPECT_FALSE (glide.find (processor.raw ("filterEnabled")).has_value());
    EXPECT_FALSE (glide.find (processor.raw ("manualWindows")).has_value());
    EXPECT_FALSE (glide.find (processor.raw ("sliceMode")).has_value());
    EXPECT_FALSE (glide.find (processor.raw ("lfo1Uni")).has_value());
}
} // namespace

TEST (ModulationLookUp, EveryAttachedParameterIsModulatedAndNoOtherOneOfMany)
{
    // Sixty-four knobs, attached in changing patterns: the bank's quick look-up must neither
    // miss an attached one nor move one that is not attached.
    TestProcessor processor (64);
    // Built after the processor because it takes the processor's tree, as in the fixture.
    Bank bank { processor.tree, 4 };
    for (int i = 0; i < 64; ++i)
        processor.set (brume::lfo::test::extraID (i), 0.25f);
    // Slot 1 is LFO 2, the one the patterns attach. It moves a knob from 0.25 to 0.25 + 0.5 =
    // 0.75, and both numbers are exact in binary, which allows the exact comparison below.
    bank.setLfoOutput (1, 1.0f, 1.0f);

    // The order matters too: a single knob follows the full table, so entries left over from it
    // would show on the other 63.
    const std::pair<const char*, std::function<bool (int)>> patterns[] = {
        { "none", [] (int) { return false; } },
        { "every other", [] (int i) { return i % 2 == 0; } },
        { "every fifth", [] (int i) { return i % 5 == 1; } },
        { "all", [] (int) { return true; } },
        { "one", [] (int i) { return i == 37; } },
    };
    for (const auto& [name, attached] : patterns)
    {
        SCOPED_TRACE (name);
        // Empties the table first, so a pattern's assignments do not mix with those of the one
        // before.
        bank.clearAllAssignments();
        for (int i = 0; i < 64; ++i)
            if (attached (i))
                bank.toggle (brume::lfo::test::extraID (i), 2);
        bank.refreshAudioTable();

        for (int i = 0; i < 64; ++i)
        {
            const auto* raw = processor.raw (brume::lfo::test::extraID (i));
            EXPECT_EQ (bank.value (raw), attached (i) ? 0.75f : 0.25f) << brume::lfo::test::extraID (i);
            // Reading through a handle from source() must agree with reading through the raw
            // pointer, for attached and unattached knobs alike.
            EXPECT_EQ (bank.value (bank.source (raw)), bank.value (raw)) << brume::lfo::test::extraID (i);
        }
    }
}
