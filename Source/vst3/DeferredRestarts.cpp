// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeferredRestarts.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <atomic>
#include <memory>
#include <vector>

namespace quill::vst3
{
namespace
{
using namespace Steinberg;

// The processor keeps its listeners to itself, and the framework's VST3 controller is one of
// them; these name the two members for this file alone (through an explicit instantiation, which
// may name private members), so a change of either in the framework stops the build here.
struct ListenersOf
{
    using type = juce::Array<juce::AudioProcessorListener*> juce::AudioProcessor::*;
};
struct ListenerLockOf
{
    using type = juce::CriticalSection juce::AudioProcessor::*;
};
ListenersOf::type memberOf (ListenersOf);
ListenerLockOf::type memberOf (ListenerLockOf);

template <typename Tag, typename Tag::type member>
struct Reach
{
    friend typename Tag::type memberOf (Tag) { return member; }
};
template struct Reach<ListenersOf, &juce::AudioProcessor::listeners>;
template struct Reach<ListenerLockOf, &juce::AudioProcessor::listenerLock>;

// An interface ID that only this handler answers, by which it knows itself among hosts' handlers.
const FUID ownInterface (0x51d7a2c4, 0x8e3b4f60, 0xa91c2d7e, 0x04b6f835);

// The host's handler and the restart flags still to be passed on; it outlives the handler while
// a delivery is on its way, and lets go of the host's handler when the controller lets go of it.
class Relay : public std::enable_shared_from_this<Relay>
{
public:
    explicit Relay (Vst::IComponentHandler* hostHandler) : handler (hostHandler) {}

    IPtr<Vst::IComponentHandler> host() const
    {
        const juce::SpinLock::ScopedLockType hold (lock);
        return handler;
    }

    void detach()
    {
        IPtr<Vst::IComponentHandler> gone;
        {
            const juce::SpinLock::ScopedLockType hold (lock);
            std::swap (gone, handler);
        }
    }

    // Requests that come while one is on its way join it.
    void restart (int32 flags)
    {
        if (pending.fetch_or (flags) != 0)
            return;
        auto self = shared_from_this();
        if (! juce::MessageManager::callAsync ([self] { self->deliver(); }))
            deliver();
    }

private:
    void deliver()
    {
        if (const auto flags = pending.exchange (0); flags != 0)
            if (auto h = host())
                h->restartComponent (flags);
    }

    mutable juce::SpinLock lock;
    IPtr<Vst::IComponentHandler> handler;
    std::atomic<int32> pending { 0 };
};

class DeferringHandler final : public Vst::IComponentHandler
{
public:
    explicit DeferringHandler (Vst::IComponentHandler* hostHandler) : relay (std::make_shared<Relay> (hostHandler)) {}
    ~DeferringHandler() { relay->detach(); }

    tresult PLUGIN_API queryInterface (const TUID targetIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (targetIid, FUnknown::iid) || FUnknownPrivate::iidEqual (targetIid, Vst::IComponentHandler::iid)
            || FUnknownPrivate::iidEqual (targetIid, ownInterface))
        {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        // The host's further handler interfaces are the host's own.
        if (auto h = relay->host())
            return h->queryInterface (targetIid, obj);
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return ++refs; }

    uint32 PLUGIN_API release() override
    {
        const auto left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API beginEdit (Vst::ParamID id) override
    {
        auto h = relay->host();
        return h != nullptr ? h->beginEdit (id) : kResultFalse;
    }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        auto h = relay->host();
        return h != nullptr ? h->performEdit (id, value) : kResultFalse;
    }

    tresult PLUGIN_API endEdit (Vst::ParamID id) override
    {
        auto h = relay->host();
        return h != nullptr ? h->endEdit (id) : kResultFalse;
    }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        relay->restart (flags);
        return kResultOk;
    }

private:
    std::shared_ptr<Relay> relay;
    std::atomic<uint32> refs { 1 };
};

bool isDeferring (Vst::IComponentHandler& handler)
{
    FUnknown* own = nullptr;
    if (handler.queryInterface (ownInterface, (void**) &own) != kResultOk || own == nullptr)
        return false;
    own->release();
    return true;
}
} // namespace

void deferHostRestarts (juce::AudioProcessor& processor)
{
    // Only the framework's VST3 controller is both a listener of the processor and a controller.
    std::vector<Vst::EditController*> controllers;
    {
        const juce::ScopedLock hold (processor.*memberOf (ListenerLockOf {}));
        for (auto* listener : processor.*memberOf (ListenersOf {}))
            if (auto* controller = dynamic_cast<Vst::EditController*> (listener))
                controllers.push_back (controller);
    }

    for (auto* controller : controllers)
        if (auto* host = controller->getComponentHandler(); host != nullptr && ! isDeferring (*host))
        {
            IPtr<Vst::IComponentHandler> handler (new DeferringHandler (host), false);
            controller->setComponentHandler (handler);
        }
}
} // namespace quill::vst3
