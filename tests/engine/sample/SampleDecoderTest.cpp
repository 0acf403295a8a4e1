// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "engine/SampleDecoder.h"
#include "engine/sample/SampleFixtures.h"

#include <algorithm>
#include <cmath>
#include <limits>

using sampletest::TempFolder;
using sampletest::writeAudioFile;

namespace
{
// Lets the case tables name a format by value; makeFormat then builds a new format object inside
// each test.
enum class Kind { wav, aiff, flac, ogg };

std::unique_ptr<juce::AudioFormat> makeFormat (Kind kind)
{
    switch (kind)
    {
        case Kind::wav:  return std::make_unique<juce::WavAudioFormat>();
        case Kind::aiff: return std::make_unique<juce::AiffAudioFormat>();
        case Kind::flac: return std::make_unique<juce::FlacAudioFormat>();
        case Kind::ogg:  return std::make_unique<juce::OggVorbisAudioFormat>();
    }
    // Reached only by a value outside the enumeration, and gives a null pointer that DecodeFormat
    // would dereference. A new kind needs its own case above.
    return {};
}

// A different tone on every channel, so a swapped or mixed channel shows.
float toneValue (int channel, juce::int64 frame, double rate)
{
    // Six channels get 220, 440 and so on up to 1320 Hz. The peak of 0.6 stays well inside full
    // scale, so no format has to clip it.
    const double frequency = 220.0 * (channel + 1);
    return (float) (0.6 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) frame / rate));
}

// A recognisable value for every frame of a long file, exact in 16 bits (whole multiples
// of 1/1024 below 0.5): the pattern repeats every 1000 frames.
float rampValue (juce::int64 frame)
{
    // Runs from -500/1024 to 499/1024. Frame 0 is -0.48828125, which is exactly -16000 steps of
    // 1/32768, so a decoded frame can be compared without allowing for rounding.
    return (float) ((frame % 1000) - 500) / 1024.0f;
}

struct FormatCase
{
    const char* label;
    friend void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.label; }
    Kind kind;
    const char* extension;
    int bits;
    int channels;
    double rate;
    float tolerance; // largest error per frame: one step of the integer format, 0 for float, loose for lossy
};

class DecodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P (DecodeFormat, keepsEveryChannelAtTheFileRateScaledToUnity)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file (juce::String ("tone") + c.extension);
    constexpr int frames = 5000;
    auto format = makeFormat (c.kind);
    // An index into the format's list of quality options. Ogg Vorbis takes the last one to keep
    // its coding error small; the other formats get 0.
    const int quality = c.kind == Kind::ogg ? format->getQualityOptions().size() - 1 : 0;

    ASSERT_TRUE (writeAudioFile (file, *format, c.rate, c.channels, c.bits, frames,
                                 [&] (int ch, juce::int64 i) { return toneValue (ch, i, c.rate); }, quality));

    DecodedSample decoded;
    ASSERT_TRUE (decodeSampleFile (file, decoded));
    EXPECT_EQ (decoded.fileRate, c.rate);
    // The shape is asserted, not just expected, because the loops below index the buffer by it.
    ASSERT_EQ (decoded.buffer.getNumChannels(), c.channels);
    ASSERT_EQ (decoded.buffer.getNumSamples(), frames);

    for (int ch = 0; ch < c.channels; ++ch)
    {
        // Keeps only the largest error of a channel, so a bad decode gives one message per channel
        // and not one for each of the 5000 frames.
        float worst = 0.0f;

        for (int i = 0; i < frames; ++i)
            worst = std::max (worst, std::abs (decoded.buffer.getSample (ch, i) - toneValue (ch, i, c.rate)));

        EXPECT_LE (worst, c.tolerance) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, DecodeFormat,
    ::testing::Values (
        FormatCase { "wav16Mono",       Kind::wav,  ".wav",  16, 1, 44100.0,  2.0f / 32768.0f },
        FormatCase { "wav24Stereo",     Kind::wav,  ".wav",  24, 2, 48000.0,  2.0f / 8388608.0f },
        FormatCase { "wavFloatSix",     Kind::wav,  ".wav",  32, 6, 96000.0,  0.0f },
        FormatCase { "wavOddRate",      Kind::wav,  ".wav",  16, 2, 37800.0,  2.0f / 32768.0f },
        FormatCase { "bwf16Stereo",     Kind::wav,  ".bwf",  16, 2, 22050.0,  2.0f / 32768.0f },
        FormatCase { "aiff16Stereo",    Kind::aiff, ".aiff", 16, 2, 44100.0,  2.0f / 32768.0f },
        FormatCase { "aif24Six",        Kind::aiff, ".aif",  24, 6, 11025.0,  2.0f / 8388608.0f },
        FormatCase { "flac16Mono",      Kind::flac, ".flac", 16, 1, 8000.0,   2.0f / 32768.0f },
        FormatCase { "flac24Six",       Kind::flac, ".flac", 24, 6, 192000.0, 2.0f / 8388608.0f },
        FormatCase { "oggStereo",       Kind::ogg,  ".ogg",  32, 2, 44100.0,  0.05f },
        FormatCase { "oggMono",         Kind::ogg,  ".ogg",  32, 1, 32000.0,  0.05f }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

//==============================================================================
struct LengthCase
{
    const char* label;
    friend void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.label; }
    double rate;
    juce::int64 fileFrames;
    // What must be left after the cut at 600 seconds; equal to fileFrames for a file shorter than
    // that.
    juce::int64 keptFrames;
};

class DecodeLength : public ::testing::TestWithParam<LengthCase> {};

TEST_P (DecodeLength, keepsAtMostTheFirst600Seconds)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file ("long.wav");
    juce::WavAudioFormat wav;

    // Writes the whole file to disk. The longest case is 5,600,000 mono frames of 2 bytes, about
    // 11 MB in the temporary folder.
    ASSERT_TRUE (writeAudioFile (file, wav, c.rate, 1, 16, c.fileFrames, [] (int, juce::int64 i) { return rampValue (i); }));

    DecodedSample decoded;
    ASSERT_TRUE (decodeSampleFile (file, decoded));
    ASSERT_EQ ((juce::int64) decoded.buffer.getNumSamples(), c.keptFrames);

    // The kept frames are the file's first ones, in order.
    for (juce::int64 i : { (juce::int64) 0, (juce::int64) 1, c.keptFrames / 2, c.keptFrames - 1 })
        EXPECT_FLOAT_EQ (decoded.buffer.getSample (0, (int) i), rampValue (i)) << "frame " << i;
}

// At 8000 Hz the limit is 4,800,000 frames. One case exceeds it by a single frame, which would
// show an error of one in the limit; the 90-second case must come through whole.
INSTANTIATE_TEST_SUITE_P (
    Cut, DecodeLength,
    ::testing::Values (
        LengthCase { "ninetySecondsAt48k",     48000.0, 90 * 48000,     90 * 48000 },
        LengthCase { "oneFrameOver600s",       8000.0,  600 * 8000 + 1, 600 * 8000 },
        LengthCase { "sevenHundredSecondsAt8k", 8000.0, 700 * 8000,     600 * 8000 }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

TEST (KeptFrameCount, truncatesTheRateTimes600)
{
    // Far below the limit of 26,460,000 frames at this rate, so the file's own count is returned.
    EXPECT_EQ (keptFrameCount (100, 44100.0), 100);
    EXPECT_EQ (keptFrameCount (100000000, 44100.0), 600 * 44100);
    EXPECT_EQ (keptFrameCount (100000000, 11025.5), 6615300); // 6615300.0 exactly
    EXPECT_EQ (keptFrameCount (100000000, 11025.0001), 6615000); // 6615000.06 truncated
    EXPECT_EQ (keptFrameCount (0, 48000.0), 0);
}

// A valid header without frames is a success and still delivers its channels and rate. That sets
// it apart from a file of zero bytes, which DecodeFailure expects to be refused.
TEST (DecodeSample, fileWithNoFramesLoadsAsAnEmptyBuffer)
{
    TempFolder temp;
    const auto file = temp.file ("empty.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudioFile (file, wav, 44100.0, 2, 16, 0, [] (int, juce::int64) { return 0.0f; }));

    DecodedSample decoded;
    ASSERT_TRUE (decodeSampleFile (file, decoded));
    EXPECT_EQ (decoded.buffer.getNumChannels(), 2);
    EXPECT_EQ (decoded.buffer.getNumSamples(), 0);
    EXPECT_EQ (decoded.fileRate, 44100.0);
}

//==============================================================================
// A failed decode must leave whatever the caller held before.
void expectUntouched (const DecodedSample& out)
{
    EXPECT_EQ (out.fileRate, 12345.0);
    // Stops this function before the loop reads outside a buffer of another shape. ASSERT returns
    // only from the function it stands in, so the calling test goes on.
    ASSERT_EQ (out.buffer.getNumChannels(), 3);
    ASSERT_EQ (out.buffer.getNumSamples(), 5);

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ (out.buffer.getSample (c, i), 7.0f);
}

// Builds an output with a shape, rate and value that no reader or file here produces: 3 channels
// of 5 frames at 12345 Hz, all 7.0, which lies outside the usual range of -1 to 1. expectUntouched
// checks for the same numbers, so the two must change together.
DecodedSample sentinel()
{
    DecodedSample s;
    s.buffer.setSize (3, 5);
    s.buffer.clear();

    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 5; ++i)
            s.buffer.setSample (c, i, 7.0f);

    s.fileRate = 12345.0;
    return s;
}

struct BadFileCase
{
    const char* label;
    friend void PrintTo (const BadFileCase& c, std::ostream* os) { *os << c.label; }
    // Builds the file when the test runs, inside that test's own temporary folder. The table is
    // set up at registration, before any such folder exists.
    std::function<juce::File (const TempFolder&)> make;
};

// The content is a proper WAV whatever the name says, so a refusal can only come from the name.
// The result of writing is not checked here.
juce::File validWavNamed (const TempFolder& temp, const char* name)
{
    auto file = temp.file (name);
    juce::WavAudioFormat wav;
    writeAudioFile (file, wav, 44100.0, 1, 16, 1000, [] (int, juce::int64 i) { return rampValue (i); });
    return file;
}

juce::File garbageNamed (const TempFolder& temp, const char* name)
{
    auto file = temp.file (name);
    // A constant seed gives the same bytes on every run, so a garbage case cannot pass once and
    // fail the next time.
    juce::Random random (42);
    juce::MemoryBlock bytes (4096);

    for (size_t i = 0; i < bytes.getSize(); ++i)
        bytes[i] = (char) random.nextInt (256);

    sampletest::writeBytes (file, bytes.getData(), bytes.getSize());
    return file;
}

class DecodeFailure : public ::testing::TestWithParam<BadFileCase> {};

TEST_P (DecodeFailure, returnsFalseAndLeavesTheOutputAlone)
{
    TempFolder temp;
    const auto file = GetParam().make (temp);
    // Starts from a filled output, not an empty one: an empty one would not show a decode that
    // clears it before failing.
    auto out = sentinel();

    EXPECT_FALSE (decodeSampleFile (file, out));
    expectUntouched (out);
}

// The last three cases hold valid WAV data under another extension or none. They must fail,
// because the format follows from the name and the content is not searched for a match. "emptyWav"
// is a file of zero bytes, with not even a header.
INSTANTIATE_TEST_SUITE_P (
    BadFiles, DecodeFailure,
    ::testing::Values (
        BadFileCase { "missingFile",      [] (const TempFolder& folder) { return folder.file ("absent.wav"); } },
        BadFileCase { "folder",           [] (const TempFolder& folder) { auto f = folder.file ("dir.wav"); f.createDirectory(); return f; } },
        BadFileCase { "emptyWav",         [] (const TempFolder& folder) { auto f = folder.file ("zero.wav"); f.create(); return f; } },
        BadFileCase { "garbageWav",       [] (const TempFolder& folder) { return garbageNamed (folder, "noise.wav"); } },
        BadFileCase { "garbageAiff",      [] (const TempFolder& folder) { return garbageNamed (folder, "noise.aiff"); } },
        BadFileCase { "garbageFlac",      [] (const TempFolder& folder) { return garbageNamed (folder, "noise.flac"); } },
        BadFileCase { "garbageOgg",       [] (const TempFolder& folder) { return garbageNamed (folder, "noise.ogg"); } },
        BadFileCase { "wavDataAsMp3",     [] (const TempFolder& folder) { return validWavNamed (folder, "tone.mp3"); } },
        BadFileCase { "wavDataAsAif",     [] (const TempFolder& folder) { return validWavNamed (folder, "tone.aif"); } },
        BadFileCase { "wavDataNoExtension", [] (const TempFolder& folder) { return validWavNamed (folder, "tone"); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// The counterpart of the wrongly named files above: an extension in capitals still selects the
// format.
TEST (DecodeSample, formatIsChosenByExtensionWhateverTheCase)
{
    TempFolder temp;
    DecodedSample decoded;
    EXPECT_TRUE (decodeSampleFile (validWavNamed (temp, "TONE.WAV"), decoded));
    EXPECT_EQ (decoded.buffer.getNumSamples(), 1000);
}

//==============================================================================
// A reader that claims whatever shape a test needs; it reads zeros, or fails when told to.
class ClaimingReader : public juce::AudioFormatReader
{
public:
    ClaimingReader (double rate, unsigned int channels, juce::int64 frames, bool readSucceeds)
        : juce::AudioFormatReader (nullptr, "claiming"), succeeds (readSucceeds)
    {
        sampleRate = rate;
        numChannels = channels;
        lengthInSamples = frames;
        bitsPerSample = 32;
        // Says that the int buffers handed to readSamples carry the bits of floats. Filling them
        // with integer 0 still works, as that is also the bit pattern of 0.0f.
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
    {
        ++reads;

        // Fills the buffers even when it is going to report failure, so a failed read still leaves
        // data behind that must not reach the caller's output.
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                std::fill (dest[c] + offset, dest[c] + offset + count, 0);

        return succeeds;
    }

    // Number of calls to readSamples. When it stays 0, the refusal came from the claimed shape
    // alone.
    int reads = 0;

private:
    bool succeeds;
};

TEST (ReadSampleFrames, bufferTooLargeToAllocateFailsWithoutReading)
{
    // 2^20 channels of 2^31 - 1 frames: 8 PiB of floats, beyond any address space.
    ClaimingReader reader (4.0e6, 1u << 20, std::numeric_limits<int>::max(), true);
    auto out = sentinel();

    EXPECT_FALSE (readSampleFrames (reader, out));
    EXPECT_EQ (reader.reads, 0);
    expectUntouched (out);
}

// The buffer counts its frames in an int, which ends at 2,147,483,647. Even after the cut at 600
// seconds, 6e9 frames remain, so the count must be checked before it is narrowed.
TEST (ReadSampleFrames, framesBeyondWhatABufferCanIndexFail)
{
    ClaimingReader reader (1.0e7, 1, (juce::int64) 1 << 40, true); // 600 s at 10 MHz: 6e9 frames
    auto out = sentinel();

    EXPECT_FALSE (readSampleFrames (reader, out));
    EXPECT_EQ (reader.reads, 0);
    expectUntouched (out);
}

struct ReaderCase
{
    const char* label;
    friend void PrintTo (const ReaderCase& c, std::ostream* os) { *os << c.label; }
    double rate;
    unsigned int channels;
    bool readSucceeds;
};

class ReadSampleFramesRejects : public ::testing::TestWithParam<ReaderCase> {};

TEST_P (ReadSampleFramesRejects, leavesTheOutputAlone)
{
    const auto& c = GetParam();
    // A length of 100 frames is harmless in itself, which leaves the channel count, the rate or
    // the failed read as the reason for refusal.
    ClaimingReader reader (c.rate, c.channels, 100, c.readSucceeds);
    auto out = sentinel();

    EXPECT_FALSE (readSampleFrames (reader, out));
    expectUntouched (out);
}

// NaN needs a case of its own because every ordered comparison with it is false, so a test such as
// rate <= 0 would let it through. In "readFails" the shape is valid and the read itself fails, so
// the frames must not go into the caller's buffer before success is known.
INSTANTIATE_TEST_SUITE_P (
    Readers, ReadSampleFramesRejects,
    ::testing::Values (
        ReaderCase { "noChannels",   44100.0, 0, true },
        ReaderCase { "zeroRate",     0.0,     2, true },
        ReaderCase { "negativeRate", -44100.0, 2, true },
        ReaderCase { "nanRate",      std::nan (""), 2, true },
        ReaderCase { "readFails",    44100.0, 2, false }),
    [] (const auto& testInfo) { return std::string (testInfo.param.label); });

// Nine channels must all arrive, with no reduction to stereo. getMagnitude takes the largest value
// over all channels, so 0 means that each one received the reader's zeros.
TEST (ReadSampleFrames, readsEveryClaimedChannel)
{
    ClaimingReader reader (44100.0, 9, 300, true);
    DecodedSample out;

    ASSERT_TRUE (readSampleFrames (reader, out));
    EXPECT_EQ (out.buffer.getNumChannels(), 9);
    EXPECT_EQ (out.buffer.getNumSamples(), 300);
    EXPECT_EQ (out.fileRate, 44100.0);
    EXPECT_EQ (out.buffer.getMagnitude (0, 300), 0.0f);
}
} // namespace
