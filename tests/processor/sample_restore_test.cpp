// SPDX-License-Identifier: GPL-3.0-or-later
// The processor's side of sample loading: what a load records, and how a state or patch
// that names a sample finds it again (path first, then the copy), or records it as missing.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "support/TestSamples.h"

#include <unistd.h>

namespace
{
// Below the test's own home, which no other build's test run shares.
juce::File scratchFolder (const juce::String& name)
{
    // The test name keeps tests apart and the process id keeps parallel runs of the same test
    // apart.
    auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getChildFile ("restore-" + name + "-" + juce::String ((int) getpid()));
    // A process id can come round again, so leftovers of a run that never reached its TearDown are
    // cleared before use.
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

// A sample file of its own at `file`, so that loads can be told apart by path.
juce::File sampleAt (const juce::File& file, double seconds = 1.0)
{
    // Copying does not create the target's folder, and some callers name a file in a folder that
    // does not exist yet.
    file.getParentDirectory().createDirectory();
    // An ASSERT cannot be used here because it returns without a value; a failed copy is recorded
    // and the test goes on.
    EXPECT_TRUE (quilltest::pulseSample (44100.0, seconds, 1).copyFileTo (file));
    return file;
}

// Tests run in parallel processes that share the samples folder: every file a test puts
// there carries the test's name and is removed again.
struct SampleRestore : ::testing::Test
{
    // Members are initialised in the order they are declared: p needs owner, while folder and
    // copyName need tag. Reordering them would read something not yet built.
    std::unique_ptr<QuillProcessor> owner = std::make_unique<QuillProcessor>();
    QuillProcessor& p = *owner;
    const juce::String tag = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    juce::File folder = scratchFolder (tag);
    const juce::String copyName = tag + " 1a2b3c4d.wav";
    // Files placed through inSamplesFolder, to be deleted in TearDown.
    juce::Array<juce::File> shared;

    juce::String stateText (const char* key) const { return p.apvts.state.getProperty (key).toString(); }

    juce::File inSamplesFolder (const juce::String& relative, double seconds = 1.0)
    {
        const auto file = p.samplesFolder().getChildFile (relative);
        // Noted before the file is written, so that a copy that fails halfway is still cleaned up.
        shared.add (file);
        return sampleAt (file, seconds);
    }

    // Runs while the fixture and its processor still exist, so samplesFolder() can still be asked,
    // and also after a failed ASSERT in the test body.
    void TearDown() override
    {
        folder.deleteRecursively();
        for (const auto& f : shared)
            f.deleteFile();
        // Deleting the nested file leaves its folder behind, which carries the test's name. For
        // tests that made no such folder there is nothing to remove.
        p.samplesFolder().getChildFile (tag).deleteRecursively();
    }
};
} // namespace

TEST_F (SampleRestore, ALoadRecordsTheSampleAndItsPath)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    // Set beforehand so that the empty name checked below is the work of the load and not just the
    // initial state.
    p.missingSampleName = "earlier.wav";

    ASSERT_TRUE (p.loadSample (file));
    EXPECT_TRUE (p.sampleLoaded.load());
    // The counter goes from 0 to 1 with the first successful load. The tests below use it to tell
    // a reload from a sample left in place, which the path alone could not show.
    EXPECT_EQ (p.sampleGeneration.load(), 1);
    EXPECT_EQ (p.sampleName, "loop.wav");
    EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
    EXPECT_EQ (stateText ("samplePath"), file.getFullPathName());
    EXPECT_TRUE (p.missingSampleName.isEmpty());
    EXPECT_EQ (p.sampleBuffer.getNumChannels(), 1);
    // One second at 44100 Hz gives 44100 samples, so the buffer holds the file at its own rate.
    EXPECT_EQ (p.sampleBuffer.getNumSamples(), 44100);
    EXPECT_GT (p.grid.sliceCount, 0);
}

TEST_F (SampleRestore, AFailedLoadChangesNothing)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    ASSERT_TRUE (p.loadSample (file));
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not audio");

    // Three ways to fail: a file that is not audio, a file that does not exist, and a folder. They
    // run on the same processor, so each refusal must leave the good sample intact for the next.
    for (const auto& bad : { text, folder.getChildFile ("gone.wav"), folder })
    {
        EXPECT_FALSE (p.loadSample (bad)) << bad.getFullPathName();
        EXPECT_EQ (p.sampleGeneration.load(), 1);
        EXPECT_EQ (p.sampleName, "loop.wav");
        EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
        EXPECT_EQ (stateText ("samplePath"), file.getFullPathName());
    }
}

TEST_F (SampleRestore, BothNamesEmptyLeavesEverythingAsItWas)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    ASSERT_TRUE (p.loadSample (file));
    // Has to come after the load, which clears the name.
    p.missingSampleName = "kept.wav";

    p.restoreSample ({}, {});
    EXPECT_EQ (p.sampleGeneration.load(), 1);
    EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
    EXPECT_EQ (p.missingSampleName, "kept.wav");
}

TEST_F (SampleRestore, TheSampleAlreadyInPlaceIsNotReloaded)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    // The copy really exists, so a needless reload from it would succeed and show in the counter.
    const auto copy = inSamplesFolder (copyName);

    ASSERT_TRUE (p.loadSample (file));
    p.restoreSample ({}, file.getFullPathName());
    p.restoreSample (copyName, file.getFullPathName());
    EXPECT_EQ (p.sampleGeneration.load(), 1) << "the path is the one loaded";

    ASSERT_TRUE (p.loadSample (copy));
    // This path leads nowhere, yet nothing is loaded: the copy's own path is the current one, and
    // the counter stays at the 2 reached by the explicit load.
    p.restoreSample (copyName, folder.getChildFile ("elsewhere.wav").getFullPathName());
    EXPECT_EQ (p.sampleGeneration.load(), 2) << "the copy is the one loaded";
}

TEST_F (SampleRestore, ThePathComesFirstThenTheCopy)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    // Half the length of the source, so the sample count tells which was loaded: 22050 for the
    // copy, 44100 for the source.
    const auto copy = inSamplesFolder (copyName, 0.5);

    p.restoreSample (copyName, file.getFullPathName());
    EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
    EXPECT_EQ (stateText ("sampleCopy"), copyName);

    // the source has moved away: the copy is loaded and the path now names the copy
    file.deleteFile();
    // A new processor is needed because p still has the source's path as its current sample, and a
    // sample already in place is not looked up again.
    auto fresh = std::make_unique<QuillProcessor>();
    fresh->restoreSample (copyName, file.getFullPathName());
    EXPECT_TRUE (fresh->sampleLoaded.load());
    EXPECT_EQ (fresh->currentSamplePath(), copy.getFullPathName());
    EXPECT_EQ (fresh->apvts.state.getProperty ("samplePath").toString(), copy.getFullPathName());
    EXPECT_EQ (fresh->apvts.state.getProperty ("sampleCopy").toString(), copyName);
    EXPECT_EQ (fresh->sampleBuffer.getNumSamples(), 22050);
    EXPECT_TRUE (fresh->missingSampleName.isEmpty());
}

TEST_F (SampleRestore, NothingFoundRecordsTheMissingNameAndKeepsTheSample)
{
    const auto file = sampleAt (folder.getChildFile ("loop.wav"));
    ASSERT_TRUE (p.loadSample (file));

    struct Case
    {
        juce::String copy, path, missing;
    };
    // The missing name is the file name of the path if there is one, otherwise the copy's name.
    // The first row has both and reports gone.wav; the second has no path and reports the copy.
    const Case cases[] = {
        { "gone 00000000.wav", folder.getChildFile ("gone.wav").getFullPathName(), "gone.wav" },
        { "gone 00000000.wav", {}, "gone 00000000.wav" },
        { {}, folder.getChildFile ("sub").getChildFile ("away.aif").getFullPathName(), "away.aif" },
        { {}, folder.getFullPathName(), folder.getFileName() }, // a folder is no sample
    };

    for (const auto& c : cases)
    {
        p.restoreSample (c.copy, c.path);
        EXPECT_EQ (p.missingSampleName, c.missing) << c.copy << " | " << c.path;
        EXPECT_EQ (p.sampleGeneration.load(), 1);
        EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
    }

    // a later successful load clears it
    ASSERT_TRUE (p.loadSample (file));
    EXPECT_TRUE (p.missingSampleName.isEmpty());
}

TEST_F (SampleRestore, ACopyNameThatIsNotAPlainFileNameFindsNothing)
{
    // the names come from state and patch files anyone may hand the plug-in
    const auto outside = inSamplesFolder ("../" + tag + " outside.wav");
    // Lies inside the samples folder but one level down, which a plain file name cannot express.
    const auto nested = inSamplesFolder (tag + "/nested.wav");

    // A step up, a subfolder, an absolute path, and the two names that stand for folders.
    const juce::StringArray names { "../" + tag + " outside.wav", tag + "/nested.wav", outside.getFullPathName(), ".", ".." };
    // With the file known to exist, a failed restore is due to the form of the name and not to an
    // absent file.
    ASSERT_TRUE (nested.existsAsFile());

    for (const auto& name : names)
    {
        p.restoreSample (name, {});
        EXPECT_FALSE (p.sampleLoaded.load()) << name;
        EXPECT_EQ (p.missingSampleName, name);
        // The refused name is reported as missing but must not be stored in the state, where a
        // later save would carry it on.
        EXPECT_NE (stateText ("sampleCopy"), name);
    }
}

TEST_F (SampleRestore, AStateThatNamesASampleLoadsIt)
{
    // The characters in this name have to be escaped in XML, so the path is only found if it
    // survives writing and parsing unchanged.
    const auto file = sampleAt (folder.getChildFile ("loop & <friends>.wav"));

    juce::XmlElement root ("Parameters");
    root.setAttribute ("samplePath", file.getFullPathName());
    // This entry has an id but no value, and must not keep the sample from being loaded.
    root.createNewChildElement ("PARAM")->setAttribute ("id", "glide");
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (root, blob);

    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_TRUE (p.sampleLoaded.load());
    EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());

    // a state that names no sample leaves the loaded one in place
    juce::MemoryBlock bare;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("Parameters"), bare);
    p.setStateInformation (bare.getData(), (int) bare.getSize());
    EXPECT_EQ (p.sampleGeneration.load(), 1);
    EXPECT_EQ (p.currentSamplePath(), file.getFullPathName());
}
