// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Small, deterministic building blocks for the factory-sample generator: a seeded
// pseudo-random source, filters and note shapes. Everything is plain double maths so
// that the same source gives the same samples on every machine.

#include <cmath>
#include <cstdint>
#include <vector>

namespace samplesynth
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr double twoPi = 2.0 * pi;

// Equal-tempered frequency of a MIDI note (A4 = 69 = 440 Hz); note 48 is C3, 130.81 Hz.
inline double noteHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

// xorshift64* with a fixed seed: the generator's only source of randomness.
class Rng
{
public:
    explicit Rng (std::uint64_t seed) : state (seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}

    std::uint64_t next()
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }

    // Uniform in [0, 1).
    double unit() { return (double) (next() >> 11) * (1.0 / 9007199254740992.0); }
    // Uniform in [-1, 1).
    double bipolar() { return unit() * 2.0 - 1.0; }
    double range (double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::uint64_t state;
};

// Paul Kellet's economy pink-noise filter over white noise.
class PinkNoise
{
public:
    double process (double white)
    {
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        return (b0 + b1 + b2 + white * 0.1848) * 0.25;
    }

private:
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
};

// Chamberlin state-variable filter, two poles; cutoff may change every sample.
class Svf
{
public:
    struct Out { double low, band, high; };

    Out process (double x, double cutoffHz, double q)
    {
        const double f = 2.0 * std::sin (pi * std::fmin (cutoffHz, sampleRate / 6.0) / sampleRate);
        const double damp = 1.0 / q;
        low += f * band;
        const double high = x - low - damp * band;
        band += f * high;
        return { low, band, high };
    }

private:
    double low = 0.0, band = 0.0;
};

// First-order DC blocker (about 10 Hz at 48 kHz).
class DcBlocker
{
public:
    double process (double x)
    {
        const double y = x - lastIn + 0.9987 * lastOut;
        lastIn = x;
        lastOut = y;
        return y;
    }

private:
    double lastIn = 0.0, lastOut = 0.0;
};

// A stereo buffer of doubles that the voices add into.
struct Stereo
{
    explicit Stereo (int frames) : left ((size_t) frames, 0.0), right ((size_t) frames, 0.0) {}
    int size() const { return (int) left.size(); }

    void add (int i, double l, double r)
    {
        if (i >= 0 && i < size())
        {
            left[(size_t) i] += l;
            right[(size_t) i] += r;
        }
    }

    std::vector<double> left, right;
};

// Equal-power pan gains, pan in -1 (left) .. 1 (right).
inline double panLeft (double pan) { return std::cos ((pan + 1.0) * pi * 0.25); }
inline double panRight (double pan) { return std::sin ((pan + 1.0) * pi * 0.25); }

// A struck, mallet-like tone: fundamental with a decaying fourth partial for the strike.
inline void addMallet (Stereo& out, double startSec, double note, double amp, double pan, double decaySec)
{
    const double f = noteHz (note);
    const int start = (int) std::lround (startSec * sampleRate);
    const int length = (int) (decaySec * 7.0 * sampleRate);
    const double attack = 0.002 * sampleRate;
    for (int n = 0; n < length; ++n)
    {
        const double t = n / sampleRate;
        const double rise = n < attack ? n / attack : 1.0;
        const double body = std::exp (-t / decaySec);
        const double strike = std::exp (-t / (decaySec * 0.12));
        const double s = std::sin (twoPi * f * t) + 0.35 * strike * std::sin (twoPi * f * 3.98 * t)
                         + 0.12 * body * std::sin (twoPi * f * 2.0 * t);
        const double v = amp * rise * body * s;
        out.add (start + n, v * panLeft (pan), v * panRight (pan));
    }
}

// A sustained, slowly breathing chord tone: two slightly detuned sines per side whose mean
// frequency is the note's exact pitch, plus a soft octave.
inline void addPadNote (Stereo& out, double note, double amp, double detuneHz, double breathHz, double breathPhase)
{
    const double f = noteHz (note);
    const int frames = out.size();
    for (int n = 0; n < frames; ++n)
    {
        const double t = n / sampleRate;
        const double breath = 0.75 + 0.25 * std::sin (twoPi * breathHz * t + breathPhase);
        const double l = std::sin (twoPi * (f - detuneHz) * t) + 0.18 * std::sin (twoPi * 2.0 * f * t + 0.3);
        const double r = std::sin (twoPi * (f + detuneHz) * t + 1.1) + 0.18 * std::sin (twoPi * 2.0 * f * t + 1.7);
        out.add (n, amp * breath * l, amp * breath * r);
    }
}

// Removes DC, fades the ends, and scales the whole buffer so that its peak sits at peakDb.
inline void finish (Stereo& out, double peakDb, double fadeInSec, double fadeOutSec)
{
    for (auto* channel : { &out.left, &out.right })
    {
        DcBlocker dc;
        double mean = 0.0;
        for (auto& v : *channel)
            v = dc.process (v);
        for (auto v : *channel)
            mean += v;
        mean /= (double) channel->size();
        for (auto& v : *channel)
            v -= mean;
    }

    const int frames = out.size();
    const int fadeIn = (int) (fadeInSec * sampleRate);
    const int fadeOut = (int) (fadeOutSec * sampleRate);
    for (int n = 0; n < frames; ++n)
    {
        double g = 1.0;
        if (n < fadeIn)
            g *= std::sin (0.5 * pi * n / fadeIn);
        if (n >= frames - fadeOut)
            g *= std::sin (0.5 * pi * (frames - 1 - n) / fadeOut);
        out.left[(size_t) n] *= g;
        out.right[(size_t) n] *= g;
    }

    double peak = 0.0;
    for (int n = 0; n < frames; ++n)
        peak = std::fmax (peak, std::fmax (std::fabs (out.left[(size_t) n]), std::fabs (out.right[(size_t) n])));
    if (peak <= 0.0)
        return;
    const double gain = std::pow (10.0, peakDb / 20.0) / peak;
    for (int n = 0; n < frames; ++n)
    {
        out.left[(size_t) n] *= gain;
        out.right[(size_t) n] *= gain;
    }
}
} // namespace samplesynth
