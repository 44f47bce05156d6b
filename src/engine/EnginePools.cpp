/*
 * Forwards the rack engine's lifecycle calls to the pools, so that the caller need not know which
 * pool serves a module. Activation picks one pool by module type, while release goes to every pool
 * by id alone. A new pool has to be added by hand to prepare, reset and release, and its types to
 * activate.
 */
#include "engine/EnginePools.h"

namespace kelto::morva
{

void EnginePools::prepare(double sampleRate)
{
    spectrumVoice.prepare(sampleRate);
    resonantBody.prepare(sampleRate);
    particleLoom.prepare(sampleRate);
    tidalFunction.prepare(sampleRate);
    chanceGarden.prepare(sampleRate);
    vectorFold.prepare(sampleRate);
    granularField.prepare(sampleRate);
    grainCitadel.prepare(sampleRate);
    powerEffect.prepare(sampleRate);
    modulationEffect.prepare(sampleRate);
}

void EnginePools::reset() noexcept
{
    spectrumVoice.reset();
    resonantBody.reset();
    particleLoom.reset();
    tidalFunction.reset();
    chanceGarden.reset();
    vectorFold.reset();
    granularField.reset();
    grainCitadel.reset();
    powerEffect.reset();
    modulationEffect.reset();
}

// No type is passed, so each pool also receives ids that it never bound and has to accept them.
void EnginePools::release(std::uint32_t moduleId) noexcept
{
    spectrumVoice.release(moduleId);
    resonantBody.release(moduleId);
    particleLoom.release(moduleId);
    tidalFunction.release(moduleId);
    chanceGarden.release(moduleId);
    vectorFold.release(moduleId);
    granularField.release(moduleId);
    grainCitadel.release(moduleId);
    powerEffect.release(moduleId);
    modulationEffect.release(moduleId);
}

bool EnginePools::activate(ModuleType type, std::uint32_t moduleId) noexcept
{
    switch (type)
    {
        case ModuleType::spectrumVoice: return spectrumVoice.activate(moduleId);
        case ModuleType::resonantBody: return resonantBody.activate(moduleId);
        case ModuleType::particleLoom: return particleLoom.activate(moduleId);
        case ModuleType::tidalFunction: return tidalFunction.activate(moduleId);
        case ModuleType::chanceGarden: return chanceGarden.activate(moduleId);
        case ModuleType::vectorFold: return vectorFold.activate(moduleId);
        case ModuleType::granularField: return granularField.activate(moduleId);
        case ModuleType::grainCitadel: return grainCitadel.activate(moduleId);
        // One pool serves these three types, so it is given the type along with the id; the next
        // three share a pool in the same way.
        case ModuleType::echoAtlas:
        case ModuleType::aetherVault:
        case ModuleType::triadFurnace: return powerEffect.activate(type, moduleId);
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble: return modulationEffect.activate(type, moduleId);
        // A type without a pool has nothing to bind and counts as success. A pool-backed type left
        // out of this switch would therefore report success without being bound.
        default: return true;
    }
}

// Only these three pools have per-block work; the same three are closed in endBlock.
void EnginePools::beginBlock() noexcept
{
    grainCitadel.beginBlock();
    powerEffect.beginBlock();
    modulationEffect.beginBlock();
}

void EnginePools::endBlock() noexcept
{
    grainCitadel.endBlock();
    powerEffect.endBlock();
    modulationEffect.endBlock();
}

} // namespace kelto::morva
