// SPDX-License-Identifier: GPL-3.0-or-later
#include "FigKnob.h"
#include "Clr.h"
#include "QuillEditor.h"
#include "QuillProcessor.h"
#include "kit/ui/Motion.h"
#include "kit/ui/Theme.h"

using brume::ui::makeInter;

// paramId is still empty here and the owner sets it afterwards, so findParameter looks the
// parameter up at the time of use instead of keeping a pointer. That also lets the windows knob
// change its parameter later.
FigKnob::FigKnob (const juce::String& labelText, SynthLF& lf, const juce::String& tooltip)
    : label (labelText), motion (*this, slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // 1.25 pi to 2.75 pi, a sweep of 270 degrees with the gap at the bottom. paintOverChildren
    // draws the same sweep as -135 to +135 degrees, so the two must change together.
    slider.setRotaryParameters (3.9269907f, 8.6393795f, true);
    slider.setLookAndFeel (&lf);
    // The slider's mouse events reach this class's handlers as well as the knob's own, which is
    // why they check eventComponent.
    slider.addMouseListener (this, false);

    if (tooltip.isNotEmpty())
        slider.setTooltip (tooltip);

    slider.onValueChange = [this] { repaint(); };

    motion.activity = [this] { return editing; };
    motion.findParameter = [this] { return boundParameter(); };
    addAndMakeVisible (slider);
}

FigKnob::~FigKnob()
{
    slider.removeMouseListener (this);
    // The look and feel belongs to the caller, so the slider lets go of the reference before it is
    // destroyed.
    slider.setLookAndFeel (nullptr);
}

// Null for a knob with no paramId and for one that is not inside a QuillEditor yet; callers have
// to check.
juce::RangedAudioParameter* FigKnob::boundParameter() const
{
    if (paramId.isEmpty())
        return nullptr;

    if (auto* ed = findParentComponentOfClass<QuillEditor>())
        return ed->processor.apvts.getParameter (paramId);

    return nullptr;
}

void FigKnob::resized()
{
    // The dial is centred between the name above and the value line below. A knob 44 wide puts it
    // at x = 7.
    slider.setBounds ((getWidth() - 30) / 2, 14, 30, 30);
}

juce::String FigKnob::shownValue() const
{
    return displayText.isNotEmpty() ? displayText : juce::String (slider.getValue(), 3);
}

void FigKnob::paint (juce::Graphics& g)
{
    const auto hover = motion.hover;
    // LFO numbers run from 1 to 4 and the colour tables from 0, hence the range check before each
    // lookup.
    const auto assigned = lfoIndex >= 1 && lfoIndex <= 4;
    const auto lfoColour = assigned ? Clr::lfoText[(size_t) lfoIndex - 1] : juce::Colour();

    g.setFont (makeInter (9.68f));
    g.setColour (assigned ? lfoColour : Clr::text.interpolatedWith (Clr::textDark, hover));
    g.drawText (label, juce::Rectangle<int> (-6, 0, getWidth() + 12, 10), juce::Justification::centred, true);

    // The value line fades in with the pointer and gives way to the text field while one is open.
    if (! editing && hover > 0.01f)
    {
        const auto base = assigned ? lfoColour : Clr::value.interpolatedWith (Clr::textDark, hover);
        // Scales the colour's own alpha by the hover amount: 255 at half hover gives 128.
        const auto alpha = juce::jmin (255, juce::roundToInt ((float) base.getAlpha() * hover));
        g.setFont (makeInter (8.47f));
        g.setColour (base.withAlpha ((juce::uint8) alpha));
        g.drawText (shownValue(), juce::Rectangle<int> (-6, getHeight() - 9, getWidth() + 12, 9),
                    juce::Justification::centred, true);
    }
}

void FigKnob::paintOverChildren (juce::Graphics& g)
{
    if (lfoIndex < 1 || lfoIndex > 4)
        return;

    // The arc runs from the value the knob is set to, to where the LFO has moved it, in either
    // direction. A setting of 0.5 and a modulated position of 0.75 give 0 to 67.5 degrees.
    const auto p = juce::jlimit (0.0, 1.0, slider.valueToProportionOfLength (slider.getValue()));
    const auto m = (double) modulatedPos;
    const auto centre = slider.getBounds().toFloat().getCentre();
    const auto r = (float) slider.getWidth() * 0.5f + 2.5f;

    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, r, r, 0.0f,
                       juce::degreesToRadians ((float) (p * 270.0 - 135.0)),
                       juce::degreesToRadians ((float) (m * 270.0 - 135.0)), true);
    g.setColour (Clr::lfoTint[(size_t) lfoIndex - 1]);
    g.strokePath (arc, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void FigKnob::mouseEnter (const juce::MouseEvent&)
{
    motion.wake();
}

void FigKnob::mouseExit (const juce::MouseEvent&)
{
    motion.wake();
}

void FigKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == &slider)
    {
        // Pixels of drag for the full range; with shift held it takes five times the distance.
        slider.setMouseDragSensitivity (e.mods.isShiftDown() ? 1250 : 250);

        // Takes the default value over from the slider and switches off the slider's own jump, so
        // that the double-click that follows can glide. A new slider attachment switches it on
        // again, and the next press then picks up the new parameter's default.
        if (slider.isDoubleClickReturnEnabled())
        {
            motion.defaultValue = slider.getDoubleClickReturnValue();
            motion.hasDefault = true;
            slider.setDoubleClickReturnValue (false, 0.0);
        }
    }

    motion.wake();
}

void FigKnob::mouseUp (const juce::MouseEvent& e)
{
    motion.wake();

    if (! assignMode || paramId.isEmpty() || e.eventComponent != this)
        return;

    if (auto* ed = findParentComponentOfClass<QuillEditor>(); ed != nullptr && ed->assignLfo >= 1)
    {
        // toggle, store, refresh, in this order: refreshKnobs compares the stored links with the
        // bank and reloads when they differ.
        ed->processor.lfoBank.toggle (paramId, ed->assignLfo);
        ed->processor.storeLfoLinks();
        ed->refreshKnobs();
    }
}

void FigKnob::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (assignMode)
        return;

    if (e.eventComponent == this)
    {
        // The bottom 13 units are the value line. On a knob 57 high, a double-click at y = 44 or
        // below it opens the field.
        if (e.y >= getHeight() - 13)
            openValueEditor();

        return;
    }

    if (e.eventComponent != &slider || ! motion.hasDefault)
        return;

    const auto target = juce::jlimit (slider.getMinimum(), slider.getMaximum(), motion.defaultValue);

    // With reduced motion, or when the slider is already at the default, the value is set at once.
    // A glide still running is stopped first and its change gesture ended, so the begun gesture is
    // not left open.
    if (brume::ui::Motion::reduced() || std::abs (slider.getValue() - target) <= 1e-6)
    {
        if (motion.gliding)
        {
            motion.gliding = false;

            if (motion.glideParameter != nullptr)
                motion.glideParameter->endChangeGesture();

            motion.glideParameter = nullptr;
        }

        slider.setValue (target, juce::sendNotificationSync);
        return;
    }

    // A double-click during a glide keeps the gesture that is already open instead of beginning a
    // second one, then restarts from the current value.
    if (! motion.gliding)
    {
        motion.glideParameter = motion.findParameter ? motion.findParameter() : nullptr;

        if (motion.glideParameter != nullptr)
            motion.glideParameter->beginChangeGesture();
    }

    motion.gliding = true;
    motion.glideFrom = slider.getValue();
    motion.glideTo = target;
    motion.glideProgress = 0.0f;
    motion.wake();
}

void FigKnob::openValueEditor()
{
    // Also covers the short time after a commit or cancel in which the old field still waits to be
    // removed.
    if (editor != nullptr)
        return;

    editor = std::make_unique<juce::TextEditor>();
    editor->setFont (makeInter (8.47f));
    editor->setColour (juce::TextEditor::backgroundColourId, Clr::btnBg);
    editor->setColour (juce::TextEditor::outlineColourId, Clr::btnBorder);
    editor->setColour (juce::TextEditor::textColourId, Clr::text);
    editor->setBounds (0, getHeight() - 12, getWidth(), 12);
    editor->setText (shownValue(), false);
    editor->selectAll();
    // Return and loss of focus both commit. The editing flag makes the second of the two do
    // nothing, since closing the field can itself take the focus away.
    editor->onReturnKey = [this] { commitValueEditor(); };
    editor->onFocusLost = [this] { commitValueEditor(); };
    editor->onEscapeKey = [this] { cancelValueEditor(); };
    addAndMakeVisible (*editor);
    editor->grabKeyboardFocus();

    editing = true;
    motion.wake();
    repaint();
}

void FigKnob::commitValueEditor()
{
    if (! editing || editor == nullptr)
        return;

    // Reads the leading number; text without one counts as 0. valueFromTyped then turns what the
    // user sees into slider units, and the slider holds the result within its range.
    auto v = editor->getText().getDoubleValue();

    if (valueFromTyped)
        v = valueFromTyped (v);

    slider.setValue (v, juce::sendNotificationSync);
    closeValueEditor();
}

void FigKnob::cancelValueEditor()
{
    if (! editing || editor == nullptr)
        return;

    closeValueEditor();
}

void FigKnob::closeValueEditor()
{
    // Cleared at once, while the field itself lives on until the message below runs.
    editing = false;

    // The field is still inside its own key or focus handler: it goes later.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<FigKnob> (this)]
    {
        // The knob may be gone by the time the message arrives, so it is reached through a pointer
        // that turns null.
        if (auto* knob = safe.getComponent(); knob != nullptr && knob->editor != nullptr)
        {
            knob->removeChildComponent (knob->editor.get());
            knob->editor.reset();
            knob->repaint();
        }
    });
}
