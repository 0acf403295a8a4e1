// SPDX-License-Identifier: GPL-3.0-or-later
// A voice engine over a synthetic sample, driven a chunk at a time.
#pragma once

#include "support/EngineParamsSync.h"
#include <engine/CodePaths.h>
#include <engine/VoiceEngine.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

struct EngineFixture : ::testing::Test
{
    static constexpr double rate = 48000.0;

    std::unique_ptr<VoiceEngine> engine = std::make_unique<VoiceEngine>();
    std::unique_ptr<WindowGrid> grid = std::make_unique<WindowGrid>();
    juce::AudioBuffer<float> buffer;
    SampleView view;
    EngineParams params;
    std::vector<float> left, right; // everything rendered since the last clear

    // A sample whose every frame holds value(frame), on both channels; the grid is cut at 120 bpm.
    void loadSample (int frames, const std::function<float (int)>& value, double fileRate = rate)
    {
        buffer.setSize (2, frames);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < frames; ++i)
                buffer.setSample (c, i, value (i));
        view.buffer = &buffer;
        view.fileRate = fileRate;
        params.sampleRate = rate;
        engine->prepare (rate);
        grid->seed (77);
        rebuild();
    }

    // A rising ramp 0..1 over the sample: the value read tells the position.
    void loadRamp (int frames) { loadSample (frames, [frames] (int i) { return (float) i / (float) frames; }); }

    void rebuild()
    {
        syncRaw();
        grid->buildSlices (120.0f, view, params.grid.raw);
    }

    // Raw values follow the modulated ones unless a test sets them apart.
    void syncRaw()
    {
        quilltest::rawFollowsModulated (params);
    }

    void begin() { engine->beginChunk (params, view, *grid); }

    void midi (int b0, int b1, int b2)
    {
        const juce::uint8 data[3] { (juce::uint8) b0, (juce::uint8) b1, (juce::uint8) b2 };
        begin();
        engine->handleMidiMessage (data, 3);
    }

    void noteOn (int note, int velocity = 100) { midi (0x90, note, velocity); }
    void noteOff (int note) { midi (0x80, note, 0); }
    void controller (int number, int value) { midi (0xB0, number, value); }

    // Renders chunks of `chunk` samples until `samples` samples are done, keeping the output.
    void render (int samples, int chunk = 64)
    {
        while (samples > 0)
        {
            const int n = std::min (samples, chunk);
            begin();
            engine->renderVoices (n);
            for (int i = 0; i < n; ++i)
            {
                left.push_back (engine->mixWritten() ? engine->mixLeft()[i] : 0.0f);
                right.push_back (engine->mixWritten() ? engine->mixRight()[i] : 0.0f);
            }
            samples -= n;
        }
    }

    // Renders one sample at a time, calling step(sampleIndex) after each.
    // A fresh engine (its rate memories start afresh too) on the general walk alone or on
    // every walk, with nothing rendered yet.
    void restart (bool simpleWalks)
    {
        CodePaths::simpleWalksOnly = simpleWalks;
        engine = std::make_unique<VoiceEngine>();
        engine->prepare (rate);
        left.clear();
        right.clear();
    }

    void walk (int samples, const std::function<void (int)>& step)
    {
        for (int s = 0; s < samples; ++s)
        {
            render (1, 1);
            step (s);
        }
    }

    int activePlayers (int voice) const
    {
        int n = 0;
        for (int i = 0; i < VoiceEngine::playersPerVoice; ++i)
            n += engine->player (voice, i).active ? 1 : 0;
        return n;
    }

    GrainPlayer& p0 (int voice = 0) { return engine->player (voice, 0); }
};
