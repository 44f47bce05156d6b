// Constant choices of the inspiration planner: the module pools it draws from, the names of its
// flavours and goals, the sequencer melody patterns and the echo clock factors.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kelto::morva
{

inline constexpr std::array<ModuleType, 7> inspirationVoices {
    ModuleType::vco,          ModuleType::phaseAlloy,   ModuleType::prismTable, ModuleType::harmonicBasin,
    ModuleType::tetraFoundry, ModuleType::formantRidge, ModuleType::swarmHelix,
};

inline constexpr std::array<ModuleType, 7> inspirationFilters {
    ModuleType::vcf,         ModuleType::ladderMorva,     ModuleType::diodeRidge,   ModuleType::twinMorph,
    ModuleType::formantChamber, ModuleType::spectralDelta, ModuleType::toneHorizon,
};

inline constexpr std::array<ModuleType, 3> inspirationModulators {
    ModuleType::lfo,
    ModuleType::phaseAtlas,
    ModuleType::chaosOrbit,
};

inline constexpr std::array<ModuleType, 9> inspirationEffects {
    ModuleType::phaseCanopy,   ModuleType::foldChamber,  ModuleType::grainCitadel,
    ModuleType::echoAtlas,     ModuleType::aetherVault,  ModuleType::triadFurnace,
    ModuleType::chromeCurrent, ModuleType::velvetChoir,  ModuleType::driftEnsemble,
};

inline constexpr std::array<std::string_view, 6> inspirationFlavours {
    "Velvet Keys", "Copper Pluck", "Glass Motion", "Soft Bass", "Slow Orbit", "Folded Light",
};

inline constexpr std::array<std::string_view, 7> inspirationGoalNames {
    "Any", "Bass", "Pad", "Melody", "Percussion", "Ambient texture", "Generative rhythm",
};

// Semitones above the root.
inline constexpr std::array<std::array<std::int32_t, 8>, 4> inspirationPatterns { {
    { 0, 2, 4, 7, 9, 12, 7, 4 },
    { 0, 3, 5, 7, 10, 12, 7, 3 },
    { 0, 2, 3, 5, 7, 9, 10, 12 },
    { 0, 4, 7, 11, 12, 7, 4, 2 },
} };

// Pattern positions the last step may take.
inline constexpr std::array<std::int32_t, 3> inspirationFinalSteps { 0, 2, 3 };

// Echo time in sequencer beats per clock division.
inline constexpr std::array<float, 4> echoClockFactors { 0.25f, 0.5f, 1.0f, 1.5f };

} // namespace kelto::morva
