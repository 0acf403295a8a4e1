// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Decoding of a sample file into memory, before it is installed in the processor.
// Every channel of the file is kept, at the file's own rate, without mixing, resampling
// or level changes; integer formats come out scaled to ±1. Only the first
// maxSampleSeconds of a longer file are read.
struct DecodedSample
{
    juce::AudioBuffer<float> buffer;
    double fileRate = 0.0;
};

constexpr double maxSampleSeconds = 600.0;

// Opens the file with the first format that accepts its extension (WAV ".wav .bwf",
// AIFF ".aiff .aif", FLAC ".flac", Ogg Vorbis ".ogg", then the platform's own decoder
// where there is one) and reads it. Returns false, leaving `out` untouched, when the file
// is not a regular file, no reader can be made, its header is absurd or the frames cannot
// be held in memory.
bool decodeSampleFile (const juce::File& file, DecodedSample& out);

// What a sample may cost: the decoded buffer holds at most 600 s of 8 channels at 192 kHz.
constexpr juce::int64 maxDecodedSampleBytes = (juce::int64) 600 * 192000 * 8 * (juce::int64) sizeof (float);
// A header beyond these is absurd and the file is refused.
constexpr double maxSampleFileRate = 768000.0;
constexpr unsigned int maxSampleChannels = 64;

// Reads every channel of frames 0 .. F-1 from an open reader, F being the smaller of its
// length and 600 seconds at its rate. Returns false, leaving `out` untouched, when the
// reader reports no channels, more than maxSampleChannels or a rate that is not in
// (0, maxSampleFileRate], the buffer would exceed maxDecodedSampleBytes or cannot be
// allocated, or the reader fails. When fileBytes (the size of the file read) is not
// negative, the header is also held against what a file of that size can hold:
// uncompressed frames beyond the file's bytes are cut off, and a compressed file that claims
// more frames than its bytes can encode is refused.
bool readSampleFrames (juce::AudioFormatReader& reader, DecodedSample& out, juce::int64 fileBytes = -1);

// The most frames a file of fileBytes bytes can hold in the reader's format, or -1 when the
// format sets no such bound.
juce::int64 framesAFileCanHold (const juce::AudioFormatReader& reader, juce::int64 fileBytes);

// The number of frames kept of a file of `lengthInFrames` frames at `fileRate`.
juce::int64 keptFrameCount (juce::int64 lengthInFrames, double fileRate);
