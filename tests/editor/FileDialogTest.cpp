// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a real display: opened as a top-level window, and loading a sample through
// the file dialog (JUCE's own dialog, which it uses where neither zenity nor kdialog is
// installed). Runs on a display (a virtual one when none is set).
#include "EditorTestSupport.h"
#include "support/TolerateXErrors.h"

namespace
{
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
        if (auto* deeper = findChild<Type> (*child))
            return deeper;
    }
    return nullptr;
}

juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == text)
            return b;
        if (auto* deeper = findButton (*child, text))
            return deeper;
    }
    return nullptr;
}

juce::FileChooserDialogBox* openDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            return box;
    return nullptr;
}

class OnScreen : public edtest::EditorFixture
{
protected:
    // JUCE's native chooser is zenity or kdialog where either is on the PATH; without them it
    // shows its own dialog, which is the one these tests drive.
    void SetUp() override
    {
        quilltest::tolerateXErrors();
        previousPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        setenv ("PATH", home.scratch ("no-dialog-programs").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override { setenv ("PATH", previousPath.toRawUTF8(), 1); }

    juce::String previousPath;

    bool waitFor (const std::function<bool()>& done, int ms = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (! done() && juce::Time::getMillisecondCounter() < end)
            dispatch (10);
        return done();
    }
};

TEST_F (OnScreen, TheWindowOpensOnTheDesktopAtItsSize)
{
    auto& ed = open();
    ed.addToDesktop (0);
    ed.setVisible (true);
    ASSERT_NE (ed.getPeer(), nullptr);
    EXPECT_TRUE (waitFor ([&] { return ed.isShowing(); }));
    EXPECT_EQ (ed.getWidth(), 960);
    EXPECT_EQ (ed.getHeight(), 819);
    // The virtual display is 1920 x 1200: the largest size shrinks to its usable height.
    EXPECT_EQ (ed.getConstrainer()->getMaximumHeight(), 1170);
    EXPECT_EQ (ed.getConstrainer()->getMaximumWidth(), 1371);

    ed.setSize (800, 682);
    EXPECT_DOUBLE_EQ ((double) processor->apvts.state.getProperty ("uiScale"), 1.25);
    tick();
    dispatch (50);
    ed.removeFromDesktop();
}

TEST_F (OnScreen, TheFileDialogLoadsTheChosenSample)
{
    auto& ed = open();
    ed.addToDesktop (0);
    ed.setVisible (true);
    const auto file = quilltest::pulseSample (48000.0, 2.0, 2);

    for (auto* trigger : { static_cast<juce::Component*> (&ed.loadButton), static_cast<juce::Component*> (&ed.waveform) })
    {
        const auto generation = processor->sampleGeneration.load();
        if (trigger == &ed.loadButton)
            ed.loadButton.triggerClick();
        else
            ed.waveform.onEmptyClick();

        ASSERT_TRUE (waitFor ([] { return openDialog() != nullptr; }));
        auto* box = openDialog();
        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        ASSERT_NE (browser, nullptr);
        browser->setRoot (file.getParentDirectory());
        browser->setFileName (file.getFileName());
        auto* openButton = findButton (*box, "Open");
        ASSERT_NE (openButton, nullptr);
        openButton->triggerClick();

        EXPECT_TRUE (waitFor ([&] { return processor->sampleGeneration.load() != generation; }));
        EXPECT_EQ (processor->sampleName.get(), file.getFileName());
        EXPECT_EQ (ed.waveform.seenGeneration, processor->sampleGeneration.load());
        EXPECT_TRUE (waitFor ([] { return openDialog() == nullptr; }));
    }
    ed.removeFromDesktop();
}

TEST_F (OnScreen, ACancelledDialogKeepsTheSample)
{
    auto& ed = open();
    ASSERT_TRUE (loadPulse());
    const auto name = processor->sampleName.get();
    ed.addToDesktop (0);
    ed.setVisible (true);
    ed.loadFile();
    ASSERT_TRUE (waitFor ([] { return openDialog() != nullptr; }));
    auto* cancel = findButton (*openDialog(), "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    EXPECT_TRUE (waitFor ([] { return openDialog() == nullptr; }));
    dispatch (50);
    EXPECT_EQ (processor->sampleName.get(), name);
    ed.removeFromDesktop();
}
} // namespace
