// SPDX-License-Identifier: GPL-3.0-or-later
// Patch files, the factory patches, the init patch and the morph from one patch to the next.
// Knows nothing of the product: the product adds its own attributes through the hooks.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <utility>
#include <vector>

namespace brume::ui
{

class PresetStore
{
public:
    // A factory patch embedded in the plug-in.
    struct Shipped
    {
        juce::String name;
        const char* text = nullptr;
    };

    // Glides the parameters that a load moved from their old values to the new ones.
    class Morpher : public juce::Timer
    {
    public:
        struct Item
        {
            juce::RangedAudioParameter* parameter = nullptr;
            float from = 0.0f, to = 0.0f; // normalised 0..1
        };

        static constexpr int intervalMilliseconds = 16;
        static constexpr double stepPerTick = 0.05; // 20 ticks
        static constexpr float smallestMove = 0.0005f;

        ~Morpher() override;

        // Stops the timer, sets every item to its target, ends its gesture and clears the list.
        void complete();
        bool running() const noexcept { return ! items.empty(); }

        // One step of the glide: ease-out over 20 ticks, the last one lands on the targets.
        void timerCallback() override;

        std::vector<Item> items;
        double progress = 0.0;
    };

    PresetStore (juce::AudioProcessorValueTreeState& parameterTree, juce::String productFolder);
    virtual ~PresetStore();

    // The maker's folder (brume::makerFolder) / productFolderName.
    virtual juce::File pluginFolder() const;
    // "init" followed by the factory patches in menu order.
    virtual juce::StringArray factoryNames() const;
    // 1..shipped.size() loads that factory patch; any other index, or a factory text that
    // does not load, loads "init".
    virtual void loadFactory (int index);
    // The tree's presetName, "init" when absent.
    virtual juce::String current() const;
    // Every parameter back to its default; the afterLoad hook sees an empty tree of type "init".
    virtual void loadInit();
    // Loads the patch file for name (used as given, not cleaned); false when there is none.
    virtual bool load (const juce::String& name);
    // Applies a plug-in state text as the patch called name; false when it is not XML.
    virtual bool loadText (const juce::String& name, const juce::String& text);
    // Writes the current settings as the patch cleanName (name); false for an empty name or
    // a failed write. The current name becomes the patch's only once its file is written.
    virtual bool save (const juce::String& name);

    // "\" becomes "/", each piece is trimmed and made a legal file name, empty, "." and ".."
    // pieces are dropped. May return an empty text.
    static juce::String cleanName (const juce::String& name);
    // The file name + ".patch" under the patch folder.
    juce::File fileFor (const juce::String& name) const;
    void setCurrent (const juce::String& name);
    // The patch folder (pluginFolder / "patches"); the first call moves legacy patches into it.
    juce::File folder() const;
    // Performs load so that the continuous parameters it moves glide to their new values.
    void morph (std::function<void()> load);

    juce::AudioProcessorValueTreeState& tree;
    juce::String productFolderName;
    std::vector<Shipped> shipped;
    std::function<void (juce::ValueTree&)> beforeSave;
    std::function<void (const juce::ValueTree&)> afterLoad;
    std::vector<std::pair<juce::String, juce::File>> revealFolders;
    mutable bool legacyMoved = false;
    Morpher morpher;

private:
    void migrateLegacyPatches() const;

    JUCE_DECLARE_NON_COPYABLE (PresetStore)
};

} // namespace brume::ui
