// SPDX-License-Identifier: GPL-3.0-or-later
// Shrinks a plug-in window's largest size to the display it opens on.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace brume::ui
{

// One display as keepOnScreen sees it: its usable area and whether it is the main one.
struct ScreenArea
{
    juce::Rectangle<int> userArea;
    bool isMain = false;
};

// The display under the mouse (or the one whose centre is nearest to it, or the main one)
// limits the editor's maximum size, keeping the constrainer's proportions; an editor larger
// than the new maximum shrinks, keeping its top-left corner. Nothing happens without a
// constrainer or a usable display.
void keepOnScreen (juce::AudioProcessorEditor& editor);

// The same against the given displays and mouse position.
void keepOnScreen (juce::AudioProcessorEditor& editor, const std::vector<ScreenArea>& screens, juce::Point<int> mouse);

} // namespace brume::ui
