// The ten pools that hold the memory of the embedded sound engines and the stereo effects,
// owned by value by the rack engine: constructed in this order, destroyed in reverse.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <cstdint>

#if __has_include("engines/SpectrumVoicePool.h")
#include "engines/SpectrumVoicePool.h"
#define MORVA_POOL_SPECTRUM 1
#endif
#if __has_include("engines/ResonantBodyPool.h")
#include "engines/ResonantBodyPool.h"
#define MORVA_POOL_RESONANT 1
#endif
#if __has_include("engines/ParticleLoomPool.h")
#include "engines/ParticleLoomPool.h"
#define MORVA_POOL_LOOM 1
#endif
#if __has_include("engines/TidalFunctionPool.h")
#include "engines/TidalFunctionPool.h"
#define MORVA_POOL_TIDAL 1
#endif
#if __has_include("engines/ChanceGardenPool.h")
#include "engines/ChanceGardenPool.h"
#define MORVA_POOL_CHANCE 1
#endif
#if __has_include("engines/VectorFoldPool.h")
#include "engines/VectorFoldPool.h"
#define MORVA_POOL_VECTOR 1
#endif
#if __has_include("engines/GranularFieldPool.h")
#include "engines/GranularFieldPool.h"
#define MORVA_POOL_GRANULAR 1
#endif
#if __has_include("engines/GrainCitadelPool.h")
#include "engines/GrainCitadelPool.h"
#define MORVA_POOL_CITADEL 1
#endif
#if __has_include("modules/effects/PowerEffectPool.h")
#include "modules/effects/PowerEffectPool.h"
#define MORVA_POOL_POWER 1
#endif
#if __has_include("modules/effects/ModulationEffectPool.h")
#include "modules/effects/ModulationEffectPool.h"
#define MORVA_POOL_MODULATION 1
#endif

namespace kelto::morva
{

struct EnginePools
{
#ifdef MORVA_POOL_SPECTRUM
    SpectrumVoicePool spectrumVoice;
#endif
#ifdef MORVA_POOL_RESONANT
    ResonantBodyPool resonantBody;
#endif
#ifdef MORVA_POOL_LOOM
    ParticleLoomPool particleLoom;
#endif
#ifdef MORVA_POOL_TIDAL
    TidalFunctionPool tidalFunction;
#endif
#ifdef MORVA_POOL_CHANCE
    ChanceGardenPool chanceGarden;
#endif
#ifdef MORVA_POOL_VECTOR
    VectorFoldPool vectorFold;
#endif
#ifdef MORVA_POOL_GRANULAR
    GranularFieldPool granularField;
#endif
#ifdef MORVA_POOL_CITADEL
    GrainCitadelPool grainCitadel;
#endif
#ifdef MORVA_POOL_POWER
    PowerEffectPool powerEffect;
#endif
#ifdef MORVA_POOL_MODULATION
    ModulationEffectPool modulationEffect;
#endif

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
