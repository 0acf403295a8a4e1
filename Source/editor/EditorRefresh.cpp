// SPDX-License-Identifier: GPL-3.0-or-later
// The window's 33 ms refresh: LFO links and knobs, the envelope view, the windows knob's
// binding, the value lines, the tempo and window-count lines and the waveform's picture of
// loop, fades, windows and voices. It repaints only what changed.
#include "QuillEditor.h"
#include "EditorLayout.h"
#include "KnobTexts.h"
#include "QuillProcessor.h"

namespace
{
// What the waveform showed before a tick, to repaint it only when the tick changed it.
struct WaveState
{
    // The marks and trails are copied, not referenced, because the tick overwrites the waveform's
    // own lists before the two states are compared.
    explicit WaveState (const WaveformDisplay& w)
        : values { w.loopStart, w.loopEnd, w.shownLoopStart, w.shownLoopEnd, w.fadeInLength, w.fadeOutLength },
          blur (w.blur), windowCount (w.windowCount), sampleFrames (w.sampleFrames), grainFrame (w.grainFrame),
          marks (w.voiceMarks), trails (w.voiceTrails)
    {
    }

    // Everything but the voices (and the blur, which only softens their grains) is the same.
    bool sameGround (const WaveState& o) const
    {
        // grainFrame counts as ground, so the tick that advances it (every third one while voices
        // sound) repaints the whole waveform instead of strips.
        return values == o.values && windowCount == o.windowCount && sampleFrames == o.sampleFrames
            && grainFrame == o.grainFrame;
    }

    // The sample fractions the voices cover: playheads, their trails and their grains.
    std::vector<juce::Range<float>> voiceSpans() const
    {
        // One span per mark, in the same order. For a playhead at 0.50 with a grain from 0.48 to
        // 0.55 and a trail reaching back to 0.46, the span is 0.46 to 0.55.
        std::vector<juce::Range<float>> spans;

        for (const auto& m : marks)
        {
            // An empty range still has a position, so the unions below stretch it from the
            // playhead outwards.
            auto span = juce::Range<float>::emptyRange (m.position);

            // A grain with a negative start, or with an end not past its start, adds nothing to
            // the span.
            if (m.grainStart >= 0.0f && m.grainStart < m.grainEnd)
                span = span.getUnionWith ({ m.grainStart, m.grainEnd });

            if (m.voice >= 0 && m.voice < (int) trails.size())
            {
                // Just the first count entries of a trail are valid; the later ones hold leftovers
                // from earlier ticks.
                const auto& t = trails[(size_t) m.voice];
                for (int k = 0; k < t.count; ++k)
                    span = span.getUnionWith (juce::Range<float>::emptyRange (t.positions[(size_t) k]));
            }

            spans.push_back (span);
        }

        return spans;
    }

    bool operator== (const WaveState& o) const
    {
        // The sizes are compared first so that the loop below can index both mark lists with one
        // counter.
        if (! sameGround (o) || blur != o.blur || marks.size() != o.marks.size())
            return false;

        for (size_t i = 0; i < marks.size(); ++i)
            if (marks[i].position != o.marks[i].position || marks[i].voice != o.marks[i].voice
                || marks[i].grainStart != o.marks[i].grainStart || marks[i].grainEnd != o.marks[i].grainEnd)
                return false;

        for (size_t v = 0; v < trails.size(); ++v)
            if (trails[v].count != o.trails[v].count || trails[v].positions != o.trails[v].positions)
                return false;

        return true;
    }

    // The six loop and fade figures, in the order the constructor lists them; they are kept
    // together so one comparison covers them.
    std::array<float, 6> values;
    float blur;
    int windowCount, sampleFrames, grainFrame;
    std::vector<WaveformDisplay::VoiceMark> marks;
    std::array<WaveformDisplay::VoiceTrail, WaveformDisplay::voiceCount> trails;
};

// The envelope view's inputs at one moment. refreshEnvelope takes one before it writes to the view
// and compares it with the result, so a field added to the view needs a copy here or its changes
// will not cause a repaint.
struct EnvelopeState
{
    explicit EnvelopeState (const ADSRDisplay& e)
        : attack (e.attackMs), decay (e.decayMs), sustain (e.sustain), release (e.releaseMs),
          position (e.position), level (e.level), loop (e.loop)
    {
    }

    bool operator== (const EnvelopeState&) const = default;

    float attack, decay, sustain, release, position, level;
    bool loop;
};

// Walks the component tree depth first and appends to found, so knobs nested inside panels are
// reached as well, hidden ones included. The caller passes an empty list if it wants just this
// tree.
void collectKnobs (juce::Component& parent, std::vector<FigKnob*>& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* knob = dynamic_cast<FigKnob*> (child))
            found.push_back (knob);

        collectKnobs (*child, found);
    }
}
} // namespace

//==============================================================================
void QuillEditor::refreshKnobs()
{
    // Stored links that differ from the bank's are loaded before any knob asks for its LFO. Code
    // that edits the bank therefore has to call storeLfoLinks before it comes here, as
    // FigKnob::mouseUp does, or the edit would look like a mismatch.
    if (processor.stateProperty ("lfoAssign").toString() != processor.lfoBank.assignmentsToString())
        processor.loadLfoLinks();

    // The list is gathered anew on each call, so no knob pointer outlives a change in the
    // component tree.
    std::vector<FigKnob*> found;
    collectKnobs (*this, found);

    for (auto* knob : found)
        refreshKnob (*knob);

    // LFO numbers start at 1 and assignLfo is 0 when no assignment is under way, hence i + 1. The
    // toggle state is set without notification, since this is a display of assignLfo and not a
    // click.
    for (size_t i = 0; i < lfoPanels.size(); ++i)
        lfoPanels[i]->assignButton.setToggleState (assignLfo == (int) i + 1, juce::dontSendNotification);

    showLfoPages();
}

void QuillEditor::refreshKnob (FigKnob& knob)
{
    // 0 means no LFO. The modulated position is fetched just for linked knobs.
    const auto n = knob.paramId.isEmpty() ? 0 : processor.lfoBank.assignedLfo (knob.paramId);
    const auto m = n >= 1 ? processor.lfoBank.modulatedNorm (knob.paramId) : 0.0f;

    if (n != knob.lfoIndex)
    {
        knob.lfoIndex = n;
        knob.slider.getProperties().set ("tint", n);
        requestRepaint (knob);
    }

    const auto on = assignLfo >= 1;

    if (on != knob.assignMode)
    {
        knob.assignMode = on;
        // In assign mode the slider lets clicks through, so they land on the knob itself. mouseUp
        // relies on that: it links a knob when the event's component is the knob and not its
        // slider.
        knob.slider.setInterceptsMouseClicks (! on, ! on);
        knob.setMouseCursor (on ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }

    // The comparison is with the position last accepted, not with the last tick, so slow movement
    // adds up until it passes 0.002, about half a degree on the 270 degree arc. An unlinked knob
    // keeps its old position, which paintOverChildren then ignores.
    if (n > 0 && std::abs (m - knob.modulatedPos) > 0.002f)
    {
        knob.modulatedPos = m;
        requestRepaint (knob);
    }
}

void QuillEditor::showLfoPages()
{
    for (int box = 0; box < 2; ++box)
    {
        // Box b owns panels b and b + 2. Page 0 shows the first and any other page the second, so
        // exactly one of the pair is chosen.
        const auto page = processor.lfoPage (box);
        auto& first = *lfoPanels[(size_t) box];
        auto& second = *lfoPanels[(size_t) box + 2];
        auto& shown = page == 0 ? first : second;
        auto& hidden = page == 0 ? second : first;

        if (! shown.isVisible())
        {
            // index / 2 is the page: panels 0 and 1 give 0, panels 2 and 3 give 1.
            shown.pageSwitch.indicator = (float) (shown.index / 2);
            shown.setVisible (true);
            // The box's shadow is part of the canvas's ground.
            content.ground.invalidate();
            // Three units more than the panel on each side, to take in the shadow around it.
            requestRepaint (content, shown.getBounds().expanded (3));
        }

        if (hidden.isVisible())
        {
            hidden.setVisible (false);
            content.ground.invalidate();
        }
    }
}

//==============================================================================
void QuillEditor::timerCallback()
{
    // The knobs go first because this call may load new LFO links, and the envelope and sample
    // steps below read modulated values that depend on them.
    refreshKnobs();
    refreshEnvelope();

    const auto mode = (int) raw ("winSyncMode");

    // Rebinding comes before refreshKnobTexts, which picks its format by the knob's paramId; the
    // other way round, one tick would show the new mode with the old parameter's text.
    if (mode != lastWindowSyncMode)
        bindWindowsKnob (mode);

    refreshKnobTexts();

    // Must be taken before the first write to the waveform below, or that change would go
    // unnoticed.
    const WaveState before (waveform);
    // The fade parameters are percentages and the waveform wants fractions. These plain values
    // stay in force while no sample is loaded; otherwise refreshSample replaces them with the
    // modulated ones.
    waveform.fadeInLength = raw ("fadeIn") * 0.01f;
    waveform.fadeOutLength = raw ("fadeOut") * 0.01f;

    // A tempo of zero or less leaves the label as it was.
    if (const auto tempo = processor.publishedGridTempo.load (std::memory_order_acquire); tempo > 0.0f)
    {
        // Rounded to the nearest half: 120.3 becomes 120.5 and shows "120.5 bpm", 120.1 becomes
        // 120 and shows "120 bpm" without a decimal.
        const auto t = std::round (tempo * 2.0f) / 2.0f;
        const auto text = std::abs (t - std::round (t)) < 0.01f ? juce::String ((int) std::round (t)) + " bpm"
                                                                 : juce::String (t, 1) + " bpm";
        setLabelText (tempoLabel, text);
    }

    if (processor.sampleLoaded.load (std::memory_order_acquire))
        refreshSample();

    const WaveState after (waveform);

    if (after == before)
        return;

    // When only the voices moved, only the strips they left and entered are repainted, joined
    // where they touch; when they cover most of the waveform it is repainted whole.
    if (after.sameGround (before))
    {
        // Both states are needed: the old spans wipe the voices where they were, the new ones draw
        // them where they are. If there are no voices in either state, a change of blur alone
        // yields no strips and no repaint.
        auto spans = before.voiceSpans();
        const auto now = after.voiceSpans();
        spans.insert (spans.end(), now.begin(), now.end());
        juce::Array<juce::Range<int>> strips;

        for (const auto& span : spans)
        {
            // Rounded outwards, widened by 5 pixels and cut to the component. A span from x 100.4
            // to 130.2 becomes 95 to 136.
            const auto x0 = juce::jmax (0, (int) std::floor (waveform.xOf (span.getStart())) - 5);
            const auto x1 = juce::jmin (waveform.getWidth(), (int) std::ceil (waveform.xOf (span.getEnd())) + 5);

            if (x1 > x0)
                strips.add ({ x0, x1 });
        }

        // The joining loop looks just at the last joined strip, so it depends on the strips being
        // sorted by their start.
        std::sort (strips.begin(), strips.end(), [] (auto a, auto b) { return a.getStart() < b.getStart(); });
        juce::Array<juce::Range<int>> joined;
        int covered = 0;

        for (const auto& strip : strips)
        {
            // Strips that overlap or merely touch become one: 10-30, 25-40 and 60-70 give 10-40
            // and 60-70, which cover 40 pixels. Joining first also keeps shared pixels from being
            // counted twice.
            if (! joined.isEmpty() && strip.getStart() <= joined.getReference (joined.size() - 1).getEnd())
                joined.getReference (joined.size() - 1) = joined.getLast().getUnionWith (strip);
            else
                joined.add (strip);
        }

        for (const auto& strip : joined)
            covered += strip.getLength();

        // Strips are used while they cover less than half the width. At a width of 600, 299
        // covered pixels still go out as strips and 300 repaint the whole waveform.
        if (covered * 2 < waveform.getWidth())
        {
            for (const auto& strip : joined)
                requestRepaint (waveform, { strip.getStart(), 0, strip.getLength(), waveform.getHeight() });

            return;
        }
    }

    requestRepaint (waveform);
}

void QuillEditor::refreshEnvelope()
{
    auto& bank = processor.lfoBank;
    // Turns a parameter's modulated position, which runs from 0 to 1, back into the parameter's
    // own units. An unknown id gives 0 instead of a null access.
    auto modulated = [this, &bank] (const char* id)
    {
        auto* param = processor.apvts.getParameter (id);
        return param != nullptr ? param->convertFrom0to1 (bank.modulatedNorm (id)) : 0.0f;
    };

    const EnvelopeState before (envelopeView);
    envelopeView.attackMs = modulated ("envAttack");
    envelopeView.decayMs = modulated ("envDecay");
    envelopeView.sustain = modulated ("envSustain");
    envelopeView.releaseMs = modulated ("envRelease");
    const auto* adLoop = processor.apvts.getRawParameterValue ("adLoop");
    envelopeView.loop = adLoop != nullptr && bank.value (adLoop) > 0.5f;

    const auto& published = processor.voices.published;
    // Prefers the voice published as last. If that index lies outside 0 to 7 or its voice has
    // stopped, the lowest-numbered active voice stands in, and with none active the index stays
    // -1.
    auto voice = published.lastVoice.load (std::memory_order_acquire);

    if (voice < 0 || voice > 7 || ! published.voiceActive[(size_t) voice].load (std::memory_order_acquire))
    {
        voice = -1;

        for (int v = 0; v < 8 && voice < 0; ++v)
            if (published.voiceActive[(size_t) v].load (std::memory_order_acquire))
                voice = v;
    }

    // A position of -1 with level 0 tells the view that no voice is sounding.
    envelopeView.position = voice < 0 ? -1.0f : published.envelopePosition[(size_t) voice].load (std::memory_order_acquire);
    envelopeView.level = voice < 0 ? 0.0f : published.envelopeLevel[(size_t) voice].load (std::memory_order_acquire);

    if (! (EnvelopeState (envelopeView) == before))
        requestRepaint (envelopeView);
}

void QuillEditor::bindWindowsKnob (int mode)
{
    // Recorded at once, so the timer calls this again just when the mode next changes.
    lastWindowSyncMode = mode;

    if (processor.sampleLoaded.load())
        rebuildGridLocked();

    auto& attachment = sliderAttachments[layout::windows];
    // The old attachment has to go before the range and value change; while it lives, the slider
    // is still tied to the previous parameter, and for a moment two attachments would drive one
    // slider.
    attachment.reset();
    const auto manual = mode == 1;
    // Mode 1 binds the knob to a plain count of windows, any other mode to an index into the table
    // of window lengths. The ranges differ to match: 1 to 512 windows, or the 19 table entries 0
    // to 18.
    const auto* id = manual ? "manualWindows" : "windowSizeIdx";

    if (manual)
        windowsKnob.slider.setRange (1.0, 512.0, 1.0);
    else
        windowsKnob.slider.setRange (0.0, 18.0, 1.0);

    windowsKnob.slider.setValue (raw (id), juce::dontSendNotification);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.apvts, id, windowsKnob.slider);
    // The new id changes what the rest of the editor does with this knob: its value text, its LFO
    // link, the parameter it glides and the way refreshSample counts windows.
    windowsKnob.paramId = id;
}

void QuillEditor::refreshKnobTexts()
{
    // Covers the knobs in knobList; each LfoPanel writes the texts of its own three knobs from its
    // own timer.
    const auto grainSynced = (int) raw ("grainSync") != 0;

    for (auto* knob : knobList)
    {
        const auto text = knobtext::valueText (knob->paramId, knob->slider.getValue(), grainSynced);

        if (text != knob->displayText)
        {
            knob->displayText = text;
            requestRepaint (*knob);
        }
    }
}

void QuillEditor::setLabelText (juce::Label& label, const juce::String& text)
{
    // The timer calls this on each tick, so an unchanged text must cost no repaint.
    if (label.getText() == text)
        return;

    label.setText (text, juce::dontSendNotification);
    requestRepaint (label);
}

void QuillEditor::refreshSample()
{
    // The names are shared texts: a restore on the host's thread may replace them at any time.
    const auto missing = processor.missingSampleName.get();
    // A missing sample's name takes precedence over the loaded name.
    setLabelText (sampleLabel, missing.isNotEmpty() ? "missing: " + missing : processor.sampleName.get());

    // Has to run before the frame count is read from waveform.sample further down.
    syncWaveformSample();

    // The plain loop points are percentages. The shown pair starts out equal to them and is then
    // overwritten with the modulated points, so the waveform has both the set loop and the moving
    // one.
    waveform.loopStart = waveform.shownLoopStart = raw ("loopStart") * 0.01f;
    waveform.loopEnd = waveform.shownLoopEnd = raw ("loopEnd") * 0.01f;

    int n = 0;

    // With the knob in manual mode and both overrides negative, the count is taken straight from
    // the parameter. In any other case the grid's published count is shown.
    if (windowsKnob.paramId == "manualWindows" && processor.grid.windowSizeOverride.load() < 0
        && processor.grid.manualWindowsOverride.load() < 0)
        n = juce::jlimit (1, 512, (int) raw ("manualWindows"));
    else
        n = processor.grid.publishedSliceCount.load (std::memory_order_acquire);

    setLabelText (windowsLabel, juce::String (n) + " windows");
    waveform.windowCount = n;
    waveform.sampleFrames = waveform.sample != nullptr ? waveform.sample->getNumSamples() : 0;

    auto& bank = processor.lfoBank;
    waveform.shownLoopStart = bank.modulatedNorm ("loopStart");
    waveform.shownLoopEnd = bank.modulatedNorm ("loopEnd");
    waveform.fadeInLength = bank.modulatedNorm ("fadeIn");
    waveform.fadeOutLength = bank.modulatedNorm ("fadeOut");
    waveform.blur = juce::jlimit (0.0f, 1.0f, bank.modulatedNorm ("crossfade"));

    const auto& published = processor.voices.published;
    decltype (waveform.voiceMarks) marks;
    // Remembers which voices were found active. The flags can change between the two loops, and
    // the trails must go by the same answer as the marks.
    std::array<bool, 8> collected {};

    for (int v = 0; v < 8; ++v)
    {
        if (! published.voiceActive[(size_t) v].load (std::memory_order_acquire))
            continue;

        collected[(size_t) v] = true;
        marks.push_back ({ published.voicePosition[(size_t) v].load (std::memory_order_acquire), v,
                           published.regionStart[(size_t) v].load (std::memory_order_acquire),
                           published.regionEnd[(size_t) v].load (std::memory_order_acquire) });
    }

    for (int v = 0; v < 8; ++v)
    {
        auto& trail = waveform.voiceTrails[(size_t) v];

        if (! collected[(size_t) v])
        {
            // An emptied trail makes a voice that starts again begin a fresh one, instead of
            // drawing a streak from where it last stopped.
            trail.count = 0;
            continue;
        }

        // Shifts from the oldest entry down so nothing is overwritten before it is copied. Entry 0
        // is the newest; seven entries at 33 ms a tick reach back about a fifth of a second.
        for (int k = 6; k > 0; --k)
            trail.positions[(size_t) k] = trail.positions[(size_t) k - 1];

        trail.positions[0] = published.voicePosition[(size_t) v].load (std::memory_order_acquire);
        trail.count = juce::jmin (trail.count + 1, 7);
    }

    // Read before the move on the next line, which gives the list's contents away.
    const auto playing = ! marks.empty();
    waveform.voiceMarks = std::move (marks);

    // The grain moves while voices sound; a window left alone asks for no repaint.
    ++waveform.tickCount;

    // The picture advances on every third tick, about ten times a second, and cycles through 0 to
    // 3.
    if (playing && waveform.tickCount % 3 == 0)
        waveform.grainFrame = (waveform.grainFrame + 1) % 4;
}
