// SPDX-License-Identifier: GPL-3.0-or-later
// What the block loop hands the glide and the LFO clocks: the host's tempo, position and
// transport read once per block, the chunk offsets, the host rate, and the attachment table.
#include <gtest/gtest.h>

#include "QuillProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
constexpr double hostRate = 48000.0;

// A play head that reports whatever the test gives it; no position at all when empty.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

struct HostPosition
{
    std::optional<double> bpm, ppq;
    bool playing = false;
};

juce::AudioPlayHead::PositionInfo positionOf (const HostPosition& h)
{
    juce::AudioPlayHead::PositionInfo info;
    if (h.bpm)
        info.setBpm (*h.bpm);
    if (h.ppq)
        info.setPpqPosition (*h.ppq);
    info.setIsPlaying (h.playing);
    return info;
}

void processSilentBlock (QuillProcessor& p, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// LFO 2 synced, at its default rate 0.45: floor (0.45 x 15) = 6, "1/4", one beat per cycle.
std::unique_ptr<QuillProcessor> syncedLfoTwo()
{
    auto p = std::make_unique<QuillProcessor>();
    auto* sync = p->apvts.getParameter ("lfo2Sync");
    sync->setValueNotifyingHost (1.0f);
    p->prepareToPlay (hostRate, 512);
    return p;
}
} // namespace

TEST (BlockTransport, SyncedLfoSeesTheTempoPositionAndTransportOfItsBlock)
{
    struct Case
    {
        const char* name;
        bool hasPlayHead;
        std::optional<HostPosition> host; // the play head's answer; none: it reports no position
        double expectedPhase;             // after one block of two 64-sample chunks
    };
    const double chunkSeconds = 64.0 / hostRate;
    const Case cases[] = {
        // not locked: two chunks of elapsed time at the block's tempo, one beat per cycle
        { "no play head: 120 bpm", false, std::nullopt, 2.0 * chunkSeconds * 2.0 },
        { "play head without position: 120 bpm", true, std::nullopt, 2.0 * chunkSeconds * 2.0 },
        { "stopped at 60 bpm", true, HostPosition { 60.0, 7.75, false }, 2.0 * chunkSeconds * 1.0 },
        { "stopped without tempo: 120 bpm", true, HostPosition { std::nullopt, 7.75, false }, 2.0 * chunkSeconds * 2.0 },
        // locked: the second chunk's position is the block's plus 64 samples of beats
        { "playing at 120 bpm", true, HostPosition { 120.0, 5.25, true }, 0.25 + chunkSeconds * 2.0 },
        { "playing at 90 bpm", true, HostPosition { 90.0, 10.5, true }, 0.5 + chunkSeconds * 1.5 },
        { "playing with tempo 0: 120 bpm", true, HostPosition { 0.0, 5.25, true }, 0.25 + chunkSeconds * 2.0 },
        { "playing without tempo: 120 bpm", true, HostPosition { std::nullopt, 5.25, true }, 0.25 + chunkSeconds * 2.0 },
        { "playing without position: from 0", true, HostPosition { 120.0, std::nullopt, true }, chunkSeconds * 2.0 },
    };

    for (const auto& c : cases)
    {
        auto p = syncedLfoTwo();
        FakePlayHead head;
        if (c.host)
            head.position = positionOf (*c.host);
        p->setPlayHead (c.hasPlayHead ? &head : nullptr);

        processSilentBlock (*p, 128);
        EXPECT_NEAR (p->lfoBank.uiLfoPhase[1].load(), c.expectedPhase, 1e-6) << c.name;
    }
}

TEST (BlockTransport, ARunningTransportLocksEveryBlockWhereTheHostSays)
{
    auto p = syncedLfoTwo();
    FakePlayHead head;
    p->setPlayHead (&head);

    // The host jumps around between blocks: each block starts where its position says.
    for (const double ppq : { 3.125, 0.5, 17.875, 2.0 })
    {
        head.position = positionOf ({ 120.0, ppq, true });
        processSilentBlock (*p, 64);
        const double expected = ppq - std::floor (ppq);
        EXPECT_NEAR (p->lfoBank.uiLfoPhase[1].load(), expected, 1e-6) << ppq;
    }
}

TEST (BlockTransport, FreeLfosAdvanceOncePerChunkAtTheHostRate)
{
    // LFO 3 free at its default rate 0.45: 0.02 x 10000^0.45 Hz.
    for (const double rate : { 44100.0, 96000.0 })
        for (const int block : { 1, 64, 100, 1000 })
        {
            auto p = std::make_unique<QuillProcessor>();
            p->prepareToPlay (rate, 1024);
            processSilentBlock (*p, block);
            const double hz = 0.02 * std::pow (10000.0, 0.45);
            EXPECT_NEAR (p->lfoBank.uiLfoPhase[2].load(), std::fmod (block / rate * hz, 1.0), 1e-6) << rate << " " << block;
        }
}

TEST (BlockTransport, TheGlideRunsAtTheHostRate)
{
    auto p = std::make_unique<QuillProcessor>();
    p->prepareToPlay (96000.0, 512);
    processSilentBlock (*p, 64);
    EXPECT_EQ (p->lfoBank.glide().sampleRate(), 96000.0);

    // a blur jump glides with a 20 ms time constant of 64-sample chunks at that rate
    auto* blur = p->apvts.getParameter ("crossfade");
    blur->setValueNotifyingHost (1.0f);
    processSilentBlock (*p, 64 * 30); // 20 ms at 96 kHz
    const auto* raw = p->apvts.getRawParameterValue ("crossfade");
    const double c = std::exp (-64.0 / (0.02 * 96000.0));
    EXPECT_NEAR (p->lfoBank.value (raw), 100.0 * (1.0 - std::pow (c, 30)), 0.01);
}

TEST (BlockTransport, ConstructionRegistersEveryFloatWithTheGlideAndTheSevenSwitches)
{
    auto p = std::make_unique<QuillProcessor>();
    const auto& glide = p->lfoBank.glide();

    const juce::StringArray switches { "playbackMode", "filterMode", "filterEnabled", "filterKeytrack",
                                       "grainSync", "winRandom", "unisonCount" };
    EXPECT_EQ ((int) glide.switchItems().size(), switches.size());
    for (const auto& id : switches)
    {
        const auto* raw = p->apvts.getRawParameterValue (id);
        const bool inSwitches = std::any_of (glide.switchItems().begin(), glide.switchItems().end(),
                                             [raw] (const auto& item) { return item.raw == raw; });
        EXPECT_TRUE (inSwitches) << id;
    }

    int floats = 0;
    for (auto* base : p->getParameters())
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (param, nullptr);
        const auto id = param->getParameterID();
        const auto* raw = p->apvts.getRawParameterValue (id);
        const bool inContinuous = std::any_of (glide.continuousItems().begin(), glide.continuousItems().end(),
                                               [raw] (const auto& item) { return item.raw == raw; });
        const bool isFloat = dynamic_cast<juce::AudioParameterFloat*> (param) != nullptr;
        floats += isFloat ? 1 : 0;
        EXPECT_EQ (inContinuous, isFloat && ! switches.contains (id)) << id;
    }
    EXPECT_EQ (floats, 33) << "21 knobs and 12 LFO settings";
    EXPECT_EQ ((int) glide.continuousItems().size(), floats - 1) << "unisonCount moved to the switches";
}

TEST (BlockTransport, EachBlockPicksUpANewerAttachmentTable)
{
    auto p = std::make_unique<QuillProcessor>();
    p->prepareToPlay (hostRate, 512);
    processSilentBlock (*p, 64);

    p->lfoBank.toggle ("feedback", 1);
    EXPECT_NE (p->lfoBank.audioGeneration(), p->lfoBank.publishedGeneration()) << "not before the next block";

    {
        // the message thread is mid-publication: the block keeps its old copy
        const brume::lfo::Bank::ScopedTableLock busy (p->lfoBank);
        processSilentBlock (*p, 64);
        EXPECT_EQ (p->lfoBank.audioEntryCount(), 0);
    }

    processSilentBlock (*p, 64);
    EXPECT_EQ (p->lfoBank.audioGeneration(), p->lfoBank.publishedGeneration());
    EXPECT_EQ (p->lfoBank.audioEntryCount(), 1);
}

// A block whose tempo or position is not a number, infinite or absurd counts as a block
// without position: synced LFOs run on by elapsed time at 120 bpm, and the next good block
// locks them again.
TEST (BlockTransport, AnUnbelievableBlockIsABlockWithoutPosition)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double chunkSeconds = 64.0 / hostRate;
    const HostPosition hostile[] = {
        { inf, 5.25, true }, { 1.0e300, 5.25, true }, { 120.0, nan, true }, { 120.0, inf, true },
        { 120.0, -inf, false }, { 120.0, 1.0e300, true }, { inf, nan, false }, { 2.0e4, 1.0, true },
    };

    for (const auto& h : hostile)
    {
        auto p = syncedLfoTwo();
        FakePlayHead head;
        p->setPlayHead (&head);
        head.position = positionOf (h);
        const auto label = juce::String (h.bpm.value_or (0.0)) + " bpm at " + juce::String (h.ppq.value_or (0.0));

        processSilentBlock (*p, 128);
        EXPECT_NEAR (p->lfoBank.uiLfoPhase[1].load(), 2.0 * chunkSeconds * 2.0, 1e-6) << label;
        EXPECT_TRUE (std::isfinite (p->lfoBank.uiLfoOutput[1].load())) << label;

        head.position = positionOf ({ 120.0, 5.25, true });
        processSilentBlock (*p, 64);
        EXPECT_NEAR (p->lfoBank.uiLfoPhase[1].load(), 0.25, 1e-6) << label;
        EXPECT_TRUE (std::isfinite (p->lfoBank.uiLfoOutput[1].load())) << label;
    }
}
