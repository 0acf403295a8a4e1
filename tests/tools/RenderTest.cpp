// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/StubProcessor.h"
#include "Render.h"
#include "RenderSetup.h"

#include "QuillProcessor.h"
#include "kit/files/RegularFile.h"
#include "support/ScopedFifo.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Records what a render hands to a processor: the transport of every block and where each
// MIDI event lands in the whole render.
class RecordingProcessor : public quilltest::StubProcessor
{
public:
    // Declares one stereo output bus and no input, like an instrument.
    RecordingProcessor()
        : quilltest::StubProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    // One entry is added per processBlock call, in call order.
    struct Block
    {
        double bpm, ppq;
        bool playing;
        juce::int64 samples;
        int length;
    };

    const juce::String getName() const override { return "recorder"; }
    void prepareToPlay (double rate, int block) override
    {
        // Kept so that a test can compare what the render announced with its settings.
        preparedRate = rate;
        preparedBlock = block;
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // Dereferenced without a check, so this processor can only run under a caller that sets a
        // play head and reports a position.
        const auto position = getPlayHead()->getPosition();
        // The fallbacks are values no test expects. A missing position would otherwise read as 0
        // and pass for the first block, where 0 is correct.
        blocks.push_back ({ position->getBpm().orFallback (0.0), position->getPpqPosition().orFallback (-1.0),
                            position->getIsPlaying(), position->getTimeInSamples().orFallback (-1),
                            buffer.getNumSamples() });
        // samplePosition counts from the start of the block, so the block's own start is added.
        // With blocks of 512, an event at sample 24000 arrives as offset 448 in the block that
        // starts at 23552.
        for (const auto m : midi)
            events.emplace_back (*position->getTimeInSamples() + m.samplePosition, m.getMessage());
        buffer.clear();
        // Marks the first left sample of each block, so a test can see in the finished audio where
        // a block began.
        buffer.setSample (0, 0, 0.25f);
    }
    bool acceptsMidi() const override { return true; }

    double preparedRate = 0.0;
    int preparedBlock = 0;
    std::vector<Block> blocks;
    std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
};

// Event times are in quarter notes, not seconds. The last event lies at 3.0, which sets the length
// of the phrase at any tempo.
Phrase twoNotes()
{
    Phrase p;
    p.events.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
    p.events.addEvent (juce::MidiMessage::noteOff (1, 48), 1.0);
    p.events.addEvent (juce::MidiMessage::noteOn (1, 55, (juce::uint8) 100), 1.5);
    p.events.addEvent (juce::MidiMessage::noteOff (1, 55), 3.0);
    return p;
}
} // namespace

//==============================================================================
TEST (RenderTransport, PlaysAtTheTempoWithQuarterNotePositions)
{
    RecordingProcessor recorder;
    RenderSettings s;
    s.tempo = 90.0;
    s.rate = 48000.0;
    // Divides the 120000 samples evenly into 240 blocks; the short last block has a test of its
    // own.
    s.block = 500;
    s.tail = 0.5;

    const auto audio = renderPhrase (recorder, twoNotes(), s);

    // 3 quarters at 90 bpm are 2 s, plus half a second of tail.
    EXPECT_EQ (audio.getNumSamples(), 120000);
    // The length worked out in advance has to agree with the audio that was actually rendered.
    EXPECT_EQ (renderLength (twoNotes(), s), 120000);
    EXPECT_EQ (recorder.preparedRate, 48000.0);
    EXPECT_EQ (recorder.preparedBlock, 500);
    ASSERT_EQ (recorder.blocks.size(), 240u);

    for (size_t k = 0; k < recorder.blocks.size(); ++k)
    {
        const auto& b = recorder.blocks[k];
        EXPECT_EQ (b.bpm, 90.0);
        EXPECT_TRUE (b.playing);
        EXPECT_EQ (b.samples, (juce::int64) k * 500);
        // 90 bpm are 1.5 quarters per second, so block 1 starts at 500 / 48000 * 1.5 = 0.015625
        // quarters. The tolerance leaves room for a different order of floating-point steps.
        EXPECT_NEAR (b.ppq, (double) k * 500.0 / 48000.0 * 1.5, 1.0e-9);
    }
}

TEST (RenderTransport, HandsEveryEventOverAtItsSample)
{
    RecordingProcessor recorder;
    RenderSettings s;
    s.tempo = 120.0;
    s.block = 512;
    s.tail = 0.0;

    renderPhrase (recorder, twoNotes(), s);

    // At 120 bpm a quarter note is 24000 samples; the last note-off, right at the end of a
    // render without tail, is still played.
    ASSERT_EQ (recorder.events.size(), 4u);
    // The event times 0, 1, 1.5 and 3 quarters, times 24000.
    const juce::int64 expected[] = { 0, 24000, 36000, 72000 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (recorder.events[i].first, expected[i]) << i;
    // Looks at the message as well as its time: the third event has to be the start of the second
    // note.
    EXPECT_TRUE (recorder.events[2].second.isNoteOn());
    EXPECT_EQ (recorder.events[2].second.getNoteNumber(), 55);
}

TEST (RenderTransport, ALastShortBlockIsRenderedToTheEnd)
{
    RecordingProcessor recorder;
    RenderSettings s;
    s.block = 1000;
    s.tail = 0.01; // 480 samples
    const auto audio = renderPhrase (recorder, twoNotes(), s);

    EXPECT_EQ (audio.getNumSamples(), 72480);
    // 72480 samples are 72 full blocks of 1000 and a rest of 480. The processor is given just that
    // rest, not a full block that is cut afterwards.
    EXPECT_EQ (recorder.blocks.back().length, 480);
    EXPECT_FLOAT_EQ (audio.getSample (0, 72000), 0.25f); // the last block's first sample is there
}

TEST (RenderLength, APhraseOfMoreThanTenMinutesIsRefused)
{
    RenderSettings s;
    s.tempo = 120.0;
    juce::String error;
    // Two quarters pass per second, so 1200 quarters are exactly 600 s and still fit, while 1201
    // make 600.5 s and do not. The last value would need about 2.4e16 samples at 48 kHz, far more
    // than an int holds, so the limit has to be checked before any such conversion.
    for (const auto& [quarters, fits] : { std::pair { 1199.0, true }, { 1200.0, true }, { 1201.0, false }, { 86400.0, false }, { 1.0e12, false } })
    {
        Phrase p;
        p.events.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
        p.events.addEvent (juce::MidiMessage::noteOff (1, 48), quarters);
        EXPECT_EQ (phraseFitsARender (p, s, error), fits) << quarters;
    }
    // The string is shared by the whole loop; the last three phrases are all refused, so a message
    // has to be there at the end.
    EXPECT_TRUE (error.contains ("at most 600 s")) << error;
}

//==============================================================================
TEST (RenderLevels, MeasurePeakRmsAndNonFiniteValues)
{
    juce::AudioBuffer<float> b (2, 4);
    b.clear();
    b.setSample (0, 0, 0.5f);
    // The largest value is negative, so the peak has to be taken from absolute values, and it sits
    // in the second channel, so both must be searched.
    b.setSample (1, 3, -1.0f);
    auto l = measure (b);
    EXPECT_FLOAT_EQ (l.peak, 1.0f);
    // The mean runs over all eight values of both channels: 1.25 / 8 = 0.15625, whose root is
    // about 0.395.
    EXPECT_NEAR (l.rms, std::sqrt ((0.25 + 1.0) / 8.0), 1.0e-6);
    EXPECT_TRUE (l.finite);

    // A single bad value among good ones is enough to clear the flag.
    b.setSample (0, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (measure (b).finite);
}

struct BitsCase
{
    int bits;
    bool floating;
    // Largest difference allowed between a sample written and the same sample read back.
    float tolerance;
};

class WavOutput : public ::testing::TestWithParam<BitsCase> {};

TEST_P (WavOutput, WritesTheRequestedFormat)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavout-" + juce::Uuid().toString());
    folder.createDirectory();
    const auto target = folder.getChildFile ("x.wav");

    juce::AudioBuffer<float> b (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        // Stays below full scale, so the integer formats do not clip. The other channel holds a
        // constant, so swapped channels would be noticed.
        b.setSample (0, i, 0.9f * std::sin ((float) i * 0.01f));
        b.setSample (1, i, -0.3f);
    }

    juce::String error;
    ASSERT_TRUE (writeWavAtomically (b, 44100.0, GetParam().bits, target, error)) << error;
    // Hidden files count here as well, since they are not masked out.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, "*"), 1); // no temporary left beside it

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ ((int) reader->bitsPerSample, GetParam().bits);
    EXPECT_EQ (reader->usesFloatingPointData, GetParam().floating);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ ((int) reader->numChannels, 2);
    // Stops the test on a wrong length, before the samples are read back and compared.
    ASSERT_EQ (reader->lengthInSamples, 1000);

    juce::AudioBuffer<float> back (2, 1000);
    reader->read (&back, 0, 1000, 0, true, true);
    // Compares samples 0, 37, 74 and so on up to 999, which makes 28 in each channel.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; i += 37)
            EXPECT_NEAR (back.getSample (ch, i), b.getSample (ch, i), GetParam().tolerance);

    // The reader owns the open file and has to go first; some systems will not delete a file that
    // is still open.
    reader.reset();
    folder.deleteRecursively();
}

// One step is 1/32768 at 16 bits, so the tolerance there is two steps. At 24 bits a step is
// 1/8388608 and the tolerance about four. 32 bits are stored as float and have to come back
// exactly.
INSTANTIATE_TEST_SUITE_P (Formats, WavOutput,
                          ::testing::Values (BitsCase { 16, false, 1.0f / 16384.0f }, BitsCase { 24, false, 1.0f / 2.0e6f },
                                             BitsCase { 32, true, 0.0f }));

TEST (WavOutput, RefusesTargetsThatCannotBeWritten)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavout-" + juce::Uuid().toString());
    folder.createDirectory();
    juce::AudioBuffer<float> b (2, 10);
    b.clear();

    // The first target lies in a folder that does not exist, the second is a folder itself.
    for (const auto& target : { folder.getChildFile ("missing/x.wav"), folder })
    {
        juce::String error;
        EXPECT_FALSE (writeWavAtomically (b, 48000.0, 24, target, error));
        EXPECT_TRUE (error.contains ("cannot write")) << error;
    }
    // Neither the missing folder nor a temporary file may have been created; hidden entries are
    // counted too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    folder.deleteRecursively();
}

// A device or a FIFO given as the output is refused, never renamed over.
TEST (WavOutput, RefusesTargetsThatAreNotRegularFiles)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wavout-" + juce::Uuid().toString());
    folder.createDirectory();
    quilltest::ScopedFifo fifo (folder.getChildFile ("pipe.wav"));
    // Without a real FIFO the refusal below would prove nothing about pipes.
    ASSERT_TRUE (fifo.made);
    const auto link = folder.getChildFile ("null.wav");
    // Writing to this device succeeds and discards the data, so no write error would stop the
    // writer; it has to look at what the link points to.
    ASSERT_TRUE (juce::File ("/dev/null").createSymbolicLink (link, true));
    juce::AudioBuffer<float> b (2, 10);
    b.clear();

    for (const auto& target : { fifo.file, link })
    {
        juce::String error;
        EXPECT_FALSE (writeWavAtomically (b, 48000.0, 24, target, error));
        EXPECT_TRUE (error.contains ("not a regular file")) << error;
    }
    // Still a pipe: a rename over it would have left a regular file.
    EXPECT_FALSE (brume::files::isRegularFile (fifo.file));
    EXPECT_TRUE (link.isSymbolicLink());
    // The two counts differ only in whether hidden entries are included. Both being 2 means that
    // just the pipe and the link are there.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 2);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2); // no temporary file left
    folder.deleteRecursively();
}

// A disk that fills up is reported even when it is only the last flush that fails: the short
// file here fits the stream's buffer, so nothing reaches the device before the flush.
TEST (WavOutput, AFullDiskIsAFailedWrite)
{
    juce::AudioBuffer<float> b (2, 1000);
    b.clear();
    // On Linux this device fails each write as if the disk were full. The audio here is only 1000
    // * 2 * 3 = 6000 bytes.
    EXPECT_FALSE (writeWavFile (b, 48000.0, 24, juce::File ("/dev/full")));

    // 100000 * 2 * 2 = 400000 bytes are too many for the buffer, so here the error already comes
    // while samples are being written.
    juce::AudioBuffer<float> longer (2, 100000);
    longer.clear();
    EXPECT_FALSE (writeWavFile (longer, 48000.0, 16, juce::File ("/dev/full")));
}

//==============================================================================
// Renders of the instrument itself. These play the factory samples through the engine.
namespace
{
// Builds a new processor on each call, so nothing carries over from one render to the next and two
// results can be compared fairly.
juce::AudioBuffer<float> renderFactory (const juce::String& patch, int block = 512)
{
    QuillProcessor processor;
    RenderOptions options;
    options.patch = patch;
    juce::String error;
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one.
    EXPECT_TRUE (setUpInstrument (processor, options, error)) << error;
    RenderSettings settings;
    settings.tail = 2.0;
    settings.block = block;
    return renderPhrase (processor, builtInPhrase(), settings);
}

// Compares bits, not values: even 0.0 and -0.0 count as different.
bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Has to come first, since memcmp below would otherwise read past the end of the shorter
    // buffer.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

class FactoryRender : public ::testing::TestWithParam<const char*> {};

TEST_P (FactoryRender, IsAudibleFiniteAndWithinFullScale)
{
    const auto audio = renderFactory (GetParam());
    const auto levels = measure (audio);

    EXPECT_TRUE (levels.finite);
    // A peak above 1.0 would clip when written to an integer format.
    EXPECT_LE (levels.peak, 1.0f);
    EXPECT_GT (levels.rms, 0.001f); // above -60 dBFS
    EXPECT_GT (levels.peak, 0.01f);
}

TEST_P (FactoryRender, IsTheSameEveryTime)
{
    // Each side comes from its own processor, so a random start value or leftover state that
    // differs between instances would show.
    EXPECT_TRUE (identical (renderFactory (GetParam()), renderFactory (GetParam())));
}

// An offline bounce in large blocks sounds like playback in small ones; "krakow" carries
// three LFOs synced to the tempo.
TEST_P (FactoryRender, IsTheSameAtEveryBlockSize)
{
    // The other two sizes are one eighth and eight times this one. Processing that works per block
    // instead of per sample would give different bits.
    const auto reference = renderFactory (GetParam(), 512);
    for (const int block : { 64, 4096 })
        EXPECT_TRUE (identical (reference, renderFactory (GetParam(), block))) << "blocks of " << block;
}

INSTANTIATE_TEST_SUITE_P (Patches, FactoryRender, ::testing::Values ("krakow", "porto"));

TEST (InstrumentSetUp, RefusesUnknownPatchesSamplesAndParameters)
{
    struct Case
    {
        RenderOptions options;
        const char* mentions;
    };
    // Each case starts from the default options and changes a single one, so the message can be
    // tied to that change.
    std::vector<Case> cases (5);
    cases[0].options.patch = "nowhere";
    cases[0].mentions = "unknown patch";
    cases[1].options.sample = "/nonexistent/loop.wav";
    cases[1].mentions = "cannot read the sample";
    cases[2].options.sets = { { "noSuchThing", 1.0 } };
    cases[2].mentions = "unknown parameter";
    // The name is known here but the value lies outside its range, which has to be refused rather
    // than clamped.
    cases[3].options.sets = { { "filterFreq", 5.0 } };
    cases[3].mentions = "outside";
    // This patch is refused when no sample comes with it, and the message has to point to the
    // option that supplies one.
    cases[4].options.patch = "init";
    cases[4].mentions = "--sample";

    for (const auto& c : cases)
    {
        // A new processor for each case, so that a half-finished set-up cannot affect the next
        // one.
        QuillProcessor processor;
        juce::String error;
        EXPECT_FALSE (setUpInstrument (processor, c.options, error));
        EXPECT_TRUE (error.contains (c.mentions)) << error;
    }
}

TEST (InstrumentSetUp, SetsParametersInTheirOwnUnitsAfterThePatch)
{
    QuillProcessor processor;
    RenderOptions options;
    options.patch = "porto";
    // Plain values in each parameter's own range, not the 0 to 1 that hosts use.
    options.sets = { { "filterFreq", 800.0 }, { "filterMode", 3.0 }, { "monoMode", 1.0 } };
    juce::String error;
    ASSERT_TRUE (setUpInstrument (processor, options, error)) << error;

    // getRawParameterValue gives the plain value, so it can be compared with the option directly;
    // the tolerance covers float rounding.
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("filterFreq")->load(), 800.0f, 0.01f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("filterMode")->load(), 3.0f);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("monoMode")->load(), 1.0f);
    // A parameter that was not set keeps the patch's value, which shows that the patch was loaded
    // and the extra settings changed only what they name.
    EXPECT_NEAR (processor.apvts.getRawParameterValue ("saturation")->load(), 19.927f, 0.001f); // porto's own
}

//==============================================================================
namespace
{
// The bundle folder (".vst3" or ".lv2") that holds a plug-in binary.
juce::String bundleOf (const char* binary)
{
    // Walks up one folder at a time until a name has either extension, so q.vst3/Contents/x/q.so
    // gives q.vst3. The root is its own parent, which ends the loop when there is no bundle.
    for (auto f = juce::File (binary); f != f.getParentDirectory(); f = f.getParentDirectory())
        if (f.hasFileExtension ("vst3;lv2"))
            return f.getFullPathName();
    return {};
}
} // namespace

class HostedRender : public ::testing::TestWithParam<const char*> {};

TEST_P (HostedRender, SoundsLikeTheLinkedProcessor)
{
    const auto bundle = bundleOf (GetParam());
    ASSERT_TRUE (juce::File (bundle).isDirectory()) << GetParam();

    QuillProcessor processor;
    RenderOptions options;
    juce::String error;
    // Done before loading, because the processor is handed to loadPluginLike as the model that the
    // hosted plug-in has to sound like.
    ASSERT_TRUE (setUpInstrument (processor, options, error)) << error;
    RenderSettings settings;
    settings.tail = 1.0;

    // Gets the same rate and block size as the renders below.
    auto hosted = loadPluginLike (bundle, processor, settings.rate, settings.block, error);
    ASSERT_NE (hosted, nullptr) << error;
    const auto viaPlugin = renderPhrase (*hosted, builtInPhrase(), settings);
    const auto linked = renderPhrase (processor, builtInPhrase(), settings);

    // Equal lengths keep the loop below inside both buffers.
    ASSERT_EQ (viaPlugin.getNumSamples(), linked.getNumSamples());
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < linked.getNumSamples(); ++i)
            largest = juce::jmax (largest, std::abs (viaPlugin.getSample (ch, i) - linked.getSample (ch, i)));

    // Two silent renders would also match, so the sound itself is checked first.
    EXPECT_GT (measure (linked).rms, 0.001f);
    // 1.0e-4 is -80 dBFS. The hosted render only has to be this close, not identical bit for bit.
    EXPECT_LT (largest, 1.0e-4f);
}

// The binary paths are macros supplied by the build; the same test runs once for each plug-in
// format.
INSTANTIATE_TEST_SUITE_P (Formats, HostedRender, ::testing::Values (QUILL_VST3_BINARY, QUILL_LV2_BINARY));

TEST (HostedRender, RefusesWhatIsNotQuillmere)
{
    QuillProcessor processor;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("notaplugin-" + juce::Uuid().toString());
    folder.createDirectory();
    folder.getChildFile ("fake.vst3").replaceWithText ("no");

    // A path that does not exist, a plain folder, and a text file with the right extension.
    for (const auto& path : { folder.getChildFile ("missing.vst3"), folder, folder.getChildFile ("fake.vst3") })
    {
        juce::String error;
        EXPECT_EQ (loadPluginLike (path.getFullPathName(), processor, 48000.0, 512, error), nullptr);
        // The message has to repeat the full path, so the user can tell which plug-in was meant.
        EXPECT_TRUE (error.contains (path.getFullPathName())) << error;
    }
    folder.deleteRecursively();
}

//==============================================================================
// "krakow" in mono mode: a note that starts a moment after the previous one was let go, off
// the beat, retriggers the releasing voice. Its sound crossfades out at its own blur gain, so
// the join is no steeper than the sound itself; with blur 0 or in poly mode there is no
// retrigger cut to hide in the first place.
namespace
{
struct DetachedCase
{
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores
    // and must be unique in the list.
    const char* name;
    // Time from the release of the first note to the start of the second.
    double gapSeconds;
    float blur;     // < 0: the patch's own
    bool poly;
};

void PrintTo (const DetachedCase& c, std::ostream* os) { *os << c.name; }

class KrakowDetachedNote : public ::testing::TestWithParam<DetachedCase> {};

// A cut shows up as a jump between neighbouring samples. The test takes the largest jump around
// the second note's start and compares it with the largest one in the sound shortly before.
TEST_P (KrakowDetachedNote, JoinsWithoutACut)
{
    const auto& c = GetParam();
    QuillProcessor processor;
    RenderOptions options;
    options.patch = "krakow";
    juce::String error;
    ASSERT_TRUE (setUpInstrument (processor, options, error)) << error;
    // Takes a plain value and converts it, because setValueNotifyingHost expects 0 to 1. The id
    // has to exist, as the pointer is used unchecked.
    const auto set = [&processor] (const char* id, float value)
    {
        auto* param = processor.apvts.getParameter (id);
        param->setValueNotifyingHost (param->convertTo0to1 (value));
    };
    // 0 is a real setting that one case uses, so only a negative number can mean "leave the patch
    // alone".
    if (c.blur >= 0.0f)
        set ("crossfade", c.blur);
    if (c.poly)
        set ("monoMode", 0.0f);

    // 120 bpm: a quarter note lasts half a second. The first note is let go after 1 s.
    RenderSettings settings;
    settings.tail = 0.5;
    const double secondStart = 1.0 + c.gapSeconds;
    Phrase phrase;
    phrase.events.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
    phrase.events.addEvent (juce::MidiMessage::noteOff (1, 48), 2.0);
    // Seconds times two gives quarters at this tempo. With a gap of 0.120 s the note starts at
    // 1.12 s, or 2.24 quarters, and ends one quarter later at 3.24.
    phrase.events.addEvent (juce::MidiMessage::noteOn (1, 50, (juce::uint8) 100), secondStart * 2.0);
    phrase.events.addEvent (juce::MidiMessage::noteOff (1, 50), secondStart * 2.0 + 1.0);
    // Links each note-on to its note-off, which addEvent does not do by itself.
    phrase.events.updateMatchedPairs();
    const auto audio = renderPhrase (processor, phrase, settings);

    // Largest difference between a sample and the one before it, in either channel, for positions
    // from "from" up to but not including "to". It starts at 1 at the earliest, since sample 0 has
    // no predecessor.
    const auto largestStep = [&audio] (int from, int to)
    {
        float m = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = std::max (from, 1); i < to; ++i)
                m = std::max (m, std::abs (audio.getSample (ch, i) - audio.getSample (ch, i - 1)));
        return m;
    };
    const int second = (int) (secondStart * settings.rate);
    // Ends 64 samples early so that nothing of the join gets into the reference.
    const float before = largestStep (second - 4800, second - 64);   // the 100 ms before
    // Begins where the first window ended and runs to 960 samples after the start, which is 20 ms
    // at 48 kHz.
    const float at = largestStep (second - 64, second + 960);       // the join
    // If the first note had already died away there would be no cut to find, and the limit below
    // would be close to zero.
    ASSERT_GT (before, 0.001f) << "the first note still sounds";
    // Relative to the sound itself, so the limit does not depend on how loud the patch is. The
    // factor leaves room for the ordinary movement of the two notes together.
    EXPECT_LT (at, 1.5f * before) << "before " << before;
}

// Four gaps from 10 to 200 ms use the patch as it is. The last two keep the 120 ms gap and change
// only the blur or the mode, so they can be compared with mono120ms. The lambda at the end turns
// the case names into test names.
INSTANTIATE_TEST_SUITE_P (
    Patches, KrakowDetachedNote,
    ::testing::Values (DetachedCase { "mono10ms", 0.010, -1.0f, false }, DetachedCase { "mono37ms", 0.037, -1.0f, false },
                       DetachedCase { "mono120ms", 0.120, -1.0f, false }, DetachedCase { "mono200ms", 0.200, -1.0f, false },
                       DetachedCase { "monoNoBlur", 0.120, 0.0f, false }, DetachedCase { "poly", 0.120, -1.0f, true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
