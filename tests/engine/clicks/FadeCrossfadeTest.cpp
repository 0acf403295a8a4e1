// SPDX-License-Identifier: GPL-3.0-or-later
// Jumps of the read position are crossfaded, and the sound being left keeps the position-fade
// gain of where it is read, so a jump into a fade is hidden like any other. (Taking the fade of
// the new position alone made "krakow" click ~0.2 s into every note: its players run past the
// end of the first window's grain and wrap back to the loop start, inside its 1.167 % fade-in.)
// A retrigger or a steal starts a new grain phase, and with it the blur ramp from zero; the
// sound being left keeps its own blur gain through the crossfade, so that is no cut either.
#include "ClickFixture.h"

namespace
{
struct WrapCase
{
    const char* name;
    float fadeIn;     // percent of the sample
    bool expectClick; // a one-sample step of more than 0.3 at the wrap
};

void PrintTo (const WrapCase& c, std::ostream* os) { *os << c.name; }

struct GrainWrap : ClickFixture, ::testing::WithParamInterface<WrapCase> {};

TEST_P (GrainWrap, IntoAFadeCutsTheSoundItCrossfadesFrom)
{
    const auto& c = GetParam();
    // Grain looping with blur: a grain of 90 % of the first window (frames 0..10799); at note 55
    // the player reads 1.498 frames per sample, so it wraps back to frame 0 after 7208 samples,
    // long before the window step at 12000.
    params.grainSize = 90.0f;
    params.crossfade = 11.0f;
    params.fadeIn = c.fadeIn;
    start();
    noteOn (55);
    render (11000);

    const double playbackRate = std::exp2 (7.0 / 12.0);
    const auto wrapAt = (size_t) std::ceil (10799.0 / playbackRate);

    // Steps other than at the wrap: the blur and the fade-in ramps move by far less than 0.01 a sample.
    float step = 0.0f;
    size_t at = 0;
    for (size_t i = 100; i < out.size(); ++i)
        if (const float d = std::abs (out[i] - out[i - 1]); d > step)
        {
            step = d;
            at = i;
        }

    if (c.expectClick)
    {
        EXPECT_GT (step, 0.3f);
        EXPECT_NEAR ((double) at, (double) wrapAt, 2.0) << "the step is the grain wrap";
    }
    else
    {
        EXPECT_LT (step, 0.01f) << "the crossfade hides the wrap";
    }
}

const WrapCase wrapCases[] = {
    { "noFade", 0.0f, false },
    // The fade gain at frame 0 is 0, but the sound crossfaded from keeps its own.
    { "fadeInOverTheFirstWindow", 12.5f, false },
};

INSTANTIATE_TEST_SUITE_P (Clicks, GrainWrap, ::testing::ValuesIn (wrapCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

struct RetriggerCase
{
    const char* name;
    float blur, fadeIn;
    bool expectClick; // a one-sample step of more than 0.3 after the retrigger
};

void PrintTo (const RetriggerCase& c, std::ostream* os) { *os << c.name; }

struct Retrigger : ClickFixture, ::testing::WithParamInterface<RetriggerCase> {};

TEST_P (Retrigger, InTheMiddleOfAWindow)
{
    const auto& c = GetParam();
    // Note 48 reads one frame a sample; half way through the first window step (full blur gain,
    // past a 5 % fade-in) the same note starts again: the voice is retriggered and the old sound
    // crossfades over 5 ms from frame 6000 back to frame 0.
    params.grainSize = 100.0f;
    params.crossfade = c.blur;
    params.fadeIn = c.fadeIn;
    start();
    noteOn (48);
    render (6016);
    const size_t before = out.size();
    noteOn (48);
    render (512);

    const float step = largestStep (before - 1);
    if (c.expectClick)
        EXPECT_GT (step, 0.3f);
    else
        EXPECT_LT (step, 0.01f);
}

const RetriggerCase retriggerCases[] = {
    { "crossfadeAlone", 0.0f, 0.0f, false },
    // The new grain phase starts the blur ramp from 0; the old sound fades out at its own blur gain.
    { "blurRestartsAtZero", 11.0f, 0.0f, false },
    { "fullBlur", 100.0f, 0.0f, false },
    // Frame 0 lies at the start of the fade-in (gain 0); the old sound fades out with its own gain.
    { "fadeInAtTheNewPosition", 0.0f, 5.0f, false },
    { "blurAndFadeIn", 11.0f, 5.0f, false },
};

INSTANTIATE_TEST_SUITE_P (Clicks, Retrigger, ::testing::ValuesIn (retriggerCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

struct Steal : ClickFixture, ::testing::WithParamInterface<float> {};

TEST_P (Steal, OfVoiceZeroByANinthNoteCrossfades)
{
    // Eight notes fill the voices; half way through the first window step a ninth note steals
    // voice 0, whose old sound fades out over 5 ms while the new one starts its blur ramp.
    params.grainSize = 100.0f;
    params.crossfade = GetParam();
    params.envSustain = 0.125f; // eight voices stay within full scale
    start();
    for (int note = 48; note < 56; ++note)
        noteOn (note);
    render (6016);
    const size_t before = out.size();
    noteOn (60);
    ASSERT_EQ (engine->player (0, 0).note, 60);
    ASSERT_GT (engine->player (0, 0).crossfadeCount, 0);
    render (512);

    // The other voices' own slopes stay well below this.
    EXPECT_LT (largestStep (before - 1), 0.02f);
}

INSTANTIATE_TEST_SUITE_P (Clicks, Steal, ::testing::Values (0.0f, 11.0f, 50.0f, 100.0f));
} // namespace
