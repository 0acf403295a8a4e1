// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

namespace sampletest
{
// A fresh folder below the system's temporary folder, removed with everything in it.
// Its name is unique across processes, since test cases may run in parallel.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("quill-sample-test-" + juce::Uuid().toDashedString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};

inline bool writeBytes (const juce::File& file, const void* data, size_t size)
{
    return file.replaceWithData (data, size);
}

// Writes frames produced by `frameValue (channel, frame)` with a JUCE writer, in pieces,
// so long files never sit in memory whole.
inline bool writeAudioFile (const juce::File& file, juce::AudioFormat& format, double rate, int channels,
                            int bits, juce::int64 frames,
                            const std::function<float (int, juce::int64)>& frameValue, int quality = 0)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, quality));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns it now

    constexpr int piece = 65536;
    juce::AudioBuffer<float> buffer (channels, piece);

    for (juce::int64 start = 0; start < frames; start += piece)
    {
        const int n = (int) juce::jmin ((juce::int64) piece, frames - start);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, frameValue (c, start + i));

        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            return false;
    }

    return true;
}
} // namespace sampletest
