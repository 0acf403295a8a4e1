// SPDX-License-Identifier: GPL-3.0-or-later
// The patch bar: the current patch's name (a click opens the patch menu, the wheel steps
// through the patches), a save button that opens the save window, and an optional reset
// button. It talks only to the patch store.
#pragma once

#include "KitLookAndFeel.h"
#include "PresetStore.h"
#include "SaveWindow.h"
#include "SmallButton.h"
#include "Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace brume::ui
{

class PresetBar : public juce::Component,
                  public juce::Timer
{
public:
    PresetBar (Theme& theme, PresetStore& store);
    ~PresetBar() override;

    void resized() override;
    // Follows the store: the name button shows the part of current() after its last "/".
    void timerCallback() override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    // Builds the patch menu and opens it against the bar.
    void showMenu();
    // Opens the save window over the bar's parent (the editor's content).
    void askName();
    // Fills menu with the patches of folder and, as sub-menus, of its sub-folders (depth <= 6).
    void addFolder (juce::PopupMenu& menu, const juce::File& folder, const juce::String& prefix,
                    juce::StringArray& names, int depth);

    // The whole patch menu; names receives the user patches in the order of their ids.
    juce::PopupMenu buildMenu (juce::StringArray& names);
    // Carries out the menu's answer id (names as buildMenu gave them).
    void handleMenuResult (int id, const juce::StringArray& names);
    // Loads the patch delta places after the current one in menu order (factory patches,
    // then the user's), wrapping around at either end.
    void step (int delta);
    // The reset button: onReset when set, else a morph to init.
    void reset();

    // The name the bar shows for a patch name: the part after its last "/".
    static juce::String shortName (const juce::String& name);

    SmallButton nameButton, saveButton, resetButton;
    bool showReset = false;
    std::function<void()> onReset;
    PresetStore& store;
    KitLookAndFeel lookAndFeel;
    juce::String shownName;
    std::unique_ptr<SaveWindow> saveWindow;

    // Opens a folder in the system's file browser (juce::File::revealToUser).
    std::function<void (const juce::File&)> reveal = [] (const juce::File& folder) { folder.revealToUser(); };

    static constexpr int firstUserId = 1000;
    static constexpr int firstRevealId = 9000;
    static constexpr int patchesFolderId = 9999;
    static constexpr int maxDepth = 6;
    static constexpr int pollMilliseconds = 200;
    static constexpr float wheelStep = 0.15f; // wheel travel per step (one notch is about 0.2)

private:
    bool menuOpen = false;
    int lastStep = -1; // the position step() last loaded, so that equal names stay apart
    float wheelTravel = 0.0f;
};

} // namespace brume::ui
