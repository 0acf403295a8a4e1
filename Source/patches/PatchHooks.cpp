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
    // Only direct children are looked at, and the search goes on after a match, so a later
    // duplicate replaces an earlier value. The optional keeps a stored 0 apart from no such child.
    std::optional<double> found;

    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == id)
            found = static_cast<double> (child.getProperty ("value", 0.0));

    return found;
}

void writeBeforeSave (QuillProcessor& processor, juce::ValueTree& patch)
{
    // The sample that is loaded and playing, never a path a restored state merely names.
    const auto samplePath = processor.currentSamplePath();

    // The null undo manager in these calls keeps the additions out of any undo history.
    patch.setProperty ("lfoAssign", processor.lfoBank.assignmentsToString(), nullptr);
    patch.setProperty ("lfoPages", (int) processor.stateProperty ("lfoPages"), nullptr);

    const auto copy = makeSampleCopy (samplePath, processor.stateProperty ("sampleCopy").toString(),
                                      processor.samplesFolder());

    // The live state changes only when the copy rule asks for it, while the patch gets the copy
    // name either way.
    if (copy.updatesStateProperty)
        processor.setStateProperty ("sampleCopy", copy.copyName);

    patch.setProperty ("sampleCopy", copy.copyName, nullptr);
    patch.setProperty ("samplePath", samplePath, nullptr);
}

void readAfterLoad (QuillProcessor& processor, const juce::ValueTree& loaded)
{
    // An attribute the patch lacks still overwrites the live one, so nothing of the previous
    // patch's links or pages stays behind.
    processor.setStateProperty ("lfoAssign", loaded.getProperty ("lfoAssign").toString());
    processor.setStateProperty ("lfoPages", (int) loaded.getProperty ("lfoPages", 0));

    // Presence decides, not size: an outputGain of 0 is still converted, and a patch that has both
    // values keeps its volume.
    if (const auto gain = childValue (loaded, "outputGain"); gain && ! childValue (loaded, "volume"))
    {
        if (auto* volume = processor.apvts.getParameter ("volume"))
        {
            // The host takes a normalised value, and the gesture marks the change as one complete
            // edit.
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
    // Both hooks hold the processor by reference, so it must outlive every call the store makes to
    // them.
    store.beforeSave = [&processor] (juce::ValueTree& patch) { writeBeforeSave (processor, patch); };
    store.afterLoad = [&processor] (const juce::ValueTree& loaded) { readAfterLoad (processor, loaded); };
    store.revealFolders = { { "samples", processor.samplesFolder() } };
}

void setUpPatchStore (brume::ui::PresetStore& store, QuillProcessor& processor)
{
    store.shipped = factoryPatches();
    installPatchHooks (store, processor);
}
