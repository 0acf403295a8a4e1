// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleDecoder.h"

#include "kit/files/RegularFile.h"

#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace
{
// The formats a sample may come in, in the order they are asked.
std::vector<std::unique_ptr<juce::AudioFormat>> sampleFormats()
{
    std::vector<std::unique_ptr<juce::AudioFormat>> formats;
    formats.push_back (std::make_unique<juce::WavAudioFormat>());
    formats.push_back (std::make_unique<juce::AiffAudioFormat>());
    formats.push_back (std::make_unique<juce::FlacAudioFormat>());
    formats.push_back (std::make_unique<juce::OggVorbisAudioFormat>());
   #if JUCE_MAC || JUCE_IOS
    formats.push_back (std::make_unique<juce::CoreAudioFormat>());
   #endif
    return formats;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    for (auto& format : sampleFormats())
    {
        if (! format->canHandleFile (file))
            continue;

        auto stream = std::make_unique<juce::FileInputStream> (file);

        if (! stream->openedOk())
            continue;

        // The format takes the stream over when it makes a reader and deletes it when it cannot.
        if (auto* reader = format->createReaderFor (stream.release(), true))
            return std::unique_ptr<juce::AudioFormatReader> (reader);
    }

    return {};
}

// Allocation of the decoded frames is the one place where running out of memory is
// expected (a long multichannel file), so it is turned into a failed load here.
bool allocateFrames (juce::AudioBuffer<float>& buffer, int channels, int frames)
{
    try
    {
        juce::AudioBuffer<float> fresh (channels, frames);
        buffer = std::move (fresh);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace

juce::int64 keptFrameCount (juce::int64 lengthInFrames, double fileRate)
{
    const auto limit = fileRate * maxSampleSeconds;

    if (! (limit < (double) std::numeric_limits<juce::int64>::max()))
        return juce::jmax ((juce::int64) 0, lengthInFrames);

    return juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, lengthInFrames), (juce::int64) limit);
}

juce::int64 framesAFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes)
{
    const auto name = reader.getFormatName();
    const auto channels = (juce::int64) juce::jmax (1u, reader.numChannels);
    fileBytes = juce::jmax ((juce::int64) 0, fileBytes);

    // Uncompressed: every frame takes its bytes in the file.
    if (name == "WAV file" || name == "AIFF file")
        return fileBytes / (channels * juce::jmax (1, (int) reader.bitsPerSample / 8));

    // The smallest FLAC frame (header, a constant subframe per channel, checksum) takes more
    // than 8 + channels bytes and carries at most 65535 frames.
    if (name == "FLAC file")
        return fileBytes / (8 + channels) * 65535 + 65535;

    // A Vorbis packet takes at least a byte and gives at most half of the largest block.
    if (name == "Ogg-Vorbis file")
        return fileBytes * 4096 + 4096;

    return -1;
}

bool readSampleFrames (juce::AudioFormatReader& reader, DecodedSample& out, juce::int64 fileBytes)
{
    const auto rate = reader.sampleRate;

    if (! (std::isfinite (rate) && rate > 0.0 && rate <= maxSampleFileRate))
        return false;

    if (reader.numChannels == 0 || reader.numChannels > maxSampleChannels)
        return false;

    const auto channels = (int) reader.numChannels;
    auto frames = keptFrameCount (reader.lengthInSamples, rate);

    if (fileBytes >= 0)
    {
        const auto name = reader.getFormatName();
        if (const auto holdable = framesAFileCanHold (reader, fileBytes); holdable >= 0)
        {
            if (name == "WAV file" || name == "AIFF file")
                frames = juce::jmin (frames, holdable); // a cut-off recording plays what it has
            else if (reader.lengthInSamples > holdable)
                return false;
        }
    }

    if (frames > (juce::int64) std::numeric_limits<int>::max())
        return false;

    if ((juce::int64) channels * frames > maxDecodedSampleBytes / (juce::int64) sizeof (float))
        return false;

    DecodedSample decoded;

    if (! allocateFrames (decoded.buffer, channels, (int) frames))
        return false;

    if (frames > 0 && ! reader.read (decoded.buffer.getArrayOfWritePointers(), channels, 0, (int) frames))
        return false;

    decoded.fileRate = rate;
    out.buffer = std::move (decoded.buffer);
    out.fileRate = decoded.fileRate;
    return true;
}

bool decodeSampleFile (const juce::File& file, DecodedSample& out)
{
    // A FIFO or a device would block the open, or never end.
    if (! brume::files::isRegularFile (file))
        return false;

    auto reader = openReader (file);

    if (reader == nullptr)
        return false;

    return readSampleFrames (*reader, out, file.getSize());
}
