// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempoEstimate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr int blockFrames = 256;
constexpr int minimumFrames = 2048;
constexpr float slowestTempo = 60.0f;
constexpr float fastestTempo = 240.0f;
constexpr float tempoStep = 0.5f;
constexpr double doublingShare = 0.85;

// Rises in block loudness: one value per whole 256-frame block that ends before `frames`.
std::vector<double> onsetCurve (const float* samples, int frames)
{
    const int count = (frames - 1) / blockFrames;
    std::vector<double> curve ((size_t) std::max (count, 0));
    double previousRms = 0.0;

    for (int k = 0; k < count; ++k)
    {
        const float* block = samples + (size_t) k * blockFrames;
        double sumOfSquares = 0.0;

        for (int i = 0; i < blockFrames; ++i)
            sumOfSquares += (double) block[i] * (double) block[i];

        const double rms = std::sqrt (sumOfSquares / blockFrames);
        curve[(size_t) k] = std::max (rms - previousRms, 0.0);
        previousRms = rms;
    }

    return curve;
}

// Autocorrelation scores of the onset curve. The sum of products at each lag is computed
// once and shared by every tempo whose lag, or one of its multiples, needs it.
class LagScores
{
public:
    explicit LagScores (const std::vector<double>& c)
        : curve (c), count ((int) c.size()), products ((size_t) count, 0.0), known ((size_t) count, false)
    {
    }

    // Mean of curve[i] * curve[i + m] over every multiple m of `lag` below the curve's
    // length and every i that keeps i + m on the curve; nothing when the lag does not fit.
    std::optional<double> score (int lag)
    {
        if (lag < 2 || lag >= count)
            return std::nullopt;

        double sum = 0.0;
        double pairs = 0.0;

        for (int m = lag; m < count; m += lag)
        {
            sum += productSum (m);
            pairs += (double) (count - m);
        }

        return sum / pairs;
    }

private:
    double productSum (int m)
    {
        if (! known[(size_t) m])
        {
            const double* a = curve.data();
            const double* b = curve.data() + m;
            const int n = count - m;
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            int i = 0;

            for (; i + 4 <= n; i += 4)
            {
                s0 += a[i] * b[i];
                s1 += a[i + 1] * b[i + 1];
                s2 += a[i + 2] * b[i + 2];
                s3 += a[i + 3] * b[i + 3];
            }

            for (; i < n; ++i)
                s0 += a[i] * b[i];

            products[(size_t) m] = (s0 + s1) + (s2 + s3);
            known[(size_t) m] = true;
        }

        return products[(size_t) m];
    }

    const std::vector<double>& curve;
    const int count;
    std::vector<double> products;
    std::vector<bool> known;
};

// The curve lag of a tempo: one beat in curve values, rounded half away from zero.
// Lags too long for an int (absurd file rates) are longer than any curve, so they get none.
int lagFor (float tempo, float hop)
{
    const float lag = std::round (60.0f / (tempo * hop));
    return lag < 2.0e9f ? (int) lag : std::numeric_limits<int>::max();
}
} // namespace

float estimateTempo (const juce::AudioBuffer<float>& buffer, double fileRate)
{
    const int frames = buffer.getNumSamples();

    if (buffer.getNumChannels() < 1 || frames < minimumFrames || ! std::isfinite (fileRate))
        return 0.0f;

    // The examined span is the first minute, counted in whole frames (truncated).
    const double framesPerMinute = fileRate * 60.0;

    if (! (framesPerMinute > (double) blockFrames))
        return 0.0f;

    const auto wholeFramesPerMinute = framesPerMinute >= 9.0e18 ? std::numeric_limits<juce::int64>::max()
                                                                : (juce::int64) framesPerMinute;

    if (wholeFramesPerMinute <= blockFrames)
        return 0.0f;

    const int examined = (int) std::min (wholeFramesPerMinute, (juce::int64) frames);

    auto curve = onsetCurve (buffer.getReadPointer (0), examined);

    if (curve.empty())
        return 0.0f;

    const double largest = *std::max_element (curve.begin(), curve.end());

    if (largest < 1.0e-6)
        return 0.0f;

    for (auto& value : curve)
        value /= largest;

    const float hop = (float) blockFrames / (float) fileRate;
    LagScores scores (curve);

    float best = 120.0f;
    double bestScore = -1.0;
    const int steps = (int) ((fastestTempo - slowestTempo) / tempoStep);

    for (int s = 0; s <= steps; ++s)
    {
        const float tempo = slowestTempo + tempoStep * (float) s;

        if (auto score = scores.score (lagFor (tempo, hop)); score && *score > bestScore)
        {
            best = tempo;
            bestScore = *score;
        }
    }

    const float doubled = best * 2.0f;

    if (doubled <= fastestTempo)
        if (auto score = scores.score (lagFor (doubled, hop)); score && *score >= doublingShare * bestScore)
            return doubled;

    return best;
}
