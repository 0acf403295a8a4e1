// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScopedTestHome.h"
#include "StoreTestProcessor.h"
#include "kit/ui/PresetStore.h"
#include "support/ScopedFifo.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using brume::ui::PresetStore;

namespace
{
// Runs PresetStore against real patch files: name cleaning, saving, loading, going to init, the
// shipped texts, and the move from an older folder layout. The usual path is to set parameters on
// the processor, save or load through the store, then read values back from the processor and
// files from the disk. The processor's state tree is shared by test and store, so a change made by
// one is seen by the other. LegacyMigration builds on the same fixture but writes old-style files
// first, because a store looks for them only once, the first time its patch folder is needed.
class PresetStoreFiles : public ::testing::Test
{
protected:
    ScopedTestHome testHome;
    StoreTestProcessor processor;
    // Built from processor.apvts, so the processor must be declared above it. Members are
    // destroyed in reverse order, which ends the store while the processor is still alive.
    PresetStore store { processor.apvts, "storetest" };
    // Needs the folder path from the store, so it has to stay below it. As the last member it is
    // also the first to be destroyed.
    ScopedPluginFolder scoped { store.pluginFolder() };

    // Goes through pluginFolder() and not folder(), because folder() performs the one-time
    // migration. Tests can therefore prepare or inspect files here without setting it off.
    juce::File patches() const { return store.pluginFolder().getChildFile ("patches"); }
};

// Lists three parameters and leaves out amount, windows and lfo2Uni, so a load can show what
// happens to absent ones. Its presetName is unlike the names the tests pass in, which shows which
// of the two wins.
const char* const smallPatch = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters presetName="other" lfoAssign="cutoff:1">
  <PARAM id="cutoff" value="440.0"/>
  <PARAM id="mode" value="3"/>
  <PARAM id="enabled" value="1"/>
</Parameters>)";
} // namespace

//==============================================================================
struct CleanCase
{
    // Read as UTF-8 by the test, while expected goes through the plain juce::String constructor,
    // which takes ASCII only. Keep expected in ASCII.
    const char* input;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// CleanCase. Without it a failing case would be shown as the raw bytes of two pointers.
void PrintTo (const CleanCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class CleanName : public ::testing::TestWithParam<CleanCase> {};

TEST_P (CleanName, GivesTheExpectedRelativeName)
{
    EXPECT_EQ (PresetStore::cleanName (juce::String::fromUTF8 (GetParam().input)), juce::String (GetParam().expected));
}

// The inputs are C++ literals: "pad\\one" holds one backslash and "./x\\\\y" holds two, so the
// latter also covers a doubled separator. In the last case " warm : one " loses its colon, which
// leaves two spaces side by side, and only the outer spaces are trimmed: "warm  one".
INSTANTIATE_TEST_SUITE_P (
    Cases, CleanName,
    ::testing::Values (
        CleanCase { "  bass/../pad\\one?  ", "bass/pad/one" }, // separator, trimming, "?" and ".." dropped
        CleanCase { "/", "" },
        CleanCase { "..", "" },
        CleanCase { ".", "" },
        CleanCase { "?*<>|\"", "" },                        // nothing a file name can hold
        CleanCase { "a//b/", "a/b" },                       // empty pieces vanish
        CleanCase { " kick drum ", "kick drum" },           // inner spaces stay
        CleanCase { "./x\\\\y", "x/y" },
        CleanCase { "pads/ warm : one ", "pads/warm  one" })); // ":" removed, inner spaces kept

TEST_F (PresetStoreFiles, SaveWithANameThatCleansToNothingWritesNothing)
{
    for (const auto* name : { "", "/", "..", "  ", "???" })
    {
        EXPECT_FALSE (store.save (name)) << name;
    }

    // A patches folder that was never made passes, and so does an empty one. The children are
    // counted only if the folder exists.
    EXPECT_FALSE (patches().exists() && patches().getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    EXPECT_EQ (store.current(), "init");
}

TEST_F (PresetStoreFiles, SaveIntoASubFolderCreatesItAndBecomesCurrent)
{
    // Nothing here makes the drums folder beforehand, so the save itself has to create it. The
    // slash in the name becomes a folder level: "drums/kick" ends up as patches/drums/kick.patch.
    ASSERT_TRUE (store.save ("drums/kick"));

    EXPECT_TRUE (patches().getChildFile ("drums").isDirectory());
    EXPECT_TRUE (patches().getChildFile ("drums").getChildFile ("kick.patch").existsAsFile());
    EXPECT_EQ (store.current(), "drums/kick");
    EXPECT_EQ (store.fileFor ("drums/kick"), patches().getChildFile ("drums/kick.patch"));
}

TEST_F (PresetStoreFiles, SaveAndLoadBringEveryParameterBack)
{
    processor.set ("cutoff", 1234.5f);
    processor.set ("amount", 42.0f);
    processor.set ("windows", 100.0f);
    processor.set ("mode", 3.0f);
    processor.set ("enabled", 1.0f);
    processor.set ("lfo2Uni", 1.0f);
    ASSERT_TRUE (store.save ("round"));

    // Moves the parameters away from the saved values. Without this step, and the check that
    // amount really went to 0, a load that did nothing would still pass.
    store.loadInit();
    ASSERT_FLOAT_EQ (processor.value ("amount"), 0.0f);

    ASSERT_TRUE (store.load ("round"));
    EXPECT_NEAR (processor.value ("cutoff"), 1234.5f, 0.01f);
    EXPECT_FLOAT_EQ (processor.value ("amount"), 42.0f);
    EXPECT_FLOAT_EQ (processor.value ("windows"), 100.0f);
    EXPECT_FLOAT_EQ (processor.value ("mode"), 3.0f);
    EXPECT_FLOAT_EQ (processor.value ("enabled"), 1.0f);
    EXPECT_FLOAT_EQ (processor.value ("lfo2Uni"), 1.0f);
    EXPECT_EQ (store.current(), "round");
}

TEST_F (PresetStoreFiles, SavedFileIsTheStateTextWithoutEditorAttributes)
{
    // A reference to the live tree, so the checks at the end see what the save left behind in it.
    auto& state = processor.apvts.state;
    state.setProperty ("uiScale", 1.5, nullptr);
    state.setProperty ("editorSize", "640 546", nullptr);
    state.setProperty ("editorWidth", 640, nullptr);
    // The control for the three editor properties above: a save that dropped every property of the
    // root would pass their checks but fail on this one.
    state.setProperty ("keepMe", "yes", nullptr);

    juce::ValueTree seen;
    store.beforeSave = [&seen] (juce::ValueTree& t)
    {
        // A ValueTree is a shared handle, so this refers to the very tree being saved and does not
        // copy it. The attribute set next must turn up in the file, which proves that the hook
        // runs before the text is written.
        seen = t;
        t.setProperty ("fromHook", 7, nullptr);
    };

    ASSERT_TRUE (store.save ("plain"));
    const auto text = store.fileFor ("plain").loadFileAsString();

    EXPECT_TRUE (text.startsWith ("<?xml"));
    // Loading a file as a string leaves line ends as they are, so this pins the bytes on the disk.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.contains ("uiScale"));
    EXPECT_FALSE (text.contains ("editorSize"));
    EXPECT_FALSE (text.contains ("editorWidth"));

    const auto xml = juce::parseXML (text);
    // parseXML gives a null pointer for text it can't parse, so the test must stop here before the
    // pointer is used.
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "Parameters");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "plain");
    EXPECT_EQ (xml->getStringAttribute ("keepMe"), "yes");
    EXPECT_EQ (xml->getIntAttribute ("fromHook"), 7);
    // One child element for each parameter, whether or not it was moved from its default.
    EXPECT_EQ (xml->getNumChildElements(), (int) processor.getParameters().size());

    // The hook worked on a copy: the live state keeps its editor scale and gets no hook attribute.
    EXPECT_FALSE (seen.hasProperty ("uiScale"));
    EXPECT_TRUE (state.hasProperty ("uiScale"));
    EXPECT_FALSE (state.hasProperty ("fromHook"));
}

TEST_F (PresetStoreFiles, SavingAgainReplacesThePatch)
{
    processor.set ("amount", 10.0f);
    ASSERT_TRUE (store.save ("same"));
    processor.set ("amount", 20.0f);
    ASSERT_TRUE (store.save ("same"));
    // A third value tells the outcomes apart: after the load, 10 would mean the second save was
    // lost, 30 that the load did nothing, and only 20 is right.
    processor.set ("amount", 30.0f);

    ASSERT_TRUE (store.load ("same"));
    EXPECT_FLOAT_EQ (processor.value ("amount"), 20.0f);
}

TEST_F (PresetStoreFiles, LoadingTextSetsListedParametersAndLeavesTheOthers)
{
    // Neither parameter is in smallPatch and both are moved off their default of 0, so "kept" (55)
    // and "reset" (0) can't be confused.
    processor.set ("amount", 55.0f);
    processor.set ("lfo2Uni", 1.0f);
    juce::ValueTree hooked;
    store.afterLoad = [&hooked] (const juce::ValueTree& t) { hooked = t; };

    ASSERT_TRUE (store.loadText ("given", smallPatch));

    EXPECT_NEAR (processor.value ("cutoff"), 440.0f, 0.01f);
    EXPECT_FLOAT_EQ (processor.value ("mode"), 3.0f);
    EXPECT_FLOAT_EQ (processor.value ("enabled"), 1.0f);
    EXPECT_FLOAT_EQ (processor.value ("amount"), 55.0f); // absent: unchanged
    EXPECT_FLOAT_EQ (processor.value ("lfo2Uni"), 0.0f); // absent "Uni": back to its default
    EXPECT_EQ (store.current(), "given");                // the name given, not the text's presetName
    // lfoAssign is an attribute of the root and not a PARAM element. It reaches the plugin through
    // the tree handed to afterLoad.
    EXPECT_EQ (hooked.getProperty ("lfoAssign").toString(), "cutoff:1");
}

TEST_F (PresetStoreFiles, TextThatIsNotXmlChangesNothing)
{
    processor.set ("amount", 12.0f);
    store.setCurrent ("before");
    bool hooked = false;
    store.afterLoad = [&hooked] (const juce::ValueTree&) { hooked = true; };

    // The last text has a complete PARAM but no closing root tag. Since amount must stay at 12, no
    // value may be applied until the whole text has parsed.
    for (const auto* text : { "", "not xml at all", "<Parameters><PARAM id=\"amount\" value=\"3\"/>" })
    {
        EXPECT_FALSE (store.loadText ("broken", text)) << text;
    }

    EXPECT_FLOAT_EQ (processor.value ("amount"), 12.0f);
    EXPECT_EQ (store.current(), "before");
    EXPECT_FALSE (hooked);
}

TEST_F (PresetStoreFiles, ValuesThatAreNotNumbersAreSkipped)
{
    processor.set ("amount", 12.0f);
    // The load as a whole still succeeds: a bad value costs only its own parameter. Here cutoff
    // was never set, so it stays at its default of 5000.
    ASSERT_TRUE (store.loadText ("odd", R"(<Parameters><PARAM id="amount" value="nan"/><PARAM id="cutoff" value="inf"/></Parameters>)"));
    EXPECT_FLOAT_EQ (processor.value ("amount"), 12.0f);
    EXPECT_FLOAT_EQ (processor.value ("cutoff"), 5000.0f);
}

TEST_F (PresetStoreFiles, LoadingAMissingPatchOrAFolderFails)
{
    processor.set ("amount", 12.0f);
    EXPECT_FALSE (store.load ("nowhere"));

    // A folder that carries the patch extension: the path exists, so a load that tested only for
    // existence would go on to read it.
    patches().getChildFile ("dir.patch").createDirectory();
    EXPECT_FALSE (store.load ("dir"));
    EXPECT_FLOAT_EQ (processor.value ("amount"), 12.0f);
    EXPECT_EQ (store.current(), "init");
}

// Patches made by someone else: texts the XML parser must never see, and patch files that are
// a pipe, a device or far too large. Each load fails at once and changes nothing.
TEST_F (PresetStoreFiles, HostileTextsAndFilesChangeNothing)
{
    processor.set ("amount", 12.0f);
    store.setCurrent ("before");
    bool hooked = false;
    store.afterLoad = [&hooked] (const juce::ValueTree&) { hooked = true; };

    // 30000 nested elements, each of which would cost a recursive parser another level of stack.
    const juce::String deep = juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000);
    // Each text also carries amount = 3, so one that got through would show as a value other than
    // 12. The last is well formed, yet a processing instruction inside the root is enough to have
    // it refused.
    const juce::String texts[] = {
        R"(<!DOCTYPE Parameters [<!ENTITY a "&a;">]><Parameters presetName="&a;"><PARAM id="amount" value="3"/></Parameters>)",
        "<Parameters><PARAM id=\"amount\" value=\"3\"/>" + deep + "</Parameters>",
        R"(<Parameters><PARAM id="amount" value="3"/><A/<?x?>></Parameters>)",
        R"(<?xml version="1.0"?><Parameters><?x?><PARAM id="amount" value="3"/></Parameters>)",
    };
    // The message is cut to 60 characters because the nested text alone runs to 210000.
    for (const auto& text : texts)
        EXPECT_FALSE (store.loadText ("hostile", text)) << text.substring (0, 60);

    ASSERT_TRUE (patches().createDirectory());
    // Opening a pipe for reading normally waits until something opens it for writing, so a load
    // that simply opened it would hang.
    quilltest::ScopedFifo fifo (patches().getChildFile ("pipe.patch"));
    ASSERT_TRUE (fifo.made);
    // Reading /dev/zero never reaches an end, so a load that read until the end of the file would
    // not return.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (patches().getChildFile ("zero.patch"), true));
    const auto big = patches().getChildFile ("big.patch");
    {
        // The inner scope closes the stream, which writes out its buffer, before the file is
        // loaded below.
        juce::FileOutputStream out (big);
        out << "<Parameters presetName=\"";
        // 65536 characters, written 80 times, make 5242880 bytes. The text is otherwise a
        // well-formed patch, so its size is the reason for refusal.
        const juce::String line (juce::String::repeatedString ("x", 1 << 16));
        for (int i = 0; i < 80; ++i) // 5 MiB
            out << line;
        out << "\"><PARAM id=\"amount\" value=\"3\"/></Parameters>";
    }
    for (const auto* name : { "pipe", "zero", "big" })
    {
        // Starts as true so that a load that never ran, or never returned, also fails the check
        // below.
        bool loaded = true;
        EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { loaded = store.load (name); })) << name;
        EXPECT_FALSE (loaded) << name;
    }

    EXPECT_FLOAT_EQ (processor.value ("amount"), 12.0f);
    EXPECT_EQ (store.current(), "before");
    EXPECT_FALSE (hooked);
}

TEST_F (PresetStoreFiles, InitSetsDefaultsAndHandsAnEmptyInitTree)
{
    processor.set ("cutoff", 100.0f);
    processor.set ("windows", 7.0f);
    processor.set ("mode", 0.0f);
    processor.set ("enabled", 1.0f);
    juce::ValueTree hooked;
    store.afterLoad = [&hooked] (const juce::ValueTree& t) { hooked = t; };

    store.loadInit();

    // Compares normalised values, so one loop serves every kind of parameter.
    for (auto* p : processor.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (32);
    EXPECT_EQ (store.current(), "init");
    // The tree type is what marks an init: afterLoad gets "init" with nothing in it, where a saved
    // patch has a "Parameters" root.
    EXPECT_TRUE (hooked.hasType ("init"));
    EXPECT_EQ (hooked.getNumChildren(), 0);
    EXPECT_EQ (hooked.getNumProperties(), 0);
}

TEST_F (PresetStoreFiles, CurrentIsInitUntilANameIsSet)
{
    EXPECT_EQ (store.current(), "init");
    store.setCurrent ("x/y");
    // The name lives in the processor's state, under the same presetName attribute that a saved
    // patch carries.
    EXPECT_EQ (processor.apvts.state.getProperty ("presetName").toString(), "x/y");
    EXPECT_EQ (store.current(), "x/y");
}

TEST_F (PresetStoreFiles, FactoryIndicesLoadTheShippedTextsOrInit)
{
    static const char* const broken = "<<<";
    store.shipped = { { "first", smallPatch }, { "second", broken } };
    // "init" takes index 0, which shifts the shipped texts by one: index 1 is shipped[0] and index
    // 2 is the broken text.
    EXPECT_EQ (store.factoryNames(), juce::StringArray ({ "init", "first", "second" }));

    store.loadFactory (1);
    EXPECT_EQ (store.current(), "first");
    EXPECT_NEAR (processor.value ("cutoff"), 440.0f, 0.01f);

    // A text that does not load, index 0 and indices past the list all give init.
    for (int index : { 2, 0, 3, -1 })
    {
        // Moved away from the default in each round. After the first round the current name is
        // already "init", so from then on this value is what proves that the round did something.
        processor.set ("cutoff", 440.0f);
        store.loadFactory (index);
        EXPECT_EQ (store.current(), "init") << index;
        EXPECT_FLOAT_EQ (processor.value ("cutoff"), 5000.0f) << index;
    }
}

TEST_F (PresetStoreFiles, FoldersLiveUnderTheUsersApplicationData)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    EXPECT_EQ (store.pluginFolder(), appData.getChildFile ("brumeworks/storetest"));
    EXPECT_EQ (store.folder(), store.pluginFolder().getChildFile ("patches"));

    // Tests run against a temporary home, never the real one.
    EXPECT_TRUE (store.pluginFolder().isAChildOf (testHome.home));
}

//==============================================================================
// Legacy migration: "presets" becomes "patches" once, and old extensions become ".patch".
class LegacyMigration : public PresetStoreFiles
{
protected:
    juce::File presets() const { return store.pluginFolder().getChildFile ("presets"); }

    // Makes the parent folders first, so a test can name a deep path such as deep/er/x.kvtpreset
    // in one step.
    static void write (const juce::File& f, const juce::String& text)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }
};

TEST_F (LegacyMigration, PresetsFolderBecomesPatchesWithNewExtensions)
{
    write (presets().getChildFile ("a.preset"), "a");
    write (presets().getChildFile ("sub/b.kvtpreset"), "b");
    write (presets().getChildFile ("sub/readme.txt"), "r");
    // pluginFolder() has already been called several times by now, which shows that asking for
    // that path doesn't start the migration.
    ASSERT_FALSE (store.legacyMoved);

    const auto folder = store.folder();

    EXPECT_TRUE (store.legacyMoved);
    EXPECT_FALSE (presets().exists());
    EXPECT_EQ (folder.getChildFile ("a.patch").loadFileAsString(), "a");
    EXPECT_EQ (folder.getChildFile ("sub/b.patch").loadFileAsString(), "b");
    // Files with other extensions move along with the folder but keep their names.
    EXPECT_TRUE (folder.getChildFile ("sub/readme.txt").existsAsFile());
    EXPECT_FALSE (folder.getChildFile ("a.preset").exists());
}

TEST_F (LegacyMigration, WithBothFoldersOnlyFilesInPatchesAreRenamed)
{
    write (presets().getChildFile ("old.preset"), "old");
    write (patches().getChildFile ("inside.preset"), "inside");
    write (patches().getChildFile ("deep/er/x.kvtpreset"), "x");

    store.folder();

    // Once patches exists, presets is left whole and not merged into it. Only the extensions
    // inside patches are changed, at any depth.
    EXPECT_TRUE (presets().getChildFile ("old.preset").existsAsFile());
    EXPECT_FALSE (patches().getChildFile ("old.patch").exists());
    EXPECT_EQ (patches().getChildFile ("inside.patch").loadFileAsString(), "inside");
    EXPECT_EQ (patches().getChildFile ("deep/er/x.patch").loadFileAsString(), "x");
}

TEST_F (LegacyMigration, AnExistingPatchOfTheSameNameIsNotReplaced)
{
    write (patches().getChildFile ("pad.patch"), "new");
    write (patches().getChildFile ("pad.preset"), "old");

    store.folder();

    // The rename gives way to the existing patch and the old file keeps its old name, so neither
    // content is lost.
    EXPECT_EQ (patches().getChildFile ("pad.patch").loadFileAsString(), "new");
    EXPECT_TRUE (patches().getChildFile ("pad.preset").existsAsFile());
}

TEST_F (LegacyMigration, RunsOnlyOnTheFirstCall)
{
    // An empty patches folder gives the first folder() call nothing to rename, yet that call still
    // uses up the store's one check.
    patches().createDirectory();
    store.folder();
    write (patches().getChildFile ("late.preset"), "late");

    store.folder();
    // fileFor() also leads into the patch folder, so it must not repeat the check either.
    store.fileFor ("x");

    EXPECT_TRUE (patches().getChildFile ("late.preset").existsAsFile());

    // A new store checks again.
    PresetStore another (processor.apvts, "storetest");
    // The "already done" mark belongs to one store object and not to the process or the disk, so a
    // second store on the same folder renames the late file.
    another.folder();
    EXPECT_TRUE (patches().getChildFile ("late.patch").existsAsFile());
}

TEST_F (LegacyMigration, ALoadOfAMigratedPatchWorks)
{
    write (presets().getChildFile ("legacy.preset"), smallPatch);
    // No folder() call comes first: load() itself has to run the migration before it looks for
    // legacy.patch.
    ASSERT_TRUE (store.load ("legacy"));
    EXPECT_NEAR (processor.value ("cutoff"), 440.0f, 0.01f);
}
