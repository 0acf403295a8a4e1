// SPDX-License-Identifier: GPL-3.0-or-later
// How a grain player walks the sample in each playback mode.
#include "EngineFixture.h"
#include "engine/CodePaths.h"

#include <cmath>
#include <set>

namespace
{
// 2 s at 48 kHz cut at 120 bpm into eight windows of 12000 frames; a window step lasts 12000 samples.
constexpr int frames = 96000;
// File and host both run at 48 kHz, so at rate 1 one output sample moves the position by one
// frame, and a window step covers exactly one window. The tests below use frames and samples
// interchangeably on that ground.
constexpr int window = 12000;

// The ramp holds i / frames at frame i, so an output value at full level tells which frame was
// read.
struct WalkFixture : EngineFixture
{
    void SetUp() override { loadRamp (frames); }

    // Tests change params first and then call this, because the settings have to reach the grid
    // and the windows be cut before the note picks its start position. Note 48 plays at the
    // sample's own speed, one frame per sample.
    void start (int note = 48)
    {
        syncRaw();
        rebuild();
        noteOn (note);
    }
};

TEST (GrainLength, SyncDividesTheWindowAndSizeTakesAPercentage)
{
    struct Case { int window; bool sync; float size; int expected; };
    const Case cases[] = {
        { 12000, true, 100.0f, 12000 }, { 12000, true, 1.0f, 750 },  { 12000, true, 50.0f, 2000 }, // 4.5 rounds up to index 5: a sixth
        { 12000, false, 50.0f, 6000 },  { 12000, false, 100.0f, 12000 }, { 3, false, 1.0f, 2 },
        { 1, true, 1.0f, 2 },
    };
    // With sync on, the size picks a divisor and the window is divided by it; with sync off, the
    // size is a percentage of the window. The result is at least 2 frames, even for a window of 1
    // frame.
    for (const auto& c : cases)
    {
        EXPECT_EQ (WindowPlayback::grainLength (c.window, c.sync, c.size), c.expected) << c.window << " " << c.size;
    }
    // The index is round((100 - size) * 0.09), and the divisor grows with it: 100 % gives index 0
    // and the whole window, 5 % gives round(8.55) = 9 and a sixteenth.
    EXPECT_EQ (WindowPlayback::syncDivisor (94.5f), 1) << "round(0.495) is 0";
    EXPECT_EQ (WindowPlayback::syncDivisor (94.0f), 2) << "round(0.54) is 1";
    EXPECT_EQ (WindowPlayback::syncDivisor (50.0f), 6) << "round(4.5) is 5";
    EXPECT_EQ (WindowPlayback::syncDivisor (12.0f), 12) << "round(7.92) is 8";
    EXPECT_EQ (WindowPlayback::syncDivisor (5.0f), 16);
}

// Window steps pass every 12000 samples without disturbing the position, since at rate 1 each
// window begins where the last one ended. The jump at a wrap is from frame 95999 to 0, or 1 -
// frames. The second wrap falls on the last of the 192000 samples.
TEST_F (WalkFixture, ForwardLoopRunsContinuouslyAndWrapsAtTheLoopEnd)
{
    start();
    double previous = p0().position;
    int wraps = 0;
    walk (2 * frames, [&] (int) {
        const double d = p0().position - previous;
        if (d < 0)
        {
            ++wraps;
            EXPECT_DOUBLE_EQ (d, 1.0 - frames);
        }
        else
        {
            EXPECT_DOUBLE_EQ (d, 1.0);
        }
        previous = p0().position;
    });
    EXPECT_EQ (wraps, 2);
}

TEST_F (WalkFixture, StartAfterEndPlaysBackwardsWithinTheRegion)
{
    params.loopStart = 80.0f;
    params.loopEnd = 20.0f;
    start();
    EXPECT_TRUE (p0().reversed);
    // The upper bound is exclusive, so a backward voice starts on the last frame inside it, 76799.
    EXPECT_DOUBLE_EQ (p0().position, 0.8 * frames - 1.0);
    EXPECT_DOUBLE_EQ (p0().targetRate, -1.0);

    const double lo = 0.2 * frames, hi = 0.8 * frames;
    double previous = p0().position;
    int wraps = 0;
    // The region has 57600 frames, so 96000 samples contain one wrap and end during the second
    // pass.
    walk (frames, [&] (int s) {
        const double x = p0().position;
        EXPECT_GE (x, lo);
        EXPECT_LT (x, hi);
        if (x > previous)
            ++wraps;
        else
        {
            EXPECT_DOUBLE_EQ (x - previous, -1.0);
        }
        // the ramp sample tells where it was read
        if (s > 100 && x < previous)
        {
            // The position has already moved on when the callback runs, so the sample just written
            // belongs to the previous position.
            EXPECT_NEAR (left.back(), (previous) / frames, 1e-4);
        }
        previous = x;
    });
    EXPECT_EQ (wraps, 1);
}

TEST_F (WalkFixture, EqualStartAndEndRunOnAndHoldTheLastFrame)
{
    params.loopStart = params.loopEnd = 50.0f;
    start();
    EXPECT_DOUBLE_EQ (p0().position, 48000.0);
    // From frame 48000 there are 48000 frames left, so 60000 samples run well past the end and the
    // voice must hold frame 95999.
    render (60000);
    EXPECT_EQ ((int) p0().position, frames - 1);
    EXPECT_LT (p0().position, (double) frames);
    EXPECT_NEAR (left.back(), (float) (frames - 1) / frames, 1e-6);
}

// At twice the speed a 12000-frame grain is finished after 6000 samples, yet the grid moves to the
// next window only after 12000, so the grain plays again. The step from one window to the next is
// no backward jump, since the second pass ends where the next window begins.
TEST_F (WalkFixture, TimeStretchRepeatsEachWindowsGrainAtTheGridsPace)
{
    params.playbackMode = WindowPlayback::timeStretch;
    params.globalTune = 12.0f; // twice the speed
    start();
    ASSERT_DOUBLE_EQ (p0().targetRate, 2.0);

    int backwardJumps = 0;
    double previous = p0().position;
    walk (4 * window, [&] (int s) {
        const int step = (s + 1) / window;
        const int inStep = (s + 1) % window;
        // Leaves out 10 samples on either side of a step boundary, where index and position are
        // changing over.
        if (inStep > 10 && inStep < window - 10)
        {
            EXPECT_EQ (p0().windowIndex, step) << s;
            EXPECT_GE (p0().position, step * window) << s;
            EXPECT_LE (p0().position, (step + 1) * window) << s; // wrapped before the next read
        }
        if (p0().position < previous)
            ++backwardJumps;
        previous = p0().position;
    });
    EXPECT_EQ (backwardJumps, 4) << "each window's grain plays twice per step";
}

// 600 s at 4.8 kHz in "16x" at 120 bpm asks for 38400 windows of 75 frames, more than the grid
// holds: a loop region over the last tenth of the sample still plays the last tenth.
struct LongSample : EngineFixture {};

TEST_F (LongSample, ALoopRegionPastTheWindowCapPlaysTheFramesItNames)
{
    constexpr int longFrames = 600 * 4800;
    // The settings are in place before the sample is loaded and the note starts, so the first
    // window is already taken from the capped grid and the loop region.
    params.grid.raw.windowSizeIdx = 18;
    params.playbackMode = WindowPlayback::timeStretch;
    params.loopStart = 90.0f;
    params.loopEnd = 100.0f;
    loadSample (longFrames, [] (int i) { return (float) i / (float) longFrames; }, 4800.0);
    noteOn (48);

    // Each window step plays a grain of the window it names: its read region lies in the loop
    // region, and the read position walks through that region.
    int lowestRegion = longFrames;
    double lowest = longFrames;
    for (int chunk = 0; chunk < 400; ++chunk) // 34 window steps of 750 samples
    {
        render (64);
        const auto& p = engine->player (0, 0);
        lowestRegion = std::min (lowestRegion, p.regionStart);
        lowest = std::min (lowest, p.position);
        ASSERT_GE (p.position, (double) p.regionStart) << chunk;
        // regionEnd is the last frame of the region. The position is seen after it has advanced
        // and before the next read wraps it, so it may stand one past that frame.
        ASSERT_LE (p.position, (double) p.regionEnd + 1.0) << chunk;
    }
    // The first window of the range may begin before the 90 % mark, so this also requires that the
    // read region be cut off at the loop start.
    EXPECT_GE (lowestRegion, (int) (0.9 * longFrames));
    EXPECT_GE (lowest, 0.9 * longFrames);
    EXPECT_GT (engine->player (0, 0).windowIndex, 30) << "it has stepped through the windows";
}

TEST_F (WalkFixture, ShuffledWindowsJumpOnlyWhereTheyDoNotContinue)
{
    params.sliceMode = 1.0f;
    start();

    int jumps = 0;
    int previousIndex = p0().windowIndex;
    double previous = p0().position;
    walk (8 * window, [&] (int) {
        if (p0().windowIndex != previousIndex)
        {
            // windowIndex counts places in the play order, and windowAt gives the window at that
            // place, so two neighbouring indices may name windows far apart in the sample.
            const auto& before = grid->windowAt (previousIndex);
            const auto& now = grid->windowAt (p0().windowIndex);
            if (now.start != before.end)
            {
                ++jumps;
                // The first frame of the new window has already been read when the callback runs,
                // hence start + 1. If the shuffle happens to put window 4 after window 3, the
                // position simply advances by one.
                EXPECT_DOUBLE_EQ (p0().position, now.start + 1.0);
            }
            else
            {
                EXPECT_DOUBLE_EQ (p0().position, previous + 1.0);
            }
            previousIndex = p0().windowIndex;
        }
        previous = p0().position;
    });
    EXPECT_GT (jumps, 2);
}

TEST_F (WalkFixture, ShuffleEachReshufflesWhenAVoiceWrapsToTheFirstWindow)
{
    params.sliceMode = 2.0f;
    start();
    std::vector<int> firstOrder (grid->sliceOrder.begin(), grid->sliceOrder.begin() + 8);
    bool changed = false;
    // Eight steps play the whole order once; the 10 extra samples take the voice past the wrap to
    // the first position, where the new shuffle is made.
    walk (8 * window + 10, [&] (int) {});
    std::vector<int> now (grid->sliceOrder.begin(), grid->sliceOrder.begin() + 8);
    // Has to come before the sort below, which destroys the order being compared.
    changed = now != firstOrder;
    EXPECT_TRUE (changed);
    EXPECT_EQ (p0().windowIndex, 0);
    std::sort (now.begin(), now.end());
    EXPECT_EQ (now, (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F (WalkFixture, GrainSyncCutsTheWindowIntoWholeFractions)
{
    struct Case { float size; int length; };
    for (const Case c : { Case { 1.0f, 750 }, Case { 100.0f, 12000 } })
    {
        // Silences the note of the previous case, so that start begins a new one with the changed
        // grain size.
        engine->panic();
        params.grainSync = 1.0f;
        params.grainSize = c.size;
        start();
        // Both region bounds are inclusive, so the length is their difference plus one: frames 0
        // to 749 make a grain of 750.
        EXPECT_EQ (p0().regionEnd - p0().regionStart + 1, c.length) << "at the note start";
        render (window + 10);
        EXPECT_EQ (p0().regionStart, window);
        EXPECT_EQ (p0().regionEnd - p0().regionStart + 1, c.length) << "after a step";
        EXPECT_GE (p0().position, p0().regionStart);
        EXPECT_LE (p0().position, p0().regionEnd + 1);
    }
}

TEST_F (WalkFixture, FullBlurIsATriangleOverEachWindowStep)
{
    // A constant sample replaces the ramp, so the output divided by 0.5 is the gain itself.
    loadSample (frames, [] (int) { return 0.5f; });
    params.crossfade = 100.0f;
    start();
    render (2 * window);
    // output sample s is at grain phase s + 1 of the first step
    for (int phase : { 1500, 3000, 4500, 6000, 7500, 9000, 10500 })
    {
        // The gain climbs from 0 to 1 over the first 6000 samples and falls back over the next
        // 6000. At phases 3000 and 9000 it is 0.5, so the output is 0.25. It is zero at the step
        // boundary, where the read position may jump.
        const double triangle = phase < 6000 ? phase / 6000.0 : (12000.0 - phase) / 6000.0;
        EXPECT_NEAR (left[(size_t) phase - 1], 0.5 * triangle, 1e-5) << phase;
        EXPECT_NEAR (left[(size_t) (window + phase - 1)], 0.5 * triangle, 1e-5) << phase;
    }
}

TEST_F (WalkFixture, BlurCrossfadesAtGrainWrapsAndNoBlurDoesNot)
{
    for (float blur : { 0.0f, 50.0f })
    {
        engine->panic();
        params.grainSize = 50.0f; // grains of 6000 frames loop inside each window
        params.crossfade = blur;
        start();
        int started = 0;
        int count = 0;
        walk (window, [&] (int) {
            // The count falls while a crossfade runs, so a rise between two samples marks the
            // start of a new one.
            if (p0().crossfadeCount > count)
                ++started;
            count = p0().crossfadeCount;
        });
        if (blur == 0.0f)
        {
            EXPECT_EQ (started, 0);
        }
        else
        {
            EXPECT_EQ (started, 2) << "the 6000-frame grain wraps twice in a 12000-sample step";
            // The last grain frame, 5999, is multiplied by half the blur, 0.25; 1499.75 is cut to
            // 1499 samples.
            EXPECT_EQ (p0().crossfadeLength, (int) (5999 * 0.25));
        }
    }
}

TEST_F (WalkFixture, OneShotReleasesOnceAtItsEndAndPlaysOnToTheLastFrame)
{
    params.playbackMode = WindowPlayback::oneShot;
    params.grainSize = 10.0f; // region 0..9600
    // A release this long keeps the voice sounding through the further 96000 samples rendered
    // below, so that the hold on the last frame can be observed.
    params.envRelease = 4000.0f;
    start();
    EXPECT_EQ (p0().regionStart, 0);
    EXPECT_EQ (p0().regionEnd, 9600);

    int releasedAt = -1;
    walk (9700, [&] (int s) {
        if (releasedAt < 0 && engine->envelope (0).stage == Envelope::stageRelease)
            releasedAt = s;
    });
    EXPECT_EQ (releasedAt, 9600) << "released as the position reached the region end";
    EXPECT_TRUE (engine->oneShotFinished (0));
    // The counter has gone on counting for the 100 samples since the release at 9600. Had the
    // release been triggered again at a later sample, it would be smaller.
    EXPECT_EQ (engine->envelope (0).counter, 9700 - 9600) << "released once, never restarted";

    render (frames);
    EXPECT_DOUBLE_EQ (p0().position, frames - 1.0);
    EXPECT_TRUE (engine->isSounding (0));
    // Dividing by the envelope level takes the release out of the output and leaves the ramp value
    // of the frame being held.
    EXPECT_NEAR (left.back() / engine->envelope (0).level, (float) (frames - 1) / frames, 1e-4);
}

// The voice starts just below the 20 % mark and runs down towards 10 %, frame 9600. The release
// comes at the first read position of 9601 or less.
TEST_F (WalkFixture, ReversedOneShotEndsNearTheLoopStart)
{
    params.playbackMode = WindowPlayback::oneShot;
    params.loopStart = 20.0f;
    params.loopEnd = 10.0f;
    start();
    EXPECT_DOUBLE_EQ (p0().position, 19200.0 - 1.0);
    int releasedAt = -1;
    walk (10000, [&] (int s) {
        if (releasedAt < 0 && engine->oneShotFinished (0))
            releasedAt = s;
    });
    // position <= lo + 1 = 9601 after 19199 - 9601 = 9598 steps
    EXPECT_EQ (releasedAt, 9598);
}

TEST_F (WalkFixture, RandomWindowLengthsLastASixteenthToHalfABeat)
{
    params.winRandom = 1.0f;
    start();
    std::set<long> seen;
    // Periods are stored as whole thousandths of a sample, so that equal lengths compare equal in
    // the set despite floating-point rounding. The erase below removes the grid's own 12000, and
    // with it any random step of that same length.
    walk (20 * window, [&] (int) { seen.insert (std::lround (p0().windowPeriod * 1000.0)); });
    seen.erase (std::lround (12000.0 * 1000.0)); // the first step has the grid's length

    const double beat = 24000.0; // samples per beat at 120 bpm and 48 kHz
    std::set<long> allowed;
    for (double b : WindowPlayback::randomStepBeats)
        allowed.insert (std::lround (beat * b * 1000.0));
    EXPECT_GE (seen.size(), 4u);
    for (long p : seen)
    {
        EXPECT_TRUE (allowed.count (p)) << p / 1000.0;
    }
}

TEST_F (WalkFixture, UnquantizedRunsOnAndShowsARegionAroundThePosition)
{
    params.playbackMode = WindowPlayback::loopUnquantized;
    params.grainSize = 20.0f; // half-width 9600 frames, for display only
    start();
    render (window + 100);
    EXPECT_DOUBLE_EQ (p0().position, window + 100.0);
    // The region is centred on the frame last read, window + 99, while the position has already
    // moved one further. It does not limit the walk: the voice has crossed a window boundary
    // without a jump.
    EXPECT_EQ (p0().regionStart, (int) (window + 99 - 9600));
    EXPECT_EQ (p0().regionEnd, (int) (window + 99 + 9600));
}

TEST_F (WalkFixture, UnquantizedWithGrainSyncJumpsToEachNewWindow)
{
    params.playbackMode = WindowPlayback::loopUnquantized;
    params.grainSync = 1.0f;
    params.globalTune = -12.0f; // half speed: the jumps show
    start();
    render (window + 1);
    EXPECT_EQ (p0().windowIndex, 1);
    // At half speed the voice would be at frame 6000 after one step. Instead it jumps to the start
    // of window 1, reads it and advances by 0.5.
    EXPECT_DOUBLE_EQ (p0().position, window + 0.5);
}

TEST_F (WalkFixture, FadeInRisesOverItsShareOfTheSample)
{
    params.fadeIn = 10.0f;
    start();
    render (9600);
    // at position p the ramp reads p / N and the fade is (p / N) / 0.1
    for (int s : { 1000, 2400, 4800, 9000 })
    {
        const double f = (double) s / frames;
        // The fade covers the first 10 % of the sample, 9600 frames. At s = 4800, f is 0.05 and
        // the gain 0.5, so the output is 0.025.
        EXPECT_NEAR (left[(size_t) s], f * (f / 0.1), 1e-4) << s;
    }
}

TEST_F (WalkFixture, RightSideReadsTheSecondChannelOnlyForStereoOutput)
{
    // The second channel is the first one negated, so the sign of the right output shows which
    // channel it was read from.
    for (int c = 0; c < frames; ++c)
        buffer.setSample (1, c, -buffer.getSample (0, c));
    start();
    render (5000);
    EXPECT_NEAR (right.back(), -left.back(), 1e-6);
    // Without this, two silent outputs would also satisfy the comparison above.
    EXPECT_GT (left.back(), 0.01f);

    engine->panic();
    left.clear();
    right.clear();
    params.outputChannels = 1;
    start();
    render (5000);
    EXPECT_EQ (right.back(), left.back());
}

TEST_F (WalkFixture, PublishesPositionAndRegionAsFractions)
{
    params.grainSize = 50.0f;
    params.envDecay = 1.0f;
    start();
    render (64 * 10);
    EXPECT_TRUE (engine->published.voiceActive[0].load());
    EXPECT_NEAR (engine->published.voicePosition[0].load(), 640.0 / frames, 1e-6);
    EXPECT_FLOAT_EQ (engine->published.regionStart[0].load(), 0.0f);
    // The grain is half of a 12000-frame window and its end is inclusive, so the last frame is
    // 5999.
    EXPECT_NEAR (engine->published.regionEnd[0].load(), 5999.0 / frames, 1e-6);
    EXPECT_FLOAT_EQ (engine->published.envelopePosition[0].load(), 2.5f);
    EXPECT_FLOAT_EQ (engine->published.envelopeLevel[0].load(), 1.0f);
    // Voice 1 has no note. Its position reads -1, which cannot be mistaken for a fraction between
    // 0 and 1.
    EXPECT_FLOAT_EQ (engine->published.voicePosition[1].load(), -1.0f);
}
} // namespace

namespace
{
// The walk takes a shorter road through chunks where nothing can happen, walking the copies
// of a voice side by side; the simple-walk switch keeps every chunk on the general road, one
// copy at a time. Both must give the same samples, bit for bit.
struct Scenario
{
    const char* name;
    // The rows below fill these by position and all are floats, so a changed order would still
    // compile and silently alter the scenarios. unison is a setting and not the number of copies:
    // the rows pair 3 with four copies and 4 with eight.
    float playbackMode, loopStart, loopEnd, crossfade, grainSize, grainSync, glide, tune, unison;
    float fadeIn = 0.0f, fadeOut = 0.0f;
};

// Read the first row as mode 0, loop from 10 to 90, crossfade 30, grain size 100, no grain sync,
// glide 0.05, tune 0 and unison 2. Rows that stop there leave both fades at 0.
const Scenario scenarios[] = {
    { "quantized with blur, glide and unison", 0, 10, 90, 30, 100, 0, 0.05f, 0, 2 },
    { "quantized grains wrapping", 0, 10, 90, 40, 45, 0, 0, 3, 1 },
    { "unquantized with grain sync", 1, 10, 90, 0, 50, 1, 0, -5, 1 },
    { "time stretch up an octave", 3, 10, 90, 50, 100, 0, 0, 12, 3 },
    { "reversed", 0, 90, 10, 20, 100, 0, 0, 0, 4 }, // a glide from a forward rate would cross the fade-out
    // eight detuned copies wrap their grains at different times: some walk side by side, others alone
    { "eight copies wrapping grains with blur", 0, 10, 90, 60, 40, 0, 0.02f, 0, 4 },
    { "four copies in time stretch with grain sync", 3, 20, 80, 30, 25, 1, 0, -7, 3 },
    // position fades, with and without blur, through crossfades at grain wraps and glides
    { "fades with blur, glide and unison", 0, 10, 90, 30, 100, 0, 0.05f, 0, 2, 40, 40 },
    { "fades on copies wrapping grains", 0, 10, 90, 60, 40, 0, 0.02f, 0, 4, 50, 50 },
    { "fades without blur in time stretch", 3, 20, 80, 0, 25, 1, 0, -7, 3, 30, 10 },
    { "fades unquantized", 1, 10, 90, 20, 50, 0, 0.03f, 5, 4, 20, 60 },
    { "reversed with fades", 0, 90, 10, 20, 100, 0, 0, 0, 4, 50, 50 },
    { "one copy with fades and glide", 0, 10, 90, 30, 100, 0, 0.05f, 0, 1, 40, 40 },
};

TEST_F (WalkFixture, SteadyChunksMatchTheGeneralWalkExactly)
{
    // The right channel falls where the left one rises, so a read from the wrong side shows.
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample (1, i, 1.0f - buffer.getSample (0, i));

    for (const auto& sc : scenarios)
    {
        SCOPED_TRACE (sc.name);
        // Both runs set the same parameters and play the same notes, so the road taken through the
        // chunks is the one difference between them.
        auto run = [&] (bool simple) {
            restart (simple);
            params.playbackMode = sc.playbackMode;
            params.loopStart = sc.loopStart;
            params.loopEnd = sc.loopEnd;
            params.crossfade = sc.crossfade;
            params.grainSize = sc.grainSize;
            params.grainSync = sc.grainSync;
            params.glide = sc.glide;
            params.globalTune = sc.tune;
            params.unisonCount = sc.unison;
            params.unisonDetune = 0.3f;
            params.monoMode = 1.0f;
            params.fadeIn = sc.fadeIn;
            params.fadeOut = sc.fadeOut;
            start();
            render (20000);
            // A second note in mono mode, while the first is held, changes the pitch in mid-play,
            // so rows with a glide also compare the walk while the rate is moving.
            noteOn (50);
            render (20000);
            // The switch is shared by the whole program. Left on, it would keep the tests that
            // follow on the general road as well.
            CodePaths::simpleWalksOnly = false;
            // make_pair copies both channels, so the second run cannot overwrite the result of the
            // first.
            return std::make_pair (left, right);
        };
        const auto steady = run (false);
        const auto general = run (true);
        ASSERT_EQ (steady.first.size(), general.first.size());
        int differing = 0;
        // Compares with != and no tolerance, because the two roads must agree bit for bit.
        // Counting the differences gives one message instead of one for each sample.
        for (size_t i = 0; i < steady.first.size(); ++i)
            differing += (steady.first[i] != general.first[i] || steady.second[i] != general.second[i]) ? 1 : 0;
        EXPECT_EQ (differing, 0);
        // Two silent runs would match as well, so at least one of two steady samples has to be
        // non-zero.
        EXPECT_GT (std::abs (steady.first.back()) + std::abs (steady.first[10000]), 0.0f);
    }
}
} // namespace
