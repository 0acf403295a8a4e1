// SPDX-License-Identifier: GPL-3.0-or-later
// The active palette, the light/dark flag, the embedded fonts and the settings file
// shared by all of the maker's plug-ins.
#pragma once

#include "Palette.h"
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace brume::ui
{

class Theme
{
public:
    // Opens the shared settings file, loads the fonts and builds the palette of the stored mode.
    Theme();

    // Leaves the shared file as it is on disk: edits that were never saved are dropped
    // (juce::PropertiesFile would otherwise write them out when it is destroyed).
    ~Theme();

    Theme (const Theme&) = delete;
    Theme& operator= (const Theme&) = delete;
    Theme (Theme&&) = delete;
    Theme& operator= (Theme&&) = delete;

    // The palette of a mode from the built-in defaults and the token colours held in memory.
    Palette paletteFor (bool light) const;

    // The sans face at height (the default font when it failed to load).
    juce::Font font (float height) const;

    // The serif italic face at height (Times New Roman italic when it failed to load).
    juce::Font titleFont (float height) const;

    // Reloads the settings, stores and saves the flipped mode, then rebuilds the palette.
    void toggleLight();

    // Rebuilds the palette of the current mode from the settings held in memory.
    void rebuildPalette();

    // The options of the shared settings file.
    static juce::PropertiesFile::Options settingsOptions();

    // The shared settings file: "family.settings" in the maker's folder (brume::makerFolder)
    // on Linux; elsewhere the file the options resolve to, which is the same folder.
    static juce::File settingsFile();

    // "riso.light." or "riso.dark." followed by the name of token index.
    static juce::String tokenKey (bool light, int index);

    Palette palette;
    std::unique_ptr<juce::PropertiesFile> settings;
    bool light = true;
    juce::Typeface::Ptr sans;
    juce::Typeface::Ptr serif;
};

// A font of the embedded sans face at height; the typeface is made once per process.
// The second argument has no effect.
juce::Font makeInter (float height, bool bold = false);

} // namespace brume::ui
