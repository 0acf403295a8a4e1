// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include <algorithm>
#include <array>
#include "kit/ui/PageSwitch.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/TitleView.h"

using namespace brume::ui;

namespace
{
// Each test gets a new fixture and with it a new theme, so a test may replace the palette without
// affecting the others.
class Controls : public uitest::SettingsFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first and may skip the test. A skip only leaves the function it is
        // called in, so this one has to ask and return by itself.
        uitest::SettingsFixture::SetUp();
        if (IsSkipped())
            return;
        theme = std::make_unique<Theme>();
    }

    std::unique_ptr<Theme> theme;
    // Keeps animations running in full by default, so that tests can count their ticks. Tests of
    // the jumping behaviour put a second one, set to true, on top.
    uitest::ScopedReducedMotion fullMotion { false };
};

// Ticks the component's timer until it stops, at most limit times.
template <typename T>
int ticksUntilStopped (T& component, int limit = 100)
{
    // The timer callback is called by hand, so no message loop or real time is needed. A result
    // equal to limit can mean that the animation never came to rest.
    int ticks = 0;

    while (component.isTimerRunning() && ticks < limit)
    {
        component.timerCallback();
        ++ticks;
    }

    return ticks;
}
} // namespace

// ---- page switch

TEST_F (Controls, PageSwitchFirstPaintShowsThePageWithoutSliding)
{
    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 30, 12);
    sw.currentPage = [] { return 1; };

    // Before the first paint the indicator holds -1, which is neither page. That lets the first
    // paint place it directly instead of sliding it from page 0.
    EXPECT_FLOAT_EQ (sw.indicator, -1.0f);
    uitest::paintComponent (sw);
    EXPECT_FLOAT_EQ (sw.indicator, 1.0f);
    EXPECT_FALSE (sw.isTimerRunning());
}

TEST_F (Controls, PageSwitchWithoutCallbackShowsPageA)
{
    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 30, 12);
    uitest::paintComponent (sw);
    EXPECT_FLOAT_EQ (sw.indicator, 0.0f);
}

// The first paint only settles the indicator on page 0. The slide starts when a later paint finds
// that currentPage gives another answer, so the test has to paint again after changing the page.
TEST_F (Controls, PageSwitchIndicatorArrivesOnTheNinthTick)
{
    int page = 0;
    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 30, 12);
    sw.currentPage = [&page] { return page; };
    uitest::paintComponent (sw);

    page = 1;
    uitest::paintComponent (sw);
    // Without a running timer the ticks below would prove nothing, so the test stops here if the
    // paint did not start it.
    ASSERT_TRUE (sw.isTimerRunning());

    // Eight ticks must stay short of the end. The ninth lands exactly on 1 and also stops the
    // timer.
    for (int tick = 1; tick <= 8; ++tick)
    {
        sw.timerCallback();
        EXPECT_LT (sw.indicator, 1.0f) << tick;
    }

    sw.timerCallback();
    EXPECT_FLOAT_EQ (sw.indicator, 1.0f);
    EXPECT_FALSE (sw.isTimerRunning());
}

TEST_F (Controls, PageSwitchJumpsWithReducedMotion)
{
    int page = 1;
    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 30, 12);
    sw.currentPage = [&page] { return page; };
    uitest::paintComponent (sw);

    page = 0;
    uitest::paintComponent (sw);
    // Reduced motion is switched on only after the paint has started the timer, so the timer
    // callback itself must respect it: a single tick covers the whole way from 1 to 0.
    uitest::ScopedReducedMotion reduced (true);
    EXPECT_EQ (ticksUntilStopped (sw), 1);
    EXPECT_FLOAT_EQ (sw.indicator, 0.0f);
}

TEST_F (Controls, PageSwitchClickRules)
{
    struct Case { float x, y; int expected; }; // -1: no call
    // The switch is 30 wide, so the halves meet at 15: 14.9 still chooses page 0 and 15.0 chooses
    // page 1. The right and bottom edges are outside, which is why x = 30 and y = 12 give no call.
    const Case cases[] = {
        { 0.0f, 5.0f, 0 }, { 14.9f, 5.0f, 0 }, { 15.0f, 5.0f, 1 }, { 29.0f, 11.0f, 1 },
        { 30.0f, 5.0f, -1 }, { -1.0f, 5.0f, -1 }, { 10.0f, 12.0f, -1 }, { 10.0f, -3.0f, -1 },
    };

    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 30, 12);
    sw.currentPage = [] { return 0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        int told = -1;
        // The callback is set again for each case because it refers to that round's own told
        // variable.
        sw.onChange = [&told] (int p) { told = p; };
        sw.mouseUp (uitest::mouseAt (sw, c.x, c.y));
        EXPECT_EQ (told, c.expected);
    }

    // The switch never changes its page by itself.
    uitest::paintComponent (sw);
    // Several clicks asked for page 1, but currentPage still answers 0, and the paint follows
    // currentPage.
    EXPECT_FLOAT_EQ (sw.indicator, 0.0f);

    sw.onChange = nullptr;
    sw.mouseUp (uitest::mouseAt (sw, 20.0f, 5.0f)); // no callback: nothing happens
}

TEST_F (Controls, PageSwitchLetterColours)
{
    // The last two arguments are zero-based LFO indices for the two pages, so 0 leads to lfoText1
    // and 3 to lfoText4.
    PageSwitch sw (*theme, 0, 3);
    const auto& p = theme->palette;

    // No links: the shown page in activeText, the other in offText.
    EXPECT_EQ (sw.letterColour (0, 0), p.activeText);
    // The first argument is the page whose letter is drawn, the second the page now shown.
    EXPECT_EQ (sw.letterColour (1, 0), p.offText);

    // Links: the other page takes its LFO's text colour (page "b" shows LFO 4 here).
    sw.hasLinks = [] (int) { return true; };
    EXPECT_EQ (sw.letterColour (1, 0), p.lfoText4);
    EXPECT_EQ (sw.letterColour (0, 1), p.lfoText1);
    // The shown page keeps activeText even when it has links; link colours are only for the page
    // that is hidden.
    EXPECT_EQ (sw.letterColour (1, 1), p.activeText);

    // Only the linked page is coloured.
    sw.hasLinks = [] (int k) { return k == 0; };
    EXPECT_EQ (sw.letterColour (0, 1), p.lfoText1);
    EXPECT_EQ (sw.letterColour (1, 0), p.offText);
    EXPECT_EQ (sw.letterColour (0, 0), p.activeText);

    // An owner colour wins over the LFO text colour.
    sw.colourFor = [] (int) { return juce::Colour (0xff123456); };
    EXPECT_EQ (sw.letterColour (0, 1).getARGB(), 0xff123456u);
    // The owner's colour does not reach the shown page either, so the order is activeText first,
    // then the owner's colour, then the LFO's.
    EXPECT_EQ (sw.letterColour (0, 0), p.activeText);
}

TEST_F (Controls, PageSwitchPaintsTheIndicatorUnderTheCurrentPage)
{
    int page = 0;
    PageSwitch sw (*theme, 0, 1);
    sw.setBounds (0, 0, 40, 12);
    sw.currentPage = [&page] { return page; };
    const auto teal = theme->palette.teal;

    // At scale 4 the image is 160 x 48 pixels and the halves meet at x = 80. The two sample areas,
    // 8 to 68 and 88 to 148, keep clear of that border and of the outer edges. Each has 1800
    // pixels, of which a third must be teal, leaving room for the letter on top.
    auto image = uitest::paintComponent (sw, 4.0f);
    EXPECT_GT (uitest::countNear (image, teal, 10, { 8, 8, 60, 30 }), 600);
    EXPECT_EQ (uitest::countNear (image, teal, 10, { 88, 8, 60, 30 }), 0);

    uitest::ScopedReducedMotion reduced (true);
    page = 1;
    // This paint is needed only to make the switch notice the new page and start its timer. The
    // ticks then move the indicator, and the next paint shows the result.
    uitest::paintComponent (sw);
    ticksUntilStopped (sw);
    image = uitest::paintComponent (sw, 4.0f);
    EXPECT_EQ (uitest::countNear (image, teal, 10, { 8, 8, 60, 30 }), 0);
    EXPECT_GT (uitest::countNear (image, teal, 10, { 88, 8, 60, 30 }), 600);
}

// ---- polarity switch

TEST_F (Controls, PolaritySwitchPressRules)
{
    struct Case { bool uni; float x; int expected; }; // -1 none, 1 uni, 0 bi
    // The 36 wide switch divides at x = 18, with "uni" on the left. A press on the side already
    // shown makes no call.
    const Case cases[] = {
        { false, 0.0f, 1 }, { false, 17.0f, 1 }, { false, 18.0f, -1 }, // x = 18 chooses "bi", already shown
        { true, 18.0f, 0 }, { true, 35.0f, 0 }, { true, 17.0f, -1 },
    };

    PolaritySwitch sw (*theme);
    sw.setBounds (0, 0, 36, 12);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + (c.uni ? " uni" : " bi"));
        // The state is set by hand before each press, since the switch itself leaves it alone.
        sw.uni = c.uni;
        int told = -1;
        sw.onChange = [&told] (bool u) { told = u ? 1 : 0; };
        // This switch acts when the mouse goes down, while the page switch waits for the release.
        sw.mouseDown (uitest::mouseAt (sw, c.x, 6.0f));
        EXPECT_EQ (told, c.expected);
        EXPECT_EQ (sw.uni, c.uni); // the owner sets it
    }
}

TEST_F (Controls, PolaritySwitchIndicatorFollowsUni)
{
    PolaritySwitch sw (*theme);
    sw.setBounds (0, 0, 36, 12);
    const auto teal = theme->palette.teal;

    sw.uni = true;
    // The image is 144 pixels wide with its middle at 72, so the areas from 8 and from 80 lie one
    // in each half. No ticks are run between the paints: the indicator is expected to move at
    // once.
    auto image = uitest::paintComponent (sw, 4.0f);
    EXPECT_GT (uitest::countNear (image, teal, 10, { 8, 8, 50, 30 }), 300);
    EXPECT_EQ (uitest::countNear (image, teal, 10, { 80, 8, 50, 30 }), 0);

    sw.uni = false;
    image = uitest::paintComponent (sw, 4.0f);
    EXPECT_EQ (uitest::countNear (image, teal, 10, { 8, 8, 50, 30 }), 0);
    EXPECT_GT (uitest::countNear (image, teal, 10, { 80, 8, 50, 30 }), 300);
}

// ---- small button

TEST_F (Controls, SmallButtonReleaseOutsideCallsReleaseButNotClick)
{
    SmallButton b (*theme, "save");
    b.setBounds (0, 0, 36, 14);
    // One list for all three callbacks also checks their order, not only that they were called.
    std::vector<std::string> calls;
    b.onPress = [&] { calls.push_back ("press"); };
    b.onRelease = [&] { calls.push_back ("release"); };
    b.onClick = [&] { calls.push_back ("click"); };

    b.mouseDown (uitest::mouseAt (b, 5.0f, 5.0f));
    EXPECT_TRUE (b.down);
    b.mouseUp (uitest::mouseAt (b, 5.0f, 5.0f));
    EXPECT_FALSE (b.down);
    EXPECT_EQ (calls, (std::vector<std::string> { "press", "release", "click" }));

    calls.clear();
    b.mouseDown (uitest::mouseAt (b, 5.0f, 5.0f));
    // x = 40 lies beyond the 36 wide button. The release is still reported, so an owner that began
    // something on press can end it, but no click follows.
    b.mouseUp (uitest::mouseAt (b, 40.0f, 5.0f));
    EXPECT_EQ (calls, (std::vector<std::string> { "press", "release" }));
}

TEST_F (Controls, SmallButtonPressEasesInFourTicksOrJumps)
{
    SmallButton b (*theme, "reset");
    b.setBounds (0, 0, 36, 14);

    b.mouseDown (uitest::mouseAt (b, 5.0f, 5.0f));
    // The mouse press starts the timer, and press then goes from 0 to 1 in four ticks. The way
    // back after the release takes four as well.
    EXPECT_EQ (ticksUntilStopped (b), 4);
    EXPECT_FLOAT_EQ (b.press, 1.0f);
    // Fully pressed, the face shrinks by 4 percent.
    EXPECT_FLOAT_EQ (b.faceScale(), 0.96f);

    b.mouseUp (uitest::mouseAt (b, 5.0f, 5.0f));
    EXPECT_EQ (ticksUntilStopped (b), 4);
    EXPECT_FLOAT_EQ (b.press, 0.0f);

    uitest::ScopedReducedMotion reduced (true);
    b.mouseDown (uitest::mouseAt (b, 5.0f, 5.0f));
    // Here one tick must do the whole movement and stop the timer.
    b.timerCallback();
    EXPECT_FLOAT_EQ (b.press, 1.0f);
    EXPECT_FALSE (b.isTimerRunning());
}

TEST_F (Controls, FullyPressedSmallButtonIsDrawnAtNinetySixPercent)
{
    // The empty label keeps letters out of the pixels counted below.
    SmallButton b (*theme, "");
    b.setBounds (0, 0, 100, 20);
    const auto& p = theme->palette;

    // At rest the face fills the left column; fully pressed it leaves 2 units free at each side.
    auto rest = uitest::paintComponent (b, 4.0f);
    // The area holds 4 * 40 = 160 pixels, so at least three quarters of it must be opaque.
    EXPECT_GT (uitest::countOpaque (rest, { 0, 20, 4, 40 }), 120);

    // Setting press directly skips the animation; the paint reads the value as it stands.
    b.press = 1.0f;
    auto pressed = uitest::paintComponent (b, 4.0f);
    // A width of 100 at 96 percent leaves 2 units at each side, 8 pixels at scale 4. Checking only
    // the outer 6 keeps away from the blended edge of the face.
    EXPECT_EQ (uitest::countOpaque (pressed, { 0, 0, 6, 80 }), 0);
    EXPECT_EQ (uitest::countOpaque (pressed, { 394, 0, 6, 80 }), 0);
    // Starting at pixel 16, this area lies inside the shrunken face, which begins at 8. It shows
    // that the face is still drawn in its normal colour.
    EXPECT_GT (uitest::countNear (pressed, p.btnBg, 6, { 16, 20, 4, 40 }), 120);
}

TEST_F (Controls, SmallButtonOverlayAndTextColours)
{
    SmallButton b (*theme, "");
    b.setBounds (0, 0, 40, 14);
    const auto& p = theme->palette;

    b.hover = true;
    auto image = uitest::paintComponent (b);
    const auto hoverFace = image.getPixelAt (20, 7);
    EXPECT_NE (hoverFace, p.btnBg);

    // hover is still true here, so this also checks that the pressed colour replaces the hover
    // colour. The expected value is btnActive at alpha 0xf2 laid over btnBg.
    b.down = true;
    image = uitest::paintComponent (b);
    EXPECT_LE (uitest::colourDistance (image.getPixelAt (20, 7), p.btnBg.overlaidWith (p.btnActive.withAlpha ((juce::uint8) 0xf2))), 2);

    // Both earlier states are cleared, so that only on decides the colour of the face.
    b.down = false;
    b.hover = false;
    b.on = true;
    image = uitest::paintComponent (b);
    EXPECT_LE (uitest::colourDistance (image.getPixelAt (20, 7), p.teal), 2);
}

// ---- title and signature

TEST_F (Controls, TitleAndSignatureClickOnlyInside)
{
    TitleView title (*theme, "quillmere");
    SignatureView signature (*theme);
    title.setBounds (0, 0, 120, 30);
    signature.setBounds (0, 0, 80, 16);

    int titleClicks = 0, signatureClicks = 0;
    title.onClick = [&] { ++titleClicks; };
    signature.onClick = [&] { ++signatureClicks; };

    // Each view gets one release inside and one outside: x = 130 is past the title's width of 120,
    // and y = 17 is below the signature's height of 16. Only the first of each pair may count.
    title.mouseUp (uitest::mouseAt (title, 60.0f, 10.0f));
    title.mouseUp (uitest::mouseAt (title, 130.0f, 10.0f));
    signature.mouseUp (uitest::mouseAt (signature, 10.0f, 8.0f));
    signature.mouseUp (uitest::mouseAt (signature, 10.0f, 17.0f));

    EXPECT_EQ (titleClicks, 1);
    EXPECT_EQ (signatureClicks, 1);
}

TEST_F (Controls, TitleShowsAPinkCopyUnderTheInk)
{
    TitleView title (*theme, "quillmere");
    title.setBounds (0, 0, 120, 30);
    const auto& p = theme->palette;

    const auto image = uitest::paintComponent (title, 3.0f);
    EXPECT_GT (uitest::countNear (image, p.textDark, 30), 200);
    EXPECT_GT (uitest::countNear (image, p.voice3, 40), 50);
}

TEST_F (Controls, SignatureIsRightAligned)
{
    SignatureView signature (*theme);
    signature.setBounds (0, 0, 200, 16);
    const auto image = uitest::paintComponent (signature);
    // The left half must be completely empty, while the last quarter must hold some of the text.
    // Centred or left-aligned text of any length would put pixels in the left half.
    EXPECT_EQ (uitest::countOpaque (image, { 0, 0, 100, 16 }), 0);
    EXPECT_GT (uitest::countOpaque (image, { 150, 0, 50, 16 }), 20);
}

TEST_F (Controls, TitlePinkCopyAlphaDependsOnTheMode)
{
    // The pink print shows alone where the ink copy does not cover it: most of its fully covered
    // pixels carry the copy's alpha, 0xbf in the light palette and 0x99 in the dark one.
    struct Case { bool light; int alpha; };
    const Case cases[] = { { true, 0xbf }, { false, 0x99 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.light ? "light" : "dark");
        // The palette is replaced before the view is made, so the view sees a single mode from the
        // start.
        theme->palette = Palette::defaults (c.light);
        TitleView title (*theme, "quillmere");
        title.setBounds (0, 0, 120, 30);
        const auto image = uitest::paintComponent (title, 4.0f);
        const auto pink = theme->palette.voice3;
        // Counts the pink pixels by alpha, one entry for each possible value.
        std::array<int, 256> pinkAlphas {};
        int inkPixels = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto px = image.getPixelAt (x, y);

                // Pink is matched by colour whatever its alpha, whereas a pixel counts as ink only
                // if it is also fully opaque.
                if (uitest::colourDistance (px, pink) <= 2)
                    ++pinkAlphas[px.getAlpha()];
                else if (px.getAlpha() == 255 && uitest::colourDistance (px, theme->palette.textDark) <= 6)
                    ++inkPixels;
            }

        // The search starts at 64 to ignore the many faint pixels at glyph edges. The distance is
        // still taken from the true beginning, so the result is the alpha itself: a peak at entry
        // 191 gives 191, which is 0xbf.
        const auto commonest = (int) (std::max_element (pinkAlphas.begin() + 64, pinkAlphas.end()) - pinkAlphas.begin());
        EXPECT_EQ (commonest, c.alpha);
        // With no pink pixels at all the search would still return 64, so the peak must also be a
        // real one.
        EXPECT_GT (pinkAlphas[(size_t) c.alpha], 100);
        EXPECT_GT (inkPixels, 300);
    }
}

TEST_F (Controls, SignatureIsPrintedInTextDim)
{
    SignatureView signature (*theme);
    signature.setBounds (0, 0, 100, 16);
    const auto image = uitest::paintComponent (signature, 4.0f);
    EXPECT_GT (uitest::countNear (image, theme->palette.textDim, 6), 200);
    // The wide tolerance of 30 rules out keyInk and its close neighbours, so the match with
    // textDim above cannot come from a similar dark ink.
    EXPECT_EQ (uitest::countNear (image, theme->palette.keyInk, 30), 0);
}
