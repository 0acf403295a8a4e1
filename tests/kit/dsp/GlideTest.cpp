// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/dsp/Glide.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <random>
#include <thread>

namespace
{
using brume::dsp::Glide;
using State = Glide::State;

// Registers every handle, then runs one chunk at rate so that the glide has seen the rate.
template <size_t N>
void start (Glide& glide, std::array<std::atomic<float>, N>& values, double rate = 48000.0)
{
    // Each handle's current value is where its glide starts, so a test sets its values before
    // calling this.
    for (auto& v : values)
        glide.addContinuous (&v);

    // A chunk at a rate the glide was not running at snaps the items to their targets. Settling
    // the rate here, before a test moves a knob, makes the later chunks glide.
    glide.process (rate, 64);
}

// An unregistered handle gives NaN, which equals nothing, so a comparison fails instead of
// matching by chance. In a loop that waits for a target it keeps the loop going up to its bound.
float glided (const Glide& glide, const std::atomic<float>& raw)
{
    return glide.find (&raw).value_or (std::nanf (""));
}

// ---------------------------------------------------------------------------------------
// registration and lookup

TEST (GlideRegistration, FindReturnsEachItemsOwnValueWhateverTheRegistrationOrder)
{
    // Addresses in an array rise with the index, so the shuffled registration below is out of
    // address order and the sorting has to come from the glide.
    std::array<std::atomic<float>, 40> values;
    std::array<int, 40> order {};

    for (int i = 0; i < 40; ++i)
    {
        // The values 0, 1.5, 3 up to 58.5 are all different and exact in float, so a lookup that
        // lands on a neighbour shows up under EXPECT_EQ.
        values[(size_t) i] = static_cast<float> (i) * 1.5f;
        order[(size_t) i] = i;
    }

    // The fixed seed repeats the same order on each run, so a failure can be reproduced.
    std::mt19937 shuffler (7);
    std::shuffle (order.begin(), order.end(), shuffler);

    Glide glide;

    for (int i : order)
        glide.addContinuous (&values[(size_t) i]);

    // Handles 0, 3, 6 up to 39 move to the switches: 14 there, 26 left as continuous. The lookups
    // further down then have to succeed in both lists.
    for (int i = 0; i < 40; i += 3)
        glide.addSwitch (&values[(size_t) i]);

    // Both lists are kept in order of handle address, and moving an item from one to the other
    // must not break the order of either.
    EXPECT_TRUE (std::is_sorted (glide.continuousItems().begin(), glide.continuousItems().end(),
                                 [] (auto& a, auto& b) { return a.raw < b.raw; }));
    EXPECT_TRUE (std::is_sorted (glide.switchItems().begin(), glide.switchItems().end(),
                                 [] (auto& a, auto& b) { return a.raw < b.raw; }));

    for (int i = 0; i < 40; ++i)
        EXPECT_EQ (glided (glide, values[(size_t) i]), static_cast<float> (i) * 1.5f) << i;

    // This holds the same 3.0 as values[2], so it would be found if the lookup went by value and
    // not by address.
    std::atomic<float> stranger { 3.0f };
    EXPECT_FALSE (glide.find (&stranger).has_value());
    EXPECT_FALSE (glide.find (nullptr).has_value());
}

TEST (GlideRegistration, AnAddressLivesInOneListOnly)
{
    std::atomic<float> a { 1.0f }, b { 2.0f };
    Glide glide;

    glide.addContinuous (&a);
    // Registering the same handle twice leaves one item.
    glide.addContinuous (&a);
    EXPECT_EQ (glide.continuousItems().size(), 1u);

    glide.addSwitch (&a); // moves
    EXPECT_EQ (glide.continuousItems().size(), 0u);
    EXPECT_EQ (glide.switchItems().size(), 1u);

    glide.addContinuous (&a); // already a switch: ignored
    glide.addSwitch (&a);     // already a switch: ignored
    EXPECT_EQ (glide.continuousItems().size(), 0u);
    EXPECT_EQ (glide.switchItems().size(), 1u);

    glide.addSwitch (&b); // a switch that never was continuous
    // Null handles are dropped by both calls: the switch count stays at two, for a and b.
    glide.addSwitch (nullptr);
    glide.addContinuous (nullptr);
    EXPECT_EQ (glide.switchItems().size(), 2u);
    EXPECT_EQ (glided (glide, b), 2.0f);
}

// ---------------------------------------------------------------------------------------
// continuous smoothing

struct SmoothingCase
{
    // In Hz.
    double rate;
    // Samples handed to each process call.
    int chunk;
};

// Without this, GoogleTest would print a failing parameter as raw bytes.
void PrintTo (const SmoothingCase& c, std::ostream* os)
{
    *os << c.chunk << " samples at " << c.rate;
}

class GlideSmoothing : public ::testing::TestWithParam<SmoothingCase>
{
};

// The expected curve is worked out from the 20 ms time constant alone, so the test pins both the
// constant and its independence from rate and chunk length.
TEST_P (GlideSmoothing, AJumpCoversSixtyThreePercentAfterTwentyMilliseconds)
{
    const auto [rate, chunk] = GetParam();
    std::array<std::atomic<float>, 1> knob;
    knob[0] = 0.0f;
    Glide glide;
    start (glide, knob, rate);

    knob[0] = 100.0f;
    // 20 ms at 48 kHz is 960 samples, which makes 15 chunks of 64.
    const int chunks = static_cast<int> (std::lround (0.02 * rate / chunk));
    // The share of the distance still left after one chunk. For 64 samples at 48 kHz it is
    // exp(-64/960), about 0.9355.
    const double c = std::exp (-chunk / (0.02 * rate));
    float previous = 0.0f;

    for (int i = 1; i <= chunks; ++i)
    {
        glide.process (rate, chunk);
        const float v = glided (glide, knob[0]);
        // one-pole, stepped once per chunk: 100 x (1 - c^i)
        EXPECT_NEAR (v, 100.0 * (1.0 - std::pow (c, i)), 0.001) << "chunk " << i;
        // The value has to rise on each chunk, so one that stalls or overshoots and comes back
        // fails even where the tolerance would let it pass.
        EXPECT_GT (v, previous);
        previous = v;
    }

    // After one time constant the share left is 1/e, about 36.8, whichever chunk length led there.
    EXPECT_NEAR (previous, 63.2, 0.6);
}

// The lengths divide 20 ms evenly at their rates, giving 15, 14, 30 and 30 chunks, so the rounding
// above adds no error. That is why 44.1 kHz is paired with 63 and not 64.
INSTANTIATE_TEST_SUITE_P (Rates, GlideSmoothing,
                          ::testing::Values (SmoothingCase { 48000.0, 64 }, SmoothingCase { 44100.0, 63 },
                                             SmoothingCase { 96000.0, 64 }, SmoothingCase { 48000.0, 32 }));

// A one-pole only approaches its target, so landing on it exactly needs a final snap once the
// distance is tiny.
TEST (GlideSmoothingSnap, TargetsAreReachedExactly)
{
    struct Case
    {
        float from, to;
    };
    // Targets of zero need an absolute threshold, because one relative to the target would shrink
    // to nothing. The target of 20000 needs a relative one, because neighbouring floats there are
    // about 0.002 apart.
    const Case cases[] = { { 1.0f, 0.0f }, { 100.0f, 0.0f }, { 0.0f, 20000.0f }, { -36.0f, 6.0f }, { 5000.0f, 20.0f } };

    for (const auto& c : cases)
    {
        std::array<std::atomic<float>, 1> knob;
        knob[0] = c.from;
        Glide glide;
        start (glide, knob);
        knob[0] = c.to;

        int chunks = 0;

        // The bound ends the loop when the target is never met, and the checks below then report
        // it.
        while (glided (glide, knob[0]) != c.to && chunks < 10000)
        {
            glide.process (48000.0, 64);
            ++chunks;
        }

        EXPECT_EQ (glided (glide, knob[0]), c.to) << c.from << " -> " << c.to;
        // From 100 to 0 the distance shrinks by 0.9355 per chunk and drops below 1e-7 after about
        // 311 chunks, well between the two limits.
        EXPECT_GT (chunks, 10) << "a glide, not a jump";
        EXPECT_LT (chunks, 2000);
    }
}

TEST (GlideSmoothingSnap, SwitchesAreNotSmoothed)
{
    std::array<std::atomic<float>, 1> knob;
    knob[0] = 0.0f;
    std::atomic<float> mode { 0.0f };
    Glide glide;
    glide.addSwitch (&mode);
    start (glide, knob);

    mode = 2.0f;

    // Twelve chunks outlast a whole dip, which takes three chunks to fade out and three to fade
    // in. A smoothed switch would show values between 0 and 2 on the way.
    for (int i = 0; i < 12; ++i)
    {
        glide.process (48000.0, 64);
        const float v = glided (glide, mode);
        EXPECT_TRUE (v == 0.0f || v == 2.0f) << v;
    }

    EXPECT_EQ (glided (glide, mode), 2.0f);
}

// ---------------------------------------------------------------------------------------
// switch dip

struct DipFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;
    static constexpr int chunk = 64;
    // 64 samples of a 3 ms ramp at 48 kHz
    static constexpr float step = static_cast<float> (64.0 / (48000.0 * 0.003));

    // The glide is given the addresses of these members, so they are declared before it and
    // outlive it.
    std::array<std::atomic<float>, 1> knob;
    std::atomic<float> filterOn { 0.0f }, mode { 1.0f };
    Glide glide;

    // The switches are registered holding 0 and 1, and the chunk run by start changes neither, so
    // each test begins idle at full gain.
    void SetUp() override
    {
        knob[0] = 0.0f;
        glide.addSwitch (&filterOn);
        glide.addSwitch (&mode);
        start (glide, knob, rate);
    }

    void run() { glide.process (rate, chunk); }

    // Runs chunks until the glide is in the given state; false when that does not happen
    // within a second.
    bool runUntil (State wanted)
    {
        // 750 chunks of 64 samples are 48000 samples, one second at this rate.
        for (int i = 0; i < 750; ++i)
        {
            // Checked before running, so a state that is already reached costs no chunk and the
            // glide stands right after the chunk that entered it.
            if (glide.state() == wanted)
                return true;

            run();
        }

        return false;
    }
};

TEST_F (DipFixture, IdleWithoutChanges)
{
    for (int i = 0; i < 5; ++i)
    {
        run();
        EXPECT_EQ (glide.state(), State::idle);
        EXPECT_EQ (glide.gain(), 1.0f);
        EXPECT_EQ (glide.chunkStartGain(), 1.0f);
    }
}

// Each row is read after one chunk. A row's startGain is the previous row's gain, so a ramp drawn
// from one to the other has no step at chunk borders.
TEST_F (DipFixture, FadesOutHoldsOldValueAppliesAtNextChunkStartAndFadesIn)
{
    struct Expect
    {
        State state;
        // The gains at the first and last sample edge of the chunk, and the switch value readers
        // get during it.
        float startGain, gain, value;
        // True for the one chunk that ends in silence: the new value is known but held back until
        // the next chunk starts at gain 0, so the jump is not heard.
        bool pending;
    };
    // gains follow max/min of steps of 'step' (0.444...) per 64-sample chunk
    const Expect sequence[] = {
        { State::fadingOut, 1.0f, 1.0f - step, 0.0f, false },
        { State::fadingOut, 1.0f - step, 1.0f - 2 * step, 0.0f, false },
        { State::fadingOut, 1.0f - 2 * step, 0.0f, 0.0f, true },
        { State::fadingIn, 0.0f, step, 1.0f, false },
        { State::fadingIn, step, 2 * step, 1.0f, false },
        { State::idle, 2 * step, 1.0f, 1.0f, false },
        { State::idle, 1.0f, 1.0f, 1.0f, false },
    };

    // One step is 64/144, about 0.444. Fading out gives 0.556, 0.111, then 0, where the last step
    // is cut short because only 0.111 was left. Fading in mirrors it with 0.444, 0.889 and 1.
    filterOn = 1.0f;

    for (size_t i = 0; i < std::size (sequence); ++i)
    {
        run();
        const auto& e = sequence[i];
        EXPECT_EQ (glide.state(), e.state) << "chunk " << i;
        EXPECT_NEAR (glide.chunkStartGain(), e.startGain, 1e-6f) << "chunk " << i;
        EXPECT_NEAR (glide.gain(), e.gain, 1e-6f) << "chunk " << i;
        EXPECT_EQ (glided (glide, filterOn), e.value) << "chunk " << i;
        EXPECT_EQ (glide.isApplyPending(), e.pending) << "chunk " << i;
    }
}

TEST_F (DipFixture, SilentWithinThreeMillisecondsRoundedUpToAChunk)
{
    filterOn = 1.0f;
    int samples = 0;

    // The sample bound, 100 ms, ends the loop if the gain never reaches zero.
    while (glide.gain() > 0.0f && samples < 4800)
    {
        run();
        samples += chunk;
    }

    // 3 ms are 144 samples, which whole chunks of 64 cover in three, at 192. The limits of 80 and
    // 208 leave room for one chunk either way.
    EXPECT_GE (samples, 144 - chunk);
    EXPECT_LE (samples, 144 + chunk);
}

TEST_F (DipFixture, ChangesDuringTheFadeOutAreAppliedTogether)
{
    filterOn = 1.0f;
    // This chunk starts the dip for filterOn; the changes that follow arrive while it is under
    // way.
    run();
    mode = 3.0f;
    run();
    filterOn = 0.5f; // changed again before the dip bottoms out: the latest value wins
    // The third chunk brings the gain to zero. The old values must still be read here, since this
    // chunk began at an audible gain.
    run();
    ASSERT_TRUE (glide.isApplyPending());
    EXPECT_EQ (glided (glide, filterOn), 0.0f);
    EXPECT_EQ (glided (glide, mode), 1.0f);

    run();
    EXPECT_EQ (glide.state(), State::fadingIn);
    EXPECT_EQ (glided (glide, filterOn), 0.5f);
    EXPECT_EQ (glided (glide, mode), 3.0f);

    // Counts entries into the fade-out, not chunks spent in it. A change left over from the dip
    // above would start another within these 20 chunks.
    int dips = 0;

    for (int i = 0; i < 20; ++i)
    {
        const bool wasFadingOut = glide.state() == State::fadingOut;
        run();
        dips += (! wasFadingOut && glide.state() == State::fadingOut) ? 1 : 0;
    }

    EXPECT_EQ (dips, 0) << "one dip carried both changes";
}

TEST_F (DipFixture, AChangeDuringTheFadeInWaitsForTheNextDip)
{
    filterOn = 1.0f;

    // Stops after the first chunk of the fade-in, at a gain of about 0.444, so two more chunks
    // remain before idle.
    ASSERT_TRUE (runUntil (State::fadingIn));

    // Applying this at once would jump at an audible gain, so the old value has to stay until a
    // new dip has reached silence.
    mode = 4.0f;
    run();
    EXPECT_EQ (glided (glide, mode), 1.0f);

    for (int i = 0; i < 750 && glide.state() == State::fadingIn; ++i)
    {
        EXPECT_EQ (glided (glide, mode), 1.0f);
        run();
    }

    // the idle chunk that finished the fade-in; the change starts a new dip next chunk
    EXPECT_EQ (glide.state(), State::idle);
    run();
    EXPECT_EQ (glide.state(), State::fadingOut);
    EXPECT_EQ (glided (glide, mode), 1.0f);

    // The second dip has passed its silent point, so the waiting value is now in use.
    ASSERT_TRUE (runUntil (State::fadingIn));
    EXPECT_EQ (glided (glide, mode), 4.0f);
}

// Both kinds of item are caught halfway first. Without the asserts on that, the snap could pass
// with nothing left to snap.
TEST_F (DipFixture, HostRateChangeSnapsEverythingAndCancelsTheDip)
{
    knob[0] = 50.0f;
    filterOn = 1.0f;
    run();
    run();
    ASSERT_EQ (glide.state(), State::fadingOut);
    // After two chunks the knob has covered 1 - exp(-128/960) of the way, about 6.2 of 50.
    ASSERT_LT (glided (glide, knob[0]), 50.0f);
    ASSERT_EQ (glided (glide, filterOn), 0.0f);

    // The new rate ends the fade-out without going through silence: the held switch value is taken
    // in the same chunk and the gain is back at 1 from its start.
    glide.process (44100.0, chunk);
    EXPECT_EQ (glide.sampleRate(), 44100.0);
    EXPECT_EQ (glide.state(), State::idle);
    EXPECT_EQ (glide.gain(), 1.0f);
    EXPECT_EQ (glide.chunkStartGain(), 1.0f);
    EXPECT_FALSE (glide.isApplyPending());
    EXPECT_EQ (glided (glide, knob[0]), 50.0f);
    EXPECT_EQ (glided (glide, filterOn), 1.0f);
}

TEST (GlideRate, UnusableHostRatesFallBackTo48k)
{
    for (const double hostRate : { 0.0, 1.0, -44100.0 })
    {
        std::atomic<float> mode { 0.0f };
        Glide glide;
        glide.addSwitch (&mode);
        // Running at 96 kHz first makes the fallback visible as a change; a glide that ignored the
        // bad rate would still report 96000.
        glide.process (96000.0, 64);
        glide.process (hostRate, 64);
        EXPECT_EQ (glide.sampleRate(), 48000.0) << hostRate;

        // the dip steps by 64 / (48000 x 0.003) per chunk
        mode = 1.0f;
        // The same bad rate again resolves to the 48000 already in use, so it does not count as a
        // rate change. If it did, the switch would snap and no dip would start.
        glide.process (hostRate, 64);
        EXPECT_NEAR (glide.gain(), 1.0f - 64.0f / 144.0f, 1e-6f) << hostRate;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// readers on other threads

TEST (GlideReaders, AnotherThreadReadsOnlyValuesTheGlidePassesThrough)
{
    // The editor's refresh reads glided values while the audio thread runs chunks. Every
    // value it sees lies on the way from the old value to the target (a build with
    // -fsanitize=thread also checks that the reads are atomic).
    std::array<std::atomic<float>, 1> knob;
    knob[0] = 0.0f;
    std::atomic<float> mode { 0.0f };
    Glide glide;
    // Registration is finished before the second thread starts, so the lists it searches do not
    // change while it reads.
    glide.addSwitch (&mode);
    start (glide, knob);

    knob[0] = 100.0f;
    mode = 1.0f;
    std::atomic<bool> done { false };
    std::atomic<int> outside { 0 };

    std::thread editor ([&] {
        while (! done.load())
        {
            const float k = glided (glide, knob[0]);
            const float m = glided (glide, mode);
            // A NaN from a failed lookup fails these comparisons and so counts as outside too.
            outside += (k >= 0.0f && k <= 100.0f && (m == 0.0f || m == 1.0f)) ? 0 : 1;
        }
    });

    // 5000 chunks are about 6.7 seconds of audio, far longer than the glide and the dip need, so
    // the exact end values can be checked afterwards.
    for (int i = 0; i < 5000; ++i)
        glide.process (48000.0, 64);

    // The reader loops until it sees this, so it has to be set before the join.
    done = true;
    editor.join();
    EXPECT_EQ (outside.load(), 0);
    EXPECT_EQ (glided (glide, knob[0]), 100.0f);
    EXPECT_EQ (glided (glide, mode), 1.0f);
}

TEST (GlideSmoothingSnap, EveryChunkLengthStepsAsTheOnePoleFormulaAndSettledValuesStay)
{
    // Chunks of changing length, targets that jump, sit still and are reached: each value is
    // the formula's, worked out afresh for every chunk, bit for bit.
    std::array<std::atomic<float>, 3> values;
    values[0] = 0.0f;
    values[1] = 5.0f;
    // Negative zero equals zero in a comparison but differs in its sign bit, which the byte
    // comparison below can see.
    values[2] = -0.0f;
    Glide glide;
    start (glide, values);
    std::array<float, 3> expected { 0.0f, 5.0f, -0.0f };

    std::mt19937 random (7);
    for (int chunk = 0; chunk < 4000; ++chunk)
    {
        // Chunks average about 32 samples, so 500 of them span some 17 time constants of 960
        // samples. That is long enough for values to settle before the next jump.
        if (chunk % 500 == 0)
        {
            values[0] = (float) (random() % 1000) / 7.0f;
            // Alternates between 5 and -3, and at chunk 0 stays at the 5 it already holds.
            values[1] = chunk % 1000 == 0 ? 5.0f : -3.0f;
            values[2] = chunk % 1500 == 0 ? 0.0f : -0.0f;
        }
        const int n = 1 + (int) (random() % 64);
        // Worked out in double and then narrowed. Computing it in float throughout could change
        // the last bit and fail the exact comparison.
        const auto c = static_cast<float> (std::exp (-(double) n / (0.02 * 48000.0)));
        glide.process (48000.0, n);
        for (size_t i = 0; i < values.size(); ++i)
        {
            const float target = values[i].load();
            float& e = expected[i];
            // Within the threshold the target itself is copied, otherwise the one-pole steps. For
            // a target of 5 the threshold is about 5.1e-6. Copying also carries the sign of a zero
            // over, and the order of operations matters because another order may round
            // differently.
            e = std::abs (target - e) < std::abs (target) * 0.000001f + 0.0000001f ? target : e + (1.0f - c) * (target - e);
            const float got = glided (glide, values[i]);
            // An assert, because expected is carried from chunk to chunk and one mismatch would
            // make the later ones meaningless.
            ASSERT_EQ (std::memcmp (&got, &e, sizeof (float)), 0) << "chunk " << chunk << ", item " << i;
        }
    }
}
