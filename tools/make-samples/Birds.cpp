// SPDX-License-Identifier: GPL-3.0-or-later
#include "FactorySamples.h"

#include <array>

namespace factorysamples
{
using namespace samplesynth;

namespace
{
// One call: a pitch glide between two notes under a soft bell-shaped envelope, an
// optional trill (fast pitch wobble) and a little second harmonic.
struct Chirp
{
    double startSec, durationSec, fromNote, toNote, amp, pan;
    double trillHz = 0.0, trillSemitones = 0.0;
};

void addChirp (Stereo& out, const Chirp& c)
{
    const int start = (int) std::lround (c.startSec * sampleRate);
    const int length = (int) (c.durationSec * sampleRate);
    double phase = 0.0;
    for (int n = 0; n < length; ++n)
    {
        const double x = (double) n / length;
        const double glide = 1.0 - (1.0 - x) * (1.0 - x); // fast at first, settling on the target
        double note = c.fromNote + (c.toNote - c.fromNote) * glide;
        if (c.trillHz > 0.0)
            note += c.trillSemitones * std::sin (twoPi * c.trillHz * n / sampleRate);
        phase += twoPi * noteHz (note) / sampleRate;
        const double bell = std::sin (pi * std::pow (x, 0.7));
        const double env = bell * bell; // swells in and tapers, peaking a third of the way
        const double v = c.amp * env * (std::sin (phase) + 0.15 * std::sin (2.0 * phase));
        out.add (start + n, v * panLeft (c.pan), v * panRight (c.pan));
    }
}

void addBed (Stereo& out, Rng& rng)
{
    addPadNote (out, 48.0, 0.035, 0.08, 0.05, 0.0);
    addPadNote (out, 55.0, 0.040, 0.10, 0.07, 2.0);
    addPadNote (out, 64.0, 0.026, 0.12, 0.06, 4.0);
    addPadNote (out, 72.0, 0.012, 0.14, 0.09, 1.0);

    // Air in the leaves: quiet, slowly moving band of noise.
    PinkNoise pinkL, pinkR;
    Svf bandL, bandR;
    for (int n = 0; n < out.size(); ++n)
    {
        const double t = n / sampleRate;
        const double centre = 1400.0 + 500.0 * std::sin (twoPi * 0.07 * t);
        const double level = 0.03 * (0.7 + 0.3 * std::sin (twoPi * 0.11 * t + 1.0));
        out.add (n, level * bandL.process (pinkL.process (rng.bipolar()), centre, 0.8).band,
                 level * bandR.process (pinkR.process (rng.bipolar()), centre * 1.07, 0.8).band);
    }
}

void addKalimba (Stereo& out)
{
    // A soft pulse on every beat, an octave above the root: root and fifth, with a passing
    // third or fourth now and then.
    constexpr std::array<double, beatsPerBar * 2> notes { 60, 67, 64, 67, 60, 67, 65, 67 };
    for (int i = 0; i < bars * beatsPerBar; ++i)
        addMallet (out, i * beatSeconds(), notes[(size_t) (i % (int) notes.size())], i % 4 == 0 ? 0.24 : 0.21, 0.0, 0.45);
}

void addBirdCalls (Stereo& out, Rng& rng)
{
    const double beat = beatSeconds();
    constexpr std::array<double, 6> highNotes { 91, 93, 96, 98, 100, 103 }; // G6 .. G7, C pentatonic

    for (int i = 0; i < bars * beatsPerBar; ++i)
    {
        const double t = i * beat;
        switch (i % beatsPerBar)
        {
            case 0: // a warbler on the left: "tu-weet", ending on G6
                addChirp (out, { t, 0.07, 79, 86, 0.26, -0.45 });
                addChirp (out, { t + 0.11, 0.12, 84, 91, 0.22, -0.45 });
                break;
            case 1: // a finch on the right: a short descending trill onto A6
                for (int k = 0; k < 5; ++k)
                    addChirp (out, { t + k * 0.045, 0.03, 98, 93, 0.17 - 0.015 * k, 0.5 });
                break;
            case 2: // the warbler again: a falling "whee-oo" from C7 to G6
                addChirp (out, { t, 0.16, 96, 91, 0.22, -0.35, 28.0, 0.35 });
                break;
            default: // a tit in the middle: bright "tsip" onto C7
                addChirp (out, { t, 0.045, 100, 96, 0.2, 0.15 });
                addChirp (out, { t + 0.16, 0.045, 100, 96, 0.12, 0.15 });
                break;
        }

        // Quiet answers from further away on some off-beats.
        if (rng.unit() < 0.45)
        {
            const double note = highNotes[(size_t) (rng.next() % highNotes.size())];
            addChirp (out, { t + 0.5 * beat + rng.range (0.0, 0.03), rng.range (0.03, 0.07), note + 2.0, note,
                             rng.range (0.05, 0.09), rng.range (-0.8, 0.8) });
        }
    }
}
} // namespace

Stereo makeBirds()
{
    Stereo out (totalFrames);
    Rng rng (0x5142495244533031ull); // "QBIRDS01"
    addBed (out, rng);
    addKalimba (out);
    addBirdCalls (out, rng);
    finish (out, peakDb, 0.005, 0.6);
    return out;
}
} // namespace factorysamples
