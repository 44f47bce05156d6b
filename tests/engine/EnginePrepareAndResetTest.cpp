// Prepare, reset and slot reuse with modules in the rack.
#include "engine/RackEngine.h"
#include "modules/core/VoiceModules.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kelto::morva
{
namespace
{

// Floats are compared by value and the type state as raw bytes, so whatever a removed module
// leaves in its state is found even when the slot no longer has that type.
bool slotsEqual(const ModuleSlot& a, const ModuleSlot& b)
{
    return a.active == b.active && a.moduleId == b.moduleId && a.type == b.type
        && a.parameters == b.parameters && a.channels == b.channels && a.randomState == b.randomState
        && a.resetPending == b.resetPending && a.bankIndex == b.bankIndex
        && a.sequencerTick == b.sequencerTick && a.sequencerTickPhase == b.sequencerTickPhase
        && a.sampleViews == b.sampleViews
        && std::memcmp(a.typeState.bytes, b.typeState.bytes, moduleStateBytes) == 0;
}

// Fills in only the fields set here for an add; the rest keep the defaults of PatchCommand. The
// tests hand the result straight to apply, so the module is in its slot before the next statement.
PatchCommand addCommand(std::uint32_t id, ModuleType type)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::addModule);
    c.moduleId = id;
    c.moduleType = type;
    return c;
}

// The source goes into moduleId and index, the destination into its own pair of fields.
// connectCommand(1, 5, 1, 6, 0) is cable 1 from output 1 of module 5 to input 0 of module 6.
PatchCommand connectCommand(std::uint32_t cable, std::uint32_t from, std::uint8_t out, std::uint32_t to,
                            std::uint8_t in)
{
    PatchCommand c;
    c.kind = static_cast<std::uint8_t>(PatchCommandKind::connectStack);
    c.cableId = cable;
    c.moduleId = from;
    c.index = out;
    c.destinationModuleId = to;
    c.destinationPort = in;
    return c;
}

// Modules take slots in the order they are added, so module 5 is in slot 0 and module 6 in slot 1.
// The checks by slot below rely on that.
TEST(RackEnginePrepare, KeepsModulesCablesAndParametersButClearsSignals)
{
    auto engine = std::make_unique<RackEngine>();
    engine->apply(addCommand(5, ModuleType::vco));
    engine->apply(addCommand(6, ModuleType::vcf));
    engine->apply(connectCommand(1, 5, 1, 6, 0));
    PatchCommand set;
    set.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
    set.moduleId = 5;
    set.index = 0;
    set.value = 7.0f;
    engine->apply(set);
    float out[16] {};
    // Runs only to move signals and voice state off their defaults, without which the checks after
    // prepare would prove little. The samples are not looked at, so one array serves for both
    // output arguments.
    engine->process(out, out, 16, {}, nullptr, {}, nullptr, nullptr);

    engine->prepare(96000.0);
    EXPECT_EQ(engine->activeModuleCount(), 2u);
    EXPECT_EQ(engine->activeCableCount(), 1u);
    EXPECT_EQ(engine->slot(0).parameters[0], 7.0f);
    // Routing lists are kept by destination: the one cable shows up in the list of slot 1, which
    // it feeds.
    EXPECT_EQ(engine->routingList(1).size(), 1u);
    for (std::size_t s = 0; s < 2; ++s)
        for (std::size_t p = 0; p < modulePortCount; ++p)
            EXPECT_EQ(engine->currentOutputs(s)[p], PolySignal {});
    EXPECT_EQ(engine->slot(0).state<MorvaVcoState>().phase[0], 0.0) << "voices restart from their defaults";
}

// Dirties the engine through its public calls: modules, a cable, a host binding and a note,
// followed by a run. Everything but the rates and the transport must then match an engine that was
// never used.
TEST(RackEngineReset, ReturnsToTheEmptyRackAndKeepsRatesAndTransport)
{
    auto engine = std::make_unique<RackEngine>();
    engine->prepare(96000.0);
    engine->setHostTransport(90.0, true, 3.0, true);
    engine->apply(addCommand(1, ModuleType::midiCv));
    engine->apply(addCommand(2, ModuleType::vco));
    engine->apply(addCommand(3, ModuleType::matrixSequencer));
    engine->apply(connectCommand(1, 1, 0, 2, 0));
    PatchCommand bind;
    bind.kind = static_cast<std::uint8_t>(PatchCommandKind::bindHostControl);
    bind.index = 3;
    bind.hostBinding.module = 2;
    // Any word other than 0 would do, since the loop over the host controls expects 0 after the
    // reset.
    bind.hostValueWord = 77;
    engine->apply(bind);
    RackMidiEvent note { 0, 0, 64, 1.0f, 0 };
    float out[32] {};
    // The span refers to the local note without copying it, so the event must live until process
    // returns.
    engine->process(out, out, 32, std::span(&note, 1), nullptr, {}, nullptr, nullptr);

    engine->resetRuntime();
    auto fresh = std::make_unique<RackEngine>();
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        EXPECT_TRUE(slotsEqual(engine->slot(s), fresh->slot(s))) << "slot " << s;
        EXPECT_EQ(engine->publishedModuleId(s), 0u);
        EXPECT_TRUE(engine->routingList(s).empty());
        EXPECT_EQ(engine->currentOutputs(s), fresh->currentOutputs(s));
    }
    for (std::size_t c = 0; c < rackCableCount; ++c)
        EXPECT_EQ(engine->cable(c), CableRecord {});
    for (std::size_t b = 0; b < engineBankCount; ++b)
    {
        EXPECT_FALSE(engine->bankInUse(b));
        EXPECT_TRUE(engine->bank(b) == SequencerBank {});
    }
    for (std::size_t h = 0; h < hostControlCount; ++h)
    {
        EXPECT_EQ(engine->hostControlBinding(h).module, 0u);
        EXPECT_EQ(engine->lastAppliedHostWord(h), 0u);
    }
    EXPECT_TRUE(engine->midiState() == fresh->midiState());
    EXPECT_EQ(engine->sampleRate(), 96000.0) << "rates survive a reset";
    EXPECT_EQ(engine->tempo(), 90.0) << "transport survives a reset";
}

// Checks two moments: after the removal the slot must equal one never used, and after adding again
// it must equal a first add. The second check also covers what adding itself sets up. Both engines
// use id 9 because slotsEqual compares ids.
TEST(RackEngineReset, ReusedSlotEqualsAFreshSlot)
{
    auto engine = std::make_unique<RackEngine>();
    auto fresh = std::make_unique<RackEngine>();
    engine->apply(addCommand(9, ModuleType::vcf));
    float out[64] {};
    // Without this run the removed module would still be in its starting state, and a removal that
    // forgot to clear it could pass.
    engine->process(out, out, 64, {}, nullptr, {}, nullptr, nullptr);
    PatchCommand remove;
    remove.kind = static_cast<std::uint8_t>(PatchCommandKind::removeModule);
    remove.moduleId = 9;
    engine->apply(remove);
    EXPECT_TRUE(slotsEqual(engine->slot(0), fresh->slot(0)));

    engine->apply(addCommand(9, ModuleType::vcf));
    fresh->apply(addCommand(9, ModuleType::vcf));
    EXPECT_TRUE(slotsEqual(engine->slot(0), fresh->slot(0)));
}

// Module 1 sits in slot 0 and module 2 in slot 1, both of the same type, so after clearing slot 0
// only the slot position tells them apart.
TEST(RackEngineSlots, ClearSignalHistoryTouchesOnlyThatSlot)
{
    auto engine = std::make_unique<RackEngine>();
    engine->apply(addCommand(1, ModuleType::lfo));
    engine->apply(addCommand(2, ModuleType::lfo));
    float out[8] {};
    engine->process(out, out, 8, {}, nullptr, {}, nullptr, nullptr);
    // Stops the test if slot 1 is silent, because the last check could then not tell a cleared
    // slot from one that never sounded.
    ASSERT_NE(engine->currentOutputs(1)[0].values[0], 0.0f);
    engine->clearSignalHistory(0);
    EXPECT_EQ(engine->currentOutputs(0)[0], PolySignal {});
    EXPECT_NE(engine->currentOutputs(1)[0].values[0], 0.0f);
}

// Changes the rate while a note is held: 4800 samples at 48000 are 100 ms of sound before prepare,
// and 441 samples at 44100 are 10 ms after it.
TEST(RackEnginePrepare, RestartsTheDefaultPatchWithItsParameters)
{
    test::RackHarness rack(48000.0);
    rack.buildDefaultPatch();
    rack.noteOn(60);
    rack.render(4800);
    rack.engine().prepare(44100.0);
    EXPECT_EQ(rack.engine().activeModuleCount(), 8u);
    EXPECT_EQ(rack.engine().activeCableCount(), 8u);
    EXPECT_FLOAT_EQ(rack.engine().slot(2).parameters[0], 1800.0f);
    // Drops the samples rendered at the old rate, so that the check for finite values concerns
    // those after the change.
    rack.clearOutput();
    rack.render(441);
    EXPECT_TRUE(test::allFinite(rack.left()));
}

} // namespace
} // namespace kelto::morva
