// Rack engine construction, prepare, runtime reset and the slot helpers.
#include "engine/RackEngine.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace kelto::morva
{
namespace
{

using test::AllocationCounter;

// Compares the slot's fields by value but its type state byte for byte over all of
// moduleStateBytes, so a remnant in bytes that the current type does not use still counts as a
// difference.
bool slotsEqual(const ModuleSlot& a, const ModuleSlot& b)
{
    return a.active == b.active && a.moduleId == b.moduleId && a.type == b.type
        && a.parameters == b.parameters && a.channels == b.channels && a.randomState == b.randomState
        && a.resetPending == b.resetPending && a.bankIndex == b.bankIndex
        && a.sequencerTick == b.sequencerTick && a.sequencerTickPhase == b.sequencerTickPhase
        && a.sampleViews == b.sampleViews
        && std::memcmp(a.typeState.bytes, b.typeState.bytes, moduleStateBytes) == 0;
}

// Measures the pools by building one EnginePools alone, then expects the engine to allocate its
// own object, four blocks and as many blocks as the pools took. The pool count is measured rather
// than written down, so a change inside the pools does not break this test.
TEST(RackEngineConstruction, AllocatesFourBlocksBesidesThePools)
{
    (void) prismWaveBank(); // built once per process, before counting

    // Declared outside the inner scope because the count must outlive the first counter, which has
    // to end before the engine is counted.
    std::size_t poolBlocks = 0;
    {
        AllocationCounter counter;
        auto pools = std::make_unique<EnginePools>();
        // C++ lets a compiler drop a new and delete pair whose pointer is never observed. Handing
        // the pointer to an empty asm statement with a memory clobber makes it observed, so the
        // count stays true in optimised builds.
        asm volatile("" : : "g"(pools.get()) : "memory"); // keep the allocation
        // The block of the EnginePools object itself is taken off, leaving only what it allocates
        // inside. The sum below has no term for a separate pools object.
        poolBlocks = counter.allocations() - 1;
    }
    AllocationCounter counter;
    auto engine = std::make_unique<RackEngine>();
    asm volatile("" : : "g"(engine.get()) : "memory");
    EXPECT_EQ(counter.allocations(), 1 + 4 + poolBlocks)
        << "the engine object, graph buffers, bank-load ring, command ring and pattern ring";
}

// Before the first prepare the reported rate and the derived constants disagree on purpose: 3 ms
// is 0.003 * 48000 = 144 samples here, where 44100 would give 132.
TEST(RackEngineConstruction, StartsAt44100WithTheConstantsOf48000)
{
    auto engine = std::make_unique<RackEngine>();
    EXPECT_EQ(engine->sampleRate(), 44100.0);
    EXPECT_FLOAT_EQ(engine->samplePeriod(), 1.0f / 44100.0f);
    const DerivedConstants& d = engine->derivedConstants();
    EXPECT_EQ(d.pulse3ms, 144);
    EXPECT_EQ(d.pulse05ms, 24);
    EXPECT_EQ(d.pulse1ms, 48);
    EXPECT_EQ(d.pulse5ms, 240);
    EXPECT_EQ(engine->rampLength(), 240);
    EXPECT_FLOAT_EQ(d.smoothing1ms, static_cast<float>(1.0 - std::exp(-1.0 / 48.0)));
    EXPECT_FLOAT_EQ(d.reciprocalPulse3ms, 1.0f / 144.0f);
    EXPECT_FLOAT_EQ(d.rampStep2ms, 1.0f / 96.0f);
    EXPECT_DOUBLE_EQ(engine->sidebandRate().halfSamplePeriod, 0.5 / 48000.0);
}

// The sine table has 4096 steps to a cycle, so entry 1024 is a quarter cycle and entry 512 is pi /
// 4. The tanh table has 512 steps to a unit, so entry 512 is tanh(1) and entry 4096 is tanh(8).
TEST(RackEngineConstruction, FillsTheSharedTables)
{
    auto engine = std::make_unique<RackEngine>();
    const auto& sine = engine->harmonicSine().values;
    EXPECT_EQ(sine[0], 0.0f);
    EXPECT_FLOAT_EQ(sine[1024], 1.0f);
    // The entry after the cycle must equal the first one exactly. A computed sin(2 pi) in double
    // precision is about -2.4e-16 and would fail here.
    EXPECT_EQ(sine[4096], sine[0]);
    EXPECT_FLOAT_EQ(sine[512], static_cast<float>(std::sin(M_PI / 4.0)));
    const auto& tanhTable = engine->sidebandRate().tanhTable;
    EXPECT_EQ(tanhTable[0], 0.0f);
    EXPECT_FLOAT_EQ(tanhTable[512], static_cast<float>(std::tanh(1.0)));
    EXPECT_FLOAT_EQ(tanhTable[4096], static_cast<float>(std::tanh(8.0)));
}

TEST(RackEngineConstruction, StartsEmpty)
{
    auto engine = std::make_unique<RackEngine>();
    EXPECT_EQ(engine->activeModuleCount(), 0u);
    EXPECT_EQ(engine->activeCableCount(), 0u);
    EXPECT_EQ(engine->findModuleSlot(0), noSlot) << "free slots hold id 0 but are not found";
    EXPECT_EQ(engine->tempo(), 120.0);
    EXPECT_EQ(engine->midiState().lastController, noController);
    for (const auto& v : engine->midiState().voices)
        EXPECT_EQ(v.note, 60);
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        EXPECT_EQ(engine->slot(s).randomState, 0x9E3779B9u);
        EXPECT_EQ(engine->slot(s).bankIndex, 255);
        EXPECT_EQ(engine->currentOutputs(s)[37], PolySignal {});
    }
    for (std::size_t b = 0; b < engineBankCount; ++b)
        EXPECT_TRUE(engine->bank(b) == SequencerBank {});
}

// One call of prepare: the rate asked for, the rate the engine then reports, and the pulse lengths
// in samples, which follow from the reported rate. Asking for 4000 gives 8000, and 3 ms of that is
// 24 samples.
struct RateCase
{
    double requested;
    double rate;
    int pulse3, pulse05, pulse1, pulse5;
};

// The halves tell rounding modes apart: rounding half to even would turn 4.5 into 4 and 220.5 into
// 220, where 5 and 221 are expected.
TEST(RackEnginePrepare, ClampsTheRateAndRoundsHalvesAwayFromZero)
{
    const RateCase cases[] = {
        { 4000.0, 8000.0, 24, 4, 8, 40 },
        { 8000.0, 8000.0, 24, 4, 8, 40 },
        { 44100.0, 44100.0, 132, 22, 44, 221 }, // 0.0005 * 44100 = 22.05, 0.005 * 44100 = 220.5 -> 221
        { 48000.0, 48000.0, 144, 24, 48, 240 },
        { 11025.0, 11025.0, 33, 6, 11, 55 },    // 5.5125 -> 6, 55.125 -> 55
        { 22050.0, 22050.0, 66, 11, 22, 110 },  // 11.025 -> 11, 110.25 -> 110
        { 9000.0, 9000.0, 27, 5, 9, 45 }, // 4.5 -> 5
        { 384000.0, 384000.0, 1152, 192, 384, 1920 },
        { 500000.0, 384000.0, 1152, 192, 384, 1920 },
    };
    // One engine goes through all the cases, so each prepare must replace every constant checked
    // here that the case before it left behind.
    auto engine = std::make_unique<RackEngine>();
    for (const RateCase& c : cases)
    {
        engine->prepare(c.requested);
        const DerivedConstants& d = engine->derivedConstants();
        EXPECT_EQ(engine->sampleRate(), c.rate) << c.requested;
        EXPECT_FLOAT_EQ(engine->samplePeriod(), static_cast<float>(1.0 / c.rate));
        EXPECT_EQ(d.pulse3ms, c.pulse3) << c.requested;
        EXPECT_EQ(d.pulse05ms, c.pulse05) << c.requested;
        EXPECT_EQ(d.pulse1ms, c.pulse1) << c.requested;
        EXPECT_EQ(d.pulse5ms, c.pulse5) << c.requested;
        EXPECT_EQ(engine->rampLength(), c.pulse5);
        // A one-pole coefficient for 5 Hz: exp(-2 pi * 5 / rate).
        EXPECT_FLOAT_EQ(d.pole5Hz, static_cast<float>(std::exp(-10.0 * M_PI / c.rate)));
        // Taken from the rounded pulse length, while the 2 ms step below uses the unrounded one.
        // At 44100 this is 1 / 132, not 1 / 132.3, and the step is 1 / 88.2.
        EXPECT_FLOAT_EQ(d.reciprocalPulse3ms, 1.0f / static_cast<float>(c.pulse3));
        EXPECT_FLOAT_EQ(d.rampStep2ms, static_cast<float>(1.0 / (0.002 * c.rate)));
        EXPECT_DOUBLE_EQ(engine->sidebandRate().sampleRate, c.rate);
        EXPECT_DOUBLE_EQ(engine->sidebandRate().decay15Pi, std::exp(-15.0 * M_PI / c.rate));
    }
}

// Every ordered comparison with NaN is false, so which bound a clamp yields depends on how it is
// written. The test therefore accepts any rate within the limits for NaN, but exactly the upper
// limit for infinity.
TEST(RackEnginePrepare, NonFiniteRatesStayInRange)
{
    auto engine = std::make_unique<RackEngine>();
    engine->prepare(std::nan(""));
    EXPECT_GE(engine->sampleRate(), 8000.0);
    EXPECT_LE(engine->sampleRate(), 384000.0);
    engine->prepare(INFINITY);
    EXPECT_EQ(engine->sampleRate(), 384000.0);
}

// Writes straight into the slots, a bank and a MIDI voice instead of going through commands, so
// the reset has to clean up state that no add or connect announced. The fresh engine is never
// prepared, so a match also shows that an empty slot does not depend on the sample rate.
TEST(RackEngineReset, RestoresEveryDirtiedSlotAndBankToTheFreshState)
{
    auto engine = std::make_unique<RackEngine>();
    auto fresh = std::make_unique<RackEngine>();
    engine->prepare(96000.0);
    engine->setHostTransport(90.0, true, 3.0, true);
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        ModuleSlot& slot = engine->slot(s);
        slot.active = 1;
        // Ids start at 1 because 0 is the id of a free slot.
        slot.moduleId = static_cast<std::uint32_t>(s + 1);
        slot.parameters[3] = 2.0f;
        slot.channels[5].level = 0.25f;
        slot.randomState = 12345;
        // A byte in the middle of the type state, which only the memcmp in slotsEqual can notice.
        slot.typeState.bytes[100] = std::byte { 7 };
    }
    engine->bank(2).selectedPattern = 5;
    engine->midiState().voices[3].active = 1;

    engine->resetRuntime();
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        EXPECT_TRUE(slotsEqual(engine->slot(s), fresh->slot(s))) << "slot " << s;
        EXPECT_EQ(engine->publishedModuleId(s), 0u);
        EXPECT_TRUE(engine->routingList(s).empty());
    }
    for (std::size_t b = 0; b < engineBankCount; ++b)
        EXPECT_TRUE(engine->bank(b) == SequencerBank {});
    EXPECT_TRUE(engine->midiState() == fresh->midiState());
    EXPECT_EQ(engine->sampleRate(), 96000.0) << "rates survive a reset";
    EXPECT_EQ(engine->tempo(), 90.0) << "transport survives a reset";
}

// Channel c holds c + 1, so the value returned names the channel that was read. With 4 channels,
// asking for channel 9 gives 4, the last valid one, and channel 2 gives its own 3.
TEST(RackEngineSlots, InputValueReadsChannelZeroOfMonoAndNeverPastTheCount)
{
    PolySignal s;
    for (std::size_t c = 0; c < 16; ++c)
        s.values[c] = static_cast<float>(c + 1);
    s.channelCount = 4;
    EXPECT_EQ(RackEngine::inputValue(s, 9), 4.0f);
    EXPECT_EQ(RackEngine::inputValue(s, 2), 3.0f);
    s.channelCount = 1;
    for (std::size_t c = 0; c < 16; ++c)
        EXPECT_EQ(RackEngine::inputValue(s, c), 1.0f);
    // A count of zero must read channel 0 like mono. Limiting the index to count - 1 without a
    // special case would leave the array.
    s.channelCount = 0;
    EXPECT_EQ(RackEngine::inputValue(s, 5), 1.0f);
}

} // namespace
} // namespace kelto::morva
