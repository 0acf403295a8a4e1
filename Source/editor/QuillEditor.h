// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in window: a 640 x 546 design canvas scaled as a whole to the window, holding
// every control bound to its parameter, the sample view, the envelope view and the LFO boxes.
#pragma once

#include "ADSRDisplay.h"
#include "ClickableLabel.h"
#include "FigKnob.h"
#include "LfoPanel.h"
#include "SynthLF.h"
#include "WaveformDisplay.h"
#include "kit/ui/LayerCache.h"
#include "kit/ui/PalettePanel.h"
#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/Theme.h"
#include "kit/ui/TitleView.h"
#include "kit/updates/UpdateLink.h"

#include <array>
#include <functional>
#include <memory>

class QuillProcessor;

class QuillEditor : public juce::AudioProcessorEditor,
                    public juce::Timer
{
public:
    // The design canvas: always 0, 0, 640, 546, scaled by its transform. Its ground and the
    // paper grain over everything change only with the palette, the scale and the LFO pages,
    // so both are kept as images at the shown pixel scale; the grain is printed into the
    // ground where no child lies and laid over the children after them.
    class Content : public juce::Component
    {
    public:
        void paint (juce::Graphics&) override;
        void paintOverChildren (juce::Graphics&) override;

        std::function<void (juce::Graphics&)> onPaint;
        brume::ui::LayerCache ground, grain;

    private:
        // The canvas covered by visible children (or the rest of it), in whole pixels of the
        // given pixel scale.
        juce::Path grainArea (float pixelScale, bool overChildren) const;
    };

    explicit QuillEditor (QuillProcessor&);
    ~QuillEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    void refreshKnobs();
    void showLfoPages();
    void applyTheme();
    void loadFile();
    void paintContent (juce::Graphics&);

    // What the window's controls do.
    void toggleLight();
    void paletteRequested();
    // The patch bar's reset: no LFO attachment is left and the audio thread then returns
    // every parameter to its default.
    void resetEverything();
    void zoomIn();
    void zoomOut();
    void editTempo (const juce::String& text);
    void editWindows (const juce::String& text);
    void loopChanged (float start, float end);
    void fadesChanged (float fadeIn, float fadeOut);
    // Loads a file the dialog gave or a drop brought; false when nothing was loaded.
    bool loadSampleFile (const juce::File& file);
    // Gives the waveform the processor's sample when it changed since the waveform last took it.
    void syncWaveformSample();

    // Asks for a repaint of area of c, counting it (the refresh loop repaints only what changed).
    void requestRepaint (juce::Component& c, juce::Rectangle<int> area);
    void requestRepaint (juce::Component& c) { requestRepaint (c, c.getLocalBounds()); }

    // The twenty knobs in table order, and the knob bound to a parameter (or none).
    const std::array<FigKnob*, 20>& knobs() const noexcept { return knobList; }
    FigKnob* knobFor (const juce::String& paramId) const;

    // The scale of the window, width / 640.
    float scale() const noexcept { return (float) getWidth() / 640.0f; }

    int assignLfo = 0;
    QuillProcessor& processor;
    brume::ui::Theme theme;
    brume::ui::PresetStore presetStore;
    Content content;
    brume::ui::TitleView titleView;
    brume::ui::SignatureView signatureView;
    brume::ui::UpdateLink updateLink;
    brume::ui::PresetBar presetBar;
    brume::ui::PalettePanel palettePanel;
    SynthLF synthLf;
    juce::TooltipWindow tooltipWindow;
    WaveformDisplay waveform;
    ADSRDisplay envelopeView;
    FigKnob pitchKnob, glideKnob, startKnob, endKnob, windowsKnob, grainSizeKnob, blurKnob, diffuseKnob,
        voicesKnob, detuneKnob, spreadKnob, attackKnob, decayKnob, sustainKnob, releaseKnob,
        saturationKnob, frequencyKnob, resonanceKnob, envAmountKnob, levelKnob;
    std::array<std::unique_ptr<LfoPanel>, 4> lfoPanels;
    juce::ComboBox sliceModeBox, playbackModeBox, filterModeBox, winSyncModeBox;
    juce::TextButton loadButton, zoomInButton, zoomOutButton;
    juce::ToggleButton monoToggle, filterOnToggle, keyTrackToggle, adLoopToggle, winRandomToggle, grainSyncToggle;
    juce::Label sampleLabel;
    ClickableLabel tempoLabel, windowsLabel;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, 20> sliderAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment>, 4> comboAttachments;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>, 6> buttonAttachments;
    int lastWindowSyncMode = -1;

    // Repaints the refresh loop and the LFO boxes asked for, and the canvas area they cover.
    int repaintRequests = 0;
    juce::RectangleList<int> dirtyArea;

private:
    std::array<juce::ComboBox*, 4> comboList() noexcept;
    std::array<juce::ToggleButton*, 6> toggleList() noexcept;
    std::array<juce::TextButton*, 3> actionList() noexcept;
    void bindWindowsKnob (int mode);
    void refreshKnob (FigKnob& knob);
    void refreshEnvelope();
    void refreshKnobTexts();
    void refreshSample();
    void setLabelText (juce::Label& label, const juce::String& text);
    float raw (const char* paramId) const;
    void setParameter (const char* paramId, float value);
    void rebuildGridLocked();

    std::array<FigKnob*, 20> knobList;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillEditor)
};
