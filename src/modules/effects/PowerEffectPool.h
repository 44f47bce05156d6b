// Power effect pool: four slots each of ECHO ATLAS, AETHER VAULT and TRIAD FURNACE, with their
// delay memory sized to the sample rate in prepare, parameter smoothing and per-slot readings.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "modules/effects/EffectPoolFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kelto::morva
{

class PowerEffectPool
{
public:
    static constexpr std::size_t slotsPerType = 4;

    PowerEffectPool(); // slots free, rate 44,100, half-band coefficients computed
    ~PowerEffectPool();
    PowerEffectPool(const PowerEffectPool&) = delete;
    PowerEffectPool& operator=(const PowerEffectPool&) = delete;

    // Preparing thread, never during a block: sizes every delay ring for the rate (allocates)
    // and clears every slot's running state, keeping the bindings.
    void prepare(double sampleRate);
    // Audio thread from here on; none of these allocates or locks.
    bool activate(ModuleType type, std::uint32_t moduleId);
    void release(std::uint32_t moduleId);
    void reset();
    void beginBlock();
    // Eight results; zeros for a type outside 91..93 or an id no slot of that type holds.
    std::array<float, 8> process(ModuleType type, std::uint32_t moduleId, const std::array<float, 32>& parameters,
                                 const PowerEffectInputs& inputs);
    void endBlock();

    // Message thread: the published record of a module, if any.
    std::optional<PowerEffectReading> reading(std::uint32_t moduleId) const;

    double sampleRate() const;
    // The 33 half-band coefficients of TRIAD FURNACE's oversampling (normalised to sum 1).
    const std::array<double, 33>& halfBandCoefficients() const;
    // Smoothed value k of the slot holding the id (0 when none); what the effects read.
    float smoothedValue(ModuleType type, std::uint32_t moduleId, std::size_t k) const;
    // Bytes of delay memory the rings hold at the prepared rate.
    std::size_t delayMemoryBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kelto::morva
