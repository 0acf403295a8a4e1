// SPDX-License-Identifier: GPL-3.0-or-later
// A patch bar on a small processor, its store's folders inside the test's own home, the
// bar placed in a content component as the editor places it.
#pragma once

#include "UiTestSupport.h"
#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "patches/StoreTestProcessor.h"

namespace uitest
{

// Sets up a preset bar that tests can drive without the whole editor. SetUp() chains the parts:
// the processor's apvts goes into the store, and the theme and the store go into the bar.
// writePatch() puts patch files into the store's folder, where a menu built later can find them.
inline const char* const firstFactoryText = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters presetName="krakow"><PARAM id="cutoff" value="1000.0"/></Parameters>)";
// Its cutoff of 2000 differs from the 1000 of the first text, so the loaded value tells which
// patch was applied.
inline const char* const secondFactoryText = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters presetName="porto"><PARAM id="cutoff" value="2000.0"/></Parameters>)";

class PatchBarFixture : public SettingsFixture
{
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();

        if (IsSkipped())
            return;

        theme = std::make_unique<brume::ui::Theme>();
        store = std::make_unique<brume::ui::PresetStore> (processor.apvts, "bartest");
        store->shipped = { { "krakow", firstFactoryText }, { "porto", secondFactoryText } };
        content.setBounds (0, 0, 640, 546);
        bar = std::make_unique<brume::ui::PresetBar> (*theme, *store);
        content.addAndMakeVisible (*bar);
        bar->setBounds (428, 15, 200, 16);
    }

    void TearDown() override
    {
        // The bar was given references to the theme and the store, so it goes before them.
        bar.reset();
        store.reset();
        theme.reset();
        SettingsFixture::TearDown();
    }

    juce::File patches() const { return store->folder(); }

    // A patch file whose cutoff is the given value.
    void writePatch (const juce::String& name, float cutoff = 440.0f) const
    {
        // The suffix is appended, so a dot in the name survives: v1.2 becomes v1.2.patch. A slash
        // leads into a sub-folder, which is created along with its parents.
        const auto f = patches().getChildFile (name + ".patch");
        ASSERT_TRUE (f.getParentDirectory().createDirectory());
        ASSERT_TRUE (f.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters><PARAM id=\"cutoff\" value=\""
                                        + juce::String (cutoff) + "\"/></Parameters>"));
    }

    StoreTestProcessor processor;
    std::unique_ptr<brume::ui::Theme> theme;
    std::unique_ptr<brume::ui::PresetStore> store;
    juce::Component content;
    std::unique_ptr<brume::ui::PresetBar> bar;
    // As a member it is in place before SetUp() and until after TearDown().
    ScopedReducedMotion instantLoads { true };
};

} // namespace uitest
