// SPDX-License-Identifier: GPL-3.0-or-later
#include "Render.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "kit/files/RegularFile.h"

#include <cmath>

namespace
{
// The render's transport: always playing, at a fixed tempo in 4/4, from the start.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double bpmToUse, double rateToUse) : bpm (bpmToUse), rate (rateToUse) {}

    // Everything is derived from samplePosition, so the fields cannot disagree. At 48000 Hz and
    // 120 bpm, sample 120000 gives 2.5 s and 5 quarters, with the last bar starting at quarter 4
    // and a bar count of 1, as bars count from zero.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const double seconds = (double) samplePosition / rate;
        const double quarters = seconds * bpm / 60.0;
        info.setBpm (bpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds (seconds);
        info.setPpqPosition (quarters);
        info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (quarters / 4.0));
        info.setIsPlaying (true);
        return info;
    }

    // renderPhrase sets this to a block's first sample before each processBlock call; it does not
    // move within a block.
    juce::int64 samplePosition = 0;

private:
    double bpm, rate;
};

// Rounds to the nearest sample: 1.5 quarters at 120 bpm and 48000 Hz is 36000. renderLength and
// the event loop in renderPhrase must both use this conversion, or the last event could land at or
// past the computed end.
juce::int64 toSamples (double quarters, const RenderSettings& s)
{
    return (juce::int64) std::llround (quarters * 60.0 / s.tempo * s.rate);
}
} // namespace

juce::int64 renderLength (const Phrase& phrase, const RenderSettings& settings)
{
    // At least one sample past the last event, so that an event right at the end is played.
    const auto lastEvent = toSamples (phrase.lengthInQuarters(), settings);
    // The tail is rounded up to whole samples: 4 s at 48000 Hz adds 192000, while a tail of 0
    // still adds 1.
    return lastEvent + juce::jmax ((juce::int64) 1, (juce::int64) std::ceil (settings.tail * settings.rate));
}

bool phraseFitsARender (const Phrase& phrase, const RenderSettings& settings, juce::String& error)
{
    const double seconds = phrase.lengthInQuarters() * 60.0 / settings.tempo;
    // The isfinite test also turns away infinite or NaN lengths. At 120 bpm, 1200 quarters last
    // exactly 600 s and still pass.
    if (std::isfinite (seconds) && seconds <= maxPhraseSeconds)
        return true;
    error = "the MIDI phrase lasts " + juce::String (seconds, 0) + " s at " + juce::String (settings.tempo) + " bpm; at most "
            + juce::String (maxPhraseSeconds, 0) + " s can be rendered";
    return false;
}

void appendInOrder (juce::MidiBuffer& buffer, const juce::MidiMessage& message, int position)
{
    const int size = message.getRawDataSize();
    // The size field written below has 16 bits, so a message that is empty or longer than 65535
    // bytes goes through addEvent instead.
    if (size <= 0 || size > 0xffff)
    {
        buffer.addEvent (message, position);
        return;
    }

    // The buffer's own layout: the position, the size, the bytes.
    const auto at = (juce::int32) position;
    // The field widths must match what the buffer's iterator steps over: 4 bytes of position, 2 of
    // size, then the message, so a three-byte note-on takes 9 bytes.
    const auto length = (juce::uint16) size;
    buffer.data.addArray (reinterpret_cast<const juce::uint8*> (&at), (int) sizeof (at));
    buffer.data.addArray (reinterpret_cast<const juce::uint8*> (&length), (int) sizeof (length));
    buffer.data.addArray (message.getRawData(), size);
}

juce::AudioBuffer<float> renderPhrase (juce::AudioProcessor& processor, const Phrase& phrase,
                                       const RenderSettings& settings,
                                       const std::function<void (double)>& progress)
{
    const auto total = renderLength (phrase, settings);
    // The processor is given a plain pointer to this local object, so it has to be detached before
    // the function returns.
    RenderPlayHead head (settings.tempo, settings.rate);

    // Offline mode, play head, rate and block size are all set before prepareToPlay, so the
    // processor can already consult them while it prepares.
    processor.setNonRealtime (true);
    processor.setPlayHead (&head);
    processor.setRateAndBufferSizeDetails (settings.rate, settings.block);
    processor.prepareToPlay (settings.rate, settings.block);

    // processBlock reads its inputs from and writes its outputs to the same buffer, which
    // therefore needs the larger of the two channel counts.
    const int channels = juce::jmax (2, processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, settings.block);
    juce::AudioBuffer<float> out (2, (int) total);
    juce::MidiBuffer midi;
    out.clear();

    int next = 0; // next event of the phrase to hand over
    const int count = phrase.events.getNumEvents();

    for (juce::int64 start = 0; start < total; start += settings.block)
    {
        // The last block may be shorter: a total of 1000 samples in blocks of 512 runs as 512 and
        // then 488.
        const int n = (int) juce::jmin ((juce::int64) settings.block, total - start);
        midi.clear();

        while (next < count)
        {
            const auto& m = phrase.events.getEventPointer (next)->message;
            const auto at = toSamples (m.getTimeStamp(), settings);
            // An event exactly at start + n belongs to the next block. It stays at next, which is
            // not reset between blocks, so each event is handed over once.
            if (at >= start + n)
                break;
            // The sequence is in time order and rounding keeps that order, which meets
            // appendInOrder's precondition. The lower limit of 0 moves an event with a negative
            // time to the start of the first block.
            appendInOrder (midi, m, (int) juce::jmax ((juce::int64) 0, at - start));
            ++next;
        }

        // Shrinks the block to n samples for the final round while keeping the memory already
        // allocated.
        block.setSize (channels, n, false, false, true);
        // The buffer still holds the previous output, which the processor would otherwise receive
        // as input.
        block.clear();
        head.samplePosition = start;
        processor.processBlock (block, midi);

        // A processor with a single output channel has it copied to both sides, because the source
        // index stops at the last output.
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, (int) start, block, juce::jmin (ch, processor.getTotalNumOutputChannels() - 1), 0, n);

        if (progress)
            progress ((double) (start + n) / (double) total);
    }

    processor.releaseResources();
    processor.setPlayHead (nullptr);
    return out;
}

// Makes one pass over all channels together. Values that are not finite only clear the flag and
// are left out of peak and rms, so a single NaN does not spoil either figure.
Levels measure (const juce::AudioBuffer<float>& audio)
{
    Levels levels;
    double sumSquares = 0.0;
    juce::int64 values = 0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* data = audio.getReadPointer (ch);
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float v = data[i];
            if (! std::isfinite (v))
            {
                levels.finite = false;
                continue;
            }
            levels.peak = juce::jmax (levels.peak, std::abs (v));
            sumSquares += (double) v * v;
            ++values;
        }
    }

    // With no finite value to average, rms is 0 and there is no division by zero.
    levels.rms = values > 0 ? (float) std::sqrt (sumSquares / (double) values) : 0.0f;
    return levels;
}

// Only looks, and creates nothing. The tests run from the most specific cause to the most general,
// so the message names the first that applies. runRender calls it before rendering and
// writeWavAtomically calls it again, as the disk may have changed in between.
bool canWriteTo (const juce::File& target, juce::String& error)
{
    const auto folder = target.getParentDirectory();
    if (target.isDirectory())
        error = "cannot write " + target.getFullPathName() + ": it is a folder";
    else if (target.exists() && ! brume::files::isRegularFile (target))
        error = "cannot write " + target.getFullPathName() + ": it is not a regular file";
    else if (! folder.isDirectory())
        error = "cannot write " + target.getFullPathName() + ": the folder " + folder.getFullPathName() + " does not exist";
    else if (! folder.hasWriteAccess() || (target.exists() && ! target.hasWriteAccess()))
        error = "cannot write " + target.getFullPathName() + ": permission denied";
    else
        return true;
    return false;
}

namespace
{
// Hands a writer a stream it may delete without closing the file beneath, so that the file's
// own status can be read once the writer has written its last bytes.
class BorrowedStream : public juce::OutputStream
{
public:
    explicit BorrowedStream (juce::FileOutputStream& s) : target (s) {}
    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    // Not owned: the file stream has to outlive the writer that deletes this wrapper.
    juce::FileOutputStream& target;
};
} // namespace

bool writeWavFile (const juce::AudioBuffer<float>& audio, double rate, int bits, const juce::File& file)
{
    // Opening an existing file places the stream at its end, which is why the file must be new or
    // empty.
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;

    // The inner scope destroys the writer before the flush and the status check below, so whatever
    // it writes on destruction is covered by them.
    bool written = false;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new BorrowedStream (stream), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
        if (writer == nullptr)
            return false;
        written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        // The writer finishes the header as it goes.
    }
    stream.flush();
    return written && stream.getStatus().wasOk();
}

bool writeWavAtomically (const juce::AudioBuffer<float>& audio, double rate, int bits,
                         const juce::File& target, juce::String& error)
{
    if (! canWriteTo (target, error))
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    // The target is replaced only if the whole file was written. By then writeWavFile has closed
    // its stream, so no open handle is left on the file being moved.
    if (! writeWavFile (audio, rate, bits, temp.getFile()) || ! temp.overwriteTargetFileWithTemporary())
    {
        temp.getFile().deleteFile();
        error = "cannot write " + target.getFullPathName();
        return false;
    }
    return true;
}
