// SPDX-License-Identifier: GPL-3.0-or-later
// The grid parameters' listener: an immediate rebuild under the sample lock on other threads,
// and, on the audio thread, which must never wait, a request that the next chunk carries out.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/TestSamples.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
void processBlock (QuillProcessor& p, int samples = 64)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

void setPlain (QuillProcessor& p, const char* id, float plainValue)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
}

// Two seconds at 44100 Hz with a click every half second: the grid runs at 120 bpm, where
// `windowSizeIdx` 9 (an eighth note) gives 8 windows and 8 (a quarter note) gives 4.
std::unique_ptr<QuillProcessor> withSample()
{
    auto p = std::make_unique<QuillProcessor>();
    p->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (p->loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
    EXPECT_NEAR (p->gridTempo, 120.0f, 0.5f);
    return p;
}

// A thread that stands in for the host's audio thread: it runs one job at a time.
class AudioThread
{
public:
    AudioThread() : worker ([this] { loop(); }) {}
    ~AudioThread()
    {
        run ([this] { stopping = true; });
        worker.join();
    }

    // Hands a job over and returns at once.
    void post (std::function<void()> fn)
    {
        std::lock_guard<std::mutex> g (mutex);
        job = std::move (fn);
        finished = false;
        cv.notify_all();
    }

    // Waits for the posted job; false when it has not finished within `seconds` (a job that
    // blocks forever would otherwise hang the test).
    bool waitFor (double seconds)
    {
        std::unique_lock<std::mutex> g (mutex);
        return cv.wait_for (g, std::chrono::duration<double> (seconds), [this] { return finished; });
    }

    void run (std::function<void()> fn)
    {
        post (std::move (fn));
        waitFor (1.0e6);
    }

private:
    void loop()
    {
        for (;;)
        {
            std::function<void()> fn;
            {
                std::unique_lock<std::mutex> g (mutex);
                cv.wait (g, [this] { return job != nullptr; });
                fn = std::move (job);
                job = nullptr;
            }
            fn();
            {
                std::lock_guard<std::mutex> g (mutex);
                finished = true;
                cv.notify_all();
            }
            if (stopping)
                return;
        }
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::function<void()> job;
    bool finished = false;
    bool stopping = false;
    std::thread worker;
};
} // namespace

TEST (GridListener, OtherThreadsRebuildAtOnce)
{
    auto p = withSample();
    ASSERT_EQ (p->grid.sliceCount, 8);

    AudioThread audio;
    audio.run ([&] { processBlock (*p); });

    setPlain (*p, "windowSizeIdx", 8.0f);
    EXPECT_EQ (p->grid.sliceCount, 4);
    EXPECT_FALSE (p->grid.rebuildRequested.load());
}

TEST (GridListener, TheAudioThreadNeverWaitsAndTheNextChunkRebuilds)
{
    auto p = withSample();
    ASSERT_EQ (p->grid.sliceCount, 8);

    AudioThread audio;
    audio.run ([&] { processBlock (*p); });

    {
        // a sample load or rebuild on another thread holds the lock
        const juce::ScopedLock held (p->sampleLock);
        audio.post ([&] { setPlain (*p, "windowSizeIdx", 8.0f); });
        const bool returned = audio.waitFor (30.0);
        EXPECT_TRUE (returned) << "the audio thread waited for the sample lock";
        EXPECT_TRUE (p->grid.rebuildRequested.load());
        EXPECT_EQ (p->grid.sliceCount, 8) << "nothing rebuilt without the lock";

        // a chunk that cannot take the lock leaves the request standing
        audio.post ([&] { processBlock (*p); });
        EXPECT_TRUE (audio.waitFor (30.0));
        EXPECT_TRUE (p->grid.rebuildRequested.load());
    }
    audio.waitFor (1.0e6);

    audio.run ([&] { processBlock (*p); });
    EXPECT_FALSE (p->grid.rebuildRequested.load());
    EXPECT_EQ (p->grid.sliceCount, 4);
}

TEST (GridListener, EveryGridParameterTriggersARebuildOnlyWithASample)
{
    struct Case
    {
        const char* id;
        float first, second; // two values that differ from each other and from the default
    };
    const Case cases[] = {
        { "sliceMode", 1.0f, 2.0f }, { "windowSizeIdx", 1.0f, 2.0f }, { "loopStart", 1.0f, 2.0f },
        { "loopEnd", 1.0f, 2.0f },   { "winSyncMode", 1.0f, 0.0f },   { "manualWindows", 1.0f, 2.0f },
    };
    for (const auto& [id, first, second] : cases)
    {
        auto p = std::make_unique<QuillProcessor>();
        AudioThread audio;
        audio.run ([&] { processBlock (*p); });
        audio.run ([&] { setPlain (*p, id, first); });
        EXPECT_FALSE (p->grid.rebuildRequested.load()) << id << ": no sample, nothing to rebuild";

        EXPECT_TRUE (p->loadSample (quilltest::pulseSample (44100.0, 2.0, 2)));
        {
            // With the lock busy elsewhere, the change leaves a request instead of waiting.
            const juce::ScopedLock busy (p->sampleLock);
            audio.post ([&] { setPlain (*p, id, second); });
            ASSERT_TRUE (audio.waitFor (5.0)) << id << ": the audio thread waited for the lock";
        }
        EXPECT_TRUE (p->grid.rebuildRequested.load()) << id;
    }
}

// The window sync mode and the manual count reach the grid at once, however they change:
// host automation, or a state restored over the same sample.
TEST (GridListener, WindowSyncModeAndManualCountApplyAtOnce)
{
    auto p = withSample(); // "sync - session" at 120 bpm, an eighth note: 8 windows
    ASSERT_EQ (p->grid.sliceCount, 8);

    struct Step
    {
        const char* id;
        float value;
        int expectedWindows;
    };
    const Step steps[] = {
        { "manualWindows", 7.0f, 8 },  // no effect while synced
        { "winSyncMode", 1.0f, 7 },    // manual: the count set by hand
        { "manualWindows", 30.0f, 30 },
        { "winSyncMode", 0.0f, 8 },    // back to the tempo's division
    };
    AudioThread audio;
    for (const auto& s : steps)
    {
        audio.run ([&] { setPlain (*p, s.id, s.value); });
        audio.run ([&] { processBlock (*p); });
        EXPECT_EQ (p->grid.sliceCount, s.expectedWindows) << s.id << " " << s.value;
        EXPECT_EQ (p->grid.publishedSliceCount.load(), s.expectedWindows) << s.id << " " << s.value;
    }

    // A saved state with 7 manual windows, restored into an instance that plays the same
    // sample with 30: the sample is not loaded again, and the grid follows the count.
    setPlain (*p, "winSyncMode", 1.0f);
    setPlain (*p, "manualWindows", 7.0f);
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    setPlain (*p, "manualWindows", 30.0f);
    ASSERT_EQ (p->grid.sliceCount, 30);
    const int generation = p->sampleGeneration.load();

    audio.run ([&] { p->setStateInformation (saved.getData(), (int) saved.getSize()); });
    audio.run ([&] { processBlock (*p); });
    EXPECT_EQ (p->sampleGeneration.load(), generation) << "the same sample stays";
    EXPECT_EQ (p->grid.sliceCount, 7);
}
