// SPDX-License-Identifier: GPL-3.0-or-later
// The window's costs on the message thread: painting all of it at scale 1.5 into an image
// (one frame at 60 Hz is 16 ms), and one 33 ms refresh tick with eight voices playing,
// including painting what the tick asked to repaint (budget 4 ms), with the loop still and
// with an LFO moving it.
#include "QuillProcessor.h"
#include "editor/QuillEditor.h"
#include "kit/updates/Updates.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Window
{
    explicit Window (const char* links = "crossfade:2 filterFreq:1 grainSize:1")
    {
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quill-editor-bench");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor->apvts.state.setProperty ("uiScale", 1.5, nullptr);
        processor->prepareToPlay (48000.0, 512);
        processor->loadSample (juce::File (QUILL_FACTORY_SAMPLES_OUT).getChildFile ("waves.wav"));
        processor->lfoBank.setAssignmentsFromText (links);
        processor->storeLfoLinks();
        set ("lfo1Depth", 0.8f);
        set ("lfo2Depth", 0.6f);
        set ("lfo3Depth", 0.3f);
        set ("unisonCount", 3.0f);
        editor = std::make_unique<QuillEditor> (*processor);
        image = juce::Image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    }

    ~Window()
    {
        editor.reset();
        processor->releaseResources();
    }

    void set (const char* id, float v)
    {
        auto* p = processor->apvts.getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    void render (int blocks, std::initializer_list<int> notes = {})
    {
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                for (auto n : notes)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    void tick()
    {
        editor->timerCallback();
        for (auto& panel : editor->lfoPanels)
            panel->timerCallback();
    }

    void paintAll()
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    // Paints what the last ticks asked for as the window's peer does: once, clipped to the
    // region of every rectangle asked for.
    void paintDirty()
    {
        if (editor->dirtyArea.isEmpty())
            return;

        const auto s = editor->scale();
        juce::RectangleList<int> pixels;
        for (const auto& r : editor->dirtyArea)
            pixels.add (r.toFloat().transformedBy (juce::AffineTransform::scale (s)).getSmallestIntegerContainer());

        juce::Graphics g (image);
        g.reduceClipRegion (pixels);
        editor->paintEntireComponent (g, true);
        editor->dirtyArea.clear();
    }

    // The window shares a version check made with settings that never download.
    struct QuietUpdates
    {
        QuietUpdates() { brume::Updates::setSharedSettings ({}); }
    } quiet;
    juce::SharedResourcePointer<brume::Updates> updates;

    std::unique_ptr<QuillProcessor> processor = std::make_unique<QuillProcessor>();
    std::unique_ptr<QuillEditor> editor;
    juce::AudioBuffer<float> buffer { 2, 512 };
    juce::Image image;
};

void fullPaintAtOneAndAHalf (benchmark::State& state)
{
    Window w;
    w.render (4, { 48, 55, 64 });
    for (int i = 0; i < 10; ++i)
    {
        w.render (3);
        w.tick();
    }
    w.paintAll();

    for (auto _ : state)
    {
        w.paintAll();
        benchmark::DoNotOptimize (w.image.getPixelAt (10, 10));
    }
}
BENCHMARK (fullPaintAtOneAndAHalf)->Unit (benchmark::kMillisecond);

// Eight voices playing and three LFOs moving knobs; with the argument 1 a fourth LFO moves
// the loop start too, so that the whole waveform changes on every tick.
void refreshTickWithEightVoices (benchmark::State& state)
{
    Window w (state.range (0) == 0 ? "crossfade:2 filterFreq:1 grainSize:1" : "crossfade:2 filterFreq:1 grainSize:1 loopStart:3");
    w.render (2, { 36, 43, 48, 52, 55, 60, 64, 67 });
    for (int i = 0; i < 10; ++i)
    {
        w.render (3);
        w.tick();
    }
    w.paintAll();
    w.editor->dirtyArea.clear();
    int64_t repaints = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        w.render (3); // about 33 ms of audio between two ticks
        const auto before = w.editor->repaintRequests;
        state.ResumeTiming();

        w.tick();
        w.paintDirty();

        repaints += w.editor->repaintRequests - before;
    }

    state.counters["repaints per tick"] = benchmark::Counter ((double) repaints / (double) state.iterations());
}
BENCHMARK (refreshTickWithEightVoices)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
