// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactorySamples.h"

#include <array>

namespace factorysamples
{
using namespace samplesynth;

namespace
{
// Swell envelope over one wave (0..1): a slow rise, the break, then a long wash back.
double swellShape (double phase)
{
    constexpr double rise = 0.42;
    if (phase < rise)
    {
        const double s = std::sin (0.5 * pi * phase / rise);
        return s * s;
    }
    return std::exp (-(phase - rise) * 4.5);
}

void addSurf (Stereo& out, Rng& rng)
{
    const double waveSeconds = 8.0 * beatSeconds(); // one wave every two bars
    PinkNoise pinkL, pinkR;
    Svf bodyL, bodyR, foamL, foamR;
    for (int n = 0; n < out.size(); ++n)
    {
        const double t = n / sampleRate;
        const double wavePos = t / waveSeconds + 0.62; // start in the wash of a wave
        const int waveIndex = (int) std::floor (wavePos);
        const double env = swellShape (wavePos - waveIndex);

        // Each wave leans a little to one side, alternating.
        const double lean = (waveIndex % 2 == 0) ? -0.3 : 0.3;
        const double common = rng.bipolar();
        const double nl = pinkL.process (0.65 * common + 0.35 * rng.bipolar());
        const double nr = pinkR.process (0.65 * common + 0.35 * rng.bipolar());

        const double cutoff = 220.0 + 2600.0 * env * env;
        const double level = 0.02 + 0.2 * env;
        const double bl = bodyL.process (nl, cutoff, 0.7).low;
        const double br = bodyR.process (nr, cutoff, 0.7).low;

        // Foam: the bright hiss of the break, only near the top of the swell.
        const double foamLevel = 0.1 * std::pow (env, 4.0);
        const double fl = foamL.process (nl, 5200.0, 0.6).band;
        const double fr = foamR.process (nr, 5200.0, 0.6).band;

        out.add (n, (level * bl + foamLevel * fl) * panLeft (lean) * 1.41,
                 (level * br + foamLevel * fr) * panRight (lean) * 1.41);
    }
}

void addChordBed (Stereo& out)
{
    // C2, C3, G3, C4, D4, E4, G4: an open C chord with an added ninth.
    struct Tone { double note, amp, detune, breathHz, phase; };
    constexpr std::array<Tone, 7> tones { {
        { 36.0, 0.030, 0.04, 0.05, 0.0 },
        { 48.0, 0.040, 0.09, 0.07, 1.3 },
        { 55.0, 0.042, 0.11, 0.09, 2.1 },
        { 60.0, 0.032, 0.13, 0.06, 0.4 },
        { 62.0, 0.016, 0.15, 0.11, 3.0 },
        { 64.0, 0.024, 0.15, 0.08, 4.2 },
        { 67.0, 0.016, 0.17, 0.10, 5.1 },
    } };
    for (const auto& tone : tones)
        addPadNote (out, tone.note, tone.amp, tone.detune, tone.breathHz, tone.phase);
}

void addMarimba (Stereo& out, Rng& rng)
{
    // One bar of the figure per row; the last four bars repeat the first four with a turn.
    constexpr std::array<std::array<double, 4>, bars> figure { {
        { 60, 67, 64, 67 },
        { 60, 69, 64, 67 },
        { 62, 67, 64, 72 },
        { 60, 67, 64, 62 },
        { 60, 67, 64, 67 },
        { 60, 69, 67, 72 },
        { 64, 67, 62, 67 },
        { 60, 64, 67, 72 },
    } };
    for (int bar = 0; bar < bars; ++bar)
    {
        const double barStart = bar * beatsPerBar * beatSeconds();
        addMallet (out, barStart, 48.0, 0.12, 0.0, 0.9); // the root on every downbeat
        for (int beat = 0; beat < beatsPerBar; ++beat)
        {
            const double amp = (beat == 0 ? 0.36 : 0.32) * (1.0 + 0.06 * rng.bipolar());
            const double pan = (beat % 2 == 0 ? -0.25 : 0.25);
            addMallet (out, barStart + beat * beatSeconds(), figure[(size_t) bar][(size_t) beat], amp, pan, 0.45);
        }
    }
}
} // namespace

Stereo makeWaves()
{
    Stereo out (totalFrames);
    Rng rng (0x5157415645533031ull); // "QWAVES01"
    addSurf (out, rng);
    addChordBed (out);
    addMarimba (out, rng);
    finish (out, peakDb, 0.005, 0.6);
    return out;
}
} // namespace factorysamples
