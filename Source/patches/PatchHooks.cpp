// SPDX-License-Identifier: GPL-3.0-or-later
#include "PatchHooks.h"

#include "FactoryPatches.h"
#include "QuillProcessor.h"
#include "engine/SampleCopy.h"

#include <cmath>
#include <optional>

namespace
{
// The value of the last child whose id is `id`; nothing when there is none. A child
// without a value reads as 0.
std::optional<double> childValue (const juce::ValueTree& tree, const juce::String& id)
{
    std::optional<double> found;

    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            found = static_cast<double> (child.getProperty ("value", 0.0));

    return found;
}

void writeBeforeSave (QuillProcessor& processor, juce::ValueTree& patch)
{
    auto& live = processor.apvts.state;
    // The sample that is loaded and playing, never a path a restored state merely names.
    const auto samplePath = processor.currentSamplePath();

    patch.setProperty ("lfoAssign", processor.lfoBank.assignmentsToString(), nullptr);
    patch.setProperty ("lfoPages", (int) live.getProperty ("lfoPages", 0), nullptr);

    const auto copy = makeSampleCopy (samplePath, live.getProperty ("sampleCopy").toString(),
                                      processor.samplesFolder());

    if (copy.updatesStateProperty)
        live.setProperty ("sampleCopy", copy.copyName, nullptr);

    patch.setProperty ("sampleCopy", copy.copyName, nullptr);
    patch.setProperty ("samplePath", samplePath, nullptr);
}

void readAfterLoad (QuillProcessor& processor, const juce::ValueTree& loaded)
{
    auto& live = processor.apvts.state;

    live.setProperty ("lfoAssign", loaded.getProperty ("lfoAssign").toString(), nullptr);
    live.setProperty ("lfoPages", (int) loaded.getProperty ("lfoPages", 0), nullptr);

    if (const auto gain = childValue (loaded, "outputGain"); gain && ! childValue (loaded, "volume"))
    {
        if (auto* volume = processor.apvts.getParameter ("volume"))
        {
            volume->beginChangeGesture();
            volume->setValueNotifyingHost (volume->convertTo0to1 ((float) legacyOutputGainToVolume (*gain)));
            volume->endChangeGesture();
        }
    }

    processor.loadLfoLinks();
    processor.restoreSample (loaded.getProperty ("sampleCopy").toString(),
                             loaded.getProperty ("samplePath").toString());
}
} // namespace

std::vector<brume::ui::PresetStore::Shipped> factoryPatches()
{
    return { { "krakow", factorypatches::krakow }, { "porto", factorypatches::porto } };
}

void installPatchHooks (brume::ui::PresetStore& store, QuillProcessor& processor)
{
    store.beforeSave = [&processor] (juce::ValueTree& patch) { writeBeforeSave (processor, patch); };
    store.afterLoad = [&processor] (const juce::ValueTree& loaded) { readAfterLoad (processor, loaded); };
    store.revealFolders = { { "samples", processor.samplesFolder() } };
}

void setUpPatchStore (brume::ui::PresetStore& store, QuillProcessor& processor)
{
    store.shipped = factoryPatches();
    installPatchHooks (store, processor);
}
