// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "engine/TempoEstimate.h"

#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

namespace
{
//==============================================================================
// The estimate written out the slow, obvious way, used as the reference the fast one
// must agree with exactly.
namespace reference
{
std::vector<double> curve (const juce::AudioBuffer<float>& buffer, double rate)
{
    const int n = (int) std::min ((juce::int64) (rate * 60.0), (juce::int64) buffer.getNumSamples());
    std::vector<double> c;
    double previous = 0.0;

    for (int k = 0; 256 * (k + 1) < n; ++k)
    {
        double squares = 0.0;

        for (int i = 0; i < 256; ++i)
        {
            const double v = buffer.getSample (0, 256 * k + i);
            squares += v * v;
        }

        const double rms = std::sqrt (squares / 256.0);
        c.push_back (std::max (rms - previous, 0.0));
        previous = rms;
    }

    return c;
}

// One beat of a tempo in curve values, and the lag of beat k: each rounded on its own.
float beat (float tempo, float hop) { return 60.0f / (tempo * hop); }

int lagOfBeat (int k, float beatLength)
{
    return k == 1 ? (int) std::round (beatLength) : (int) std::round ((double) k * (double) beatLength);
}

std::optional<double> score (const std::vector<double>& c, float beatLength, bool oddBeatsOnly = false)
{
    const int count = (int) c.size();
    const int m = lagOfBeat (1, beatLength);

    if (m < 2 || m >= count)
        return std::nullopt;

    double sum = 0.0;
    double pairs = 0.0;

    for (int k = 1; lagOfBeat (k, beatLength) < count; ++k)
    {
        if (oddBeatsOnly && k % 2 == 0)
            continue;

        for (int i = 0; i + lagOfBeat (k, beatLength) < count; ++i)
        {
            sum += c[(size_t) i] * c[(size_t) (i + lagOfBeat (k, beatLength))];
            pairs += 1.0;
        }
    }

    return sum / pairs;
}

float estimate (const juce::AudioBuffer<float>& buffer, double rate)
{
    if (buffer.getNumSamples() < 2048 || (juce::int64) (rate * 60.0) <= 256)
        return 0.0f;

    auto c = curve (buffer, rate);

    if (c.empty() || *std::max_element (c.begin(), c.end()) < 1.0e-6)
        return 0.0f;

    const double largest = *std::max_element (c.begin(), c.end());

    for (auto& v : c)
        v /= largest;

    const float hop = 256.0f / (float) rate;
    float best = 120.0f;
    double bestScore = -1.0;

    for (float t = 60.0f; t <= 240.0f; t += 0.5f)
        if (auto s = score (c, beat (t, hop)); s && *s > bestScore)
        {
            best = t;
            bestScore = *s;
        }

    if (best * 2.0f <= 240.0f)
        if (auto s = score (c, beat (best * 2.0f, hop), true); s && *s >= 0.85 * bestScore)
            return best * 2.0f;

    return best;
}
} // namespace reference

//==============================================================================
// Clicks one 256-frame block long and aligned to blocks: the onset curve is exactly the
// click amplitudes (over the loudest) at the click blocks and 0 everywhere else.
juce::AudioBuffer<float> blockClicks (int curveLength, const std::vector<int>& clickBlocks,
                                      const std::vector<float>& amplitudes = { 1.0f })
{
    juce::AudioBuffer<float> buffer (1, curveLength * 256 + 1); // curveLength whole blocks end before the last frame
    buffer.clear();

    for (size_t j = 0; j < clickBlocks.size(); ++j)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (0, clickBlocks[j] * 256 + i, amplitudes[j % amplitudes.size()]);

    return buffer;
}

std::vector<int> every (int period, int curveLength)
{
    std::vector<int> blocks;

    for (int k = 0; k < curveLength; k += period)
        blocks.push_back (k);

    return blocks;
}

// A click track as a drum machine makes it: a short decaying noise burst on every beat,
// wherever the beat falls between blocks.
juce::AudioBuffer<float> noiseClickTrack (double tempo, double rate, double seconds, unsigned seed)
{
    juce::AudioBuffer<float> buffer (1, (int) (rate * seconds));
    buffer.clear();
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double beat = 60.0 * rate / tempo;
    const int burst = (int) (0.02 * rate);

    for (double start = 0.0; start < buffer.getNumSamples(); start += beat)
        for (int i = 0; i < burst && (int) start + i < buffer.getNumSamples(); ++i)
            buffer.setSample (0, (int) start + i, noise (random) * std::exp (-5.0f * (float) i / (float) burst));

    return buffer;
}

juce::AudioBuffer<float> noise (int frames, float level, unsigned seed)
{
    juce::AudioBuffer<float> buffer (1, frames);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> value (-level, level);

    for (int i = 0; i < frames; ++i)
        buffer.setSample (0, i, value (random));

    return buffer;
}

//==============================================================================
// At 51200 Hz one curve value lasts exactly 5 ms, so a tempo T has the lag 12000 / T,
// rounded. Clicks every P blocks then have their best score at lag P; the estimate is the
// slowest swept tempo of that lag, unless the doubling rule applies.
struct ExactCase
{
    const char* label;
    friend void PrintTo (const ExactCase& c, std::ostream* os) { *os << c.label; }
    int curveLength;
    std::vector<int> clickBlocks;
    std::vector<float> amplitudes;
    float expected;
};

class TempoOnBlockClicks : public ::testing::TestWithParam<ExactCase> {};

TEST_P (TempoOnBlockClicks, findsTheLagOfTheClicks)
{
    const auto& c = GetParam();
    const auto buffer = blockClicks (c.curveLength, c.clickBlocks, c.amplitudes);

    EXPECT_EQ (estimateTempo (buffer, 51200.0), c.expected);
    EXPECT_EQ (reference::estimate (buffer, 51200.0), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Clicks, TempoOnBlockClicks,
    ::testing::Values (
        // lag 150: only 80.0 rounds to it; twice the lag (40 bpm) is below the sweep.
        ExactCase { "every150Blocks", 4000, every (150, 4000), { 1.0f }, 80.0f },
        ExactCase { "every125Blocks", 4000, every (125, 4000), { 1.0f }, 96.0f },
        ExactCase { "every120Blocks", 4000, every (120, 4000), { 1.0f }, 100.0f },
        // lag 109: 110.0 and 110.5 both round to it and score the same; the slower wins.
        ExactCase { "tieGoesToTheSlowest", 4000, every (109, 4000), { 1.0f }, 110.0f },
        // three clicks 100 blocks apart: 119.5, 120 and 120.5 all round their first beat to
        // lag 100, but only 120 puts the second beat on 200 (119.5 and 120.5 give 201 and 199);
        // 60 (lag 200) scores lower and 239 (lag 50) under half as well.
        ExactCase { "threeClicksOnlyTheExactTempo", 1000, { 0, 100, 200 }, { 1.0f }, 120.0f },
        // loud and softer clicks alternating 80 blocks apart repeat exactly every 160: the best
        // is 75 (lag 160, products 1 and 0.64); the beats 150 adds in between (lag 80, 240,
        // ..., products 0.8) score 98 % of it, so the estimate doubles.
        ExactCase { "accentedClicksDouble", 4000, every (80, 4000), { 1.0f, 0.8f }, 150.0f },
        // with the clicks in between at half the level, the beats 150 adds (products 0.5) score
        // 80 % of 75's (1 and 0.25): they stay off-beats.
        ExactCase { "halfLevelOffBeatsStayOffBeats", 4000, every (80, 4000), { 1.0f, 0.5f }, 75.0f },
        // three clicks 40 blocks apart: only lag 80 (149.5 to 150.5) has a score in the
        // sweep; 299 bpm (lag 40) would score higher still, but a best above 120 never doubles.
        ExactCase { "neverDoubledAbove120", 1000, { 0, 40, 80 }, { 1.0f }, 149.5f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (TempoEstimate, fasterTempoScoreExistsButBestAbove120StaysUndoubled)
{
    // The case above, checked against the rule itself: twice the best is out of the sweep
    // though its lag scores well above 85 % of the best.
    const auto buffer = blockClicks (1000, { 0, 40, 80 });
    auto curve = reference::curve (buffer, 51200.0);
    const float hop = 256.0f / 51200.0f;
    const auto best = reference::score (curve, reference::beat (149.5f, hop));
    const auto twice = reference::score (curve, reference::beat (299.0f, hop));

    ASSERT_TRUE (best && twice);
    ASSERT_GE (*twice, 0.85 * *best);
    EXPECT_EQ (estimateTempo (buffer, 51200.0), 149.5f);
}

//==============================================================================
// A drum-like loop: a kick with a falling pitch on every beat, a snare on beats 2 and 4 and
// a closed hi-hat on every eighth, over a faint noise floor.
juce::AudioBuffer<float> drumLoop (double tempo, double rate, double seconds, unsigned seed)
{
    juce::AudioBuffer<float> buffer (1, (int) (rate * seconds));
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const double beat = 60.0 * rate / tempo;
    constexpr double twoPi = 6.283185307179586;
    float* out = buffer.getWritePointer (0);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
        out[i] = 0.005f * noise (random);

    const auto hit = [&] (double start, double length, const auto& voice)
    {
        for (int i = 0; i < (int) (length * rate) && (int) start + i < buffer.getNumSamples(); ++i)
            out[(int) start + i] += voice ((double) i / rate);
    };

    int eighth = 0;
    for (double start = 0.0; start < buffer.getNumSamples(); start += beat / 2.0, ++eighth)
    {
        if (eighth % 2 == 0)
            hit (start, 0.25, [] (double t) { return (float) (0.8 * std::exp (-12.0 * t) * std::sin (twoPi * (50.0 * t + 60.0 * (1.0 - std::exp (-30.0 * t)) / 30.0))); });
        if (eighth % 4 == 2)
            hit (start, 0.15, [&] (double t) { return (float) (0.5 * std::exp (-25.0 * t)) * noise (random); });
        hit (start, 0.04, [&] (double t) { return (float) (0.15 * std::exp (-90.0 * t)) * noise (random); });
    }

    return buffer;
}

enum class Material { clicks, drums };

struct TrackCase
{
    Material material;
    double tempo;
    double rate;
    // The beat is an odd number of half blocks long and half the tempo a whole number of
    // blocks: every other beat's lag is then half a block off, which costs the tempo more
    // than the 15 % the doubling rule allows against its half.
    bool halfAccepted = false;
};

void PrintTo (const TrackCase& c, std::ostream* os)
{
    *os << (c.material == Material::clicks ? "clicks " : "drums ") << c.tempo << " bpm at " << c.rate << " Hz";
}

class TempoOnTracks : public ::testing::TestWithParam<TrackCase> {};

TEST_P (TempoOnTracks, findsTheTempoWithinTheSweepsResolution)
{
    // 30 s of beats at tempos whose beats are not whole numbers of 256-frame blocks (nor of
    // 64-sample chunks), so any rounding error in the lags would add up beat after beat.
    const auto& c = GetParam();
    const auto buffer = c.material == Material::clicks ? noiseClickTrack (c.tempo, c.rate, 30.0, (unsigned) (c.tempo * 2.0))
                                                       : drumLoop (c.tempo, c.rate, 30.0, (unsigned) (c.tempo * 2.0));
    const float estimate = estimateTempo (buffer, c.rate);
    if (c.halfAccepted && std::abs (estimate - c.tempo / 2.0) <= 0.5)
        return;
    EXPECT_NEAR (estimate, c.tempo, 0.5);
}

std::vector<TrackCase> trackCases()
{
    std::vector<TrackCase> cases;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double tempo : { 70.0, 76.0, 82.5, 88.0, 93.0, 100.0, 104.5, 110.0, 117.0, 120.0, 123.5, 128.0, 133.0,
                              140.0, 146.5, 152.0, 160.0, 167.0, 174.0 })
            for (auto material : { Material::clicks, Material::drums })
            {
                const double blocksPerBeat = 60.0 * rate / tempo / 256.0;
                const bool halfBlockBeat = blocksPerBeat != std::floor (blocksPerBeat)
                                        && 2.0 * blocksPerBeat == std::floor (2.0 * blocksPerBeat);
                cases.push_back ({ material, tempo, rate, halfBlockBeat && tempo / 2.0 >= 60.0 });
            }
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Tracks, TempoOnTracks, ::testing::ValuesIn (trackCases()),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              char name[64];
                              const int tenths = (int) std::lround (c.tempo * 10.0);
                              std::snprintf (name, sizeof name, tenths % 10 != 0 ? "%s%d_%dbpmAt%d" : "%s%dbpmAt%d",
                                             c.material == Material::clicks ? "clicks" : "drums", tenths / 10,
                                             tenths % 10 != 0 ? tenths % 10 : (int) c.rate, (int) c.rate);
                              return std::string (name);
                          });

TEST (TempoEstimate, agreesWithTheDefinitionOnBeatsBetweenBlocks)
{
    // The shared product sums of the fast scoring against the definition, on material whose
    // beats fall between blocks.
    for (double rate : { 44100.0, 96000.0 })
        for (double tempo : { 93.0, 146.5 })
        {
            const auto buffer = drumLoop (tempo, rate, 12.0, 5u);
            EXPECT_EQ (estimateTempo (buffer, rate), reference::estimate (buffer, rate)) << tempo << " bpm at " << rate << " Hz";
        }
}

//==============================================================================
struct NoEstimateCase
{
    const char* label;
    friend void PrintTo (const NoEstimateCase& c, std::ostream* os) { *os << c.label; }
    juce::AudioBuffer<float> buffer;
    double rate;
};

juce::AudioBuffer<float> silence (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    buffer.clear();
    return buffer;
}

juce::AudioBuffer<float> clicksAfterTheFirstMinute()
{
    // 90 s at 8 kHz: silent for 60 s, then clicks; only the first minute is examined.
    auto buffer = silence (1, 90 * 8000);
    const auto clicks = noiseClickTrack (120.0, 8000.0, 30.0, 3);
    buffer.copyFrom (0, 60 * 8000, clicks, 0, 0, clicks.getNumSamples());
    return buffer;
}

juce::AudioBuffer<float> clicksOnTheSecondChannelOnly()
{
    auto buffer = silence (2, 10 * 51200);
    const auto clicks = noiseClickTrack (120.0, 51200.0, 10.0, 4); // 100 blocks a beat
    buffer.copyFrom (1, 0, clicks, 0, 0, clicks.getNumSamples());
    return buffer;
}

class TempoNone : public ::testing::TestWithParam<NoEstimateCase> {};

TEST_P (TempoNone, givesZero)
{
    EXPECT_EQ (estimateTempo (GetParam().buffer, GetParam().rate), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (
    None, TempoNone,
    ::testing::Values (
        NoEstimateCase { "silence",                 silence (2, 10 * 44100), 44100.0 },
        NoEstimateCase { "onsetsBelowOneMillionth", noise (10 * 44100, 5.0e-7f, 1), 44100.0 },
        NoEstimateCase { "fewerThan2048Frames",     noise (2047, 0.5f, 2), 44100.0 },
        NoEstimateCase { "noChannels",              juce::AudioBuffer<float> (0, 0), 44100.0 },
        NoEstimateCase { "256FramesAMinute",        noise (4096, 0.5f, 5), 256.0 / 60.0 },
        NoEstimateCase { "justOver256TruncatesTo256", noise (4096, 0.5f, 6), 256.9 / 60.0 },
        NoEstimateCase { "clicksAfterTheFirstMinute", clicksAfterTheFirstMinute(), 8000.0 },
        NoEstimateCase { "clicksOnlyOnChannel1",    clicksOnTheSecondChannelOnly(), 51200.0 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (TempoEstimate, absurdRateHasNoLagThatFitsAndGives120)
{
    // Curve values of a fraction of a nanosecond: every swept lag is far longer than the curve.
    EXPECT_EQ (estimateTempo (noise (4096, 0.5f, 8), 1.0e30), 120.0f);
}

TEST (TempoEstimate, curveShorterThanEveryLagGives120)
{
    // 2048 frames at 44.1 kHz make 7 curve values; the sweep's lags run from 43 to 172.
    EXPECT_EQ (estimateTempo (noise (2048, 0.5f, 7), 44100.0), 120.0f);
}

TEST (TempoEstimate, readsChannel0Only)
{
    auto buffer = clicksOnTheSecondChannelOnly();
    juce::AudioBuffer<float> swapped (2, buffer.getNumSamples());
    swapped.copyFrom (0, 0, buffer, 1, 0, buffer.getNumSamples());
    swapped.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());

    EXPECT_NEAR (estimateTempo (swapped, 51200.0), 120.0f, 2.4f);
}

TEST (TempoEstimate, agreesWithTheDefinitionOnNoiseAtManyRates)
{
    // Unstructured material has no clear tempo, so this checks the fast lag scoring and the
    // sweep against the definition, not any musical answer.
    for (double rate : { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0, 96000.0 })
        for (unsigned seed : { 11u, 12u })
        {
            auto buffer = noise ((int) (rate * 8.0), 0.5f, seed);

            // Loudness steps so the onset curve is not flat.
            std::mt19937 random (seed);
            std::uniform_real_distribution<float> gain (0.0f, 1.0f);

            for (int start = 0; start < buffer.getNumSamples(); start += 1000)
                buffer.applyGain (0, start, std::min (1000, buffer.getNumSamples() - start), gain (random));

            EXPECT_EQ (estimateTempo (buffer, rate), reference::estimate (buffer, rate)) << rate << " Hz, seed " << seed;
        }
}
} // namespace
