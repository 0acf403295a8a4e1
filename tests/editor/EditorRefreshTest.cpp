// SPDX-License-Identifier: GPL-3.0-or-later
// The window's refresh: windows knob binding, tempo and window-count lines, the waveform's
// voices and trails, the envelope view, LFO links, and what it repaints.
#include "EditorTestSupport.h"
#include "kit/ui/UiTestSupport.h"

using edtest::rawParam;
using edtest::setParam;

namespace
{
// Each test opens an editor on a real processor, changes parameters, LFO links or the values the
// engine publishes, and then calls the editor's timer callback through tick() before reading the
// editor's own fields. The message loop is not run, so what the timer updates moves when a test
// ticks and stays put in between. Blocks are rendered where the engine itself has to produce
// voices, envelope levels or modulation; elsewhere the published atomics are written directly. An
// editor must be open before the first tick(), which uses it unchecked. The last tests also count
// repaint requests and compare painted pixels.
class Refresh : public edtest::EditorFixture
{
};

// One knob serves two parameters: item 1 of the sync box binds it to windowSizeIdx, item 2 to
// manualWindows. A rebind has to change the range, the text and the target together.
TEST_F (Refresh, TheWindowsKnobFollowsTheSyncMode)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    tick();
    EXPECT_EQ (ed.windowsKnob.paramId, "windowSizeIdx");
    EXPECT_EQ (ed.windowsKnob.displayText, "1x");
    EXPECT_EQ (ed.windowsLabel.getText(), juce::String (processor->grid.publishedSliceCount.load()) + " windows");

    // Set while the other mode is still active, so the knob must pick up the stored 24 when it is
    // rebound.
    setParam (*processor, "manualWindows", 24.0f);
    ed.winSyncModeBox.setSelectedId (2, juce::sendNotificationSync);
    tick();
    EXPECT_EQ (ed.windowsKnob.paramId, "manualWindows");
    EXPECT_EQ (ed.windowsKnob.slider.getMaximum(), 512.0);
    EXPECT_EQ (ed.windowsKnob.displayText, "24");
    EXPECT_EQ (ed.windowsLabel.getText(), "24 windows");
    // No block is rendered in this test, so the 24 slices must be published without help from
    // processBlock.
    EXPECT_EQ (processor->grid.publishedSliceCount.load(), 24);

    // The knob now drives manualWindows.
    ed.windowsKnob.slider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ ((int) rawParam (*processor, "manualWindows"), 40);

    ed.winSyncModeBox.setSelectedId (1, juce::sendNotificationSync);
    tick();
    EXPECT_EQ (ed.windowsKnob.paramId, "windowSizeIdx");
    EXPECT_EQ (ed.windowsKnob.slider.getMaximum(), 18.0);
    EXPECT_EQ (ed.windowsKnob.displayText, "1x");
    // Going back shrinks the slider's maximum from 512 to 18. The stored 40 lies outside the new
    // range, and clamping the slider must not write 18 back into manualWindows.
    EXPECT_EQ ((int) rawParam (*processor, "manualWindows"), 40);
}

TEST_F (Refresh, AnLfoOnManualWindowsShowsTheGridsActualCount)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    setParam (*processor, "winSyncMode", 1.0f);
    setParam (*processor, "manualWindows", 32.0f);
    // The links are set in the bank and then stored in the state, because a tick takes over links
    // it finds changed in the state. Both have to agree before the first tick.
    processor->lfoBank.setAssignmentsFromText ("manualWindows:1");
    processor->storeLfoLinks();
    setParam (*processor, "lfo1Depth", 1.0f);
    setParam (*processor, "lfo1Rate", 0.9f);
    // A negative override means that no modulated count is in force yet. The wait is bounded at 20
    // rounds of 4 blocks, 40960 samples or about 0.85 s at 48 kHz, and the assertion after it
    // catches a timeout.
    for (int i = 0; i < 20 && processor->grid.manualWindowsOverride.load() < 0; ++i)
        render (4);
    ASSERT_GE (processor->grid.manualWindowsOverride.load(), 0);
    tick();
    // Label and waveform must show the count the grid really uses, not the unmodulated setting of
    // 32.
    EXPECT_EQ (ed.windowsLabel.getText(), juce::String (processor->grid.publishedSliceCount.load()) + " windows");
    EXPECT_EQ (ed.waveform.windowCount, processor->grid.publishedSliceCount.load());
}

TEST_F (Refresh, TheTempoLineShowsTheNearestHalfAndIsLeftAloneAtZero)
{
    auto& ed = open();
    struct Case { float tempo; const char* text; };
    // Rounding is to the nearest half: 127.74 doubled is 255.48, which rounds to 255 and gives
    // 127.5, while 127.76 doubled is 255.52, which gives 128. The order matters for the last case:
    // a tempo of 0 keeps the text that 97.4 left behind.
    for (const auto& c : { Case { 127.74f, "127.5 bpm" }, Case { 127.76f, "128 bpm" }, Case { 120.0f, "120 bpm" },
                           Case { 97.4f, "97.5 bpm" }, Case { 0.0f, "97.5 bpm" } })
    {
        // Written straight into the published value. Nothing renders here, so the engine cannot
        // replace it before the tick.
        processor->publishedGridTempo.store (c.tempo);
        tick();
        EXPECT_EQ (ed.tempoLabel.getText(), c.text) << c.tempo;
    }
}

TEST_F (Refresh, TheSampleLineNamesTheSampleOrWhatIsMissing)
{
    auto& ed = open();
    tick();
    EXPECT_TRUE (ed.sampleLabel.getText().isEmpty());
    ASSERT_TRUE (loadPulse());
    tick();
    EXPECT_EQ (ed.sampleLabel.getText(), processor->sampleName.get());
    // The waveform points at the processor's own buffer and holds no copy, so the two addresses
    // must match.
    EXPECT_EQ (ed.waveform.sample, &processor->sampleBuffer);
    EXPECT_EQ (ed.waveform.sampleFrames, processor->sampleBuffer.getNumSamples());

    // A host restores a project whose sample is gone.
    auto state = processor->apvts.copyState();
    state.setProperty ("samplePath", home.scratch ("gone").getChildFile ("lost take.wav").getFullPathName(), nullptr);
    state.setProperty ("sampleCopy", "", nullptr);
    juce::MemoryBlock blob;
    // Wraps the XML in JUCE's binary form, the shape in which a host hands saved state back.
    juce::AudioProcessor::copyXmlToBinary (*state.createXml(), blob);
    processor->setStateInformation (blob.getData(), (int) blob.getSize());
    tick();
    EXPECT_EQ (ed.sampleLabel.getText(), "missing: " + processor->missingSampleName.get());
    // Without this check the comparison above would also pass with a blank name after the prefix.
    EXPECT_TRUE (processor->missingSampleName.isNotEmpty());
}

TEST_F (Refresh, PlayingVoicesShowOnTheWaveformWithTrailsOfAtMostSeven)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    render (2, { 48, 60 });
    // Ten ticks with a block before each give more positions than a trail may hold, so the count
    // of 7 below shows the cap at work.
    for (int i = 0; i < 10; ++i)
    {
        render (1);
        tick();
    }
    ASSERT_EQ (ed.waveform.voiceMarks.size(), 2u);
    for (const auto& mark : ed.waveform.voiceMarks)
    {
        EXPECT_TRUE (processor->voices.published.voiceActive[(size_t) mark.voice].load());
        // Exact equality is possible because no block is rendered between the last tick and this
        // check.
        EXPECT_FLOAT_EQ (mark.position, processor->voices.published.voicePosition[(size_t) mark.voice].load());
        EXPECT_EQ (ed.waveform.voiceTrails[(size_t) mark.voice].count, 7);
    }
    EXPECT_GT (ed.waveform.grainFrame + ed.waveform.tickCount, 0);

    // Released and silent: the marks and trails go at the next tick.
    setParam (*processor, "envRelease", 1.0f);
    // The note-offs go out with the first block. The 40 blocks last about 427 ms, ample time for
    // both voices to fall silent with the release at its lowest value.
    render (40, {}, { 48, 60 });
    tick();
    EXPECT_TRUE (ed.waveform.voiceMarks.empty());
    for (const auto& trail : ed.waveform.voiceTrails)
        EXPECT_EQ (trail.count, 0);
}

TEST_F (Refresh, TheEnvelopeViewFollowsTheSoundingVoice)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    // A long attack keeps the voice inside its envelope: the 10 blocks below cover about 107 ms of
    // 2000 ms, so the position must lie strictly between 0 and 1.
    setParam (*processor, "envAttack", 2000.0f);
    setParam (*processor, "envSustain", 0.5f);
    setParam (*processor, "adLoop", 1.0f);
    tick();
    EXPECT_NEAR (ed.envelopeView.attackMs, 2000.0f, 0.5f);
    EXPECT_NEAR (ed.envelopeView.sustain, 0.5f, 1e-4f);
    EXPECT_TRUE (ed.envelopeView.loop);
    // With no voice sounding, -1 stands for "no position" and the level is 0.
    EXPECT_FLOAT_EQ (ed.envelopeView.position, -1.0f);
    EXPECT_FLOAT_EQ (ed.envelopeView.level, 0.0f);

    render (10, { 50 });
    tick();
    const auto v = processor->voices.published.lastVoice.load();
    EXPECT_GT (ed.envelopeView.position, 0.0f);
    EXPECT_LT (ed.envelopeView.position, 1.0f);
    EXPECT_FLOAT_EQ (ed.envelopeView.level, processor->voices.published.envelopeLevel[(size_t) v].load());
}

TEST_F (Refresh, ChangedLinksReloadAndRecolourTheKnobs)
{
    auto& ed = open();
    tick();
    // Changes only the state property, not the bank. The next tick has to notice the new text,
    // load it into the bank and recolour the knobs.
    processor->apvts.state.setProperty ("lfoAssign", "feedback:3 volume:2", nullptr);
    tick();
    EXPECT_EQ (processor->lfoBank.assignmentsToString(), "feedback:3 volume:2");
    EXPECT_EQ (ed.diffuseKnob.lfoIndex, 3);
    EXPECT_EQ ((int) ed.levelKnob.slider.getProperties()["tint"], 2);
    EXPECT_EQ (ed.pitchKnob.lfoIndex, 0);
}

TEST_F (Refresh, ModulationRepaintsAKnobOnlyPastTheThreshold)
{
    auto& ed = open();
    processor->lfoBank.setAssignmentsFromText ("saturation:1");
    processor->storeLfoLinks();
    setParam (*processor, "saturation", 50.0f);
    setParam (*processor, "lfo1Depth", 1.0f);
    // Lets the knob settle on its modulated position first, so that later requests come from the
    // moves made below.
    tick (2);
    const auto start = ed.saturationKnob.modulatedPos;

    auto moveTo = [this] (float output)
    {
        // Index 0 belongs to LFO 1. Without rendering, these values stay as written until the next
        // move.
        processor->lfoBank.uiLfoOutput[0] = output;
        processor->lfoBank.uiLfoDepth[0] = 1.0f;
    };
    auto requestsAfterTick = [&]
    {
        const auto before = ed.repaintRequests;
        tick();
        return ed.repaintRequests - before;
    };

    moveTo (0.0015f);
    const auto small = ed.processor.lfoBank.modulatedNorm ("saturation");
    // Proves that the move is real input for the threshold case: it must stay under 0.002 for the
    // expected zero requests to mean anything.
    ASSERT_LT (std::abs (small - start), 0.002f);
    EXPECT_EQ (requestsAfterTick(), 0);
    // A skipped move leaves the stored position alone. Small steps are therefore measured from the
    // last position taken over, and a slow drift still gets drawn once it adds up.
    EXPECT_FLOAT_EQ (ed.saturationKnob.modulatedPos, start);

    moveTo (0.02f);
    ASSERT_GT (std::abs (ed.processor.lfoBank.modulatedNorm ("saturation") - start), 0.002f);
    EXPECT_GE (requestsAfterTick(), 1);
    EXPECT_FLOAT_EQ (ed.saturationKnob.modulatedPos, ed.processor.lfoBank.modulatedNorm ("saturation"));
}

TEST_F (Refresh, AnIdleWindowAsksForNoRepaint)
{
    // The processor outlives both rounds, so each sets a different envSustain, 0.5 and then 0.25.
    // Repeating a value would change nothing and ask for no repaint.
    for (bool withSample : { false, true })
    {
        auto& ed = open();
        if (withSample)
        {
            ASSERT_TRUE (loadPulse());
        }
        // The first ticks after opening may still bring the display up to date; counting starts
        // once they are over. The LFO panels have timers of their own and are called separately.
        tick (3);
        for (auto& panel : ed.lfoPanels)
            panel->timerCallback();
        const auto before = ed.repaintRequests;
        for (int i = 0; i < 12; ++i)
        {
            tick();
            for (auto& panel : ed.lfoPanels)
                panel->timerCallback();
        }
        EXPECT_EQ (ed.repaintRequests, before) << (withSample ? "with a sample" : "without a sample");

        // A changed parameter repaints what shows it, and only that.
        setParam (*processor, "envSustain", withSample ? 0.25f : 0.5f);
        const auto beforeChange = ed.repaintRequests;
        // Emptied so that it holds only what the next tick asks for.
        ed.dirtyArea.clear();
        tick();
        EXPECT_GE (ed.repaintRequests, beforeChange + 1);
        EXPECT_TRUE (ed.dirtyArea.containsRectangle (ed.envelopeView.getBounds()));
        EXPECT_FALSE (ed.dirtyArea.intersectsRectangle (ed.waveform.getBounds()));
        // Closed before the next round, because open() builds the new editor before it lets go of
        // the old one.
        editor.reset();
    }
}
// Painting only what the ticks asked for gives the same picture as painting everything.
TEST_F (Refresh, RepaintingWhatWasAskedForDrawsTheWholeChange)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    processor->lfoBank.setAssignmentsFromText ("crossfade:2 filterFreq:1 grainSize:1");
    processor->storeLfoLinks();
    setParam (*processor, "lfo1Depth", 1.0f);
    setParam (*processor, "lfo1Rate", 0.7f);
    setParam (*processor, "lfo2Depth", 0.7f);
    auto paint = [&ed] (juce::Image& image, const juce::RectangleList<int>* only)
    {
        juce::Graphics g (image);
        if (only != nullptr)
        {
            juce::RectangleList<int> pixels;
            // The requested areas are in unscaled editor coordinates and the image is in window
            // pixels. Rounding outwards keeps pixels that an area covers only in part.
            for (const auto& r : *only)
                pixels.add (r.toFloat().transformedBy (juce::AffineTransform::scale (ed.scale())).getSmallestIntegerContainer());
            g.reduceClipRegion (pixels);
        }
        ed.paintEntireComponent (g, true);
    };
    auto tickAll = [&]
    {
        tick();
        for (auto& panel : ed.lfoPanels)
            panel->timerCallback();
    };

    render (2, { 40, 47, 52, 59 });
    tickAll();
    juce::Image shown (juce::Image::RGB, ed.getWidth(), ed.getHeight(), true);
    // A full paint is the starting picture; from here on only requested areas are painted over it.
    paint (shown, nullptr);
    int partial = 0;

    // The same image is kept through all rounds, so a change that no tick asked to repaint stays
    // visible as a stale patch.
    for (int i = 0; i < 12; ++i)
    {
        render (3);
        ed.dirtyArea.clear();
        tickAll();
        if (! ed.dirtyArea.containsRectangle (ed.waveform.getBounds()))
            ++partial;
        paint (shown, &ed.dirtyArea);
    }
    // If every round had covered the waveform completely, the comparison would say nothing about
    // its partial repaints.
    ASSERT_GT (partial, 0) << "every tick repainted the whole waveform";

    juce::Image fresh (juce::Image::RGB, ed.getWidth(), ed.getHeight(), true);
    paint (fresh, nullptr);
    // Both images show the same state, since nothing ticks or renders between the last partial
    // paint and the fresh one. Colour distances up to 8 count as equal.
    int differing = 0;
    for (int y = 0; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
            if (uitest::colourDistance (shown.getPixelAt (x, y), fresh.getPixelAt (x, y)) > 8)
                ++differing;
    EXPECT_EQ (differing, 0);
}
} // namespace
