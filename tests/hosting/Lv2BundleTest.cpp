// SPDX-License-Identifier: GPL-3.0-or-later
// The LV2 bundle as installed and as lilv reads it: the maintainer, the version, and the
// values and labels of every choice and switch.
#include <gtest/gtest.h>

#include "QuillProcessor.h"

namespace
{
// Reads until the child process ends and returns its output. A command that can't start gives an
// empty string, and the exit code is dropped, so callers judge success by the text or by the files
// left behind.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return {};
    return child.readAllProcessOutput();
}

// The bundle is installed once for the whole suite, and the tests share it through the static
// members. They only read the bundle; their dumps go beside it in the same temporary home.
class InstalledLv2 : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        home = juce::File (std::getenv ("QUILL_TEST_HOME")).getChildFile ("installed-" + juce::Uuid().toString());
        home.createDirectory();
        // HOME is replaced for this one command, so the script installs below the temporary folder
        // and the user's own plug-ins stay untouched.
        const auto log = run ({ "/usr/bin/env", "HOME=" + home.getFullPathName(), "bash",
                                juce::File (QUILL_SOURCE_DIR).getChildFile ("scripts/install-plugins.sh").getFullPathName(), QUILL_BUILD_DIR });
        bundle = home.getChildFile (".lv2/quillmere.lv2");
        ASSERT_TRUE (bundle.getChildFile ("dsp.ttl").existsAsFile()) << log;
    }

    static void TearDownTestSuite() { home.deleteRecursively(); }

    static juce::String lv2info (const juce::StringArray& extra = {})
    {
        // LV2_PATH names the folder that holds the bundle, so a copy installed elsewhere can't
        // answer for the URI. Extra options have to come before the URI.
        juce::StringArray command { "/usr/bin/env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName(), "lv2info" };
        command.addArray (extra);
        command.add (JucePlugin_LV2URI);
        return run (command);
    }

    // The scale points of one parameter as the bundle declares them: value and label.
    static std::vector<std::pair<double, juce::String>> scalePoints (const juce::String& id)
    {
        const auto ttl = bundle.getChildFile ("dsp.ttl").loadFileAsString();
        // The line break right after the ID keeps an ID that is only the start of a longer one
        // from matching. The block then runs to the next blank line.
        const auto start = ttl.indexOf ("\nplug:" + id + "\n");
        const auto block = ttl.substring (start + 1, ttl.indexOf (start + 1, "\n\n"));
        std::vector<std::pair<double, juce::String>> points;
        juce::StringArray lines;
        // Cutting at the first scale point drops the parameter's own rdfs:label, which would
        // otherwise be taken for a point's label.
        lines.addLines (block.fromFirstOccurrenceOf ("lv2:scalePoint", false, false));
        juce::String label;
        for (const auto& line : lines)
        {
            const auto text = line.trim();
            // A pair is stored when its value line comes, so each label must stand before its
            // value: label "Off", then value 0, gives (0, "Off").
            if (text.startsWith ("rdfs:label"))
                label = text.fromFirstOccurrenceOf ("\"", false, false).upToLastOccurrenceOf ("\"", false, false);
            else if (text.startsWith ("rdf:value"))
                points.emplace_back (text.fromFirstOccurrenceOf ("rdf:value", false, false).trim().getDoubleValue(), label);
        }
        return points;
    }

    static inline juce::File home, bundle;
};

TEST_F (InstalledLv2, NamesItsMaintainerWithoutAnEmptyMailAddress)
{
    const auto info = lv2info();
    EXPECT_TRUE (info.contains ("Author:            brumeworks")) << info;
    EXPECT_FALSE (info.contains ("Author Email")) << info;
    lv2info ({ "-p", home.getChildFile ("dump.ttl").getFullPathName() });
    // Without this check, a missing or empty dump would pass the next one.
    ASSERT_TRUE (home.getChildFile ("dump.ttl").loadFileAsString().contains ("doap:maintainer"));
    EXPECT_FALSE (home.getChildFile ("dump.ttl").loadFileAsString().contains ("foaf:mbox"));
}

TEST_F (InstalledLv2, CarriesTheReleaseVersion)
{
    const auto dump = home.getChildFile ("version.ttl");
    lv2info ({ "-p", dump.getFullPathName() });
    const auto ttl = dump.loadFileAsString();
    const auto parts = juce::StringArray::fromTokens (QUILL_VERSION_STRING, ".", "");
    ASSERT_EQ (parts.size(), 3);
    // Major and minor share one number: 1.2.3 gives minor version 1002 and micro version 3. The
    // closing " ;" stops 100 from matching 1002.
    EXPECT_TRUE (ttl.contains ("lv2:minorVersion " + juce::String (1000 * parts[0].getIntValue() + parts[1].getIntValue()) + " ;")) << ttl;
    EXPECT_TRUE (ttl.contains ("lv2:microVersion " + juce::String (parts[2].getIntValue()) + " ;")) << ttl;
    EXPECT_TRUE (ttl.contains ("doap:revision \"" QUILL_VERSION_STRING "\"")) << ttl;
}

TEST_F (InstalledLv2, EveryChoiceAndSwitchListsItsLabelsAtItsOwnValues)
{
    QuillProcessor reference;
    int checked = 0;
    for (auto* p : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        juce::StringArray labels;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
            labels = choice->choices;
        else if (dynamic_cast<juce::AudioParameterBool*> (p) != nullptr)
            labels = { p->getText (0.0f, 100), p->getText (1.0f, 100) };
        else
            continue;

        const auto points = scalePoints (ranged->getParameterID());
        // Equal counts must hold before the loop indexes points by label.
        ASSERT_EQ ((int) points.size(), labels.size()) << ranged->getParameterID();
        for (int i = 0; i < labels.size(); ++i)
        {
            // Values are plain indices, not normalised ones: the third choice stands at 2.
            EXPECT_EQ (points[(size_t) i].first, (double) i) << ranged->getParameterID() << " " << labels[i];
            EXPECT_EQ (points[(size_t) i].second, labels[i]) << ranged->getParameterID();
        }
        ++checked;
    }
    // Keeps the test from passing when the loop has skipped nearly every parameter.
    EXPECT_GE (checked, 10);
}
} // namespace
