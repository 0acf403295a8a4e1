// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "QuillProcessor.h"

namespace
{
// Checks what a processor saves as its state and what it makes of states handed back to it.
// Helpers turn XML text into the binary block a host would store and feed it to
// setStateInformation; the results are read from the parameters, the state tree and the LFO links.
// The cases run from a full round trip through the older outputGain entry and absent polarity to
// blocks and values that cannot be used. Most tests first move a parameter away from its default,
// so that a value that was kept can be told from one that was reset.
float rawValue (QuillProcessor& p, const char* id) { return p.apvts.getRawParameterValue (id)->load(); }

// Takes the value in the parameter's own units, while the setter below wants 0 to 1: volume -12
// becomes (24/42) to the power 1.6, about 0.408.
void setValue (QuillProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// The text must be well-formed XML, since the parse result is used without a check and would be
// null otherwise. Blocks with bad text are therefore built by hand in the test that needs them.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

void restore (QuillProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

// Values are the 0 to 1 ones in parameter order, so the lists of two processors can be compared
// place by place.
std::vector<float> allValues (QuillProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}
} // namespace

TEST (PluginState, RoundTripKeepsParametersLinksAndAttributes)
{
    auto sourceOwner = std::make_unique<QuillProcessor>();
    auto& source = *sourceOwner;
    setValue (source, "filterFreq", 1234.5f);
    setValue (source, "volume", -12.0f);
    setValue (source, "filterMode", 6.0f);
    setValue (source, "lfo3Uni", 1.0f);
    source.lfoBank.toggle ("grainSize", 1);
    source.lfoBank.toggle ("feedback", 4);
    source.apvts.state.setProperty ("lfoPages", 2, nullptr);
    source.apvts.state.setProperty ("presetName", "krakow", nullptr);
    source.apvts.state.setProperty ("uiScale", 1.75, nullptr);
    source.apvts.state.setProperty ("sampleCopy", "", nullptr);

    juce::MemoryBlock block;
    source.getStateInformation (block);

    // magic, length, text, terminating zero
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The 9 bytes are four of magic, four of length and the closing zero; the stored length counts
    // the text alone.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) (block.getSize() - 9));
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    auto targetOwner = std::make_unique<QuillProcessor>();
    auto& target = *targetOwner;
    restore (target, block);
    // The comparison is exact, so a value has to come back from its text form without any
    // rounding.
    EXPECT_EQ (allValues (target), allValues (source));
    // Feedback is listed first although grainSize was toggled first, so the order of the text does
    // not follow the order of the toggles.
    EXPECT_EQ (target.lfoBank.assignmentsToString(), "feedback:4 grainSize:1");
    for (auto* key : { "lfoAssign", "lfoPages", "presetName", "uiScale", "samplePath", "sampleCopy" })
        EXPECT_EQ (target.apvts.state.getProperty (key), source.apvts.state.getProperty (key)) << key;
    // The stored 2 is binary 10, which gives page 0 for the first index and page 1 for the second.
    EXPECT_EQ (target.lfoPage (0), 0);
    EXPECT_EQ (target.lfoPage (1), 1);
}

TEST (PluginState, LegacyOutputGainBecomesVolume)
{
    struct Case { const char* params; float volume; };
    // A gain becomes 20 * log10 (gain), held between -36 and 0: 0.5 gives -6.02, 2.0 would give
    // +6.02 and stops at 0, 0.001 would give -60 and stops at -36. Zero and negative gains also
    // end at -36. An entry without a value counts as 0.8, hence -1.94. Of two gains the last one
    // counts, and a volume entry in the state wins over the gain.
    const Case cases[] = {
        { R"(<PARAM id="outputGain" value="0.5"/>)", -6.0206f },
        { R"(<PARAM id="outputGain" value="2.0"/>)", 0.0f },
        { R"(<PARAM id="outputGain" value="0"/>)", -36.0f },
        { R"(<PARAM id="outputGain" value="-1"/>)", -36.0f },
        { R"(<PARAM id="outputGain"/>)", -1.9382f },
        { R"(<PARAM id="outputGain" value="0.001"/>)", -36.0f },
        { R"(<PARAM id="outputGain" value="0.1"/><PARAM id="outputGain" value="0.5"/>)", -6.0206f },
        { R"(<PARAM id="outputGain" value="0.5"/><PARAM id="volume" value="-20"/>)", -20.0f },
    };
    for (const auto& c : cases)
    {
        auto pOwner = std::make_unique<QuillProcessor>();
    auto& p = *pOwner;
        // No row expects 3, so a restore that left the volume alone would fail every case.
        setValue (p, "volume", 3.0f);
        restore (p, blobOf (juce::String ("<Parameters>") + c.params + "</Parameters>"));
        EXPECT_NEAR (rawValue (p, "volume"), c.volume, 0.001f) << c.params;
    }
}

TEST (PluginState, MissingPolarityComesBackBipolar)
{
    auto pOwner = std::make_unique<QuillProcessor>();
    auto& p = *pOwner;
    setValue (p, "lfo3Uni", 1.0f);
    setValue (p, "lfo1Uni", 1.0f);
    restore (p, blobOf (R"(<Parameters><PARAM id="lfo1Uni" value="1"/><PARAM id="filterFreq" value="300"/></Parameters>)"));
    // The processor held 1 and the state says nothing about it, so the absent entry must reset the
    // value to 0 and not keep it.
    EXPECT_EQ (rawValue (p, "lfo3Uni"), 0.0f);
    EXPECT_EQ (rawValue (p, "lfo1Uni"), 1.0f);
    EXPECT_NEAR (rawValue (p, "filterFreq"), 300.0f, 0.01f);
}

TEST (PluginState, DamagedBlobsChangeNothingButStillReReadTheLinks)
{
    // Carries a link and a value that differ from those set up in the loop, so any part of it that
    // got applied would show.
    const auto goodXml = juce::String (R"(<?xml version="1.0"?><Parameters lfoAssign="glide:2"><PARAM id="glide" value="3"/></Parameters>)");
    auto good = blobOf (goodXml);

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.push_back ({ "empty", {} });
    // Just the magic and the length, with no text behind them.
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    {
        juce::MemoryBlock random (4096);
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        juce::Random rng (42);
        for (size_t i = 0; i < random.getSize(); ++i)
            random[i] = (char) rng.nextInt (256);
        cases.push_back ({ "random bytes", random });
    }
    {
        auto wrongMagic = good;
        wrongMagic[0] = 'X';
        cases.push_back ({ "wrong magic", wrongMagic });
    }
    {
        auto longLength = good;
        const juce::uint32 huge = 0x7fffffff;
        std::memcpy (static_cast<char*> (longLength.getData()) + 4, &huge, 4);
        // the length beyond the data is cut to what is there, which still parses: keep only a truncated copy
        cases.push_back ({ "length beyond truncated data", juce::MemoryBlock (longLength.getData(), longLength.getSize() / 2) });
    }
    {
        juce::MemoryBlock notXml;
        // Written only to obtain a valid magic. The block is then cut to its 8 header bytes, and
        // the text and its real length, 22 without the closing zero, are put in place.
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), notXml);
        const char text[] = "this is not xml at all";
        notXml.setSize (8);
        notXml.append (text, sizeof (text));
        const auto len = (juce::uint32) sizeof (text) - 1;
        std::memcpy (static_cast<char*> (notXml.getData()) + 4, &len, 4);
        cases.push_back ({ "text that is not xml", notXml });
    }
    // Well-formed and complete, so the root tag is the sole reason to refuse it.
    cases.push_back ({ "another root tag", blobOf (R"(<Other lfoAssign="glide:2"><PARAM id="glide" value="3"/></Other>)") });

    for (auto& [name, blob] : cases)
    {
        auto pOwner = std::make_unique<QuillProcessor>();
    auto& p = *pOwner;
        setValue (p, "filterFreq", 777.0f);
        // Written to the state tree and not through lfoBank.toggle, so finding it in the bank
        // afterwards shows that the restore read the links from the tree.
        p.apvts.state.setProperty ("lfoAssign", "grainSize:3", nullptr);
        const auto before = allValues (p);

        p.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (allValues (p), before) << name;
        EXPECT_EQ (p.apvts.state.getProperty ("lfoAssign").toString(), "grainSize:3") << name;
        EXPECT_EQ (p.lfoBank.assignmentsToString(), "grainSize:3") << name << ": links are re-read";
    }
}

TEST (PluginState, RootTagIsComparedWithoutCaseAndValuesThatAreNotNumbersAreDropped)
{
    auto pOwner = std::make_unique<QuillProcessor>();
    auto& p = *pOwner;
    setValue (p, "filterFreq", 777.0f);
    // The nan entry must leave filterFreq at 777 and not set it to its default of 5000, and the
    // entry after it must still be applied.
    restore (p, blobOf (R"(<parameters><PARAM id="filterFreq" value="nan"/><PARAM id="glide" value="2"/></parameters>)"));
    EXPECT_NEAR (rawValue (p, "filterFreq"), 777.0f, 0.01f);
    EXPECT_NEAR (rawValue (p, "glide"), 2.0f, 0.001f);
    EXPECT_TRUE (std::isfinite (rawValue (p, "filterFreq")));
    // The lower-case tag is accepted for reading but does not replace the tree's own type.
    EXPECT_EQ (p.apvts.state.getType().toString(), "Parameters");
}

TEST (PluginState, LegacyGainsThatAreNotNumbersStillConvert)
{
    // Unlike ordinary values, a gain that is not a finite number is not dropped but goes to an end
    // of the range: inf to the upper limit of 0, nan to the floor of -36. The -12 set beforehand
    // matches neither.
    for (const auto& [text, db] : { std::pair { "inf", 0.0f }, std::pair { "nan", -36.0f } })
    {
        auto p = std::make_unique<QuillProcessor>();
        setValue (*p, "volume", -12.0f);
        restore (*p, blobOf (juce::String (R"(<Parameters><PARAM id="outputGain" value=")") + text + R"("/></Parameters>)"));
        EXPECT_NEAR (rawValue (*p, "volume"), db, 1.0e-3f) << text;
    }
}

TEST (PluginState, ManyDamagedValuesAreDroppedAndTheRestApplied)
{
    juce::String xml ("<Parameters>");
    // All the bad entries sit in one run before the good one, so the restore must neither stop at
    // the first nor skip a neighbour while dropping them; a single nan left over would spoil the
    // 777.
    for (int i = 0; i < 20000; ++i)
        xml << R"(<PARAM id="filterFreq" value="nan"/>)";
    xml << R"(<PARAM id="glide" value="1.5"/></Parameters>)";

    auto p = std::make_unique<QuillProcessor>();
    setValue (*p, "filterFreq", 777.0f);
    restore (*p, blobOf (xml));
    EXPECT_NEAR (rawValue (*p, "filterFreq"), 777.0f, 0.01f);
    EXPECT_NEAR (rawValue (*p, "glide"), 1.5f, 0.001f);
}
