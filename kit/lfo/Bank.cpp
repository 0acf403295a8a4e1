// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/lfo/Bank.h"

#include <cstdint>
#include <thread>

namespace brume::lfo
{
// Keeps a map from parameter ID to LFO number and turns it into a flat table that the audio thread
// reads without waiting. Edits change links under linksLock and end in rebuild, which fills the
// shared table under the spin flag and raises generation. refreshAudioTable later copies that
// table into the audio-side atomics. value then takes a parameter's glided or raw value and moves
// it by the output and depth last given to setLfoOutput.
static_assert (sizeof (void*) != 8 || sizeof (Bank::Entry) == 24, "table entries are 24 bytes");

namespace
{
    // Text may name LFOs 1 to 4 even in a bank with fewer: such links are kept and written back,
    // but rebuild leaves them out of the table.
    constexpr int textMaxLfo = 4;

    /** The decimal number at the start of text; non-digits end it, no digits give 0. */
    int leadingNumber (const juce::String& text)
    {
        int number = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;

            if (c < '0' || c > '9')
                break;

            // Further digits are read but dropped, so the result stays at or below 9999999 and a
            // long run of digits cannot overflow the int.
            if (number < 1000000)
                number = number * 10 + static_cast<int> (c - '0');
        }

        return number;
    }

    float clamp01 (float v) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, v);
    }
} // namespace

Bank::ScopedTableLock::ScopedTableLock (Bank& bank) noexcept : owner (bank)
{
    for (;;)
    {
        // A failed exchange writes the flag's current value here, so it must be 0 again on each
        // pass.
        int expected = 0;

        if (owner.tableFlag.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;

        std::this_thread::yield();
    }
}

Bank::ScopedTableLock::~ScopedTableLock()
{
    owner.tableFlag.store (0, std::memory_order_release);
}

Bank::Bank (juce::AudioProcessorValueTreeState& tree, int lfoCount)
    : state (tree), numLfos (juce::jlimit (0, maxLfos, lfoCount))
{
}

juce::String Bank::pid (int n, const juce::String& suffix)
{
    return "lfo" + juce::String (n) + suffix;
}

juce::String Bank::pageName (int n)
{
    if (n < 1 || n > maxLfos)
        return {};

    // LFOs go in pairs, two boxes to a page: n = 3 gives box 0 and page 1, hence "1b".
    const int box = (n - 1) % 2;
    const int page = (n - 1) / 2;
    return juce::String (box + 1) + juce::String::charToString (static_cast<juce::juce_wchar> ('a' + page));
}

bool Bank::isParameter (const juce::String& paramID) const
{
    return paramID.isNotEmpty() && state.getParameter (paramID) != nullptr;
}

void Bank::toggle (const juce::String& paramID, int lfo)
{
    if (! isParameter (paramID) || lfo < 1 || lfo > numLfos)
        return;

    const juce::ScopedLock lock (linksLock);
    const auto it = links.find (paramID);

    // A parameter has at most one LFO: with it on 1, toggling 2 moves it to 2, and toggling 2
    // again detaches it.
    if (it != links.end() && it->second == lfo)
        links.erase (it);
    else
        links[paramID] = lfo;

    // rebuild takes linksLock again, which works because juce::CriticalSection is re-entrant.
    // Holding it throughout publishes tables in the order of the edits.
    rebuild();
}

void Bank::clearAssignments (int lfo)
{
    const juce::ScopedLock lock (linksLock);
    for (auto it = links.begin(); it != links.end();)
        it = (it->second == lfo) ? links.erase (it) : std::next (it);

    rebuild();
}

void Bank::clearAllAssignments()
{
    const juce::ScopedLock lock (linksLock);
    links.clear();
    rebuild();
}

void Bank::rebuild()
{
    const juce::ScopedLock lock (linksLock);
    std::array<Entry, maxEntries> entries {};
    int count = 0;

    for (const auto& [paramID, lfo] : links)
    {
        // The map runs in ID order, so when the table is full the links with the last IDs go
        // without modulation.
        if (count >= maxEntries)
            break;

        if (lfo < 1 || lfo > numLfos)
            continue;

        auto* parameter = state.getParameter (paramID);
        auto* raw = state.getRawParameterValue (paramID);

        if (parameter == nullptr || raw == nullptr)
            continue;

        const auto& range = parameter->getNormalisableRange();
        entries[(size_t) count++] = { raw, range.start, range.end, range.skew, lfo - 1 };
    }

    // The table was built on the stack so that the flag is held just for this copy and the audio
    // thread seldom finds it taken.
    const ScopedTableLock tableLock (*this);
    sharedEntries = entries;
    sharedCount = count;
    generation.fetch_add (1, std::memory_order_acq_rel);
}

void Bank::setAssignmentsFromText (const juce::String& lfoAssignText)
{
    const juce::ScopedLock lock (linksLock);
    links.clear();

    // One walk over the text: a damaged state may carry a very long one.
    auto end = lfoAssignText.getCharPointer();

    for (;;)
    {
        const auto pieceStart = end;

        while (! end.isEmpty() && *end != ' ')
            ++end;

        const juce::String piece (pieceStart, end);
        // The last colon splits the piece, so "a:b:2" is ID "a:b" with number 2. Without a colon
        // the whole piece serves as both, so "cutoff" gives number 0 and is dropped.
        const int colon = piece.lastIndexOfChar (':');
        const auto paramID = colon < 0 ? piece : piece.substring (0, colon);
        const int number = leadingNumber (colon < 0 ? piece : piece.substring (colon + 1));

        // Empty pieces from doubled spaces fail here too. When an ID comes twice, the later valid
        // piece wins.
        if (paramID.isNotEmpty() && number >= 1 && number <= textMaxLfo && isParameter (paramID))
            links[paramID] = number;

        if (end.isEmpty())
            break;

        ++end; // the space
    }

    rebuild();
}

juce::String Bank::assignmentsToString() const
{
    const juce::ScopedLock lock (linksLock);
    juce::String text;

    for (const auto& [paramID, lfo] : links)
    {
        if (text.isNotEmpty())
            text << ' ';

        text << paramID << ':' << lfo;
    }

    return text;
}

std::map<juce::String, int> Bank::assignments() const
{
    const juce::ScopedLock lock (linksLock);
    return links;
}

int Bank::assignedLfo (const juce::String& paramID) const
{
    const juce::ScopedLock lock (linksLock);
    const auto it = links.find (paramID);
    return it != links.end() ? it->second : 0;
}

float Bank::modulatedNorm (const juce::String& paramID) const
{
    auto* parameter = paramID.isNotEmpty() ? state.getParameter (paramID) : nullptr;

    if (parameter == nullptr)
        return 0.0f;

    const float p = parameter->getValue();
    const int lfo = assignedLfo (paramID);

    if (lfo < 1 || lfo > numLfos)
        return p;

    const auto i = static_cast<size_t> (lfo - 1);
    const float o = uiLfoOutput[i].load (std::memory_order_acquire);
    const float d = uiLfoDepth[i].load (std::memory_order_acquire);
    // With p = 0.25, o = 1 and d = 0.5 the position becomes 0.5.
    return clamp01 (p + 0.5f * o * d);
}

int Bank::addContinuousParametersToGlide()
{
    int added = 0;

    for (auto* base : state.processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base);

        if (parameter == nullptr || parameter->isDiscrete() || parameter->isBoolean()
            || parameter->getNormalisableRange().interval >= 0.999f)
            continue;

        if (auto* raw = state.getRawParameterValue (parameter->getParameterID()))
        {
            // Counting by the list's growth leaves out a parameter that the glide did not add.
            const auto before = switchGlide.continuousItems().size();
            switchGlide.addContinuous (raw);
            added += switchGlide.continuousItems().size() > before ? 1 : 0;
        }
    }

    return added;
}

float Bank::value (const std::atomic<float>* raw) const noexcept
{
    if (raw == nullptr)
        return 0.0f;

    return modulate (raw, maskBit (raw), switchGlide.find (raw).value_or (raw->load (std::memory_order_relaxed)));
}

// Parameters can share a mask bit, so a set bit does not prove that raw has an entry; the scan
// settles it.
float Bank::modulateListed (const std::atomic<float>* raw, float v) const noexcept
{
    const int count = audioCount.load (std::memory_order_relaxed);

    for (int i = 0; i < count; ++i)
    {
        const auto& entry = audioEntries[(size_t) i];

        if (entry.raw.load (std::memory_order_relaxed) != raw)
            continue;

        const float start = entry.start.load (std::memory_order_relaxed);
        const float end = entry.end.load (std::memory_order_relaxed);
        const float skew = entry.skew.load (std::memory_order_relaxed);
        const int lfo = juce::jlimit (0, maxLfos - 1, entry.lfo.load (std::memory_order_relaxed));

        // A range of zero width would make the division below divide by zero.
        if (! (end != start))
            return v;

        // For a range of 0..100, skew 0.5 and v = 25, n is 0.25, then 0.5 after the power. Output
        // 1 at depth 0.4 adds 0.2, and undoing the skew turns 0.7 into 0.49, so the result is 49.
        float n = clamp01 ((v - start) / (end - start));

        if (skew != 1.0f)
            n = std::pow (n, skew);

        // The clamp also keeps a negative base out of the power below, which could give NaN.
        n = clamp01 (n + 0.5f * lfoOutput (lfo) * lfoDepth (lfo));

        if (skew != 1.0f)
            n = std::pow (n, 1.0f / skew);

        return start + n * (end - start);
    }

    return v;
}

void Bank::refreshAudioTable() noexcept
{
    if (generation.load (std::memory_order_acquire) == audioSeenGeneration)
        return;

    int expected = 0;

    // One try, since the audio thread must not wait. If the flag is taken, audioSeenGeneration
    // stays behind and the next call tries again.
    if (! tableFlag.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    audioMask.store (~uint64_t { 0 }, std::memory_order_relaxed);
    uint64_t mask = 0;

    for (size_t i = 0; i < (size_t) maxEntries; ++i)
    {
        const auto& from = sharedEntries[i];
        // Entries past the count have a null raw, whose hash would needlessly set bit 0.
        if (i < (size_t) sharedCount)
            mask |= maskBit (from.raw);
        auto& to = audioEntries[i];
        to.raw.store (from.raw, std::memory_order_relaxed);
        to.start.store (from.start, std::memory_order_relaxed);
        to.end.store (from.end, std::memory_order_relaxed);
        to.skew.store (from.skew, std::memory_order_relaxed);
        to.lfo.store (from.lfo, std::memory_order_relaxed);
    }

    audioCount.store (sharedCount, std::memory_order_relaxed);
    audioMask.store (mask, std::memory_order_relaxed);
    // rebuild raises generation while it holds the flag, so the number read here belongs to the
    // table just copied.
    audioSeenGeneration = generation.load (std::memory_order_relaxed);
    tableFlag.store (0, std::memory_order_release);
}

// index is 0-based, so LFO 1 is index 0. One outside 0..3 is ignored here and reads back as 0,
// which moves nothing.
void Bank::setLfoOutput (int index, float output, float depth) noexcept
{
    if (index < 0 || index >= maxLfos)
        return;

    outputs[index].store (output, std::memory_order_relaxed);
    depths[index].store (depth, std::memory_order_relaxed);
}

float Bank::lfoOutput (int index) const noexcept
{
    return (index >= 0 && index < maxLfos) ? outputs[index].load (std::memory_order_relaxed) : 0.0f;
}

float Bank::lfoDepth (int index) const noexcept
{
    return (index >= 0 && index < maxLfos) ? depths[index].load (std::memory_order_relaxed) : 0.0f;
}
} // namespace brume::lfo
