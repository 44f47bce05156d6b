// The six stereo effects driven through their pools at 48 kHz with noise and default settings:
// time per module-sample (and times real time) for one module of each, with one and four modules busy;
// and the delay memory each effect's slot and each pool hold per sample rate.
#include "modules/effects/AetherVault.h"
#include "modules/effects/EchoAtlas.h"
#include "modules/effects/ModulationEffectPool.h"
#include "modules/effects/ModulationVoices.h"
#include "modules/effects/PowerEffectPool.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>

using namespace kelto::morva;

namespace
{

// The position in this array is the benchmark's effect argument, so the order fixes what 0 to 5
// mean, and a new entry also needs its index in the registration at the end.
constexpr std::array<ModuleType, 6> effectTypes{ModuleType::echoAtlas,    ModuleType::aetherVault,
                                                ModuleType::triadFurnace, ModuleType::chromeCurrent,
                                                ModuleType::velvetChoir,  ModuleType::driftEnsemble};
constexpr double rate = 48000.0;
constexpr std::size_t blockSize = 64;

// Places after the type's last parameter stay zero. The type may have at most 32 parameters, since
// the loop runs over its whole list.
std::array<float, 32> defaults(ModuleType type)
{
    std::array<float, 32> p{};
    const auto& spec = moduleSpec(type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        p[i] = spec.parameters[i].defaultValue;
    return p;
}

// Picks the pool that processes the type; a type not named here goes to the modulation pool.
bool isPower(ModuleType type)
{
    return type == ModuleType::echoAtlas || type == ModuleType::aetherVault || type == ModuleType::triadFurnace;
}

// range(0): effect index 0..5; range(1): modules of that type running side by side (1 or 4).
void effectPerSample(benchmark::State& state)
{
    const ModuleType type = effectTypes[static_cast<std::size_t>(state.range(0))];
    const auto modules = static_cast<std::uint32_t>(state.range(1));
    auto power = std::make_unique<PowerEffectPool>();
    auto modulation = std::make_unique<ModulationEffectPool>();
    power->prepare(rate);
    modulation->prepare(rate);
    // Ids start at 1 and are activated in both pools, but only the pool chosen by isPower gets
    // process calls for them.
    for (std::uint32_t id = 1; id <= modules; ++id)
    {
        power->activate(type, id);
        modulation->activate(type, id);
    }
    const auto parameters = defaults(type);
    PowerEffectInputs inputs;
    // Marks the right input as connected, since the loop feeds both channels.
    inputs.rightConnected = 1;
    // The xorshift generator below needs a non-zero start: from zero it would yield zero for ever.
    // A fixed seed repeats the same noise in each run.
    std::uint32_t noise = 0x2468ACE1u;
    float sink = 0.0f;
    for (auto _ : state)
    {
        for (std::size_t n = 0; n < blockSize; ++n)
        {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Scales the 32-bit value to about -5 to 4.88. The right channel drops three bits and
            // uses a larger factor, for about -5 to 4.66, so it follows the left closely: a noise
            // value of 2147483648 gives -0.06 left and -0.17 right.
            inputs.inputs[0] = static_cast<float>(noise) * 2.3e-9f - 5.0f;
            inputs.inputs[1] = static_cast<float>(noise >> 3) * 1.8e-8f - 5.0f;
            for (std::uint32_t id = 1; id <= modules; ++id)
            {
                // Every module gets the same sample and settings, so four modules differ from one
                // only in the amount of work.
                const auto out = isPower(type) ? power->process(type, id, parameters, inputs)
                                               : modulation->process(type, id, parameters, inputs);
                sink += out[0];
            }
        }
        // Marks a block boundary after every 64 samples in both pools, including the one that
        // processed nothing; this is part of the timed work.
        power->endBlock();
        modulation->endBlock();
        power->beginBlock();
        modulation->beginBlock();
    }
    // Keeps the summed output in use, so the compiler cannot drop the processing.
    benchmark::DoNotOptimize(sink);
    const double moduleSamples = static_cast<double>(state.iterations()) * blockSize * modules;
    state.SetLabel(std::string(moduleSpec(type).name));
    // A rate inverted is time per item: 1000 iterations with four modules are 256000
    // module-samples, and the elapsed time is divided by that number.
    state.counters["per_sample"] =
        benchmark::Counter(moduleSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Does not multiply by the module count, so it tells how fast the whole group runs: 750
    // iterations of 64 samples are 1 s of audio, whether one module or four made it.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize / rate, benchmark::Counter::kIsRate);
}

// Delay memory at a sample rate: bytes per slot of each effect and per pool (all slots).
void delayMemory(benchmark::State& state)
{
    // The timed work is preparing both pools again at this rate; the counters are read once after
    // the loop, from the last prepare.
    const auto sampleRate = static_cast<double>(state.range(0));
    auto power = std::make_unique<PowerEffectPool>();
    auto modulation = std::make_unique<ModulationEffectPool>();
    for (auto _ : state)
    {
        power->prepare(sampleRate);
        modulation->prepare(sampleRate);
    }
    const auto floats = [](std::size_t n) { return static_cast<double>(n * sizeof(float)); };
    // Slot sizes are computed from the length functions: four rings here, and for the vault eight
    // lines, two predelays and four diffusers. A length of 1000 floats counts as 4000 bytes.
    state.counters["echo_slot_bytes"] = floats(4 * detail::echoRingLength(sampleRate));
    state.counters["vault_slot_bytes"] =
        floats(8 * detail::vaultLineLength(sampleRate) + 2 * detail::vaultPredelayLength(sampleRate) +
               4 * detail::vaultDiffuserLength(sampleRate));
    // A constant, not a measurement: this effect is reported as holding no delay memory.
    state.counters["furnace_slot_bytes"] = 0.0;
    state.counters["modulation_slot_bytes"] = floats(2 * detail::modulationLineLength(sampleRate));
    // The pool totals come from the pools themselves, so they depend on the prepare calls above,
    // unlike the slot sizes.
    state.counters["power_pool_bytes"] = static_cast<double>(power->delayMemoryBytes());
    state.counters["modulation_pool_bytes"] = static_cast<double>(modulation->delayMemoryBytes());
}

} // namespace

// The product of six effects and two module counts gives twelve runs.
BENCHMARK(effectPerSample)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 4}})->ArgNames({"effect", "modules"});
BENCHMARK(delayMemory)->Arg(8000)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->Arg(384000)->Unit(benchmark::kMillisecond);
