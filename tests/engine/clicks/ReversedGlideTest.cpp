// SPDX-License-Identifier: GPL-3.0-or-later
// A slot that has never played remembers a rate of +1, so with glide on, the first backwards
// note of each voice first runs forwards, stops and turns round: in "porto" (start above end,
// glide 37 ms) this tape-reverse swoop at each fresh voice puts a slow lump of up to a quarter
// of full scale into the mix.
#include "ClickFixture.h"

namespace
{
struct FirstNote : ClickFixture {};

TEST_F (FirstNote, BackwardsWithGlideStartsForwardsAndTurnsRound)
{
    struct Case { float glide; bool runsForwardFirst; };
    const Case cases[] = { { 0.0f, false }, { 0.037f, true } };
    for (const auto& c : cases)
    {
        engine = std::make_unique<VoiceEngine>(); // a fresh engine: every slot's memory at +1
        engine->prepare (rate);
        out.clear();
        params.loopStart = 90.0f;
        params.loopEnd = 10.0f;
        params.playbackMode = 1.0f;
        params.glide = c.glide;
        start();
        noteOn (48);
        render (64);
        EXPECT_EQ (engine->player (0, 0).currentRate > 0.0, c.runsForwardFirst) << c.glide;
        render (64 * 74); // 0.1 s in all
        EXPECT_LT (engine->player (0, 0).currentRate, 0.0) << "the note ends up playing backwards";
    }
}
} // namespace
