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
// where there is one) and reads it. Returns false, leaving `out` untouched, when no
// reader can be made or the frames cannot be held in memory.
bool decodeSampleFile (const juce::File& file, DecodedSample& out);

// Reads every channel of frames 0 .. F-1 from an open reader, F being the smaller of its
// length and 600 seconds at its rate. Returns false, leaving `out` untouched, when the
// reader reports no channels or no valid rate, the buffer cannot be allocated or the
// reader fails.
bool readSampleFrames (juce::AudioFormatReader& reader, DecodedSample& out);

// The number of frames kept of a file of `lengthInFrames` frames at `fileRate`.
juce::int64 keptFrameCount (juce::int64 lengthInFrames, double fileRate);
