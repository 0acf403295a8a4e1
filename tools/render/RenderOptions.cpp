// SPDX-License-Identifier: GPL-3.0-or-later
#include "RenderOptions.h"

#include <cmath>

namespace
{
// Turns the argument list into a ParsedOptions in one pass that stops at the first argument it
// cannot accept. parseRenderOptions starts from the defaults of RenderOptions, overwrites them as
// options come by, and hands numeric texts to readNumber or readWhole before checking their range.
// Both helpers leave their output alone when they return false. Nothing here opens a file or knows
// a parameter: paths and IDs are passed on as text.
bool readNumber (const juce::String& text, double& value)
{
    const auto t = text.trim();
    if (t.isEmpty())
        return false;

    const auto* start = t.toRawUTF8();
    char* end = nullptr;
    const double v = std::strtod (start, &end);
    // The end pointer must reach the terminator, so "120bpm" is refused; isfinite refuses "nan",
    // "inf" and overflowing text such as "1e999".
    if (end == start || *end != '\0' || ! std::isfinite (v))
        return false;

    value = v;
    return true;
}

// Goes through readNumber, so "48000.0" and "4.8e4" both give 48000, while "0.5" fails.
bool readWhole (const juce::String& text, int& value)
{
    double v = 0.0;
    // The limit of 1.0e9 keeps the cast below within a 32-bit int.
    if (! readNumber (text, v) || v != std::floor (v) || std::abs (v) > 1.0e9)
        return false;
    value = (int) v;
    return true;
}
} // namespace

juce::String renderUsage()
{
    // The defaults named in this text are typed by hand; a change to the initialisers of
    // RenderOptions has to be repeated here.
    return "usage: quillmere-render -o FILE [options]\n"
           "renders a quillmere patch playing a MIDI phrase into a WAV file\n"
           "\n"
           "  -o FILE            output WAV file (required)\n"
           "  --patch NAME|FILE  init, krakow, porto, a .patch file or a patch of your patch folder;\n"
           "                     default krakow\n"
           "  --sample FILE      play this sample instead of the patch's own\n"
           "  --midi FILE        standard MIDI file to play; default a built-in phrase of four bars\n"
           "  --tempo BPM        tempo; default the MIDI file's first tempo, else 120\n"
           "  --rate HZ          sample rate; default 48000\n"
           "  --block N          block size; default 512\n"
           "  --tail SEC         seconds rendered after the last MIDI event; default 4\n"
           "  --bits 16|24|32    sample format, 32 is float; default 24\n"
           "  --set ID=VALUE     set a parameter in its own units after the patch (repeatable)\n"
           "  --plugin PATH      render through a built quillmere VST3 or LV2 instead of the linked one\n"
           "  --quiet            no progress bar and no summary\n"
           "  --help             this text\n";
}

ParsedOptions parseRenderOptions (const juce::StringArray& args)
{
    ParsedOptions parsed;
    auto& o = parsed.options;
    // Returns a copy of parsed, so the caller gets the error along with the options read before
    // it.
    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.error = message;
        return parsed;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg == "--help" || arg == "-h")
        {
            // Parsing goes on after --help, so a bad argument later in the line still gives an
            // error.
            o.help = true;
            continue;
        }
        if (arg == "--quiet" || arg == "-q")
        {
            o.quiet = true;
            continue;
        }

        // An option listed here also needs a branch in the chain below, or its value would be
        // swallowed without a message.
        static const juce::StringArray withValue { "-o", "--patch", "--sample", "--midi", "--tempo", "--rate",
                                                   "--block", "--tail", "--bits", "--set", "--plugin" };
        if (! withValue.contains (arg))
            return fail ("unknown option " + arg.quoted());
        if (i + 1 >= args.size())
            return fail (arg + " needs a value");

        // The next argument is taken whatever it looks like: "-o --quiet" names an output file
        // "--quiet", and "--tempo -5" reaches the range check.
        const auto value = args[++i];
        // --set is let through because its own check refuses an empty text with a message that
        // shows the ID=VALUE form.
        if (value.isEmpty() && arg != "--set")
            return fail (arg + " needs a value, not an empty text");
        double number = 0.0;
        int whole = 0;

        if (arg == "-o")
        {
            if (value.endsWithChar ('/'))
                return fail ("-o needs a file name, not the folder " + value.quoted());
            o.output = value;
        }
        else if (arg == "--patch")
            o.patch = value;
        else if (arg == "--sample")
            o.sample = value;
        else if (arg == "--midi")
            o.midi = value;
        else if (arg == "--plugin")
            o.plugin = value;
        else if (arg == "--tempo")
        {
            if (! readNumber (value, number) || number < 10.0 || number > 999.0)
                return fail ("--tempo needs a tempo between 10 and 999 bpm, not " + value.quoted());
            o.tempo = number;
        }
        else if (arg == "--rate")
        {
            if (! readWhole (value, whole) || whole < 8000 || whole > 384000)
                return fail ("--rate needs a whole sample rate between 8000 and 384000 Hz, not " + value.quoted());
            o.rate = whole;
        }
        else if (arg == "--block")
        {
            if (! readWhole (value, whole) || whole < 1 || whole > 65536)
                return fail ("--block needs a block size between 1 and 65536, not " + value.quoted());
            o.block = whole;
        }
        else if (arg == "--tail")
        {
            if (! readNumber (value, number) || number < 0.0 || number > 600.0)
                return fail ("--tail needs a number of seconds between 0 and 600, not " + value.quoted());
            o.tail = number;
        }
        else if (arg == "--bits")
        {
            if (! readWhole (value, whole) || (whole != 16 && whole != 24 && whole != 32))
                return fail ("--bits needs 16, 24 or 32, not " + value.quoted());
            o.bits = whole;
        }
        else if (arg == "--set")
        {
            // The first '=' splits the text: "x = 0.5" gives the ID "x" and 0.5, while "a=b=3"
            // leaves "b=3", which is no number.
            const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = value.fromFirstOccurrenceOf ("=", false, false);
            if (! value.containsChar ('=') || id.isEmpty() || ! readNumber (text, number))
                return fail ("--set needs ID=VALUE with a number, not " + value.quoted());
            // Repeats are kept in order and applied in that order, so the last value for an ID
            // wins.
            o.sets.emplace_back (id, number);
        }
    }

    if (! o.help && o.output.isEmpty())
        return fail ("no output file: give one with -o FILE");

    return parsed;
}
