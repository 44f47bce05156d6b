// The ten pools that hold the memory of the embedded sound engines and the stereo effects,
// owned by value by the rack engine: constructed in this order, destroyed in reverse.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "engines/SpectrumVoicePool.h"
#include "engines/ResonantBodyPool.h"
#include "engines/ParticleLoomPool.h"
#include "engines/TidalFunctionPool.h"
#include "engines/ChanceGardenPool.h"
#include "engines/VectorFoldPool.h"
#include "engines/GranularFieldPool.h"
#include "engines/GrainCitadelPool.h"
#include "modules/effects/PowerEffectPool.h"
#include "modules/effects/ModulationEffectPool.h"

#include <cstdint>

namespace kelto::morva
{

struct EnginePools
{
    SpectrumVoicePool spectrumVoice;
    ResonantBodyPool resonantBody;
    ParticleLoomPool particleLoom;
    TidalFunctionPool tidalFunction;
    ChanceGardenPool chanceGarden;
    VectorFoldPool vectorFold;
    GranularFieldPool granularField;
    GrainCitadelPool grainCitadel;
    PowerEffectPool powerEffect;
    ModulationEffectPool modulationEffect;

    // Each in data-model order.
    void prepare(double sampleRate);
    void reset() noexcept;
    void release(std::uint32_t moduleId) noexcept;
    // Binds a module of an engine-backed or effect type; true for every other type.
    bool activate(ModuleType type, std::uint32_t moduleId) noexcept;
    void beginBlock() noexcept;
    void endBlock() noexcept;
};

} // namespace kelto::morva
