// SPDX-License-Identifier: GPL-3.0-or-later
// Notes, voice choice and stealing, mono mode, the pedal, the "all" controllers, unison and glide.
#include "EngineFixture.h"

#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct VoiceFixture : EngineFixture
{
    void SetUp() override
    {
        loadSample (96000, [] (int i) { return 0.5f * (float) std::sin (i * 0.05); });
    }
};

struct UnisonCase
{
    float unisonCount;
    int rounded;
    int players;
};

// Neighbours on both sides of each half show where the setting steps: 1.49 still gives one copy,
// 1.5 gives two. The players do not follow the rounded number: 1, 2, 3 and 4 give 1, 2, 4 and 8.
const UnisonCase unisonCases[] = {
    { 1.0f, 1, 1 }, { 1.49f, 1, 1 }, { 1.5f, 2, 2 }, { 2.4f, 2, 2 }, { 2.5f, 3, 4 },
    { 3.0f, 3, 4 }, { 3.49f, 3, 4 }, { 3.5f, 4, 8 }, { 4.0f, 4, 8 },
};

TEST_F (VoiceFixture, UnisonCountRoundsHalvesUpAndMapsToPlayers)
{
    for (const auto& c : unisonCases)
    {
        SCOPED_TRACE (c.unisonCount);
        EXPECT_EQ (VoiceEngine::roundedUnison (c.unisonCount), c.rounded);
        EXPECT_EQ (VoiceEngine::unisonPlayers (c.rounded), c.players);

        engine->panic();
        // Only the raw value is set, because a trigger takes its number of copies from there.
        // Rendering goes by params.unisonCount, so the later tests that render several copies set
        // both.
        params.raw.unisonCount = c.unisonCount;
        begin();
        engine->triggerVoice (2, 60);
        EXPECT_EQ (activePlayers (2), c.players);
        for (int i = 0; i < c.players; ++i)
        {
            EXPECT_EQ (engine->player (2, i).unisonIndex, i);
        }
    }
}

TEST_F (VoiceFixture, DetuneSpreadsEightCopiesEvenlyOverTwelveSemitonesEachWay)
{
    params.raw.unisonCount = 4.0f;
    params.raw.unisonDetune = 1.0f;
    begin();
    // Note 48 plays this sample at rate 1, so each target rate is the copy's detune alone: 0.5 for
    // copy 0 and 2 for copy 7.
    engine->triggerVoice (0, 48);
    for (int i = 0; i < 8; ++i)
    {
        const double semitones = -12.0 + 24.0 * i / 7.0; // -12, -8.57, ..., +12
        EXPECT_NEAR (engine->player (0, i).targetRate, std::pow (2.0, semitones / 12.0), 1e-12) << i;
    }
    EXPECT_NEAR (VoiceEngine::detuneSemitones (1, 8, 4, 1.0f), -8.5714285714, 1e-9);
}

TEST_F (VoiceFixture, SingleCopyIsNeverDetuned)
{
    params.raw.unisonCount = 1.0f;
    params.raw.unisonDetune = 1.0f;
    begin();
    engine->triggerVoice (0, 48);
    EXPECT_DOUBLE_EQ (p0().targetRate, 1.0);
}

// The expected rate is 2 to the power of (note - 48 + tune) / 12, times fileRate / hostRate. Note
// 60 on a 96 kHz file in a 48 kHz host gives 2 * 2 = 4.
struct RateCase
{
    int note;
    float tune;
    double fileRate;
    double hostRate;
    double expected;
};

TEST (VoiceRates, NoteFortyEightPlaysAtTheRecordedSpeed)
{
    const RateCase cases[] = {
        { 48, 0.0f, 48000, 48000, 1.0 },   { 60, 0.0f, 48000, 48000, 2.0 },
        { 36, 0.0f, 48000, 48000, 0.5 },   { 48, 12.0f, 48000, 48000, 2.0 },
        { 48, -24.0f, 48000, 48000, 0.25 }, { 48, 0.0f, 44100, 48000, 44100.0 / 48000.0 },
        { 60, 0.0f, 96000, 48000, 4.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (VoiceEngine::playbackRate (0.0, c.tune, c.note, c.fileRate, c.hostRate), c.expected, 1e-12)
            << c.note << " " << c.tune;
    }
}

TEST (VoicePan, CopiesSpreadFromLeftToRight)
{
    // The gains are the cosine and sine of the pan angle, times the root of 2. A centred copy, at
    // pi / 4, thus has gain 1 on each side, and a hard-panned one reaches about 1.414 on its own
    // side.
    const double r2 = std::sqrt (2.0);
    // The angle is (1 + spread * p) * pi / 4, with p = 2 * i / (n - 1) - 1 running from -1 to 1
    // over the copies. For copy 0 of 2 at half spread p is -1, which gives pi / 8.
    struct PanCase { int i, n, rounded; float spread; double angle; };
    const PanCase cases[] = {
        { 0, 1, 1, 1.0f, pi / 4 },           // single copy: centred
        { 0, 2, 2, 1.0f, 0.0 },              // hard left
        { 1, 2, 2, 1.0f, pi / 2 },           // hard right
        { 0, 2, 2, 0.5f, pi / 8 },
        { 1, 2, 2, 0.0f, pi / 4 },           // no spread: centred
        { 2, 8, 4, 1.0f, (1.0 + (4.0 / 7.0 - 1.0)) * pi / 4 },
    };
    for (const auto& c : cases)
    {
        float l = 0, r = 0;
        VoiceEngine::unisonPan (c.i, c.n, c.rounded, c.spread, l, r);
        EXPECT_NEAR (l, std::cos (c.angle) * r2, 1e-6) << c.i << "/" << c.n;
        EXPECT_NEAR (r, std::sin (c.angle) * r2, 1e-6) << c.i << "/" << c.n;
    }
}

TEST_F (VoiceFixture, NotesTakeTheLowestFreeVoiceAndARepeatRetriggersItsVoice)
{
    noteOn (60);
    noteOn (62);
    noteOn (64);
    EXPECT_EQ (p0 (0).note, 60);
    EXPECT_EQ (p0 (1).note, 62);
    EXPECT_EQ (p0 (2).note, 64);
    EXPECT_EQ (engine->published.lastVoice.load(), 2);

    render (640);
    // Voice 1 already plays 62 and must take the repeat although voice 3 is free; on a free voice
    // the same note would sound twice.
    noteOn (62);
    EXPECT_EQ (engine->published.lastVoice.load(), 1);
    EXPECT_FALSE (engine->isSounding (3));
    EXPECT_GT (p0 (1).crossfadeCount, 0) << "the retriggered voice crossfades from its old sound";
}

TEST_F (VoiceFixture, NinthNoteStealsVoiceZeroAndRestartsItsAttackFromTheCurrentLevel)
{
    // A 1 ms decay to half level is long over after the 4800 samples (100 ms) rendered below, so
    // the level at the steal is a steady 0.5, clearly neither zero nor full.
    params.envSustain = 0.5f;
    params.envDecay = 1.0f;
    for (int k = 0; k < 8; ++k)
        noteOn (60 + k);
    render (4800);
    const float level = engine->envelope (0).level;
    ASSERT_NEAR (level, 0.5f, 1e-6f);

    noteOn (72);
    EXPECT_EQ (p0 (0).note, 72);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageAttack);
    EXPECT_FLOAT_EQ (engine->envelope (0).attackStart, level);
    EXPECT_EQ (p0 (0).crossfadeLength, 240) << "5 ms at 48 kHz";
    EXPECT_EQ (p0 (0).crossfadeCount, 240);
    for (int v = 1; v < 8; ++v)
    {
        EXPECT_EQ (p0 (v).note, 60 + v);
    }
}

TEST_F (VoiceFixture, NoteOffReleasesAndVelocityZeroIsANoteOff)
{
    noteOn (60);
    noteOn (62);
    render (128);
    noteOff (60);
    midi (0x90, 62, 0);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageRelease);
    EXPECT_EQ (engine->envelope (1).stage, Envelope::stageRelease);
    EXPECT_TRUE (engine->isSounding (0)) << "players keep sounding through the release";
}

TEST_F (VoiceFixture, AVoiceStopsWhenItsReleaseEnds)
{
    // 1 ms is 48 samples, so the release ends inside the 128 rendered after the note-off. The
    // envelope is checked first and the players 64 samples later, since they may still be active
    // when the envelope goes idle.
    params.envRelease = 1.0f;
    noteOn (60);
    render (640);
    noteOff (60);
    render (128);
    EXPECT_TRUE (engine->envelope (0).isIdle());
    render (64);
    EXPECT_FALSE (engine->isSounding (0));
    EXPECT_FALSE (engine->published.voiceActive[0].load());
    EXPECT_FLOAT_EQ (engine->published.voicePosition[0].load(), -1.0f);
}

TEST_F (VoiceFixture, VelocityDoesNotChangeTheSound)
{
    noteOn (60, 1);
    render (2048);
    const auto soft = left;

    engine->panic();
    left.clear();
    noteOn (60, 127);
    render (2048);
    EXPECT_EQ (soft, left);
}

TEST_F (VoiceFixture, MonoModeKeepsTheLastNote)
{
    params.monoMode = 1.0f;
    noteOn (60);
    noteOn (62);
    EXPECT_EQ (p0 (0).note, 62);
    EXPECT_EQ (engine->monoNote(), 62);
    EXPECT_FALSE (engine->isSounding (1));

    noteOff (60);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageAttack) << "releasing C leaves D sounding";
    noteOff (62);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageRelease);
    EXPECT_EQ (p0 (0).note, 62) << "C does not return";
}

TEST_F (VoiceFixture, PedalHoldsNotesUntilItIsLifted)
{
    controller (64, 127);
    noteOn (60);
    noteOn (62);
    noteOff (60);
    noteOff (62);
    EXPECT_TRUE (engine->pedalDown());
    EXPECT_TRUE (engine->isHeld (60));
    EXPECT_TRUE (engine->isHeld (62));
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageAttack);
    EXPECT_EQ (engine->envelope (1).stage, Envelope::stageAttack);

    // Pedal values of 64 and more mean down, so 63 is the highest that lifts it. Lifting releases
    // the notes let go in the meantime and clears their held marks.
    controller (64, 63);
    EXPECT_FALSE (engine->pedalDown());
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageRelease);
    EXPECT_EQ (engine->envelope (1).stage, Envelope::stageRelease);
    EXPECT_FALSE (engine->isHeld (60));
    EXPECT_FALSE (engine->isHeld (62));
}

TEST_F (VoiceFixture, PedalInMonoModeReleasesOnlyTheMonoNote)
{
    params.monoMode = 1.0f;
    noteOn (60);
    controller (64, 100);
    noteOff (60);
    noteOn (62);
    noteOff (62);
    controller (64, 0);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageRelease);

    noteOn (64);
    controller (64, 100);
    noteOff (60); // not the mono note: ignored when the pedal lifts
    controller (64, 0);
    EXPECT_EQ (engine->envelope (0).stage, Envelope::stageAttack);
}

TEST_F (VoiceFixture, AllNotesOffReleasesEverySoundingVoice)
{
    controller (64, 127);
    noteOn (60);
    noteOn (62);
    noteOn (64);
    render (128);
    // With the pedal down this only marks 62 as held. Controller 123 must clear that mark as well
    // as lift the pedal, or a later lift could act on a note long gone.
    noteOff (62);
    controller (123, 0);
    EXPECT_FALSE (engine->pedalDown());
    EXPECT_FALSE (engine->isHeld (62));
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_EQ (engine->envelope (v).stage, Envelope::stageRelease) << v;
        EXPECT_EQ (engine->envelope (v).counter, 0);
        EXPECT_TRUE (engine->isSounding (v));
    }
    EXPECT_TRUE (engine->envelope (3).isIdle());
}

TEST_F (VoiceFixture, AllSoundOffSilencesAtOnceAndClearsTheDiffusionTail)
{
    // A loud first half and a silent second half: a note in the silent half can only sound
    // through what the diffusers still hold.
    loadSample (96000, [] (int i) { return i < 48000 ? 0.8f * (float) std::sin (i * 0.07) : 0.0f; });
    params.feedback = 100.0f;

    // Plays the loud half, stops the voice in one of two ways, then returns the peak of a note in
    // the silent half. The first note runs at rate 2 for 9600 samples, so it reads up to about
    // frame 19200, well inside the loud half.
    auto tailAfter = [this] (bool sendAllSoundOff) {
        engine->prepare (rate);
        params.loopStart = 0.0f;
        syncRaw();
        noteOn (60);
        render (9600);
        if (sendAllSoundOff)
        {
            controller (120, 0);
            EXPECT_FALSE (engine->isSounding (0));
            EXPECT_TRUE (engine->envelope (0).isIdle());
            EXPECT_FLOAT_EQ (engine->envelope (0).displayPosition, -1.0f);
            EXPECT_FLOAT_EQ (engine->published.voicePosition[0].load(), 0.0f);
        }
        else
        {
            engine->deactivateAll();
        }
        // 60 percent of 96000 is frame 57600. At rate 2 the 2048 samples rendered read on to about
        // frame 61700, so the note itself adds nothing but zeros.
        params.loopStart = 60.0f;
        syncRaw();
        noteOn (60);
        left.clear();
        render (2048);
        float peak = 0.0f;
        for (float x : left)
            peak = std::max (peak, std::abs (x));
        return peak;
    };

    EXPECT_GT (tailAfter (false), 0.01f) << "without it the tail rings on";
    EXPECT_EQ (tailAfter (true), 0.0f);
}

// A voice's diffusion rings out after the voice ends: no drop to silence while it is still
// audible, and once it has died away it is cleared, so the next note on that voice sounds as
// on a fresh engine.
struct TailCase
{
    float diffuse;
    float releaseMs;
};

// GoogleTest finds this function by the argument's type, so it must stay in the same namespace as
// TailCase. Failing cases are then shown by their values instead of raw bytes.
void PrintTo (const TailCase& c, std::ostream* os) { *os << "diffuse " << c.diffuse << " release " << c.releaseMs; }

struct DiffusionTail : VoiceFixture, ::testing::WithParamInterface<TailCase> {};

TEST_P (DiffusionTail, RingsOutAfterTheVoiceEndsAndNeverComesBack)
{
    params.feedback = GetParam().diffuse;
    params.envRelease = GetParam().releaseMs;
    syncRaw();
    noteOn (60);
    render (24000);
    noteOff (60);
    left.clear();
    right.clear();

    // Chunk by chunk, until the tail is cleared (within a minute at most).
    const int releaseEnd = (int) (GetParam().releaseMs / 1000.0f * rate);
    float previousPeak = 1.0f;
    int chunks = 0, clearedAt = -1;
    // 61 seconds of 64-sample chunks bound the loop, 45750 of them at 48 kHz, so a tail that does
    // not die away fails the check on clearedAt instead of hanging the test.
    for (; chunks < (int) (61.0 * rate / 64.0) && clearedAt < 0; ++chunks)
    {
        render (64);
        float peak = 0.0f;
        for (size_t i = left.size() - 64; i < left.size(); ++i)
            peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
        // One chunk of slack lets the players stop after the envelope has ended. With a 300 ms
        // release, 14400 samples, these checks begin at chunk 227.
        if (chunks * 64 > releaseEnd + 64)
        {
            ASSERT_FALSE (engine->isSounding (0));
            if (! engine->tailRinging (0))
            {
                // The chunk the tail ends in is already below the floor.
                ASSERT_LT (peak, VoiceEngine::tailFloor) << chunks;
                clearedAt = chunks;
            }
        }
        ASSERT_LE (peak, 1.0f);
        if (peak == 0.0f)
        {
            ASSERT_LT (previousPeak, VoiceEngine::tailFloor) << "cut off in chunk " << chunks << " after note-off";
        }
        previousPeak = peak;
    }
    ASSERT_GT (clearedAt, 0) << "the tail ends";
    render (64);
    EXPECT_EQ (*std::max_element (left.end() - 64, left.end()), 0.0f) << "and is silent afterwards";
    EXPECT_GT (clearedAt * 64, releaseEnd + (int) (0.1 * rate)) << "the tail outlasts the release";

    // The next note on the voice, against the same note on a fresh engine.
    left.clear();
    noteOn (60);
    render (4800);
    // Kept aside, because the same buffer then takes the fresh engine's output. The two are
    // compared exactly, so even a faint remainder in the diffusers can show.
    const auto after = left;
    engine = std::make_unique<VoiceEngine>();
    engine->prepare (rate);
    left.clear();
    noteOn (60);
    render (4800);
    EXPECT_EQ (after, left);
}

INSTANTIATE_TEST_SUITE_P (Voices, DiffusionTail,
                          ::testing::Values (TailCase { 90.0f, 300.0f }, TailCase { 50.0f, 300.0f }, TailCase { 100.0f, 20.0f },
                                             TailCase { 20.0f, 1000.0f }));

TEST_F (VoiceFixture, ANoteWithoutWindowsDoesNothing)
{
    auto empty = std::make_unique<WindowGrid>();
    engine->beginChunk (params, view, *empty);
    engine->triggerVoice (0, 60);
    EXPECT_FALSE (engine->isSounding (0));
    EXPECT_TRUE (engine->envelope (0).isIdle());

    juce::MidiBuffer none;
    // Now the grid has windows but the sample is missing. The chunk must be refused and the mix
    // marked as not written, so that a caller can tell there is nothing to read.
    SampleView nothing;
    EXPECT_FALSE (engine->renderChunk (params, nothing, *grid, none, 64));
    EXPECT_FALSE (engine->mixWritten());
}

TEST_F (VoiceFixture, WithoutGlideANewNoteJumpsToItsPitch)
{
    params.monoMode = 1.0f;
    noteOn (48);
    render (64);
    noteOn (60);
    render (1);
    EXPECT_DOUBLE_EQ (p0().currentRate, 2.0);
    EXPECT_DOUBLE_EQ (engine->rateMemory (0), 2.0);
}

TEST_F (VoiceFixture, GlideOfOneSecondApproachesThePitchWithAOneSecondTimeConstant)
{
    params.monoMode = 1.0f;
    params.glide = 1.0f;
    params.envRelease = 8000.0f;
    noteOn (48);
    render (64);
    ASSERT_NEAR (p0().currentRate, 1.0, 1e-12);

    noteOn (60);
    render (48000);
    // one step of 1/48000 of the remaining distance per sample: e^-1 of it is left after a second
    EXPECT_NEAR (p0().currentRate, 2.0 - std::exp (-1.0), 1e-4);
    EXPECT_DOUBLE_EQ (engine->rateMemory (0), p0().currentRate);
}

TEST_F (VoiceFixture, GlideStartsFromWhatTheSlotLastPlayed)
{
    params.glide = 1.0f;
    params.envRelease = 1.0f;
    noteOn (60);
    render (48000);
    const double reached = p0().currentRate;
    noteOff (60);
    render (256);
    ASSERT_FALSE (engine->isSounding (0));

    noteOn (36); // same voice, now free again: its glide starts where the last note was
    // The voice has gone silent, yet its slot still remembers the last rate, and the new note
    // starts there before it glides down to 0.5.
    EXPECT_DOUBLE_EQ (p0().currentRate, engine->rateMemory (0));
    EXPECT_NEAR (p0().currentRate, reached, 1e-3);
    EXPECT_DOUBLE_EQ (p0().targetRate, 0.5);
}

TEST_F (VoiceFixture, HeldNotesFollowTuningChanges)
{
    params.raw.unisonCount = params.unisonCount = 2.0f;
    noteOn (48);
    // Both settings change while the note sounds and without a new trigger, so the targets must be
    // worked out again during the render. Half detune puts the two copies 6 semitones to either
    // side of the octave, at rates of about 1.414 and 2.828.
    params.globalTune = 12.0f;
    params.unisonDetune = 0.5f;
    render (64);
    EXPECT_NEAR (engine->player (0, 0).targetRate, std::pow (2.0, (12.0 - 6.0) / 12.0), 1e-12);
    EXPECT_NEAR (engine->player (0, 1).targetRate, std::pow (2.0, (12.0 + 6.0) / 12.0), 1e-12);
}

TEST_F (VoiceFixture, PlayersAboveTheUnisonCountAreNotRendered)
{
    params.raw.unisonCount = params.unisonCount = 4.0f;
    noteOn (48);
    // Only the value that rendering goes by is lowered; the eight players started by the trigger
    // stay active. Player 5 must then keep its position while player 0 moves on.
    params.unisonCount = 1.0f;
    const double before = engine->player (0, 5).position;
    render (640);
    EXPECT_TRUE (engine->player (0, 5).active);
    EXPECT_DOUBLE_EQ (engine->player (0, 5).position, before);
    EXPECT_GT (p0().position, before);
}
} // namespace

namespace
{
// Frame i of the ramp holds i / 96000, so at rate 1 and full level an output sample tells which
// frame was read.
struct RampFixture : EngineFixture
{
    void SetUp() override { loadRamp (96000); }
};

TEST_F (RampFixture, ARetriggerFadesFromTheOldSoundOverFiveMilliseconds)
{
    noteOn (48);
    render (30000);
    const double old = p0().position;

    noteOn (48);
    render (1, 1);
    // the first sample after the retrigger is all old sound: the ramp read at the old position
    EXPECT_NEAR (left.back(), old / 96000.0, 1e-4);
    // With the one sample above this makes 240, the full crossfade. The new note has moved on
    // underneath it, so the next sample reads frame 240, not frame 0.
    render (239, 1);
    EXPECT_EQ (p0().crossfadeCount, 0);
    render (1, 1);
    EXPECT_NEAR (left.back(), 240.0 / 96000.0, 1e-4) << "then only the new note, from the loop start";
}

TEST_F (RampFixture, ARetriggerKeepsThePlayingRateForItsGlide)
{
    params.glide = 1.0f;
    params.monoMode = 1.0f;
    noteOn (48);
    render (64);
    noteOn (72);
    render (24000);
    // Half a second into a one-second glide from 1 to 4 the rate is about 4 - 3 * e^-0.5 = 2.18.
    // The next note must start from there rather than from 4 or from its own 0.5.
    const double midway = p0().currentRate;
    ASSERT_GT (midway, 1.5);
    noteOn (36);
    EXPECT_DOUBLE_EQ (p0().currentRate, midway);
    EXPECT_DOUBLE_EQ (p0().targetRate, 0.5);
}

TEST_F (RampFixture, UnisonCopiesArePannedApart)
{
    params.unisonCount = params.raw.unisonCount = 2.0f;
    params.unisonSpread = 1.0f;
    syncRaw();
    engine->beginChunk (params, view, *grid);
    engine->triggerVoice (0, 48);
    engine->player (0, 1).active = false; // only the left copy
    render (4800);
    EXPECT_GT (left.back(), 0.01f);
    // The last of 4800 samples reads frame 4799, and a hard-left copy has a gain of the root of 2,
    // which gives about 0.0707.
    EXPECT_NEAR (left.back(), std::sqrt (2.0f) * (4799.0f / 96000.0f), 1e-4);
    EXPECT_NEAR (right.back(), 0.0f, 1e-6);
}

TEST_F (RampFixture, RenderChunkRefreshesTheGridAndPlaysTheChunksNotes)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 90), 17);
    // The raw index and the seen one differ on purpose: renderChunk must pass the seen value on to
    // the grid as its override, without the test building the windows itself.
    params.grid.raw.windowSizeIdx = 9;
    params.grid.seenWindowSizeIdx = 10.0f; // an LFO imposes "2x"
    params.grid.seenManualWindows = 32.0f;
    ASSERT_TRUE (engine->renderChunk (params, view, *grid, midi, 64));
    EXPECT_EQ (grid->windowSizeOverride.load(), 10);
    EXPECT_EQ (grid->sliceCount, 16);
    EXPECT_TRUE (engine->isSounding (0));
    EXPECT_EQ (p0().note, 60);
    EXPECT_TRUE (engine->mixWritten());
    EXPECT_GT (engine->mixLeft()[63], 0.0f) << "notes sound from the start of their chunk";
}

TEST_F (RampFixture, AnEmptyGridRendersNothing)
{
    noteOn (60);
    juce::AudioBuffer<float> empty (2, 0);
    // A sounding note meets a sample of no frames. The grid built from it holds no window to play
    // in, so the chunk must be refused although voice 0 was started.
    SampleView none { &empty, rate };
    grid->buildSlices (120.0f, none, params.grid.raw);
    juce::MidiBuffer midi;
    EXPECT_FALSE (engine->renderChunk (params, none, *grid, midi, 64));
    EXPECT_FALSE (engine->mixWritten());
}
} // namespace

namespace
{
struct ToneFixture : EngineFixture
{
    // Takes the level of the samples from index from onwards, which leaves out the onset. from
    // must be smaller than x.size(), or the sum is divided by zero.
    static float rms (const std::vector<float>& x, size_t from)
    {
        double sum = 0.0;
        for (size_t i = from; i < x.size(); ++i)
            sum += (double) x[i] * x[i];
        return (float) std::sqrt (sum / (double) (x.size() - from));
    }
};

TEST_F (ToneFixture, SaturationShapesEveryCopy)
{
    loadSample (96000, [] (int) { return 0.9f; });
    params.saturation = 70.0f;
    params.unisonCount = params.raw.unisonCount = 3.0f; // four centred-free copies
    // Without spread each copy has gain 1 on both sides, and the constant sample reads 0.9 at
    // whatever rate, so four copies add up to 4 * process (0.9). Shaping their sum instead would
    // give process (3.6).
    params.unisonSpread = 0.0f;
    syncRaw();
    noteOn (48);
    render (4800);

    Saturation expected;
    expected.setAmount (70.0f);
    EXPECT_NEAR (left.back(), 4.0f * expected.process (0.9f), 1e-5) << "four copies, each saturated, no level compensation";
    EXPECT_LT (expected.process (0.9f), 0.9f + 1e-3f);
}

TEST_F (ToneFixture, TheFilterActsOnEveryCopyAndOpensWithTheEnvelope)
{
    // 12 kHz at 48 kHz: a 20 Hz lowpass all but removes it.
    loadSample (96000, [] (int i) { return 0.5f * (float) std::sin (i * 3.14159265358979 / 2.0); });
    params.unisonCount = params.raw.unisonCount = 4.0f;
    syncRaw();
    noteOn (48);
    render (4800);
    const float dry = rms (left, 2400);
    ASSERT_GT (dry, 1.0f);

    engine->panic();
    left.clear();
    params.filterEnabled = 1.0f;
    params.filterMode = 1.0f;
    params.filterFreq = 20.0f;
    noteOn (48);
    render (4800);
    const float closed = rms (left, 2400);
    // At 12 dB an octave, 12 kHz passes a 20 Hz lowpass at about (20 / 12000) squared, some 3e-6,
    // far below this limit.
    EXPECT_LT (closed, dry * 0.001f);

    // With the envelope opening the cutoff five octaves (to 640 Hz) more gets through.
    engine->panic();
    left.clear();
    params.filterEnvAmt = 1.0f;
    noteOn (48);
    render (4800);
    const float opened = rms (left, 2400);
    EXPECT_GT (opened, closed * 100.0f) << "(640 / 20) squared is about 1000";
    // 640 Hz is still far below the tone: (640 / 12000) squared is about 0.003, so the output must
    // stay well under the dry level.
    EXPECT_LT (opened, dry * 0.05f);
}
} // namespace

namespace
{
bool sameState (const SVFilter::State& a, const SVFilter::State& b)
{
    return a.s1 == b.s1 && a.s2 == b.s2 && a.s3 == b.s3 && a.s4 == b.s4 && a.p == b.p;
}

bool zeroState (const SVFilter::State& a) { return sameState (a, SVFilter::State {}); }

struct FilterStateFixture : EngineFixture
{
    void SetUp() override
    {
        loadSample (96000, [] (int i) { return 0.5f * (float) std::sin (i * 0.01); });
        params.filterEnabled = 1.0f;
        params.filterMode = 2.0f; // 24 dB: both stages carry state
        params.filterFreq = 800.0f;
    }
};

TEST_F (FilterStateFixture, CopiesThatAreNotRenderedKeepTheirFilterStates)
{
    params.unisonCount = params.raw.unisonCount = 4.0f;
    noteOn (48);
    render (640);
    const auto held = engine->filterState (0, 5, true);
    const auto first = engine->filterState (0, 0, false);
    ASSERT_FALSE (zeroState (held));

    params.unisonCount = 1.0f; // copies 1..7 stay active but silent
    render (640);
    EXPECT_TRUE (sameState (engine->filterState (0, 5, true), held));
    EXPECT_FALSE (sameState (engine->filterState (0, 0, false), first));
}

TEST_F (FilterStateFixture, AFreshNoteClearsItsFilterStatesAndARetriggerKeepsThem)
{
    params.envRelease = 1.0f;
    noteOn (48);
    render (640);
    ASSERT_FALSE (zeroState (engine->filterState (0, 0, false)));

    const auto before = engine->filterState (0, 0, true);
    noteOn (48); // retrigger of a sounding voice
    EXPECT_TRUE (sameState (engine->filterState (0, 0, true), before));

    noteOff (48);
    render (640);
    ASSERT_FALSE (engine->isSounding (0));
    // The voice has stopped, so this note starts it anew and must not inherit what the last one
    // left in the filter.
    noteOn (50);
    EXPECT_TRUE (zeroState (engine->filterState (0, 0, false)));
    EXPECT_TRUE (zeroState (engine->filterState (0, 0, true)));
}
} // namespace
