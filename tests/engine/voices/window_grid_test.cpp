// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting the sample into windows, the loop's window range, play order and the per-chunk refresh.
#include <engine/WindowGrid.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <vector>

namespace
{
// Checks how a sample is cut into windows and in what order those windows play. A test loads a
// silent buffer, sets fields of raw, has the grid build its slices, then reads the public slices,
// order and counts. The later tests feed the grid per-chunk input and tell from the slice count or
// the order whether it was cut again. GoogleTest makes a new fixture for each test, so no grid
// state passes from one test to the next.
struct GridFixture : ::testing::Test
{
    std::unique_ptr<WindowGrid> grid = std::make_unique<WindowGrid>();
    juce::AudioBuffer<float> buffer;
    SampleView view;
    GridSettings raw;

    // Points the view at the fixture's own buffer, so the view stays valid as long as the fixture.
    // The grid is not touched: slices from an earlier load remain until the test calls buildSlices
    // again.
    void load (int frames, double rate)
    {
        buffer.setSize (1, frames);
        buffer.clear();
        view.buffer = &buffer;
        view.fileRate = rate;
    }

    // The windows must start at frame 0, hold at least one frame each and touch without gap or
    // overlap. The last end is checked here against overrun alone, so callers compare it with the
    // frame count themselves. The ASSERT leaves this helper before sliceCount - 1 can become a
    // negative index.
    void expectContiguousCover (int frames) const
    {
        ASSERT_GT (grid->sliceCount, 0);
        EXPECT_EQ (grid->slices[0].start, 0);
        for (int k = 0; k < grid->sliceCount; ++k)
        {
            EXPECT_LT (grid->slices[(size_t) k].start, grid->slices[(size_t) k].end);
            if (k > 0)
            {
                EXPECT_EQ (grid->slices[(size_t) k].start, grid->slices[(size_t) k - 1].end);
            }
        }
        EXPECT_LE (grid->slices[(size_t) grid->sliceCount - 1].end, frames);
    }

    // Looks at the first sliceCount entries, the ones in use, and so returns true for a grid
    // without windows.
    bool orderIsIdentity() const
    {
        for (int k = 0; k < grid->sliceCount; ++k)
            if (grid->sliceOrder[(size_t) k] != k)
                return false;
        return true;
    }
};

struct CutCase
{
    const char* name;
    int frames;
    double rate;
    float tempo;
    // 0 cuts by the tempo division in windowSizeIdx, 1 by the number in manualWindows; the setting
    // of the other mode has no effect on the cut.
    float winSyncMode;
    // Index 9 is one eighth note. At 120 bpm and 48 kHz a beat has 24000 frames, so it gives
    // 12000, index 18 gives 750 and index 0 gives 192000.
    float windowSizeIdx;
    float manualWindows;
    int expectedCount;
    int expectedFirstLength;
};

// The count is the sample length over the asked length, rounded and at least 1, and the windows
// then share the sample evenly. For index 0, 480000 / 192000 = 2.5 becomes 3 windows of 160000
// frames. At 1 bpm an eighth has 1440000 frames, more than the sample, so one window remains. A
// manual count cannot exceed the frames: 512 on 300 frames gives 300.
const CutCase cutCases[] = {
    { "eighth at 120", 480000, 48000.0, 120.0f, 0, 9, 32, 40, 12000 },
    { "sixteen eighths round 2.5 up", 480000, 48000.0, 120.0f, 0, 0, 32, 3, 160000 },
    { "sixteenth of an eighth", 480000, 48000.0, 120.0f, 0, 18, 32, 640, 750 },
    { "twelve per eighth", 480000, 48000.0, 120.0f, 0, 17, 32, 480, 1000 },
    { "manual 32", 480000, 48000.0, 120.0f, 1, 9, 32, 32, 15000 },
    { "manual 512 on 300 frames", 300, 48000.0, 120.0f, 1, 9, 512, 300, 1 },
    { "manual clamps 0 to 1", 1000, 48000.0, 120.0f, 1, 9, 0, 1, 1000 },
    { "tempo 0 taken as 1 bpm", 480000, 48000.0, 0.0f, 0, 9, 32, 1, 480000 },
    { "negative tempo taken as 1 bpm", 480000, 48000.0, -50.0f, 0, 9, 32, 1, 480000 },
    { "short sample is one window", 100, 48000.0, 120.0f, 0, 9, 32, 1, 100 },
};

// All cases run on one grid, so each also checks that a new cut fully replaces the one before,
// whether the count grows or shrinks.
TEST_F (GridFixture, CutsTheSampleByTempoDivisionOrCount)
{
    for (const auto& c : cutCases)
    {
        SCOPED_TRACE (c.name);
        load (c.frames, c.rate);
        raw.winSyncMode = c.winSyncMode;
        raw.windowSizeIdx = c.windowSizeIdx;
        raw.manualWindows = c.manualWindows;
        grid->buildSlices (c.tempo, view, raw);

        EXPECT_EQ (grid->sliceCount, c.expectedCount);
        EXPECT_EQ (grid->publishedSliceCount.load(), c.expectedCount);
        EXPECT_EQ (grid->slices[0].end - grid->slices[0].start, c.expectedFirstLength);
        EXPECT_EQ (grid->slices[(size_t) grid->sliceCount - 1].end, c.frames);
        // The grid keeps the tempo as it was passed, even 0 or -50; the floor of 1 bpm applies to
        // the window length alone.
        EXPECT_FLOAT_EQ (grid->gridTempo, c.tempo);
        expectContiguousCover (c.frames);
    }
}

// An eighth at 120 bpm lasts 0.25 s, hence 11025 frames in a 44.1 kHz file and 24000 in a 96 kHz
// one.
TEST_F (GridFixture, WindowLengthFollowsFileRateNotHostRate)
{
    load (1000, 44100.0);
    EXPECT_DOUBLE_EQ (grid->computeWindowLenFrames (120.0f, view, raw), 11025.0);
    load (1000, 96000.0);
    EXPECT_DOUBLE_EQ (grid->computeWindowLenFrames (120.0f, view, raw), 24000.0);
    // This call takes no tempo and nothing has been built, so it rests on the grid's initial
    // state, which acts as 120 bpm. The 24000 file frames last 0.25 s, which is 12000 samples at a
    // host rate of 48 kHz.
    EXPECT_DOUBLE_EQ (grid->windowStepSamples (view, raw, 48000.0), 12000.0);
}

// load is not called, so the view has no frames to measure, and the length falls back to a fixed
// positive value.
TEST_F (GridFixture, WithoutFramesTheWindowLengthIs4096)
{
    EXPECT_DOUBLE_EQ (grid->computeWindowLenFrames (120.0f, view, raw), 4096.0);
}

// A division that asks for more windows than the grid holds gets as many windows as it holds,
// grown to cover the whole sample, so that a loop region anywhere in it plays its own frames;
// below the cap the cut is the division's. 600 s at 4.8 kHz in "16x" at 120 bpm asks for
// windows of 75 frames: 38400 of them.
struct CapCase
{
    const char* name;
    int frames;
    double rate;
    float tempo;
    int expectedCount;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages instead of the raw bytes of the struct.
void PrintTo (const CapCase& c, std::ostream* os) { *os << c.name; }

struct GridCap : GridFixture, ::testing::WithParamInterface<CapCase> {};

TEST_P (GridCap, CoversTheWholeSampleWithAtMostTheMaximum)
{
    const auto& c = GetParam();
    load (c.frames, c.rate);
    // Index 18 is a sixteenth of an eighth: at 120 bpm that is 0.25 s / 16 = 0.015625 s, or 75
    // frames at 4.8 kHz.
    raw.windowSizeIdx = 18;
    grid->buildSlices (c.tempo, view, raw);

    ASSERT_EQ (grid->sliceCount, c.expectedCount);
    EXPECT_EQ (grid->slices[(size_t) grid->sliceCount - 1].end, c.frames);
    expectContiguousCover (c.frames);

    const double asked = grid->computeWindowLenFrames (c.tempo, view, raw);
    // Below the cap the asked length wins; above it the sample is shared among maxSlices windows,
    // so each becomes longer than asked.
    const double length = std::max (asked, (double) c.frames / WindowGrid::maxSlices);
    // Windows begin and end on whole frames, so a length may differ from the ideal one by up to a
    // frame. ASSERT stops at the first bad window instead of reporting thousands.
    for (int k = 0; k < grid->sliceCount; ++k)
        ASSERT_NEAR (grid->slices[(size_t) k].end - grid->slices[(size_t) k].start, length, 1.0) << k;

    // A loop region in the last tenth of the sample visits windows of that tenth only.
    const auto range = grid->loopWindowRange (c.frames, 90.0f, 100.0f);
    const int lo = (int) (0.9 * c.frames);
    // The first window of the range must contain the frame where the region begins, so it may
    // start a little before 90 %.
    EXPECT_LE (grid->slices[(size_t) range.first].start, lo);
    EXPECT_GT (grid->slices[(size_t) range.first].end, lo);
    EXPECT_EQ (range.last, grid->sliceCount - 1);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, and they must be unique. In the last case 983040 / 75 = 13107.2, which rounds to
// 13107.
INSTANTIATE_TEST_SUITE_P (
    Grid, GridCap,
    ::testing::Values (CapCase { "600sAsks38400", 600 * 4800, 4800.0, 120.0f, WindowGrid::maxSlices },
                       CapCase { "oneFrameWindowsOn20000Frames", 20000, 100.0, 300.0f, WindowGrid::maxSlices },
                       CapCase { "justOverTheMaximum", (WindowGrid::maxSlices + 1) * 75, 4800.0, 120.0f, WindowGrid::maxSlices },
                       CapCase { "exactlyTheMaximum", WindowGrid::maxSlices * 75, 4800.0, 120.0f, WindowGrid::maxSlices },
                       CapCase { "belowTheMaximum", 983040, 4800.0, 120.0f, 13107 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Each override replaces the stored value of its own mode. Index 10 halves the eighth to 6000
// frames. After the switch to manual mode that override is still set but no longer counts, and
// 480000 / 100 gives 4800.
TEST_F (GridFixture, ImposedOverridesWinOverTheStoredValues)
{
    load (480000, 48000.0);
    grid->windowSizeOverride = 10;
    EXPECT_DOUBLE_EQ (grid->computeWindowLenFrames (120.0f, view, raw), 6000.0);
    raw.winSyncMode = 1;
    grid->manualWindowsOverride = 100;
    EXPECT_DOUBLE_EQ (grid->computeWindowLenFrames (120.0f, view, raw), 4800.0);
}

// The tempo is stored even when there is nothing to cut. Code that reads the last slice through
// sliceCount - 1 has to check for a count of 0 first.
TEST_F (GridFixture, NothingHappensWithoutASample)
{
    grid->buildSlices (120.0f, view, raw);
    EXPECT_EQ (grid->sliceCount, 0);
    EXPECT_EQ (grid->publishedSliceCount.load(), 0);
    EXPECT_FLOAT_EQ (grid->gridTempo, 120.0f);
}

// The first build leaves 40 windows behind, so the second must clear them; otherwise they would
// point at frames the empty buffer no longer has.
TEST_F (GridFixture, AnEmptySampleLeavesNoWindowPastItsEnd)
{
    load (480000, 48000.0);
    grid->buildSlices (120.0f, view, raw);
    ASSERT_EQ (grid->sliceCount, 40);

    load (0, 48000.0);
    grid->buildSlices (120.0f, view, raw);
    EXPECT_EQ (grid->sliceCount, 0);
    EXPECT_EQ (grid->publishedSliceCount.load(), 0);
}

struct RangeCase
{
    const char* name;
    float loopStart;
    float loopEnd;
    int first;
    // Inclusive. A last below first means an empty range, as in the case with 5 and 4.
    int last;
};

// 40 windows of 12000 frames; 1 % of the sample is 4800 frames.
const RangeCase rangeCases[] = {
    { "both at 0: whole sample", 0, 0, 0, 39 },
    { "both at 100: whole sample", 100, 100, 0, 39 },
    { "full range", 0, 100, 0, 39 },
    { "equal inside window 3", 8, 8, 3, 3 },
    { "equal on the boundary of windows 4 and 5", 12.5, 12.5, 5, 4 },
    { "20 to 80", 20, 80, 8, 31 },
    { "80 to 20 gives the same range", 80, 20, 8, 31 },
};

// 8 % is frame 38400, inside window 3 (36000 to 48000). 12.5 % is frame 60000, where window 4 ends
// and 5 starts, so no window lies between. For 20 to 80 the region ends at frame 384000, the
// exclusive end of window 31, so window 32 stays out.
TEST_F (GridFixture, LoopWindowRange)
{
    load (480000, 48000.0);
    grid->buildSlices (120.0f, view, raw);
    for (const auto& c : rangeCases)
    {
        SCOPED_TRACE (c.name);
        const auto range = grid->loopWindowRange (480000, c.loopStart, c.loopEnd);
        EXPECT_EQ (range.first, c.first);
        EXPECT_EQ (range.last, c.last);
    }
}

TEST_F (GridFixture, SequentialReversedLoopPlaysItsWindowsLastToFirst)
{
    load (480000, 48000.0);
    raw.loopStart = 80;
    raw.loopEnd = 20;
    grid->buildSlices (120.0f, view, raw);

    for (int p = 0; p < 40; ++p)
    {
        // Positions inside the range are mirrored, so 8 holds window 31 and 10 holds 29; positions
        // outside keep their own window.
        const int expected = (p >= 8 && p <= 31) ? 8 + 31 - p : p;
        EXPECT_EQ (grid->sliceOrder[(size_t) p], expected) << "position " << p;
    }
}

TEST_F (GridFixture, RangeOfOneOrNoneIsNotReordered)
{
    load (480000, 48000.0);
    raw.sliceMode = 1;
    // 8 % yields the range 3 to 3 and 12.5 % the empty range 5 to 4. Even with shuffling on,
    // neither has two windows to swap.
    for (float at : { 8.0f, 12.5f })
    {
        raw.loopStart = raw.loopEnd = at;
        grid->buildSlices (120.0f, view, raw);
        EXPECT_TRUE (orderIsIdentity()) << at;
    }
}

TEST_F (GridFixture, ShuffleOnceShufflesOnlyTheLoopRangeAndIgnoresReversal)
{
    load (480000, 48000.0);
    raw.sliceMode = 1;
    raw.loopStart = 80;
    raw.loopEnd = 20;

    int reversedCount = 0;
    for (std::uint32_t s = 1; s <= 20; ++s)
    {
        grid->seed (s);
        grid->buildSlices (120.0f, view, raw);
        EXPECT_EQ (grid->sliceModeNow, 1);

        std::vector<int> inside (grid->sliceOrder.begin() + 8, grid->sliceOrder.begin() + 32);
        for (int p = 0; p < 40; ++p)
            if (p < 8 || p > 31)
            {
                EXPECT_EQ (grid->sliceOrder[(size_t) p], p);
            }

        std::vector<int> sorted = inside;
        std::sort (sorted.begin(), sorted.end());
        std::vector<int> expected (24);
        std::iota (expected.begin(), expected.end(), 8);
        EXPECT_EQ (sorted, expected) << "a permutation of the range";

        // Ascending when read backwards means descending when read forwards, the order that a
        // reversed sequential loop would give. The fixed seeds make the outcome repeatable.
        if (std::is_sorted (inside.rbegin(), inside.rend()))
            ++reversedCount;
    }
    EXPECT_EQ (reversedCount, 0);
}

TEST_F (GridFixture, ShuffleIsUniformOverPermutations)
{
    // Three windows in the range: each of the six orders should come up about equally often.
    load (300, 48000.0);
    raw.winSyncMode = 1;
    raw.manualWindows = 3;
    grid->buildSlices (120.0f, view, raw);
    ASSERT_EQ (grid->sliceCount, 3);
    grid->seed (1234);

    std::map<std::vector<int>, int> seen;
    const int trials = 6000;
    for (int t = 0; t < trials; ++t)
    {
        grid->buildSliceOrder (true, false, { 0, 2 });
        seen[{ grid->sliceOrder[0], grid->sliceOrder[1], grid->sliceOrder[2] }]++;
    }
    EXPECT_EQ (seen.size(), 6u);
    for (const auto& [order, count] : seen)
    {
        // 6000 trials over six orders give 1000 each on average, so counts from 850 to 1150 pass.
        EXPECT_NEAR (count, trials / 6, 150);
    }
}

TEST_F (GridFixture, RebuildResetsTheOrderToIdentityBeforeReordering)
{
    load (480000, 48000.0);
    grid->buildSlices (120.0f, view, raw);
    // Shuffles directly while raw stays sequential, so the next build has a disturbed order to
    // restore. The ASSERT below makes sure that the order really changed.
    grid->buildSliceOrder (true, false, { 0, 39 });
    ASSERT_FALSE (orderIsIdentity());
    grid->buildSlices (120.0f, view, raw);
    EXPECT_TRUE (orderIsIdentity());
}

// ChunkInput carries the stored settings in raw and, beside them, the seen values that apply to
// the chunk after modulation. raw is copied in, so a test that changes it afterwards must assign
// in.raw again.
struct RefreshFixture : GridFixture
{
    WindowGrid::ChunkInput in;

    void SetUp() override
    {
        // "16x" cuts 10 s at 48 kHz into 640 windows at 120 bpm; a rebuild shows in the count.
        load (480000, 48000.0);
        raw.windowSizeIdx = 18;
        grid->buildSlices (120.0f, view, raw);
        in.raw = raw;
        // The seen index equals the stored one, so a chunk imposes no override unless a test moves
        // it.
        in.seenWindowSizeIdx = 18;
        in.seenManualWindows = 32;
    }
};

// 120.4 is 0.4 from the built tempo and does not cut again; a cut would have given 642 windows.
// 121.0 exceeds the half-beat limit, and 640 * 121 / 120 = 645.3 gives 645.
TEST_F (RefreshFixture, SmallTempoDriftsOnlyMoveTheGridTempo)
{
    in.hostPlaying = true;
    in.hostTempo = 120.4;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 120.4f);
    EXPECT_EQ (grid->sliceCount, 640);

    in.hostTempo = 121.0;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 121.0f);
    EXPECT_EQ (grid->sliceCount, 645);
}

TEST_F (RefreshFixture, TempoChangeOfMoreThanHalfABeatRebuilds)
{
    in.hostPlaying = true;
    in.hostTempo = 120.6;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 120.6f);
    EXPECT_EQ (grid->sliceCount, 643);
}

TEST_F (RefreshFixture, WithoutAPlayingPositionTheGridTempoStays)
{
    // Set by hand to a value that is neither the built tempo nor the host's, so taking over either
    // of them would show.
    grid->gridTempo = 90.0f;
    in.hostPlaying = false;
    in.hostTempo = 140.0;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 90.0f);
}

TEST_F (RefreshFixture, APositionWithoutTempoMeans120)
{
    // Starting from 100 bpm, with 533 windows, makes the fall back to 120 visible as a new cut.
    grid->buildSlices (100.0f, view, raw);
    in.hostPlaying = true;
    in.hostTempo = 0.0;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 120.0f);
    EXPECT_EQ (grid->sliceCount, 640);
}

TEST_F (RefreshFixture, ManualModeFollowsTempoWithoutRebuilding)
{
    // Only the seen mode is manual, while in.raw still says tempo division. A rebuild at 150 bpm
    // would have made 800 windows, so 640 shows there was none.
    in.seenWinSyncMode = 1.0f;
    in.hostPlaying = true;
    in.hostTempo = 150.0;
    grid->refreshForChunk (in, view);
    EXPECT_FLOAT_EQ (grid->gridTempo, 150.0f);
    EXPECT_EQ (grid->sliceCount, 640);
}

TEST_F (RefreshFixture, ModulatedWindowSizeRebuildsWhenTheRoundedIndexChangesAndWhenItReturns)
{
    in.seenWindowSizeIdx = 16.4f; // rounds to 16, "8x": 320 windows
    grid->refreshForChunk (in, view);
    EXPECT_EQ (grid->windowSizeOverride.load(), 16);
    EXPECT_EQ (grid->manualWindowsOverride.load(), -1);
    EXPECT_EQ (grid->sliceCount, 320);

    // The shuffle serves as a marker. A rebuild at the same index would again give 320 windows, so
    // the count could not reveal it, but it would reset the order.
    grid->buildSliceOrder (true, false, { 0, 319 });
    in.seenWindowSizeIdx = 15.6f; // still 16: no rebuild, the shuffled order stays
    grid->refreshForChunk (in, view);
    EXPECT_FALSE (orderIsIdentity());

    in.seenWindowSizeIdx = 17.8f; // back to the knob's own value
    grid->refreshForChunk (in, view);
    EXPECT_EQ (grid->windowSizeOverride.load(), -1);
    EXPECT_EQ (grid->sliceCount, 640);
    EXPECT_TRUE (orderIsIdentity());
}

TEST_F (RefreshFixture, ModulatedManualCountIsClampedAndImposed)
{
    raw.winSyncMode = 1;
    in.raw = raw;
    in.seenWinSyncMode = 1;
    in.seenManualWindows = 900.0f;
    grid->refreshForChunk (in, view);
    // 900 is limited to 512 and then differs from the stored count, so it is imposed as an
    // override and the grid is cut again.
    EXPECT_EQ (grid->manualWindowsOverride.load(), 512);
    EXPECT_EQ (grid->sliceCount, 512);
}

TEST_F (RefreshFixture, ARequestedRebuildHappensOnTheNextChunk)
{
    raw.windowSizeIdx = 9;
    in.raw = raw;
    // The seen index matches the new stored one, so no override is involved and the rebuild comes
    // from the flag. The refresh clears the flag, so one request gives one rebuild.
    in.seenWindowSizeIdx = 9;
    grid->rebuildRequested = true;
    grid->refreshForChunk (in, view);
    EXPECT_FALSE (grid->rebuildRequested.load());
    EXPECT_EQ (grid->sliceCount, 40);
}
} // namespace
