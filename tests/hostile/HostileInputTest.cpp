// SPDX-License-Identifier: GPL-3.0-or-later
// Inputs that others made, damaged on purpose: states, patches, samples, MIDI files and host
// transports, generated from good ones with a fixed seed. Every one must end in a refusal or a
// correct result, and the instrument must keep playing a finite sound within full scale.
#include <gtest/gtest.h>

#include "Phrase.h"
#include "QuillProcessor.h"
#include "Render.h"
#include "patches/FactoryPatches.h"
#include "patches/PatchHooks.h"
#include "support/StubProcessor.h"
#include "support/StateBlob.h"
#include "support/TestSamples.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// Most tests here share one shape: build a good input, let a seeded Damage spoil copies of it,
// hand them to a single processor that lives through the whole loop, and play something after each
// one. Because the processor is kept, harm left behind by one input can still show in a later
// round. playChord folds its findings into one number, so a pair of bounds checks both finiteness
// and level. The transport test varies the play head instead of the data, and the last test swaps
// the instrument for a stub that counts MIDI events.
constexpr double rate = 48000.0;
constexpr int block = 512;

// The folder lives as long as the object, so it is removed even when a fatal assertion returns
// from the test early. The random name keeps test processes that run at the same time apart.
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("hostile-" + juce::Uuid().toString());
};

// Plays a chord for a few blocks; the loudest magnitude, or -1 when a value is not finite.
float playChord (juce::AudioProcessor& p, int blocks = 6)
{
    juce::AudioBuffer<float> buffer (2, block);
    float loudest = 0.0f;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            for (const int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110), 0);
        // The release falls in the last block but one, which leaves a whole block for the tail.
        // With 6 blocks the chord starts in block 0 and ends in block 4; with 2 blocks both fall
        // in block 0, the notes at sample 0 and the release at sample 100.
        if (b == blocks - 2)
            midi.addEvent (juce::MidiMessage::allNotesOff (1), 100);
        buffer.clear();
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
            {
                const float v = buffer.getSample (ch, i);
                // A NaN would slip through the maximum below, since comparisons with it are false,
                // so it is caught here. Magnitudes cannot be negative, which leaves -1 free as the
                // signal: callers test for at least 0 before they test the upper limit.
                if (! std::isfinite (v))
                    return -1.0f;
                loudest = juce::jmax (loudest, std::abs (v));
            }
    }
    return loudest;
}

// The processor is prepared before the sample is loaded. A failed load is reported with EXPECT
// because GoogleTest's fatal assertions only work in functions that return void; the processor is
// returned all the same.
std::unique_ptr<QuillProcessor> playingProcessor()
{
    auto p = std::make_unique<QuillProcessor>();
    p->prepareToPlay (rate, block);
    EXPECT_TRUE (p->loadSample (quilltest::pulseSample (rate, 1.0, 2)));
    return p;
}

// Damage done to a good input: bytes changed, cut, or hostile pieces put in.
class Damage
{
public:
    // A fixed seed gives the same sequence of damage on every run, so the index printed by a
    // failing assertion leads back to the same input. Adding or removing a draw from the generator
    // changes every input after it.
    explicit Damage (int seed) : random (seed) {}

    // Works on a copy, so the good input can be used again in the next round. The input must not
    // be empty, and must be longer than the protected prefix, because positions are drawn from the
    // bytes after it.
    juce::MemoryBlock bytes (const juce::MemoryBlock& good, size_t protectedPrefix = 0)
    {
        juce::MemoryBlock out (good);
        auto* data = static_cast<juce::uint8*> (out.getData());
        const auto size = out.getSize();
        switch (random.nextInt (4))
        {
            case 0: // a few bytes anywhere
                // Between 1 and 8 writes. Positions may repeat and a byte may be given the value
                // it already had, so now and then the result equals the good input.
                for (int n = 1 + random.nextInt (8); --n >= 0;)
                    data[protectedPrefix + (size_t) random.nextInt ((int) (size - protectedPrefix))] = (juce::uint8) random.nextInt (256);
                break;
            case 1: // cut short
                // The new length is at least the prefix and at least one byte short of the
                // original. With no prefix it can be 0, so an empty input is among the cases.
                out.setSize (protectedPrefix + (size_t) random.nextInt ((int) (size - protectedPrefix)));
                break;
            case 2: // a run of bytes near the start, where the headers are
                for (int i = 0, at = random.nextInt (juce::jmin ((int) size, 64)); i < 8 && (size_t) (at + i) < size; ++i)
                    data[at + i] = (juce::uint8) random.nextInt (256);
                break;
            default: // all ones in a header-sized run
                // Four bytes of 0xff read as the largest unsigned 32-bit number, or as -1 when
                // signed, in either byte order. That is a hard case for a length or count field if
                // the run lands on one.
                for (int i = 0, at = random.nextInt (juce::jmin ((int) size, 48)); i < 4 && (size_t) (at + i) < size; ++i)
                    data[at + i] = 0xff;
                break;
        }
        return out;
    }

    // Damages the XML as text, so that more of the inputs get past the outer framing and reach the
    // parser and the parameter values. One of four things is done: a hostile piece put in
    // anywhere, a cut, deep nesting, or a few characters replaced. The text must not be empty,
    // since positions are drawn from its size.
    std::string text (const std::string& good)
    {
        static const char* const pieces[] = {
            "<!DOCTYPE Parameters [<!ENTITY a \"&a;\">]>", "<?x?>", "<A/<?x?>>", "&a;", "\"", "<", ">", "/>",
            "<PARAM id=\"volume\" value=\"nan\"/>", "<PARAM id=\"filterFreq\" value=\"1e308\"/>",
            "<PARAM id=\"lfo1Rate\" value=\"-inf\"/>", "<PARAM id=\"unisonCount\" value=\"1e9\"/>",
            " lfoAssign=\"volume:9 :: filterFreq:-1 glide:2\"", " samplePath=\"/dev/zero\"", " samplePath=\"/etc/passwd\"",
            " sampleCopy=\"../../x.wav\"", " uiScale=\"1e999\"", " lfoPages=\"-2147483648\"",
        };
        auto out = good;
        switch (random.nextInt (4))
        {
            case 0:
            {
                const auto piece = std::string (pieces[random.nextInt ((int) std::size (pieces))]);
                out.insert ((size_t) random.nextInt ((int) out.size()), piece);
                break;
            }
            case 1:
                out.resize ((size_t) random.nextInt ((int) out.size()));
                break;
            case 2:
            {
                // deep nesting just inside the root
                const auto depth = 1 + random.nextInt (40000);
                std::string deep;
                for (int i = 0; i < depth; ++i)
                    deep += "<a>";
                for (int i = 0; i < depth; ++i)
                    deep += "</a>";
                // Finds the end of the root's opening tag, so the nested elements become its first
                // children. When there is no such tag the search gives npos and the nesting goes
                // in front of the whole text.
                const auto at = out.find ('>', out.find ("<Parameters"));
                out.insert (at == std::string::npos ? 0 : at + 1, deep);
                break;
            }
            default:
                // Replaces 1 to 6 characters with printable ASCII, codes 32 to 126, so the text
                // stays free of control characters and stray UTF-8 bytes.
                for (int n = 1 + random.nextInt (6); --n >= 0;)
                    out[(size_t) random.nextInt ((int) out.size())] = (char) (32 + random.nextInt (95));
                break;
        }
        return out;
    }

    juce::Random random;
};

// Takes the XML out of JUCE's binary state form: 8 bytes of header (a magic number and the text
// length) come before it and one terminating zero after it, 9 bytes in all. quilltest::blobOf
// wraps text again for setStateInformation.
std::string stateText (QuillProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
}

} // namespace

// Two LFO links are toggled before the state is taken, so the damaged text covers the link data as
// well as the parameters. The chord played first shows that the instrument is audible, without
// which the level checks in the loop would prove little.
TEST (HostileInput, StatesAreAppliedOrRefusedAndTheSoundStaysFinite)
{
    auto p = playingProcessor();
    p->lfoBank.toggle ("filterFreq", 1);
    p->lfoBank.toggle ("volume", 3);
    const auto good = stateText (*p);
    const auto goodBlob = quilltest::blobOf (good);
    ASSERT_GT (playChord (*p), 0.001f);
    Damage damage (11);

    for (int i = 0; i < 300; ++i)
    {
        // Every third round damages the binary blob, header included, which makes 100 of the 300.
        // The other 200 damage the text and wrap it afresh, so that the damage lies in the XML
        // rather than in the framing.
        const auto blob = i % 3 == 0 ? damage.bytes (goodBlob) : quilltest::blobOf (damage.text (good));
        p->setStateInformation (blob.getData(), (int) blob.getSize());
        const float loudest = playChord (*p);
        ASSERT_GE (loudest, 0.0f) << "state " << i;
        ASSERT_LE (loudest, 1.0f) << "state " << i;
    }
}

TEST (HostileInput, PatchesLoadOrAreRefusedAndTheSoundStaysFinite)
{
    auto p = playingProcessor();
    brume::ui::PresetStore store (p->apvts, "quillmere");
    setUpPatchStore (store, *p);
    const std::string patches[] = { factorypatches::krakow, factorypatches::porto };
    ASSERT_GT (playChord (*p), 0.001f);
    Damage damage (12);
    int loaded = 0;

    for (int i = 0; i < 200; ++i)
    {
        // Even rounds start from the first patch and odd rounds from the second, 100 each. A
        // refused patch is not an error here: the chord is played either way, and must come out
        // finite with whatever settings are then in force.
        const auto text = damage.text (patches[i % 2]);
        loaded += store.loadText ("hostile", juce::String::fromUTF8 (text.data(), (int) text.size())) ? 1 : 0;
        const float loudest = playChord (*p);
        ASSERT_GE (loudest, 0.0f) << "patch " << i;
        ASSERT_LE (loudest, 1.0f) << "patch " << i;
    }
    // The corpus holds both kinds: patches that still load and patches that are refused.
    EXPECT_GT (loaded, 10);
    // With both bounds, a loader that refuses everything fails as surely as one that accepts
    // everything.
    EXPECT_LT (loaded, 190);
}

TEST (HostileInput, SamplesLoadOrAreRefusedAndTheSoundStaysFinite)
{
    TempFolder temp;
    struct Kind
    {
        std::function<std::unique_ptr<juce::AudioFormat>()> make;
        const char* extension;
        int bits;
    };
    const Kind kinds[] = {
        { [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 16 },
        { [] { return std::make_unique<juce::WavAudioFormat>(); }, ".wav", 32 },
        { [] { return std::make_unique<juce::AiffAudioFormat>(); }, ".aiff", 24 },
        { [] { return std::make_unique<juce::FlacAudioFormat>(); }, ".flac", 16 },
        { [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, ".ogg", 32 },
    };

    std::vector<juce::MemoryBlock> goods;
    for (const auto& kind : kinds)
    {
        juce::AudioBuffer<float> tone (2, 6000);
        // The right channel has twice the frequency of the left: 0.03 radians per frame is about
        // 211 Hz at 44.1 kHz, and 421 Hz for the right.
        for (int i = 0; i < tone.getNumSamples(); ++i)
            for (int ch = 0; ch < 2; ++ch)
                tone.setSample (ch, i, 0.6f * std::sin (0.03f * (float) (i * (ch + 1))));
        juce::MemoryBlock bytes;
        {
            // The inner scope matters. The writer owns the stream and completes the file when it
            // is destroyed, and only then does the memory block hold its final bytes, so it must
            // not be copied before the scope ends.
            auto format = kind.make();
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::MemoryOutputStream (bytes, false), 44100.0, 2, kind.bits, {}, 0));
            ASSERT_NE (writer, nullptr) << kind.extension;
            writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
        }
        goods.push_back (bytes);
    }

    auto p = playingProcessor();
    Damage damage (13);
    int loaded = 0;
    for (int i = 0; i < 250; ++i)
    {
        // Goes through the five kinds in turn, so 250 rounds give each of them 50 damaged files.
        const auto k = (size_t) i % std::size (kinds);
        const auto file = temp.file ("sample" + juce::String (i) + kinds[k].extension);
        const auto bytes = damage.bytes (goods[k]);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        if (p->loadSample (file))
        {
            ++loaded;
            // A damaged length field must not lead to a huge buffer: a sample may have no more
            // frames than its file has bytes. The floor of 6000 is the length of the good tones,
            // needed because a compressed file can be smaller than its frame count.
            ASSERT_LE ((juce::int64) p->sampleBuffer.getNumSamples(), juce::jmax ((juce::int64) 6000, file.getSize()));
            ASSERT_LE (p->sampleBuffer.getNumChannels(), 64);
        }
        const float loudest = playChord (*p);
        ASSERT_GE (loudest, 0.0f) << "sample " << i << " " << kinds[k].extension;
        ASSERT_LE (loudest, 1.0f) << "sample " << i << " " << kinds[k].extension;
        file.deleteFile();
    }
    EXPECT_GT (loaded, 10);
    EXPECT_LT (loaded, 240);
}

TEST (HostileInput, MidiFilesAreReadOrRefusedAndPlayWithinTheRenderBound)
{
    TempFolder temp;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
    // At 96 ticks to the quarter and 120 bpm, a step of 48 ticks is 0.25 s, so the 24 notes take
    // about 6 s. Each lasts 40 ticks, and controller 64, the sustain pedal, goes down and up on
    // alternate notes, so held notes are part of the corpus.
    for (int i = 0; i < 24; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 3, 40 + (i * 7) % 40, (juce::uint8) 100), 48.0 * i);
        track.addEvent (juce::MidiMessage::noteOff (1 + i % 3, 40 + (i * 7) % 40), 48.0 * i + 40.0);
        track.addEvent (juce::MidiMessage::controllerEvent (1, 64, i % 2 == 0 ? 127 : 0), 48.0 * i + 1.0);
    }
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (track);
    juce::MemoryOutputStream goodStream;
    midi.writeTo (goodStream);
    const auto good = goodStream.getMemoryBlock();

    auto p = playingProcessor();
    Damage damage (14);
    int played = 0;
    for (int i = 0; i < 150; ++i)
    {
        const auto file = temp.file ("phrase" + juce::String (i) + ".mid");
        const auto bytes = damage.bytes (good, 0);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        Phrase phrase;
        juce::String error;
        // A refusal has to come with a message; one without it fails the test, though the loop
        // goes on to the next file.
        if (! readMidiFile (file, phrase, error))
        {
            EXPECT_TRUE (error.isNotEmpty());
            continue;
        }
        RenderSettings settings;
        settings.tempo = phrase.fileTempo.value_or (120.0);
        settings.tail = 0.1;
        // The tempo comes from the damaged file when it has one, so this checks that the reader
        // lets through only values within its own limits. A NaN fails both comparisons.
        ASSERT_TRUE (settings.tempo >= minFileTempo && settings.tempo <= maxFileTempo) << settings.tempo;
        if (! phraseFitsARender (phrase, settings, error))
            continue;
        // The limit is 960000 frames, 20 s at 48 kHz. Damaged delta times can stretch a phrase far
        // beyond the good file's length, and rendering those would make the test very slow.
        if (renderLength (phrase, settings) > (juce::int64) (20.0 * rate)) // long but fine: read only
            continue;
        const auto levels = measure (renderPhrase (*p, phrase, settings));
        ASSERT_TRUE (levels.finite) << "MIDI file " << i;
        ASSERT_LE (levels.peak, 1.0f) << "MIDI file " << i;
        played += levels.peak > 0.001f ? 1 : 0;
    }
    // Counts only files that were rendered and heard. Without this the test would pass even if
    // every file were refused or skipped.
    EXPECT_GT (played, 10);
}

TEST (HostileInput, HostTransportsNeverMakeTheSoundOrTheLfosNonFinite)
{
    auto p = playingProcessor();
    for (int n = 1; n <= 4; ++n)
    {
        auto* sync = p->apvts.getParameter (brume::lfo::Bank::pid (n, "Sync"));
        // Even-numbered LFOs follow the host's tempo and odd ones run free. The values are
        // normalised, as this JUCE call expects.
        sync->setValueNotifyingHost (n % 2 == 0 ? 1.0f : 0.0f);
    }
    // The LFO number comes from the length of the name: filterFreq has 10 letters and gets 1 + 10
    // % 4 = 3, volume also gets 3, grainSize and loopStart get 2. So one synced and one free LFO
    // are in use.
    for (const auto* id : { "filterFreq", "volume", "grainSize", "loopStart" })
        p->lfoBank.toggle (id, 1 + (int) (std::string (id).size() % 4));

    struct Head : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } head;
    p->setPlayHead (&head);

    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = { 120.0, 0.0, -1.0, 1.0e-300, 1.0e300, inf, -inf, nan, 999.0, 1.0e5, -1.0e9, 3.5 };
    juce::Random random (15);
    for (int i = 0; i < 300; ++i)
    {
        // Clears the fields of the round before, so that only the three set below are present. The
        // rest stay absent, as a host may leave them.
        head.info = {};
        head.info.setBpm (values[random.nextInt ((int) std::size (values))]);
        // The factor of 7.25 adds positions off the beat and larger jumps; zero, the infinities
        // and NaN are unchanged in kind by it. Successive rounds can also jump backwards.
        head.info.setPpqPosition (values[random.nextInt ((int) std::size (values))] * (random.nextBool() ? 1.0 : 7.25));
        head.info.setIsPlaying (random.nextBool());
        const float loudest = playChord (*p, 2);
        ASSERT_GE (loudest, 0.0f) << "transport " << i;
        ASSERT_LE (loudest, 1.0f) << "transport " << i;
        for (int lfo = 0; lfo < 4; ++lfo)
        {
            ASSERT_TRUE (std::isfinite (p->lfoBank.uiLfoOutput[lfo].load())) << "transport " << i;
            ASSERT_TRUE (std::isfinite (p->lfoBank.uiLfoPhase[lfo].load())) << "transport " << i;
        }
    }
    // The processor keeps a plain pointer, and head was declared after it and so is destroyed
    // first. Clearing the pointer keeps the processor from holding a dangling one while it is torn
    // down.
    p->setPlayHead (nullptr);
}

// Two hundred thousand notes struck at one instant reach the processor in their order; the
// block's MIDI is built at a cost that grows with the events, not with their square.
TEST (HostileInput, ManyNotesAtOneInstantRenderWithinTheBound)
{
    class Counting : public quilltest::StubProcessor
    {
    public:
        Counting() : StubProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)) {}
        using juce::AudioProcessor::processBlock;
        // Checks that sample positions do not go down within a block; equal ones pass, as they
        // must for notes struck together. The last position goes back to 0 at the end, because
        // positions count from the start of each block.
        void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
        {
            buffer.clear();
            for (const auto m : midi)
            {
                inOrder = inOrder && m.samplePosition >= last;
                last = m.samplePosition;
                ++events;
            }
            last = 0;
        }
        bool acceptsMidi() const override { return true; }

        int events = 0, last = 0;
        bool inOrder = true;
    } counting;

    Phrase crowd;
    constexpr int notes = 200000;
    // 16 divides 128, so there are only 128 pairs of channel and key, each struck over 1500 times
    // with no release between. Events with equal times go to the end of a JUCE sequence, so
    // building it stays cheap.
    for (int i = 0; i < notes; ++i)
        crowd.events.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), 0.25);
    RenderSettings settings;
    settings.tail = 0.0;
    renderPhrase (counting, crowd, settings);

    // An exact count: no note may be dropped or merged with an equal one, and none added.
    EXPECT_EQ (counting.events, notes);
    EXPECT_TRUE (counting.inOrder);
}
