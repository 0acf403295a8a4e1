// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiTestSupport.h"
#include <BinaryData.h>

using brume::ui::Theme;

TEST (Fonts, BothEmbeddedFilesArePresentUnderTheirNames)
{
    int size = 0;
    // This compares addresses, not contents: the lookup by name must lead to the embedded array
    // itself. The call also fills in size.
    EXPECT_EQ (BinaryData::getNamedResource ("BrumeSans_ttf", size), BinaryData::BrumeSans_ttf);
    // A floor of 10000 bytes catches an empty or badly cut file without tying the test to an exact
    // size.
    EXPECT_GT (size, 10000);
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("BrumeSans_ttf"), "BrumeSans.ttf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("BrumeSerifItalic_ttf"), "BrumeSerifItalic.ttf");
    EXPECT_GT (BinaryData::BrumeSerifItalic_ttfSize, 10000);
}

TEST (Fonts, ThemeTypefacesReallyLoad)
{
    Theme theme;
    // The names are read through these pointers below, so the test must stop if either is null.
    ASSERT_NE (theme.sans, nullptr);
    ASSERT_NE (theme.serif, nullptr);
    // This is the name stored in the font data, which differs from the resource name.
    EXPECT_TRUE (theme.sans->getName().containsIgnoreCase ("inter")) << theme.sans->getName();
    EXPECT_TRUE (theme.serif->getName().containsIgnoreCase ("garamond")) << theme.serif->getName();

    const auto sans = theme.font (12.0f);
    const auto title = theme.titleFont (20.8f);
    // The same typeface object shows that the font uses the embedded face and was not looked up by
    // name on the system.
    EXPECT_EQ (sans.getTypefacePtr(), theme.sans);
    EXPECT_EQ (title.getTypefacePtr(), theme.serif);
    EXPECT_FLOAT_EQ (sans.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (title.getHeight(), 20.8f);
    // A clear width shows that the face really has glyphs for the text.
    EXPECT_GT (sans.getStringWidthFloat ("quillmere"), 20.0f);
    EXPECT_GT (title.getStringWidthFloat ("quillmere"), 20.0f);
}

TEST (Fonts, FacesDifferInShape)
{
    Theme theme;
    // The same text in the sans and the serif italic at one height has different widths.
    EXPECT_NE (theme.font (20.0f).getStringWidthFloat ("brumeworks"),
               theme.titleFont (20.0f).getStringWidthFloat ("brumeworks"));
}

TEST (Fonts, MakeInterIsTheEmbeddedSansMadeOnce)
{
    const auto a = brume::ui::makeInter (9.68f);
    const auto b = brume::ui::makeInter (8.47f, true);
    ASSERT_NE (a.getTypefacePtr(), nullptr);
    // Two calls with different arguments share one typeface object, so the font data is loaded
    // only once.
    EXPECT_EQ (a.getTypefacePtr(), b.getTypefacePtr());
    EXPECT_TRUE (a.getTypefacePtr()->getName().containsIgnoreCase ("inter"));
    EXPECT_FLOAT_EQ (a.getHeight(), 9.68f);
    EXPECT_GT (a.getStringWidthFloat ("grain"), 5.0f);
}

TEST (Fonts, FallbacksWhenAFaceFailedToLoad)
{
    Theme theme;
    // Clearing the pointers after construction puts the theme in the state that a failed load
    // would leave.
    theme.sans = nullptr;
    theme.serif = nullptr;

    const auto sans = theme.font (12.0f);
    EXPECT_EQ (sans.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FALSE (sans.isItalic());
    EXPECT_FLOAT_EQ (sans.getHeight(), 12.0f);

    const auto title = theme.titleFont (20.8f);
    // Only the name and style asked for are compared, so the test passes on systems that lack this
    // font.
    EXPECT_EQ (title.getTypefaceName(), "Times New Roman");
    EXPECT_EQ (title.getTypefaceStyle(), "Italic");
    EXPECT_FLOAT_EQ (title.getHeight(), 20.8f);
}
