// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderCommand.h"

#include "Render.h"
#include "RenderSetup.h"

#include "QuillProcessor.h"

#include <cmath>

namespace
{
// Full scale, 1.0, gives 0.0 and 0.5 gives -6.0. Zero has no logarithm, so silence is spelled out.
juce::String decibels (float linear)
{
    return linear > 0.0f ? juce::String (20.0 * std::log10 ((double) linear), 1) : juce::String ("-inf");
}

// Redraws one terminal line in place with carriage returns. finish must be called before other
// text goes to the same terminal.
class ProgressBar
{
public:
    ProgressBar (std::ostream& s, bool show) : stream (s), visible (show) {}

    void update (double fraction)
    {
        if (! visible)
            return;
        // A fraction of 0.5 fills 20 of 40 cells. The limits keep both string lengths below from
        // going negative.
        const int filled = juce::jlimit (0, width, (int) std::lround (fraction * width));
        // Progress arrives after every block; skipping unchanged bars limits the output to one
        // redraw per cell gained.
        if (filled == shown)
            return;
        shown = filled;
        stream << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (width - filled), '.') << "] "
               << (int) std::lround (fraction * 100.0) << "%" << std::flush;
    }

    void finish()
    {
        // The full line is 47 characters at 100%: 40 cells, three for the brackets and space, four
        // for the percentage. Width + 8 blanks cover it.
        if (visible && shown >= 0)
            stream << "\r" << std::string ((size_t) width + 8, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    std::ostream& stream;
    bool visible;
    // No real count is -1, so even an empty bar is drawn the first time, and finish can tell
    // whether anything was drawn.
    int shown = -1;
};

int fail (std::ostream& err, const juce::String& message)
{
    err << "quillmere-render: " << message << "\n";
    return 1;
}
} // namespace

// Returns 0 on success or help, 1 when a step fails and 2 for bad arguments. Checks that need no
// rendering come first, so a bad path or phrase is reported before the long work.
int runRender (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool showProgress)
{
    const auto parsed = parseRenderOptions (args);
    if (parsed.error.isNotEmpty())
    {
        err << "quillmere-render: " << parsed.error << "\n(see quillmere-render --help)\n";
        return 2;
    }

    const auto& options = parsed.options;
    if (options.help)
    {
        out << renderUsage();
        return 0;
    }

    juce::String error;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (options.output);
    if (! canWriteTo (target, error))
        return fail (err, error);

    Phrase phrase = builtInPhrase();
    if (options.midi.isNotEmpty()
        && ! readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (options.midi), phrase, error))
        return fail (err, error);

    RenderSettings settings;
    // A tempo from the options wins over the file's own, and 120 is the last resort. The length
    // check below needs this final value.
    settings.tempo = options.tempo.value_or (phrase.fileTempo.value_or (120.0));
    settings.rate = options.rate;
    settings.block = options.block;
    settings.tail = options.tail;
    if (! phraseFitsARender (phrase, settings, error))
        return fail (err, error);

    auto processor = std::make_unique<QuillProcessor>();
    if (! setUpInstrument (*processor, options, error))
        return fail (err, error);

    // Declared after processor and so destroyed before it.
    std::unique_ptr<juce::AudioPluginInstance> hosted;
    if (options.plugin.isNotEmpty())
    {
        hosted = loadPluginLike (options.plugin, *processor, settings.rate, settings.block, error);
        if (hosted == nullptr)
            return fail (err, error);
    }

    juce::AudioProcessor& instrument = hosted != nullptr ? static_cast<juce::AudioProcessor&> (*hosted)
                                                         : static_cast<juce::AudioProcessor&> (*processor);

    ProgressBar bar (err, showProgress && ! options.quiet);
    // Times renderPhrase alone, including its preparation, but not loading or writing.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto audio = renderPhrase (instrument, phrase, settings, [&bar] (double f) { bar.update (f); });
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    bar.finish();

    const auto levels = measure (audio);
    // Checked before writing, so a failed render leaves an existing target as it was.
    if (! levels.finite)
        return fail (err, "the render produced values that are not numbers; nothing written");

    if (! writeWavAtomically (audio, settings.rate, options.bits, target, error))
        return fail (err, error);

    if (! options.quiet)
    {
        // The length includes the tail. Ten seconds of audio rendered in two gives 5.0x realtime.
        const double seconds = audio.getNumSamples() / settings.rate;
        const double factor = elapsedSeconds > 0.0 ? seconds / elapsedSeconds : 0.0;
        out << target.getFileName() << ": " << juce::String (seconds, 2) << " s, peak " << decibels (levels.peak)
            << " dBFS, rms " << decibels (levels.rms) << " dBFS, " << juce::String (factor, 1) << "x realtime\n";
    }
    return 0;
}
