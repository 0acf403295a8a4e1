// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArdourSession.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace quilltest::ardour
{
namespace
{
// Each run gets a private home folder holding the built plug-in, a preset with the state under
// test, an export preset and a generated Lua script. A child process runs the script, which
// reports its progress as lines starting with "quill:"; these and the exit code are how the
// outcome gets back, while the audio comes from the exported WAV. All files must be in place
// before Ardour starts. This label ties the preset writers to the script, which looks the preset
// up by it.
const juce::String presetLabel = "hosted";
// Must come to exactly 32 hex digits, since the preset header has 32 bytes for it: 16 fixed ones
// and 8 for each of the two four-character codes. The script also uses it to find the plug-in.
const juce::String vst3ClassId = "ABCDEF019182FAEB" + juce::String::toHexString ((int) JucePlugin_ManufacturerCode).toUpperCase()
                                 + juce::String::toHexString ((int) JucePlugin_PluginCode).toUpperCase();

juce::File builtLv2() { return juce::File (QUILL_BUILT_LV2); }
juce::File builtVst3() { return juce::File (QUILL_BUILT_VST3); }

// The LV2 preset bundle: the state string under the wrapper's state key, base64 of the blob.
void writeLv2Preset (const juce::File& lv2Folder, const juce::MemoryBlock& state)
{
    const juce::String uri (JucePlugin_LV2URI);
    const auto bundle = lv2Folder.getChildFile ("quillmere-hosted.lv2");
    bundle.createDirectory();
    bundle.getChildFile ("manifest.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                          "<hosted.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <hosted.ttl> .\n");
    // The preset's own data, which the manifest refers to. JUCE's base64 is its own variant, with
    // the byte count and a dot in front, so it has to be decoded by JUCE too. Its characters need
    // no escaping inside the quotes.
    bundle.getChildFile ("hosted.ttl")
        .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                          "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                          "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                          "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
                          "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:label \"" + presetLabel + "\" ;\n"
                          "\tstate:state [\n\t\t<" + uri + ":StateString> \"" + state.toBase64Encoding() + "\"\n\t] .\n");
}

// A .vstpreset: header with the component's class ID, the component state, and the chunk list.
void writeVst3Preset (const juce::File& vst3Folder, const juce::MemoryBlock& state)
{
    const auto folder = vst3Folder.getChildFile ("presets").getChildFile ("brumeworks").getChildFile ("quillmere");
    folder.createDirectory();

    // The header is 4 bytes of tag, 4 of version, 32 of class ID and 8 for the offset of the chunk
    // list, 48 together. The component state starts right after it.
    constexpr juce::int64 headerSize = 48;
    juce::MemoryOutputStream out;
    out.write ("VST3", 4);
    out.writeInt (1);
    out.write (vst3ClassId.toRawUTF8(), 32);
    // The offset of the chunk list, which follows the state: with 1000 bytes of state it is 1048.
    // JUCE's stream writes integers in little-endian order, as the format wants.
    out.writeInt64 (headerSize + (juce::int64) state.getSize());
    out.write (state.getData(), state.getSize());
    out.write ("List", 4);
    out.writeInt (1);
    out.write ("Comp", 4);
    // The list's one entry gives the state's offset and size. These must agree with what was
    // written above, or the host would read the wrong bytes.
    out.writeInt64 (headerSize);
    out.writeInt64 ((juce::int64) state.getSize());
    folder.getChildFile (presetLabel + ".vstpreset").replaceWithData (out.getData(), out.getDataSize());
}

// Ardour looks for export presets in its user folder; this one writes 32-bit float WAV.
void writeExportPreset (const juce::File& configFolder)
{
    // The preset's id is repeated in the script's set_preset call, so the two must change
    // together. Only the time span is enabled as a part of the file name, which is why the result
    // is later looked for by its extension.
    const auto folder = configFolder.getChildFile ("ardour7").getChildFile ("export");
    folder.createDirectory();
    folder.getChildFile ("quill-float-wav.preset")
        .replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ExportPreset id=\"5a1e0c2d-8f4b-4c3e-9a51-7d2b6e4f0a13\" name=\"float wav\">\n"
                          "  <ExportFormat id=\"20b4ab09-6452-4cb3-bd66-b921cdbd2942\"/>\n"
                          "  <ExportFilename>\n"
                          "    <Folder relative=\"1\" path=\"export\"/>\n"
                          "    <Field name=\"label\" enabled=\"0\"/>\n"
                          "    <Field name=\"session\" enabled=\"0\"/>\n"
                          "    <Field name=\"snapshot\" enabled=\"0\"/>\n"
                          "    <Field name=\"timespan\" enabled=\"1\"/>\n"
                          "    <Field name=\"revision\" enabled=\"0\"/>\n"
                          "    <Field name=\"time\" enabled=\"0\" value=\"T_None\"/>\n"
                          "    <Field name=\"date\" enabled=\"0\" value=\"D_None\"/>\n"
                          "  </ExportFilename>\n"
                          "</ExportPreset>\n");
}

// Backslashes are doubled before quotes are escaped. In the other order, the backslash put before
// a quote would itself be doubled and the quote would end the Lua string.
juce::String luaString (const juce::String& s) { return "\"" + s.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\""; }

juce::String beats (double quarters)
{
    constexpr int ticksPerBeat = 1920;
    // Rounds the whole time to ticks before splitting it, so the tick part cannot round up to a
    // full beat. 1.5 quarters are 2880 ticks and give "Temporal.Beats (1, 960)".
    const auto ticks = (juce::int64) std::llround (quarters * ticksPerBeat);
    return "Temporal.Beats (" + juce::String (ticks / ticksPerBeat) + ", " + juce::String (ticks % ticksPerBeat) + ")";
}

// A Lua function giving the host's value of the parameter with this label (nil when none has it).
juce::String watchedValue (const juce::String& label)
{
    // The function uses the script's locals plugin and proc, so this text has to come after they
    // are set. It runs through the parameters and reads the value the host holds for the matching
    // one, not the plug-in's own.
    return "local function watched ()\n"
           "  for n = 0, plugin:parameter_count () - 1 do\n"
           "    local id, refs = plugin:nth_parameter (n, true)\n"
           "    if refs[2] and plugin:parameter_label (id) == " + luaString (label) + " then\n"
           "      return ARDOUR.LuaAPI.get_plugin_insert_param (proc:to_insert (), n, false)\n"
           "    end\n"
           "  end\n"
           "end\n";
}

// Builds the whole session as one Lua program: a dummy audio backend, the tempo, a MIDI track with
// the plug-in, the preset, a region with the notes, and the export. A failed assert ends it early,
// so the later "quill:" lines are missing from the log. The preset either goes in with the new
// track or is loaded afterwards; in the second case the script waits for the watched value to
// change, for at most 100 steps of 20 ms, or 2 s.
juce::String script (const Job& job, const juce::File& sessionFolder, const juce::File& exportFolder)
{
    // 4 s at 48 kHz are 192000 frames. The same number sets the length of the region and the
    // export range, so the exported audio covers the notes' region from its start.
    const auto frames = (juce::int64) std::llround (job.seconds * job.rate);
    const bool lv2 = job.format == Format::lv2;
    const juce::String id = lv2 ? juce::String (JucePlugin_LV2URI) : vst3ClassId;

    juce::String notes;
    // Each note becomes one line that adds it to the command; the script applies them together
    // afterwards. Times are in beats, so the tempo set earlier decides when they sound.
    for (const auto& n : job.notes)
        notes << "cmd:add (ARDOUR.LuaAPI.new_noteptr (0, " << beats (n.start) << ", " << beats (n.length) << ", "
              << n.pitch << ", " << n.velocity << "))\n";

    // Unbuffered, so that what was printed survives a crash; every reference into the session
    // goes before the session does, or Lua's collector would free tracks of a closed session.
    return "io.stdout:setvbuf (\"no\")\n"
           "AudioEngine:set_backend (\"None (Dummy)\", \"\", \"\")\n"
           "local s = create_session (" + luaString (sessionFolder.getFullPathName()) + ", \"hosted\", " + juce::String ((int) job.rate) + ")\n"
           "assert (s, \"no session\")\n"
           "local tm = Temporal.TempoMap.fetch_writable ()\n"
           "tm:set_tempo (Temporal.Tempo (" + juce::String (job.tempo) + ", " + juce::String (job.tempo) + ", 4), Temporal.timepos_t (0))\n"
           "Temporal.TempoMap.update (tm)\n"
           "local info = ARDOUR.LuaAPI.new_plugin_info (" + luaString (id) + ", ARDOUR.PluginType." + (lv2 ? "LV2" : "VST3") + ")\n"
           "assert (not info:isnil (), \"the plug-in is not known\")\n"
           "local preset = nil\n"
           + (job.presetAtCreation
                  ? "for p in info:get_presets (false):iter () do if p.label == " + luaString (presetLabel) + " then preset = p end end\n"
                    "assert (preset, \"the preset is not listed\")\n"
                  : juce::String()) +
           "local tl = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType (\"midi\"), 1), ARDOUR.ChanCount (ARDOUR.DataType (\"audio\"), 2), false,\n"
           "  info, preset, nil, 1, \"quillmere\", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)\n"
           "local track = tl:front ()\n"
           "local proc = track:nth_plugin (0)\n"
           "assert (not proc:isnil (), \"the plug-in does not load\")\n"
           "print (\"quill: plug-in added\")\n"
           "local plugin = proc:to_insert ():plugin (0)\n"
           + (job.presetAtCreation
                  ? "if plugin:last_preset ().label == " + luaString (presetLabel) + " then print (\"quill: preset loaded\") end\n"
                  : watchedValue (job.watched) + "local before = watched ()\n"
                    "preset = plugin:preset_by_label (" + luaString (presetLabel) + ")\n"
                    "assert (preset and preset.valid, \"the preset is not listed\")\n"
                    "if plugin:load_preset (preset) then print (\"quill: preset loaded\") end\n"
                    // The host may hear of the new values a moment later, from the plug-in's message loop.
                    "local after = watched ()\n"
                    "for i = 1, 100 do\n"
                    "  if after == nil or after ~= before then break end\n"
                    "  ARDOUR.LuaAPI.usleep (20000)\n"
                    "  after = watched ()\n"
                    "end\n"
                    "if after then print (string.format (\"quill: watched %.6f\", after)) end\n")
           + "local region = track:bounce_range (0, " + juce::String (frames) + ", ARDOUR.InterThreadInfo (), ARDOUR.LuaAPI.nil_proc (), false, \"notes\"):to_midiregion ()\n"
           "local model = region:model ()\n"
           "local cmd = model:new_note_diff_command (\"notes\")\n"
           + notes +
           "model:apply_command (Session, cmd)\n"
           "track:playlist ():add_region (region, Temporal.timepos_t (0), 1, false, 0, 0, false)\n"
           "local e = Session:simple_export ()\n"
           "e:set_name (\"take\")\n"
           "e:set_folder (" + luaString (exportFolder.getFullPathName()) + ")\n"
           "e:set_range (0, " + juce::String (frames) + ")\n"
           "assert (e:set_preset (\"5a1e0c2d-8f4b-4c3e-9a51-7d2b6e4f0a13\"), \"no export preset\")\n"
           "if e:run_export () then print (\"quill: exported\") end\n"
           "e, cmd, model, region, preset, plugin, proc, track, tl, info, tm, s = nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil, nil\n"
           "collectgarbage ()\n"
           "close_session ()\n"
           "print (\"quill: closed\")\n";
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // A file that cannot be read gives an empty buffer instead of an error, and the caller sees no
    // channels.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// Runs a command with its output in a log file; false when it has not ended in time (it is
// then stopped).
bool runLogged (const juce::StringArray& command, const juce::File& log, int timeoutSeconds, juce::uint32* exitCode = nullptr)
{
    // The command is passed as arguments and not pasted into the shell text, so its spaces and
    // quotes need no escaping; the last "sh" only fills $0. With exec the program takes the
    // shell's place, so the exit code and a kill apply to it directly.
    juce::StringArray args { "/bin/sh", "-c", "exec \"$@\" > '" + log.getFullPathName() + "' 2>&1", "sh" };
    args.addArray (command);
    juce::ChildProcess child;
    // Flags of 0 ask for no output pipe. Everything goes to the log file, so a talkative program
    // cannot block on a full pipe while it is being waited for.
    if (! child.start (args, 0))
        return false;
    if (child.waitForProcessToFinish (timeoutSeconds * 1000))
    {
        // Written only when the command ended by itself; after a timeout the caller's value stays
        // as it was.
        if (exitCode != nullptr)
            *exitCode = child.getExitCode();
        return true;
    }
    child.kill();
    return false;
}
} // namespace

// The first of the two usual places that has the file, or an empty string, which the test fixture
// takes to mean that Ardour is not installed.
juce::String luaTool()
{
    for (const auto* candidate : { "/usr/bin/ardour7-lua", "/usr/local/bin/ardour7-lua" })
        if (juce::File (candidate).existsAsFile())
            return candidate;
    return {};
}

juce::String installHint()
{
    return "Ardour's headless session tool ardour7-lua is not installed: run scripts/install-deps.sh "
           "(or sudo apt-get install --no-install-recommends ardour)";
}

namespace
{
// One complete attempt within job.folder: set up the home folder, run the script, then gather the
// findings from the log and the export folder. It asserts nothing itself; failed steps show as
// unset flags or empty audio in the result.
Result renderOnce (const Job& job)
{
    Result result;
    const auto home = job.folder.getChildFile ("home");
    const auto config = home.getChildFile (".config");
    const auto cache = home.getChildFile (".cache");
    const auto lv2Folder = home.getChildFile (".lv2");
    const auto vst3Folder = home.getChildFile (".vst3");
    const auto sessionFolder = job.folder.getChildFile ("session");
    const auto exportFolder = job.folder.getChildFile ("export");
    for (const auto& f : { config, cache, lv2Folder, vst3Folder, exportFolder })
        f.createDirectory();

    // The command starts with env, so these settings apply to the child alone. Pointing the home,
    // configuration and plug-in paths into the job's folder keeps the user's own Ardour settings
    // and installed plug-ins out of the test.
    const juce::StringArray environment { "/usr/bin/env",
                                          "HOME=" + home.getFullPathName(),
                                          "XDG_CONFIG_HOME=" + config.getFullPathName(),
                                          "XDG_CACHE_HOME=" + cache.getFullPathName(),
                                          "XDG_DATA_HOME=" + home.getChildFile (".local/share").getFullPathName(),
                                          "LV2_PATH=" + lv2Folder.getFullPathName(),
                                          "VST3_PATH=" + vst3Folder.getFullPathName() };

    writeExportPreset (config);
    if (job.format == Format::lv2)
    {
        // Links the built bundle instead of copying it, next to the preset bundle, so that the
        // host finds both on the one LV2 path.
        builtLv2().createSymbolicLink (lv2Folder.getChildFile ("quillmere.lv2"), true);
        writeLv2Preset (lv2Folder, job.state);
    }
    else
    {
        const auto bundle = vst3Folder.getChildFile ("quillmere.vst3");
        builtVst3().createSymbolicLink (bundle, true);
        writeVst3Preset (vst3Folder, job.state);
        // Ardour indexes VST3 bundles with its scanner; the session tool reads that index.
        auto scan = environment;
        // Needed by the scanner to find Ardour's own libraries. It is added to a copy, so the
        // later run of the session tool does not get it.
        scan.add ("LD_LIBRARY_PATH=/usr/lib/ardour7");
        scan.add ("/usr/lib/ardour7/ardour-vst3-scanner");
        scan.add ("-q");
        scan.add (bundle.getFullPathName());
        // The outcome is not checked here. If the scan fails, the script stops at its assert that
        // the plug-in is known, and the scanner's output, put at the front of the log, helps to
        // tell why.
        runLogged (scan, job.folder.getChildFile ("scan.log"), 60);
        result.log << job.folder.getChildFile ("scan.log").loadFileAsString();
    }

    const auto lua = job.folder.getChildFile ("render.lua");
    lua.replaceWithText (script (job, sessionFolder, exportFolder));

    auto command = environment;
    command.add (luaTool());
    command.add (lua.getFullPathName());
    const auto log = job.folder.getChildFile ("ardour.log");
    result.finished = runLogged (command, log, job.timeoutSeconds, &result.exitCode);
    result.log << log.loadFileAsString();
    // The flags come from lines the script prints after the step in question has succeeded, so a
    // crash further on leaves the earlier flags true.
    result.presetLoaded = result.log.contains ("quill: preset loaded");
    result.exported = result.log.contains ("quill: exported");
    result.closed = result.log.contains ("quill: closed");
    // Without such a line the text is empty and watchedValue keeps its initial value. A line
    // "quill: watched 1.000000" gives 1.0.
    if (const auto watched = result.log.fromFirstOccurrenceOf ("quill: watched ", false, false); watched.isNotEmpty())
        result.watchedValue = watched.upToFirstOccurrenceOf ("\n", false, false).getDoubleValue();

    // The folder belongs to this attempt alone, so a WAV found here was made by it. If there is
    // none, the audio stays empty.
    for (const auto& entry : juce::RangedDirectoryIterator (exportFolder, false, "*.wav"))
        result.audio = readWav (entry.getFile());
    return result;
}
} // namespace

// Ardour 7.3 now and then aborts with heap corruption, mostly while it tears its export down and
// whatever plug-in it played (its own synth too). A run that ends abnormally is made again in a
// fresh folder, at most twice; a fault of the plug-in's would come back every time. A run that
// hangs is not: it has already cost its whole time.
Result render (const Job& job)
{
    auto result = renderOnce (job);
    // Another run is made only when the process ended within its time but gave a nonzero exit code
    // or never printed that it closed the session. With the first one this makes three runs at
    // most.
    for (int again = 1; again <= 2 && result.finished && (result.exitCode != 0 || ! result.closed); ++again)
    {
        auto retry = job;
        // Both retry folders sit directly in the job's first folder, as again-1 and again-2, so no
        // attempt sees the session or export of another and all are kept together.
        retry.folder = job.folder.getChildFile ("again-" + juce::String (again));
        retry.folder.createDirectory();
        const auto earlier = result.log;
        result = renderOnce (retry);
        // The logs are joined only after the new run's flags have been read from its own log, so a
        // line printed by a failed run cannot count for a later one.
        result.log = earlier + "\n-- Ardour ended abnormally; run again --\n" + result.log;
    }
    return result;
}
} // namespace quilltest::ardour
