// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreTestProcessor.h"
#include "kit/ui/Motion.h"
#include "kit/ui/PresetStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using brume::ui::PresetStore;

namespace
{
// Counts change gestures per parameter index, to check that every begin meets its end.
struct GestureCounter : juce::AudioProcessorListener
{
    // JUCE declares this and the next callback pure virtual, so both need a body although only
    // gestures are counted.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // The map starts a new index at 0, so no setup per parameter is needed.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++open[index]; ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { --open[index]; }

    // Adds up begins minus ends over all parameters: 0 when each begin has had its end, 1 while a
    // single parameter is gliding.
    int stillOpen() const
    {
        int n = 0;
        for (const auto& [index, count] : open)
            n += count;
        return n;
    }

    std::map<int, int> open, begun;
};

class PatchMorph : public ::testing::Test
{
protected:
    PatchMorph()
    {
        // Forces full motion, since with reduced motion a morph jumps straight to its targets and
        // there would be no glide to test.
        brume::ui::Motion::setReducedForTesting (false);
        processor.addListener (&gestures);
    }

    ~PatchMorph() override
    {
        processor.removeListener (&gestures);
        // The setting is static and outlives the fixture, so the forced value is cleared here and
        // can't leak into later tests.
        brume::ui::Motion::setReducedForTesting (std::nullopt);
    }

    // The normalised 0 to 1 value, the scale on which the morph interpolates. processor.value()
    // gives the parameter's own units instead.
    float norm (const juce::String& id) { return processor.param (id).getValue(); }

    // A load that moves every kind of parameter.
    void loadTargets()
    {
        processor.set ("amount", 80.0f);
        processor.set ("cutoff", 200.0f);
        processor.set ("windows", 400.0f);
        processor.set ("mode", 3.0f);
        processor.set ("enabled", 1.0f);
    }

    // The order matters: the store is destroyed first, and its destructor may still write the
    // targets of a running morph to the processor.
    StoreTestProcessor processor;
    GestureCounter gestures;
    // Held by pointer so that a test can destroy the store in the middle of a morph.
    std::unique_ptr<PresetStore> store = std::make_unique<PresetStore> (processor.apvts, "storetest");
};

// The expected share of the way after a number of ticks, worked out apart from the morpher. With
// 20 ticks in all, u is the part of the time left: tick 1 gives 1 - 0.95³ = 0.142625, tick 10
// gives 0.875 and tick 20 gives 1.
double easeOut (int tick)
{
    const double u = 1.0 - 0.05 * tick;
    return 1.0 - u * u * u;
}
} // namespace

TEST_F (PatchMorph, ContinuousParametersStartFromTheirOldValues)
{
    const float amountBefore = norm ("amount");
    store->morph ([this] { loadTargets(); });

    EXPECT_TRUE (store->morpher.isTimerRunning());
    EXPECT_EQ (store->morpher.getTimerInterval(), 16);
    // The load has already set amount to 80, yet it reads its old value: morph() lets the load
    // run, notes where it led, and puts the gliding parameters back before the first tick.
    EXPECT_FLOAT_EQ (norm ("amount"), amountBefore);
    EXPECT_FLOAT_EQ (processor.value ("amount"), 0.0f);
    EXPECT_NEAR (processor.value ("cutoff"), 5000.0f, 0.5f);
    EXPECT_FLOAT_EQ (processor.value ("windows"), 32.0f); // integers glide too
}

TEST_F (PatchMorph, ChoicesAndSwitchesJumpAtOnce)
{
    store->morph ([this] { loadTargets(); });

    EXPECT_FLOAT_EQ (processor.value ("mode"), 3.0f);
    EXPECT_FLOAT_EQ (processor.value ("enabled"), 1.0f);
    for (const auto& item : store->morpher.items)
    {
        EXPECT_FALSE (item.parameter->isDiscrete());
        EXPECT_FALSE (item.parameter->isBoolean());
    }
    // Five parameters were moved. The choice and the switch took their new values at once and so
    // have no item.
    EXPECT_EQ (store->morpher.items.size(), 3u); // amount, cutoff, windows
}

class PatchMorphTicks : public PatchMorph, public ::testing::WithParamInterface<int> {};

TEST_P (PatchMorphTicks, FollowTheEaseOutCurve)
{
    const int ticks = GetParam();
    const float from = norm ("amount");
    store->morph ([this] { loadTargets(); });
    // Worked out from the plain value, because norm() reads the old position once the morph has
    // begun.
    const float to = processor.param ("amount").convertTo0to1 (80.0f);

    // Ticks are driven by hand, so the test needs neither a message loop nor real time.
    for (int i = 0; i < ticks; ++i)
        store->morpher.timerCallback();

    EXPECT_NEAR (norm ("amount"), from + (to - from) * (float) easeOut (ticks), 1.0e-5f);
    EXPECT_TRUE (store->morpher.isTimerRunning());
}

// Stops at 19 because the twentieth tick ends the morph, and the test expects the timer to be
// still running.
INSTANTIATE_TEST_SUITE_P (Ticks, PatchMorphTicks, ::testing::Values (1, 2, 5, 10, 15, 19));

TEST_F (PatchMorph, EaseOutMovesFastFirstAndSlowLast)
{
    store->morph ([this] { loadTargets(); });
    const float to = processor.param ("amount").convertTo0to1 (80.0f);

    std::vector<float> path { norm ("amount") };
    for (int i = 0; i < 19; ++i)
    {
        store->morpher.timerCallback();
        path.push_back (norm ("amount"));
    }

    // The first tick covers 0.142625 of the way, the nineteenth only 0.1³ - 0.05³ = 0.000875.
    EXPECT_GT (path[1] - path[0], path[19] - path[18]);
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_GE (path[i], path[i - 1]);
    // After 19 ticks 0.05³ = 0.000125 of the way is still missing, so the target itself is left to
    // the last tick.
    EXPECT_LT (path.back(), to);
}

TEST_F (PatchMorph, TheTwentiethTickLandsOnTheTargetsAndEndsTheGestures)
{
    store->morph ([this] { loadTargets(); });

    for (int i = 0; i < 19; ++i)
        store->morpher.timerCallback();
    EXPECT_FALSE (store->morpher.items.empty());

    store->morpher.timerCallback();

    EXPECT_FALSE (store->morpher.isTimerRunning());
    EXPECT_TRUE (store->morpher.items.empty());
    EXPECT_FLOAT_EQ (processor.value ("amount"), 80.0f);
    EXPECT_NEAR (processor.value ("cutoff"), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ (processor.value ("windows"), 400.0f);
    EXPECT_EQ (gestures.stillOpen(), 0);
}

TEST_F (PatchMorph, SmallMovesAreSetDirectly)
{
    // 0.0004 of the range is below the morph's threshold, 0.0006 above it.
    processor.set ("amount", 50.0f);
    processor.set ("cutoff", 5000.0f);
    const float cutoffNorm = norm ("cutoff");

    store->morph ([this, cutoffNorm]
                  {
                      processor.set ("amount", 50.04f);
                      // Set on the normalised scale, so the step is exactly 0.0006 however cutoff
                      // maps to its own units.
                      processor.param ("cutoff").setValueNotifyingHost (cutoffNorm + 0.0006f);
                  });

    // Already at its target with no tick run, and so without an item below.
    EXPECT_NEAR (processor.value ("amount"), 50.04f, 1.0e-4f);
    ASSERT_EQ (store->morpher.items.size(), 1u);
    EXPECT_EQ (store->morpher.items[0].parameter->getParameterID(), "cutoff");
}

TEST_F (PatchMorph, NothingMovedMeansNoTimer)
{
    store->morph ([] {});
    EXPECT_FALSE (store->morpher.isTimerRunning());
    EXPECT_TRUE (store->morpher.items.empty());
}

TEST_F (PatchMorph, ReducedMotionLoadsEverythingAtOnce)
{
    // Overrides what the fixture's constructor set. Its destructor clears the value again.
    brume::ui::Motion::setReducedForTesting (true);
    store->morph ([this] { loadTargets(); });

    EXPECT_FALSE (store->morpher.isTimerRunning());
    EXPECT_TRUE (store->morpher.items.empty());
    EXPECT_FLOAT_EQ (processor.value ("amount"), 80.0f);
    EXPECT_NEAR (processor.value ("cutoff"), 200.0f, 0.01f);
    EXPECT_FLOAT_EQ (processor.value ("windows"), 400.0f);
    EXPECT_FLOAT_EQ (processor.value ("mode"), 3.0f);
}

TEST_F (PatchMorph, ANewMorphCompletesTheRunningOne)
{
    store->morph ([this] { loadTargets(); });
    // A single tick leaves the first morph only about 14 percent of the way, so reaching 80 and
    // 400 below can't come from its own ticks.
    store->morpher.timerCallback();

    store->morph ([this] { processor.set ("cutoff", 1000.0f); });

    // The first morph's targets were reached before the second one took its snapshot.
    EXPECT_FLOAT_EQ (processor.value ("amount"), 80.0f);
    EXPECT_FLOAT_EQ (processor.value ("windows"), 400.0f);
    ASSERT_EQ (store->morpher.items.size(), 1u);
    EXPECT_NEAR (processor.param ("cutoff").convertFrom0to1 (store->morpher.items[0].from), 200.0f, 0.01f);
    EXPECT_NEAR (processor.param ("cutoff").convertFrom0to1 (store->morpher.items[0].to), 1000.0f, 0.01f);
    // The three gestures of the first morph were closed when it was completed, so only the new one
    // for cutoff is open.
    EXPECT_EQ (gestures.stillOpen(), 1);
}

TEST_F (PatchMorph, DestroyingTheStoreCompletesTheMorph)
{
    store->morph ([this] { loadTargets(); });
    store->morpher.timerCallback();
    // The processor outlives the store, so the final values can still be read from it.
    store.reset();

    EXPECT_FLOAT_EQ (processor.value ("amount"), 80.0f);
    EXPECT_NEAR (processor.value ("cutoff"), 200.0f, 0.01f);
    EXPECT_EQ (gestures.stillOpen(), 0);
}

TEST_F (PatchMorph, APatchLoadThroughTheStoreGlides)
{
    // Checks once that the text loads, since the lambda below drops the result. loadInit() then
    // takes amount back to 0, so the glide has a distance to cover.
    ASSERT_TRUE (store->loadText ("x", R"(<Parameters><PARAM id="amount" value="100"/></Parameters>)"));
    store->loadInit();
    store->morph ([this] { store->loadText ("x", R"(<Parameters><PARAM id="amount" value="100"/></Parameters>)"); });

    // The name changes as soon as the load runs, while the value has yet to move.
    EXPECT_EQ (store->current(), "x");
    EXPECT_FLOAT_EQ (processor.value ("amount"), 0.0f);
    for (int i = 0; i < 20; ++i)
        store->morpher.timerCallback();
    EXPECT_FLOAT_EQ (processor.value ("amount"), 100.0f);
}
