// One effect module driven directly through its pool, sample by sample, with the catalog's
// default parameters; helpers to measure what comes out.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "modules/effects/ModulationEffectPool.h"
#include "modules/effects/PowerEffectPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelto::morva::test
{

using EffectParameters = std::array<float, 32>;
using EffectResults = std::array<float, 8>;

// Decides which of the two pools a rig creates. A type not listed here goes to the modulation
// pool, so a new power effect must be added.
inline bool isPowerEffect(ModuleType type)
{
    return type == ModuleType::echoAtlas || type == ModuleType::aetherVault || type == ModuleType::triadFurnace;
}

// Slots follow the order of the catalog, the same order parameterIndex() searches, and slots past
// the last parameter stay zero. The array holds 32 values, so a type may have no more parameters
// than that.
inline EffectParameters defaultParameters(ModuleType type)
{
    EffectParameters p{};
    const auto& spec = moduleSpec(type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        p[i] = spec.parameters[i].defaultValue;
    return p;
}

inline std::size_t parameterIndex(ModuleType type, std::string_view id)
{
    const auto& spec = moduleSpec(type);
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        if (spec.parameters[i].id == id)
            return i;
    // An unknown id maps to the last slot, which keeps the index inside the array but reports
    // nothing, so ids must be spelled as in the catalog.
    return 31;
}

// One module of `type` bound in a freshly prepared pool of its kind.
class EffectRig
{
public:
    explicit EffectRig(ModuleType effectType, double rate = 48000.0, std::uint32_t id = 1)
        : type(effectType), moduleId(id), parameters(defaultParameters(effectType))
    {
        if (isPowerEffect(type))
        {
            // Only one of the two pools is created, and the other methods tell the kind of effect
            // by whether `power` is null. The pool is prepared before the module is bound, so its
            // memory has its size for this rate by the first step.
            power = std::make_unique<PowerEffectPool>();
            power->prepare(rate);
            power->activate(type, moduleId);
        }
        else
        {
            modulation = std::make_unique<ModulationEffectPool>();
            modulation->prepare(rate);
            modulation->activate(type, moduleId);
        }
    }

    // Only the rig's own copy changes; the effect sees the value at the next step, which passes
    // the whole array.
    void set(std::string_view id, float value) { parameters[parameterIndex(type, id)] = value; }
    float get(std::string_view id) const { return parameters[parameterIndex(type, id)]; }

    // Mono input (right unpatched) or a stereo pair.
    void mono(float left)
    {
        inputs.inputs[0] = left;
        // Slot 1 keeps its old value; this flag is what marks the right input as unpatched.
        inputs.rightConnected = 0;
    }
    void stereo(float left, float right)
    {
        inputs.inputs[0] = left;
        inputs.inputs[1] = right;
        inputs.rightConnected = 1;
    }

    EffectResults step()
    {
        return power ? power->process(type, moduleId, parameters, inputs)
                     : modulation->process(type, moduleId, parameters, inputs);
    }

    // Runs n samples with the current inputs; returns result `index` of each.
    std::vector<float> run(std::size_t n, std::size_t index)
    {
        std::vector<float> out(n);
        for (std::size_t i = 0; i < n; ++i)
            out[i] = step()[index];
        return out;
    }

    // Publishes and reads back the module's record (a block boundary).
    std::optional<PowerEffectReading> reading()
    {
        if (power)
        {
            // The order matters: ending the block publishes the record, and beginning a new one
            // lets stepping go on. Each call therefore puts a block boundary into the run, also
            // when it comes through field() or flags().
            power->endBlock();
            auto r = power->reading(moduleId);
            power->beginBlock();
            return r;
        }
        modulation->endBlock();
        auto r = modulation->reading(moduleId);
        modulation->beginBlock();
        return r;
    }

    float field(std::size_t k)
    {
        const auto r = reading();
        // Without a record the result is NaN, which fails equality and tolerance checks.
        return r ? r->values[k] : std::nanf("");
    }
    std::uint32_t flags()
    {
        const auto r = reading();
        return r ? r->flags : 0xFFFFFFFFu;
    }

    ModuleType type;
    std::uint32_t moduleId;
    EffectParameters parameters;
    PowerEffectInputs inputs{};
    std::unique_ptr<PowerEffectPool> power;
    std::unique_ptr<ModulationEffectPool> modulation;
};

// Covers the half-open range from..to, with `to` cut to the length. An empty or reversed range
// gives 0, and the test before the division keeps the unsigned difference from wrapping.
inline double rms(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX)
{
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The comparison is strict, so the earliest of equal peaks wins, and an all-zero or empty range
// returns `from`.
inline std::size_t argmaxAbs(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::size_t best = from;
    for (std::size_t i = from; i < std::min(to, x.size()); ++i)
        if (std::fabs(x[i]) > std::fabs(x[best]))
            best = i;
    return best;
}

// Deterministic white noise in -1..1.
class Noise
{
public:
    // The seed must not be zero: the shifts and XORs would keep the state at zero and every sample
    // would be -1.
    explicit Noise(std::uint32_t seed = 0x12345678u) : state(seed) {}
    float next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dividing by 2^31 maps the 32-bit state to 0..2 before the shift; a state of 0x80000000
        // gives 1 - 1 = 0.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }

private:
    std::uint32_t state;
};

} // namespace kelto::morva::test
