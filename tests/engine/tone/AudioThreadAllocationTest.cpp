// SPDX-License-Identifier: GPL-3.0-or-later
// Counts heap allocations made while the per-sample and per-chunk tone and output code
// runs: after preparation it must make none.
#include "engine/AllPassDiffuser.h"
#include "engine/Envelope.h"
#include "engine/OutputStage.h"
#include "engine/SVFilter.h"
#include "engine/Saturation.h"

#include "engine/tone/ToneSignals.h"

#include <gtest/gtest.h>

#include "support/AllocationCounter.h"

#include <array>
#include <memory>

namespace
{
    // The objects, buffers and test noise are all set up before the counter is reset, so what is
    // counted is the work of the loop alone. Every stage runs in each chunk: envelope, saturation,
    // filters one at a time and in lanes, diffusers, then the output stage.
    TEST (AudioThreadAllocation, ToneAndOutputChunksAllocateNothing)
    {
        OutputStage output;
        output.prepare (48000.0, 512);
        auto diffusers = std::make_unique<std::array<AllPassDiffuser, 2>>();
        SVFilter filters[2];
        Envelope envelope;
        Saturation saturation;
        juce::AudioBuffer<float> chunk (2, 64);
        auto signal = tonetest::noise (0.8, 64);
        float levels[64], cutoffs[64], frame[16];
        SVFilter::Coefficients run[64];
        SVFilterLanes<16> lanes;
        SVFilterLanes<16>::Coefficients laneCoefficients;

        // a second after preparation, notes, release and level changes included
        quilltest::allocations::reset();
        quilltest::allocations::Counting counting;
        // 750 chunks of 64 samples are 48000 samples, one second at 48 kHz.
        for (int c = 0; c < 750; ++c)
        {
            // Notes start every 100 chunks and are released 60 chunks later. The next trigger
            // comes 40 chunks (2560 samples) after the release, inside its 80 ms (3840 samples),
            // so retriggering from a sounding release is covered too.
            if (c % 100 == 0)
                envelope.trigger();
            if (c % 100 == 60)
                envelope.release();
            // From chunk 401 on, the flag turns the envelope into an attack-decay loop.
            const auto times = EnvelopeTimes::make (5.0f, 50.0f, 0.5f, 80.0f, c > 400, 48000.0);
            envelope.render (times, levels, 64);
            saturation.setAmount ((float) (c % 100));
            const auto coefficients = SVFilter::Coefficients::make (0.01f + 0.0005f * (float) (c % 50), 0.7f);
            for (int ch = 0; ch < 2; ++ch)
            {
                auto* d = chunk.getWritePointer (ch);
                for (int i = 0; i < 64; ++i)
                    d[i] = levels[i] * filters[ch].process (saturation.process (signal[(size_t) i]), coefficients, c % 8);
            }
            saturation.process (chunk.getWritePointer (0), 64);
            FilterCutoff::normalisedRun (FilterCutoff::base (800.0f, true, 60), levels, 0.7f, 48000.0, cutoffs, 64);
            SVFilter::Coefficients::make (cutoffs, 0.5f, run, 64);
            laneCoefficients.setAll (run[63]);
            for (int i = 0; i < 64; ++i)
            {
                for (auto& v : frame)
                    v = signal[(size_t) i];
                // The offset of 3 gives the lanes a different last argument from the single
                // filters in the same chunk, and both still go through 0 to 7.
                lanes.process (frame, laneCoefficients, (c + 3) % 8);
            }
            OutputStage::diffuseVoice (chunk.getWritePointer (0), chunk.getWritePointer (1), 64, 0.5f,
                                       (*diffusers)[0], (*diffusers)[1]);
            // The second argument climbs from -36 to 5 and then jumps back, so both small steps
            // and a large drop are met.
            output.process (chunk, (float) (c % 42) - 36.0f, c % 10 == 0 ? 0.5f : 1.0f, 1.0f);
        }
        EXPECT_EQ (quilltest::allocations::count(), 0);
    }

    // Guards the test above: a counter that counted nothing would also report zero there.
    TEST (AudioThreadAllocation, TheCounterSeesAllocations)
    {
        quilltest::allocations::reset();
        // Declared outside the counted scope so that the value can be read back afterwards, which
        // gives the allocation a visible use.
        std::unique_ptr<int> p;
        {
            quilltest::allocations::Counting counting;
            p = std::make_unique<int> (3);
        }
        EXPECT_EQ (*p, 3);
        EXPECT_GE (quilltest::allocations::count(), 1);
    }
}
