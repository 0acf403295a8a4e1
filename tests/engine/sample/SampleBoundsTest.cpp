// SPDX-License-Identifier: GPL-3.0-or-later
// What a sample may cost: a header is held against the file's real size and the decoded
// buffer against a bound in bytes; an absurd header is an unreadable sample.
#include <gtest/gtest.h>

#include "engine/SampleDecoder.h"
#include "engine/sample/SampleFixtures.h"
#include "support/ScopedFifo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

using sampletest::TempFolder;

namespace
{
// Bits written most significant first, as FLAC's headers are.
struct BitWriter
{
    std::vector<std::uint8_t> bytes;
    // Counts the bits already filled in the last byte. It starts at 8, meaning full, so the first
    // put opens a byte before bytes.back() is touched.
    int used = 8;

    void put (std::uint64_t value, int bits)
    {
        // Runs from bit bits - 1 down to 0 and keeps leading zeros, so put (34, 24) appends the
        // bytes 00 00 22 in hex when it starts on a byte boundary. Fields may straddle bytes,
        // because a new byte is opened whenever the last one is full.
        for (int i = bits; --i >= 0;)
        {
            if (used == 8)
            {
                bytes.push_back (0);
                used = 0;
            }
            if ((value >> i) & 1u)
                bytes.back() |= (std::uint8_t) (0x80u >> used);
            ++used;
        }
    }
};

// A FLAC file of `size` bytes with a stream header that claims rate, channels and frames,
// and no audio at all.
std::vector<std::uint8_t> flacHeaderOnly (std::uint32_t rate, int channels, std::uint64_t frames, size_t size)
{
    BitWriter w;
    for (const char c : { 'f', 'L', 'a', 'C' })
        w.put ((std::uint8_t) c, 8);
    w.put (1, 1);  // last metadata block
    w.put (0, 7);  // STREAMINFO
    // Length of the block body in bytes. The fields below must add up to it: 16 + 16 + 24 + 24 +
    // 20 + 3 + 5 + 36 + 128 = 272 bits, which is 34 bytes.
    w.put (34, 24);
    w.put (4096, 16); // block sizes
    w.put (4096, 16);
    w.put (0, 24); // frame sizes unknown
    w.put (0, 24);
    w.put (rate, 20);
    // Stored as one less than the count, so 8 channels become 7, the most that three bits can
    // hold. A count of 0 would wrap round.
    w.put ((std::uint64_t) channels - 1, 3);
    w.put (15, 5); // 16 bits
    w.put (frames, 36);
    for (int i = 0; i < 16; ++i)
        w.put (0, 8); // MD5
    // The header takes 42 bytes: 4 of marker, 4 of block header and 34 of body. A size of 244
    // therefore leaves 202 zero bytes after it, and a size below 42 would cut the header itself.
    w.bytes.resize (size, 0);
    return w.bytes;
}

// One claim to write into a header. The label becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct FlacCase
{
    const char* label;
    std::uint32_t rate;
    int channels;
    std::uint64_t frames;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the struct's
// raw bytes.
void PrintTo (const FlacCase& c, std::ostream* os) { *os << c.label; }

// The plain TEST of the same name further down does not use this class. The parameterised suite is
// registered as Claims/HeaderOnlyFlac, so the two do not clash.
class HeaderOnlyFlac : public ::testing::TestWithParam<FlacCase> {};

TEST_P (HeaderOnlyFlac, ThatClaimsMoreThanItsBytesHoldIsRefused)
{
    const auto& c = GetParam();
    TempFolder temp;
    const auto file = temp.file ("claims.flac");
    const auto bytes = flacHeaderOnly (c.rate, c.channels, c.frames, 244);
    ASSERT_TRUE (sampletest::writeBytes (file, bytes.data(), bytes.size()));

    DecodedSample out;
    // A marker that no case claims as its rate: finding it again shows that the refused decode
    // wrote nothing to the output.
    out.fileRate = 7.0;
    EXPECT_FALSE (decodeSampleFile (file, out));
    EXPECT_EQ (out.fileRate, 7.0);
    EXPECT_EQ (out.buffer.getNumSamples(), 0);
}

// The first case claims 28,800,000 frames for a file of 244 bytes. The second fills the 36-bit
// frame field with its largest value.
INSTANTIATE_TEST_SUITE_P (
    Claims, HeaderOnlyFlac,
    ::testing::Values (FlacCase { "tenMinutesStereo", 48000, 2, 600ull * 48000 },
                       FlacCase { "eightChannelsAtTheHighestRate", 655350, 8, (1ull << 36) - 1 }),
    [] (const auto& info) { return std::string (info.param.label); });

// The counterpart of the refusals: 4096 stereo frames would take 16384 bytes uncompressed, yet the
// 244-byte file must load. The check has to allow for compression, and the buffer gets the
// header's length although no audio follows.
TEST (HeaderOnlyFlac, ThatClaimsWhatItsBytesCanHoldLoads)
{
    TempFolder temp;
    const auto file = temp.file ("short.flac");
    const auto bytes = flacHeaderOnly (48000, 2, 4096, 244);
    ASSERT_TRUE (sampletest::writeBytes (file, bytes.data(), bytes.size()));

    DecodedSample out;
    ASSERT_TRUE (decodeSampleFile (file, out));
    EXPECT_EQ (out.buffer.getNumSamples(), 4096);
}

// A WAV file whose data chunk claims far more than the file holds plays what the file holds.
TEST (SampleBounds, AWavClaimingMoreDataThanItHoldsIsCutToItsBytes)
{
    TempFolder temp;
    const auto file = temp.file ("cut.wav");
    constexpr int frames = 1000;
    juce::WavAudioFormat wav;
    ASSERT_TRUE (sampletest::writeAudioFile (file, wav, 48000.0, 2, 16, frames,
                                             [] (int ch, juce::int64 i) { return (float) ((i % 100) - 50 + ch) / 128.0f; }));

    // The data chunk's length field, just after "data", now claims almost 2 GiB.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    auto* raw = static_cast<char*> (bytes.getData());
    const auto* at = std::search (raw, raw + bytes.getSize(), "data", "data" + 4);
    ASSERT_NE (at, raw + bytes.getSize());
    const std::uint32_t claimed = 0x7ffffff0u;
    std::memcpy (raw + (at - raw) + 4, &claimed, 4);
    // The file keeps its size and its audio. Only the claimed length differs from what the writer
    // produced.
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    DecodedSample out;
    ASSERT_TRUE (decodeSampleFile (file, out));
    // A 16-bit stereo frame takes 4 bytes, so the whole file's size divided by 4 is a ceiling for
    // the frame count. The 1000 written frames must all be there.
    EXPECT_GE (out.buffer.getNumSamples(), frames);
    EXPECT_LE ((juce::int64) out.buffer.getNumSamples(), file.getSize() / 4);
    for (int i : { 0, 1, 499, 999 })
        EXPECT_NEAR (out.buffer.getSample (1, i), (float) ((i % 100) - 50 + 1) / 128.0f, 1.0f / 16384.0f) << i;
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never comes to an end.
// Both names carry a sample's extension, so the extension gives the decoder no reason to refuse
// them.
TEST (SampleBounds, APipeOrADeviceIsNotASample)
{
    TempFolder temp;
    quilltest::ScopedFifo fifo (temp.file ("pipe.wav"));
    ASSERT_TRUE (fifo.made);
    const auto zero = temp.file ("zero.aiff");
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (zero, true));

    for (const auto& f : { fifo.file, zero })
    {
        DecodedSample out;
        // Starts as true, so a call that never gets as far as storing its result fails the check
        // below.
        bool decoded = true;
        EXPECT_TRUE (fifo.returnsWithoutWaiting ([&] { decoded = decodeSampleFile (f, out); })) << f.getFullPathName();
        EXPECT_FALSE (decoded) << f.getFullPathName();
    }
}

// A reader with whatever header a case needs, in the format it names; it reads zeros.
class HeaderReader : public juce::AudioFormatReader
{
public:
    // The base class gets no stream. The header fields are set by hand, and the format name is
    // what readSampleFrames can tell compressed formats from uncompressed ones by.
    HeaderReader (const juce::String& format, double rate, unsigned int channels, juce::int64 frames, unsigned int bits)
        : juce::AudioFormatReader (nullptr, format)
    {
        sampleRate = rate;
        numChannels = channels;
        lengthInSamples = frames;
        bitsPerSample = bits;
    }

    bool readSamples (int* const* dest, int channels, int offset, juce::int64, int count) override
    {
        // JUCE may pass a null pointer for a channel the caller does not want, so each one is
        // tested before it is filled.
        for (int c = 0; c < channels; ++c)
            if (dest[c] != nullptr)
                std::fill (dest[c] + offset, dest[c] + offset + count, 0);
        return true;
    }
};

struct HeaderCase
{
    const char* label;
    const char* format;
    double rate;
    unsigned int channels;
    juce::int64 frames;
    unsigned int bits;
    juce::int64 fileBytes; // -1: no file to hold it against
    juce::int64 keptFrames; // -1: refused
};

void PrintTo (const HeaderCase& c, std::ostream* os) { *os << c.label; }

class SampleHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P (SampleHeader, IsHeldAgainstTheFileAndTheBound)
{
    const auto& c = GetParam();
    HeaderReader reader (c.format, c.rate, c.channels, c.frames, c.bits);
    DecodedSample out;
    out.fileRate = 7.0;

    // Calls the reading step directly with a stated file size, so sizes and headers can be tried
    // without writing large files.
    const bool read = readSampleFrames (reader, out, c.fileBytes);

    EXPECT_EQ (read, c.keptFrames >= 0);
    // A refused case has keptFrames at -1, which jmax turns into the 0 frames of an untouched
    // buffer.
    EXPECT_EQ ((juce::int64) out.buffer.getNumSamples(), juce::jmax ((juce::int64) 0, c.keptFrames));
    EXPECT_EQ (out.fileRate, read ? c.rate : 7.0);
}

// Uncompressed formats are cut: 4000 bytes / (2 channels * 2 bytes) = 1000 frames, and 3000 / (1 *
// 3) = 1000. Compressed ones are kept whole or refused: 100,000 FLAC frames in 100 bytes pass,
// 10,000,000 do not. The byte bound is tried with 115,200,000 frames * 9 channels * 4 bytes, about
// 4.1 GB of floats. 64 channels pass and 65 do not.
INSTANTIATE_TEST_SUITE_P (
    Headers, SampleHeader,
    ::testing::Values (
        HeaderCase { "wavCutToItsBytes",        "WAV file",        48000.0, 2, 1 << 30, 16, 4000,    1000 },
        HeaderCase { "aiffCutToItsBytes",       "AIFF file",       44100.0, 1, 1 << 30, 24, 3000,    1000 },
        HeaderCase { "wavThatFits",             "WAV file",        48000.0, 2, 500,     16, 4000,    500 },
        HeaderCase { "flacThatItsBytesHold",    "FLAC file",       48000.0, 2, 100000,  16, 100,     100000 },
        HeaderCase { "flacBeyondItsBytes",      "FLAC file",       48000.0, 2, 10000000, 16, 100,    -1 },
        HeaderCase { "oggBeyondItsBytes",       "Ogg-Vorbis file", 44100.0, 2, 100000000, 32, 1000,  -1 },
        HeaderCase { "oggThatItsBytesHold",     "Ogg-Vorbis file", 44100.0, 2, 40000,   32, 1000,    40000 },
        HeaderCase { "moreBytesThanTheBound",   "unknown",         192000.0, 9, 600 * 192000, 32, -1, -1 },
        HeaderCase { "rateBeyondAnyFile",       "unknown",         800000.0, 1, 100,    16, -1,      -1 },
        HeaderCase { "tooManyChannels",         "unknown",         48000.0, 65, 100,    16, -1,      -1 },
        HeaderCase { "sixtyFourChannels",       "unknown",         48000.0, 64, 100,    16, -1,      100 }),
    [] (const auto& info) { return std::string (info.param.label); });

} // namespace
