// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "engine/TempoEstimate.h"

#include <cmath>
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

int lag (float tempo, float hop) { return (int) std::round (60.0f / (tempo * hop)); }

std::optional<double> score (const std::vector<double>& c, int m)
{
    const int count = (int) c.size();

    if (m < 2 || m >= count)
        return std::nullopt;

    double sum = 0.0;
    double pairs = 0.0;

    for (int multiple = m; multiple < count; multiple += m)
        for (int i = 0; i + multiple < count; ++i)
        {
            sum += c[(size_t) i] * c[(size_t) (i + multiple)];
            pairs += 1.0;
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
        if (auto s = score (c, lag (t, hop)); s && *s > bestScore)
        {
            best = t;
            bestScore = *s;
        }

    if (best * 2.0f <= 240.0f)
        if (auto s = score (c, lag (best * 2.0f, hop)); s && *s >= 0.85 * bestScore)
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
        // three clicks 100 blocks apart: lag 100 (119.5, 120, 120.5) beats lag 200 (60) and
        // 239 (lag 50) scores under half as well, so the slowest of the three stays.
        ExactCase { "threeClicksTieAt120", 1000, { 0, 100, 200 }, { 1.0f }, 119.5f },
        // loud and soft clicks alternating 80 blocks apart repeat exactly every 160: the best
        // is 75 (lag 160) and 150 (lag 80) scores 90 % of it, so the estimate doubles.
        ExactCase { "accentedClicksDouble", 4000, every (80, 4000), { 1.0f, 0.5f }, 150.0f },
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
    const auto best = reference::score (curve, reference::lag (149.5f, hop));
    const auto twice = reference::score (curve, reference::lag (299.0f, hop));

    ASSERT_TRUE (best && twice);
    ASSERT_GE (*twice, 0.85 * *best);
    EXPECT_EQ (estimateTempo (buffer, 51200.0), 149.5f);
}

//==============================================================================
struct TrackCase
{
    double tempo;
    double rate;
};

void PrintTo (const TrackCase& c, std::ostream* os)
{
    *os << c.tempo << " bpm at " << c.rate << " Hz";
}

class TempoOnClickTracks : public ::testing::TestWithParam<TrackCase> {};

TEST_P (TempoOnClickTracks, landsWithinOneLagStepOfTheTrueTempo)
{
    // Every multiple of a whole-block lag is scored, so a beat that is not a whole number of
    // blocks long drifts out of phase over the sample; each rate here makes the beat exactly
    // a whole number of blocks (60 * rate / tempo = 256 * P), the bursts themselves falling
    // anywhere inside a block. The estimate is then the slowest tempo of lag P, or twice the
    // slowest of lag 2P: one lag step near 174 bpm is about 2.9 bpm, so 2 % covers both.
    const auto& c = GetParam();
    const auto buffer = noiseClickTrack (c.tempo, c.rate, 30.0, (unsigned) c.tempo);
    const float estimate = estimateTempo (buffer, c.rate);

    EXPECT_NEAR (estimate, c.tempo, 0.02 * c.tempo);
    EXPECT_EQ (estimate, reference::estimate (buffer, c.rate));
}

INSTANTIATE_TEST_SUITE_P (
    Tracks, TempoOnClickTracks,
    ::testing::Values (TrackCase { 90.0, 48000.0 },   // 125 blocks a beat
                       TrackCase { 100.0, 51200.0 },  // 120
                       TrackCase { 128.0, 32768.0 },  // 60
                       TrackCase { 140.0, 44800.0 },  // 75
                       TrackCase { 174.0, 44544.0 },  // 60
                       TrackCase { 75.0, 24000.0 },   // 75
                       TrackCase { 120.0, 61440.0 })); // 120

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
