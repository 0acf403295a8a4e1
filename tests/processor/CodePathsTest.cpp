// SPDX-License-Identifier: GPL-3.0-or-later
// The baseline and AVX2 builds' loops, chosen at run time, sound as the widest build the CPU
// runs: the same values where both round alike, a few units in the last place apart where
// fused multiply-adds round once or a reciprocal estimate stands in for a division.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "engine/CodePaths.h"
#include "engine/TargetClones.h"
#include "support/TestSamples.h"

#include <cmath>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int block = 512;

void setPlain (QuillProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

struct Voicing
{
    const char* name;
    std::vector<std::pair<const char*, float>> values;
};

enum class Build { widest, avx2, baseline };

// Eight held notes for half a second, in 512-sample blocks.
juce::AudioBuffer<float> render (const Voicing& voicing, Build build)
{
    CodePaths::baselineOnly = build == Build::baseline;
    CodePaths::avx2Ceiling = build == Build::avx2;
    QuillProcessor p;
    p.prepareToPlay (hostRate, block);
    EXPECT_TRUE (p.loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    for (const auto& [id, value] : voicing.values)
        setPlain (p, id, value);

    constexpr int blocks = 48;
    juce::AudioBuffer<float> out (2, blocks * block), buffer (2, block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (const int note : { 48, 55, 60, 64, 67, 72, 76, 79 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * block, buffer, ch, 0, block);
    }
    CodePaths::baselineOnly = false;
    CodePaths::avx2Ceiling = false;
    return out;
}

const Voicing voicings[] = {
    { "four copies, filter, saturation and diffuser",
      { { "unisonCount", 4 }, { "unisonDetune", 1 }, { "saturation", 100 }, { "filterEnabled", 1 }, { "filterMode", 2 },
        { "filterEnvAmt", 1 }, { "filterKeytrack", 1 }, { "feedback", 100 }, { "crossfade", 100 } } },
    { "fades, short grains and the steepest high-pass",
      { { "unisonCount", 4 }, { "saturation", 60 }, { "filterEnabled", 1 }, { "filterMode", 5 }, { "feedback", 40 },
        { "crossfade", 60 }, { "fadeIn", 50 }, { "fadeOut", 50 }, { "grainSize", 10 } } },
};

TEST (CodePaths, TheBaselineSwitchTurnsEveryWiderBuildOff)
{
    CodePaths::baselineOnly = true;
    EXPECT_FALSE (InstructionSets::avx2() || InstructionSets::fma() || InstructionSets::avx512()
                  || InstructionSets::avx512Wide());
    CodePaths::baselineOnly = false;
    EXPECT_EQ (InstructionSets::avx2(), InstructionSets::cpuHasAvx2);
}

TEST (CodePaths, TheAvx2CeilingTurnsOnlyAvx512Off)
{
    CodePaths::avx2Ceiling = true;
    EXPECT_FALSE (InstructionSets::avx512() || InstructionSets::avx512Wide());
    EXPECT_EQ (InstructionSets::avx2(), InstructionSets::cpuHasAvx2);
    EXPECT_EQ (InstructionSets::fma(), InstructionSets::cpuHasFma);
    CodePaths::avx2Ceiling = false;
    EXPECT_EQ (InstructionSets::avx512(), InstructionSets::cpuHasAvx512);
}

TEST (CodePaths, NarrowerBuildsSoundAsTheWidest)
{
    for (const auto& voicing : voicings)
    {
        SCOPED_TRACE (voicing.name);
        const auto wide = render (voicing, Build::widest);
        for (const auto build : { Build::avx2, Build::baseline })
        {
            SCOPED_TRACE (build == Build::avx2 ? "AVX2" : "baseline");
            const auto narrow = render (voicing, build);
            float largest = 0.0f, peak = 0.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < wide.getNumSamples(); ++i)
                {
                    largest = std::max (largest, std::abs (wide.getSample (ch, i) - narrow.getSample (ch, i)));
                    peak = std::max (peak, std::abs (wide.getSample (ch, i)));
                }
            EXPECT_GT (peak, 0.01f);
            EXPECT_LE (largest, 1.0e-5f);
        }
    }
}
} // namespace
