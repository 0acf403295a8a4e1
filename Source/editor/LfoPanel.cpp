// SPDX-License-Identifier: GPL-3.0-or-later
#include "LfoPanel.h"
#include "Clr.h"
#include "QuillEditor.h"
#include "QuillProcessor.h"
#include "kit/lfo/Shapes.h"
#include "kit/lfo/SyncDivisions.h"
#include "kit/ui/Riso.h"

using brume::lfo::Bank;
using brume::ui::makeInter;
namespace riso = brume::ui::riso;

// panelIndex carries two facts: the remainder by 2 is the box and the quotient is the page. Panel
// 3 is therefore the second page of the right box.
LfoPanel::LfoPanel (QuillProcessor& p, SynthLF& lf, brume::ui::Theme& theme, int panelIndex)
    : processor (p),
      index (panelIndex),
      shapeKnob ("shape", lf, "morphs through the wave shapes, from sine to noise"),
      rateKnob ("rate", lf, "speed of the lfo. note lengths when sync is on"),
      depthKnob ("depth", lf, "how far the lfo moves its knobs. below zero turns it upside down"),
      pageSwitch (theme, panelIndex % 2, panelIndex % 2 + 2),
      polaritySwitch (theme)
{
    const auto box = index % 2;
    const auto n = lfoNumber();
    auto& tree = processor.apvts;

    // The page is asked of the processor and not kept here, so the switches of both panels in a
    // box agree.
    pageSwitch.currentPage = [this, box] { return processor.lfoPage (box); };
    pageSwitch.hasLinks = [this, box] (int page)
    {
        // The LFO number of a page in this box: box 1, page 1 gives 4. One link to that LFO is
        // enough to answer.
        const auto lfo = box + 2 * page + 1;
        for (const auto& [id, linked] : processor.lfoBank.assignments())
            if (linked == lfo)
                return true;
        return false;
    };
    pageSwitch.onChange = [this] (int page) { choosePage (page); };
    addAndMakeVisible (pageSwitch);

    // Each knob is attached to this LFO's parameter and also told its id, because the attachment
    // does not say which parameter it drives and the LFO link and glide code need to know.
    shapeAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, Bank::pid (n, "Shape"), shapeKnob.slider);
    rateAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, Bank::pid (n, "Rate"), rateKnob.slider);
    depthAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, Bank::pid (n, "Depth"), depthKnob.slider);
    shapeKnob.paramId = Bank::pid (n, "Shape");
    rateKnob.paramId = Bank::pid (n, "Rate");
    depthKnob.paramId = Bank::pid (n, "Depth");
    addAndMakeVisible (shapeKnob);
    addAndMakeVisible (rateKnob);
    addAndMakeVisible (depthKnob);
    // Depth is shown as a percentage, so a typed -50 becomes -0.5.
    depthKnob.valueFromTyped = [] (double v) { return v / 100.0; };

    syncButton.setButtonText ("sync");
    assignButton.setButtonText ("assign");
    clearButton.setButtonText ("clear");

    for (auto* b : { &syncButton, &assignButton, &clearButton })
    {
        b->setLookAndFeel (&lf);
        addAndMakeVisible (*b);
    }

    // Sync flips itself on a click. Assign does not: refreshKnobs sets its state from the editor's
    // assignLfo, which holds one number, so at most one assign button is lit.
    syncButton.setClickingTogglesState (true);
    syncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, Bank::pid (n, "Sync"), syncButton);

    assignButton.onClick = [this]
    {
        if (auto* ed = findParentComponentOfClass<QuillEditor>())
        {
            // A second click on the same button ends assigning; a click on another panel's button
            // moves it to that LFO. The refresh switches the knobs over at once instead of on the
            // next tick.
            ed->assignLfo = ed->assignLfo == lfoNumber() ? 0 : lfoNumber();
            ed->refreshKnobs();
        }
    };

    clearButton.onClick = [this]
    {
        processor.lfoBank.clearAssignments (lfoNumber());
        processor.lfoBank.rebuild();
        // Stored after the bank has changed, because the editor reloads the links when the stored
        // text and the bank disagree.
        processor.storeLfoLinks();
    };

    polaritySwitch.onChange = [this] (bool uni)
    {
        if (auto* param = processor.apvts.getParameter (Bank::pid (lfoNumber(), "Uni")))
        {
            // The gesture tells the host that the change is one complete edit.
            // setValueNotifyingHost takes a position from 0 to 1, hence the conversion.
            param->beginChangeGesture();
            param->setValueNotifyingHost (param->convertTo0to1 (uni ? 1.0f : 0.0f));
            param->endChangeGesture();
        }
    };
    addAndMakeVisible (polaritySwitch);

    pageSwitch.setTooltip ("this box holds two lfos. pick which one it shows");
    polaritySwitch.setTooltip ("uni: the lfo pushes one way from where the knob sits (depth left of 0 pushes down). "
                               "bi: it swings both ways around the knob");
    syncButton.setTooltip ("follow the session tempo");
    assignButton.setTooltip ("then click any knob in the plugin to have this lfo move it. "
                             "click a knob again to release it, and assign again when done");
    clearButton.setTooltip ("release every knob from this lfo");
    // The same 33 ms as the editor's own refresh.
    startTimer (33);
}

LfoPanel::~LfoPanel()
{
    // The timer stops first, then the attachments go while the sliders and the button they listen
    // to still exist. The buttons drop the shared look and feel last.
    stopTimer();
    syncAttachment.reset();
    depthAttachment.reset();
    rateAttachment.reset();
    shapeAttachment.reset();

    for (auto* b : { &syncButton, &assignButton, &clearButton })
        b->setLookAndFeel (nullptr);
}

void LfoPanel::choosePage (int page)
{
    const auto box = index % 2;
    auto* ed = findParentComponentOfClass<QuillEditor>();

    // If the LFO now on show was being assigned, assigning ends before the page turns; otherwise
    // it would go on with its lit button hidden. The old page has to be read here, before the
    // property below changes.
    if (ed != nullptr && ed->assignLfo == box + 2 * processor.lfoPage (box) + 1)
        ed->assignLfo = 0;

    auto pages = (int) processor.stateProperty ("lfoPages");
    // One bit per box, set for the second page. Turning box 1 to page 1 takes 0 to 2, and with
    // both boxes on their second page the value is 3; the other box's bit is left alone.
    pages = page == 1 ? (pages | (1 << box)) : (pages & ~(1 << box));
    processor.setStateProperty ("lfoPages", pages);

    if (ed != nullptr)
    {
        // Turns the page now, without waiting for the editor's timer.
        ed->showLfoPages();
        ed->refreshKnobs();
    }
}

// The switches are placed from the right edge and the knobs from the left. At a width of 304 the
// polarity switch starts at 154 and the last knob ends at 140.
void LfoPanel::resized()
{
    const auto w = getWidth();
    pageSwitch.setBounds (38, 8, 32, 14);
    clearButton.setBounds (w - 38, 8, 30, 14);
    assignButton.setBounds (w - 76, 8, 34, 14);
    syncButton.setBounds (w - 110, 8, 30, 14);
    polaritySwitch.setBounds (w - 150, 8, 36, 14);
    shapeKnob.setBounds (8, 30, 44, 57);
    rateKnob.setBounds (52, 30, 44, 57);
    depthKnob.setBounds (96, 30, 44, 57);
}

// The part the timer repaints when the wave moves. At 304 by 96 it is 108 by 44 at (188, 37), the
// same box paint() fills, so a change to one needs the other. The limits keep the sizes from going
// negative in a narrow panel.
juce::Rectangle<int> LfoPanel::waveArea() const
{
    const auto x = juce::jmax (getWidth() - 116, 0);
    return { x, 37, juce::jmax (getWidth() - 8 - x, 0), juce::jmin (getHeight() - 37, 44) };
}

// A missing parameter counts as bi.
bool LfoPanel::isUni() const
{
    const auto* raw = processor.apvts.getRawParameterValue (Bank::pid (lfoNumber(), "Uni"));
    return raw != nullptr && raw->load() > 0.5f;
}

// The depth the bank publishes, which may differ from where the depth knob is set.
float LfoPanel::depthNow() const
{
    return processor.lfoBank.uiLfoDepth[index].load (std::memory_order_acquire);
}

juce::String LfoPanel::shapeText (double shapeValue)
{
    // Shape 0 to 1 spans 18 named shapes, and the nearest one gives the name: 0.1 gives 1.7 and so
    // shape 2, although waveAt draws a blend of 1 and 2 there.
    const auto s = juce::jlimit (0.0, 1.0, shapeValue) * 17.0;
    const auto shape = juce::jmin (17, (int) std::floor (s + 0.5));
    return brume::lfo::shapeNames[(size_t) shape];
}

juce::String LfoPanel::rateText (double r, bool synced)
{
    if (synced)
        return brume::lfo::syncDivisionNames[(size_t) brume::lfo::syncDivisionIndex (r)];

    // Exponential from 0.02 to 200 hz: 0.5 gives "2.00 hz", 0.75 gives "20.0 hz" and 1 gives "200
    // hz". Decimals drop away as the rate grows.
    const auto f = 0.02 * std::pow (10000.0, r);
    const auto decimals = f < 10.0 ? 2 : (f < 100.0 ? 1 : 0);
    return (decimals > 0 ? juce::String (f, decimals) : juce::String (juce::roundToInt (f))) + " hz";
}

juce::String LfoPanel::depthText (double depthValue)
{
    return juce::String ((int) std::lround (depthValue * 100.0));
}

// Goes through the editor when there is one; a panel that has not been added to an editor repaints
// directly.
void LfoPanel::requestRepaint (juce::Component& c, juce::Rectangle<int> area)
{
    if (auto* ed = findParentComponentOfClass<QuillEditor>())
        ed->requestRepaint (c, area);
    else
        c.repaint (area);
}

void LfoPanel::setKnobText (FigKnob& knob, const juce::String& text)
{
    if (knob.displayText == text)
        return;

    knob.displayText = text;
    requestRepaint (knob, knob.getLocalBounds());
}

void LfoPanel::timerCallback()
{
    setKnobText (shapeKnob, shapeText (shapeKnob.slider.getValue()));
    setKnobText (rateKnob, rateText (rateKnob.slider.getValue(), syncButton.getToggleState()));
    setKnobText (depthKnob, depthText (depthKnob.slider.getValue()));

    const auto uni = isUni();

    // Read back from the parameter on each tick, so a change made by the host or a preset reaches
    // the switch too.
    if (uni != polaritySwitch.uni)
    {
        polaritySwitch.uni = uni;
        requestRepaint (polaritySwitch, polaritySwitch.getLocalBounds());
    }

    // Everything the picture depends on is gathered and compared with the last tick. The wave and
    // the page switch are judged apart, so a moving LFO repaints its wave box and leaves the rest
    // of the panel alone.
    Shown now;
    now.output = processor.lfoBank.uiLfoOutput[index].load (std::memory_order_acquire);
    now.phase = processor.lfoBank.uiLfoPhase[index].load (std::memory_order_acquire);
    now.depth = depthNow();
    now.shape = shapeKnob.slider.getValue();
    now.uni = uni;
    now.page = processor.lfoPage (index % 2);
    now.links[0] = pageSwitch.hasLinks (0);
    now.links[1] = pageSwitch.hasLinks (1);

    const auto waveChanged = now.output != shown.output || now.phase != shown.phase || now.depth != shown.depth
                          || now.shape != shown.shape || now.uni != shown.uni;
    const auto switchChanged = now.page != shown.page || now.links[0] != shown.links[0] || now.links[1] != shown.links[1];
    shown = now;

    if (waveChanged)
        requestRepaint (*this, waveArea());

    if (switchChanged)
        requestRepaint (pageSwitch, pageSwitch.getLocalBounds());
}

float LfoPanel::waveAt (float x) const
{
    // Blends neighbouring shapes: 0.25 gives 4.25, so shape 4 moved a quarter of the way towards
    // shape 5. Shape 17 is the last and has no neighbour to blend with.
    const auto s = juce::jlimit (0.0, 1.0, shapeKnob.slider.getValue()) * 17.0;
    const auto g = (int) std::floor (s);
    const auto f = (float) (s - g);
    auto v = brume::lfo::frameValue (g, x, nullptr);

    if (f != 0.0f && g != 17)
        v += f * (brume::lfo::frameValue (g + 1, x, nullptr) - v);

    if (isUni())
    {
        // Uni squeezes -1 to 1 into 0 to 1, and a negative depth mirrors that below the centre
        // line. Bi curves ignore the sign of the depth here.
        v = (v + 1.0f) / 2.0f;

        if (depthNow() < 0.0f)
            v = -v;
    }

    return v;
}

// The cached face holds colours of the old palette, so it has to be drawn anew.
void LfoPanel::lookAndFeelChanged()
{
    // The editor tells every component when the palette changed.
    face.invalidate();
}

void LfoPanel::paint (juce::Graphics& g)
{
    const auto& p = Clr::pal;
    const auto w = (float) getWidth();

    // What does not move is drawn into the cached face: panel, caption, wave box and centre line.
    // The curve and the dot come after it on each paint. Anything placed in this lambda that
    // varies needs an invalidate when it changes.
    face.paint (g, getLocalBounds(), true, [this, &p, w] (juce::Graphics& layer)
    {
        const auto h = (float) getHeight();
        riso::roughFace (layer, { 0.0f, 0.0f, w, h }, p.panel, p.keyInk, 3.0f);

        layer.setFont (makeInter (10.89f));
        layer.setColour (Clr::caption);
        layer.drawText ("lfo " + juce::String (1 + index % 2), juce::Rectangle<int> (8, 8, 28, 14),
                        juce::Justification::centredLeft, true);

        layer.setColour (p.btnBg);
        layer.fillRoundedRectangle (w - 116.0f, 37.0f, 108.0f, 44.0f, 1.5f);
        juce::Path area;
        area.addRoundedRectangle (w - 115.5f, 37.5f, 107.0f, 43.0f, 1.5f);
        layer.setColour (p.keyInk);
        layer.strokePath (riso::rough (area), riso::outlineStroke());

        const float dashes[] = { 2.0f, 1.5f };
        layer.setColour (p.dash);
        layer.drawDashedLine ({ w - 110.5f, 59.5f, w - 13.5f, 59.5f }, dashes, 2, 1.0f);
    });

    const auto tint = Clr::lfoTint[(size_t) index];

    juce::Path curve;
    // 97 points across 97 units, one per unit. A value of 1 lands at y = 44.5 and -1 at 73.5,
    // around the centre of the box at 59; larger values are held at those edges.
    for (int i = 0; i <= 96; ++i)
    {
        const auto x = w - 110.5f + ((float) i / 96.0f) * 97.0f;
        const auto y = 59.0f + 0.5f * juce::jlimit (-29.0f, 29.0f, -29.0f * waveAt ((float) i / 96.0f));

        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }

    // The wide yellow stroke goes down first and shows as an edge on both sides of the thin tinted
    // one.
    g.setColour (p.yellow);
    g.strokePath (curve, juce::PathStrokeType (3.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (tint);
    g.strokePath (curve, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The dot uses the published output, not waveAt. In uni mode that output is halved and, for a
    // negative depth, negated as in waveAt before it takes the same path to y as the curve.
    auto b = processor.lfoBank.uiLfoOutput[index].load (std::memory_order_acquire);

    if (isUni())
    {
        b /= 2.0f;

        if (depthNow() < 0.0f)
            b = -b;
    }

    const auto phase = processor.lfoBank.uiLfoPhase[index].load (std::memory_order_acquire);
    // The phase runs over the curve's 97 units: 0.5 puts the dot at w - 62, the middle.
    const auto cx = w - 110.5f + phase * 97.0f;
    const auto cy = 59.0f + 0.5f * juce::jlimit (-29.0f, 29.0f, -29.0f * b);
    g.setColour (tint);
    g.fillEllipse (cx - 2.5f, cy - 2.5f, 5.0f, 5.0f);
}
