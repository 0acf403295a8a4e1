// SPDX-License-Identifier: GPL-3.0-or-later
// The knob's easing engine: hover amount, press amount and the glide back to the default.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace brume::ui
{

class SliderMotion : public juce::Timer
{
public:
    SliderMotion (juce::Component& owner, juce::Slider& slider);
    ~SliderMotion() override;

    // The slider's component property "near" as a number, 0 when absent.
    static float nearOf (const juce::Slider& slider);

    // Re-evaluates the hot state and makes sure the 16 ms timer runs.
    void wake();

    void timerCallback() override;

    std::function<void (bool)> onHotChanged;
    std::function<bool()> activity;
    std::function<juce::RangedAudioParameter*()> findParameter;

    float hover = 0.0f;
    float drag = 0.0f;
    juce::Component* owner = nullptr;
    juce::Slider* slider = nullptr;
    juce::RangedAudioParameter* glideParameter = nullptr;
    bool hot = false;
    bool gliding = false;
    bool hasDefault = false;
    double defaultValue = 0.0;
    double glideFrom = 0.0, glideTo = 0.0;
    float glideProgress = 0.0f;

private:
    bool evaluateHot() const;
    void updateHot();
    void endGlide();
};

} // namespace brume::ui
