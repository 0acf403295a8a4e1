// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform view's costs: its outline, computed once per sample, and its paints while
// notes play and after the view has changed.
#include <benchmark/benchmark.h>

#include "editor/Clr.h"
#include "editor/WaveformDisplay.h"

#include <random>

namespace
{
// Noise whose loudness wanders, so that the outline has shape.
juce::AudioBuffer<float> wanderingNoise (int channels, int frames)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    std::mt19937 random (4321);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int i = 0; i < frames; ++i)
            data[i] = noise (random) * (float) (1 + (i / 48000) % 5) / 5.0f;
    }

    return buffer;
}

// The outline of the longest sample a load keeps: 600 seconds of stereo at 48 kHz.
void waveformOutline600SecondsStereo48k (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto buffer = wanderingNoise (2, 600 * 48000);
    WaveformDisplay view;
    view.sample = &buffer;

    for (auto _ : state)
    {
        view.rebuild();
        benchmark::DoNotOptimize (view.upperPath.getBounds());
    }
}

// The view as the editor shows it while notes play: scale 1.5, eight voices with their
// trails and grains, and a 1/16 grid of a 60-second sample at 120 bpm (480 window marks).
void setUpPlaying (WaveformDisplay& view, const juce::AudioBuffer<float>& buffer)
{
    Clr::setFrom (brume::ui::Palette::defaults (true));
    view.setBounds (0, 0, 600, 100);
    view.sample = &buffer;
    view.sampleFrames = buffer.getNumSamples();
    view.rebuild();
    view.loopStart = view.shownLoopStart = 0.2f;
    view.loopEnd = view.shownLoopEnd = 0.8f;
    view.fadeInLength = 0.05f;
    view.fadeOutLength = 0.05f;
    view.windowCount = 480;
    view.blur = 0.3f;

    for (int v = 0; v < 8; ++v)
    {
        const auto position = 0.25f + 0.07f * (float) v;
        view.voiceMarks.push_back ({ position, v, position - 0.02f, position + 0.01f });
        view.voiceTrails[(size_t) v].count = 7;
        for (int k = 0; k < 7; ++k)
            view.voiceTrails[(size_t) v].positions[(size_t) k] = position - 0.004f * (float) k;
    }
}

void paintAtScale15 (WaveformDisplay& view, juce::Image& image)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (1.5f));
    view.paintEntireComponent (g, true);
}

// A paint of a refresh tick: the grain moves on and the (modulated) loop moves a little.
void waveformPaintEightVoicesScale15 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto buffer = wanderingNoise (1, 60 * 48000);
    WaveformDisplay view;
    setUpPlaying (view, buffer);
    juce::Image image (juce::Image::ARGB, 900, 150, true);
    int tick = 0;

    for (auto _ : state)
    {
        paintAtScale15 (view, image);
        view.grainFrame = (++tick / 3) % 4;
        view.shownLoopStart = 0.2f + 0.001f * (float) (tick % 10);
    }
}

// A paint right after the view changed (a zoom or pan, a new sample, a palette change),
// when every kept layer is made again.
void waveformPaintAfterPanScale15 (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto buffer = wanderingNoise (1, 60 * 48000);
    WaveformDisplay view;
    setUpPlaying (view, buffer);
    view.zoom = 2.0f;
    juce::Image image (juce::Image::ARGB, 900, 150, true);
    int tick = 0;

    for (auto _ : state)
    {
        view.viewStart = (++tick % 2 == 0) ? 0.1f : 0.2f;
        paintAtScale15 (view, image);
    }
}
} // namespace

BENCHMARK (waveformOutline600SecondsStereo48k)->Unit (benchmark::kMillisecond);
BENCHMARK (waveformPaintEightVoicesScale15)->Unit (benchmark::kMillisecond);
BENCHMARK (waveformPaintAfterPanScale15)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
