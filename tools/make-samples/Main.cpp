// SPDX-License-Identifier: GPL-3.0-or-later
// quill-make-samples FOLDER: writes the factory samples "waves.wav" and "birds.wav" into FOLDER.

#include "FactorySamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>

namespace
{
bool writeWav (const samplesynth::Stereo& audio, const juce::File& file)
{
    juce::AudioBuffer<float> buffer (2, audio.size());
    for (int n = 0; n < audio.size(); ++n)
    {
        buffer.setSample (0, n, (float) audio.left[(size_t) n]);
        buffer.setSample (1, n, (float) audio.right[(size_t) n]);
    }

    // Written beside the target and moved over it at the end, so a failure on the way leaves an
    // existing sample as it was.
    const auto temp = file.getSiblingFile (file.getFileName() + ".part");
    // A leftover from an earlier run would otherwise be appended to.
    temp.deleteFile();
    {
        // The block ends before the move, because the writer's destructor completes the WAV header
        // and closes the file.
        auto stream = std::make_unique<juce::FileOutputStream> (temp);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), samplesynth::sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        // Given up only once a writer exists. If none could be made, the unique_ptr still owns the
        // stream and deletes it; without this release both would delete it.
        stream.release(); // the writer owns the stream now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;
    }
    return temp.moveFileTo (file);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: quill-make-samples FOLDER\n";
        return 2;
    }

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! folder.createDirectory())
    {
        std::cerr << "quill-make-samples: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    // The second sample is computed only if the first was written, and a failure there leaves the
    // new "waves.wav" in place.
    const bool ok = writeWav (factorysamples::makeWaves(), folder.getChildFile ("waves.wav"))
                    && writeWav (factorysamples::makeBirds(), folder.getChildFile ("birds.wav"));
    if (! ok)
    {
        std::cerr << "quill-make-samples: cannot write the samples into " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
