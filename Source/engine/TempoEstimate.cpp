// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempoEstimate.h"
#include "TargetClones.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

// The vectors here stay inside their functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace
{
constexpr int blockFrames = 256;
constexpr int minimumFrames = 2048;
constexpr float slowestTempo = 60.0f;
constexpr float fastestTempo = 240.0f;
constexpr float tempoStep = 0.5f;
constexpr double doublingShare = 0.85;

// The sum of the squares of one block's frames, in eight running sums as sumOfProducts.
[[gnu::always_inline]] inline double sumOfSquaresBody (const float* block) noexcept
{
    constexpr int lanes = 8;
    double s[lanes] {};

    for (int i = 0; i < blockFrames; i += lanes)
        for (int j = 0; j < lanes; ++j)
            s[j] += (double) block[i + j] * (double) block[i + j];

    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]));
}

QUILL_BUILT_FOR_AVX2 (double, sumOfSquares, (const float* block), (block))

// Rises in block loudness: one value per whole 256-frame block that ends before `frames`.
std::vector<double> onsetCurve (const float* samples, int frames)
{
    const int count = (frames - 1) / blockFrames;
    std::vector<double> curve ((size_t) std::max (count, 0));
    double previousRms = 0.0;

    for (int k = 0; k < count; ++k)
    {
        const double rms = std::sqrt (sumOfSquares (samples + (size_t) k * blockFrames) / blockFrames);
        curve[(size_t) k] = std::max (rms - previousRms, 0.0);
        previousRms = rms;
    }

    return curve;
}

// A lag in curve values rounded to the nearest whole one, halves away from zero. Lags too
// long for an int (absurd file rates) are longer than any curve, so they fit none.
template <typename Real>
int roundedLag (Real lag)
{
    const Real rounded = std::round (lag);
    return rounded < (Real) 2.0e9 ? (int) rounded : std::numeric_limits<int>::max();
}

// One beat of a tempo in curve values.
float beatLength (float tempo, float hop)
{
    return 60.0f / (tempo * hop);
}

using Doubles = double __attribute__ ((vector_size (32)));

inline Doubles loadDoubles (const double* p) noexcept
{
    Doubles v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

// Sums of products of the curve with itself at four neighbouring lags m..m+3: out[d] is the
// sum of a[i] x a[i + m + d] over i below n - d, with b = a + m and n = count - m. Each sum
// runs in eight partial sums (one per i modulo 8, added up in a fixed order at the end), so
// every build adds in the same order and gets the same bits; the four lags share the loads of
// a. Lags past the curve's end (d >= n) get 0.
[[gnu::always_inline]] inline void sumsOfProductsBody (const double* a, const double* b, int n, double* out) noexcept
{
    constexpr int lanes = 8, lags = 4;
    // Partial sums i modulo 8 = 0..3 in the first vector of a lag, 4..7 in the second.
    Doubles low[lags] {}, high[lags] {};
    const int common = std::max (n - (lags - 1), 0);
    const int whole = common - common % lanes;
    int i = 0;

    for (; i < whole; i += lanes)
    {
        const Doubles a0 = loadDoubles (a + i), a1 = loadDoubles (a + i + 4);
        for (int d = 0; d < lags; ++d)
        {
            low[d] += a0 * loadDoubles (b + i + d);
            high[d] += a1 * loadDoubles (b + i + d + 4);
        }
    }

    for (int d = 0; d < lags; ++d)
    {
        double t[lanes];
        __builtin_memcpy (t, &low[d], sizeof low[d]);
        __builtin_memcpy (t + 4, &high[d], sizeof high[d]);

        for (int k = i; k < n - d; ++k)
            t[k % lanes] += a[k] * b[k + d];

        out[d] = ((t[0] + t[4]) + (t[1] + t[5])) + ((t[2] + t[6]) + (t[3] + t[7]));
    }
}

QUILL_BUILT_FOR_AVX2 (void, sumsOfProducts, (const double* a, const double* b, int n, double* out), (a, b, n, out))

// Autocorrelation scores of the onset curve. The sum of products at each lag is computed
// once and shared by every tempo whose beats need it.
class LagScores
{
public:
    explicit LagScores (const std::vector<double>& c)
        : curve (c), count ((int) c.size()), products ((size_t) count, 0.0), needed ((size_t) count, false),
          known ((size_t) count, false)
    {
    }

    // Marks the lags that score (beat) will read.
    void need (float beat)
    {
        if (const int lag = roundedLag (beat); lag < 2 || lag >= count)
            return;

        for (int k = 1, m = roundedLag (beat); m < count; m = roundedLag ((double) ++k * (double) beat))
            needed[(size_t) m] = true;
    }

    // Works out the product sums of every lag marked, four neighbouring lags at a time (the
    // sum of a lag comes out the same whichever group it is worked out in).
    void computeNeeded()
    {
        for (int m = 0; m < count;)
        {
            if (needed[(size_t) m] && ! known[(size_t) m])
            {
                computeFrom (m);
                m += 4;
            }
            else
            {
                ++m;
            }
        }
    }

    // Mean of curve[i] * curve[i + m] over the lag m of every beat k that fits on the curve
    // (with oddBeatsOnly, of beats 1, 3, 5, ... only) and every i that keeps i + m on the
    // curve; nothing when the first beat does not fit. Each beat's lag is rounded on its own,
    // round (k x beat), so a beat that is not a whole number of curve values long stays in
    // phase however far the curve reaches.
    std::optional<double> score (float beat, bool oddBeatsOnly = false)
    {
        const int lag = roundedLag (beat);

        if (lag < 2 || lag >= count)
            return std::nullopt;

        double sum = 0.0;
        double pairs = 0.0;

        for (int k = 1, m = lag; m < count; m = roundedLag ((double) ++k * (double) beat))
        {
            if (oddBeatsOnly && k % 2 == 0)
                continue;

            sum += productSum (m);
            pairs += (double) (count - m);
        }

        return sum / pairs;
    }

private:
    double productSum (int m)
    {
        if (! known[(size_t) m])
            computeFrom (m);

        return products[(size_t) m];
    }

    void computeFrom (int m)
    {
        double four[4];
        sumsOfProducts (curve.data(), curve.data() + m, count - m, four);

        for (int d = 0; d < 4 && m + d < count; ++d)
        {
            products[(size_t) (m + d)] = four[d];
            known[(size_t) (m + d)] = true;
        }
    }

    const std::vector<double>& curve;
    const int count;
    std::vector<double> products;
    std::vector<bool> needed;
    std::vector<bool> known;
};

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

    const int steps = (int) ((fastestTempo - slowestTempo) / tempoStep);

    for (int s = 0; s <= steps; ++s)
        scores.need (beatLength (slowestTempo + tempoStep * (float) s, hop));

    scores.computeNeeded();

    float best = 120.0f;
    double bestScore = -1.0;

    for (int s = 0; s <= steps; ++s)
    {
        const float tempo = slowestTempo + tempoStep * (float) s;

        if (auto score = scores.score (beatLength (tempo, hop)); score && *score > bestScore)
        {
            best = tempo;
            bestScore = *score;
        }
    }

    // Every even beat of the doubled tempo is a beat of the best one: it is judged on the beats
    // it adds, its odd ones, which fall between the best tempo's beats.
    const float doubled = best * 2.0f;

    if (doubled <= fastestTempo)
        if (auto score = scores.score (beatLength (doubled, hop), true); score && *score >= doublingShare * bestScore)
            return doubled;

    return best;
}
