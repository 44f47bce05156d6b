// CHANCE GARDEN pool: per-slot seeding, gate flags, reset edges and output scaling around one
// sample of the random gate and voltage generators per call.
#include "engines/ChanceGardenPool.h"

#include "dsp/OscillatorLanes.h"
#include "engines/EnginePool.h"
#include "engines/UnitPairLanes.h"
#include "engines/chance/Quantizer.h"
#include "engines/chance/TGenerator.h"
#include "engines/chance/Tables.h"
#include "engines/chance/XYGenerator.h"
#include "engines/dspkit/Lanes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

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

// The six scales of the SCALE knob (1 V per octave).
void buildScales(chance::Scale (&scales)[6]) noexcept
{
    for (auto& scale : scales)
        scale = chance::Scale{};
    auto semitones = [](int k) { return static_cast<float>(k) / 12.0f; };

    scales[0].base_interval = 1.0f;
    scales[0].num_degrees = 1;
    scales[0].degree[0] = {0.0f, 0};

    constexpr std::uint8_t majorWeights[12] = {255, 16, 128, 16, 192, 64, 8, 224, 16, 96, 32, 160};
    scales[1].base_interval = 1.0f;
    scales[1].num_degrees = 12;
    for (int k = 0; k < 12; ++k)
        scales[1].degree[k] = {semitones(k), majorWeights[k]};
    scales[1].degree[5].voltage = 0.4166667f;
    scales[1].degree[7].voltage = 0.5833334f;
    scales[1].degree[10].voltage = 0.8333334f;

    scales[2].base_interval = 1.0f;
    scales[2].num_degrees = 12;
    for (int k = 0; k < 12; ++k)
        scales[2].degree[k] = {semitones(k), 255};

    auto fill = [&](chance::Scale& scale, std::initializer_list<int> steps) {
        scale.base_interval = 1.0f;
        scale.num_degrees = 0;
        for (int k : steps)
            scale.degree[scale.num_degrees++] = {semitones(k), 255};
    };
    fill(scales[3], {0, 2, 3, 5, 7, 8, 10});
    fill(scales[4], {0, 2, 4, 7, 9});
    fill(scales[5], {0, 2, 4, 6, 8, 10});
}

// Settings of the X or the Y group. Built field by field for each group rather than copied from
// the other: a copy reads the fields just stored back as wider words, which stalls.
chance::GroupSettings groupSettings(float spread, float bias, float steps, std::int32_t scale, float loopRepeat,
                                    std::int32_t length, chance::Ratio ratio) noexcept
{
    chance::GroupSettings g{};
    g.control_mode = chance::CONTROL_MODE_IDENTICAL;
    g.voltage_range = 2;
    g.register_mode = false;
    g.register_value = 0.0f;
    g.spread = spread;
    g.bias = bias;
    g.steps = steps;
    g.loop_repeat = loopRepeat;
    g.scale_index = scale;
    g.length = length;
    g.ratio = ratio;
    return g;
}

// What the X and Y settings are built from, compared by bits (as the generator compares settings).
struct VoltageInputs
{
    std::array<float, 4> units{}; // bias, loop repeat, spread, steps
    std::int32_t scale = 0;
    std::int32_t length = 0; // 0 before the first configuration (a length is 1..16)

    bool same(const VoltageInputs& other) const noexcept
    {
        return std::memcmp(units.data(), other.units.data(), sizeof units) == 0 && scale == other.scale &&
               length == other.length;
    }
};

static_assert(offsetof(ChanceGardenControls, jitterCv) - offsetof(ChanceGardenControls, bias) == 3 * sizeof(float) &&
                  offsetof(ChanceGardenControls, stepsCv) - offsetof(ChanceGardenControls, spread) == 3 * sizeof(float),
              "knob and CV pairs of BIAS and JITTER, and of SPREAD and STEPS, lie side by side");

// The slot's engines: a chance::RandomStream over the slot's state, the chance::TGenerator
// and the chance::XYGenerator, one sample per call.
struct ChanceEngine
{
    chance::RandomStream stream;
    chance::TGenerator gates;
    chance::XYGenerator voltages;
    VoltageInputs configured{}; // the voltage generator is configured from these
    // The one-sample ramp buffers (external, master, slave 1, slave 2), each written by a
    // generator before it is read; init points ramps at them.
    std::array<float, 4> rampValues{};
    chance::Ramps ramps{};

    void init(std::uint32_t* randomState, float sampleRate) noexcept
    {
        ramps = {&rampValues[0], &rampValues[1], {&rampValues[2], &rampValues[3]}};
        stream.Init(randomState);
        gates.Init(&stream, sampleRate);
        voltages.Init(&stream, sampleRate);
        chance::Scale scales[6];
        buildScales(scales);
        for (int k = 0; k < chance::XYGenerator::kNumChannels; ++k)
            for (int s = 0; s < chance::OutputChannel::kNumScales; ++s)
                voltages.channel(k).quantizer[s].Init(scales[s]);
    }

    // The X and Y settings worked out from new inputs.
    [[gnu::noinline, gnu::cold]] void configureVoltages(const VoltageInputs& inputs) noexcept
    {
        const std::array<float, 4>& u = inputs.units;
        voltages.Configure(groupSettings(u[2], u[0], u[3], inputs.scale, u[1], inputs.length, {1, 1}),
                           groupSettings(u[2], u[0], u[3], inputs.scale, 0.0f, 1, {1, 2}));
        configured = inputs;
    }

    // loopRepeat, pulseWidth: the controls', limited to 0..1.
    ChanceSample process(const ChanceGardenControls& c, float loopRepeat, float pulseWidth, bool resetEdge,
                         std::uint8_t tClockFlags, std::uint8_t xClockFlags) noexcept
    {
        // length 1..16, model 0..6, range 0..2, scale 0..5
        const std::array<std::int32_t, 4> selectors =
            clampedSelectors(&c.length, dspkit::Lanes{1.0f, 0.0f, 0.0f, 0.0f}, dspkit::Lanes{16.0f, 6.0f, 2.0f, 5.0f});
        const std::int32_t length = selectors[0];
        float unit[4]; // bias, jitter, spread, steps
        dspkit::StoreLanes(unit, unitPairLanes(&c.bias, &c.spread));
        const float bias = unit[0];

        gates.model = selectors[1];
        gates.range = selectors[2];
        gates.rate = std::clamp(finiteOrZero(c.rate + 12.0f * c.rateCv), -96.0f, 96.0f);
        gates.bias = bias;
        gates.jitter = unit[1];
        gates.pulse_width_mean = pulseWidth;
        gates.pulse_width_std = 0.0f;
        gates.sequence.length = length;
        if (gates.sequence.step >= length) [[unlikely]]
            gates.sequence.step %= length;
        gates.sequence.loop_repeat = loopRepeat;

        bool reset = resetEdge;
        bool gateBytes[2] = {false, false};
        gates.ProcessOne(c.tClockPatched != 0, &reset, &tClockFlags, ramps, gateBytes);

        // The unit lanes with the loop repeat in the jitter's place.
        const VoltageInputs inputs{{unit[0], loopRepeat, unit[2], unit[3]}, selectors[3], length};
        if (!inputs.same(configured)) [[unlikely]]
            configureVoltages(inputs);

        float voltages4[4] = {};
        voltages.ProcessOne(c.xClockPatched != 0 ? chance::CLOCK_SOURCE_EXTERNAL : chance::CLOCK_SOURCE_T1_T2_T3,
                         &reset, &xClockFlags, ramps, voltages4);

        ChanceSample s;
        s.gate1 = gateBytes[0] ? 1 : 0;
        s.gate3 = gateBytes[1] ? 1 : 0;
        s.masterRamp = *ramps.master;
        for (std::size_t i = 0; i < 4; ++i)
            s.voltages[i] = voltages4[i];
        return s;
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

        float units[4]; // loop repeat, level, pulse width as 0..1
        dspkit::StoreLanes(units, unitLanes(dspkit::Lanes{c.loopRepeat, c.level, c.pulseWidth, 0.0f}));
        const ChanceSample s = engine.process(c, units[0], units[2], resetEdge, tClockFlags, xClockFlags);

        const float g = units[1];
        std::array<float, 7> out{};
        out[0] = s.gate1 != 0 ? 10.0f * g : 0.0f;
        out[1] = s.masterRamp < 0.5f ? 10.0f * g : 0.0f;
        out[2] = s.gate3 != 0 ? 10.0f * g : 0.0f;
        dspkit::StoreLanes(out.data() + 3, fast::clampFiniteLanes(dspkit::LoadLanes(s.voltages.data()), 10.0f) * g);
        return out;
    }
};

} // namespace

template <>
struct detail::PoolImpl<ChanceGardenPool> : detail::PoolCore<ChanceGardenAdapter, ChanceGardenPool::slotCount>
{
};

ChanceGardenPool::ChanceGardenPool()
{
    chance::GetTables(); // build the shared tables here, not at the first activation on the audio thread
}

std::array<float, 7> ChanceGardenPool::process(std::uint32_t moduleId, const ChanceGardenControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {};
    return slot->adapter.process(controls);
}

template class detail::PoolFrame<ChanceGardenPool>;

} // namespace kelto::morva
