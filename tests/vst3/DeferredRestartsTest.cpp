// SPDX-License-Identifier: GPL-3.0-or-later
// A VST3 controller's restart requests reach the host from the message loop once the processor
// has been given a state, never from inside the host's own call; edits go straight through.
#include <gtest/gtest.h>

#include "QuillProcessor.h"
#include "vst3/DeferredRestarts.h"

#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY
// Set to 1, the macro limits the JUCE header to the VST3 SDK's declarations, so the SDK's sources
// are not compiled into this test as well. It is undefined on both sides of the include so that
// the setting reaches no other header.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace juce
{
// The framework's own step of its message loop (what its plug-in message threads run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace Steinberg;

// The host's side: what reached it, and how many references it was given.
class HostHandler final : public Vst::IComponentHandler
{
public:
    // Answers for the base interface and the component handler, adding a reference for the caller
    // as COM rules require. Other ids get a null pointer and kNoInterface.
    tresult PLUGIN_API queryInterface (const TUID targetIid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (targetIid, FUnknown::iid) || FUnknownPrivate::iidEqual (targetIid, Vst::IComponentHandler::iid))
        {
            addRef();
            *obj = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    // Only counts and never deletes, because the handler is a member of the fixture. The count
    // lets a test see who still holds it.
    uint32 PLUGIN_API release() override { return --refs; }

    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue) override
    {
        edits.push_back (id);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        restarts.push_back (flags);
        return kResultOk;
    }

    // Starts at 1 for the fixture's own reference.
    std::atomic<uint32> refs { 1 };
    std::vector<int32> restarts;
    std::vector<Vst::ParamID> edits;
};

// Stands for the framework's VST3 controller, which listens to the processor it controls.
struct Controller final : Vst::EditController, juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

// Keeps dispatching for the whole span, even when the queue runs empty, so messages posted a
// little later are delivered too. The 1 ms sleep stops an idle queue from spinning the CPU.
void runMessageLoop (std::chrono::milliseconds span)
{
    const auto until = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
}

class DeferredRestarts : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The wrapper type is picked up by the next processor constructed, so it is set just
        // before and reset just after. The source processor below is therefore not a VST3 one.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor = std::make_unique<QuillProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        QuillProcessor source;
        source.apvts.getParameter ("volume")->setValueNotifyingHost (0.25f);
        source.getStateInformation (state);

        // The SDK's controller takes a reference of its own here, so the count read below covers
        // both the fixture and the controller.
        controller.setComponentHandler (&host);
        processor->addListener (&controller);
        initialRefs = host.refs;
    }

    void TearDown() override
    {
        processor->removeListener (&controller);
        controller.setComponentHandler (nullptr);
        // Lets messages still queued run while the host, the controller and the processor are all
        // alive.
        runMessageLoop (std::chrono::milliseconds (20));
    }

    // The host hands the state to the component, then to the controller, which asks for a restart.
    void loadState() { processor->setStateInformation (state.getData(), (int) state.getSize()); }

    // Declared before the controller so that it is destroyed after it.
    HostHandler host;
    Controller controller;
    std::unique_ptr<QuillProcessor> processor;
    juce::MemoryBlock state;
    uint32 initialRefs = 0;
};

TEST_F (DeferredRestarts, ReachTheHostFromTheMessageLoopAsOne)
{
    loadState();
    auto* handler = controller.getComponentHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->restartComponent (Vst::kParamValuesChanged), kResultOk);
    handler->restartComponent (Vst::kLatencyChanged);
    EXPECT_TRUE (host.restarts.empty()) << "the host heard of the restart from within its own call";

    // An edit is expected at the host at once, before the message loop has run.
    handler->performEdit (7, 0.5);
    EXPECT_EQ (host.edits, std::vector<Vst::ParamID> { 7 });

    runMessageLoop (std::chrono::milliseconds (50));
    // Two requests, one call: the flags are combined with OR, 4 | 8 = 12.
    EXPECT_EQ (host.restarts, std::vector<int32> { Vst::kParamValuesChanged | Vst::kLatencyChanged });

    // A later request must arrive alone, which shows that the flags already delivered were
    // cleared.
    handler->restartComponent (Vst::kParamTitlesChanged);
    runMessageLoop (std::chrono::milliseconds (50));
    EXPECT_EQ (host.restarts, (std::vector<int32> { Vst::kParamValuesChanged | Vst::kLatencyChanged, Vst::kParamTitlesChanged }));
}

TEST_F (DeferredRestarts, AreSetUpOnceForEachController)
{
    loadState();
    auto* first = controller.getComponentHandler();
    // A second state must not wrap the handler again, so the pointer stays the same. The last
    // check proves that it is not simply the host's own.
    loadState();
    EXPECT_EQ (controller.getComponentHandler(), first);
    EXPECT_NE (first, &host);
}

TEST_F (DeferredRestarts, StopWhenTheControllerLetsGoOfTheHandler)
{
    loadState();
    // Still pending when the controller drops the handler, so it must be discarded rather than
    // delivered late.
    controller.getComponentHandler()->restartComponent (Vst::kParamValuesChanged);
    controller.setComponentHandler (nullptr);
    runMessageLoop (std::chrono::milliseconds (50));
    EXPECT_TRUE (host.restarts.empty());
    // Exactly the controller's reference has gone; one more would mean that something else still
    // holds the host.
    EXPECT_EQ (host.refs, initialRefs - 1) << "the host's handler is still held";
}

TEST_F (DeferredRestarts, LeaveOtherPluginFormatsAlone)
{
    QuillProcessor other; // made outside any VST3 wrapper
    other.addListener (&controller);
    other.setStateInformation (state.getData(), (int) state.getSize());
    other.removeListener (&controller);
    EXPECT_EQ (controller.getComponentHandler(), &host);
}
} // namespace
