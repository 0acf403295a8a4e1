// SPDX-License-Identifier: GPL-3.0-or-later
// The window's layout table, scaling and stored scale, theme switch, and what its buttons,
// labels and views do with good and bad input.
#include "EditorTestSupport.h"
#include "editor/Clr.h"
#include "editor/EditorLayout.h"
#include "kit/ui/Riso.h"
#include "kit/ui/UiTestSupport.h"

#include <cmath>
#include <thread>

using edtest::rawParam;
using edtest::setParam;

namespace
{
// Checks the whole editor window against tables of expected places, texts and values, then works
// its controls and reads back the processor's parameters, state and sample. Places are given in
// units of a 640 by 546 canvas that is scaled as one piece, so a check multiplies by the scale
// only where it looks at window pixels. The scale is kept in the state property uiScale, which is
// read when a window opens and written when its size changes. The theme tests build their editors
// directly and look at the settings file as well.
class Editor : public edtest::EditorFixture
{
protected:
    // Where a control of the canvas lands in the window, in window pixels.
    juce::Rectangle<float> inWindow (juce::Component& c)
    {
        // Float rectangles keep half pixels: at scale 1.5 a control at canvas y 209 lands at
        // 313.5, which whole numbers would round away.
        return editor->getLocalArea (&c, c.getLocalBounds().toFloat());
    }

    // Checks a place twice: in canvas units, which no scale may change, and in the window, where
    // it must be the canvas place times s. At 1.5 the loop toggle at 320, 314 has to land at 480,
    // 471.
    void expectAt (juce::Component& c, juce::Rectangle<int> canvas, float s, const juce::String& what)
    {
        EXPECT_EQ (c.getBounds(), canvas) << what;
        const auto r = inWindow (c);
        EXPECT_NEAR (r.getX(), (float) canvas.getX() * s, 1e-3f) << what;
        EXPECT_NEAR (r.getY(), (float) canvas.getY() * s, 1e-3f) << what;
        EXPECT_NEAR (r.getWidth(), (float) canvas.getWidth() * s, 1e-3f) << what;
        EXPECT_NEAR (r.getHeight(), (float) canvas.getHeight() * s, 1e-3f) << what;
        // Bounds are relative to the parent, so the canvas numbers mean something only for direct
        // children of the canvas.
        EXPECT_EQ (c.getParentComponent(), &editor->content) << what;
    }

    void expectLayoutAt (float s)
    {
        auto& ed = *editor;
        // Gives 640 by 546 at scale 1 and 960 by 819 at 1.5.
        ed.setSize (juce::roundToInt (640 * s), juce::roundToInt (546 * s));
        // Everything below is computed from s, so a wrong scale stops the helper here instead of
        // failing on each control.
        ASSERT_FLOAT_EQ (ed.scale(), s);
        EXPECT_EQ (ed.content.getBounds(), juce::Rectangle<int> (0, 0, 640, 546));

        // The layout table and the editor's knobs() must keep the same order, because index i
        // stands for the same knob in both.
        for (size_t i = 0; i < layout::knobs.size(); ++i)
            expectAt (*ed.knobs()[i], layout::knobs[i].bounds, s, layout::knobs[i].label);

        expectAt (ed.playbackModeBox, { 92, 209, 104, 16 }, s, "playback mode");
        expectAt (ed.sliceModeBox, { 350, 209, 84, 16 }, s, "slice mode");
        expectAt (ed.winSyncModeBox, { 474, 169, 96, 16 }, s, "window sync");
        expectAt (ed.filterModeBox, { 480, 313, 84, 16 }, s, "filter mode");
        expectAt (ed.monoToggle, { 388, 15, 34, 16 }, s, "mono");
        expectAt (ed.filterOnToggle, { 446, 314, 28, 14 }, s, "filter on");
        expectAt (ed.keyTrackToggle, { 570, 314, 50, 14 }, s, "key track");
        expectAt (ed.adLoopToggle, { 320, 314, 44, 14 }, s, "loop");
        expectAt (ed.winRandomToggle, { 440, 210, 44, 14 }, s, "random");
        expectAt (ed.grainSyncToggle, { 490, 210, 62, 14 }, s, "grain sync");
        expectAt (ed.loadButton, { 576, 170, 44, 14 }, s, "load");
        expectAt (ed.zoomInButton, { 420, 170, 48, 14 }, s, "zoom in");
        expectAt (ed.zoomOutButton, { 362, 170, 52, 14 }, s, "zoom out");
        expectAt (ed.sampleLabel, { 20, 170, 200, 14 }, s, "sample line");
        expectAt (ed.tempoLabel, { 228, 170, 52, 14 }, s, "tempo line");
        expectAt (ed.windowsLabel, { 282, 170, 72, 14 }, s, "windows line");
        expectAt (ed.waveform, { 20, 62, 600, 100 }, s, "waveform");
        expectAt (ed.envelopeView, { 20, 336, 160, 44 }, s, "envelope");
        // The two pages of a box lie on the same spot; just their visibility tells them apart.
        expectAt (*ed.lfoPanels[0], { 12, 410, 304, 96 }, s, "lfo 1a");
        expectAt (*ed.lfoPanels[1], { 324, 410, 304, 96 }, s, "lfo 2a");
        expectAt (*ed.lfoPanels[2], { 12, 410, 304, 96 }, s, "lfo 1b");
        expectAt (*ed.lfoPanels[3], { 324, 410, 304, 96 }, s, "lfo 2b");
        expectAt (ed.titleView, { 12, 10, 300, 24 }, s, "title");
        expectAt (ed.signatureView, { 520, 520, 100, 14 }, s, "signature");
        expectAt (ed.presetBar, { 428, 15, 200, 16 }, s, "patch bar");
        expectAt (ed.palettePanel, { 52, 42, 536, 185 }, s, "palette panel");

        // The update link ends its text 82 units left of the canvas's right edge, whatever its width.
        const auto link = ed.updateLink.getBounds();
        // The link's width depends on its text, so its own bounds serve as the expected ones and
        // this line checks the scaling and the parent. The lines after it pin down what is fixed:
        // the right edge at 558, the top and the height.
        expectAt (ed.updateLink, link, s, "update link");
        EXPECT_EQ (link.getRight(), 640 - 82);
        EXPECT_EQ (link.getY(), 520);
        EXPECT_EQ (link.getHeight(), 14);
        EXPECT_GT (link.getWidth(), 8);
    }
};

TEST_F (Editor, EveryControlSitsAtItsCanvasPlaceAtScaleOne)
{
    open();
    // Without a stored scale the window opens at 960 by 819, so here the helper really does shrink
    // it.
    expectLayoutAt (1.0f);
}

TEST_F (Editor, EveryControlSitsAtItsCanvasPlaceAtScaleOneAndAHalf)
{
    open();
    expectLayoutAt (1.5f);
}

TEST_F (Editor, ChildrenStackInTheirOrderWithTheSecondLfoPagesThePaletteAndTheLinkHidden)
{
    auto& ed = open();
    std::vector<juce::Component*> expected;
    for (auto* k : ed.knobs())
        expected.push_back (k);
    // JUCE paints children in this order and offers the mouse to the last one first, so a control
    // moved in the list may end up under another. The element type is spelled out because the
    // pointers have different types and the compiler could not deduce a common one.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &ed.playbackModeBox, &ed.sliceModeBox, &ed.winSyncModeBox, &ed.filterModeBox, &ed.filterOnToggle,
             &ed.winRandomToggle, &ed.adLoopToggle, &ed.keyTrackToggle, &ed.monoToggle, &ed.grainSyncToggle,
             ed.lfoPanels[0].get(), ed.lfoPanels[1].get(), ed.lfoPanels[2].get(), ed.lfoPanels[3].get(),
             &ed.loadButton, &ed.zoomInButton, &ed.zoomOutButton, &ed.sampleLabel, &ed.tempoLabel, &ed.windowsLabel,
             &ed.waveform, &ed.envelopeView, &ed.titleView, &ed.signatureView, &ed.presetBar, &ed.palettePanel,
             &ed.updateLink })
        expected.push_back (c);

    const auto& children = ed.content.getChildren();
    // Stops on a wrong count, as the loop pairs both lists by index.
    ASSERT_EQ ((size_t) children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (children[(int) i], expected[i]) << "child " << i;
        // The update link was added visible and hid itself: no newer version is known here.
        const auto hidden = expected[i] == ed.lfoPanels[2].get() || expected[i] == ed.lfoPanels[3].get()
                            || expected[i] == &ed.palettePanel || expected[i] == &ed.updateLink;
        EXPECT_EQ (expected[i]->isVisible(), ! hidden) << "child " << i;
    }

    // The editor's own children: the canvas, and the corner resizer (the tooltip window joins when it shows).
    EXPECT_EQ (ed.content.getParentComponent(), &ed);
    EXPECT_TRUE (ed.isResizable());
}

TEST_F (Editor, KnobsCarryTheirLabelsTooltipsAndParameters)
{
    auto& ed = open();
    for (size_t i = 0; i < layout::knobs.size(); ++i)
    {
        const auto& spec = layout::knobs[i];
        auto& knob = *ed.knobs()[i];
        EXPECT_EQ (knob.label, spec.label);
        EXPECT_EQ (knob.slider.getTooltip(), spec.tooltip) << spec.label;
        EXPECT_EQ (knob.paramId, spec.paramId) << spec.label;
        // Compares two truths: the windows knob must have no conversion for typed values, and each
        // other knob must have one.
        EXPECT_EQ (knob.valueFromTyped == nullptr, i == layout::windows) << spec.label;
    }

    // The voices knob moves in whole steps 1 to 4 while the parameter keeps its own range.
    EXPECT_EQ (ed.voicesKnob.slider.getMinimum(), 1.0);
    EXPECT_EQ (ed.voicesKnob.slider.getMaximum(), 4.0);
    EXPECT_EQ (ed.voicesKnob.slider.getInterval(), 1.0);
    // The value has to arrive as 3 itself, not stretched from the knob's 1 to 4 onto the
    // parameter's own range.
    ed.voicesKnob.slider.setValue (3.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawParam (*processor, "unisonCount"), 3.0f);
}

TEST_F (Editor, ButtonsAndBoxesCarryTheirNamesTextsTooltipsAndItems)
{
    auto& ed = open();
    // Name and text are separate columns because they can differ: the zoom buttons are named + and
    // - but read zoom in and zoom out.
    struct Row { juce::Button* button; const char* name; const char* text; const char* tooltip; };
    const Row rows[] = {
        { &ed.monoToggle, "mono", "mono", "one voice or many" },
        { &ed.filterOnToggle, "filterOn", "on", "filter on or off" },
        { &ed.keyTrackToggle, "keytrack", "key track", "the cutoff follows the note played" },
        { &ed.adLoopToggle, "loop", "loop", "loop the attack and decay" },
        { &ed.winRandomToggle, "winRandom", "random", "play the windows in random order" },
        { &ed.grainSyncToggle, "grainSync", "grain sync", "lock the grain size to the window length" },
        { &ed.loadButton, "load", "load", "load an audio file, up to 60 seconds" },
        { &ed.zoomInButton, "+", "zoom in", "zoom in on the waveform" },
        { &ed.zoomOutButton, "-", "zoom out", "zoom out of the waveform" },
    };
    for (const auto& r : rows)
    {
        EXPECT_EQ (r.button->getName(), r.name);
        EXPECT_EQ (r.button->getButtonText(), r.text) << r.name;
        EXPECT_EQ (r.button->getTooltip(), r.tooltip) << r.name;
    }

    // A toggle follows its parameter both ways.
    ed.adLoopToggle.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawParam (*processor, "adLoop"), 1.0f);
    setParam (*processor, "filterKeytrack", 1.0f);
    EXPECT_TRUE (ed.keyTrackToggle.getToggleState());

    struct Box { juce::ComboBox* box; const char* tooltip; juce::StringArray items; };
    const Box boxes[] = {
        { &ed.playbackModeBox, "how the sample plays back", { "loop - quantized", "loop - unquantized", "one shot", "time stretch" } },
        { &ed.sliceModeBox, "the order the windows play in", { "sequential", "shuffle once", "shuffle each" } },
        { &ed.winSyncModeBox, "window count from the session tempo, or set by hand", { "sync - session", "manual" } },
        { &ed.filterModeBox, "filter type", { "lowpass 6db", "lowpass 12db", "lowpass 24db", "highpass 6db", "highpass 12db",
                                               "highpass 24db", "bandpass", "notch" } },
    };
    for (const auto& b : boxes)
    {
        EXPECT_EQ (b.box->getTooltip(), b.tooltip);
        ASSERT_EQ (b.box->getNumItems(), b.items.size()) << b.tooltip;
        for (int i = 0; i < b.items.size(); ++i)
        {
            EXPECT_EQ (b.box->getItemText (i), b.items[i]);
            // Ids start at 1 because JUCE keeps 0 for a box with nothing selected.
            EXPECT_EQ (b.box->getItemId (i), i + 1);
        }
        // The label inside a combo box lies over its text and is what the mouse meets there, so it
        // needs the tooltip too, or hovering over the text would not show it.
        for (auto* child : b.box->getChildren())
        {
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                EXPECT_EQ (label->getTooltip(), b.tooltip);
            }
        }
    }

    // The parameter counts from 0 and the ids from 1, so item 8, notch, is stored as 7.
    ed.filterModeBox.setSelectedId (8, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawParam (*processor, "filterMode"), 7.0f);

    EXPECT_EQ (ed.titleView.getTooltip(), "click to switch light and dark");
    EXPECT_EQ (ed.titleView.getTitle(), "quillmere, switch light or dark");
    EXPECT_EQ (ed.signatureView.getTooltip(), "click to edit the colours");
    EXPECT_EQ (ed.signatureView.getTitle(), "brumeworks, open the palette");
    // These limits decide what the entry test further down gets: 500 is brought down to 300 and an
    // entry without a number goes up to 20.
    EXPECT_EQ (ed.tempoLabel.minValue, 20);
    EXPECT_EQ (ed.tempoLabel.maxValue, 300);
    EXPECT_FLOAT_EQ (ed.tempoLabel.step, 0.5f);
    EXPECT_EQ (ed.windowsLabel.minValue, 1);
    EXPECT_EQ (ed.windowsLabel.maxValue, 512);
    EXPECT_FLOAT_EQ (ed.windowsLabel.step, 1.0f);
}

//==============================================================================
struct ScaleCase
{
    const char* name;
    juce::var stored; // void: no property
    int width, height;
};

class OpeningSize : public edtest::EditorFixture, public ::testing::WithParamInterface<ScaleCase>
{
};

TEST_P (OpeningSize, FollowsTheStoredScaleWithinItsLimits)
{
    const auto& c = GetParam();
    if (! c.stored.isVoid())
    {
        // Has to be set before the window opens, since that is when the scale is read.
        processor->apvts.state.setProperty ("uiScale", c.stored, nullptr);
    }

    auto& ed = open();
    EXPECT_EQ (ed.getWidth(), c.width) << c.name;
    EXPECT_EQ (ed.getHeight(), c.height) << c.name;
    // Opening writes back the scale in use, not the one asked for: a stored 3.0 becomes 1600 / 640
    // = 2.5.
    EXPECT_NEAR ((double) processor->apvts.state.getProperty ("uiScale"), c.width / 640.0, 1e-6) << c.name;
}

// The scale is held between 0.75 and 2.5, which is 480 to 1600 wide. A missing value or a NaN
// gives 1.5, while text counts as 0 and so ends at the lower limit. Heights ending in a half go to
// the even number: 546 * 1.25 = 682.5 gives 682, and 546 * 0.75 = 409.5 gives 410. The name
// function swaps spaces for underscores because GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P (Scales, OpeningSize, ::testing::Values (
    ScaleCase { "missing", juce::var(), 960, 819 },
    ScaleCase { "one", juce::var (1.0), 640, 546 },
    ScaleCase { "one and a quarter", juce::var (1.25), 800, 682 },
    ScaleCase { "three", juce::var (3.0), 1600, 1365 },
    ScaleCase { "a half", juce::var (0.5), 480, 410 },
    ScaleCase { "negative", juce::var (-2.0), 480, 410 },
    ScaleCase { "not a number", juce::var (std::nan ("")), 960, 819 },
    ScaleCase { "text", juce::var ("large"), 480, 410 }),
    [] (const auto& p) { auto n = std::string (p.param.name); for (auto& ch : n) if (ch == ' ') ch = '_'; return n; });

TEST_F (Editor, ResizingStoresTheScaleAndKeepsCanvasPositions)
{
    auto& ed = open();
    // The width alone sets the scale: 800 / 640 is exactly 1.25, although 546 * 1.25 is 682.5 and
    // not 683.
    ed.setSize (800, 683);
    EXPECT_DOUBLE_EQ ((double) processor->apvts.state.getProperty ("uiScale"), 1.25);
    EXPECT_EQ (ed.startKnob.getBounds(), juce::Rectangle<int> (108, 232, 44, 57));
    // Canvas x 108 times 1.25.
    EXPECT_NEAR (inWindow (ed.startKnob).getX(), 135.0f, 1e-3f);

    // A new window on the same state opens at the stored scale.
    editor.reset();
    EXPECT_EQ (open().getWidth(), 800);
}

TEST_F (Editor, HostSizesOutsideTheLimitsAreBroughtInsideWithTheAspectKept)
{
    auto& ed = open();
    auto* constrainer = ed.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 640.0 / 546.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 480);
    EXPECT_EQ (constrainer->getMinimumHeight(), 410);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1365);

    // Too large, too small, far too wide and far too tall for the aspect.
    const juce::Rectangle<int> asks[] = { { 0, 0, 4000, 3000 }, { 0, 0, 100, 60 }, { 0, 0, 1000, 300 }, { 0, 0, 700, 700 } };
    for (const auto& ask : asks)
    {
        // The flags say that the bottom and right edges are being pulled, as with the corner
        // resizer; they tell the constrainer which edges may give way.
        constrainer->setBoundsForComponent (&ed, ask, false, false, true, true);
        EXPECT_GE (ed.getWidth(), 480) << ask.toString();
        EXPECT_LE (ed.getWidth(), 1600) << ask.toString();
        // One less than the constrainer's minimum, because 480 wide at this aspect is 409.5 high
        // and may be cut to 409.
        EXPECT_GE (ed.getHeight(), 409) << ask.toString();
        EXPECT_LE (ed.getHeight(), 1365) << ask.toString();
        // Whole pixels cannot hold the aspect exactly: 480 by 409 is about 1.1736 against 1.1722.
        EXPECT_NEAR ((double) ed.getWidth() / ed.getHeight(), 640.0 / 546.0, 0.01) << ask.toString();
        EXPECT_NEAR ((double) processor->apvts.state.getProperty ("uiScale"), ed.getWidth() / 640.0, 1e-6);
    }
}

//==============================================================================
class EditorTheme : public uitest::SettingsFixture
{
protected:
    // Members are built in this order and destroyed in reverse, so quietUpdates is there before
    // the processor is made and outlives it.
    quilltest::QuietUpdates quietUpdates;
    std::unique_ptr<QuillProcessor> processor = std::make_unique<QuillProcessor>();
};

TEST_F (EditorTheme, TheTitleSwitchesLightAndDarkAndWritesTheSharedFile)
{
    QuillEditor ed (*processor);
    // The steps below count on a light start; from a dark one, each check after the click would be
    // the wrong way round.
    ASSERT_TRUE (ed.theme.light);
    EXPECT_EQ (Clr::bg, brume::ui::Palette::defaults (true).paper);

    ed.titleView.mouseUp (uitest::mouseAt (ed.titleView, 5.0f, 5.0f));
    EXPECT_FALSE (ed.theme.light);
    EXPECT_EQ (Clr::bg, brume::ui::Palette::defaults (false).paper);
    EXPECT_EQ (ed.synthLf.findColour (juce::PopupMenu::backgroundColourId), brume::ui::Palette::defaults (false).btnBg);
    {
        // A fresh PropertiesFile reads the file from disk, so this sees what was written and not
        // what the theme holds in memory.
        juce::PropertiesFile onDisk (brume::ui::Theme::settingsFile(), brume::ui::Theme::settingsOptions());
        ASSERT_TRUE (file.existsAsFile());
        // The fallback is the opposite of the expected value, so a missing entry fails here. The
        // read at the end does the same with false.
        EXPECT_FALSE (onDisk.getBoolValue ("light", true));
    }

    // A second editor opens dark; switching there brings light back for both.
    QuillEditor second (*processor);
    EXPECT_FALSE (second.theme.light);
    // Called on the second editor only. Clr is shared by both, so the background checked below
    // changes for the first one too.
    second.toggleLight();
    juce::PropertiesFile onDisk (brume::ui::Theme::settingsFile(), brume::ui::Theme::settingsOptions());
    EXPECT_TRUE (onDisk.getBoolValue ("light", false));
    EXPECT_EQ (Clr::bg, brume::ui::Palette::defaults (true).paper);
}

TEST_F (EditorTheme, AppliedColoursReachTheBoxesAndLabels)
{
    // Written before the editor is built, which reads it while starting. The value has no alpha
    // digits and comes out opaque, as 0xff123456.
    writeSettings ({ { "light", "0" }, { "riso.dark.key ink", "123456" } });
    QuillEditor ed (*processor);
    EXPECT_FALSE (ed.theme.light);
    EXPECT_EQ (ed.winSyncModeBox.findColour (juce::ComboBox::textColourId), juce::Colour (0xff123456));
    // Only one colour was stored, so the label must keep the default of the dark palette.
    EXPECT_EQ (ed.sampleLabel.findColour (juce::Label::textColourId), brume::ui::Palette::defaults (false).label);
    EXPECT_EQ (Clr::ink, juce::Colour (0xff123456));
}

//==============================================================================
TEST_F (Editor, FilesThatAreNotAudioOrCannotBeReadKeepTheCurrentSample)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    tick();
    // Name, generation and label together stand for the current sample. A failed load that changed
    // even one of them shows up in the loop below.
    const auto name = processor->sampleName.get();
    const auto generation = processor->sampleGeneration.load();
    const auto line = ed.sampleLabel.getText();
    ASSERT_EQ (line, name);

    const auto scratch = home.scratch ("bad");
    const auto text = scratch.getChildFile ("notes.wav");
    text.replaceWithText ("these are words, not samples");
    const auto truncated = scratch.getChildFile ("cut.wav");
    truncated.replaceWithText ("RIFF\x24\x00\x00\x00WAVEfmt ");
    const auto locked = scratch.getChildFile ("locked.wav");
    quilltest::pulseSample (48000.0, 1.0, 1).copyFileTo (locked);
    locked.setReadOnly (true);
    ::chmod (locked.getFullPathName().toRawUTF8(), 0);
    const auto folder = scratch.getChildFile ("folder.wav");
    folder.createDirectory();

    // The name passes as audio in several of these, so the load itself has to refuse them: plain
    // words, a cut-off header, a folder, a file that is not there, an empty path and a file that
    // cannot be read from its start.
    const juce::File bad[] = { text, truncated, folder, scratch.getChildFile ("absent.wav"), juce::File(),
                               juce::File ("/proc/self/mem") };
    for (const auto& f : bad)
    {
        // Tries both ways in: the direct call, which reports failure, and the waveform's drop
        // callback, which returns nothing.
        EXPECT_FALSE (ed.loadSampleFile (f)) << f.getFullPathName();
        ed.waveform.onFileDropped (f);
        // The label is refreshed by the tick, so without it a wrong text would not have shown yet.
        tick();
        EXPECT_EQ (processor->sampleName.get(), name) << f.getFullPathName();
        EXPECT_EQ (processor->sampleGeneration.load(), generation) << f.getFullPathName();
        EXPECT_EQ (ed.sampleLabel.getText(), line) << f.getFullPathName();
    }
    ::chmod (locked.getFullPathName().toRawUTF8(), 0644);
}

TEST_F (Editor, ADroppedAudioFileLoadsAndTheWaveformTakesIt)
{
    auto& ed = open();
    const auto file = quilltest::pulseSample (48000.0, 2.0, 2);
    ed.waveform.onFileDropped (file);
    EXPECT_TRUE (processor->sampleLoaded.load());
    EXPECT_EQ (processor->sampleName.get(), file.getFileName());
    // The view points at the processor's own buffer and copies nothing. The generation beside it
    // tells the view when that buffer has been given new content.
    EXPECT_EQ (ed.waveform.sample, &processor->sampleBuffer);
    EXPECT_EQ (ed.waveform.seenGeneration, processor->sampleGeneration.load());
    // The drop updates the processor and the waveform at once; the label follows with the tick.
    tick();
    EXPECT_EQ (ed.sampleLabel.getText(), file.getFileName());
}

TEST_F (Editor, TempoAndWindowEntriesAreClampedAndNumbersOnly)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    struct Entry { const char* text; float tempo; };
    for (const auto& e : { Entry { "500", 300.0f }, Entry { "97.5 bpm", 97.5f }, Entry { "abc", 20.0f }, Entry { "", 20.0f },
                           Entry { "-40", 20.0f } })
    {
        // The number at the front of the text counts, so 97.5 bpm gives 97.5. Text without one
        // counts as 0 and is raised to the lowest tempo, 20.
        ed.tempoLabel.onEdit (e.text);
        EXPECT_FLOAT_EQ (processor->gridTempo, e.tempo) << e.text;
    }

    // The window count must start out following the session, or the switch to manual checked below
    // would prove nothing.
    ASSERT_EQ ((int) rawParam (*processor, "winSyncMode"), 0);
    // An entry does two things: it sets winSyncMode to 1, manual, and stores the count, here 0
    // raised to 1. The grid has the new count without waiting for a tick.
    ed.windowsLabel.onEdit ("0");
    EXPECT_EQ ((int) rawParam (*processor, "winSyncMode"), 1);
    EXPECT_EQ ((int) rawParam (*processor, "manualWindows"), 1);
    EXPECT_EQ (processor->grid.publishedSliceCount.load(), 1);
    for (const auto& [text, n] : { std::pair { "999", 512 }, std::pair { "12 windows", 12 }, std::pair { "x", 1 } })
    {
        ed.windowsLabel.onEdit (text);
        EXPECT_EQ ((int) rawParam (*processor, "manualWindows"), n) << text;
    }
}

TEST_F (Editor, ZoomStaysBetweenOneAndSixteenAndKeepsTheViewInside)
{
    auto& ed = open();
    // Each click doubles the zoom: 1, 2, 4, 8, 16. The fifth is there to run into the limit.
    // Clicks are posted, so dispatch has to follow.
    for (int i = 0; i < 5; ++i)
        ed.zoomInButton.triggerClick();
    dispatch();
    EXPECT_FLOAT_EQ (ed.waveform.zoom, 16.0f);

    // Allowed at zoom 16, where the view is 1/16 wide and may start as late as 0.9375. At zoom 8
    // it is 1/8 wide, so zooming out must pull the start back to 1 - 0.125 = 0.875.
    ed.waveform.viewStart = 0.9f;
    ed.zoomOut();
    EXPECT_FLOAT_EQ (ed.waveform.zoom, 8.0f);
    EXPECT_FLOAT_EQ (ed.waveform.viewStart, 0.875f);
    // Three steps lead from 8 to 1 and the other two must change nothing. At zoom 1 the whole
    // sample is shown, so the start can only be 0.
    for (int i = 0; i < 5; ++i)
        ed.zoomOut();
    EXPECT_FLOAT_EQ (ed.waveform.zoom, 1.0f);
    EXPECT_FLOAT_EQ (ed.waveform.viewStart, 0.0f);
}

TEST_F (Editor, LoopAndFadeDragsSetTheirParametersInPercent)
{
    auto& ed = open();
    // The view speaks in fractions of the sample and the parameters in percent, so 0.25 must
    // arrive as 25.
    ed.waveform.onLoopChanged (0.25f, 0.75f);
    ed.waveform.onFadesChanged (0.1f, 0.05f);
    EXPECT_NEAR (rawParam (*processor, "loopStart"), 25.0f, 1e-3f);
    EXPECT_NEAR (rawParam (*processor, "loopEnd"), 75.0f, 1e-3f);
    EXPECT_NEAR (rawParam (*processor, "fadeIn"), 10.0f, 1e-3f);
    EXPECT_NEAR (rawParam (*processor, "fadeOut"), 5.0f, 1e-3f);
}

TEST_F (Editor, PaintsTheWholeCanvasInBothPalettes)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    tick (2);
    for (bool light : { true, false })
    {
        // Runs only when the window has the other palette. Flag and palette are set as a pair
        // before applyTheme, so both rounds get their own colours whichever theme the window
        // opened in.
        if (ed.theme.light != light)
        {
            ed.theme.light = light;
            ed.theme.palette = ed.theme.paletteFor (light);
            ed.applyTheme();
        }
        // Taken at factor 1, so the image has the window's size and canvas points must still be
        // multiplied by the scale.
        const auto image = ed.createComponentSnapshot (ed.getLocalBounds(), true, 1.0f);
        ASSERT_EQ (image.getWidth(), ed.getWidth());
        const auto paper = brume::ui::Palette::defaults (light).paper;
        const auto panel = brume::ui::Palette::defaults (light).panel;
        // The ground between sections is paper; the inside of the "sample" section is panel.
        EXPECT_LE (uitest::colourDistance (image.getPixelAt (juce::roundToInt (8 * ed.scale()), juce::roundToInt (300 * ed.scale())), paper), 40);
        // The grain shifts single pixels away from the pure colour, hence the wide tolerance.
        EXPECT_LE (uitest::colourDistance (image.getPixelAt (juce::roundToInt (300 * ed.scale()), juce::roundToInt (50 * ed.scale())), panel), 40);
    }
}

// The cached ground with its grain and the grain laid over the children draw what painting the
// ground, the children and then the grain over all of them draws.
TEST_F (Editor, TheCachedLayersDrawTheCanvasAsPaintingItAllDoes)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    render (2, { 48, 60 });
    tick (3);
    const auto w = ed.getWidth(), h = ed.getHeight();
    const auto s = ed.scale();

    juce::Image cached (juce::Image::RGB, w, h, true);
    {
        juce::Graphics g (cached);
        // Paints the editor with all its children in one go, the way the window does, so the
        // cached layers are used.
        ed.paintEntireComponent (g, true);
    }

    juce::Image plain (juce::Image::RGB, w, h, true);
    {
        juce::Graphics g (plain);
        // paintContent and the children work in canvas units, so the scale has to be on the
        // context before either draws.
        g.addTransform (juce::AffineTransform::scale (s));
        ed.paintContent (g);
        for (auto* child : ed.content.getChildren())
        {
            if (! child->isVisible())
                continue;
            // Undoes the child's origin and clip at the end of each round; without it the offsets
            // would add up from child to child.
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (child->getPosition());
            g.reduceClipRegion (child->getLocalBounds());
            child->paintEntireComponent (g, true);
        }
        // The grain comes last and covers the whole canvas, outside the saved state of any child.
        g.setFillType (brume::ui::riso::grainFill (Clr::pal.light));
        g.fillRect (ed.content.getLocalBounds());
    }

    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (uitest::colourDistance (cached.getPixelAt (x, y), plain.getPixelAt (x, y)) > 6)
                ++differing;
    // A few pixels along the children's edges may round the other way.
    EXPECT_LT (differing, w * h / 2000) << "of " << w * h;
}

//==============================================================================
// The window opens and closes over and over while the audio thread plays held notes.
TEST_F (Editor, OpensAndClosesAHundredTimesWhileTheAudioThreadPlays)
{
    // The sample, the links and the depths are all set before the thread starts, so the first
    // block already plays with modulation running.
    ASSERT_TRUE (loadPulse());
    processor->lfoBank.setAssignmentsFromText ("filterFreq:1 loopStart:2");
    processor->storeLfoLinks();
    setParam (*processor, "lfo1Depth", 1.0f);
    setParam (*processor, "lfo2Depth", 0.5f);
    // Shared by the two threads, so both are atomic.
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100), 0);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        while (! stop.load())
        {
            processor->processBlock (buffer, midi);
            // The notes go in with the first block only. No note-off is sent, so they stay held
            // while the window comes and goes.
            midi.clear();
            ++blocks;
        }
    });

    // Leave ASSERT out between here and the join: it would return from the test with the thread
    // still running, and destroying a std::thread that was not joined ends the program.
    for (int i = 0; i < 100; ++i)
    {
        auto& ed = open();
        tick (3);
        // A snapshot in every tenth round makes the whole window paint while voices sound; doing
        // it each time would mostly cost time.
        if (i % 10 == 0)
        {
            const auto image = ed.createComponentSnapshot (ed.getLocalBounds(), true, 0.5f);
            EXPECT_TRUE (image.isValid());
        }
        editor.reset();
    }
    // The thread refers to locals of this test, so it has to be stopped and joined before they go.
    stop = true;
    audio.join();
    // Shows that blocks really were processed beside the windows; otherwise the loop would have
    // tested nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_TRUE (processor->voices.published.voiceActive[0].load() || processor->voices.published.voiceActive[1].load());
}
} // namespace
