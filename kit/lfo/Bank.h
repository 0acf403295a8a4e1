// SPDX-License-Identifier: GPL-3.0-or-later
// The LFO bank: which parameter each LFO moves, the lock-free hand-over of that table to
// the audio thread, and the modulation law through which every parameter is read.
#pragma once

#include "kit/dsp/Glide.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>

namespace brume::lfo
{
class Bank
{
public:
    static constexpr int maxLfos = 4;
    static constexpr int maxEntries = 64;

    /** One modulated parameter as the audio thread sees it. */
    struct Entry
    {
        const std::atomic<float>* raw = nullptr;
        float start = 0.0f, end = 1.0f, skew = 1.0f;
        int lfo = 0; // 0-based
    };

    /** Holds the table's spin flag, waiting for it. Message thread only; rebuild uses it. */
    class ScopedTableLock
    {
    public:
        explicit ScopedTableLock (Bank& bank) noexcept;
        ~ScopedTableLock();
        ScopedTableLock (const ScopedTableLock&) = delete;
        ScopedTableLock& operator= (const ScopedTableLock&) = delete;

    private:
        Bank& owner;
    };

    Bank (juce::AudioProcessorValueTreeState& tree, int lfoCount);

    /** "lfo", n and the suffix, e.g. pid (2, "Rate") is "lfo2Rate". */
    static juce::String pid (int n, const juce::String& suffix);
    /** The label of LFO n: "1a", "2a", "1b", "2b" for n = 1..4; empty otherwise. */
    static juce::String pageName (int n);

    // Message thread, and the host's thread for saving and restoring ------------------
    // The attachments are guarded by a lock of their own, which the audio thread never takes:
    // it reads only the published table.
    /** Attaches paramID to lfo (1..lfoCount), or detaches it when it is already attached
        to that LFO; unknown IDs and LFO numbers are ignored. Rebuilds the table. */
    void toggle (const juce::String& paramID, int lfo);
    void clearAssignments (int lfo);
    void clearAllAssignments();
    /** Recomputes the table from the assignments and publishes it to the audio thread. */
    void rebuild();
    /** Replaces the assignments with those read from an lfoAssign text, then rebuilds. */
    void setAssignmentsFromText (const juce::String& lfoAssignText);
    /** The lfoAssign text: "id:n" pieces in ID order, joined by single spaces. */
    juce::String assignmentsToString() const;
    /** A copy of the attachments, parameter ID to LFO number. */
    std::map<juce::String, int> assignments() const;
    /** The LFO number attached to paramID, 0 when none. */
    int assignedLfo (const juce::String& paramID) const;
    /** Normalised 0..1 position of the parameter with the editor-side LFO values applied;
        0 for an unknown ID. */
    float modulatedNorm (const juce::String& paramID) const;
    /** Registers with the glide every parameter of the tree's processor that is neither
        discrete nor boolean and whose range interval is below 0.999. Construction only.
        Returns the number of parameters registered. */
    int addContinuousParametersToGlide();

    // Audio thread (value also on the message thread) ----------------------------------
    /** A parameter's current value in its own units: glided when the glide handles it,
        then moved by its LFO on the parameter's own (skewed) scale. */
    float value (const std::atomic<float>* raw) const noexcept;

    /** A parameter looked up once: its raw value and, when the glide handles it, its glide
        item. Resolve sources after every parameter is registered with the glide. */
    struct Source
    {
        const std::atomic<float>* raw = nullptr;
        const dsp::Glide::Item* glided = nullptr;
        std::uint64_t tableBit = 0; // its bit in the table's mask
    };
    Source source (const std::atomic<float>* raw) const noexcept { return { raw, switchGlide.itemFor (raw), maskBit (raw) }; }
    /** The same as value (source.raw), without looking the parameter up in the glide. */
    float value (const Source& source) const noexcept
    {
        if (source.raw == nullptr)
            return 0.0f;

        const float v = source.glided != nullptr ? dsp::Glide::valueOf (*source.glided)
                                                 : source.raw->load (std::memory_order_relaxed);
        return modulate (source.raw, source.tableBit, v);
    }
    /** Copies a newer published table when its flag can be taken at once; once per block. */
    void refreshAudioTable() noexcept;
    dsp::Glide& glide() noexcept { return switchGlide; }
    const dsp::Glide& glide() const noexcept { return switchGlide; }
    void setLfoOutput (int index, float output, float depth) noexcept;
    float lfoOutput (int index) const noexcept;
    float lfoDepth (int index) const noexcept;

    /** Values for the editor, written once per chunk by the LFO clock. */
    std::atomic<float> uiLfoOutput[maxLfos] {}, uiLfoPhase[maxLfos] {}, uiLfoDepth[maxLfos] {};

    int lfoCount() const noexcept { return numLfos; }

    // Table state, for inspection -----------------------------------------------------
    uint32_t publishedGeneration() const noexcept { return generation.load (std::memory_order_acquire); }
    uint32_t audioGeneration() const noexcept { return audioSeenGeneration; }
    int publishedEntryCount() const noexcept { return sharedCount; }
    int audioEntryCount() const noexcept { return audioCount.load (std::memory_order_relaxed); }

private:
    /** Audio-side copy of an entry. Its fields are relaxed atomics because the editor's
        refresh reads the table while the audio thread may be replacing it. */
    struct AudioEntry
    {
        std::atomic<const std::atomic<float>*> raw { nullptr };
        std::atomic<float> start { 0.0f }, end { 1.0f }, skew { 1.0f };
        std::atomic<int> lfo { 0 };
    };

    bool isParameter (const juce::String& paramID) const;
    // v through the LFO attached to raw, whose bit in the table's mask is tableBit; v itself
    // when none is. Most parameters have no LFO: their clear bit is tested here, inline, and
    // only the others look for their entry.
    float modulate (const std::atomic<float>* raw, std::uint64_t tableBit, float v) const noexcept
    {
        if ((audioMask.load (std::memory_order_relaxed) & tableBit) == 0)
            return v;
        return modulateListed (raw, v);
    }
    float modulateListed (const std::atomic<float>* raw, float v) const noexcept;

    juce::AudioProcessorValueTreeState& state;
    int numLfos;
    std::map<juce::String, int> links;
    juce::CriticalSection linksLock; // guards links; taken before the table's spin flag

    std::array<Entry, maxEntries> sharedEntries {};
    int sharedCount = 0;
    std::atomic<uint32_t> generation { 0 };
    std::atomic<int> tableFlag { 0 };

    std::array<AudioEntry, maxEntries> audioEntries;
    std::atomic<int> audioCount { 0 };
    // One bit per hash of the audio table's parameters: a parameter whose bit is clear has no
    // entry and is not looked for. All bits are set while the table is being replaced.
    std::atomic<uint64_t> audioMask { 0 };
    static uint64_t maskBit (const std::atomic<float>* raw) noexcept
    {
        const auto a = reinterpret_cast<std::uintptr_t> (raw);
        return uint64_t { 1 } << ((a >> 2 ^ a >> 8 ^ a >> 14) & 63u);
    }
    uint32_t audioSeenGeneration = 0;

    std::atomic<float> outputs[maxLfos] {}, depths[maxLfos] {};

    dsp::Glide switchGlide;
};
} // namespace brume::lfo
