// SPDX-License-Identifier: GPL-3.0-or-later
// What the window does with the patch bar, the palette panel and the update link: the reset
// that leaves no LFO attachment, the signature opening and closing the palette, the light and
// dark switch refilling it, palette entries recolouring the window, and the link appearing
// when a (loopback) version feed names a newer version.
#include "EditorTestSupport.h"
#include "editor/Clr.h"
#include "editor/UpdateSettings.h"
#include "kit/ui/UiTestSupport.h"
#include "kit/updates/LoopbackServer.h"

using edtest::rawParam;
using edtest::setParam;

namespace
{
// Token rows of the palette panel.
constexpr int paperToken = 0, keyInkToken = 2, tealToken = 5;

// The feed's answer: 200 with body.
updatestest::Answer ok (const std::string& body)
{
    updatestest::Answer a;
    a.body = body;
    return a;
}

class EditorActions : public edtest::EditorFixture
{
};

TEST_F (EditorActions, TheBarsResetLeavesNoLfoAttachmentAndTheAudioThreadRestoresTheDefaults)
{
    auto& ed = open();
    processor->lfoBank.setAssignmentsFromText ("filterFreq:1 grainSize:2 loopStart:3");
    processor->storeLfoLinks();
    setParam (*processor, "filterFreq", 300.0f);
    setParam (*processor, "glide", 1.5f);
    render (1);
    ASSERT_FALSE (processor->stateProperty ("lfoAssign").toString().isEmpty());

    ASSERT_TRUE (ed.presetBar.showReset);
    ASSERT_TRUE (ed.presetBar.resetButton.isVisible());
    EXPECT_TRUE (ed.presetBar.resetButton.getTooltip().isEmpty());
    EXPECT_GT (ed.presetBar.resetButton.getX(), ed.presetBar.saveButton.getRight());

    ed.presetBar.resetButton.onClick();
    EXPECT_TRUE (processor->lfoBank.assignments().empty());
    EXPECT_TRUE (processor->stateProperty ("lfoAssign").toString().isEmpty());
    EXPECT_TRUE (processor->resetRequested.load());

    render (1);
    EXPECT_FALSE (processor->resetRequested.load());

    for (const char* id : { "filterFreq", "glide" })
    {
        auto* param = processor->apvts.getParameter (id);
        EXPECT_FLOAT_EQ (param->getValue(), param->getDefaultValue()) << id;
    }

    // The knobs that carried an LFO show none after the next tick.
    tick();
    for (auto* knob : ed.knobs())
        EXPECT_EQ (processor->lfoBank.assignedLfo (knob->paramId), 0) << knob->paramId;
}

TEST_F (EditorActions, TheSaveWindowCoversTheWholeCanvasAndTheStoreRevealsTheSamplesFolder)
{
    auto& ed = open();
    ed.presetBar.askName();
    ASSERT_NE (ed.presetBar.saveWindow, nullptr);
    EXPECT_EQ (ed.presetBar.saveWindow->getParentComponent(), &ed.content);
    EXPECT_EQ (ed.presetBar.saveWindow->getBounds(), ed.content.getLocalBounds());
    EXPECT_TRUE (ed.presetBar.saveWindow->isVisible());

    ASSERT_EQ (ed.presetStore.revealFolders.size(), 1u);
    EXPECT_EQ (ed.presetStore.revealFolders[0].first, "samples");
    EXPECT_EQ (ed.presetStore.revealFolders[0].second, processor->samplesFolder());
}

//==============================================================================
// The palette works on the shared settings file, which must lie below a home of the test's own.
class EditorPalette : public uitest::SettingsFixture
{
protected:
    // Another plug-in of the maker saves a colour into the shared file.
    void saveElsewhere (const juce::String& key, const juce::String& hex)
    {
        juce::PropertiesFile other (brume::ui::Theme::settingsFile(), brume::ui::Theme::settingsOptions());
        other.setValue (key, hex);
        ASSERT_TRUE (other.save());
    }

    void clickSignature (QuillEditor& ed)
    {
        ed.signatureView.mouseDown (uitest::mouseAt (ed.signatureView, 5.0f, 5.0f));
        ed.signatureView.mouseUp (uitest::mouseAt (ed.signatureView, 5.0f, 5.0f));
    }

    quilltest::QuietUpdates quietUpdates;
    std::unique_ptr<QuillProcessor> processor = std::make_unique<QuillProcessor>();
};

TEST_F (EditorPalette, TheSignatureOpensThePanelWithTheSavedColoursAndClosesIt)
{
    QuillEditor ed (*processor);
    ASSERT_FALSE (ed.palettePanel.isVisible());
    EXPECT_EQ (ed.palettePanel.getParentComponent(), &ed.content);

    saveElsewhere ("riso.light.teal", "123abc");
    clickSignature (ed);
    ASSERT_TRUE (ed.palettePanel.isVisible());
    EXPECT_EQ (ed.palettePanel.field (true, tealToken).getText(), "123abc");

    // Opened, it lies above every control.
    const auto& children = ed.content.getChildren();
    const auto at = children.indexOf (&ed.palettePanel);
    for (int i = at + 1; i < children.size(); ++i)
        EXPECT_FALSE (children[i]->isVisible()) << "child " << i << " above the open panel";

    clickSignature (ed);
    EXPECT_FALSE (ed.palettePanel.isVisible());

    // Its close button hides it as well.
    clickSignature (ed);
    ASSERT_TRUE (ed.palettePanel.isVisible());
    ed.palettePanel.closeButton.onClick();
    EXPECT_FALSE (ed.palettePanel.isVisible());
}

TEST_F (EditorPalette, TheLightAndDarkSwitchRefillsThePanel)
{
    QuillEditor ed (*processor);
    clickSignature (ed);
    ASSERT_TRUE (ed.palettePanel.isVisible());
    const auto before = ed.palettePanel.field (false, keyInkToken).getText();

    saveElsewhere ("riso.dark.key ink", "a1b2c3");
    ASSERT_NE (before, "a1b2c3");
    ed.titleView.mouseUp (uitest::mouseAt (ed.titleView, 5.0f, 5.0f));
    ASSERT_FALSE (ed.theme.light);
    EXPECT_EQ (ed.palettePanel.field (false, keyInkToken).getText(), "a1b2c3");
    EXPECT_EQ (Clr::ink, juce::Colour (0xffa1b2c3));
}

TEST_F (EditorPalette, EntriesRecolourTheWindowAtOnce)
{
    QuillEditor ed (*processor);
    ASSERT_TRUE (ed.theme.light);
    clickSignature (ed);

    struct Case
    {
        int token;
        const char* hex;
        std::function<juce::Colour()> shown;
    };
    const Case cases[] = {
        { paperToken, "F0E0D0", [] { return Clr::bg; } },
        { keyInkToken, "203040", [&ed] { return ed.winSyncModeBox.findColour (juce::ComboBox::textColourId); } },
        { tealToken, "00AA11", [] { return Clr::waveFill; } },
    };

    for (const auto& c : cases)
    {
        auto& field = ed.palettePanel.field (true, c.token);
        field.selectAll();
        uitest::typeText (field, c.hex);
        EXPECT_EQ (c.shown(), juce::Colour::fromString (juce::String ("ff") + c.hex)) << c.hex;
    }

    // The painted canvas shows the new paper where no control lies.
    const auto image = uitest::paintComponent (ed, 1.0f);
    EXPECT_LT (uitest::colourDistance (image.getPixelAt (630, 540), juce::Colour (0xfff0e0d0)), 40);
}

//==============================================================================
class EditorUpdateLink : public edtest::EditorFixture
{
protected:
    // The product's settings, fed from a loopback server on a fixed day with a cache of the test.
    void feedFrom (updatestest::LoopbackServer& server)
    {
        auto s = productUpdateSettings();
        s.feedUrl = server.url ("/versions.json");
        s.cacheFile = home.scratch ("cache-" + juce::Uuid().toString()).getChildFile ("updates.json");
        s.today = [] { return (juce::int64) 20500; };
        quietUpdates.share (s);
        ASSERT_TRUE (quietUpdates.updates().waitForThreadToExit (15000));
    }
};

TEST_F (EditorUpdateLink, ShowsInTheFooterWhenTheFeedNamesANewerVersion)
{
    updatestest::LoopbackServer server ({ { "/versions.json", ok (R"({"lowmere": "99.0", "other": "1.0"})") } });
    feedFrom (server);
    auto& ed = open();

    ASSERT_TRUE (ed.updateLink.isVisible());
    EXPECT_EQ (ed.updateLink.getParentComponent(), &ed.content);
    EXPECT_EQ (ed.updateLink.getY(), 520);
    EXPECT_EQ (ed.updateLink.getHeight(), 14);
    EXPECT_EQ (ed.updateLink.getRight(), 640 - 82);
    EXPECT_EQ (server.requests(), 1);

    // The address is kept as text: assigning a juce::URL copies its empty post data through a
    // null pointer, which the undefined-behaviour checks refuse.
    juce::String opened;
    ed.updateLink.openPage = [&opened] (const juce::URL& page) { opened = page.toString (false); };
    ed.updateLink.mouseUp (uitest::mouseAt (ed.updateLink, 4.0f, 4.0f));
    EXPECT_EQ (opened, juce::String (QUILL_MAKER_SITE) + "/downloads/");
}

TEST_F (EditorUpdateLink, StaysHiddenWhenTheFeedNamesThisVersionOrNone)
{
    const std::string bodies[] = { R"({"lowmere": ")" JucePlugin_VersionString R"("})", R"({"other": "9.0"})", "[1, 2]" };

    for (const auto& body : bodies)
    {
        updatestest::LoopbackServer server ({ { "/versions.json", ok (body) } });
        feedFrom (server);
        auto& ed = open();
        ed.updateLink.timerCallback();
        EXPECT_FALSE (ed.updateLink.isVisible()) << body;
        editor.reset();
    }
}
} // namespace
