// CHANCE GARDEN pool: per-slot seeding, gate flags, reset edges and output scaling around one
// sample of the random gate and voltage generators per call.
#include "engines/ChanceGardenPool.h"

#include "engines/EnginePool.h"

#include <algorithm>

namespace kelto::morva
{
namespace
{

// The random state a slot starts from: it depends on the module id alone.
std::uint32_t seedForModule(std::uint32_t moduleId) noexcept
{
    return (moduleId * 0x9E3779B9u) ^ 0x6D2B79F5u;
}

// One sample of the two generators, as the pool reads it.
struct ChanceSample
{
    std::uint8_t gate1 = 0;       // T 1
    std::uint8_t gate3 = 0;       // T 3
    float masterRamp = 0.75f;     // T 2 is high while the master ramp is below 0.5
    std::array<float, 4> voltages{}; // X 1, X 2, X 3, Y
};

// Engine seam: chance::RandomStream over the slot's state, chance::TGenerator and
// chance::XYGenerator with the six scales in every output channel's quantizers.
// init: Init both generators on the stream at the rate and build the quantizers.
// process: apply the gate and voltage settings of the controls (the pool's Part names them) and
// run one sample with the flag bytes and the reset edge.
// Until the generators are wired in here the stand-in keeps every gate low (its master ramp
// parked in its second half) and every voltage at 0.
struct ChanceEngine
{
    void init(std::uint32_t* /*randomState*/, float /*sampleRate*/) noexcept {}

    ChanceSample process(const ChanceGardenControls& /*controls*/, bool /*resetEdge*/, std::uint8_t /*tClockFlags*/,
                         std::uint8_t /*xClockFlags*/) noexcept
    {
        return {};
    }
};

struct ChanceGardenAdapter
{
    std::uint32_t randomState = 0;
    ChanceEngine engine{};
    float sampleRate = static_cast<float>(defaultHostRate);
    std::uint8_t tClockFlags = 0;
    std::uint8_t xClockFlags = 0;
    std::uint8_t resetFlags = 0;

    void initialise(double rate, std::uint32_t moduleId) noexcept
    {
        sampleRate = static_cast<float>(clampHostRate(rate));
        randomState = seedForModule(moduleId);
        engine = ChanceEngine{};
        engine.init(&randomState, sampleRate);
        tClockFlags = xClockFlags = resetFlags = 0;
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    std::array<float, 7> process(const ChanceGardenControls& c) noexcept
    {
        tClockFlags = nextGateFlags(tClockFlags, c.tClock);
        xClockFlags = nextGateFlags(xClockFlags, c.xClock);
        resetFlags = nextGateFlags(resetFlags, c.reset);
        const bool resetEdge = c.resetPatched != 0 && (resetFlags & gateFlagRising) != 0;

        const ChanceSample s = engine.process(c, resetEdge, tClockFlags, xClockFlags);

        const float g = std::clamp(finiteOrZero(c.level), 0.0f, 1.0f);
        std::array<float, 7> out{};
        out[0] = s.gate1 != 0 ? 10.0f * g : 0.0f;
        out[1] = s.masterRamp < 0.5f ? 10.0f * g : 0.0f;
        out[2] = s.gate3 != 0 ? 10.0f * g : 0.0f;
        for (std::size_t i = 0; i < 4; ++i)
            out[3 + i] = std::clamp(finiteOrZero(s.voltages[i]), -10.0f, 10.0f) * g;
        return out;
    }
};

} // namespace

struct ChanceGardenPool::Impl : detail::PoolCore<ChanceGardenAdapter, slotCount>
{
};

ChanceGardenPool::ChanceGardenPool() : impl(std::make_unique<Impl>()) {}
ChanceGardenPool::~ChanceGardenPool() = default;

void ChanceGardenPool::prepare(double sampleRate) { impl->prepare(sampleRate); }
void ChanceGardenPool::reset() { impl->reset(); }
bool ChanceGardenPool::activate(std::uint32_t moduleId) { return impl->activate(moduleId); }
void ChanceGardenPool::release(std::uint32_t moduleId) { impl->release(moduleId); }

std::array<float, 7> ChanceGardenPool::process(std::uint32_t moduleId, const ChanceGardenControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {};
    return slot->adapter.process(controls);
}

double ChanceGardenPool::hostRate() const { return impl->hostRate; }
std::uint32_t ChanceGardenPool::slotModuleId(std::size_t slot) const { return impl->slotModuleId(slot); }
std::size_t ChanceGardenPool::boundSlotCount() const { return impl->boundCount(); }

} // namespace kelto::morva
