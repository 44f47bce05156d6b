// Modulation effect pool: twelve shared slots for CHROME CURRENT, VELVET CHOIR and DRIFT
// ENSEMBLE (at most four per type), each a stereo pair of short delay lines sized in prepare.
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

class ModulationEffectPool
{
public:
    static constexpr std::size_t slotCount = 12;
    static constexpr std::size_t slotsPerType = 4;

    ModulationEffectPool(); // slots free, rate 44,100
    ~ModulationEffectPool();
    ModulationEffectPool(const ModulationEffectPool&) = delete;
    ModulationEffectPool& operator=(const ModulationEffectPool&) = delete;

    // Preparing thread, never during a block: sizes both lines of every slot for the rate
    // (allocates) and clears every slot's running state, keeping the bindings.
    void prepare(double sampleRate);
    // Audio thread from here on; none of these allocates or locks.
    bool activate(ModuleType type, std::uint32_t moduleId);
    void release(std::uint32_t moduleId);
    void reset();
    void beginBlock();
    // Eight results (the last three 0); zeros for an id no slot of that type holds.
    std::array<float, 8> process(ModuleType type, std::uint32_t moduleId, const std::array<float, 32>& parameters,
                                 const PowerEffectInputs& inputs);
    void endBlock();

    // Message thread: the published record of a module, if any.
    std::optional<PowerEffectReading> reading(std::uint32_t moduleId) const;

    double sampleRate() const;
    // Type of slot i, detail::freeModulationType (255) when free.
    std::uint8_t slotType(std::size_t slot) const;
    std::uint32_t slotModuleId(std::size_t slot) const;
    // Smoothed value k of the slot holding the id with that type (0 when none).
    float smoothedValue(ModuleType type, std::uint32_t moduleId, std::size_t k) const;
    // Bytes of delay memory the lines hold at the prepared rate.
    std::size_t delayMemoryBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kelto::morva
