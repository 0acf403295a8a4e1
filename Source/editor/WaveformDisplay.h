// SPDX-License-Identifier: GPL-3.0-or-later
// The picture of the loaded sample: its peak outline, the loop region with its fade ramps,
// the window marks and the playheads and grains of the sounding voices. The user drags the
// loop ends and fade handles, pans with the wheel when zoomed in, drops audio files on it
// and, while it is empty, clicks it to ask for a file.
//
// Coordinates: a sample fraction f sits at x = (f - viewStart) * zoom * width.
// The outline lives in a 900 x 122 box (centre line y = 61, peaks 58 high) and is scaled to
// the component when painted; it is computed only by rebuild().
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <functional>
#include <vector>

class WaveformDisplay : public juce::Component,
                        public juce::FileDragAndDropTarget
{
public:
    static constexpr int outlineColumns = 900;
    static constexpr float outlineHeight = 122.0f;
    static constexpr float outlineCentre = 61.0f;
    static constexpr float outlinePeak = 58.0f;
    static constexpr int voiceCount = 8;
    static constexpr int trailDepth = 7;
    static constexpr int grainTextureCount = 4;

    // The file name extensions a drop may carry.
    static constexpr const char* audioExtensions = "wav;aif;aiff;mp3;ogg;flac";

    // One sounding voice: its playhead and the region of its current grain, fractions of
    // the sample (a grain start below 0 means no grain).
    struct VoiceMark
    {
        float position = 0.0f;
        int voice = 0;
        float grainStart = -1.0f;
        float grainEnd = -1.0f;
    };

    // Recent playhead positions of one voice, newest first; count of them that are kept.
    struct VoiceTrail
    {
        std::array<float, trailDepth> positions {};
        int count = 0;
    };

    // Drag modes, from a press to its release.
    enum DragMode { dragNone = 0, dragLoopStart = 1, dragLoopEnd = 2, dragFadeIn = 3, dragFadeOut = 4 };

    WaveformDisplay();

    // Recomputes the outline from sample (channel 0); clears it when there is no sample.
    void rebuild();

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // True while sample points at a buffer with at least one frame.
    bool hasSample() const noexcept;

    // x of a sample fraction, and the sample fraction under x (not clamped).
    float xOf (float fraction) const noexcept;
    float fractionAt (float x) const noexcept;

    // Fields the editor sets.
    const juce::AudioBuffer<float>* sample = nullptr;
    int seenGeneration = -1;
    float loopStart = 0.0f, loopEnd = 1.0f;
    float shownLoopStart = 0.0f, shownLoopEnd = 1.0f;
    float fadeInLength = 0.0f, fadeOutLength = 0.0f;
    int windowCount = 0;
    int sampleFrames = 0;
    float blur = 0.0f;
    std::vector<VoiceMark> voiceMarks;
    std::array<VoiceTrail, voiceCount> voiceTrails {};
    float zoom = 1.0f;
    float viewStart = 0.0f;
    int tickCount = 0;
    int grainFrame = 0;

    // Callbacks the editor sets.
    std::function<void (float start, float end)> onLoopChanged;
    std::function<void (float fadeIn, float fadeOut)> onFadesChanged;
    std::function<void()> onEmptyClick;
    std::function<void (const juce::File&)> onFileDropped;

    // Own state.
    juce::Path upperPath, lowerPath;
    juce::Path outlineShape; // both paths closed along the centre line, made with them
    std::array<juce::Image, grainTextureCount> grainTextures;
    int dragMode = dragNone;

private:
    void makeGrainTextures();
    const juce::Image& printTexture (size_t frame, float scale);
    juce::Image makeLayer (float scale, const std::function<void (juce::Graphics&)>& draw) const;
    void paintOutline (juce::Graphics&, float lo, float hi);
    void paintWindowMarks (juce::Graphics&);
    void drawWindowMarks (juce::Graphics&) const;
    void paintFades (juce::Graphics&, float lo, float hi);
    void paintVoices (juce::Graphics&);

    juce::Rectangle<int> texturedSize;

    // The grain textures in teal at the pixel size last painted at.
    std::array<juce::Image, grainTextureCount> printTextures;
    juce::Colour printColour;
    float printScale = 0.0f;

    // What painting keeps between paints, at the context's pixel size: the outline's prints
    // (under the loop, and per grain texture around and inside it) and the window marks.
    struct OutlineKey
    {
        int generation = -1;
        float zoom = 0.0f, viewStart = 0.0f, scale = 0.0f;
        int width = 0, height = 0;
        juce::uint32 fill = 0, area = 0, pink = 0;
        bool operator== (const OutlineKey&) const = default;
    };

    struct MarksKey
    {
        int windows = 0;
        float zoom = 0.0f, viewStart = 0.0f, scale = 0.0f;
        int width = 0, height = 0;
        juce::uint32 colour = 0;
        bool operator== (const MarksKey&) const = default;
    };

    int outlineGeneration = 0;
    OutlineKey outlineKey;
    juce::Image underLayer;
    std::array<juce::Image, grainTextureCount> outsideLayers, insideLayers;
    MarksKey marksKey;
    juce::Image marksLayer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformDisplay)
};
