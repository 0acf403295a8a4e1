// SPDX-License-Identifier: GPL-3.0-or-later
// quillmere-render run as a program: exit codes, messages and what it leaves on disk.
#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include "kit/files/RegularFile.h"
#include "support/ScopedFifo.h"

namespace
{
// Starts the renderer as a child process and judges it from outside, by exit code, printed text
// and the files it leaves. Tests pass their arguments to runRenderer and get back a Run; the
// fixture gives each test a new temporary folder and deletes it afterwards. The error cases share
// one body: it fills the folder with bad inputs, counts the files, runs the program and counts
// again, so everything a case needs has to exist before the first count. The remaining tests cover
// a failed run over an existing file, a successful render, quiet mode and repeatability.
struct Run
{
    // Stays -1 when the program cannot be started, so a test that expects 0 fails.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

Run runRenderer (const juce::StringArray& args)
{
    juce::StringArray command { QUILL_RENDER_EXE };
    command.addArray (args);
    juce::ChildProcess process;
    Run run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Read before waiting: this drains the pipe until the program closes it. Waiting first could
    // hang, with the child blocked on a full pipe.
    run.output = process.readAllProcessOutput();
    // The exit code means something only once the process has ended, hence a wait of up to two
    // minutes before asking for it.
    process.waitForProcessToFinish (120000);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// One note held for thirteen hours at 120 bpm.
void writeLongMidi (const juce::File& file)
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0.0);
    // 13 h are 46800 s, or 93600 quarters at two per second, or 8985600 ticks at 96 per quarter.
    // The track holds no tempo event, so the standard MIDI default of 120 bpm applies.
    track.addEvent (juce::MidiMessage::noteOff (1, 48), 13.0 * 3600.0 * 2.0 * 96.0);
    juce::MidiFile midi;
    // Must match the factor 96 used for the note-off above, or the note gets another length.
    midi.setTicksPerQuarterNote (96);
    midi.addTrack (track);
    // The stream is flushed when it goes out of scope, so the file is complete before the renderer
    // opens it.
    juce::FileOutputStream out (file);
    midi.writeTo (out);
}

class RenderCommand : public ::testing::Test
{
protected:
    RenderCommand() { folder.createDirectory(); }
    ~RenderCommand() override { folder.deleteRecursively(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }
    // Visible files and dot files are counted in two passes that do not overlap, so a temporary
    // file with a hidden name raises the total too. Folders are not counted.
    int filesInFolder() const { return folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") + hiddenFiles(); }
    int hiddenFiles() const
    {
        int n = 0;
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
        {
            juce::ignoreUnused (e);
            ++n;
        }
        return n;
    }

    // The random part of the name keeps test processes that run at the same time out of each
    // other's folders.
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("render-command-" + juce::Uuid().toString());
};
} // namespace

TEST_F (RenderCommand, HelpExitsCleanly)
{
    // No output is named here: asking for help has to work without -o.
    const auto run = runRenderer ({ "--help" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("usage: quillmere-render"));
}

struct ErrorCase
{
    // Shown by PrintTo when a case fails; it plays no part in the check.
    const char* label;
    std::vector<const char*> args; // "@" stands for the test's folder
    // Text that the program's output must contain, compared with case.
    const char* mentions;
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of ErrorCase.
// Without it a failure would show the raw bytes of the struct.
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.label; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RenderCommandErrors : public RenderCommand, public ::testing::WithParamInterface<ErrorCase> {};

// The same set of files is laid out for every case, although a case uses at most one or two of
// them.
TEST_P (RenderCommandErrors, ExitNonZeroWithOneMessageAndNoFile)
{
    // These three have the expected extension but the wrong content, so the name alone cannot give
    // them away.
    folder.getChildFile ("text.wav").replaceWithText ("not audio");
    folder.getChildFile ("text.mid").replaceWithText ("not midi");
    folder.getChildFile ("text.patch").replaceWithText ("not a patch");
    // The device behind this link never reaches an end, so a program that tried to read the whole
    // patch would not finish.
    juce::File ("/dev/zero").createSymbolicLink (folder.getChildFile ("zero.patch"), true);
    folder.getChildFile ("empty.lv2").createDirectory();
    // Opening a FIFO for reading normally blocks until a writer appears, so the renderer has to
    // refuse these before it opens them. The array lives to the end of the test, where the pipes
    // are looked at again.
    const quilltest::ScopedFifo pipes[] = { quilltest::ScopedFifo (folder.getChildFile ("pipe.wav")),
                                            quilltest::ScopedFifo (folder.getChildFile ("pipe.mid")),
                                            quilltest::ScopedFifo (folder.getChildFile ("pipe.patch")) };
    writeLongMidi (folder.getChildFile ("long.mid"));
    // Taken after the last input is in place, so that a later difference can only come from the
    // run.
    const int before = filesInFolder();

    juce::StringArray args;
    // "@/out.wav" becomes out.wav inside the folder, and a lone "@" becomes the folder itself.
    for (const auto* a : GetParam().args)
        args.add (juce::String (a).replace ("@", folder.getFullPathName()));

    const auto run = runRenderer (args);

    EXPECT_NE (run.exitCode, 0);
    EXPECT_TRUE (run.output.contains ("quillmere-render: ")) << run.output;
    EXPECT_TRUE (run.output.contains (GetParam().mentions)) << run.output;
    // exists() also catches a folder of that name, not just a file.
    EXPECT_FALSE (folder.getChildFile ("out.wav").exists());
    EXPECT_EQ (filesInFolder(), before); // nothing partial or temporary left behind
    // trim() drops the final newline, which would otherwise count as one more line.
    EXPECT_LE (juce::StringArray::fromLines (run.output.trim()).size(), 2) << run.output; // one message, maybe a hint
    // A finished file renamed over a pipe would turn it into a regular file.
    for (const auto& pipe : pipes)
        EXPECT_FALSE (brume::files::isRegularFile (pipe.file)) << pipe.file.getFullPathName(); // never replaced
}

// Each case has one thing wrong and is otherwise a valid command, so the message has to be about
// that one thing. The long MIDI file lasts 46800 s against a limit of 600 s.
INSTANTIATE_TEST_SUITE_P (
    Cases, RenderCommandErrors,
    ::testing::Values (
        ErrorCase { "unknown patch", { "--patch", "lisbon", "-o", "@/out.wav" }, "unknown patch" },
        ErrorCase { "patch that is not one", { "--patch", "@/text.patch", "-o", "@/out.wav" }, "not a patch" },
        ErrorCase { "missing sample", { "--sample", "@/none.wav", "-o", "@/out.wav" }, "cannot read the sample" },
        ErrorCase { "unreadable sample", { "--sample", "@/text.wav", "-o", "@/out.wav" }, "cannot read the sample" },
        ErrorCase { "missing midi", { "--midi", "@/none.mid", "-o", "@/out.wav" }, "MIDI file" },
        ErrorCase { "unreadable midi", { "--midi", "@/text.mid", "-o", "@/out.wav" }, "not a standard MIDI file" },
        ErrorCase { "bad option", { "--loud", "-o", "@/out.wav" }, "unknown option" },
        ErrorCase { "bad value", { "--bits", "20", "-o", "@/out.wav" }, "--bits" },
        ErrorCase { "unknown parameter", { "--set", "wobble=1", "-o", "@/out.wav" }, "unknown parameter" },
        ErrorCase { "no output", { "--patch", "porto" }, "-o" },
        ErrorCase { "output folder missing", { "-o", "@/deeper/out.wav" }, "does not exist" },
        ErrorCase { "output is a folder", { "-o", "@" }, "is a folder" },
        ErrorCase { "plugin that is not one", { "--plugin", "@/text.wav", "-o", "@/out.wav" }, "not a VST3 or LV2" },
        ErrorCase { "plugin folder without manifest", { "--plugin", "@/empty.lv2", "-o", "@/out.wav" }, "not a VST3 or LV2" },
        ErrorCase { "sample that is a pipe", { "--sample", "@/pipe.wav", "-o", "@/out.wav" }, "cannot read the sample" },
        ErrorCase { "midi that is a pipe", { "--midi", "@/pipe.mid", "-o", "@/out.wav" }, "not a regular file" },
        ErrorCase { "patch that is a pipe", { "--patch", "@/pipe.patch", "-o", "@/out.wav" }, "not a regular file" },
        ErrorCase { "patch that is a device", { "--patch", "@/zero.patch", "-o", "@/out.wav" }, "not a regular file" },
        ErrorCase { "output that is a pipe", { "-o", "@/pipe.wav" }, "not a regular file" },
        ErrorCase { "output that names a folder", { "-o", "@/out.wav/" }, "-o needs a file name" },
        ErrorCase { "midi longer than a render", { "--midi", "@/long.mid", "-o", "@/out.wav" }, "at most 600 s" }));

TEST_F (RenderCommand, AFailedRenderLeavesAnEarlierFileAlone)
{
    const auto out = folder.getChildFile ("out.wav");
    out.replaceWithText ("earlier");

    // The sample does not exist, so the run fails although its output path is a good one that
    // already holds a file.
    const auto run = runRenderer ({ "--sample", path ("none.wav"), "-o", out.getFullPathName() });

    EXPECT_NE (run.exitCode, 0);
    EXPECT_EQ (out.loadFileAsString(), "earlier");
}

TEST_F (RenderCommand, RendersAWavAndSummarisesIt)
{
    const auto out = folder.getChildFile ("porto.wav");
    // 16 bits and 44100 Hz both differ from the parser's defaults of 24 and 48000, so the checks
    // on the file below show that the options reached the writer.
    const auto run = runRenderer ({ "--patch", "porto", "--tail", "1", "--bits", "16", "--rate", "44100", "-o", out.getFullPathName() });

    ASSERT_EQ (run.exitCode, 0) << run.output;
    // One summary line with length, peak, RMS and speed; no progress bar on a pipe.
    EXPECT_TRUE (run.output.startsWith ("porto.wav: ")) << run.output;
    for (const auto* word : { " s, peak ", " dBFS, rms ", "x realtime" })
        EXPECT_TRUE (run.output.contains (word)) << run.output;
    // A carriage return would mean that a progress line was being redrawn in place.
    EXPECT_FALSE (run.output.containsChar ('\r'));
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1);

    juce::WavAudioFormat wav;
    // The reader takes ownership of the stream; the true also has the stream deleted if no reader
    // can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (out), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ ((int) reader->bitsPerSample, 16);
    EXPECT_EQ ((int) reader->numChannels, 2);
    // More than four seconds in all. The tail accounts for one of them, so the built-in phrase has
    // to be there as well.
    EXPECT_GT (reader->lengthInSamples, 44100 * 4);
    EXPECT_EQ (filesInFolder(), 1);
}

TEST_F (RenderCommand, QuietPrintsNothing)
{
    const auto run = runRenderer ({ "--quiet", "--tail", "0", "-o", path ("k.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Covers stderr too, since both streams end up in output.
    EXPECT_TRUE (run.output.isEmpty()) << run.output;
    EXPECT_TRUE (folder.getChildFile ("k.wav").existsAsFile());
}

TEST_F (RenderCommand, TheSameCommandWritesTheSameFile)
{
    ASSERT_EQ (runRenderer ({ "--quiet", "--tail", "1", "-o", path ("a.wav") }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "--quiet", "--tail", "1", "-o", path ("b.wav") }).exitCode, 0);

    juce::MemoryBlock a, b;
    folder.getChildFile ("a.wav").loadFileAsData (a);
    folder.getChildFile ("b.wav").loadFileAsData (b);
    // Two empty or header-only files would also compare equal; this rules them out.
    EXPECT_GT (a.getSize(), 1000u);
    // Whole files are compared, headers included, so anything that changed from run to run, such
    // as a time stamp, would fail here.
    EXPECT_TRUE (a == b);
}
