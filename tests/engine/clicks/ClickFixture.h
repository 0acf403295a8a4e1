// SPDX-License-Identifier: GPL-3.0-or-later
// One voice over a synthetic sample, rendered a chunk at a time, with the tone stages out of
// the way so that the gains the players apply can be read straight off the mix bus.
#pragma once

#include "support/EngineParamsSync.h"
#include <engine/VoiceEngine.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

struct ClickFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;
    // 2 s cut at 120 bpm: eight windows of 12000 frames, each played as a 12000-sample step.
    static constexpr int frames = 96000;

    std::unique_ptr<VoiceEngine> engine = std::make_unique<VoiceEngine>();
    std::unique_ptr<WindowGrid> grid = std::make_unique<WindowGrid>();
    juce::AudioBuffer<float> buffer;
    SampleView view;
    EngineParams params;
    std::vector<float> out; // left side of everything rendered

    // A slow rise from 0.5 to 1: every read is well away from zero, and a jump of the read
    // position changes the value only a little.
    void SetUp() override
    {
        buffer.setSize (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, 0.5f + 0.5f * (float) i / (float) frames);
        view.buffer = &buffer;
        view.fileRate = rate;

        params.sampleRate = rate;
        params.playbackMode = 0.0f;
        params.loopStart = 0.0f;
        params.loopEnd = 100.0f;
        params.unisonCount = 1.0f;
        params.envAttack = 1.0f;
        params.envSustain = 1.0f;
        params.envRelease = 300.0f;
        params.filterEnabled = 0.0f;
        params.saturation = 0.0f;
        params.feedback = 0.0f;
        params.glide = 0.0f;
        engine->prepare (rate);
        grid->seed (5);
    }

    // Raw values as the modulated ones, then the grid.
    void start()
    {
        quilltest::rawFollowsModulated (params);
        grid->buildSlices (120.0f, view, params.grid.raw);
    }

    void noteOn (int note)
    {
        const juce::uint8 data[3] { 0x90, (juce::uint8) note, 100 };
        engine->beginChunk (params, view, *grid);
        engine->handleMidiMessage (data, 3);
    }

    void render (int samples)
    {
        for (; samples > 0; samples -= 64)
        {
            const int n = std::min (samples, 64);
            engine->beginChunk (params, view, *grid);
            engine->renderVoices (n);
            for (int i = 0; i < n; ++i)
                out.push_back (engine->mixWritten() ? engine->mixLeft()[i] : 0.0f);
        }
    }

    // The largest change between neighbouring samples of out from index `from` on.
    float largestStep (size_t from = 1) const
    {
        float m = 0.0f;
        for (size_t i = std::max (from, (size_t) 1); i < out.size(); ++i)
            m = std::max (m, std::abs (out[i] - out[i - 1]));
        return m;
    }
};
