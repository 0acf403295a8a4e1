// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderSetup.h"

#include "QuillProcessor.h"
#include "patches/PatchHooks.h"
#include "kit/files/DocumentGuard.h"
#include "kit/files/RegularFile.h"

#include <cstdlib>

namespace
{
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

bool loadPatch (brume::ui::PresetStore& store, const juce::String& patch, juce::String& error)
{
    const auto names = store.factoryNames();
    if (const int index = names.indexOf (patch); index == 0)
    {
        store.loadInit();
        return true;
    }
    else if (index > 0)
    {
        store.loadFactory (index);
        if (store.current() == patch)
            return true;
        error = "the factory patch " + patch.quoted() + " does not load";
        return false;
    }

    const auto file = fileFromArgument (patch);
    if (file.exists() && ! file.isDirectory())
    {
        // Only a regular file of a patch's size is read: a FIFO or a device never ends.
        const auto text = brume::files::readTextFile (file, brume::files::DocumentLimits().maxBytes);
        if (text && store.loadText (file.getFileNameWithoutExtension(), *text))
            return true;
        error = file.getFullPathName() + (! brume::files::isRegularFile (file) ? " is not a regular file"
                                          : ! text ? " is too large for a patch file" : " is not a patch file");
        return false;
    }

    if (store.load (patch)) // a patch of the user's patch folder, by its name
        return true;

    error = "unknown patch " + patch.quoted() + ": give " + names.joinIntoString (", ") + " or a .patch file";
    return false;
}

// An LV2 bundle in a system folder, other than `bundle`, whose manifest names our URI.
juce::File systemLv2Copy (const juce::File& bundle)
{
    for (const auto* folder : { "/usr/local/lib/lv2", "/usr/lib/lv2", "/usr/local/lib64/lv2", "/usr/lib64/lv2" })
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), false, "*.lv2", juce::File::findDirectories))
        {
            const auto candidate = entry.getFile();
            if (candidate != bundle && candidate.getChildFile ("manifest.ttl").loadFileAsString().contains (JucePlugin_LV2URI))
                return candidate;
        }
    return {};
}

bool setParameters (QuillProcessor& processor, const RenderOptions& options, juce::String& error)
{
    for (const auto& [id, value] : options.sets)
    {
        auto* p = processor.apvts.getParameter (id);
        if (p == nullptr)
        {
            error = "unknown parameter " + id.quoted() + " in --set";
            return false;
        }

        const auto& range = p->getNormalisableRange();
        if (value < range.start || value > range.end)
        {
            error = "--set " + id + "=" + juce::String (value) + " is outside " + juce::String (range.start) + ".."
                    + juce::String (range.end);
            return false;
        }

        p->beginChangeGesture();
        p->setValueNotifyingHost (p->convertTo0to1 ((float) value));
        p->endChangeGesture();
    }
    return true;
}
} // namespace

bool setUpInstrument (QuillProcessor& processor, const RenderOptions& options, juce::String& error)
{
    brume::ui::PresetStore store (processor.apvts, "quillmere");
    setUpPatchStore (store, processor);

    if (! loadPatch (store, options.patch, error))
        return false;

    if (options.sample.isNotEmpty())
    {
        const auto file = fileFromArgument (options.sample);
        if (! file.existsAsFile() || ! processor.loadSample (file))
        {
            error = "cannot read the sample " + file.getFullPathName();
            return false;
        }
    }
    else if (! processor.sampleLoaded.load())
    {
        error = processor.missingSampleName.isNotEmpty()
                    ? "the patch's sample " + processor.missingSampleName.get().quoted() + " was not found; give one with --sample FILE"
                    : "the patch " + options.patch.quoted() + " plays no sample; give one with --sample FILE";
        return false;
    }

    return setParameters (processor, options, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPluginLike (const juce::String& path, QuillProcessor& configured,
                                                           double rate, int block, juce::String& error)
{
    const auto file = fileFromArgument (path);
    if (! file.exists())
    {
        error = "no plug-in at " + file.getFullPathName();
        return {};
    }

    // A folder is a plug-in only as an LV2 bundle with its manifest or a VST3 bundle; any other
    // would have the LV2 host print its complaints about it before the one-line error.
    if (file.isDirectory() && ! file.getChildFile ("manifest.ttl").existsAsFile()
        && ! (file.hasFileExtension ("vst3") && file.getChildFile ("Contents").isDirectory()))
    {
        error = file.getFullPathName() + " is not a VST3 or LV2 plug-in";
        return {};
    }

    // An LV2 plug-in is known by its URI, and the framework's LV2 host first loads every
    // bundle of the standard folders: an installed copy would win over the bundle asked for.
    // The per-user folder is kept out by pointing HOME elsewhere while the host starts; a
    // copy in a system folder cannot be, so it is reported.
    const bool lv2 = file.hasFileExtension ("lv2");
    if (lv2)
    {
        if (const auto other = systemLv2Copy (file); other != juce::File())
        {
            error = "cannot render through " + file.getFullPathName() + ": the installed " + other.getFullPathName()
                    + " has the same LV2 URI and would be loaded instead";
            return {};
        }
    }

    juce::AudioPluginFormatManager formats;
    {
        const juce::String home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        if (lv2)
            setenv ("HOME", file.getParentDirectory().getFullPathName().toRawUTF8(), 1);
        formats.addDefaultFormats();
        if (lv2 && home.isNotEmpty())
            setenv ("HOME", home.toRawUTF8(), 1);
        else if (lv2)
            unsetenv ("HOME");
    }

    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : formats.getFormats())
    {
        if (format->getName() == "LV2")
        {
            // LV2 plug-ins are known by URI; the bundle's folder is searched to learn them.
            if (file.isDirectory() && file.hasFileExtension ("lv2"))
                for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, false))
                    format->findAllTypesForFile (found, uri);
        }
        else if (format->fileMightContainThisPluginType (file.getFullPathName()))
        {
            format->findAllTypesForFile (found, file.getFullPathName());
        }
    }

    const juce::PluginDescription* ours = nullptr;
    for (auto* d : found)
        if (d->name.equalsIgnoreCase (configured.getName()))
            ours = d;

    if (ours == nullptr)
    {
        error = found.isEmpty() ? file.getFullPathName() + " is not a VST3 or LV2 plug-in"
                                : file.getFullPathName() + " is not quillmere";
        return {};
    }

    juce::String why;
    auto instance = formats.createPluginInstance (*ours, rate, block, why);
    if (instance == nullptr)
    {
        error = "cannot load " + file.getFullPathName() + (why.isNotEmpty() ? ": " + why : juce::String());
        return {};
    }

    juce::MemoryBlock state;
    configured.getStateInformation (state);

    if (ours->pluginFormatName == "VST3")
    {
        // The framework's VST3 host keeps a plug-in's state as base64 text per interface;
        // the component's is the plug-in's own state blob.
        juce::XmlElement wrapped ("VST3PluginState");
        wrapped.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
        juce::MemoryBlock hostState;
        juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);
        instance->setStateInformation (hostState.getData(), (int) hostState.getSize());
    }
    else
    {
        // The framework's LV2 host keeps state as a Turtle preset; its plug-in side holds the
        // plug-in's own state blob as base64 text in the "StateString" property. The
        // instance's current preset is taken and that text replaced by ours.
        juce::MemoryBlock hostState;
        instance->getStateInformation (hostState);
        const auto preset = hostState.toString();
        const juce::String key = "StateString> \"";
        const int keyAt = preset.indexOf (key);
        const int textStart = keyAt + key.length();
        const int textEnd = keyAt >= 0 ? preset.indexOfChar (textStart, '"') : -1;

        if (textEnd < 0)
        {
            error = "cannot hand the patch to " + file.getFullPathName() + ": its LV2 state has no state text";
            return {};
        }

        const auto replaced = preset.substring (0, textStart) + state.toBase64Encoding() + preset.substring (textEnd);
        instance->setStateInformation (replaced.toRawUTF8(), (int) replaced.getNumBytesAsUTF8());
    }

    return instance;
}
