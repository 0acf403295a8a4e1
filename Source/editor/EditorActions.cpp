// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's buttons, labels and views do: sample loading, zoom, tempo and window
// count entries, loop and fade drags, and the light/dark switch.
#include "QuillEditor.h"
#include "QuillProcessor.h"

// Gives the value in the parameter's own units, not 0..1. An unknown id reads as 0.
float QuillEditor::raw (const char* paramId) const
{
    const auto* value = processor.apvts.getRawParameterValue (paramId);
    return value != nullptr ? value->load() : 0.0f;
}

// Takes the same units as raw returns and converts them to the 0..1 range the host is told. An
// unknown id is ignored.
void QuillEditor::setParameter (const char* paramId, float value)
{
    if (auto* param = processor.apvts.getParameter (paramId))
        param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void QuillEditor::rebuildGridLocked()
{
    const juce::ScopedLock lock (processor.sampleLock);
    processor.rebuildGrid();
}

void QuillEditor::loadFile()
{
    // The dialog runs asynchronously, so the chooser is a member that outlives this call. The
    // editor may close first, hence the safe pointer in the callback.
    chooser = std::make_unique<juce::FileChooser> ("Load Audio File", juce::File(),
                                                   "*.wav;*.aif;*.aiff;*.mp3;*.ogg;*.flac", true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<QuillEditor> (this)] (const juce::FileChooser& fc)
    {
        juce::File file;

        // Takes the first local file. A cancelled dialog leaves file empty, which loadSampleFile
        // rejects, keeping the current sample.
        for (const auto& url : fc.getURLResults())
            if (url.isLocalFile())
            {
                file = url.getLocalFile();
                break;
            }

        auto* editor = safe.getComponent();

        if (editor == nullptr)
            return;

        editor->loadSampleFile (file);

        // The chooser is still inside this callback: it goes later.
        juce::MessageManager::callAsync ([safe]
        {
            if (auto* ed = safe.getComponent())
                ed->chooser.reset();
        });
    });
}

bool QuillEditor::loadSampleFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || file.isDirectory())
        return false;

    if (! processor.loadSample (file))
        return false;

    syncWaveformSample();
    return true;
}

void QuillEditor::syncWaveformSample()
{
    // The buffer's address stays the same across loads, so the generation is what reveals a new
    // sample.
    const auto generation = processor.sampleGeneration.load (std::memory_order_acquire);

    if (waveform.sample == &processor.sampleBuffer && waveform.seenGeneration == generation)
        return;

    {
        // The generation is read again under the lock: loadSample swaps the buffer and raises the
        // number while holding it, so the number recorded here belongs to the audio being drawn.
        const juce::ScopedLock lock (processor.sampleLock);
        waveform.sample = &processor.sampleBuffer;
        waveform.seenGeneration = processor.sampleGeneration.load();
        waveform.rebuild();
    }

    requestRepaint (waveform);
}

void QuillEditor::zoomIn()
{
    waveform.zoom = juce::jlimit (1.0f, 16.0f, waveform.zoom * 2.0f);
    // The view spans 1 / zoom of the sample, so its start may reach 1 - 1 / zoom: 0.75 at zoom 4.
    waveform.viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / waveform.zoom, waveform.viewStart);
    waveform.repaint();
}

void QuillEditor::zoomOut()
{
    waveform.zoom = juce::jmax (waveform.zoom * 0.5f, 1.0f);
    // Zooming out widens the view, so a start near the end is pulled back: from 0.75 at zoom 4 to
    // 0.5 at zoom 2, and to 0 at zoom 1.
    waveform.viewStart = juce::jlimit (0.0f, 1.0f - 1.0f / waveform.zoom, waveform.viewStart);
    waveform.repaint();
}

void QuillEditor::editTempo (const juce::String& text)
{
    // Text that is not a number reads as 0 and becomes 20.
    const auto t = juce::jlimit (20.0f, 300.0f, (float) text.getDoubleValue());
    // One lock covers the tempo and the grid built after it; the published copy is atomic, for
    // reading without the lock.
    const juce::ScopedLock lock (processor.sampleLock);
    processor.gridTempo = t;
    processor.publishedGridTempo.store (t, std::memory_order_release);

    if (processor.sampleLoaded.load())
        processor.rebuildGrid();
}

void QuillEditor::editWindows (const juce::String& text)
{
    const auto n = juce::jlimit (1, 512, text.getIntValue());

    // Typing a count moves the mode from 0 to 1; other modes are left as they are.
    if ((int) raw ("winSyncMode") == 0)
        setParameter ("winSyncMode", 1.0f);

    setParameter ("manualWindows", (float) n);

    if (processor.sampleLoaded.load())
        rebuildGridLocked();
}

void QuillEditor::loopChanged (float start, float end)
{
    // The view works in fractions and the parameters in percent: 0.25 is stored as 25.
    setParameter ("loopStart", start * 100.0f);
    setParameter ("loopEnd", end * 100.0f);
}

void QuillEditor::fadesChanged (float fadeIn, float fadeOut)
{
    setParameter ("fadeIn", fadeIn * 100.0f);
    setParameter ("fadeOut", fadeOut * 100.0f);
}

void QuillEditor::toggleLight()
{
    // The panel is refilled after the switch so that it shows the new mode's colours.
    theme.toggleLight();
    palettePanel.fill();
    applyTheme();
}

void QuillEditor::paletteRequested()
{
    // An opening panel shows what the shared settings file holds now, other plug-ins' saves included.
    if (! palettePanel.isVisible())
    {
        theme.settings->reload();
        palettePanel.fill();
        palettePanel.toFront (false);
    }

    // Toggled last, so the test above still sees the old state and a closing panel skips the
    // reload.
    palettePanel.setVisible (! palettePanel.isVisible());
}

void QuillEditor::resetEverything()
{
    // The links are stored after clearing, so the saved state holds the empty set. The rest of the
    // reset is only requested here, through the flag.
    processor.lfoBank.clearAllAssignments();
    processor.lfoBank.rebuild();
    processor.storeLfoLinks();
    processor.resetRequested.store (true);
}
