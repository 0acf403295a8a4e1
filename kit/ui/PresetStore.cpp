// SPDX-License-Identifier: GPL-3.0-or-later
#include "PresetStore.h"

#include "Motion.h"
#include "kit/files/DocumentGuard.h"
#include "kit/files/RegularFile.h"
#include "kit/files/MakerFolder.h"

#include <cmath>

namespace brume::ui
{

namespace
{
// Moves whole sets of parameter values between patch files, embedded texts and the live parameter
// tree. Files and factory patches meet in loadText(), which checks the text, writes each parameter
// in its own gesture, records the name and then calls afterLoad. save() goes the other way,
// working on a copy of the state so that the live tree changes only after the write. morph() wraps
// such a load: it lets the load finish, puts the moved continuous parameters back and leaves the
// Morpher's timer to bring them to the new values. The attributes listed here are taken out of
// that copy before it is written.
const juce::StringArray attributesNeverSaved { "editorSize", "editorWidth", "uiScale" };

// Gives null for a parameter that is not ranged; the callers skip those.
juce::RangedAudioParameter* ranged (juce::AudioProcessorParameter* p)
{
    return dynamic_cast<juce::RangedAudioParameter*> (p);
}

// Sets a parameter inside its own change gesture, telling the host.
void setInGesture (juce::RangedAudioParameter& p, float normalised)
{
    p.beginChangeGesture();
    p.setValueNotifyingHost (normalised);
    p.endChangeGesture();
}

// Stepped and on/off parameters have no values in between to glide through, so they jump to the
// new patch at once.
bool isMorphable (const juce::RangedAudioParameter& p)
{
    return ! p.isDiscrete() && ! p.isBoolean();
}

bool isLegacyPatch (const juce::File& f)
{
    return f.hasFileExtension ("preset;kvtpreset");
}
} // namespace

//==============================================================================
PresetStore::Morpher::~Morpher()
{
    complete();
}

// Also called with an empty list, where it only stops the timer and resets the progress.
void PresetStore::Morpher::complete()
{
    stopTimer();

    for (auto& item : items)
    {
        // Writes the stored target itself, so no rounding from the eased steps remains in the
        // final value.
        item.parameter->setValueNotifyingHost (item.to);
        item.parameter->endChangeGesture();
    }

    items.clear();
    progress = 0.0;
}

void PresetStore::Morpher::timerCallback()
{
    progress += stepPerTick;

    // Twenty steps of 0.05 add up to 1 only within rounding, so the last tick is recognised
    // with a little room.
    if (progress >= 1.0 - 1.0e-9)
    {
        complete();
        return;
    }

    const double u = 1.0 - juce::jlimit (0.0, 1.0, progress);
    // Cubic ease-out: at progress 0.5, u is 0.5 and eased is 1 - 0.125 = 0.875, so a glide from
    // 0.2 to 0.6 already stands at 0.55.
    const double eased = 1.0 - u * u * u;

    for (auto& item : items)
        item.parameter->setValueNotifyingHost (item.from + (item.to - item.from) * (float) eased);
}

//==============================================================================
PresetStore::PresetStore (juce::AudioProcessorValueTreeState& parameterTree, juce::String productFolder)
    : tree (parameterTree), productFolderName (std::move (productFolder))
{
}

// The processor's parameters must still exist here, because finishing a running glide writes to
// them and closes their gestures.
PresetStore::~PresetStore()
{
    morpher.complete();
}

juce::File PresetStore::pluginFolder() const
{
    return makerFolder().getChildFile (productFolderName);
}

juce::StringArray PresetStore::factoryNames() const
{
    juce::StringArray names { "init" };

    for (const auto& s : shipped)
        names.add (s.name);

    return names;
}

void PresetStore::loadFactory (int index)
{
    // Index 0 is "init" in factoryNames(), so menu index 1 stands for shipped[0].
    if (index >= 1 && index <= (int) shipped.size())
    {
        const auto& entry = shipped[(size_t) index - 1];

        if (entry.text != nullptr && loadText (entry.name, juce::String::fromUTF8 (entry.text)))
            return;
    }

    loadInit();
}

juce::String PresetStore::current() const
{
    return tree.state.getProperty ("presetName", "init").toString();
}

void PresetStore::loadInit()
{
    for (auto* p : tree.processor.getParameters())
        if (auto* r = ranged (p))
            setInGesture (*r, r->getDefaultValue());

    setCurrent ("init");

    if (afterLoad)
        afterLoad (juce::ValueTree ("init"));
}

bool PresetStore::load (const juce::String& name)
{
    const auto file = fileFor (name);

    const auto text = files::readTextFile (file, files::DocumentLimits().maxBytes);

    return text.has_value() && loadText (name, *text);
}

// Every check that can refuse the text comes before the first parameter is written, so a false
// result leaves the parameters and the current name untouched.
bool PresetStore::loadText (const juce::String& name, const juce::String& text)
{
    // The framework's parser hands back what it could read of a cut-off document; such a
    // text is refused as a whole.
    if (! files::isPlainSettingsDocument (text))
        return false;

    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return false;

    const auto loaded = juce::ValueTree::fromXml (*xml);

    if (! loaded.isValid())
        return false;

    for (auto* p : tree.processor.getParameters())
    {
        auto* r = ranged (p);

        if (r == nullptr)
            continue;

        // Parameters are matched by id, so their order in the text does not matter. One that the
        // text lacks keeps its present value, unless its id ends in "Uni".
        const auto child = loaded.getChildWithProperty ("id", r->getParameterID());

        if (child.isValid())
        {
            // A value that is not a finite number would poison the parameter; it is skipped.
            const auto value = static_cast<double> (child.getProperty ("value"));

            // The text holds plain values while the host is given normalised ones: on a linear
            // range of 0 to 10, 2.5 becomes 0.25.
            if (std::isfinite (value))
                setInGesture (*r, r->convertTo0to1 ((float) value));
        }
        else if (r->getParameterID().endsWith ("Uni"))
        {
            setInGesture (*r, r->getDefaultValue());
        }
    }

    // The name is set before the hook runs, so a hook that asks for current() gets the new patch.
    // It comes from the caller, not from the text's own presetName.
    setCurrent (name);

    if (afterLoad)
        afterLoad (loaded);

    return true;
}

bool PresetStore::save (const juce::String& name)
{
    const auto cleaned = cleanName (name);

    if (cleaned.isEmpty())
        return false;

    const auto file = fileFor (cleaned);

    // The name may hold folders: "bass/sub" needs the folder "bass" to exist before the file can
    // be written.
    if (! file.getParentDirectory().createDirectory())
        return false;

    // The patch carries its new name, but the live tree takes it only once the file is
    // written: a failed save leaves the current patch as it was.
    auto copy = tree.copyState();
    copy.setProperty ("presetName", cleaned, nullptr);

    for (const auto& attribute : attributesNeverSaved)
        copy.removeProperty (attribute, nullptr);

    // The hook runs after the unsaved attributes are removed and edits only the copy, so what it
    // adds reaches the file and not the live tree.
    if (beforeSave)
        beforeSave (copy);

    const auto xml = copy.createXml();

    if (xml == nullptr || ! xml->writeTo (file))
        return false;

    setCurrent (cleaned);
    return true;
}

juce::String PresetStore::cleanName (const juce::String& name)
{
    const auto pieces = juce::StringArray::fromTokens (name.replaceCharacter ('\\', '/'), "/", {});
    juce::StringArray kept;

    for (const auto& piece : pieces)
    {
        // The text is split before this call because createLegalFileName strips slashes and would
        // join "Bass/Sub" into "BassSub".
        const auto legal = juce::File::createLegalFileName (piece.trim());

        if (legal.isNotEmpty() && legal != "." && legal != "..")
            kept.add (legal);
    }

    return kept.joinIntoString ("/");
}

juce::File PresetStore::fileFor (const juce::String& name) const
{
    // The ending is appended, not exchanged, so a name with a dot such as "v1.2" becomes
    // "v1.2.patch".
    return folder().getChildFile (name + ".patch");
}

void PresetStore::setCurrent (const juce::String& name)
{
    tree.state.setProperty ("presetName", name, nullptr);
}

juce::File PresetStore::folder() const
{
    if (! legacyMoved)
    {
        // Set before the work starts, so the migration is tried once per store even if a move
        // fails.
        legacyMoved = true;
        migrateLegacyPatches();
    }

    return pluginFolder().getChildFile ("patches");
}

// Uses pluginFolder() and not folder(), which would call back into the migration.
void PresetStore::migrateLegacyPatches() const
{
    const auto legacy = pluginFolder().getChildFile ("presets");
    const auto patches = pluginFolder().getChildFile ("patches");

    // The whole folder is renamed only when "patches" does not exist yet; if both are there, the
    // old one stays as it is.
    if (legacy.isDirectory() && ! patches.exists())
        legacy.moveFileTo (patches);

    if (! patches.isDirectory())
        return;

    // Collected first, so that renaming cannot disturb the walk through the folders.
    juce::Array<juce::File> legacyFiles;

    for (const auto& entry : juce::RangedDirectoryIterator (patches, true, "*", juce::File::findFiles))
        if (isLegacyPatch (entry.getFile()))
            legacyFiles.add (entry.getFile());

    for (const auto& old : legacyFiles)
    {
        // A patch of the new name wins: the legacy file stays where it is rather than
        // replacing it.
        const auto renamed = old.withFileExtension ("patch");

        if (! renamed.exists())
            old.moveFileTo (renamed);
    }
}

void PresetStore::morph (std::function<void()> load)
{
    // A glide still running is finished first, so the snapshots hold settled values and no
    // parameter gets a second open gesture.
    morpher.complete();

    if (Motion::reduced())
    {
        if (load)
            load();
        return;
    }

    struct Snapshot
    {
        juce::RangedAudioParameter* parameter;
        float before;
    };

    std::vector<Snapshot> snapshots;

    for (auto* p : tree.processor.getParameters())
        if (auto* r = ranged (p); r != nullptr && isMorphable (*r))
            snapshots.push_back ({ r, r->getValue() });

    if (load)
        load();

    for (const auto& s : snapshots)
    {
        const float after = s.parameter->getValue();

        // A smaller move is left at the value the load gave it, without a glide.
        if (std::abs (after - s.before) < Morpher::smallestMove)
            continue;

        s.parameter->beginChangeGesture();
        // The load has already set the new value, so the old one is put back as the starting
        // point. The gesture opened here stays open until complete() ends it.
        s.parameter->setValueNotifyingHost (s.before);
        morpher.items.push_back ({ s.parameter, s.before, after });
    }

    morpher.progress = 0.0;

    if (! morpher.items.empty())
        morpher.startTimer (Morpher::intervalMilliseconds);
}

} // namespace brume::ui
