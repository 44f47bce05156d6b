// GRAIN CITADEL banks recorded by the granular engine travel through the plug-in state
// bit-exactly: restored into the engine, loaded there, saved again and read back.
#include "StateFixtures.h"

#include "engines/GrainCitadelPool.h"
#include "plugin/PatchFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{
using namespace state_test;

// Records grain banks with a standalone pool, puts them into a one-module patch and sends that
// patch from a source processor to a target, comparing the words at the far end. recordedBank
// makes the data, citadelPatch wraps it, and banksOf finds it again by this id. One test travels
// through state bytes and adds a second save by the target's engine; the other travels through a
// patch file. Processors are prepared before a patch arrives and rendered after it, so the engine
// has run before its pool or the model is examined.
constexpr std::uint32_t citadelId = 21;

// A bank the engine itself recorded: a sine and a cosine for a quarter second, then saved.
std::vector<std::uint32_t> recordedBank(std::int32_t time, std::int32_t mode)
{
    // The pool runs without a processor, under module id 3. That id is local to the recording:
    // only the words are returned, and citadelPatch files them under citadelId.
    auto pool = std::make_unique<GrainCitadelPool>();
    pool->prepare(48000.0);
    pool->activate(3);
    std::array<float, 32> parameters {};
    parameters[5] = parameters[8] = parameters[10] = 1.0f;
    parameters[20] = static_cast<float>(time);
    parameters[21] = static_cast<float>(mode);
    GrainCitadelInputs inputs;
    // 12000 samples at 48000 Hz make the quarter second. The two channels differ in level and
    // pitch, so mixed-up channels would not go unnoticed in the words.
    for (int i = 0; i < 12000; ++i)
    {
        inputs.left = 3.0f * std::sin(0.043f * static_cast<float>(i));
        inputs.right = 2.0f * std::cos(0.061f * static_cast<float>(i));
        pool->process(3, parameters, inputs);
    }
    // One more process call follows the request, so the pool can act on it before its banks are
    // read. That call is fed the last input again.
    pool->request(3, GrainCitadelAction::save);
    pool->process(3, parameters, inputs);
    auto snapshot = pool->banks(3, 0, 0);
    // A missing snapshot gives an empty bank, which the size checks in the tests then catch.
    return snapshot ? snapshot->banks[0] : std::vector<std::uint32_t> {};
}

PatchSnapshot citadelPatch(const GrainBankArray& banks)
{
    PatchSnapshot p;
    ModulePlacement citadel {};
    citadel.id = citadelId;
    citadel.type = ModuleType::grainCitadel;
    const auto specs = moduleSpec(citadel.type).parameters;
    for (std::size_t i = 0; i < specs.size(); ++i)
        citadel.parameters[i] = specs[i].defaultValue;
    citadel.grainBanks = std::make_shared<const GrainBankArray>(banks);
    p.modules.push_back(citadel);
    // Kept one above the only module's id, so a module added later cannot take the same id.
    p.nextModuleId = citadelId + 1;
    return p;
}

juce::MemoryBlock stateOf(MorvaProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// The pointer is borrowed from the module's shared bank array and is valid only while some owner
// of that array lives. Null means no such module, or a module without banks.
const GrainBankArray* banksOf(const PatchSnapshot& snapshot)
{
    for (const auto& m : snapshot.modules)
        if (m.id == citadelId)
            return m.grainBanks.get();
    return nullptr;
}
} // namespace

TEST(GrainBankState, EngineRecordedBanksRoundTripThroughThePluginStateBitExactly)
{
    GrainBankArray banks;
    banks[0] = recordedBank(0, 0);
    banks[2] = recordedBank(3, 2);
    // The sizes are pinned before the trip, because comparing two empty banks would prove nothing.
    ASSERT_EQ(banks[0].size(), 32717u);
    ASSERT_EQ(banks[2].size(), 29707u);

    MorvaProcessor source;
    source.prepareToPlay(48000.0, 64);
    source.applyPatchSnapshot(citadelPatch(banks), GraphUpdateKind::fullReplacement, false);
    render(source, 8);
    const juce::MemoryBlock saved = stateOf(source);

    MorvaProcessor target;
    target.prepareToPlay(48000.0, 64);
    target.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    render(target, 8);
    const GrainBankArray* restored = banksOf(target.model.snapshot());
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE((*restored)[0] == banks[0]);
    // Slots 1 and 3 were never filled. Their staying empty shows that banks keep their positions
    // instead of closing up.
    EXPECT_TRUE((*restored)[1].empty());
    EXPECT_TRUE((*restored)[2] == banks[2]);
    EXPECT_TRUE((*restored)[3].empty());

    // The engine took the banks over and loaded the selected one.
    const GrainCitadelReading reading = target.engine->grainCitadelPool().reading(citadelId);
    // Occupancy has one bit per filled slot: banks 0 and 2 give 1 + 4 = 5.
    EXPECT_EQ(reading.occupancy, 5);
    EXPECT_EQ(reading.error, 0);

    // Saved again by the engine from the loaded (frozen) bank: the same words reach the state.
    target.engine->grainCitadelPool().request(citadelId, GrainCitadelAction::save);
    render(target, 2);
    const juce::MemoryBlock resaved = stateOf(target);
    const auto read = readPluginState(resaved.getData(), resaved.getSize());
    ASSERT_TRUE(read.has_value());
    const GrainBankArray* again = banksOf(*read);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE((*again)[0] == banks[0]);
    EXPECT_TRUE((*again)[2] == banks[2]);
}

TEST(GrainBankState, EngineRecordedBankRoundTripsThroughAPatchFile)
{
    GrainBankArray banks;
    banks[1] = recordedBank(2, 1);
    ASSERT_EQ(banks[1].size(), 32717u);

    MorvaProcessor source;
    source.prepareToPlay(48000.0, 64);
    source.applyPatchSnapshot(citadelPatch(banks), GraphUpdateKind::fullReplacement, false);
    render(source, 4);
    const test_support::TemporaryFolder folder("grain-banks");
    ASSERT_TRUE(folder.get().isDirectory());
    const juce::File file = folder.getChildFile("banks.kmmpatch");
    EXPECT_TRUE(savePatchFile(source, file).isEmpty());

    MorvaProcessor target;
    target.prepareToPlay(48000.0, 64);
    EXPECT_TRUE(loadPatchFile(target, file).isEmpty());
    render(target, 4);
    const GrainBankArray* restored = banksOf(target.model.snapshot());
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE((*restored)[1] == banks[1]);
    // Only slot 1 is filled, so the mask is 1 << 1 = 2.
    EXPECT_EQ(target.engine->grainCitadelPool().reading(citadelId).occupancy, 2);
}

} // namespace kelto::morva
