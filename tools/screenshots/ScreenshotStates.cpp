// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenshotStates.h"

namespace shots
{
namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

void tickAll (QuillEditor& editor)
{
    editor.timerCallback();
    for (auto& panel : editor.lfoPanels)
        panel->timerCallback();
}

// The factory patch "krakow" with its sample (from the build's factory samples when the
// plug-in's own folders do not hold it).
bool loadKrakow (QuillProcessor& processor, QuillEditor& editor)
{
    const auto names = editor.presetStore.factoryNames();
    editor.presetStore.loadFactory (names.indexOf ("krakow"));

    if (! processor.sampleLoaded.load())
    {
        const auto copy = processor.apvts.state.getProperty ("sampleCopy").toString();
        processor.loadSample (juce::File (QUILL_FACTORY_SAMPLES_OUT).getChildFile (copy));
    }

    processor.apvts.state.setProperty ("samplePath", processor.currentSamplePath(), nullptr);
    tickAll (editor);
    return processor.sampleLoaded.load();
}

void playKrakow (QuillProcessor& p, QuillEditor& e)
{
    loadKrakow (p, e);
    play (p, e, { 48, 55, 64 }, 1.0);
}
} // namespace

void play (QuillProcessor& processor, QuillEditor& editor, std::initializer_list<int> notes, double seconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    const auto blocks = (int) (seconds * rate / block);
    const auto blocksPerTick = rate * 0.033 / block;
    auto nextTick = 0.0;

    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (auto n : notes)
                midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);

        buffer.clear();
        processor.processBlock (buffer, midi);

        if (b >= nextTick)
        {
            tickAll (editor);
            nextTick += blocksPerTick;
        }
    }

    tickAll (editor);
}

const std::vector<State>& states()
{
    static const std::vector<State> list {
        { "empty", [] (QuillProcessor&, QuillEditor& e) { tickAll (e); } },
        { "krakow", playKrakow },
        { "second-lfo-pages", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              p.apvts.state.setProperty ("lfoPages", 3, nullptr);
              play (p, e, { 48, 55, 64 }, 1.0);
          } },
        { "assign-lfo1", [] (QuillProcessor& p, QuillEditor& e)
          {
              playKrakow (p, e);
              e.assignLfo = 1;
              e.refreshKnobs();
              tickAll (e);
          } },
        { "missing-sample", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              auto state = p.apvts.copyState();
              state.setProperty ("samplePath", "/nowhere/field recording 3.wav", nullptr);
              state.setProperty ("sampleCopy", "", nullptr);
              juce::MemoryBlock blob;
              juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
              tickAll (e);
          } },
        { "zoomed", [] (QuillProcessor& p, QuillEditor& e)
          {
              loadKrakow (p, e);
              e.zoomIn();
              e.zoomIn();
              e.waveform.viewStart = 0.3f;
              play (p, e, { 52 }, 0.6);
          } },
    };
    return list;
}
} // namespace shots
