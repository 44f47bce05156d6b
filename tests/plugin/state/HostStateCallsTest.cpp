// The host's state calls: saving only reads (no gesture, no host notice, no change to the patch,
// its revision or its history, even with GRAIN CITADEL banks and bank loads waiting in the engine),
// and states set from a host thread are in place when the call returns, while the message thread
// edits.
#include "StateFixtures.h"

#include "engines/GrainCitadelPool.h"
#include "engine/HostControlMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace kelto::morva
{
namespace
{
using namespace state_test;

constexpr std::uint32_t citadelId = 12; // the GRAIN CITADEL of everyNodeKindPatch

juce::MemoryBlock stateOf(MorvaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void setState(MorvaProcessor& p, const juce::MemoryBlock& bytes)
{
    p.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

// Runs a host state call on a thread of its own, as hosts with a save thread do.
template <typename Call>
void onHostThread(Call&& call)
{
    std::thread host(std::forward<Call>(call));
    host.join();
}

void deliverMessages(int rounds)
{
    for (int i = 0; i < rounds; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
}

const GrainBankArray* banksOf(const PatchSnapshot& s)
{
    const ModulePlacement* m = s.findModule(citadelId);
    return m != nullptr ? m->grainBanks.get() : nullptr;
}

// Counts what the host would hear: gestures and value changes of the 64 controls, and the
// processor's change notices.
struct HostEars : juce::AudioProcessorParameter::Listener, juce::AudioProcessorListener
{
    explicit HostEars(MorvaProcessor& p) : processor(p)
    {
        for (HostControlParameter* parameter : processor.hostParameters)
            parameter->addListener(this);
        processor.addListener(this);
    }
    ~HostEars() override
    {
        for (HostControlParameter* parameter : processor.hostParameters)
            parameter->removeListener(this);
        processor.removeListener(this);
    }
    void parameterValueChanged(int, float) override { ++values; }
    void parameterGestureChanged(int, bool) override { ++gestures; }
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++values; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override { ++notices; }

    MorvaProcessor& processor;
    int values = 0;
    int gestures = 0;
    int notices = 0;
};
} // namespace

TEST(HostStateCalls, SavingCopiesEngineBanksWithoutChangingThePatchOrTellingTheHost)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    PatchSnapshot patch = everyNodeKindPatch();
    for (ModulePlacement& m : patch.modules)
        if (m.id == citadelId)
            m.grainBanks.reset();
    // Slot 1 follows the citadel's TIME, so a bank load adopted by a capture would move the host.
    const float time = patch.findModule(citadelId)->parameters[20];
    patch.hostControls[1] = { citadelId, ModuleType::grainCitadel, 20, true,
                              rawToHostControl(*parameterSpec(ModuleType::grainCitadel, 20), time), 1 };
    p.applyPatchSnapshot(patch, GraphUpdateKind::fullReplacement, false);
    render(p, 4);
    p.beginProjectEdit();
    deliverMessages(2);
    // The engine records a bank and loads it again: new banks and a bank-load notice wait.
    p.engine->grainCitadelPool().request(citadelId, GrainCitadelAction::save);
    render(p, 2);
    p.engine->grainCitadelPool().request(citadelId, GrainCitadelAction::reload);
    render(p, 2);

    const PatchSnapshot before = p.model.snapshot();
    const GrainBankArray* modelBanks = banksOf(before);
    ASSERT_TRUE(modelBanks == nullptr || (*modelBanks)[0].empty());
    const auto revision = p.model.revision.load();
    const auto undoSteps = p.undoHistory.size();
    const auto marker = p.historyMarker;

    HostEars ears(p);
    const juce::MemoryBlock first = stateOf(p);
    const juce::MemoryBlock second = stateOf(p);
    EXPECT_EQ(first, second);
    EXPECT_EQ(ears.gestures, 0);
    EXPECT_EQ(ears.values, 0);
    EXPECT_EQ(ears.notices, 0);
    EXPECT_EQ(p.model.revision.load(), revision);
    EXPECT_EQ(p.undoHistory.size(), undoSteps);
    EXPECT_TRUE(p.redoHistory.empty());
    EXPECT_EQ(p.historyMarker, marker);
    EXPECT_EQ(banksOf(p.model.snapshot()), modelBanks);
    EXPECT_TRUE(samePatch(p.model.snapshot(), before));

    // The written state carries the engine's banks, and the model still takes them over later.
    const auto saved = readPluginState(first.getData(), first.getSize());
    ASSERT_TRUE(saved.has_value());
    const GrainBankArray* written = banksOf(*saved);
    ASSERT_NE(written, nullptr);
    EXPECT_TRUE(std::any_of(written->begin(), written->end(), [](const auto& bank) { return !bank.empty(); }));
    p.captureGrainBanks();
    const GrainBankArray* taken = banksOf(p.model.snapshot());
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(*taken == *written);
}

TEST(HostStateCalls, StatesFromAHostThreadReachThePatchWhileTheMessageThreadEdits)
{
    MorvaProcessor p;
    PatchSnapshot a = everyNodeKindPatch();
    PatchSnapshot b = a;
    b.guide.title = "Second state";
    b.columns = 120;
    const juce::MemoryBlock bytes[2] = { writePluginStateBytes(a), writePluginStateBytes(b) };
    const std::string titles[2] = { a.guide.title, b.guide.title };

    std::atomic<bool> done { false };
    std::atomic<int> wrongSaves { 0 };
    std::thread host([&] {
        for (int i = 0; i < 40; ++i)
        {
            setState(p, bytes[i % 2]);
            // Until the next load every save holds this state, installed and perhaps edited.
            const juce::MemoryBlock saved = stateOf(p);
            const auto read = readPluginState(saved.getData(), saved.getSize());
            if (!read || read->guide.title != titles[i % 2])
                ++wrongSaves;
        }
        done.store(true);
    });
    int edits = 0;
    while (!done.load())
    {
        p.beginProjectEdit();
        p.setModuleParameter(citadelId, 5, 0.02f * static_cast<float>(edits % 50));
        if (edits % 3 == 0)
            p.undoProjectEdit();
        deliverMessages(1);
        ++edits;
    }
    host.join();
    EXPECT_EQ(wrongSaves.load(), 0);
    EXPECT_GT(edits, 0);

    // A last load from the host thread is in place when the call returns; the history empties
    // once the message thread has its notice, and no step of it can bring an older patch back.
    onHostThread([&] { setState(p, bytes[0]); });
    MorvaProcessor reference;
    setState(reference, bytes[0]);
    EXPECT_EQ(stateOf(p), stateOf(reference));
    EXPECT_FALSE(p.undoProjectEdit());
    deliverMessages(5);
    EXPECT_TRUE(p.undoHistory.empty());
    EXPECT_TRUE(p.redoHistory.empty());
    EXPECT_EQ(stateOf(p), stateOf(reference));
}

TEST(HostStateCalls, AHostThreadLoadIsInPlaceWhenItReturnsAndTellsTheHostNothing)
{
    PatchSnapshot patch = everyNodeKindPatch();
    juce::Random random(35);
    for (HostControlBinding& binding : patch.hostControls)
        if (binding.module == 0)
            binding.value = random.nextFloat();
    const juce::MemoryBlock bytes = writePluginStateBytes(patch);
    const PatchSnapshot expected = *readPluginState(bytes.getData(), bytes.getSize());

    MorvaProcessor p;
    p.beginProjectEdit();
    HostEars ears(p);
    std::array<float, patchHostControlCount> read {};
    onHostThread([&] {
        setState(p, bytes);
        for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
            read[slot] = p.hostParameters[slot]->getValue();
    });
    MorvaProcessor reference;
    setState(reference, bytes);
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
        EXPECT_EQ(read[slot], reference.hostParameters[slot]->getValue()) << slot;
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        if (expected.hostControls[slot].module == 0)
        {
            EXPECT_EQ(read[slot], expected.hostControls[slot].value) << slot;
        }
    }
    EXPECT_TRUE(samePatch(p.model.snapshot(), reference.model.snapshot()));

    // The values the host sets from its thread are what it saves, with no block in between.
    onHostThread([&] {
        for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
            p.hostParameters[slot]->setValue(random.nextFloat());
        const juce::MemoryBlock saved = stateOf(p);
        const auto reread = readPluginState(saved.getData(), saved.getSize());
        ASSERT_TRUE(reread.has_value());
        for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
            EXPECT_EQ(reread->hostControls[slot].value, p.hostParameters[slot]->getValue()) << slot;
    });
    deliverMessages(5);
    EXPECT_EQ(ears.values, 0);
    EXPECT_EQ(ears.gestures, 0);
    EXPECT_TRUE(p.undoHistory.empty());
}

TEST(HostStateCalls, ARefusedStateChangesNothingAndAGoneProcessorIgnoresItsNotice)
{
    const juce::MemoryBlock bytes = writePluginStateBytes(everyNodeKindPatch());
    {
        MorvaProcessor p;
        p.beginProjectEdit();
        const juce::MemoryBlock before = stateOf(p);
        onHostThread([&] { p.setStateInformation("junk", 4); });
        deliverMessages(5);
        EXPECT_EQ(stateOf(p), before);
        EXPECT_EQ(p.undoHistory.size(), 1u);
    }
    // A processor gone before its history notice is delivered: the message finds nothing to do.
    {
        MorvaProcessor p;
        onHostThread([&] { setState(p, bytes); });
    }
    deliverMessages(5);
}

} // namespace kelto::morva
