// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/dsp/Glide.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <functional>

namespace brume::dsp
{
namespace
{
    bool addressLess (const Glide::Item& a, const Glide::Item& b) noexcept
    {
        // std::less orders unrelated pointers consistently, which the built-in comparison does not
        // guarantee.
        return std::less<const std::atomic<float>*>() (a.raw, b.raw);
    }

    static_assert (alignof (float) >= std::atomic_ref<float>::required_alignment);

    // Item values are shared with readers on other threads once registration is over.
    float loadValue (const Glide::Item& item) noexcept
    {
        // The cast is there because atomic_ref is made on a non-const float; the value is only
        // loaded.
        return std::atomic_ref<float> (const_cast<float&> (item.value)).load (std::memory_order_relaxed);
    }

    void storeValue (Glide::Item& item, float v) noexcept
    {
        std::atomic_ref<float> (item.value).store (v, std::memory_order_relaxed);
    }

    float current (const Glide::Item& item) noexcept
    {
        return item.raw->load (std::memory_order_relaxed);
    }
} // namespace

const Glide::Item* Glide::findIn (const std::vector<Item>& list, const std::atomic<float>* raw) noexcept
{
    // Relies on the list being sorted by address. lower_bound may stop at a larger address, hence
    // the equality check; the probe's 0.0f plays no part.
    const auto it = std::lower_bound (list.begin(), list.end(), Item { raw, 0.0f }, addressLess);
    return (it != list.end() && it->raw == raw) ? &*it : nullptr;
}

void Glide::sortByAddress (std::vector<Item>& list)
{
    std::sort (list.begin(), list.end(), addressLess);
}

void Glide::addContinuous (const std::atomic<float>* raw)
{
    // A parameter already registered as a switch stays one.
    if (raw == nullptr || findIn (continuous, raw) != nullptr || findIn (switches, raw) != nullptr)
        return;

    continuous.push_back ({ raw, raw->load (std::memory_order_relaxed) });
    sortByAddress (continuous);
}

void Glide::addSwitch (const std::atomic<float>* raw)
{
    if (raw == nullptr || findIn (switches, raw) != nullptr)
        return;

    // Erasing keeps the remaining items in order, so only the switch list needs sorting.
    continuous.erase (std::remove_if (continuous.begin(), continuous.end(),
                                      [raw] (const Item& item) { return item.raw == raw; }),
                      continuous.end());
    switches.push_back ({ raw, raw->load (std::memory_order_relaxed) });
    sortByAddress (switches);
}

const Glide::Item* Glide::itemFor (const std::atomic<float>* raw) const noexcept
{
    if (const auto* item = findIn (continuous, raw))
        return item;
    return findIn (switches, raw);
}

std::optional<float> Glide::find (const std::atomic<float>* raw) const noexcept
{
    if (const auto* item = itemFor (raw))
        return loadValue (*item);
    return std::nullopt;
}

// Jumps every item to its current target and cancels a running dip, so nothing glides across a
// rate change.
void Glide::resetForRate (double hostRate) noexcept
{
    // Stores the rate as given, even when the fallback is used; otherwise process would see a
    // change on every chunk and reset each time.
    lastHostRate = hostRate;
    rate = hostRate > 1.0 ? hostRate : fallbackRate;

    for (auto* list : { &continuous, &switches })
        for (auto& item : *list)
            storeValue (item, current (item));

    currentState = State::idle;
    currentGain = 1.0f;
    startGain = 1.0f;
    applyPending = false;
}

bool Glide::anySwitchChanged() const noexcept
{
    for (const auto& item : switches)
        if (loadValue (item) != current (item))
            return true;

    return false;
}

void Glide::process (double hostRate, int numSamples)
{
    if (hostRate != lastHostRate)
        resetForRate (hostRate);

    // A rate change is still taken up by an empty chunk, but glides and dips do not advance.
    if (numSamples <= 0)
        return;

    const auto n = static_cast<double> (numSamples);
    if (numSamples != smoothedFor || rate != smoothedAt)
    {
        smoothedFor = numSamples;
        smoothedAt = rate;
        // For 64 samples at 48 kHz this is exp(-64 / 960), about 0.936, so each chunk covers some
        // 6.4% of the remaining distance.
        smoothing = static_cast<float> (std::exp (-n / (smoothingSeconds * rate)));
    }
    const float c = smoothing;

    for (auto& item : continuous)
    {
        const float target = current (item);
        const float value = loadValue (item);

        // Settled on a finite target (its exponent bits not all set): the step below would
        // store the target again.
        const auto targetBits = std::bit_cast<std::uint32_t> (target);
        if (targetBits == std::bit_cast<std::uint32_t> (value) && (targetBits & 0x7f800000u) != 0x7f800000u)
            continue;

        // The one-pole only approaches its target, so it snaps once close enough: within about
        // 0.005 for a target of 5000. The small absolute term lets a glide to zero end as well.
        if (std::abs (target - value) < std::abs (target) * 0.000001f + 0.0000001f)
            storeValue (item, target);
        else
            storeValue (item, value + (1.0f - c) * (target - value));
    }

    // The previous chunk ended at zero gain, so the switches change here in silence, and this same
    // chunk already begins to rise.
    if (applyPending)
    {
        for (auto& item : switches)
            storeValue (item, current (item));

        applyPending = false;
        currentState = State::fadingIn;
    }

    // The dip's gain change per chunk. With 64 samples at 48 kHz it is 64 / 144, about 0.444, so
    // the gain falls 1, 0.556, 0.111, 0 over three chunks; chunks of 144 samples or more get there
    // in one.
    const auto step = static_cast<float> (n / (rate * dipSeconds));
    // Taken before the step, so startGain and currentGain are the two ends of this chunk's ramp.
    startGain = currentGain;

    // Only an idle glide starts a dip. A switch moved during the fade-out is picked up by the
    // store at the bottom; one moved during the fade-in waits for idle and then causes another
    // dip.
    if (currentState == State::idle && anySwitchChanged())
        currentState = State::fadingOut;

    if (currentState == State::fadingOut)
    {
        currentGain = std::max (currentGain - step, 0.0f);

        // The change is left to the next chunk, because this one is still fading out with the old
        // values.
        if (currentGain <= 0.0f)
            applyPending = true;
    }
    else if (currentState == State::fadingIn)
    {
        currentGain = std::min (currentGain + step, 1.0f);

        if (currentGain >= 1.0f)
            currentState = State::idle;
    }
}
} // namespace brume::dsp
