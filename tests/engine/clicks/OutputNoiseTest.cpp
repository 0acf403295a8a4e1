// SPDX-License-Identifier: GPL-3.0-or-later
// Where "porto" reaches full scale and where its broadband hiss comes from: the output
// limiter's make-up gain, and the whole-sample steps of the diffusers' modulated delays.
#include <engine/AllPassDiffuser.h>
#include <engine/OutputStage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = 6.283185307179586;

// The limiter (threshold -1 dB) follows a 4:1 stage at -10 dB with a 2 ms attack and applies
// a fixed make-up of about +4.75 dB before its clip at 0 dB: quiet signals come out 1.75 times
// louder, a sudden burst above full scale sits at full scale until the first stage has caught
// up, and once it has, the same level stays clear of it. "porto" (four unison copies per note,
// summed without compensation, at 0 dB) feeds it peaks of up to 2.
TEST (OutputLimiter, ABurstAboveFullScaleClipsUntilTheFirstStageCatchesUp)
{
    OutputStage stage;
    stage.prepare (rate, 64);

    struct Case { float amplitude; int minClippedInOnset, maxClippedInOnset; };
    const Case cases[] = { { 0.3f, 0, 0 }, { 0.8f, 0, 0 }, { 1.2f, 10, 200 }, { 2.0f, 20, 400 } };
    for (const auto& c : cases)
    {
        stage.reset();
        std::vector<float> left, right;
        const int silence = 4800, burst = 14400; // 0.1 s, then 0.3 s of a 200 Hz tone
        for (int i = 0; i < silence + burst; ++i)
        {
            const float v = i < silence ? 0.0f : c.amplitude * (float) std::sin (twoPi * 200.0 * (i - silence) / rate);
            left.push_back (v);
            right.push_back (v);
        }
        for (int start = 0; start < (int) left.size(); start += 64)
        {
            float* channels[2] { left.data() + start, right.data() + start };
            stage.process (channels, 2, std::min (64, (int) left.size() - start), 0.0f, 1.0f, 1.0f);
        }

        int clippedInOnset = 0;
        for (int i = silence; i < silence + 960; ++i) // the first 20 ms of the burst
            clippedInOnset += std::abs (left[(size_t) i]) >= 0.9999f ? 1 : 0;
        float settledPeak = 0.0f;
        for (int i = silence + burst - 4800; i < silence + burst; ++i) // its last 0.1 s
            settledPeak = std::max (settledPeak, std::abs (left[(size_t) i]));

        EXPECT_GE (clippedInOnset, c.minClippedInOnset) << c.amplitude;
        EXPECT_LE (clippedInOnset, c.maxClippedInOnset) << c.amplitude;
        EXPECT_LT (settledPeak, 0.99f) << c.amplitude;
        if (c.amplitude < 0.316f) // below the first stage's threshold: the make-up alone
        {
            EXPECT_NEAR (settledPeak / c.amplitude, 1.75f, 0.08f);
        }
    }
}

// High-frequency residue of a signal: rms of its third difference over its rms. For a pure
// tone of normalised angular frequency w it is (2 sin(w / 2))^3.
double residue (const std::vector<float>& v, size_t from)
{
    double e = 0.0, s = 0.0;
    for (size_t i = std::max (from, (size_t) 3); i < v.size(); ++i)
    {
        const double t = (double) v[i] - 3.0 * v[i - 1] + 3.0 * v[i - 2] - v[i - 3];
        e += t * t;
        s += (double) v[i] * v[i];
    }
    return std::sqrt (e / std::max (s, 1.0e-30));
}

// Each comb's delay swings by 24 samples about 14 times a second and is truncated to whole
// samples, so its read jumps by one sample every few dozen samples: a pure 300 Hz tone comes
// out with broadband residue tens of dB above its own.
TEST (Diffuser, WholeSampleDelayStepsAddBroadbandResidue)
{
    const double tone = std::pow (2.0 * std::sin (twoPi * 300.0 / rate / 2.0), 3.0);
    for (const float feedback : { 0.1f, 0.33f, 0.8f })
    {
        AllPassDiffuser diffuser;
        std::vector<float> in (96000), wet (96000);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = 0.3f * (float) std::sin (twoPi * 300.0 * (double) i / rate);
        for (size_t start = 0; start < in.size(); start += 64)
            diffuser.process (in.data() + start, wet.data() + start, 64, std::min (0.98f * feedback, 0.97f));

        // Past the longest comb delay, so every comb is reading the tone.
        EXPECT_GT (residue (wet, 20000), 50.0 * tone) << feedback;
        EXPECT_LT (residue (in, 20000), 1.5 * tone);
    }
}
} // namespace
