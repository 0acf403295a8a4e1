// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestTree.h"

#include "kit/lfo/LfoClock.h"
#include "kit/lfo/Shapes.h"
#include "kit/lfo/SyncDivisions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using namespace brume::lfo;
using brume::lfo::test::TestProcessor;

// Drives an LfoClock chunk by chunk through advance() and compares its phase, random draws and
// output with values worked out here by hand. Settings go into the parameter tree as raw values,
// the clock reads them through the Bank, and its results are read back from the clock or from the
// Bank's published slots. Expected random numbers come from replaying drawRandom() on a local copy
// of the seed, so the order of draws within a chunk is part of what is checked. The later tests
// cover tempo sync, shape blending, glided or modulated settings and transports that are not
// finite.
constexpr double rate = 48000.0;

// The processor is declared first because the bank and the clock are both built from its tree, and
// members are constructed in order of declaration and destroyed in reverse.
struct ClockFixture : ::testing::Test
{
    TestProcessor processor;
    Bank bank { processor.tree, 4 };
    LfoClock clock { processor.tree, 1 };

    // Stores straight into the parameter's atomic, in its own units and without the range limiting
    // of a normal parameter change. The pointer is dereferenced unchecked, so the id must exist in
    // the tree.
    void setRaw (const juce::String& id, float v) { processor.tree.getRawParameterValue (id)->store (v); }

    // Advances LFO 1. The clock's constructor counts LFOs from 1 while advance() takes a slot
    // counted from 0, hence the 0 here beside the 1 in the fixture. The defaults give a stopped
    // transport and 64 samples at 48 kHz.
    void tick (const LfoTransport& transport = {}, int offset = 0, int samples = 64, double sr = rate)
    {
        clock.advance (bank, 0, transport, offset, samples, sr);
    }
};

// ---------------------------------------------------------------------------------------
// seeds and draws

TEST (LfoClockSeed, EachLfoStartsFromItsOwnState)
{
    TestProcessor processor;
    // 0x01234567 - (n - 1) x 0x61C88647, modulo 2^32
    const uint32_t seeds[] = { 0x01234567u, 0x9f5abf20u, 0x3d9238d9u, 0xdbc9b292u };

    for (int n = 1; n <= 4; ++n)
    {
        EXPECT_EQ (LfoClock::seedFor (n), seeds[n - 1]);
        const LfoClock clock (processor.tree, n);
        // The state still equals the seed, so constructing a clock draws nothing.
        EXPECT_EQ (clock.noise().randomState, seeds[n - 1]);
        EXPECT_EQ (clock.phase(), 0.0);
        EXPECT_EQ (clock.noise().current, 0.0f);
    }
}

TEST_F (ClockFixture, AChunkWithoutWrapDrawsDriftThenNoise)
{
    // lfo1Rate defaults to 0.34: about 0.46 Hz, no wrap in one chunk
    tick();
    // 10000 to the power 0.34 is about 22.9, times 0.02 gives 0.458 Hz, and over 64 / 48000 s that
    // is about 0.00061 of a cycle.
    const double increment = 64.0 / rate * 0.02 * std::pow (10000.0, 0.34);
    ASSERT_NEAR (clock.phase(), increment, 1e-9);

    // The replay starts from the same seed as the clock. drawRandom() changes the state it is
    // given, so the two calls below must stay in this order: the first number feeds the drift, the
    // second is the chunk's noise.
    uint32_t state = LfoClock::seedFor (1);
    const float r = drawRandom (state);
    const float noise = drawRandom (state);

    EXPECT_EQ (clock.noise().randomState, state);
    EXPECT_EQ (clock.noise().noise, noise);
    EXPECT_NEAR (clock.noise().drift, std::sqrt (increment) * r * 0.9 * 0.9995, 1e-6);
    EXPECT_EQ (clock.noise().previous, 0.0f);
    EXPECT_EQ (clock.noise().current, 0.0f);
}

// Starting at 0, the phase goes 0.267, 0.533, 0.8 and then 1.067, so the wraps fall in chunks 4, 8
// and 12 of the loop.
TEST_F (ClockFixture, AWrapMovesCurrentToPreviousAndDrawsFirst)
{
    setRaw ("lfo1Rate", 1.0f); // 200 Hz: 64 / 48000 x 200 = 0.2667 of a cycle per chunk
    uint32_t state = LfoClock::seedFor (1);
    float expectedCurrent = 0.0f;

    for (int chunk = 1; chunk <= 12; ++chunk)
    {
        const double before = clock.phase();
        // Taken before the tick, because a wrap overwrites current and hands its old value to
        // previous.
        const float oldCurrent = clock.noise().current;
        tick();
        // The wrap is predicted from the phase before the tick, so the expectation does not lean
        // on the clock's own decision.
        const bool wrapped = before + 64.0 / rate * 200.0 >= 1.0;

        // A chunk with a wrap takes three draws and one without takes two. One draw too many or
        // too few would shift the sequence and show in the state comparison below.
        if (wrapped)
            expectedCurrent = drawRandom (state);

        drawRandom (state); // drift
        const float noise = drawRandom (state);

        EXPECT_EQ (clock.noise().current, expectedCurrent) << chunk;
        EXPECT_EQ (clock.noise().previous, wrapped ? oldCurrent : clock.noise().previous) << chunk;
        EXPECT_EQ (clock.noise().noise, noise) << chunk;
        EXPECT_EQ (clock.noise().randomState, state) << chunk;
        EXPECT_GE (clock.phase(), 0.0);
        EXPECT_LT (clock.phase(), 1.0);
    }

    EXPECT_NE (clock.noise().current, 0.0f) << "several cycles have passed";
}

// At 200 Hz a chunk's drift step can reach sqrt (0.2667) x 0.9, about 0.46, far more than the
// factor 0.9995 takes away. The decay alone would therefore not hold the walk within the range,
// and the clock has to limit it.
TEST_F (ClockFixture, DriftStaysWithinMinusOneToOne)
{
    setRaw ("lfo1Rate", 1.0f);

    for (int i = 0; i < 20000; ++i)
    {
        tick();
        ASSERT_LE (std::abs (clock.noise().drift), 1.0f) << i;
    }
}

// ---------------------------------------------------------------------------------------
// free-running rate

TEST_F (ClockFixture, FreeRateFollowsTenThousandToTheRate)
{
    struct Case
    {
        float rate;
        double hz;
    };

    // The rate is 0.02 x 10000^rate: 10000^0.5 is 100, which gives 2 Hz, and 10000^1 gives 200 Hz.
    for (const auto& c : { Case { 0.0f, 0.02 }, Case { 0.5f, 2.0 }, Case { 1.0f, 200.0 } })
    {
        LfoClock fresh (processor.tree, 1);
        setRaw ("lfo1Rate", c.rate);
        // With 24 samples even 200 Hz moves just 0.1 of a cycle. The three steps of the shared
        // clock add up to about 0.101, so it does not wrap and a plain difference of phases is its
        // step.
        fresh.advance (bank, 0, {}, 0, 24, rate);
        EXPECT_NEAR (fresh.phase(), 24.0 / rate * c.hz, 1e-9) << c.rate;

        // One clock through every rate in turn: each chunk follows the rate it sees.
        const double before = clock.phase();
        tick ({}, 0, 24);
        EXPECT_NEAR (clock.phase() - before, 24.0 / rate * c.hz, 1e-9) << c.rate;
    }
}

TEST_F (ClockFixture, FreePhaseAccumulatesOverChunksWhateverTheTransport)
{
    setRaw ("lfo1Rate", 0.5f); // 2 Hz
    const LfoTransport playing { 90.0, 17.3, true };

    // The transport alternates between stopped and playing at another tempo, and the chunk offset
    // runs through 0, 64, 128 and 192. A free-running LFO must take no notice of either. 64
    // samples at 51200 Hz last exactly 1/800 s.
    for (int i = 0; i < 100; ++i)
        tick (i % 2 == 0 ? LfoTransport {} : playing, 64 * (i % 4), 64, 51200.0);

    // 100 chunks of 1/800 s at 2 Hz
    EXPECT_NEAR (clock.phase(), 0.25, 1e-9);
}

// ---------------------------------------------------------------------------------------
// synced rate

TEST_F (ClockFixture, NoPlayHeadRunsSyncedLfosAtOneHundredTwentyFromWhereTheyStand)
{
    setRaw ("lfo1Rate", 1.0f); // free: 200 Hz, to move the phase somewhere first
    tick();
    const double standing = clock.phase();

    // Switching to sync while the transport stands must continue from the phase reached so far,
    // about 0.267, and not restart the cycle.
    setRaw ("lfo1Sync", 1.0f);
    setRaw ("lfo1Rate", 0.45f); // "1/4": one beat per cycle
    const LfoTransport none; // what the block loop passes without play head
    EXPECT_EQ (none.bpm, 120.0);
    EXPECT_FALSE (none.playing);

    for (int i = 1; i <= 10; ++i)
    {
        tick (none);
        // 2 beats per second
        EXPECT_NEAR (clock.phase(), standing + i * 64.0 / rate * 2.0, 1e-9) << i;
    }
}

TEST_F (ClockFixture, StoppedTransportAdvancesByElapsedTime)
{
    setRaw ("lfo1Sync", 1.0f);
    struct Case
    {
        float rate;
        double bpm, beats;
    };

    // For the first case, 48 samples are 0.001 s, 90 bpm is 1.5 beats per second and the cycle is
    // one beat long, so the phase moves by 0.0015.
    for (const auto& c : { Case { 0.45f, 90.0, 1.0 }, Case { 0.0f, 140.0, 32.0 }, Case { 1.0f, 60.0, 0.125 },
                           Case { 0.2f, 120.0, 4.0 } })
    {
        LfoClock fresh (processor.tree, 1);
        setRaw ("lfo1Rate", c.rate);
        // The position 1234.5 and the offset 128 are there to be ignored: with the transport
        // stopped, a clock that read them would land on a different phase.
        fresh.advance (bank, 0, { c.bpm, 1234.5, false }, 128, 48, rate);
        EXPECT_NEAR (fresh.phase(), 48.0 / rate * (c.bpm / 60.0) / c.beats, 1e-9) << c.rate;
    }
}

// While the transport runs, the phase is the fractional part of the position in beats, including
// the chunk's offset, divided by the beats per cycle. It belongs to the chunk's start, so the 64
// samples of length add nothing.
TEST_F (ClockFixture, RunningTransportLocksThePhaseToTheQuarterNotePosition)
{
    setRaw ("lfo1Sync", 1.0f);
    struct Case
    {
        float rate;
        double quarterNote;
        int offset;
        double expected;
    };
    // The fraction is taken downwards, so -0.25 beats gives 0.75 and not -0.25. An offset of 64
    // samples at 120 bpm adds 64 / 48000 x 2, about 0.0027 of a beat.
    const Case cases[] = {
        { 0.45f, 5.25, 0, 0.25 },                       // 1/4: one beat per cycle
        { 0.45f, 5.25, 64, 0.25 + 64.0 / rate * 2.0 },  // chunk offset at 120 bpm
        { 0.2f, 5.25, 0, 0.3125 },                      // 1 bar: 5.25 / 4
        { 0.0f, 40.0, 0, 0.25 },                        // 8 bars: 40 / 32
        { 0.45f, -0.25, 0, 0.75 },                      // before the song start
        { 0.55f, 1.0, 0, 0.5 },                         // 1/4 t: 1 / (2/3) = 1.5
    };

    for (const auto& c : cases)
    {
        // A fresh clock stands at phase 0, so the expected phase can come from the position alone.
        LfoClock fresh (processor.tree, 1);
        setRaw ("lfo1Rate", c.rate);
        fresh.advance (bank, 0, { 120.0, c.quarterNote, true }, c.offset, 64, rate);
        EXPECT_NEAR (fresh.phase(), c.expected, 1e-9) << c.rate << " at " << c.quarterNote;
    }
}

TEST_F (ClockFixture, ALockedPhaseJumpingBackDrawsANewCycle)
{
    setRaw ("lfo1Sync", 1.0f);
    setRaw ("lfo1Rate", 0.45f);

    tick ({ 120.0, 0.9, true });
    ASSERT_NEAR (clock.phase(), 0.9, 1e-9);
    // A copy and not a reference, so it keeps the values from before the next tick.
    const auto before = clock.noise();

    // The position moves from 0.9 to 1.1 beats, so the phase falls from 0.9 to 0.1. That fall
    // counts as a wrap although no increment was accumulated.
    tick ({ 120.0, 1.1, true });
    EXPECT_NEAR (clock.phase(), 0.1, 1e-9);
    EXPECT_EQ (clock.noise().previous, before.current);

    // the increment across the wrap is 0.2, which is what the drift walk sees
    uint32_t state = before.randomState;
    const float current = drawRandom (state);
    const float r = drawRandom (state);
    EXPECT_EQ (clock.noise().current, current);
    EXPECT_NEAR (clock.noise().drift, (std::sqrt (0.2) * r * 0.9 + before.drift) * 0.9995, 1e-6);
}

// ---------------------------------------------------------------------------------------
// output: shapes, blending, polarity, publication

TEST_F (ClockFixture, ShapeSelectsAndBlendsNeighbours)
{
    // A running transport pins the phase to the position, so repeated ticks at the same position
    // evaluate the shapes at the same phase.
    setRaw ("lfo1Sync", 1.0f);
    setRaw ("lfo1Rate", 0.45f);
    const LfoTransport at { 120.0, 0.3, true }; // phase 0.3

    struct Case
    {
        float shape;
        int lower, upper; // expected: equal blend of lower and upper, or lower alone when equal
    };

    // The setting spans shapes 0 to 17, so 0.5 lies at 8.5, an equal blend of shapes 8 and 9. With
    // lower and upper both 0 the average is the single shape itself.
    for (const auto& c : { Case { 0.0f, 0, 0 }, Case { 0.5f, 8, 9 } })
    {
        setRaw ("lfo1Shape", c.shape);
        tick (at);
        const float x = static_cast<float> (clock.phase());
        const float a = frameValue (c.lower, x, nullptr);
        const float b = frameValue (c.upper, x, nullptr);
        EXPECT_NEAR (clock.output(), 0.5f * (a + b), 1e-6f) << c.shape;
    }

    // 0.5: "8 steps" at 0.3 is 2 / 3.5 - 1, "rise" is (e^1.2 - 1) x 2 / 53.59815 - 1
    const float steps = 2.0f / 3.5f - 1.0f;
    // Worked out without frameValue(), so that a mistake shared by the clock and the shape
    // function would still show. The blend comes to about -0.671.
    const float rise = static_cast<float> ((std::exp (1.2) - 1.0) * 2.0 / 53.59815 - 1.0);
    EXPECT_NEAR (clock.output(), 0.5f * (steps + rise), 1e-5f);
}

TEST_F (ClockFixture, ShapeOneIsTheChunksNoiseAndSixteenAndAHalfIsHalfDrift)
{
    setRaw ("lfo1Rate", 0.9f);
    setRaw ("lfo1Shape", 1.0f);

    for (int i = 0; i < 5; ++i)
    {
        // The noise is drawn anew in the chunk, and the output must use this chunk's number and
        // not the one before.
        tick();
        EXPECT_EQ (clock.output(), clock.noise().noise) << i;
    }

    // Position 16.5 of 17 is half way between drift (16) and noise (17).
    setRaw ("lfo1Shape", 16.5f / 17.0f);

    for (int i = 0; i < 5; ++i)
    {
        tick();
        EXPECT_NEAR (clock.output(), 0.5f * (clock.noise().drift + clock.noise().noise), 1e-5f) << i;
    }
}

TEST_F (ClockFixture, UnipolarRunsFromZeroToTwo)
{
    setRaw ("lfo1Sync", 1.0f);
    setRaw ("lfo1Rate", 0.45f);
    setRaw ("lfo1Shape", 0.0f); // sine

    struct Case
    {
        double quarterNote;
        float uni, expected;
    };

    // Unipolar adds 1 to the output: the sine's peak of 1 at phase 0.25 becomes 2, and its trough
    // of -1 at 0.75 becomes 0.
    for (const auto& c : { Case { 0.25, 1.0f, 2.0f }, Case { 0.75, 1.0f, 0.0f }, Case { 0.25, 0.0f, 1.0f },
                           Case { 0.75, 0.0f, -1.0f } })
    {
        setRaw ("lfo1Uni", c.uni);
        tick ({ 120.0, c.quarterNote, true });
        EXPECT_NEAR (clock.output(), c.expected, 1e-6f) << c.quarterNote << " uni " << c.uni;
    }
}

TEST_F (ClockFixture, StepShapesStayInRangeJustBelowTheWrap)
{
    setRaw ("lfo1Sync", 1.0f);
    setRaw ("lfo1Rate", 0.45f);
    // The small addition keeps the position from rounding to just below 7, which would select the
    // pulse's neighbourhood.
    setRaw ("lfo1Shape", 7.0f / 17.0f + 1e-7f); // "4 steps" (with a hair of "8 steps")

    // As a float this phase is 1, and a step number of 4 would give 4 / 1.5 - 1, about 1.67. The
    // top step has to remain 3, which gives 3 / 1.5 - 1 = 1, while wrapping to step 0 would give
    // -1.
    tick ({ 120.0, 0.99999999999, true }); // a phase that rounds to 1 in single precision
    EXPECT_LT (clock.phase(), 1.0);
    EXPECT_LE (clock.output(), 1.0f + 1e-5f);
    EXPECT_GT (clock.output(), 0.99f);
}

TEST_F (ClockFixture, PublishesToTheBankAndTheEditor)
{
    setRaw ("lfo1Rate", 0.5f);
    setRaw ("lfo1Depth", -0.75f);
    LfoClock third (processor.tree, 3);
    // LFO 3 goes first, so the tick of LFO 1 that follows would reveal a write into the wrong
    // slot.
    third.advance (bank, 2, {}, 0, 64, rate);
    tick();

    EXPECT_EQ (bank.lfoOutput (0), clock.output());
    EXPECT_EQ (bank.lfoDepth (0), -0.75f);
    EXPECT_EQ (bank.uiLfoOutput[0].load(), clock.output());
    EXPECT_EQ (bank.uiLfoDepth[0].load(), -0.75f);
    EXPECT_FLOAT_EQ (bank.uiLfoPhase[0].load(), static_cast<float> (clock.phase()));

    EXPECT_EQ (bank.lfoOutput (2), third.output());
    EXPECT_EQ (bank.lfoDepth (2), 0.5f) << "lfo3Depth default";
    EXPECT_FLOAT_EQ (bank.uiLfoPhase[2].load(), static_cast<float> (third.phase()));
    EXPECT_EQ (bank.uiLfoOutput[1].load(), 0.0f) << "untouched";
}

TEST_F (ClockFixture, LfoSettingsAreReadThroughTheBank)
{
    // LFO 2 pushes LFO 1's depth (default 0.5 of -1..1, knob at 0.75) down by a quarter of its scale
    bank.toggle ("lfo1Depth", 2);
    bank.refreshAudioTable();
    // Slot 1 is LFO 2, which toggle() above calls 2. The push is 0.5 x -1 x 0.5 = -0.25, so the
    // knob goes from 0.75 to 0.5, which is a depth of 0.
    bank.setLfoOutput (1, -1.0f, 0.5f);

    tick();
    EXPECT_NEAR (bank.lfoDepth (0), 0.0f, 1e-6f);

    // and glided settings are read glided
    bank.glide().addContinuous (processor.raw ("lfo1Rate"));
    // This run happens before the new value is stored, so the glide starts from the default 0.34
    // and the second run catches it on its way to 1.
    bank.glide().process (rate, 64);
    setRaw ("lfo1Rate", 1.0f);
    bank.glide().process (rate, 64);
    const float seenRate = *bank.glide().find (processor.raw ("lfo1Rate"));
    ASSERT_LT (seenRate, 0.5f);

    LfoClock fresh (processor.tree, 1);
    fresh.advance (bank, 0, {}, 0, 64, rate);
    // Had the clock read the stored 1.0 instead of the glided rate, the phase would be about
    // 0.267.
    EXPECT_NEAR (fresh.phase(), 64.0 / rate * 0.02 * std::pow (10000.0, (double) seenRate), 1e-9);
}
} // namespace

// A transport that is not a number never makes the clock's state one: the phase stays where
// it was for that chunk and the output stays a number, then and afterwards.
TEST_F (ClockFixture, ATransportThatIsNotANumberLeavesThePhaseAsItWas)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        LfoTransport transport;
        bool phaseHolds; // false: the tempo is not above 0, so the clock runs at 120 bpm
    };
    // An infinite tempo is above 0 and passes as a tempo, but no finite phase follows from it, so
    // the phase holds. Minus infinity and NaN both fail a comparison with 0.
    const Case hostile[] = { { { inf, 1.0, true }, true },    { { inf, 1.0, false }, true },
                             { { 120.0, nan, true }, true },  { { 120.0, inf, true }, true },
                             { { -inf, 1.0, false }, false }, { { nan, 1.0, true }, false } };
    setRaw ("lfo1Sync", 1.0f);

    for (const auto& [t, phaseHolds] : hostile)
    {
        // Puts the clock back on a finite phase of 0.375 before each case, so one case cannot hide
        // what the next one does.
        tick ({ 120.0, 0.375, true });
        const double before = clock.phase();
        tick (t);
        EXPECT_TRUE (std::isfinite (clock.phase())) << t.bpm << " " << t.quarterNote;
        EXPECT_TRUE (std::isfinite (clock.output())) << t.bpm << " " << t.quarterNote;
        EXPECT_TRUE (std::isfinite (clock.noise().drift)) << t.bpm << " " << t.quarterNote;
        if (phaseHolds)
            EXPECT_EQ (clock.phase(), before) << t.bpm << " " << t.quarterNote;
        // An ordinary chunk afterwards shows that nothing non-finite stayed behind in the clock's
        // state.
        tick();
        EXPECT_TRUE (std::isfinite (clock.output()));
    }
}

TEST_F (ClockFixture, EveryChunkStepsByItsOwnLengthRateAndTempoFreeOrSyncedStanding)
{
    // Chunk lengths, host rates, tempi and settings that change now and then: each chunk's
    // step is the one its own values give, bit for bit, never one kept from before.
    struct Run
    {
        int chunks, samples;
        double sr, bpm;
        bool sync;
        float rate;
    };
    // Neighbouring rows often differ in a single value, such as 64 to 16 samples or 120 to 97 bpm,
    // so that a step kept from the previous row would be noticed.
    const Run runs[] = {
        { 5, 64, 48000.0, 120.0, false, 0.5f }, { 3, 16, 48000.0, 120.0, false, 0.5f }, { 4, 16, 44100.0, 120.0, false, 0.5f },
        { 2, 7, 44100.0, 120.0, false, 0.8f },  { 3, 7, 44100.0, 120.0, true, 0.45f },  { 3, 7, 44100.0, 97.0, true, 0.45f },
        { 3, 64, 44100.0, 97.0, true, 0.45f },  { 3, 64, 44100.0, 97.0, true, 0.2f },   { 3, 64, 96000.0, 97.0, true, 0.2f },
        { 2, 64, 96000.0, 97.0, false, 0.2f },  { 2, 1, 96000.0, 97.0, false, 0.2f },   { 2, 1, 96000.0, 97.0, true, 0.2f },
    };

    double expected = 0.0;
    for (const auto& run : runs)
    {
        setRaw ("lfo1Sync", run.sync ? 1.0f : 0.0f);
        setRaw ("lfo1Rate", run.rate);
        for (int i = 0; i < run.chunks; ++i)
        {
            tick ({ run.bpm, 0.0, false }, 0, run.samples, run.sr);
            const double n = run.samples;
            // The comparison below is exact, so these operations have to keep the order the clock
            // uses. Regrouping the factors can change the last bit of the result.
            const double step = run.sync ? (n / run.sr) * (run.bpm / 60.0) / syncDivisionBeats[(size_t) syncDivisionIndex (run.rate)]
                                         : (n / run.sr) * freeRateHz (run.rate);
            expected += step;
            // Wrapped after each chunk, because wrapping once at the end would round differently.
            expected -= std::floor (expected);
            ASSERT_EQ (clock.phase(), expected) << "chunk " << i << " of " << run.samples << " samples at " << run.sr;
        }
    }
}
