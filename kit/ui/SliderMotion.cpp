// SPDX-License-Identifier: GPL-3.0-or-later
#include "SliderMotion.h"
#include "Easing.h"

namespace brume::ui
{

// Eases a knob's hover and press amounts on a timer and carries out a glide described by the
// public glide fields. wake() starts the timer; each tick updates the hot state, moves the
// amounts, advances the glide, stores "near" and "drag" on the slider and repaints the owner. The
// timer stops itself once nothing moves.
SliderMotion::SliderMotion (juce::Component& ownerComponent, juce::Slider& knobSlider)
    : owner (&ownerComponent), slider (&knobSlider)
{
}

SliderMotion::~SliderMotion()
{
    stopTimer();

    // Closes the gesture of a glide cut short, so the host is not left with an open one.
    if (gliding)
        endGlide();
}

float SliderMotion::nearOf (const juce::Slider& s)
{
    const auto* v = s.getProperties().getVarPointer ("near");
    return v == nullptr ? 0.0f : (float) *v;
}

bool SliderMotion::evaluateHot() const
{
    return (owner != nullptr && owner->isMouseOver (true))
        || (slider != nullptr && slider->isMouseButtonDown())
        || (activity && activity());
}

void SliderMotion::updateHot()
{
    const auto now = evaluateHot();

    if (now != hot)
    {
        hot = now;

        if (onHotChanged)
            onHotChanged (hot);
    }
}

void SliderMotion::wake()
{
    updateHot();

    if (! isTimerRunning())
        startTimer (animationTickMs);
}

void SliderMotion::endGlide()
{
    gliding = false;

    if (glideParameter != nullptr)
        glideParameter->endChangeGesture();

    glideParameter = nullptr;
}

void SliderMotion::timerCallback()
{
    updateHot();

    auto pressTarget = 0.0f;
    auto pressStep = knobPressFallStep;

    if (slider != nullptr && slider->isMouseButtonDown() && slider->isEnabled())
    {
        pressTarget = 1.0f;
        pressStep = knobPressRiseStep;

        // A press takes over from the glide, and the value stays where it had got to.
        if (gliding)
            endGlide();
    }

    const auto hoverBefore = hover;
    const auto dragBefore = drag;
    easeTowards (hover, hot ? 1.0f : 0.0f, knobHoverStep);
    easeTowards (drag, pressTarget, pressStep);
    auto moved = hover != hoverBefore || drag != dragBefore;

    if (gliding)
    {
        glideProgress += knobGlideStep;
        const auto q = (double) juce::jlimit (0.0f, 1.0f, glideProgress);
        // Halfway, q = 0.5 gives 1 - 0.125 = 0.875 of the distance. At the end glideTo is used
        // directly, so the target is met without rounding.
        const auto value = glideProgress >= 1.0f ? glideTo
                                                 : glideFrom + (glideTo - glideFrom) * (1.0 - std::pow (1.0 - q, 3.0));

        if (slider != nullptr)
            slider->setValue (value, juce::sendNotificationSync);

        if (glideProgress >= 1.0f)
            endGlide();

        moved = true;
    }

    if (slider != nullptr)
    {
        slider->getProperties().set ("near", hover);
        slider->getProperties().set ("drag", drag);
    }

    if (owner != nullptr)
        owner->repaint();

    // Stops only after a tick without change, so the final amounts have been stored and painted.
    if (! moved && ! gliding)
        stopTimer();
}

} // namespace brume::ui
