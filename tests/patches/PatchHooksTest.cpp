// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuillProcessor.h"
#include "ScopedTestHome.h"
#include "engine/SampleCopy.h"
#include "patches/PatchHooks.h"

#include <gtest/gtest.h>

namespace
{
// Tests change the live state or the playing sample, go through the store to save or load, then
// check the written XML, the live state and the samples folder. Saving and loading reach the
// links, pages and samples through the hooks that the constructor attaches.
class PatchHooks : public ::testing::Test
{
protected:
    PatchHooks() { setUpPatchStore (store, processor); }

    // A reference and not a copy, so a property set through it changes the processor's own state.
    juce::ValueTree& live() { return processor.apvts.state; }

    juce::XmlElement savedPatch (const juce::String& name)
    {
        auto xml = juce::parseXML (store.fileFor (name));
        // A missing or unreadable file gives an element without attributes, so the test fails on
        // its comparison and doesn't crash on a null pointer.
        return xml != nullptr ? *xml : juce::XmlElement ("none");
    }

    juce::File writeScratch (const juce::String& name, const juce::String& content)
    {
        auto f = scratch.getChildFile (name);
        // The null line end asks for the text to be written as it is, without converting line
        // breaks.
        f.replaceWithText (content, false, false, nullptr);
        return f;
    }

    int samplesFolderFiles() { return processor.samplesFolder().getNumberOfChildFiles (juce::File::findFiles); }

    // A short stereo tone written as a WAV file at `file`.
    static juce::File writeWav (const juce::File& file)
    {
        // 4800 frames at 48000 Hz make a tenth of a second.
        juce::AudioBuffer<float> tone (2, 4800);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));
        // The target may lie in a samples folder that doesn't exist yet, and the output stream
        // doesn't create folders.
        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat format;
        // The writer owns the stream and completes the file when it is destroyed at the end of
        // this function, before the caller can load it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        return file;
    }

    // Writes a WAV at `file` and loads it as the playing sample.
    juce::File playSample (const juce::File& file)
    {
        writeWav (file);
        EXPECT_TRUE (processor.loadSample (file));
        return file;
    }

    // Works the expected name out from the file's content with the functions of SampleCopy.h, so
    // the tests hold no fixed hash. The file must still exist at this point.
    static juce::String hashedName (const juce::File& file) { return sampleCopyName (file, hashFileContent (file).value_or (0)); }

    // Restores a state whose root carries the given attributes and no parameters.
    void restoreState (std::initializer_list<std::pair<const char*, juce::String>> attributes)
    {
        juce::XmlElement root ("Parameters");
        for (const auto& [key, value] : attributes)
            root.setAttribute (key, value);
        juce::MemoryBlock blob;
        // Packs the XML into the binary form that setStateInformation takes from a host, so the
        // restore goes through the real entry point.
        juce::AudioProcessor::copyXmlToBinary (root, blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    // Declared before the scratch folder, which is made from it, and before the processor and the
    // store, so that they are built inside the test's home.
    ScopedTestHome testHome;
    const juce::File scratch = testHome.scratch ("scratch");
    QuillProcessor processor;
    brume::ui::PresetStore store { processor.apvts, "quillmere" };
};
} // namespace

TEST_F (PatchHooks, RevealTheSamplesFolder)
{
    ASSERT_EQ (store.revealFolders.size(), 1u);
    EXPECT_EQ (store.revealFolders[0].first, "samples");
    EXPECT_EQ (store.revealFolders[0].second, processor.samplesFolder());
    // The samples folder sits directly inside the plugin's own folder.
    EXPECT_EQ (store.pluginFolder(), processor.samplesFolder().getParentDirectory());
}

TEST_F (PatchHooks, SaveWritesLinksPagesAndSampleAttributes)
{
    processor.lfoBank.toggle ("filterFreq", 2);
    processor.lfoBank.toggle ("feedback", 4);
    live().setProperty ("lfoPages", 3, nullptr);
    // Planted so that it disagrees with the bank. A save that copied the live text would write
    // "stale:1".
    live().setProperty ("lfoAssign", "stale:1", nullptr);
    live().setProperty ("uiScale", 1.25, nullptr);

    ASSERT_TRUE (store.save ("linked"));
    const auto xml = savedPatch ("linked");

    EXPECT_EQ (xml.getStringAttribute ("lfoAssign"), "feedback:4 filterFreq:2"); // from the bank, not the stale text
    EXPECT_EQ (xml.getIntAttribute ("lfoPages"), 3);
    // These two are written even though no sample is loaded here.
    EXPECT_TRUE (xml.hasAttribute ("sampleCopy"));
    EXPECT_TRUE (xml.hasAttribute ("samplePath"));
    // The scale was set on the live state above, so its absence shows that the save filters it
    // out.
    EXPECT_FALSE (xml.hasAttribute ("uiScale"));
    EXPECT_EQ (xml.getStringAttribute ("presetName"), "linked");
}

TEST_F (PatchHooks, SaveWithoutPagesWritesZero)
{
    ASSERT_TRUE (store.save ("plain"));
    // Read as text on purpose: as a number, a missing attribute would also give 0 and the test
    // would prove nothing.
    EXPECT_EQ (savedPatch ("plain").getStringAttribute ("lfoPages"), "0");
}

TEST_F (PatchHooks, SaveCopiesAnOutsideSampleUnderItsHashedName)
{
    const auto source = playSample (scratch.getChildFile ("loop.wav"));
    const auto copyName = hashedName (source);
    // The name is the source's own name, a space, something made from the content, and the
    // extension, so different files called loop.wav don't overwrite each other.
    ASSERT_TRUE (copyName.startsWith ("loop ") && copyName.endsWith (".wav")) << copyName;

    ASSERT_TRUE (store.save ("copied"));
    const auto xml = savedPatch ("copied");

    EXPECT_EQ (xml.getStringAttribute ("sampleCopy"), copyName);
    // The patch keeps the path of the original beside the name of the copy.
    EXPECT_EQ (xml.getStringAttribute ("samplePath"), source.getFullPathName());
    const auto copy = processor.samplesFolder().getChildFile (copyName);
    EXPECT_TRUE (copy.hasIdenticalContentTo (source));
    // The live state learns the copy's name as well, not just the saved file.
    EXPECT_EQ (live().getProperty ("sampleCopy").toString(), copyName);
}

TEST_F (PatchHooks, SavingTwiceWithTheSameSampleMakesOneCopy)
{
    const auto source = playSample (scratch.getChildFile ("loop.wav"));

    ASSERT_TRUE (store.save ("one"));
    const auto firstCopy = processor.samplesFolder().getChildFile (hashedName (source));
    const auto firstTime = firstCopy.getLastModificationTime();
    ASSERT_TRUE (store.save ("two"));

    EXPECT_EQ (samplesFolderFiles(), 1);
    // The same time of change shows that the second save found the copy and left it alone, where a
    // file count of 1 would also fit an overwrite.
    EXPECT_EQ (firstCopy.getLastModificationTime(), firstTime);
    EXPECT_EQ (savedPatch ("two").getStringAttribute ("sampleCopy"), hashedName (source));
}

// A restored state may name any file; only a sample that loaded is ever copied by a save.
TEST_F (PatchHooks, AStateNamingAFileThatDoesNotLoadGetsNothingCopied)
{
    const auto secret = writeScratch ("passwd", "root:x:0:0:root:/root:/bin/sh\n");
    restoreState ({ { "samplePath", secret.getFullPathName() } });
    // The rest of the test means something only if the load was refused.
    ASSERT_FALSE (processor.sampleLoaded.load());

    ASSERT_TRUE (store.save ("after hostile state"));
    const auto xml = savedPatch ("after hostile state");

    EXPECT_EQ (samplesFolderFiles(), 0);
    // The path is left out of the patch too, so the name of the refused file doesn't travel on
    // with it.
    EXPECT_EQ (xml.getStringAttribute ("samplePath"), "");
    EXPECT_EQ (xml.getStringAttribute ("sampleCopy"), "");
}

// A state that names no sample leaves the playing one in place, and a save keeps it.
TEST_F (PatchHooks, AStateNamingNoSampleLeavesThePlayingOneInTheSave)
{
    const auto source = playSample (scratch.getChildFile ("kept.wav"));
    restoreState ({});
    // The live attribute is now empty while the processor still knows its file, so the save has to
    // take the path from the processor.
    ASSERT_EQ (live().getProperty ("samplePath").toString(), "");
    ASSERT_EQ (processor.currentSamplePath(), source.getFullPathName());

    ASSERT_TRUE (store.save ("still playing"));
    const auto xml = savedPatch ("still playing");

    EXPECT_EQ (xml.getStringAttribute ("samplePath"), source.getFullPathName());
    EXPECT_EQ (xml.getStringAttribute ("sampleCopy"), hashedName (source));
    EXPECT_TRUE (processor.samplesFolder().getChildFile (hashedName (source)).hasIdenticalContentTo (source));
}

struct NoCopyCase
{
    const char* label;
    // fileExists matters only when pathSet is true, because without a path no file is made.
    bool pathSet, fileExists;
};

void PrintTo (const NoCopyCase& c, std::ostream* os) { *os << c.label; }

// PatchHooks already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class PatchHooksNoCopy : public PatchHooks, public ::testing::WithParamInterface<NoCopyCase> {};

TEST_P (PatchHooksNoCopy, KeepTheStatesCopyName)
{
    const auto& c = GetParam();
    if (c.pathSet)
    {
        // The sample loaded, then its file went away.
        const auto path = playSample (scratch.getChildFile ("gone.wav"));
        if (! c.fileExists)
            path.deleteFile();
    }
    // Set after the sample was loaded, so that loading can't replace it before the save.
    live().setProperty ("sampleCopy", "earlier 01234567.wav", nullptr);

    ASSERT_TRUE (store.save ("kept"));

    // With no file to copy from, the save keeps the name it was given, so the patch can still find
    // a copy made earlier.
    EXPECT_EQ (savedPatch ("kept").getStringAttribute ("sampleCopy"), "earlier 01234567.wav");
    EXPECT_EQ (samplesFolderFiles(), 0);
    EXPECT_EQ (live().getProperty ("sampleCopy").toString(), "earlier 01234567.wav");
}

INSTANTIATE_TEST_SUITE_P (Cases, PatchHooksNoCopy,
                          ::testing::Values (NoCopyCase { "no path", false, false },
                                             NoCopyCase { "missing file", true, false }));

TEST_F (PatchHooks, ASampleInsideTheSamplesFolderIsNamedAsItIs)
{
    // The capitals in the extension show that the name is taken over unchanged.
    const auto inside = playSample (processor.samplesFolder().getChildFile ("Mine.WAV"));

    ASSERT_TRUE (store.save ("inside"));

    EXPECT_EQ (savedPatch ("inside").getStringAttribute ("sampleCopy"), "Mine.WAV");
    // Still just the one file: a sample that is already in the folder gets no second, hashed copy.
    EXPECT_EQ (samplesFolderFiles(), 1);
}

TEST_F (PatchHooks, LoadBringsLinksAndPagesIntoTheLiveState)
{
    // The links are given out of alphabetical order, and the bank returns them sorted.
    ASSERT_TRUE (store.loadText ("x", R"(<Parameters lfoAssign="grainSize:1 envDecay:3" lfoPages="2"/>)"));

    EXPECT_EQ (processor.lfoBank.assignmentsToString(), "envDecay:3 grainSize:1");
    EXPECT_EQ ((int) live().getProperty ("lfoPages"), 2);
    EXPECT_EQ (processor.lfoPage (1), 1);
}

TEST_F (PatchHooks, LoadWithoutLinksOrPagesClearsThem)
{
    // Gives the load something to clear. On a fresh processor the checks below could pass without
    // any clearing.
    processor.lfoBank.toggle ("filterFreq", 1);
    processor.storeLfoLinks();
    live().setProperty ("lfoPages", 3, nullptr);

    ASSERT_TRUE (store.loadText ("x", "<Parameters/>"));

    EXPECT_TRUE (processor.lfoBank.assignmentsToString().isEmpty());
    // Both the bank and the text in the state must be empty, or the two would disagree after the
    // load.
    EXPECT_EQ (live().getProperty ("lfoAssign").toString(), "");
    EXPECT_EQ ((int) live().getProperty ("lfoPages"), 0);
}

TEST_F (PatchHooks, InitClearsLinksAndPagesButKeepsTheSampleAttributes)
{
    processor.lfoBank.toggle ("filterFreq", 1);
    processor.lfoBank.toggle ("glide", 4);
    processor.storeLfoLinks();
    live().setProperty ("lfoPages", 3, nullptr);
    // No such file is needed, as this test looks only at the two attributes as text.
    live().setProperty ("samplePath", "/somewhere/loop.wav", nullptr);
    live().setProperty ("sampleCopy", "loop 01234567.wav", nullptr);

    store.loadInit();

    EXPECT_TRUE (processor.lfoBank.assignments().empty());
    EXPECT_EQ ((int) live().getProperty ("lfoPages"), 0);
    EXPECT_EQ (processor.lfoPage (0), 0);
    EXPECT_EQ (processor.lfoPage (1), 0);
    EXPECT_EQ (live().getProperty ("samplePath").toString(), "/somewhere/loop.wav");
    // Unlike the links and pages, the sample stays, so starting from "init" doesn't take away the
    // sound being worked on.
    EXPECT_EQ (live().getProperty ("sampleCopy").toString(), "loop 01234567.wav");
    EXPECT_EQ (store.current(), "init");
}

TEST_F (PatchHooks, InitKeepsTheLoadedSample)
{
    // Needs the engine's loadSample.
    juce::AudioBuffer<float> tone (2, 48000);
    for (int i = 0; i < tone.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            tone.setSample (ch, i, 0.5f * std::sin (0.05f * (float) i));
    const auto wav = scratch.getChildFile ("tone.wav");
    {
        // The block ends the writer's life before loadSample opens the file. Until then the WAV
        // may be incomplete.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    ASSERT_TRUE (processor.loadSample (wav));
    const int generation = processor.sampleGeneration.load();

    store.loadInit();

    EXPECT_TRUE (processor.sampleLoaded.load());
    EXPECT_EQ (processor.sampleName, "tone.wav");
    // An unchanged generation shows that the sample was left in place and not loaded a second
    // time, which the name alone couldn't tell.
    EXPECT_EQ (processor.sampleGeneration.load(), generation);
}

struct GainCase
{
    const char* children;
    double volumeDb;
};

void PrintTo (const GainCase& c, std::ostream* os) { *os << c.children; }

class PatchLegacyOutputGain : public PatchHooks, public ::testing::WithParamInterface<GainCase> {};

TEST_P (PatchLegacyOutputGain, BecomesVolume)
{
    // Starts from -10 dB, a value no conversion in the table gives, so an untouched volume can be
    // told from a converted one. The parameter takes 0 to 1, hence the conversion.
    processor.apvts.getParameter ("volume")->setValueNotifyingHost (processor.apvts.getParameter ("volume")->convertTo0to1 (-10.0f));
    const auto text = juce::String ("<Parameters>") + GetParam().children + "</Parameters>";

    ASSERT_TRUE (store.loadText ("old", text));

    EXPECT_NEAR (processor.apvts.getRawParameterValue ("volume")->load(), GetParam().volumeDb, 0.01);
}

// The old gain is a factor and the volume is in dB: 20 * log10(0.5) is -6.02, while 2.0 would be
// +6.02 and stops at 0. Zero and negative factors have no logarithm and go to the floor of -36. A
// volume in the same patch wins over the old gain.
INSTANTIATE_TEST_SUITE_P (
    Cases, PatchLegacyOutputGain,
    ::testing::Values (GainCase { R"(<PARAM id="outputGain" value="0.5"/>)", -6.0206 },
                       GainCase { R"(<PARAM id="outputGain" value="2.0"/>)", 0.0 },   // clamped to 0 dB
                       GainCase { R"(<PARAM id="outputGain" value="0"/>)", -36.0 },
                       GainCase { R"(<PARAM id="outputGain" value="-1"/>)", -36.0 },
                       GainCase { R"(<PARAM id="outputGain" value="0.001"/>)", -36.0 }, // -60 dB raised to the floor
                       GainCase { R"(<PARAM id="outputGain"/>)", -36.0 },             // no value reads as 0
                       GainCase { R"(<PARAM id="outputGain" value="0.5"/><PARAM id="volume" value="-3"/>)", -3.0 },
                       GainCase { R"(<PARAM id="other" value="0.5"/>)", -10.0 }));    // nothing to convert
