// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/SVFilter.h"
#include "engine/TargetClones.h"

// The vector helpers in this file are all inlined, so the ABI note about AVX vectors passed by
// value on the baseline target does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "engine/EightFloats.h"
#include "engine/FastMath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

namespace
{
    // job.template operator()<Mode>() for the filter mode `mode` (any other value runs as the
    // 12 dB low-pass), so that each mode's loops are built with the mode fixed. Always inlined
    // with the job, so that the job runs in the build of its caller.
    template <typename Job>
    [[gnu::always_inline]] inline void forMode (int mode, Job&& job) noexcept
    {
        switch (mode)
        {
            case SVFilter::lowpass6:   job.template operator()<SVFilter::lowpass6>(); break;
            case SVFilter::lowpass24:  job.template operator()<SVFilter::lowpass24>(); break;
            case SVFilter::highpass6:  job.template operator()<SVFilter::highpass6>(); break;
            case SVFilter::highpass12: job.template operator()<SVFilter::highpass12>(); break;
            case SVFilter::highpass24: job.template operator()<SVFilter::highpass24>(); break;
            case SVFilter::bandpass:   job.template operator()<SVFilter::bandpass>(); break;
            case SVFilter::notch:      job.template operator()<SVFilter::notch>(); break;
            case SVFilter::lowpass12:
            default:                   job.template operator()<SVFilter::lowpass12>(); break;
        }
    }

    // A NaN cutoff or resonance would poison the states for good; take the lowest cutoff
    // and no resonance instead. Written with comparisons only so that runs vectorise.
    inline float usableCutoff (float fc) noexcept
    {
        fc = fc > 0.4998f ? 0.4998f : fc;
        return fc >= 0.0002f ? fc : 0.0002f;   // NaN fails the comparison
    }

    inline float usableResonance (float resonance) noexcept
    {
        return resonance < 0.9f ? resonance : (resonance >= 0.9f ? 0.9f : 0.0f);
    }

    struct Parts
    {
        float g, a1, a2, a3, onePole;
    };

    template <bool OnePole = true>
    inline Parts parts (float fc, float k) noexcept
    {
        Parts p;
        p.g = FastMath::tanPi (fc);
        p.a1 = 1.0f / (1.0f + p.g * (p.g + k));
        p.a2 = p.g * p.a1;
        p.a3 = p.g * p.a2;
        p.onePole = OnePole ? p.g / (1.0f + p.g) : 0.0f;
        return p;
    }

    // x, as a value the compiler cannot see through.
    [[gnu::always_inline]] inline float hidden (float x) noexcept
    {
        asm ("" : "+x" (x));
        return x;
    }

    inline float limitHz (float hz) noexcept
    {
        hz = hz < 20.0f ? 20.0f : hz;
        return hz > 20000.0f ? 20000.0f : hz;
    }

    inline float cutoffOpening (float baseHz, float level, float amount) noexcept
    {
        // level and amount are 0..1, well inside exp2's range; whatever a stray value gives
        // ends within [20, 20000] or as a NaN, which the coefficients turn into the lowest cutoff
        return limitHz (baseHz * FastMath::exp2 (level * amount * 5.0f));
    }
}

SVFilter::Coefficients SVFilter::Coefficients::make (float normalisedCutoff, float resonance) noexcept
{
    const float k = 2.0f - 1.9f * usableResonance (resonance);
    const auto p = parts (usableCutoff (normalisedCutoff), k);
    Coefficients c;
    c.g = p.g;
    c.k = k;
    c.a1 = p.a1;
    c.a2 = p.a2;
    c.a3 = p.a3;
    c.onePole = p.onePole;
    return c;
}

namespace
{
    // The fields of n coefficients, one array each (k the same for all), into n structures:
    // four samples at a time through a transposition of registers, each structure as a
    // store of its first four fields and one of its last two.
    [[gnu::always_inline]] inline void storeCoefficients (const float* g, float k, const float* a1, const float* a2,
                                                          const float* a3, const float* onePole,
                                                          SVFilter::Coefficients* out, int n) noexcept
    {
        static_assert (sizeof (SVFilter::Coefficients) == 6 * sizeof (float) && offsetof (SVFilter::Coefficients, a3) == 4 * sizeof (float));
        const __m128 kk = _mm_set1_ps (k);
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const __m128 vg = _mm_loadu_ps (g + i), va1 = _mm_loadu_ps (a1 + i), va2 = _mm_loadu_ps (a2 + i);
            const __m128 va3 = _mm_loadu_ps (a3 + i), vp = _mm_loadu_ps (onePole + i);
            const __m128 gkLow = _mm_unpacklo_ps (vg, kk), gkHigh = _mm_unpackhi_ps (vg, kk);
            const __m128 aLow = _mm_unpacklo_ps (va1, va2), aHigh = _mm_unpackhi_ps (va1, va2);
            const __m128 tailLow = _mm_unpacklo_ps (va3, vp), tailHigh = _mm_unpackhi_ps (va3, vp);
            auto* o = reinterpret_cast<float*> (out + i);
            _mm_storeu_ps (o, _mm_movelh_ps (gkLow, aLow));
            _mm_storel_pi (reinterpret_cast<__m64*> (o + 4), tailLow);
            _mm_storeu_ps (o + 6, _mm_movehl_ps (aLow, gkLow));
            _mm_storeh_pi (reinterpret_cast<__m64*> (o + 10), tailLow);
            _mm_storeu_ps (o + 12, _mm_movelh_ps (gkHigh, aHigh));
            _mm_storel_pi (reinterpret_cast<__m64*> (o + 16), tailHigh);
            _mm_storeu_ps (o + 18, _mm_movehl_ps (aHigh, gkHigh));
            _mm_storeh_pi (reinterpret_cast<__m64*> (o + 22), tailHigh);
        }
        for (; i < n; ++i)
            out[i] = SVFilter::Coefficients { g[i], k, a1[i], a2[i], a3[i], onePole[i] };
    }

    // Built for the baseline, AVX2 and AVX-512 (no fused multiply-adds: the same values).
    template <bool OnePole>
    [[gnu::always_inline]] inline void makeRunOf (const float* normalisedCutoffs, float resonance, SVFilter::Coefficients* out, int numSamples) noexcept
    {
        const float k = 2.0f - 1.9f * usableResonance (resonance);
        constexpr int run = 64;
        alignas (16) float fc[run], g[run], a1[run], a2[run], a3[run], onePole[run];
        for (int start = 0; start < numSamples; start += run)
        {
            const int n = std::min (run, numSamples - start);
            // Limits in a pass of their own: inside the next loop the compiler would work out
            // the coefficients of the two limits as constants and branch to them.
            for (int i = 0; i < n; ++i)
                fc[i] = usableCutoff (normalisedCutoffs[start + i]);
            for (int i = 0; i < n; ++i)
            {
                const auto p = parts<OnePole> (fc[i], k);
                g[i] = p.g;
                a1[i] = p.a1;
                a2[i] = p.a2;
                a3[i] = p.a3;
                onePole[i] = p.onePole;
            }
            storeCoefficients (g, k, a1, a2, a3, onePole, out + start, n);
        }
    }

    [[gnu::always_inline]] inline void makeRunBody (const float* normalisedCutoffs, float resonance, SVFilter::Coefficients* out,
                                                    int numSamples, bool withOnePole) noexcept
    {
        if (withOnePole)
            makeRunOf<true> (normalisedCutoffs, resonance, out, numSamples);
        else
            makeRunOf<false> (normalisedCutoffs, resonance, out, numSamples);
    }

    QUILL_BUILT_FOR_AVX512_AVX2_SEPARATE (makeRun,
                                          (const float* normalisedCutoffs, float resonance, SVFilter::Coefficients* out, int numSamples,
                                           bool withOnePole),
                                          (normalisedCutoffs, resonance, out, numSamples, withOnePole))
}

namespace
{
    // Whether every value of a run has the bits of the first (a held envelope gives such
    // runs); a NaN compares as its bits, so it cannot stand for different values.
    bool allTheSame (const float* values, int numSamples) noexcept
    {
        std::uint32_t first;
        __builtin_memcpy (&first, values, sizeof first);
        std::uint32_t differ = 0;
        for (int i = 1; i < numSamples; ++i)
        {
            std::uint32_t v;
            __builtin_memcpy (&v, values + i, sizeof v);
            differ |= v ^ first;
        }
        return differ == 0;
    }
}

void SVFilter::Coefficients::make (const float* normalisedCutoffs, float resonance, Coefficients* out, int numSamples,
                                   bool withOnePole) noexcept
{
    if (numSamples > 1 && allTheSame (normalisedCutoffs, numSamples))
    {
        // one cutoff for the whole run: its coefficients once, through the same code
        makeRun (normalisedCutoffs, resonance, out, 1, withOnePole);
        for (int i = 1; i < numSamples; ++i)
            out[i] = out[0];
        return;
    }
    makeRun (normalisedCutoffs, resonance, out, numSamples, withOnePole);
}

float FilterCutoff::base (float frequencyHz, bool keyTrack, int note) noexcept
{
    const int semitones = std::clamp (note, 0, 127) - 48;
    const float f = keyTrack ? frequencyHz * FastMath::exp2 (static_cast<float> (semitones) / 12.0f) : frequencyHz;
    return std::clamp (f, 20.0f, 20000.0f);
}

float FilterCutoff::modulated (float baseHz, float envelopeLevel, float envelopeAmount) noexcept
{
    if (! (envelopeAmount > 0.001f))
        return baseHz;
    return cutoffOpening (baseHz, envelopeLevel, envelopeAmount);
}

float FilterCutoff::normalise (float cutoffHz, double sampleRate) noexcept
{
    float n = cutoffHz * static_cast<float> (1.0 / sampleRate);
    n = n < 0.0001f ? 0.0001f : n;
    return n > 0.499f ? 0.499f : n;
}

namespace
{
    [[gnu::always_inline]] inline void openingRunBody (float baseHz, const float* envelopeLevels, float envelopeAmount, float perHz,
                     float* out, int numSamples) noexcept
    {
        // The limits as values the compiler cannot see through: with visible constants it
        // writes each limit as compares and masked moves, with these as one min or max.
        const float lowestHz = hidden (20.0f), highestHz = hidden (20000.0f), lowest = hidden (0.0001f), highest = hidden (0.499f);
        for (int i = 0; i < numSamples; ++i)
        {
            float hz = baseHz * FastMath::exp2 (envelopeLevels[i] * envelopeAmount * 5.0f);   // cutoffOpening, inlined
            hz = hz < lowestHz ? lowestHz : hz;
            hz = hz > highestHz ? highestHz : hz;
            float n = hz * perHz;   // normalise, inlined
            n = n < lowest ? lowest : n;
            out[i] = n > highest ? highest : n;
        }
    }

    QUILL_BUILT_FOR_AVX512_AVX2_SEPARATE (openingRun,
                                          (float baseHz, const float* envelopeLevels, float envelopeAmount, float perHz, float* out, int numSamples),
                                          (baseHz, envelopeLevels, envelopeAmount, perHz, out, numSamples))
}

void FilterCutoff::normalisedRun (float baseHz, const float* envelopeLevels, float envelopeAmount,
                                  double sampleRate, float* out, int numSamples) noexcept
{
    if (! (envelopeAmount > 0.001f))
    {
        const float fc = normalise (baseHz, sampleRate);
        for (int i = 0; i < numSamples; ++i)
            out[i] = fc;
        return;
    }
    const float perHz = static_cast<float> (1.0 / sampleRate);
    if (numSamples > 1 && allTheSame (envelopeLevels, numSamples))
    {
        openingRun (baseHz, envelopeLevels, envelopeAmount, perHz, out, 1);
        for (int i = 1; i < numSamples; ++i)
            out[i] = out[0];
        return;
    }
    openingRun (baseHz, envelopeLevels, envelopeAmount, perHz, out, numSamples);
}

namespace
{
    // Eight lanes as one vector.
    using Lanes = EightFloats::Floats;
    using Mask = EightFloats::Mask;
    using EightFloats::load;
    using EightFloats::store;
    using EightFloats::splat;

    // x in every lane, read straight from memory (one broadcast load; building the vector
    // from a float value costs a chain of inserts in the clones).
    [[gnu::always_inline]] inline Lanes splatFrom (const float* x) noexcept
    {
        Lanes v;
        __builtin_memcpy (&v, x, sizeof (float));
        return __builtin_shufflevector (v, v, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    // A constant the compiler cannot see through: with a visible constant it writes the
    // min and max below as compares and blends.
    [[gnu::always_inline]] inline float opaque (float x) noexcept
    {
        asm ("" : "+x" (x));
        return x;
    }

    // The float bits without the sign, as integers: they order like the magnitudes, with
    // infinity above every finite value and NaN above infinity.
    template <typename V>
    using MaskOf = decltype (V {} < V {});

    template <typename V>
    [[gnu::always_inline]] inline MaskOf<V> magnitudeBits (V v) noexcept
    {
        return (MaskOf<V>) v & 0x7fffffff;
    }

    [[gnu::always_inline]] inline Mask largerBits (Mask a, Mask b) noexcept
    {
        return a > b ? a : b;
    }

    // Any lane non-zero, in one reduction.
    [[gnu::always_inline]] inline bool anyLane (Mask m) noexcept
    {
        m |= __builtin_shufflevector (m, m, 4, 5, 6, 7, 0, 1, 2, 3);
        m |= __builtin_shufflevector (m, m, 2, 3, 0, 1, 6, 7, 4, 5);
        m |= __builtin_shufflevector (m, m, 1, 0, 3, 2, 5, 4, 7, 6);
        return m[0] != 0;
    }

    constexpr int infinityBits = 0x7f800000;

    // The limits the filter clamps to, as vectors kept in registers.
    template <typename V>
    struct LimitsOf
    {
        V stateLo, stateHi, outLo, outHi, two;

        static LimitsOf make() noexcept
        {
            return { V {} + opaque (-8.0f), V {} + opaque (8.0f), V {} + opaque (-2.0f), V {} + opaque (2.0f), V {} + opaque (2.0f) };
        }
    };
    using Limits = LimitsOf<Lanes>;

    // v limited to [lo, hi] for any v that is not a NaN; min and max instructions (the limits
    // are not zeros, so their choice between equal zeros never shows).
    template <typename V>
    [[gnu::always_inline]] inline V limit (V v, V lo, V hi) noexcept
    {
        v = v < hi ? v : hi;
        return v > lo ? v : lo;
    }

    // The same limit in one instruction where AVX-512 DQ is there: of v and hi the one of
    // smaller magnitude, with v's sign (hi is positive; only ever built into the AVX-512 path).
    template <typename V>
    [[gnu::always_inline]] inline V rangeLimit (V v, V hi) noexcept
    {
        V r;
        asm ("vrangeps $2, %2, %1, %0" : "=v" (r) : "v" (v), "v" (hi));
        return r;
    }

    // SVFilterLanes' finite test then clamp, the same values: a non-finite v gives +0, which
    // the clamp keeps. Unchecked, where v is known to be finite, the clamp alone.
    template <bool Checked, bool Range, typename V>
    [[gnu::always_inline]] inline V settle (V v, V lo, V hi) noexcept
    {
        V limited;
        if constexpr (Range)
            limited = rangeLimit (v, hi);
        else
            limited = limit (v, lo, hi);
        if constexpr (Checked)
            return (V) ((MaskOf<V>) limited & (magnitudeBits (v) < infinityBits));
        else
            return limited;
    }

    template <bool Checked, typename V>
    [[gnu::always_inline]] inline V finiteOrZero (V v) noexcept
    {
        if constexpr (Checked)
            return (V) ((MaskOf<V>) v & (magnitudeBits (v) < infinityBits));
        else
            return v;
    }

    template <typename V>
    struct CoefficientsOf
    {
        V k, a1, a2, a3, onePole;
    };
    using LaneCoefficients = CoefficientsOf<Lanes>;

    template <typename V>
    struct StateOf
    {
        V s1, s2, s3, s4, p;
    };
    using LaneState = StateOf<Lanes>;

    // 2 v - t. The AVX2 and AVX-512 builds take it as one fused multiply-subtract: 2 v is
    // exact, so rounding 2 v - t once gives what rounding the product and then the difference
    // gives (with denormals either kept or, as the audio thread runs, flushed and read as
    // zero). Written as assembly, which the instruction-set checks of always-inlined helpers
    // do not reach (vectors of eight and sixteen are only ever built into those builds, both
    // with fused multiply-adds).
    template <typename V>
    [[gnu::always_inline]] inline V twiceLess (V v, V t, V two) noexcept
    {
        if constexpr (sizeof (V) == 64)
            asm ("vfmsub231ps %2, %1, %0" : "+v" (t) : "v" (two), "v" (v));
        else if constexpr (sizeof (V) == 32)
            asm ("vfmsub231ps %2, %1, %0" : "+x" (t) : "x" (two), "x" (v));
        else
            t = 2.0f * v - t;
        return t;
    }

    template <bool Checked, bool Range, typename V>
    [[gnu::always_inline]] inline void stage (V x, const CoefficientsOf<V>& c, const LimitsOf<V>& lim, V& t1, V& t2,
                                              V& band, V& low, V& high) noexcept
    {
        const V v = x - t2;
        band = c.a1 * t1 + c.a2 * v;
        low = t2 + c.a2 * t1 + c.a3 * v;
        t1 = settle<Checked, Range> (twiceLess (band, t1, lim.two), lim.stateLo, lim.stateHi);
        t2 = settle<Checked, Range> (twiceLess (low, t2, lim.two), lim.stateLo, lim.stateHi);
        high = x - c.k * band - low;
    }

    // One sample of SVFilterLanes<8>::process. Checked is false only where the caller has
    // made sure that nothing in it can overflow (see plainGroup), so that every finite test
    // would pass.
    template <int Mode, bool Checked, bool Range, typename V>
    [[gnu::always_inline]] inline V filterSample (V input, const CoefficientsOf<V>& c, const LimitsOf<V>& lim,
                                                  StateOf<V>& st) noexcept
    {
        const V x = finiteOrZero<Checked> (input);
        V band, low, high;
        stage<Checked, Range> (x, c, lim, st.s1, st.s2, band, low, high);

        V out;
        if constexpr (Mode == SVFilter::lowpass6 || Mode == SVFilter::highpass6)
        {
            st.p = finiteOrZero<Checked> (st.p + c.onePole * (x - st.p));
            out = Mode == SVFilter::lowpass6 ? st.p : x - st.p;
        }
        else if constexpr (Mode == SVFilter::lowpass24 || Mode == SVFilter::highpass24)
        {
            V b2, l2, h2;
            stage<Checked, Range> (Mode == SVFilter::lowpass24 ? low : high, c, lim, st.s3, st.s4, b2, l2, h2);
            out = Mode == SVFilter::lowpass24 ? l2 : h2;
        }
        else if constexpr (Mode == SVFilter::highpass12)
            out = high;
        else if constexpr (Mode == SVFilter::bandpass)
            out = band;
        else if constexpr (Mode == SVFilter::notch)
            out = low + high;
        else
            out = low;

        return settle<Checked, Range> (out, lim.outLo, lim.outHi);
    }

    // A bank's states, which the side-by-side loops keep in registers through a run.
    [[gnu::always_inline]] inline LaneState loadState (SVFilterRun::Bank& bank) noexcept
    {
        return { load (bank.stateField (0)), load (bank.stateField (1)), load (bank.stateField (2)),
                 load (bank.stateField (3)), load (bank.stateField (4)) };
    }

    [[gnu::always_inline]] inline void storeState (SVFilterRun::Bank& bank, const LaneState& st) noexcept
    {
        store (bank.stateField (0), st.s1);
        store (bank.stateField (1), st.s2);
        store (bank.stateField (2), st.s3);
        store (bank.stateField (3), st.s4);
        store (bank.stateField (4), st.p);
    }

    [[gnu::always_inline]] inline LaneCoefficients loadCoefficients (const SVFilterRun::Bank::Coefficients& c) noexcept
    {
        return { load (c.k), load (c.a1), load (c.a2), load (c.a3), load (c.onePole) };
    }

    [[gnu::always_inline]] inline Mask laneMask (unsigned bits) noexcept
    {
        Mask m;
        for (int i = 0; i < SVFilterRun::lanes; ++i)
            m[i] = (bits >> i) & 1u ? -1 : 0;
        return m;
    }

    // Bounds under which no value in a run can overflow: inputs within 2^64 in magnitude,
    // the coefficients within 2^11 and the one-pole's within [0, 1], the states the mode
    // uses within their clamp of 8 and the one-pole state within 2^64. A stage fed values within
    // X (at least 8) then gives values within 8 * 2^22 * X, so the first stage stays within
    // 2^89 and the second within 2^114; the one-pole state stays between its inputs (up to
    // a rounding of a few parts in 2^24 a sample, which numSamples' bound keeps far below a
    // factor of two). Every finite test would pass, so the run can go without them.
    constexpr int inputBound = 0x5f800000;         // 2^64
    constexpr int coefficientBound = 0x45000000;   // 2^11
    constexpr int stateBound = 0x41000000;         // 8
    constexpr unsigned onePoleTop = 0x3f800000u;   // 1, as unsigned bits (so that a sign fails)
    constexpr int plainSamples = 1 << 20;

    [[gnu::always_inline]] inline unsigned bitsOf (float v) noexcept
    {
        unsigned u;
        __builtin_memcpy (&u, &v, sizeof u);
        return u;
    }

    // Largest magnitude bits of n floats, 16 at a time in two chains (the rest padded with zeros).
    [[gnu::always_inline]] inline Mask largestBits (const float* values, int n) noexcept
    {
        Mask top {}, other {};
        int i = 0;
        for (; i + 16 <= n; i += 16)
        {
            top = largerBits (top, magnitudeBits (load (values + i)));
            other = largerBits (other, magnitudeBits (load (values + i + 8)));
        }
        alignas (32) float rest[16] {};
        for (int j = 0; i + j < n; ++j)
            rest[j] = values[i + j];
        top = largerBits (top, magnitudeBits (load (rest)));
        other = largerBits (other, magnitudeBits (load (rest + 8)));
        return largerBits (top, other);
    }

    // Whether G runs are within the bounds above, so that they can go without finite tests.
    template <int Mode, std::size_t G>
    [[gnu::always_inline]] inline bool plainGroup (const SVFilterRun* runs, const LaneState* st, const LaneCoefficients* c,
                                                   int numSamples) noexcept
    {
        constexpr bool onePole = Mode == SVFilter::lowpass6 || Mode == SVFilter::highpass6;
        constexpr bool twoStages = Mode == SVFilter::lowpass24 || Mode == SVFilter::highpass24;
        if (numSamples > plainSamples)
            return false;

        Mask rows[G] {};
        for (int s = 0; s < numSamples; ++s)
            for (std::size_t g = 0; g < G; ++g)
                rows[g] = largerBits (rows[g], magnitudeBits (load (runs[g].rows + s * SVFilterRun::lanes)));

        Mask over {};
        for (std::size_t g = 0; g < G; ++g)
        {
            over |= rows[g] > inputBound;
            over |= largerBits (magnitudeBits (st[g].s1), magnitudeBits (st[g].s2)) > stateBound;
            if constexpr (twoStages)
                over |= largerBits (magnitudeBits (st[g].s3), magnitudeBits (st[g].s4)) > stateBound;
            over |= largerBits (largerBits (magnitudeBits (c[g].k), magnitudeBits (c[g].a1)),
                                largerBits (magnitudeBits (c[g].a2), magnitudeBits (c[g].a3))) > coefficientBound;
            if constexpr (onePole)
            {
                over |= magnitudeBits (st[g].p) > inputBound;
                // unsigned bits above onePoleTop, compared as signed with the top bit flipped
                over |= ((Mask) c[g].onePole ^ (int) 0x80000000u) > (int) (onePoleTop ^ 0x80000000u);
            }

            if (const auto* m = runs[g].moving)
            {
                // every field of every sample's coefficients (g too, which stays below 1600)
                static_assert (sizeof (SVFilter::Coefficients) == 6 * sizeof (float));
                over |= largestBits (&m[0].g, 6 * numSamples) > coefficientBound;
                if constexpr (onePole)
                {
                    bool outside = false;
                    for (int s = 0; s < numSamples; ++s)
                        outside |= bitsOf (m[s].onePole) > onePoleTop;
                    over[0] |= outside ? -1 : 0;
                }
            }
        }
        return ! anyLane (over);
    }

    template <int Mode, std::size_t G, bool Checked, bool Moving, bool Range>
    [[gnu::always_inline]] inline void runGroup (SVFilterRun* runs, LaneState* st, const LaneCoefficients* fixed,
                                                 const Mask* moving, int numSamples) noexcept
    {
        const Limits lim = Limits::make();
        for (int s = 0; s < numSamples; ++s)
        {
           #pragma GCC unroll 4
            for (std::size_t g = 0; g < G; ++g)
            {
                float* row = runs[g].rows + s * SVFilterRun::lanes;
                if constexpr (Moving)
                {
                    LaneCoefficients c = fixed[g];
                    if (const auto* m = runs[g].moving)
                    {
                        const auto& here = m[s];
                        c.k = moving[g] ? splatFrom (&here.k) : c.k;
                        c.a1 = moving[g] ? splatFrom (&here.a1) : c.a1;
                        c.a2 = moving[g] ? splatFrom (&here.a2) : c.a2;
                        c.a3 = moving[g] ? splatFrom (&here.a3) : c.a3;
                        c.onePole = moving[g] ? splatFrom (&here.onePole) : c.onePole;
                    }
                    store (row, filterSample<Mode, Checked, Range> (load (row), c, lim, st[g]));
                }
                else
                {
                    store (row, filterSample<Mode, Checked, Range> (load (row), fixed[g], lim, st[g]));
                }
            }
        }
    }

    // G runs side by side; their states stay in registers through the run.
    template <int Mode, std::size_t G, bool Range>
    [[gnu::always_inline]] inline void processGroup (SVFilterRun* runs, int numSamples) noexcept
    {
        LaneState st[G];
        LaneCoefficients fixed[G];
        Mask moving[G];
        bool anyMoving = false;
        for (std::size_t g = 0; g < G; ++g)
        {
            st[g] = loadState (*runs[g].bank);
            fixed[g] = loadCoefficients (*runs[g].coefficients);
            moving[g] = laneMask (runs[g].moving != nullptr ? runs[g].movingLanes : 0u);
            anyMoving = anyMoving || runs[g].moving != nullptr;
        }
        const bool plain = plainGroup<Mode, G> (runs, st, fixed, numSamples);

        if (anyMoving)
        {
            if (plain)
                runGroup<Mode, G, false, true, Range> (runs, st, fixed, moving, numSamples);
            else
                runGroup<Mode, G, true, true, Range> (runs, st, fixed, moving, numSamples);
        }
        else
        {
            if (plain)
                runGroup<Mode, G, false, false, Range> (runs, st, fixed, moving, numSamples);
            else
                runGroup<Mode, G, true, false, Range> (runs, st, fixed, moving, numSamples);
        }

        for (std::size_t g = 0; g < G; ++g)
            storeState (*runs[g].bank, st[g]);
    }

    // Widest banks at a time: enough independent chains to keep the units busy where their
    // states fit the registers (four with AVX's sixteen eight-lane registers: 24 dB banks
    // spill some states, which still beats fewer chains; two in the AVX-512 build, whose
    // groups of four spill moving coefficients and states in its longer loop bodies and
    // measure slower than pairs).
    template <int Mode, bool Range, std::size_t Widest>
    [[gnu::always_inline]] inline void processMode (SVFilterRun* runs, int count, int numSamples) noexcept
    {
        int done = 0;
        for (; done + (int) Widest <= count; done += (int) Widest)
            processGroup<Mode, Widest, Range> (runs + done, numSamples);
        if constexpr (Widest > 1)
        {
            if (count - done == 3)
                processGroup<Mode, 3, Range> (runs + done, numSamples);
            else if (count - done == 2)
                processGroup<Mode, 2, Range> (runs + done, numSamples);
            else if (count - done == 1)
                processGroup<Mode, 1, Range> (runs + done, numSamples);
        }
    }

    template <bool Range, std::size_t Widest = 4>
    [[gnu::always_inline]] inline void processAnyMode (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        forMode (mode, [&]<int Mode> () __attribute__ ((always_inline)) { processMode<Mode, Range, Widest> (runs, count, numSamples); });
    }

    // (with fused multiply-adds only where twiceLess asks for one)
    __attribute__ ((target ("avx2,fma"), optimize ("fp-contract=off")))
    void processRunsForAvx2 (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        processAnyMode<false> (runs, count, mode, numSamples);
    }


}

// The baseline build (SSE2): each bank as two halves of four lanes, one register per state
// field and half, so that the states stay in registers through a run. Every operation is
// the one SVFilterLanes' loops do, in the same order, so the values are the same.
namespace
{
    namespace fourLanes
    {
        using V = __m128;

        [[gnu::always_inline]] inline V magnitude (V v) noexcept
        {
            return _mm_and_ps (v, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff)));
        }

        // All ones where v is finite.
        [[gnu::always_inline]] inline V finiteMask (V v) noexcept
        {
            return _mm_castsi128_ps (_mm_cmplt_epi32 (_mm_castps_si128 (magnitude (v)), _mm_set1_epi32 (infinityBits)));
        }

        // v < hi ? v : hi, then v > lo ? v : lo, as min and max instructions.
        [[gnu::always_inline]] inline V limit (V v, V lo, V hi) noexcept
        {
            return _mm_max_ps (_mm_min_ps (v, hi), lo);
        }

        template <bool Checked>
        [[gnu::always_inline]] inline V settle (V v, V lo, V hi) noexcept
        {
            if constexpr (Checked)
                return _mm_and_ps (limit (v, lo, hi), finiteMask (v));
            else
                return limit (v, lo, hi);
        }

        template <bool Checked>
        [[gnu::always_inline]] inline V finiteOrZero (V v) noexcept
        {
            if constexpr (Checked)
                return _mm_and_ps (v, finiteMask (v));
            else
                return v;
        }

        struct Coefficients
        {
            V k, a1, a2, a3, onePole;
        };

        struct State
        {
            V s1, s2, s3, s4, p;
        };

        struct Limits
        {
            V stateLo, stateHi, outLo, outHi;
        };

        template <bool Checked>
        [[gnu::always_inline]] inline void stage (V x, const Coefficients& c, const Limits& lim, V& t1, V& t2,
                                                  V& band, V& low, V& high) noexcept
        {
            const V v = _mm_sub_ps (x, t2);
            band = _mm_add_ps (_mm_mul_ps (c.a1, t1), _mm_mul_ps (c.a2, v));
            low = _mm_add_ps (_mm_add_ps (t2, _mm_mul_ps (c.a2, t1)), _mm_mul_ps (c.a3, v));
            t1 = settle<Checked> (_mm_sub_ps (_mm_add_ps (band, band), t1), lim.stateLo, lim.stateHi);
            t2 = settle<Checked> (_mm_sub_ps (_mm_add_ps (low, low), t2), lim.stateLo, lim.stateHi);
            high = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (c.k, band)), low);
        }

        template <int Mode, bool Checked>
        [[gnu::always_inline]] inline V filterSample (V input, const Coefficients& c, const Limits& lim, State& st) noexcept
        {
            const V x = finiteOrZero<Checked> (input);
            V band, low, high;
            stage<Checked> (x, c, lim, st.s1, st.s2, band, low, high);

            V out;
            if constexpr (Mode == SVFilter::lowpass6 || Mode == SVFilter::highpass6)
            {
                st.p = finiteOrZero<Checked> (_mm_add_ps (st.p, _mm_mul_ps (c.onePole, _mm_sub_ps (x, st.p))));
                out = Mode == SVFilter::lowpass6 ? st.p : _mm_sub_ps (x, st.p);
            }
            else if constexpr (Mode == SVFilter::lowpass24 || Mode == SVFilter::highpass24)
            {
                V b2, l2, h2;
                stage<Checked> (Mode == SVFilter::lowpass24 ? low : high, c, lim, st.s3, st.s4, b2, l2, h2);
                out = Mode == SVFilter::lowpass24 ? l2 : h2;
            }
            else if constexpr (Mode == SVFilter::highpass12)
                out = high;
            else if constexpr (Mode == SVFilter::bandpass)
                out = band;
            else if constexpr (Mode == SVFilter::notch)
                out = _mm_add_ps (low, high);
            else
                out = low;

            return settle<Checked> (out, lim.outLo, lim.outHi);
        }

        // How a run's moving coefficients reach its lanes: not at all, into the first lane
        // of each half (the voice's first copy, one move instruction per field), or into any
        // lanes through a mask.
        enum Moving { none, firstOfEachHalf, masked };

        [[gnu::always_inline]] inline V replaced (V fixed, const float* here, V mask, Moving how) noexcept
        {
            if (how == firstOfEachHalf)
                return _mm_move_ss (fixed, _mm_load_ss (here));
            return _mm_or_ps (_mm_and_ps (mask, _mm_load1_ps (here)), _mm_andnot_ps (mask, fixed));
        }

        // Whether some value of the run's mode, inputs, states or coefficients lies outside the
        // bounds under which nothing in the run can overflow (see plainGroup). Conservative:
        // every moving field of every sample counts, whichever lanes take them.
        template <int Mode>
        bool outsideBounds (const SVFilterRun& run, const State* st, const Coefficients* c, int numSamples) noexcept
        {
            constexpr bool onePole = Mode == SVFilter::lowpass6 || Mode == SVFilter::highpass6;
            constexpr bool twoStages = Mode == SVFilter::lowpass24 || Mode == SVFilter::highpass24;
            if (numSamples > plainSamples)
                return true;

            const __m128i input = _mm_set1_epi32 (inputBound), state = _mm_set1_epi32 (stateBound),
                          coefficient = _mm_set1_epi32 (coefficientBound);
            const auto above = [] (V v, __m128i bound) noexcept
            {
                return _mm_cmpgt_epi32 (_mm_castps_si128 (magnitude (v)), bound);
            };

            __m128i over = _mm_setzero_si128(), overToo = _mm_setzero_si128();
            const float* row = run.rows;
            for (int s = 0; s < numSamples; ++s, row += SVFilterRun::lanes)
            {
                over = _mm_or_si128 (over, above (_mm_loadu_ps (row), input));
                overToo = _mm_or_si128 (overToo, above (_mm_loadu_ps (row + 4), input));
            }
            for (int h = 0; h < 2; ++h)
            {
                over = _mm_or_si128 (over, above (st[h].s1, state));
                over = _mm_or_si128 (over, above (st[h].s2, state));
                if constexpr (twoStages)
                {
                    over = _mm_or_si128 (over, above (st[h].s3, state));
                    over = _mm_or_si128 (over, above (st[h].s4, state));
                }
                over = _mm_or_si128 (over, above (c[h].k, coefficient));
                over = _mm_or_si128 (over, above (c[h].a1, coefficient));
                over = _mm_or_si128 (over, above (c[h].a2, coefficient));
                over = _mm_or_si128 (over, above (c[h].a3, coefficient));
                if constexpr (onePole)
                {
                    over = _mm_or_si128 (over, above (st[h].p, input));
                    // unsigned bits above onePoleTop, compared as signed with the top bit flipped
                    const __m128i flip = _mm_set1_epi32 ((int) 0x80000000u);
                    over = _mm_or_si128 (over, _mm_cmpgt_epi32 (_mm_xor_si128 (_mm_castps_si128 (c[h].onePole), flip),
                                                                _mm_set1_epi32 ((int) (onePoleTop ^ 0x80000000u))));
                }
            }

            if (const auto* m = run.moving)
            {
                // every field of every sample's coefficients (g too, which stays below 1600)
                static_assert (sizeof (SVFilter::Coefficients) == 6 * sizeof (float));
                const float* f = &m[0].g;
                const int n = 6 * numSamples;
                int i = 0;
                for (; i + 8 <= n; i += 8)
                {
                    over = _mm_or_si128 (over, above (_mm_loadu_ps (f + i), coefficient));
                    overToo = _mm_or_si128 (overToo, above (_mm_loadu_ps (f + i + 4), coefficient));
                }
                bool outside = false;
                for (; i < n; ++i)
                    outside |= (bitsOf (f[i]) & 0x7fffffffu) > (unsigned) coefficientBound;
                if constexpr (onePole)
                    for (int s = 0; s < numSamples; ++s)
                        outside |= bitsOf (m[s].onePole) > onePoleTop;
                if (outside)
                    return true;
            }
            return _mm_movemask_epi8 (_mm_or_si128 (over, overToo)) != 0;
        }

        template <int Mode, bool Checked, Moving How>
        [[gnu::always_inline]] inline void runBank (const SVFilterRun& run, State* st, const Coefficients* fixed,
                                                    const V* mask, int numSamples) noexcept
        {
            const Limits lim { _mm_set1_ps (-8.0f), _mm_set1_ps (8.0f), _mm_set1_ps (-2.0f), _mm_set1_ps (2.0f) };
            float* row = run.rows;
            const SVFilter::Coefficients* here = run.moving;
            for (int s = 0; s < numSamples; ++s, row += SVFilterRun::lanes)
            {
               #pragma GCC unroll 2
                for (int h = 0; h < 2; ++h)
                {
                    Coefficients c = fixed[h];
                    if constexpr (How != none)
                    {
                        c.k = replaced (c.k, &here[s].k, mask[h], How);
                        c.a1 = replaced (c.a1, &here[s].a1, mask[h], How);
                        c.a2 = replaced (c.a2, &here[s].a2, mask[h], How);
                        c.a3 = replaced (c.a3, &here[s].a3, mask[h], How);
                        c.onePole = replaced (c.onePole, &here[s].onePole, mask[h], How);
                    }
                    _mm_storeu_ps (row + 4 * h, filterSample<Mode, Checked> (_mm_loadu_ps (row + 4 * h), c, lim, st[h]));
                }
            }
        }

        template <int Mode, bool Checked>
        void runBank (const SVFilterRun& run, State* st, const Coefficients* fixed, int numSamples) noexcept
        {
            const unsigned bits = run.moving != nullptr ? run.movingLanes & 0xffu : 0u;
            // (the first-of-each-half form reads the masks too, though it does not use them)
            V mask[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
            if (bits == 0u)
                runBank<Mode, Checked, none> (run, st, fixed, mask, numSamples);
            else if (bits == 0x11u)
                runBank<Mode, Checked, firstOfEachHalf> (run, st, fixed, mask, numSamples);
            else
            {
                for (int h = 0; h < 2; ++h)
                    mask[h] = _mm_castsi128_ps (_mm_set_epi32 ((bits >> (4 * h + 3)) & 1u ? -1 : 0, (bits >> (4 * h + 2)) & 1u ? -1 : 0,
                                                               (bits >> (4 * h + 1)) & 1u ? -1 : 0, (bits >> (4 * h)) & 1u ? -1 : 0));
                runBank<Mode, Checked, masked> (run, st, fixed, mask, numSamples);
            }
        }

        template <int Mode>
        void processBanks (SVFilterRun* runs, int count, int numSamples) noexcept
        {
            for (int r = 0; r < count; ++r)
            {
                const SVFilterRun& run = runs[r];
                auto& bank = *run.bank;
                const auto& k = *run.coefficients;
                State st[2];
                Coefficients fixed[2];
                for (int h = 0; h < 2; ++h)
                {
                    const int at = 4 * h;
                    st[h] = { _mm_load_ps (bank.stateField (0) + at), _mm_load_ps (bank.stateField (1) + at),
                              _mm_load_ps (bank.stateField (2) + at), _mm_load_ps (bank.stateField (3) + at),
                              _mm_load_ps (bank.stateField (4) + at) };
                    fixed[h] = { _mm_load_ps (k.k + at), _mm_load_ps (k.a1 + at), _mm_load_ps (k.a2 + at),
                                 _mm_load_ps (k.a3 + at), _mm_load_ps (k.onePole + at) };
                }

                if (outsideBounds<Mode> (run, st, fixed, numSamples))
                    runBank<Mode, true> (run, st, fixed, numSamples);
                else
                    runBank<Mode, false> (run, st, fixed, numSamples);

                for (int h = 0; h < 2; ++h)
                {
                    const int at = 4 * h;
                    _mm_store_ps (bank.stateField (0) + at, st[h].s1);
                    _mm_store_ps (bank.stateField (1) + at, st[h].s2);
                    _mm_store_ps (bank.stateField (2) + at, st[h].s3);
                    _mm_store_ps (bank.stateField (3) + at, st[h].s4);
                    _mm_store_ps (bank.stateField (4) + at, st[h].p);
                }
            }
        }

        void processRuns (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
        {
            forMode (mode, [&]<int Mode> () __attribute__ ((always_inline)) { processBanks<Mode> (runs, count, numSamples); });
        }
    }

    void processRunsForBaseline (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        fourLanes::processRuns (runs, count, mode, numSamples);
    }

    void processRuns (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        if (InstructionSets::avx2() && InstructionSets::fma())
            processRunsForAvx2 (runs, count, mode, numSamples);
        else
            processRunsForBaseline (runs, count, mode, numSamples);
    }

    // The AVX-512 build: two banks to a sixteen-lane register, the first in the low half, so
    // that each instruction does the work of two banks. Only ever built into that build.
    namespace pairs
    {
        using Sixteen = float __attribute__ ((vector_size (64)));
        using LaneBits = unsigned short;   // one bit per lane of a Sixteen, as a mask register holds it

        [[gnu::always_inline]] inline Sixteen joined (Lanes low, Lanes high) noexcept
        {
            return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        }

        [[gnu::always_inline]] inline Lanes half (Sixteen v, int which) noexcept
        {
            return which == 0 ? __builtin_shufflevector (v, v, 0, 1, 2, 3, 4, 5, 6, 7)
                              : __builtin_shufflevector (v, v, 8, 9, 10, 11, 12, 13, 14, 15);
        }

        // fixed with the lanes of `lanes` set to *x: one masked broadcast from memory (written
        // as assembly, which the instruction-set checks of always-inlined helpers do not reach).
        [[gnu::always_inline]] inline Sixteen splatInto (Sixteen fixed, LaneBits lanes, const float* x) noexcept
        {
            asm ("vbroadcastss %2, %0%{%1%}" : "+v" (fixed) : "Yk" (lanes), "m" (*x));
            return fixed;
        }

        // Where a run without moving coefficients reads (under an empty mask).
        inline const SVFilter::Coefficients unused {};

        // Which halves of a pair's registers take moving coefficients: none, only the low
        // halves (a voice's two banks side by side, of which the first follows the envelope),
        // or any, each half through its own masked broadcast.
        enum class Halves { none, low, any };

        template <int Mode, std::size_t P, bool Checked, Halves How>
        [[gnu::always_inline]] inline void runPairs (SVFilterRun* runs, StateOf<Sixteen>* st, const CoefficientsOf<Sixteen>* fixed,
                                                     const LaneBits* moving, const SVFilter::Coefficients* const* here,
                                                     const int* step, int numSamples) noexcept
        {
            const LimitsOf<Sixteen> lim = LimitsOf<Sixteen>::make();
            // Every pointer in a variable of its own, stepped once a sample: the stores of the
            // rows may alias anything, so pointers read through runs, here and step would be
            // read again after each of them.
            float* low[P];
            float* high[P];
            const SVFilter::Coefficients* a[P];
            const SVFilter::Coefficients* b[P];
            std::ptrdiff_t stepA[P], stepB[P];
            LaneBits lowLanes[P], highLanes[P];
            for (std::size_t q = 0; q < P; ++q)
            {
                low[q] = runs[2 * q].rows;
                high[q] = runs[2 * q + 1].rows;
                a[q] = here[2 * q];
                b[q] = here[2 * q + 1];
                stepA[q] = step[2 * q];
                stepB[q] = step[2 * q + 1];
                lowLanes[q] = (LaneBits) (moving[q] & 0xffu);
                highLanes[q] = (LaneBits) (moving[q] & 0xff00u);
            }
            for (int s = 0; s < numSamples; ++s)
            {
               #pragma GCC unroll 4
                for (std::size_t q = 0; q < P; ++q)
                {
                    const Sixteen x = joined (load (low[q]), load (high[q]));
                    Sixteen y;
                    if constexpr (How != Halves::none)
                    {
                        CoefficientsOf<Sixteen> c = fixed[q];
                        const auto into = [&] (Sixteen v, float SVFilter::Coefficients::* field) __attribute__ ((always_inline))
                        {
                            v = splatInto (v, lowLanes[q], &(a[q]->*field));
                            if constexpr (How == Halves::any)
                                v = splatInto (v, highLanes[q], &(b[q]->*field));
                            return v;
                        };
                        c.k = into (c.k, &SVFilter::Coefficients::k);
                        c.a1 = into (c.a1, &SVFilter::Coefficients::a1);
                        c.a2 = into (c.a2, &SVFilter::Coefficients::a2);
                        c.a3 = into (c.a3, &SVFilter::Coefficients::a3);
                        c.onePole = into (c.onePole, &SVFilter::Coefficients::onePole);
                        y = filterSample<Mode, Checked, true> (x, c, lim, st[q]);
                        a[q] += stepA[q];
                        if constexpr (How == Halves::any)
                            b[q] += stepB[q];
                    }
                    else
                        y = filterSample<Mode, Checked, true> (x, fixed[q], lim, st[q]);
                    store (low[q], half (y, 0));
                    store (high[q], half (y, 1));
                    low[q] += SVFilterRun::lanes;
                    high[q] += SVFilterRun::lanes;
                }
            }
        }

        // P pairs of runs side by side; their states stay in registers through the run.
        template <int Mode, std::size_t P>
        [[gnu::always_inline]] inline void processPairs (SVFilterRun* runs, int numSamples) noexcept
        {
            constexpr std::size_t G = 2 * P;
            LaneState st[G];
            LaneCoefficients fixed[G];
            const SVFilter::Coefficients* here[G];
            int step[G];
            bool anyMoving = false;
            for (std::size_t g = 0; g < G; ++g)
            {
                st[g] = loadState (*runs[g].bank);
                fixed[g] = loadCoefficients (*runs[g].coefficients);
                here[g] = runs[g].moving != nullptr ? runs[g].moving : &unused;
                step[g] = runs[g].moving != nullptr ? 1 : 0;
                anyMoving = anyMoving || runs[g].moving != nullptr;
            }
            const bool plain = plainGroup<Mode, G> (runs, st, fixed, numSamples);

            StateOf<Sixteen> joinedState[P];
            CoefficientsOf<Sixteen> joinedFixed[P];
            LaneBits moving[P];
            for (std::size_t q = 0; q < P; ++q)
            {
                const auto& a = st[2 * q];
                const auto& b = st[2 * q + 1];
                joinedState[q] = { joined (a.s1, b.s1), joined (a.s2, b.s2), joined (a.s3, b.s3), joined (a.s4, b.s4), joined (a.p, b.p) };
                const auto& ca = fixed[2 * q];
                const auto& cb = fixed[2 * q + 1];
                joinedFixed[q] = { joined (ca.k, cb.k), joined (ca.a1, cb.a1), joined (ca.a2, cb.a2), joined (ca.a3, cb.a3),
                                   joined (ca.onePole, cb.onePole) };
                const auto bits = [] (const SVFilterRun& r) { return r.moving != nullptr ? r.movingLanes & 0xffu : 0u; };
                moving[q] = (LaneBits) (bits (runs[2 * q]) | (bits (runs[2 * q + 1]) << 8));
            }

            bool anyHigh = false;
            for (std::size_t q = 0; q < P; ++q)
                anyHigh = anyHigh || (moving[q] & 0xff00u) != 0;
            const auto run = [&]<Halves How> () __attribute__ ((always_inline))
            {
                if (plain)
                    runPairs<Mode, P, false, How> (runs, joinedState, joinedFixed, moving, here, step, numSamples);
                else
                    runPairs<Mode, P, true, How> (runs, joinedState, joinedFixed, moving, here, step, numSamples);
            };
            if (! anyMoving)
                run.template operator()<Halves::none>();
            else if (! anyHigh)
                run.template operator()<Halves::low>();
            else
                run.template operator()<Halves::any>();

            for (std::size_t g = 0; g < G; ++g)
            {
                auto& bank = *runs[g].bank;
                const auto& j = joinedState[g / 2];
                const int which = (int) (g % 2);
                store (bank.stateField (0), half (j.s1, which));
                store (bank.stateField (1), half (j.s2, which));
                store (bank.stateField (2), half (j.s3, which));
                store (bank.stateField (3), half (j.s4, which));
                store (bank.stateField (4), half (j.p, which));
            }
        }

        template <int Mode>
        [[gnu::always_inline]] inline void processMode (SVFilterRun* runs, int count, int numSamples) noexcept
        {
            // Two pairs (four banks) side by side: their states fill the registers, no more.
            constexpr int widest = 2;
            int done = 0;
            for (; done + 2 * widest <= count; done += 2 * widest)
                processPairs<Mode, widest> (runs + done, numSamples);
            for (; done + 2 <= count; done += 2)
                processPairs<Mode, 1> (runs + done, numSamples);
            if (done < count)
                processGroup<Mode, 1, true> (runs + done, numSamples);
        }

        [[gnu::always_inline]] inline void processAnyMode (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
        {
            forMode (mode, [&]<int Mode> () __attribute__ ((always_inline)) { processMode<Mode> (runs, count, numSamples); });
        }
    }

    // With AVX-512: twice the registers, the one-instruction limit and two banks to a
    // register. AVX-512 brings fused multiply-adds, which would round differently, so
    // products and sums stay separate.
    __attribute__ ((target ("avx512f,avx512dq,avx512vl"), optimize ("fp-contract=off")))
    void processRunsWide (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
    {
        pairs::processAnyMode (runs, count, mode, numSamples);
    }
}

void SVFilterRun::process (SVFilterRun* runs, int count, int mode, int numSamples) noexcept
{
    if (runs != nullptr && count > 0 && numSamples > 0)
    {
        if (InstructionSets::avx512Wide())
            processRunsWide (runs, count, mode, numSamples);
        else
            processRuns (runs, count, mode, numSamples);
    }
}
