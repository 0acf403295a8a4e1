// SPDX-License-Identifier: GPL-3.0-or-later
// Parameter glide run once per audio chunk: continuous parameters are smoothed by a
// one-pole with a 20 ms time constant; switch parameters keep their old value while the
// output dips to silence over 3 ms, take the new value at the next chunk start and the
// output rises again over 3 ms.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

namespace brume::dsp
{
class Glide
{
public:
    /** A registered parameter. After registration, value is only read and written
        atomically (see find), because other threads read it while a chunk runs. */
    struct Item
    {
        const std::atomic<float>* raw = nullptr;
        float value = 0.0f;
    };

    enum class State
    {
        idle,
        fadingOut,
        fadingIn
    };

    static constexpr double fallbackRate = 48000.0;
    static constexpr double smoothingSeconds = 0.02;
    static constexpr double dipSeconds = 0.003;

    /** Registers a smoothed parameter with its current value. Construction time only:
        the lists are not guarded against the audio thread. Null addresses and addresses
        already in either list are ignored. */
    void addContinuous (const std::atomic<float>* raw);

    /** Registers a switch parameter with its current value, moving it out of the
        continuous list when it is there. Null addresses and existing switches are ignored. */
    void addSwitch (const std::atomic<float>* raw);

    /** Runs one chunk of numSamples at hostRate. Audio thread; allocates nothing. */
    void process (double hostRate, int numSamples);

    /** The glided value of a registered parameter, nothing when it is not registered.
        Safe on any thread: the editor reads values while the audio thread glides them. */
    std::optional<float> find (const std::atomic<float>* raw) const noexcept;

    /** The item of a registered parameter, or null, for callers that look it up once and
        read it every chunk with valueOf. Valid until the next registration. */
    const Item* itemFor (const std::atomic<float>* raw) const noexcept;
    /** An item's glided value; safe on any thread, like find. */
    static float valueOf (const Item& item) noexcept
    {
        return std::atomic_ref<float> (const_cast<float&> (item.value)).load (std::memory_order_relaxed);
    }

    /** Dip gain at the start and at the end of the last processed chunk (1 when idle). */
    float chunkStartGain() const noexcept { return startGain; }
    float gain() const noexcept { return currentGain; }

    State state() const noexcept { return currentState; }
    bool isApplyPending() const noexcept { return applyPending; }
    double sampleRate() const noexcept { return rate; }
    const std::vector<Item>& continuousItems() const noexcept { return continuous; }
    const std::vector<Item>& switchItems() const noexcept { return switches; }

private:
    static const Item* findIn (const std::vector<Item>& list, const std::atomic<float>* raw) noexcept;
    static void sortByAddress (std::vector<Item>& list);
    void resetForRate (double hostRate) noexcept;
    bool anySwitchChanged() const noexcept;

    std::vector<Item> continuous, switches;
    double rate = fallbackRate;
    double lastHostRate = 0.0;
    State currentState = State::idle;
    float currentGain = 1.0f;
    float startGain = 1.0f;
    bool applyPending = false;
    // The smoothing factor for the last chunk length and rate.
    int smoothedFor = 0;
    double smoothedAt = 0.0;
    float smoothing = 0.0f;
};
} // namespace brume::dsp
