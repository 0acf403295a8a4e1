// SPDX-License-Identifier: GPL-3.0-or-later
#include "Theme.h"
#include "kit/files/MakerFolder.h"
#include <BinaryData.h>

namespace brume::ui
{

namespace
{
    // Loads the embedded fonts and builds palettes by laying stored colours over the defaults.
    // Every palette comes from paletteFor, which reads the settings held in memory, so a change
    // saved elsewhere appears only after a reload, as in the constructor and toggleLight. A
    // typeface that fails to load stays null, and the font functions then fall back to a system
    // font.
    juce::Typeface::Ptr typefaceFrom (const char* data, int size)
    {
        if (data == nullptr || size <= 0)
            return {};

        return juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
    }
} // namespace

juce::PropertiesFile::Options Theme::settingsOptions()
{
    juce::PropertiesFile::Options o;
    o.applicationName = "family";
    o.filenameSuffix = ".settings";
    o.folderName = "brumeworks";
    o.osxLibrarySubFolder = "Application Support";
    o.commonToAllUsers = false;
    o.ignoreCaseOfKeyNames = false;
    o.doNotSave = false;
    // A negative delay turns off the timed save, so edits wait in memory for an explicit save such
    // as the one in toggleLight.
    o.millisecondsBeforeSaving = -1;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    o.processLock = nullptr;
    return o;
}

juce::File Theme::settingsFile()
{
   #if JUCE_LINUX || JUCE_BSD
    // The name has to equal applicationName plus filenameSuffix from settingsOptions.
    return makerFolder().getChildFile ("family.settings");
   #else
    return settingsOptions().getDefaultFile();
   #endif
}

Theme::Theme()
    : settings (std::make_unique<juce::PropertiesFile> (settingsFile(), settingsOptions()))
{
    light = true;
    sans = typefaceFrom (BinaryData::BrumeSans_ttf, BinaryData::BrumeSans_ttfSize);
    serif = typefaceFrom (BinaryData::BrumeSerifItalic_ttf, BinaryData::BrumeSerifItalic_ttfSize);
    settings->reload();
    light = settings->getBoolValue ("light", true);
    palette = paletteFor (light);
}

Theme::~Theme()
{
    if (settings != nullptr)
        settings->setNeedsToBeSaved (false);
}

juce::String Theme::tokenKey (bool lightMode, int index)
{
    return juce::String (lightMode ? "riso.light." : "riso.dark.") + tokenName (index);
}

Palette Theme::paletteFor (bool lightMode) const
{
    auto p = Palette::defaults (lightMode);

    for (int i = 0; i < tokenCount; ++i)
    {
        const auto key = tokenKey (lightMode, i);

        if (settings != nullptr && settings->containsKey (key))
        {
            // Stored colours carry no alpha, so the prefix makes them opaque: "24263a" becomes
            // 0xff24263a. A token without a key keeps its default.
            const auto text = "ff" + settings->getValue (key);
            tokenColour (p, i) = juce::Colour ((juce::uint32) text.getHexValue32());
        }
    }

    // Comes after the loop so that it works from the overridden tokens, not the defaults.
    p.deriveCopies();
    return p;
}

juce::Font Theme::font (float height) const
{
    if (sans == nullptr)
        return juce::Font (height);

    return juce::Font (sans).withHeight (height);
}

juce::Font Theme::titleFont (float height) const
{
    if (serif == nullptr)
        return juce::Font ("Times New Roman", "Italic", juce::jlimit (0.1f, 10000.0f, height));

    return juce::Font (serif).withHeight (height);
}

void Theme::toggleLight()
{
    // Saving writes the whole file, so without this reload old values in memory would overwrite
    // what another instance has stored since.
    settings->reload();
    // Flips this instance's own mode, not the stored one: if this one is light and another has
    // already stored dark, the result is dark.
    settings->setValue ("light", ! light);
    settings->saveIfNeeded();
    light = ! light;
    palette = paletteFor (light);
}

void Theme::rebuildPalette()
{
    palette = paletteFor (light);
}

juce::Font makeInter (float height, bool)
{
    // A failed load is remembered too, so the fallback then lasts for the whole process.
    static const juce::Typeface::Ptr tf = typefaceFrom (BinaryData::BrumeSans_ttf, BinaryData::BrumeSans_ttfSize);

    if (tf == nullptr)
        return juce::Font (height);

    return juce::Font (tf).withHeight (height);
}

} // namespace brume::ui
