// SPDX-License-Identifier: GPL-3.0-or-later
// The window's construction, layout, scaling and theme.
#include "QuillEditor.h"
#include "Clr.h"
#include "EditorLayout.h"
#include "KnobTexts.h"
#include "QuillProcessor.h"
#include "UpdateSettings.h"
#include "kit/ui/KeepOnScreen.h"
#include "kit/ui/Riso.h"
#include "patches/PatchHooks.h"

using brume::ui::makeInter;
namespace riso = brume::ui::riso;

namespace
{
// The index comes from the layout enumerators and is not checked here. The cast to size_t turns a
// negative value into a huge index, so pass only values that name a row of layout::knobs.
const char* knobLabel (int i) { return layout::knobs[(size_t) i].label; }
const char* knobTip (int i) { return layout::knobs[(size_t) i].tooltip; }
} // namespace

//==============================================================================
juce::Path QuillEditor::Content::grainArea (float pixelScale, bool overChildren) const
{
    // Whole pixels of the shown scale, so that no pixel is half in both parts.
    auto toPixels = [pixelScale] (juce::Rectangle<int> r)
    {
        // The container rounds outwards, so a pixel that a child only partly covers counts as the
        // child's. At scale 1.5 a child spanning x 5 to 10 maps to 7.5 to 15 and claims pixels 7
        // to 14. Both passes use this same rounding, which is what makes their areas meet without
        // a gap or an overlap.
        return r.toFloat().transformedBy (juce::AffineTransform::scale (pixelScale)).getSmallestIntegerContainer();
    };

    // RectangleList merges overlapping rectangles as they are added, so where two visible children
    // overlap the pixels are still held once.
    juce::RectangleList<int> pixels;

    for (auto* child : getChildren())
        if (child->isVisible())
            pixels.add (toPixels (child->getBounds()));

    // For the ground pass the list is turned inside out: the whole canvas minus the children's
    // pixels. With no visible child that is the full canvas.
    if (! overChildren)
    {
        juce::RectangleList<int> rest (toPixels (getLocalBounds()));
        rest.subtract (pixels);
        pixels.swapWith (rest);
    }

    juce::Path area;

    // The Graphics this path clips works in canvas units, so the whole-pixel rectangles are
    // divided by the scale again. Pixel 7 at scale 1.5 becomes 4.667, which the drawing transform
    // brings back to 7.
    for (const auto& r : pixels)
        area.addRectangle (r.toFloat().transformedBy (juce::AffineTransform::scale (1.0f / pixelScale)));

    return area;
}

// The paper grain lies over everything. Where no child lies it is printed into the cached
// ground; over the children it is laid after them, so that every pixel gets it once.
void QuillEditor::Content::paint (juce::Graphics& g)
{
    // Calling an empty std::function would throw, so nothing is drawn until the editor has set the
    // callback.
    if (! onPaint)
        return;

    ground.paint (g, getLocalBounds(), false, [this] (juce::Graphics& layer)
    {
        // The ground goes first and the grain on top of it, within the same layer. The gaps left
        // for the children become part of this image, so a change in which children are visible,
        // or where they lie, needs ground.invalidate().
        onPaint (layer);
        juce::Graphics::ScopedSaveState save (layer);
        layer.reduceClipRegion (grainArea (layer.getInternalContext().getPhysicalPixelScaleFactor(), false));
        layer.setFillType (riso::grainFill (Clr::pal.light));
        layer.fillRect (getLocalBounds());
    });
}

void QuillEditor::Content::paintOverChildren (juce::Graphics& g)
{
    // The clip set below must not outlast this call, hence the saved state.
    juce::Graphics::ScopedSaveState save (g);
    g.reduceClipRegion (grainArea (g.getInternalContext().getPhysicalPixelScaleFactor(), true));

    // reduceClipRegion() intersects with the area already being repainted. If that area touches
    // bare ground only, nothing is left to draw, because the ground has its grain printed in.
    if (g.isClipEmpty())
        return;

    // This layer is filled with grain over the whole canvas and only the clip above picks out the
    // children. Unlike the ground, it does not depend on which children are shown.
    grain.paint (g, getLocalBounds(), true, [this] (juce::Graphics& layer)
    {
        layer.setFillType (riso::grainFill (Clr::pal.light));
        layer.fillRect (getLocalBounds());
    });
}

//==============================================================================
QuillEditor::QuillEditor (QuillProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      presetStore (p.apvts, "quillmere"),
      titleView (theme, "quillmere"),
      signatureView (theme),
      updateLink (shareUpdateSettings (theme)),
      presetBar (theme, presetStore),
      palettePanel (theme),
      tooltipWindow (this, 2000),
      pitchKnob (knobLabel (layout::pitch), synthLf, knobTip (layout::pitch)),
      glideKnob (knobLabel (layout::glide), synthLf, knobTip (layout::glide)),
      startKnob (knobLabel (layout::start), synthLf, knobTip (layout::start)),
      endKnob (knobLabel (layout::end), synthLf, knobTip (layout::end)),
      windowsKnob (knobLabel (layout::windows), synthLf, knobTip (layout::windows)),
      grainSizeKnob (knobLabel (layout::grainSize), synthLf, knobTip (layout::grainSize)),
      blurKnob (knobLabel (layout::blur), synthLf, knobTip (layout::blur)),
      diffuseKnob (knobLabel (layout::diffuse), synthLf, knobTip (layout::diffuse)),
      voicesKnob (knobLabel (layout::voices), synthLf, knobTip (layout::voices)),
      detuneKnob (knobLabel (layout::detune), synthLf, knobTip (layout::detune)),
      spreadKnob (knobLabel (layout::spread), synthLf, knobTip (layout::spread)),
      attackKnob (knobLabel (layout::attack), synthLf, knobTip (layout::attack)),
      decayKnob (knobLabel (layout::decay), synthLf, knobTip (layout::decay)),
      sustainKnob (knobLabel (layout::sustain), synthLf, knobTip (layout::sustain)),
      releaseKnob (knobLabel (layout::release), synthLf, knobTip (layout::release)),
      saturationKnob (knobLabel (layout::saturation), synthLf, knobTip (layout::saturation)),
      frequencyKnob (knobLabel (layout::frequency), synthLf, knobTip (layout::frequency)),
      resonanceKnob (knobLabel (layout::resonance), synthLf, knobTip (layout::resonance)),
      envAmountKnob (knobLabel (layout::envAmount), synthLf, knobTip (layout::envAmount)),
      levelKnob (knobLabel (layout::level), synthLf, knobTip (layout::level)),
      knobList { &pitchKnob, &glideKnob, &startKnob, &endKnob, &windowsKnob, &grainSizeKnob, &blurKnob,
                 &diffuseKnob, &voicesKnob, &detuneKnob, &spreadKnob, &attackKnob, &decayKnob, &sustainKnob,
                 &releaseKnob, &saturationKnob, &frequencyKnob, &resonanceKnob, &envAmountKnob, &levelKnob }
{
    synthLf.refresh();
    tooltipWindow.setAlwaysOnTop (true);
    tooltipWindow.setOpaque (true);

    // The panels take references to processor, synthLf and theme. All three are declared before
    // lfoPanels, so they are destroyed after the panels. The index is zero-based, while
    // lfoNumber() adds one.
    for (int i = 0; i < 4; ++i)
        lfoPanels[(size_t) i] = std::make_unique<LfoPanel> (processor, synthLf, theme, i);

    setLookAndFeel (&synthLf);
    tooltipWindow.setLookAndFeel (&synthLf);
    addAndMakeVisible (content);
    content.onPaint = [this] (juce::Graphics& g) { paintContent (g); };
    // 33 ms gives about 30 ticks a second.
    startTimer (33);

    // Knobs, each bound to its parameter and given its typed-value conversion.
    auto& tree = processor.apvts;

    // One index ties together knobList, layout::knobs and sliderAttachments. The order in knobList
    // must therefore match the table row for row, or a knob would drive another knob's parameter.
    for (size_t i = 0; i < knobList.size(); ++i)
    {
        auto& knob = *knobList[i];
        const auto* id = layout::knobs[i].paramId;
        content.addAndMakeVisible (knob);
        knob.paramId = id;
        // The attachment installs the parameter's range, text conversion and current value on the
        // slider. Slider settings that are meant to differ from the parameter's have to come after
        // it.
        sliderAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, id, knob.slider);

        // This replaces the range the attachment has just set, so the knob moves in whole steps
        // from 1 to 4. Placed before the attachment, it would be overwritten.
        if (i == layout::voices)
            knob.slider.setRange (1.0, 4.0, 1.0);

        if (i != layout::windows)
        {
            // A parameter without a conversion of its own takes the typed number as it is, so a
            // typed 0.5 stays 0.5.
            if (auto conversion = knobtext::typedConversion (id))
                knob.valueFromTyped = conversion;
            else
                knob.valueFromTyped = [] (double v) { return v; };
        }
    }

    // Combo boxes in stacking order, their items in the parameter's choice order.
    const auto combos = comboList();

    for (size_t i = 0; i < combos.size(); ++i)
    {
        auto& box = *combos[i];
        const auto* id = layout::combos[i].paramId;
        box.clear (juce::dontSendNotification);

        // The cast gives null when the id is unknown or the parameter is not a choice, and the box
        // then stays empty. Item ids are the choice position plus one, because ComboBox keeps id 0
        // for "nothing selected".
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter (id)))
            for (int item = 0; item < choice->choices.size(); ++item)
                if (choice->choices[item].isNotEmpty())
                    box.addItem (choice->choices[item], item + 1);

        box.setLookAndFeel (&synthLf);
        content.addAndMakeVisible (box);
        // Created after the items are in, because the attachment selects the parameter's current
        // choice at once and needs an item to select.
        comboAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, id, box);
    }

    const auto toggles = toggleList();
    constexpr int toggleStacking[] = { layout::filterOn, layout::winRandom, layout::adLoop, layout::keyTrack,
                                       layout::mono, layout::grainSync };

    // This order decides only which toggle lies above which, later ones on top. Buttons, specs and
    // attachments are still looked up by their table index, so reordering the array does not
    // change any binding.
    for (auto i : toggleStacking)
    {
        auto& button = *toggles[(size_t) i];
        const auto& spec = layout::toggles[(size_t) i];
        button.setName (spec.name);
        button.setLookAndFeel (&synthLf);
        content.addAndMakeVisible (button);
        buttonAttachments[(size_t) i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (tree, spec.paramId, button);
        button.setButtonText (spec.text);
        button.setTooltip (spec.tooltip);
    }

    for (size_t i = 0; i < combos.size(); ++i)
    {
        combos[i]->setTooltip (layout::combos[i].tooltip);

        // The tooltip window asks the component directly under the mouse, and the box's inner
        // label covers its text. The label can be replaced when the look-and-feel changes, so this
        // runs after setLookAndFeel().
        for (auto* child : combos[i]->getChildren())
            if (auto* text = dynamic_cast<juce::Label*> (child))
                text->setTooltip (layout::combos[i].tooltip);
    }

    presetBar.showReset = true;
    presetBar.resetButton.setTooltip ({});
    // Setting the flag does not lay anything out by itself, so the bar is laid out again here to
    // take it into account.
    presetBar.resized();
    presetBar.onReset = [this] { resetEverything(); };

    // Panels 0 and 1 start visible, 2 and 3 hidden. resized() gives panel 2 the place of panel 0
    // and panel 3 that of panel 1, so only one of each pair should be visible at a time.
    for (size_t i = 0; i < lfoPanels.size(); ++i)
    {
        if (i < 2)
            content.addAndMakeVisible (*lfoPanels[i]);
        else
            content.addChildComponent (*lfoPanels[i]);
    }

    setUpPatchStore (presetStore, processor);
    presetStore.revealFolders = { { "samples", processor.samplesFolder() } };

    // Load and zoom buttons, labels and the views' callbacks.
    const auto actions = actionList();

    for (size_t i = 0; i < actions.size(); ++i)
    {
        auto& button = *actions[i];
        button.setName (layout::actions[i].name);
        button.setButtonText (layout::actions[i].text);
        button.setLookAndFeel (&synthLf);
        button.setTooltip (layout::actions[i].tooltip);
        content.addAndMakeVisible (button);
    }

    loadButton.onClick = [this] { loadFile(); };
    zoomInButton.onClick = [this] { zoomIn(); };
    zoomOutButton.onClick = [this] { zoomOut(); };

    sampleLabel.setFont (makeInter (9.68f));
    sampleLabel.setColour (juce::Label::textColourId, Clr::text);
    content.addAndMakeVisible (sampleLabel);

    for (auto* label : { &tempoLabel, &windowsLabel })
    {
        label->setFont (makeInter (9.68f));
        label->setColour (juce::Label::textColourId, Clr::text);
        label->setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        content.addAndMakeVisible (*label);
    }

    tempoLabel.minValue = 20;
    tempoLabel.maxValue = 300;
    tempoLabel.step = 0.5f;
    tempoLabel.onEdit = [this] (const juce::String& text) { editTempo (text); };
    windowsLabel.minValue = 1;
    windowsLabel.maxValue = 512;
    windowsLabel.step = 1.0f;
    windowsLabel.onEdit = [this] (const juce::String& text) { editWindows (text); };

    waveform.onFileDropped = [this] (const juce::File& file) { loadSampleFile (file); };
    waveform.onEmptyClick = [this] { loadFile(); };
    waveform.onLoopChanged = [this] (float start, float end) { loopChanged (start, end); };
    waveform.onFadesChanged = [this] (float fadeIn, float fadeOut) { fadesChanged (fadeIn, fadeOut); };
    content.addAndMakeVisible (waveform);
    content.addAndMakeVisible (envelopeView);

    titleView.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    titleView.setTitle ("quillmere, switch light or dark");
    titleView.setTooltip ("click to switch light and dark");
    titleView.onClick = [this] { toggleLight(); };
    signatureView.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    signatureView.setTitle ("brumeworks, open the palette");
    signatureView.setTooltip ("click to edit the colours");
    signatureView.onClick = [this] { paletteRequested(); };
    palettePanel.onColoursChanged = [this] { applyTheme(); };
    palettePanel.onClose = [this] { palettePanel.setVisible (false); };
    content.addAndMakeVisible (titleView);
    content.addAndMakeVisible (signatureView);
    content.addAndMakeVisible (presetBar);
    // Added hidden, and after the controls above, so that it covers them when it opens.
    content.addChildComponent (palettePanel);

    // applyTheme() walks the content's children to colour boxes and labels, so it has to follow
    // the calls that add them.
    applyTheme();

    // Read before any sizing below, because resized() writes the current scale back to this
    // property. A void value means that none was stored. NaN or infinity also falls back to the
    // default, and the result is then clamped to the allowed range.
    const auto storedValue = processor.stateProperty ("uiScale");
    const auto stored = storedValue.isVoid() ? (double) layout::defaultScale : (double) storedValue;
    const auto s = juce::jlimit (layout::minScale, layout::maxScale, std::isfinite (stored) ? (float) stored : layout::defaultScale);

    // Added visible: it hides itself again while no newer version is known.
    content.addAndMakeVisible (updateLink);

    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) layout::canvasWidth / layout::canvasHeight);
    setResizeLimits (layout::minWidth, layout::minHeight, layout::maxWidth, layout::maxHeight);
    // This triggers resized(), which dereferences the LFO panels, so they must exist by now. A
    // scale of 1.5 gives 960 x 819, and scale() gets the 1.5 back from 960 / 640.
    setSize (juce::roundToInt (layout::canvasWidth * s), juce::roundToInt (layout::canvasHeight * s));
    brume::ui::keepOnScreen (*this);
}

QuillEditor::~QuillEditor()
{
    // The timer is stopped first, so no tick can reach a half-dismantled editor. The look-and-feel
    // is then released because synthLf is a member and is destroyed before content and the
    // Component base of this editor.
    stopTimer();
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);

    // The boxes and buttons were each given synthLf directly, so clearing it on the editor does
    // not clear it on them.
    for (auto* box : comboList())
        box->setLookAndFeel (nullptr);
    for (auto* button : toggleList())
        button->setLookAndFeel (nullptr);
    for (auto* button : actionList())
        button->setLookAndFeel (nullptr);
}

// The order must match layout::combos, since the constructor and resized() pair the two by index.
// It is not the order in which the boxes are declared in the class.
std::array<juce::ComboBox*, 4> QuillEditor::comboList() noexcept
{
    return { &playbackModeBox, &sliceModeBox, &winSyncModeBox, &filterModeBox };
}

// The order must match layout::toggles. The constructor and resized() both pair the two by index.
std::array<juce::ToggleButton*, 6> QuillEditor::toggleList() noexcept
{
    return { &monoToggle, &filterOnToggle, &keyTrackToggle, &adLoopToggle, &winRandomToggle, &grainSyncToggle };
}

std::array<juce::TextButton*, 3> QuillEditor::actionList() noexcept
{
    return { &loadButton, &zoomInButton, &zoomOutButton };
}

// Returns the first knob with this id, or nullptr when none is bound to it, so callers must check.
// It relies on the ids the constructor assigns.
FigKnob* QuillEditor::knobFor (const juce::String& paramId) const
{
    for (auto* knob : knobList)
        if (knob->paramId == paramId)
            return knob;

    return nullptr;
}

//==============================================================================
void QuillEditor::paint (juce::Graphics& g)
{
    // Rounding the window to whole pixels can leave a sliver beside the scaled canvas. At 853 x
    // 728 the scale is 1.3328 and the canvas is only about 727.7 high, so the background has to be
    // filled too.
    g.fillAll (Clr::bg);
}

void QuillEditor::resized()
{
    // Only the width counts here; the constrainer's fixed aspect ratio keeps the height in step.
    const auto s = scale();
    // The bounds stay at the design size and the transform alone does the scaling. The bounds set
    // below are therefore in canvas units and do not depend on the window size.
    content.setBounds (0, 0, layout::canvasWidth, layout::canvasHeight);
    content.setTransform (juce::AffineTransform::scale (s));
    processor.setStateProperty ("uiScale", (double) s);

    for (size_t i = 0; i < knobList.size(); ++i)
        knobList[i]->setBounds (layout::knobs[i].bounds);

    const auto combos = comboList();
    for (size_t i = 0; i < combos.size(); ++i)
        combos[i]->setBounds (layout::combos[i].bounds);

    const auto toggles = toggleList();
    for (size_t i = 0; i < toggles.size(); ++i)
        toggles[i]->setBounds (layout::toggles[i].bounds);

    const auto actions = actionList();
    for (size_t i = 0; i < actions.size(); ++i)
        actions[i]->setBounds (layout::actions[i].bounds);

    sampleLabel.setBounds (layout::sampleLabel);
    tempoLabel.setBounds (layout::tempoLabel);
    windowsLabel.setBounds (layout::windowsLabel);
    waveform.setBounds (layout::waveform);
    envelopeView.setBounds (layout::envelopeView);
    lfoPanels[0]->setBounds (layout::lfoBox[0]);
    lfoPanels[1]->setBounds (layout::lfoBox[1]);
    lfoPanels[2]->setBounds (lfoPanels[0]->getBounds());
    lfoPanels[3]->setBounds (lfoPanels[1]->getBounds());
    titleView.setBounds (layout::titleView);
    signatureView.setBounds (layout::signatureView);
    presetBar.setBounds (layout::presetBar);
    palettePanel.setBounds (layout::palettePanel);
    updateLink.placeBeside (layout::updateLinkRight, layout::updateLinkTop, layout::updateLinkHeight);
}

//==============================================================================
void QuillEditor::applyTheme()
{
    // The palette must reach Clr first, since the colours set below are read from there. The two
    // cached layers hold pixels in the old colours, and without invalidating them a repaint would
    // show those again.
    Clr::setFrom (theme.palette);
    content.ground.invalidate();
    content.grain.invalidate();
    synthLf.refresh();

    // Colours set on a component override those of the look-and-feel, so they have to be set again
    // after a palette change. Only direct children of content are visited.
    for (auto* child : content.getChildren())
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            box->setColour (juce::ComboBox::textColourId, Clr::ddText);
            box->setColour (juce::ComboBox::backgroundColourId, Clr::btnBg);
            box->setColour (juce::ComboBox::outlineColourId, Clr::btnBorder);
        }
        else if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->setColour (juce::Label::textColourId, Clr::text);
        }
    }

    // Passes the change down to nested components as well, such as the LFO panels, which override
    // lookAndFeelChanged().
    sendLookAndFeelChange();
    repaint();
}

void QuillEditor::paintContent (juce::Graphics& g)
{
    const auto& p = Clr::pal;
    const auto bounds = content.getLocalBounds().toFloat();
    g.fillAll (p.paper);
    riso::fillDots (g, bounds, p.dots);

    // Only visible panels cast a shadow, and it becomes part of the cached ground, so switching
    // the LFO page calls for a new ground. Panels sharing a place have the same parity and thus
    // the same shadow colour.
    for (size_t i = 0; i < lfoPanels.size(); ++i)
        if (lfoPanels[i]->isVisible())
            riso::panelShadow (g, lfoPanels[i]->getBounds().toFloat(), i % 2 == 0 ? p.voice3 : p.voice2);

    for (const auto& section : layout::sections)
    {
        const auto r = section.bounds;
        // The shadow is drawn before the face, which then covers the part of it that lies beneath.
        riso::panelShadow (g, r, p.teal);
        riso::roughFace (g, r, p.panel, p.keyInk, 3.0f);

        g.setFont (makeInter (10.89f));
        g.setColour (Clr::caption);
        g.drawText (section.title, juce::Rectangle<int> ((int) r.getX() + 8, (int) r.getY() + 8, 80, 14),
                    juce::Justification::centredLeft, true);
    }
}

void QuillEditor::requestRepaint (juce::Component& c, juce::Rectangle<int> area)
{
    // A hidden component (an LFO box's other page) shows nothing to repaint.
    for (auto* p = &c; p != nullptr && p != &content; p = p->getParentComponent())
        if (! p->isVisible())
            return;

    // Reached only if c and its parents below content are all visible. Checking c alone would not
    // do: a knob inside a hidden LFO panel still reports itself as visible.
    ++repaintRequests;
    // The area is in c's own coordinates and is converted to canvas units, so that areas from
    // different components can share one list. For a direct child at (100, 50), the point (5, 5)
    // becomes (105, 55).
    dirtyArea.add (content.getLocalArea (&c, area));
    c.repaint (area);
}
