// SPDX-License-Identifier: GPL-3.0-or-later
// The waveform view: its outline, what it paints, its handles, wheel and file drops.
#include "kit/ui/UiTestSupport.h"
#include "support/TestSamples.h"

#include "QuillProcessor.h"
#include "editor/Clr.h"
#include "editor/WaveformDisplay.h"

#include <cmath>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The y coordinates of a path's line-to points, in order (its starting point left out).
std::vector<float> lineYs (const juce::Path& path)
{
    std::vector<float> ys;
    juce::Path::Iterator it (path);

    // Moves and closings are passed over, so an outline of 900 columns gives 900 values and index
    // i is column i.
    while (it.next())
        if (it.elementType == juce::Path::Iterator::lineTo)
            ys.push_back (it.y1);

    return ys;
}

juce::AudioBuffer<float> bufferOf (int channels, int frames, const std::function<float (int channel, int frame)>& value)
{
    juce::AudioBuffer<float> buffer (channels, frames);

    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, value (ch, i));

    return buffer;
}

// Tests the view on its own, without an editor: the tests fill its fields directly and read back
// its paths, its drag state and its painted pixels. The view is 600 by 100, so a fraction f of the
// sample lies at x = 600 * (f - viewStart) * zoom. At zoom 1 the fraction 0.25 is x 150, and many
// numbers below come from this.
struct Waveform : ::testing::Test
{
    void SetUp() override
    {
        // The colours are shared by the whole program, so they are set for each test; a palette
        // left by another one would upset the pixel checks.
        Clr::setFrom (brume::ui::Palette::defaults (true));
        view.setBounds (0, 0, 600, 100);
    }

    // The view keeps a pointer to the buffer, which must therefore live as long as the view still
    // uses it. The fields come before rebuild, which makes the outline from them.
    void show (const juce::AudioBuffer<float>& buffer)
    {
        view.sample = &buffer;
        view.sampleFrames = buffer.getNumSamples();
        view.rebuild();
    }

    juce::Image paint (float scale = 1.0f) { return uitest::paintComponent (view, scale); }

    // The mouse tests vary just x; y stays at mid-height.
    juce::MouseEvent at (float x) { return uitest::mouseAt (view, x, 50.0f); }

    WaveformDisplay view;
};

// Scratch files of one test, removed again at the end.
struct Scratch
{
    // The process id in the name keeps test runs at the same time apart. The folder is cleared
    // first in case an earlier run with the same id left something behind.
    explicit Scratch (const juce::String& name)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("waveform-" + name + "-" + juce::String ((int) getpid())))
    {
        folder.deleteRecursively();
        folder.createDirectory();
    }

    ~Scratch() { folder.deleteRecursively(); }

    juce::File text (const juce::String& name) const
    {
        auto f = folder.getChildFile (name);
        f.replaceWithText ("not a sound at all\n");
        return f;
    }

    juce::File directory (const juce::String& name) const
    {
        auto d = folder.getChildFile (name);
        d.createDirectory();
        return d;
    }

    juce::File wav (const juce::String& name) const
    {
        // The content is always half a second of real WAV data, whatever ending the name has.
        auto f = folder.getChildFile (name);
        EXPECT_TRUE (quilltest::pulseSample (44100.0, 0.5, 1).copyFileTo (f));
        return f;
    }

    juce::File folder;
};
} // namespace

// ---- outline

TEST_F (Waveform, EveryColumnHoldsThePeakOfItsFrames)
{
    struct Case { int frames; int framesPerColumn; };

    // The outline always has 900 columns, each scanning frames / 900 frames, rounded down but at
    // least 1. So 450 frames give 1, 1799 still give 1 and 90017 give 100.
    for (const auto c : { Case { 450, 1 }, Case { 901, 1 }, Case { 1799, 1 }, Case { 9000, 10 }, Case { 90017, 100 } })
    {
        SCOPED_TRACE (c.frames);
        // Alternating signs and a different magnitude on every frame; channel 1 is louder
        // everywhere and must not show.
        const auto buffer = bufferOf (2, c.frames, [] (int ch, int i)
                                      { return ch == 1 ? 1.0f : (i % 2 == 0 ? 1.0f : -1.0f) * (float) ((i * 7) % 97) / 100.0f; });
        show (buffer);

        const auto upper = lineYs (view.upperPath);
        const auto lower = lineYs (view.lowerPath);
        // The loop below indexes up to 899, so a different size must stop the test.
        ASSERT_EQ (upper.size(), 900u);
        ASSERT_EQ (lower.size(), 900u);

        for (int column = 0; column < 900; ++column)
        {
            // With 90017 frames, column 899 starts at frame 89916 and scans 100 frames, which ends
            // just inside the sample.
            const auto first = (juce::int64) c.frames * column / 900;
            float peak = 0.0f;

            for (auto i = first; i < juce::jmin (first + c.framesPerColumn, (juce::int64) c.frames); ++i)
                peak = juce::jmax (peak, std::abs (buffer.getSample (0, (int) i)));

            // The paths have their own units, apart from the view's size: the centre line is y 61
            // and a peak of 1 reaches 58 either way, from 3 to 119. A peak of 0.5 gives 61 - 29 =
            // 32 above and 90 below.
            ASSERT_NEAR (upper[(size_t) column], 61.0f - 58.0f * peak, 1.0e-4f) << "column " << column;
            ASSERT_NEAR (lower[(size_t) column], 61.0f + 58.0f * peak, 1.0e-4f) << "column " << column;
        }
    }
}

TEST_F (Waveform, FourHundredFiftyFramesShowEachFrameInTwoColumns)
{
    // Each frame has a value of its own, so an outline shifted by even one frame would be noticed.
    const auto buffer = bufferOf (1, 450, [] (int, int i) { return (float) (i + 1) / 450.0f; });
    show (buffer);
    const auto upper = lineYs (view.upperPath);
    ASSERT_EQ (upper.size(), 900u);

    for (int frame = 0; frame < 450; ++frame)
    {
        const auto expected = 61.0f - 58.0f * buffer.getSample (0, frame);
        // Column c starts at frame c * 450 / 900, rounded down, so columns 2f and 2f + 1 both
        // begin at frame f.
        EXPECT_NEAR (upper[(size_t) (2 * frame)], expected, 1.0e-4f);
        EXPECT_NEAR (upper[(size_t) (2 * frame + 1)], expected, 1.0e-4f);
    }
}

TEST_F (Waveform, ValuesThatAreNotFiniteOrTooLoudStayInsideTheBox)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // Column 0 holds a NaN beside 0.25, column 1 an infinity beside 0.5, column 2 a value of 40.
    const auto buffer = bufferOf (1, 9000, [&] (int, int i)
                                  {
                                      if (i == 3) return nan;
                                      if (i == 4) return 0.25f;
                                      if (i == 13) return -inf;
                                      if (i == 14) return 0.5f;
                                      if (i == 25) return 40.0f;
                                      return 0.0f;
                                  });
    show (buffer);
    const auto upper = lineYs (view.upperPath);
    const auto lower = lineYs (view.lowerPath);

    // With 10 frames to a column, the values that are not finite are passed over and the good one
    // beside them counts: 61 - 14.5 = 46.5 in column 0 and 61 - 29 = 32 in column 1.
    EXPECT_FLOAT_EQ (upper[0], 61.0f - 58.0f * 0.25f);
    EXPECT_FLOAT_EQ (upper[1], 61.0f - 58.0f * 0.5f);
    // A value of 40 is held at the edges of the outline's box, 0 and 122, a little beyond the 3
    // and 119 of a full-scale peak.
    EXPECT_NEAR (upper[2], 0.0f, 1.0e-4f);
    EXPECT_NEAR (lower[2], 122.0f, 1.0e-4f);
    EXPECT_FLOAT_EQ (upper[3], 61.0f);
}

TEST_F (Waveform, NoSampleOrAnEmptyOneLeavesNoOutline)
{
    const auto full = bufferOf (1, 900, [] (int, int) { return 0.5f; });
    show (full);
    ASSERT_FALSE (view.upperPath.isEmpty());

    juce::AudioBuffer<float> empty (1, 0);
    // The pointer is set here but there are no frames, which has to count as having no sample.
    show (empty);
    EXPECT_TRUE (view.upperPath.isEmpty());
    EXPECT_TRUE (view.lowerPath.isEmpty());
    EXPECT_FALSE (view.hasSample());

    // Brings an outline back first, so that the empty path at the end is the work of rebuild.
    // sampleFrames stays at 900, so the missing pointer alone must decide.
    show (full);
    view.sample = nullptr;
    view.rebuild();
    EXPECT_TRUE (view.upperPath.isEmpty());
}

TEST_F (Waveform, PaintingDrawsTheStoredOutlineUntilRebuilt)
{
    auto buffer = bufferOf (1, 900, [] (int, int) { return 0.0f; });
    show (buffer);
    const auto silent = paint();

    // Changes the samples under the view's pointer without telling it. Painting must still show
    // the flat outline, as it draws the stored paths and does not read the buffer.
    for (int i = 0; i < 900; ++i)
        buffer.setSample (0, i, 0.8f);

    const auto before = paint();
    view.rebuild();
    const auto after = paint();

    const auto teal = uitest::countNear (after, Clr::waveFill, 60);
    EXPECT_EQ (uitest::countNear (before, Clr::waveFill, 60), uitest::countNear (silent, Clr::waveFill, 60));
    // At 0.8 the wave is about 76 of 100 pixels high and 600 wide. The limit of 5000 lies far
    // below that area because the grain leaves gaps in the colour.
    EXPECT_GT (teal, uitest::countNear (before, Clr::waveFill, 60) + 5000);
}

// ---- painting

TEST_F (Waveform, EmptyViewInvitesAFileAndDrawsNothingElse)
{
    // Everything that could be drawn is filled in, loop, fade, windows, frames and a voice, yet
    // the sample pointer stays null. Painting has to go by the pointer.
    view.loopStart = view.shownLoopStart = 0.2f;
    view.fadeInLength = 0.1f;
    view.windowCount = 8;
    view.sampleFrames = 1000;
    view.voiceMarks = { { 0.5f, 0, 0.4f, 0.6f } };
    const auto image = paint (2.0f);

    // The image is twice the view's size, so this area is x 200 to 400 and y 35 to 65 in the view,
    // around the middle, where the text stands.
    EXPECT_GT (uitest::countNear (image, Clr::waveText, 30, { 400, 70, 400, 60 }), 40);
    EXPECT_EQ (uitest::countNear (image, Clr::waveText, 30, { 20, 20, 260, 160 }), 0);
    EXPECT_EQ (uitest::countNear (image, Clr::waveFill, 60), 0);
    EXPECT_EQ (uitest::countNear (image, Clr::voice[0], 60), 0);
}

TEST_F (Waveform, TheWaveIsStrongInsideTheLoopAndFaintOutside)
{
    // The sign changes with every frame but the peak is 0.6 in each column, so the wave is a band
    // of even height.
    const auto buffer = bufferOf (1, 9000, [] (int, int i) { return i % 2 == 0 ? 0.6f : -0.6f; });
    show (buffer);
    // The handles and the shown loop are separate fields; both are set so that they agree.
    view.loopStart = view.shownLoopStart = 0.5f;
    view.loopEnd = view.shownLoopEnd = 1.0f;
    const auto image = paint();

    // Rows 30 .. 90 lie inside the wave (its peaks reach y = 50 +- 28.5). The grain leaves
    // specks of paper everywhere, so compare how far the pixels are from teal on average.
    const auto meanDistance = [&image] (juce::Rectangle<int> area)
    {
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += uitest::colourDistance (image.getPixelAt (x, y), Clr::waveFill);
        return sum / (double) (area.getWidth() * area.getHeight());
    };
    // The first two areas lie within the wave's height, left and right of the loop start at x 300.
    // The third lies above the peaks, which reach up to y 21.5.
    const auto outside = meanDistance ({ 20, 30, 260, 40 });
    const auto inside = meanDistance ({ 320, 30, 260, 40 });
    const auto bare = meanDistance ({ 20, 5, 260, 10 });
    // Smaller means nearer to the wave's colour. The order has to be inside, outside, bare ground,
    // with clear gaps, so that the faint part is still seen to be a wave.
    EXPECT_LT (inside, 160.0);
    EXPECT_LT (inside, outside - 60.0);
    EXPECT_LT (outside, bare - 20.0);

    // Above the peaks there is no wave at all.
    EXPECT_EQ (uitest::countNear (image, Clr::waveFill, 50, { 320, 8, 260, 12 }), 0);
}

TEST_F (Waveform, TheLoopFollowsTheShownValuesNotTheHandles)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int i) { return i % 2 == 0 ? 0.6f : -0.6f; });
    show (buffer);
    // The handles mark the left half and the shown values the right half. Had the painting gone by
    // the handles, the strong colour would be on the left.
    view.loopStart = 0.0f;
    view.loopEnd = 0.5f;
    view.shownLoopStart = 1.0f; // a modulated loop may come out reversed
    view.shownLoopEnd = 0.5f;
    const auto image = paint();

    EXPECT_GT (uitest::countNear (image, Clr::waveFill, 50, { 320, 30, 260, 60 }),
               4 * uitest::countNear (image, Clr::waveFill, 50, { 20, 30, 260, 60 }));
}

TEST_F (Waveform, WindowMarksAreDashedAtEqualFractionsOfTheVisibleSpan)
{
    struct Case { int windows; float zoom; float viewStart; std::vector<int> columns; };
    const std::vector<Case> cases {
        { 4, 1.0f, 0.0f, { 150, 300, 450 } },
        { 4, 2.0f, 0.5f, { 300 } },          // 0.5 sits on the left edge, 0.75 in the middle
        { 8, 4.0f, 0.25f, { 0, 300, 600 } }, // 0.25, 0.375, 0.5
        { 1, 1.0f, 0.0f, {} },
    };
    // A silent sample has no outline, so the marks lie on the bare face.
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.0f; });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.windows);
        show (buffer);
        // A loop without length keeps its tint and its fades away from the marks.
        view.shownLoopStart = view.loopStart = 0.0f;
        view.shownLoopEnd = view.loopEnd = 0.0f;
        view.windowCount = c.windows;
        view.zoom = c.zoom;
        view.viewStart = c.viewStart;
        const auto image = paint();

        // Dashes cover y 40..41 and leave y 41..42 bare; a mark half covers the two columns
        // beside its x, so each run of tinted columns is one mark, centred on the run.
        const auto face = image.getPixelAt (75, 40);
        std::vector<int> found;
        int runStart = -1;

        // Goes one column past the image, where nothing counts as tinted, so that a run reaching
        // the right edge is closed as well.
        for (int column = 0; column <= 600; ++column)
        {
            const auto tinted = column < 600
                             && uitest::colourDistance (image.getPixelAt (column, 40), face) > 8
                             && uitest::colourDistance (image.getPixelAt (column, 41), face) <= 3;

            if (tinted && runStart < 0)
                runStart = column;

            if (! tinted && runStart >= 0)
            {
                // A mark at 300 tints columns 299 and 300, so the run goes from 299 to 301 and its
                // centre is 300.
                if (runStart > 2 && column < 598) // the edges carry the outline and handles
                    found.push_back ((runStart + column) / 2);
                runStart = -1;
            }
        }

        std::vector<int> expected;
        // Marks right on an edge are left out here as they are in the search, so the third case
        // expects 300 alone.
        for (const auto column : c.columns)
            if (column > 0 && column < 600)
                expected.push_back (column);
        EXPECT_EQ (found, expected);
    }

    view.windowCount = 4;
    view.zoom = 1.0f;
    view.viewStart = 0.0f;
    // The pointer is still set, so this checks that a frame count of 0 is enough to leave the
    // marks out.
    view.sampleFrames = 0;
    const auto image = paint();
    EXPECT_EQ (uitest::colourDistance (image.getPixelAt (150, 40), image.getPixelAt (75, 40)), 0);
}

TEST_F (Waveform, FadeRampsAndHandlesSitInsideTheShownLoop)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.0f; });
    show (buffer);
    // The fade handles are measured inwards from the shown ends: 0.25 + 0.1 = 0.35 is x 210, and
    // 0.75 - 0.05 = 0.7 is x 420.
    view.shownLoopStart = 0.25f; // x 150
    view.shownLoopEnd = 0.75f;   // x 450
    view.fadeInLength = 0.1f;    // handle at x 210
    view.fadeOutLength = 0.05f;  // handle at x 420
    auto image = paint (2.0f);
    // Takes places in the view and looks them up in an image painted at twice the size.
    const auto px = [&image] (float x, float y) { return image.getPixelAt ((int) (2.0f * x), (int) (2.0f * y)); };
    const auto ink = Clr::ink;

    for (const auto x : { 210.0f, 420.0f })
    {
        SCOPED_TRACE (x);
        EXPECT_LE (uitest::colourDistance (px (x, 30), ink), 45);        // the handle's line
        EXPECT_LE (uitest::colourDistance (px (x - 2, 96), ink), 45);    // its square
        EXPECT_LE (uitest::colourDistance (px (x - 3.75f, 96), Clr::waveArea), 30); // the square's rim
        EXPECT_GT (uitest::colourDistance (px (x - 7, 30), ink), 100);
    }

    // The ramps: tinted low near the loop's edges, where their triangles are wide.
    const auto loopFace = px (300, 80);
    EXPECT_GT (uitest::colourDistance (px (200, 80), loopFace), 20);
    EXPECT_GT (uitest::colourDistance (px (435, 80), loopFace), 20);
    EXPECT_LE (uitest::colourDistance (px (165, 10), loopFace), 2); // above the fade-in ramp
    EXPECT_LE (uitest::colourDistance (px (445, 20), loopFace), 2); // above the fade-out ramp

    // Without fades the ramps vanish but both handles stay, on the loop's edges.
    view.fadeInLength = view.fadeOutLength = 0.0f;
    image = paint (2.0f);
    EXPECT_LE (uitest::colourDistance (px (200, 80), loopFace), 2);
    // The handles now sit at x 150 and 450; the probes are 2 to the left, within their squares.
    EXPECT_LE (uitest::colourDistance (px (148, 96), ink), 45);
    EXPECT_LE (uitest::colourDistance (px (448, 96), ink), 45);
}

TEST_F (Waveform, VoicesShowTheirPlayheadGrainAndFadingTrail)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.0f; });
    show (buffer);
    view.shownLoopStart = view.shownLoopEnd = 0.0f;
    // A mark holds the playhead, the voice index and the two ends of the grain, with places as
    // fractions of the sample: playhead at x 300, grain from 60 to 180.
    view.voiceMarks = { { 0.5f, 1, 0.1f, 0.3f }, { 0.9f, 9, 0.8f, 0.95f } };
    // Newest first, starting at the playhead. All seven are filled in, so a painter that went past
    // the count would draw a line at x 180 and fail below.
    view.voiceTrails[1].positions = { 0.5f, 0.45f, 0.4f, 0.35f, 0.3f, 0.25f, 0.2f };
    view.voiceTrails[1].count = 4; // 0.3 and older are no longer kept
    const auto image = paint (2.0f);
    const auto px = [&image] (float x, float y) { return image.getPixelAt ((int) (2.0f * x), (int) (2.0f * y)); };
    const auto violet = Clr::voice[1];

    EXPECT_LE (uitest::colourDistance (px (300, 50), violet), 10);  // playhead
    EXPECT_LE (uitest::colourDistance (px (300, 2), violet), 10);   // its marker
    EXPECT_LE (uitest::colourDistance (px (120, 3), violet), 25);   // grain band 60 .. 180
    EXPECT_LE (uitest::colourDistance (px (60, 5.5f), violet), 25); // the band's end tick
    EXPECT_GT (uitest::colourDistance (px (120, 30), violet), 100); // under the band: bare face

    // Trail lines below the top lane fade with age; positions past the count are not drawn.
    // (y 50 is the silent outline's centre line, so the checks stay above it.)
    const auto face = px (100, 30);
    // Measures how far a pixel is from the bare face, so 0 means that nothing was drawn there. The
    // trail lines lie at x 270, 240 and 210, from newer to older.
    const auto tint = [&] (float x, float y) { return uitest::colourDistance (px (x, y), face); };
    EXPECT_GT (tint (270, 30), tint (240, 30));
    EXPECT_GT (tint (240, 30), tint (210, 30));
    EXPECT_GT (tint (210, 30), 20);
    EXPECT_EQ (tint (180, 30), 0);
    EXPECT_EQ (tint (270, 5), 0);

    // A voice index outside 0..7 draws nothing.
    EXPECT_EQ (uitest::countNear (image, Clr::voice[1], 40, { 1060, 20, 120, 160 }), 0);
    EXPECT_EQ (tint (540, 30), 0);
}

TEST_F (Waveform, BlurSoftensAndFadesTheGrainBand)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.0f; });
    show (buffer);
    view.shownLoopStart = view.shownLoopEnd = 0.0f;
    view.voiceMarks = { { 0.9f, 0, 0.1f, 0.5f } }; // band 60 .. 300
    const auto face = paint (2.0f).getPixelAt (400, 100);

    view.blur = 0.0f;
    const auto sharp = paint (2.0f);
    view.blur = 0.8f;
    const auto soft = paint (2.0f);
    view.blur = 1.0f;
    const auto gone = paint (2.0f);

    // Reads row 7 of the doubled image, y 3.5 in the view, which lies in the lane of the grain
    // band.
    const auto at = [&face] (const juce::Image& im, int x) { return uitest::colourDistance (im.getPixelAt (2 * x, 7), face); };
    EXPECT_GT (at (sharp, 70), 60);
    // x 70 is only 10 pixels into a band of 240, so a softened end must still be weak there, while
    // x 180 is its middle.
    EXPECT_LT (at (soft, 70), at (sharp, 70) / 2);    // near the end the gradient has hardly begun
    EXPECT_GT (at (soft, 180), 0);
    EXPECT_LT (at (soft, 180), at (sharp, 180));      // the whole band is fainter
    EXPECT_EQ (at (gone, 180), 0);
}

TEST_F (Waveform, GrainTexturesAreMadeOncePerSize)
{
    view.setBounds (0, 0, 600, 100);
    ASSERT_TRUE (view.grainTextures[0].isValid());
    // The textures are twice the view's size in each direction.
    EXPECT_EQ (view.grainTextures[0].getWidth(), 1200);
    EXPECT_EQ (view.grainTextures[0].getHeight(), 200);
    // Comparing two juce::Images tells whether they share the same pixel data, not whether they
    // look alike. A texture made anew would differ from this copy even with the same pattern.
    const auto before = view.grainTextures[2];

    view.setBounds (10, 10, 600, 100); // moved, same size
    EXPECT_TRUE (view.grainTextures[2] == before);

    // Twice this size would be 4 by 6; a texture is kept at 8 by 8 or more.
    view.setBounds (0, 0, 2, 3);
    EXPECT_EQ (view.grainTextures[3].getWidth(), 8);
    EXPECT_EQ (view.grainTextures[3].getHeight(), 8);

    // The four frames differ, and each is a mix of clear, partial and full white.
    view.setBounds (0, 0, 600, 100);
    for (int frame = 0; frame < 4; ++frame)
    {
        const auto& t = view.grainTextures[(size_t) frame];
        int clear = 0, full = 0, partial = 0;
        // Every third pixel each way is enough: about 26800 samples, of which each kind must have
        // more than 1000.
        for (int y = 0; y < t.getHeight(); y += 3)
            for (int x = 0; x < t.getWidth(); x += 3)
            {
                const auto a = t.getPixelAt (x, y).getAlpha();
                (a == 0 ? clear : a == 255 ? full : partial)++;
            }
        EXPECT_GT (clear, 1000);
        EXPECT_GT (full, 1000);
        EXPECT_GT (partial, 1000);
    }
    EXPECT_NE (view.grainTextures[0].getPixelAt (11, 17), view.grainTextures[1].getPixelAt (11, 17));
}

// ---- mouse

TEST_F (Waveform, APressPicksTheNearestHandleInOrder)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.2f; });
    show (buffer);
    // The ends are the wrong way round on purpose: the lower one, x 150, still acts as the start
    // and the upper one, x 450, as the end.
    view.loopStart = 0.75f; // handles work on the smaller and the larger end
    view.loopEnd = 0.25f;
    view.fadeInLength = 0.05f;  // x 180
    view.fadeOutLength = 0.1f;  // x 390

    struct Case { float x; int mode; };
    // The modes are 1 and 2 for the loop's start and end, 3 and 4 for fade-in and fade-out, 0 for
    // none. A fade handle is caught within 10 pixels, so 190 hits the one at 180 and 191 does not.
    // A loop handle is caught within 12, so 138 and 162 hit the one at 150 and 137 misses.
    for (const auto c : { Case { 180, 3 }, Case { 170, 3 }, Case { 190, 3 }, Case { 191, 0 }, Case { 162, 1 },
                          Case { 138, 1 }, Case { 137, 0 }, Case { 399, 4 }, Case { 380, 4 }, Case { 455, 2 },
                          Case { 462, 2 }, Case { 463, 0 }, Case { 300, 0 }, Case { 0, 0 } })
    {
        view.mouseDown (at (c.x));
        EXPECT_EQ (view.dragMode, c.mode) << "x " << c.x;
        view.mouseUp (at (c.x));
        EXPECT_EQ (view.dragMode, 0);
    }

    // Zero fades put the fade handles on the loop ends, and they win.
    view.fadeInLength = view.fadeOutLength = 0.0f;
    view.mouseDown (at (150));
    EXPECT_EQ (view.dragMode, 3);
}

TEST_F (Waveform, DragsMoveLoopAndFadesWithinTheirLimits)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.2f; });

    struct Case { const char* name; float press, drag; float start, end; };
    // The loop keeps a length of at least 0.001, so a start dragged past the end stops at 0.749.
    // Drags can go on outside the view, which is why -50 and 900 must end at 0 and 1.
    const std::vector<Case> cases {
        { "start inward", 150, 240, 0.4f, 0.75f },
        { "start past the end", 150, 599, 0.749f, 0.75f },
        { "start beyond the left edge", 150, -50, 0.0f, 0.75f },
        { "end outward", 450, 540, 0.25f, 0.9f },
        { "end below the start", 450, 10, 0.25f, 0.251f },
        { "end beyond the right edge", 450, 900, 0.25f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        show (buffer);
        view.loopStart = 0.25f;
        view.loopEnd = 0.75f;
        // Moves the fade handles well away from the loop ends; with fades of zero, the press would
        // catch those instead.
        view.fadeInLength = view.fadeOutLength = 0.1f; // fade handles at x 210 and 390
        view.mouseDown (at (c.press));
        ASSERT_EQ (view.dragMode, c.press < 300 ? 1 : 2);
        std::vector<std::pair<float, float>> calls;
        view.onLoopChanged = [&calls] (float s, float e) { calls.emplace_back (s, e); };
        view.mouseDrag (at (c.drag));
        EXPECT_NEAR (view.loopStart, c.start, 1.0e-6f);
        EXPECT_NEAR (view.loopEnd, c.end, 1.0e-6f);
        // One drag event makes one call, and it passes on the values after the limits were
        // applied.
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].first, view.loopStart);
        EXPECT_EQ (calls[0].second, view.loopEnd);
        view.mouseUp (at (c.drag));
    }
}

TEST_F (Waveform, FadeHandlesNeverMakeARampLongerThanTheLoopLessAHundredth)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.2f; });
    show (buffer);

    struct Case { float press, drag, fadeIn, fadeOut; };
    // The loop is 0.5 long, so a fade goes up to 0.49. A drag of the fade-out to x 360 gives 0.75
    // - 0.6 = 0.15. Each fade is limited by itself: 0.49 is allowed beside the other one's 0.1.
    const std::vector<Case> cases {
        { 180, 240, 0.15f, 0.1f },  // fade-in handle from 0.3 to 0.4
        { 180, 600, 0.49f, 0.1f },  // as far as it goes
        { 180, 0, 0.0f, 0.1f },     // not below zero
        { 390, 360, 0.05f, 0.15f }, // fade-out handle from 0.65 to 0.6
        { 390, 0, 0.05f, 0.49f },
        { 390, 599, 0.05f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // The view is the same for all cases, so the loop and the fades are put back each time.
        view.loopStart = 0.25f;
        view.loopEnd = 0.75f;
        view.fadeInLength = 0.05f;
        view.fadeOutLength = 0.1f;
        std::vector<std::pair<float, float>> calls;
        view.onFadesChanged = [&calls] (float in, float out) { calls.emplace_back (in, out); };
        view.onLoopChanged = [] (float, float) { FAIL() << "a fade drag moved the loop"; };
        view.mouseDown (at (c.press));
        view.mouseDrag (at (c.drag));
        view.mouseUp (at (c.drag));
        EXPECT_NEAR (view.fadeInLength, c.fadeIn, 1.0e-5f) << c.press << " -> " << c.drag;
        EXPECT_NEAR (view.fadeOutLength, c.fadeOut, 1.0e-5f) << c.press << " -> " << c.drag;
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0], std::make_pair (view.fadeInLength, view.fadeOutLength));
    }
}

TEST_F (Waveform, DragsFollowTheZoomedViewAndEndWithTheRelease)
{
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.2f; });
    show (buffer);
    view.loopStart = 0.6f;
    view.loopEnd = 0.9f;
    view.zoom = 4.0f;
    // At zoom 4 the view shows 0.5 to 0.75, so the loop's end at 0.9 is out of sight.
    view.viewStart = 0.5f; // 0.6 sits at x 240
    view.fadeInLength = 0.05f; // its handle at x 360
    view.fadeOutLength = 0.05f;
    int calls = 0;
    view.onLoopChanged = [&calls] (float, float) { ++calls; };

    // 10 pixels beside the handle at 240, within its reach of 12.
    view.mouseDown (at (250));
    ASSERT_EQ (view.dragMode, 1);
    view.mouseDrag (at (300));
    // The handle goes to the pointer itself and keeps no offset from the press: 0.5 + (300 / 600)
    // / 4 = 0.625.
    EXPECT_FLOAT_EQ (view.loopStart, 0.625f);
    view.mouseUp (at (300));
    // The release has set the mode back to none, so a further drag must move nothing and call
    // nobody.
    view.mouseDrag (at (400));
    EXPECT_FLOAT_EQ (view.loopStart, 0.625f);
    EXPECT_EQ (calls, 1);

    // A press away from every handle drags nothing.
    view.mouseDown (at (500));
    view.mouseDrag (at (520));
    EXPECT_EQ (calls, 1);
}

TEST_F (Waveform, APressOnTheEmptyViewAsksForAFileWhereverItLands)
{
    int asked = 0;
    view.onEmptyClick = [&asked] { ++asked; };
    view.onFadesChanged = [] (float, float) { FAIL() << "no handle on an empty view"; };
    view.onLoopChanged = [] (float, float) { FAIL() << "no handle on an empty view"; };

    // Both edges and the middle: the press asks for a file even where the handles of a full loop
    // would be.
    for (const auto x : { 2.0f, 300.0f, 598.0f })
    {
        view.mouseDown (at (x));
        EXPECT_EQ (view.dragMode, 0);
        view.mouseDrag (at (x + 30.0f));
        view.mouseUp (at (x + 30.0f));
    }
    EXPECT_EQ (asked, 3);

    // With a sample, a press away from the handles asks for nothing.
    const auto buffer = bufferOf (1, 9000, [] (int, int) { return 0.2f; });
    show (buffer);
    view.loopStart = 0.0f;
    view.loopEnd = 1.0f;
    view.mouseDown (at (300.0f));
    EXPECT_EQ (asked, 3);

    // Neither does an empty callback.
    view.sample = nullptr;
    // The press must check the callback first, since calling an empty std::function throws.
    view.onEmptyClick = nullptr;
    view.mouseDown (at (300.0f));
}

TEST_F (Waveform, TheWheelPansOnlyAZoomedViewWithinItsLimits)
{
    struct Case { float zoom, viewStart, delta, expected; };
    // A full wheel step moves the view by 0.1 at any zoom, and up moves it towards the start. At
    // zoom 4 the last start is 1 - 1/4 = 0.75, so 0.7 + 0.1 stops there; at zoom 1 there is
    // nowhere to go.
    for (const auto c : { Case { 1.0f, 0.0f, -1.0f, 0.0f }, Case { 1.0f, 0.0f, 1.0f, 0.0f },
                          Case { 4.0f, 0.7f, -1.0f, 0.75f }, Case { 4.0f, 0.1f, 1.0f, 0.0f },
                          Case { 2.0f, 0.2f, -1.0f, 0.3f }, Case { 16.0f, 0.5f, 0.5f, 0.45f } })
    {
        view.zoom = c.zoom;
        view.viewStart = c.viewStart;
        view.mouseWheelMove (at (300), juce::MouseWheelDetails { 0.0f, c.delta, false, false, false });
        EXPECT_NEAR (view.viewStart, c.expected, 1.0e-6f) << c.zoom << " " << c.viewStart << " " << c.delta;
    }
}

// ---- file drops

TEST_F (Waveform, OnlyAudioNamesAreOfInterest)
{
    struct Case { juce::StringArray files; bool interested; };
    // The name's ending decides, in either case of letters, and one fitting name in the list is
    // enough. A name that is just wav has no ending, and wave is not on the list.
    const std::vector<Case> cases {
        { { "/x/notes.txt" }, false },
        { {}, false },
        { { "/x/notes.txt", "/x/take.flac" }, true },
        { { "/x/TAKE.WAV" }, true },
        { { "/x/a.aif" }, true },
        { { "/x/a.aiff" }, true },
        { { "/x/a.mp3" }, true },
        { { "/x/a.ogg" }, true },
        { { "/x/a.wave" }, false },
        { { "/x/wav" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (" ");
}

TEST_F (Waveform, ADropPassesTheFirstAudioFileOnly)
{
    const Scratch scratch ("drop");
    const auto text = scratch.text ("notes.txt");
    const auto flac = scratch.wav ("take.flac"); // the name decides here; the editor's load reads it
    const auto wav = scratch.wav ("second.wav");
    const auto folder = scratch.directory ("folder.wav");
    const auto pipe = scratch.folder.getChildFile ("pipe.wav");
    // Opening a pipe to read waits until somebody writes to it, so a drop that tried would hang.
    // It has to be refused by its kind, although its name fits.
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case { const char* name; juce::StringArray files; juce::File expected; };
    // Files that do not fit are skipped rather than ending the search: a folder named like audio
    // in front still lets the WAV after it through. In the first case the second audio file must
    // not follow the first.
    const std::vector<Case> cases {
        { "text and flac", { text.getFullPathName(), flac.getFullPathName(), wav.getFullPathName() }, flac },
        { "only text", { text.getFullPathName() }, {} },
        { "a directory first", { folder.getFullPathName(), wav.getFullPathName() }, wav },
        { "only a directory", { folder.getFullPathName() }, {} },
        { "a pipe", { pipe.getFullPathName() }, {} },
        { "a file that is gone", { scratch.folder.getChildFile ("gone.wav").getFullPathName() }, {} },
        { "a relative name", { "take.wav" }, {} },
    };

    for (const auto& c : cases)
    {
        std::vector<juce::File> passed;
        view.onFileDropped = [&passed] (const juce::File& f) { passed.push_back (f); };
        view.filesDropped (c.files, 10, 10);

        // An empty File in the table means that the callback must not be called at all.
        if (c.expected == juce::File())
            EXPECT_TRUE (passed.empty()) << c.name;
        else
            EXPECT_EQ (passed, std::vector<juce::File> { c.expected }) << c.name;
    }

    // A good file without a callback has to pass quietly.
    view.onFileDropped = nullptr;
    view.filesDropped ({ wav.getFullPathName() }, 10, 10);
}

// What the editor does with a drop: load it, and take the new sample only when the load
// produced one. A failed load keeps the current sample, its outline and its name.
TEST_F (Waveform, AFailedLoadKeepsTheCurrentSampleAndItsName)
{
    const Scratch scratch ("failed");
    auto processor = std::make_unique<QuillProcessor>();
    const auto good = scratch.wav ("good.wav");
    // Follows the generation rather than the result of the load, so the view rebuilds just when
    // the processor has taken a new sample. The pointer test covers the first load, when the view
    // has no sample yet.
    const auto follow = [&] (const juce::File& f)
    {
        processor->loadSample (f);
        if (view.sample != &processor->sampleBuffer || view.seenGeneration != processor->sampleGeneration.load())
        {
            // Held while the view takes the buffer and scans it for its outline, so the sample
            // cannot be exchanged halfway by code that takes the same lock.
            const juce::ScopedLock lock (processor->sampleLock);
            view.sample = &processor->sampleBuffer;
            view.seenGeneration = processor->sampleGeneration.load();
            view.rebuild();
        }
    };
    view.onFileDropped = follow;
    view.filesDropped ({ good.getFullPathName() }, 0, 0);
    ASSERT_TRUE (processor->sampleLoaded.load());
    ASSERT_TRUE (view.hasSample());

    const auto generation = processor->sampleGeneration.load();
    // A copy of the path, to be compared with the view's own after each failed drop.
    const auto outline = view.upperPath;
    const auto frames = processor->sampleBuffer.getNumSamples();

    // Every read of /proc/self/mem at its start fails, whoever runs the test (a file without
    // read permission would still be read by root).
    const auto unreadable = scratch.folder.getChildFile ("locked.wav");
    if (juce::File ("/proc/self/mem").exists())
    {
        // A drop goes by the name, so the file needs a link with an audio ending to get as far as
        // the load. Without /proc the link is not made and this case is the same as a missing
        // file.
        ASSERT_TRUE (juce::File ("/proc/self/mem").createSymbolicLink (unreadable, true));
    }
    const auto corrupt = scratch.folder.getChildFile ("half.wav");
    {
        juce::MemoryBlock bytes;
        good.loadFileAsData (bytes);
        // The header of a plain WAV file takes at least 44 bytes, so 40 of them end before the
        // first sample.
        corrupt.replaceWithData (bytes.getData(), 40);
    }

    // The folder and the missing file are already turned away by the drop; the words, the link and
    // the cut file have names that fit and must fail in the load.
    for (const auto& f : { scratch.text ("words.wav"), scratch.directory ("box.flac"), unreadable, corrupt,
                           scratch.folder.getChildFile ("gone.ogg") })
    {
        SCOPED_TRACE (f.getFileName());
        view.filesDropped ({ f.getFullPathName() }, 0, 0);
        EXPECT_EQ (processor->sampleGeneration.load(), generation);
        EXPECT_EQ (processor->sampleName.get(), "good.wav");
        EXPECT_EQ (processor->sampleBuffer.getNumSamples(), frames);
        // An unchanged generation also means that follow did not rebuild, which the untouched
        // outline then confirms.
        EXPECT_EQ (view.seenGeneration, generation);
        EXPECT_TRUE (view.upperPath == outline);
    }

    // The view let go of the sample before the processor goes.
    view.sample = nullptr;
}
