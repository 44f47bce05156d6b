#include "engine/EnginePools.h"

namespace kelto::morva
{

void EnginePools::prepare(double sampleRate)
{
#ifdef MORVA_POOL_SPECTRUM
    spectrumVoice.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_RESONANT
    resonantBody.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_LOOM
    particleLoom.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_TIDAL
    tidalFunction.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_CHANCE
    chanceGarden.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_VECTOR
    vectorFold.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_GRANULAR
    granularField.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_CITADEL
    grainCitadel.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_POWER
    powerEffect.prepare(sampleRate);
#endif
#ifdef MORVA_POOL_MODULATION
    modulationEffect.prepare(sampleRate);
#endif
    (void) sampleRate;
}

void EnginePools::reset() noexcept
{
#ifdef MORVA_POOL_SPECTRUM
    spectrumVoice.reset();
#endif
#ifdef MORVA_POOL_RESONANT
    resonantBody.reset();
#endif
#ifdef MORVA_POOL_LOOM
    particleLoom.reset();
#endif
#ifdef MORVA_POOL_TIDAL
    tidalFunction.reset();
#endif
#ifdef MORVA_POOL_CHANCE
    chanceGarden.reset();
#endif
#ifdef MORVA_POOL_VECTOR
    vectorFold.reset();
#endif
#ifdef MORVA_POOL_GRANULAR
    granularField.reset();
#endif
#ifdef MORVA_POOL_CITADEL
    grainCitadel.reset();
#endif
#ifdef MORVA_POOL_POWER
    powerEffect.reset();
#endif
#ifdef MORVA_POOL_MODULATION
    modulationEffect.reset();
#endif
}

void EnginePools::release(std::uint32_t moduleId) noexcept
{
#ifdef MORVA_POOL_SPECTRUM
    spectrumVoice.release(moduleId);
#endif
#ifdef MORVA_POOL_RESONANT
    resonantBody.release(moduleId);
#endif
#ifdef MORVA_POOL_LOOM
    particleLoom.release(moduleId);
#endif
#ifdef MORVA_POOL_TIDAL
    tidalFunction.release(moduleId);
#endif
#ifdef MORVA_POOL_CHANCE
    chanceGarden.release(moduleId);
#endif
#ifdef MORVA_POOL_VECTOR
    vectorFold.release(moduleId);
#endif
#ifdef MORVA_POOL_GRANULAR
    granularField.release(moduleId);
#endif
#ifdef MORVA_POOL_CITADEL
    grainCitadel.release(moduleId);
#endif
#ifdef MORVA_POOL_POWER
    powerEffect.release(moduleId);
#endif
#ifdef MORVA_POOL_MODULATION
    modulationEffect.release(moduleId);
#endif
    (void) moduleId;
}

bool EnginePools::activate(ModuleType type, std::uint32_t moduleId) noexcept
{
    switch (type)
    {
#ifdef MORVA_POOL_SPECTRUM
        case ModuleType::spectrumVoice: return spectrumVoice.activate(moduleId);
#endif
#ifdef MORVA_POOL_RESONANT
        case ModuleType::resonantBody: return resonantBody.activate(moduleId);
#endif
#ifdef MORVA_POOL_LOOM
        case ModuleType::particleLoom: return particleLoom.activate(moduleId);
#endif
#ifdef MORVA_POOL_TIDAL
        case ModuleType::tidalFunction: return tidalFunction.activate(moduleId);
#endif
#ifdef MORVA_POOL_CHANCE
        case ModuleType::chanceGarden: return chanceGarden.activate(moduleId);
#endif
#ifdef MORVA_POOL_VECTOR
        case ModuleType::vectorFold: return vectorFold.activate(moduleId);
#endif
#ifdef MORVA_POOL_GRANULAR
        case ModuleType::granularField: return granularField.activate(moduleId);
#endif
#ifdef MORVA_POOL_CITADEL
        case ModuleType::grainCitadel: return grainCitadel.activate(moduleId);
#endif
#ifdef MORVA_POOL_POWER
        case ModuleType::echoAtlas:
        case ModuleType::aetherVault:
        case ModuleType::triadFurnace: return powerEffect.activate(type, moduleId);
#endif
#ifdef MORVA_POOL_MODULATION
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble: return modulationEffect.activate(type, moduleId);
#endif
        default: return true;
    }
}

void EnginePools::beginBlock() noexcept
{
#ifdef MORVA_POOL_CITADEL
    grainCitadel.beginBlock();
#endif
#ifdef MORVA_POOL_POWER
    powerEffect.beginBlock();
#endif
#ifdef MORVA_POOL_MODULATION
    modulationEffect.beginBlock();
#endif
}

void EnginePools::endBlock() noexcept
{
#ifdef MORVA_POOL_CITADEL
    grainCitadel.endBlock();
#endif
#ifdef MORVA_POOL_POWER
    powerEffect.endBlock();
#endif
#ifdef MORVA_POOL_MODULATION
    modulationEffect.endBlock();
#endif
}

} // namespace kelto::morva
