// SPDX-License-Identifier: GPL-3.0-or-later
// The largest window size follows the display under the mouse.
#include "kit/ui/KeepOnScreen.h"
#include "support/StubProcessor.h"

#include <gtest/gtest.h>

namespace
{
// A resizable editor of 960 x 819 with the limits 480..1600 x 410..1365 and the 640:546 aspect.
struct Window : juce::AudioProcessorEditor
{
    using Nothing = quilltest::StubProcessor;

    // With resizable false the window ends up without a constrainer, the case for the last test.
    explicit Window (Nothing& p, bool resizable = true) : juce::AudioProcessorEditor (p)
    {
        if (resizable)
        {
            setResizable (true, true);
            // The ratio is about 1.172, which fits the start size: 960 / 1.172 is 819.
            getConstrainer()->setFixedAspectRatio (640.0 / 546.0);
            setResizeLimits (480, 410, 1600, 1365);
        }
        else
        {
            setConstrainer (nullptr);
        }
        // The position is away from the origin, so a change of position would be noticed.
        setBounds (20, 30, 960, 819);
    }
};

struct ScreenCase
{
    // Also used in the test's name, where everything but letters and digits becomes an underscore.
    // Names must still differ after that.
    const char* name;
    std::vector<brume::ui::ScreenArea> screens;
    juce::Point<int> mouse;
    // Can differ from the window's size, which shrinks only when it exceeds the maximum.
    int maxW, maxH;       // the constrainer's maximum afterwards
    int width, height;    // the window's size afterwards
};

class KeepOnScreen : public ::testing::TestWithParam<ScreenCase>
{
};

TEST_P (KeepOnScreen, LimitsTheMaximumToTheChosenDisplay)
{
    const auto& c = GetParam();
    // Declared before the window so that it is destroyed after it, since the editor refers to its
    // processor.
    Window::Nothing processor;
    Window window (processor);
    brume::ui::keepOnScreen (window, c.screens, c.mouse);
    EXPECT_EQ (window.getConstrainer()->getMaximumWidth(), c.maxW) << c.name;
    EXPECT_EQ (window.getConstrainer()->getMaximumHeight(), c.maxH) << c.name;
    EXPECT_EQ (window.getWidth(), c.width) << c.name;
    EXPECT_EQ (window.getHeight(), c.height) << c.name;
    EXPECT_EQ (window.getPosition(), juce::Point<int> (20, 30)) << c.name;
}

using juce::Rectangle;
// The expected limits leave 30 units of the display's height free and keep the aspect: 1000 high
// gives 970, and 970 * 640 / 546 is 1137. A width of 800 allows a height of 682, and from that
// height the window's width comes out as 799. The minimum wins on the tiny display. For the mouse
// at 5000, the centre at 2560 is nearer than the one at 640. A display 30 high has nothing left
// after the margin, so the old limits stay.
INSTANTIATE_TEST_SUITE_P (Displays, KeepOnScreen, ::testing::Values (
    ScreenCase { "large", { { Rectangle<int> (0, 0, 2560, 1440), true } }, { 100, 100 }, 1600, 1365, 960, 819 },
    ScreenCase { "a thousand high", { { Rectangle<int> (0, 0, 1920, 1000), true } }, { 100, 100 }, 1137, 970, 960, 819 },
    ScreenCase { "small laptop", { { Rectangle<int> (0, 0, 1280, 770), true } }, { 100, 100 }, 867, 740, 867, 740 },
    ScreenCase { "narrow", { { Rectangle<int> (0, 0, 800, 1400), true } }, { 100, 100 }, 800, 682, 799, 682 },
    ScreenCase { "tiny keeps the minimum", { { Rectangle<int> (0, 0, 300, 200), true } }, { 10, 10 }, 480, 410, 480, 410 },
    ScreenCase { "mouse on the second", { { Rectangle<int> (0, 0, 2560, 1440), true }, { Rectangle<int> (2560, 0, 1280, 770), false } },
                 { 3000, 300 }, 867, 740, 867, 740 },
    ScreenCase { "mouse off every display: nearest centre", { { Rectangle<int> (0, 0, 1280, 770), true }, { Rectangle<int> (1280, 0, 2560, 1440), false } },
                 { 5000, 700 }, 1600, 1365, 960, 819 },
    ScreenCase { "no display", {}, { 0, 0 }, 1600, 1365, 960, 819 },
    ScreenCase { "too short to use", { { Rectangle<int> (0, 0, 1920, 30), true } }, { 5, 5 }, 1600, 1365, 960, 819 }),
    [] (const auto& p) { auto n = std::string (p.param.name); for (auto& ch : n) if (! std::isalnum ((unsigned char) ch)) ch = '_'; return n; });

// Needs a suite name of its own, because GoogleTest does not let plain tests share a suite with a
// fixture class.
TEST (KeepOnScreenWithoutConstrainer, LeavesTheWindowAlone)
{
    Window::Nothing processor;
    Window window (processor, false);
    // The same tiny display cuts a window with a constrainer down to 480 x 410; here the size must
    // stay.
    brume::ui::keepOnScreen (window, { { juce::Rectangle<int> (0, 0, 300, 200), true } }, { 10, 10 });
    EXPECT_EQ (window.getWidth(), 960);
    EXPECT_EQ (window.getHeight(), 819);
}
} // namespace
