// SPDX-License-Identifier: GPL-3.0-or-later
#include "SampleDecoder.h"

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

bool readSampleFrames (juce::AudioFormatReader& reader, DecodedSample& out)
{
    const auto rate = reader.sampleRate;

    if (! (std::isfinite (rate) && rate > 0.0))
        return false;

    if (reader.numChannels == 0 || reader.numChannels > (unsigned int) std::numeric_limits<int>::max())
        return false;

    const auto channels = (int) reader.numChannels;
    const auto frames = keptFrameCount (reader.lengthInSamples, rate);

    if (frames > (juce::int64) std::numeric_limits<int>::max())
        return false;

    // The buffer's byte count (frames of every channel plus its channel list) must fit a size_t.
    constexpr auto maxFloats = std::numeric_limits<size_t>::max() / sizeof (float) / 2;

    if ((juce::uint64) channels * (juce::uint64) frames > (juce::uint64) maxFloats)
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
    auto reader = openReader (file);

    if (reader == nullptr)
        return false;

    return readSampleFrames (*reader, out);
}
