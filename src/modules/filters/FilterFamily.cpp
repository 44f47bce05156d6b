/*
 * Builds the state object that belongs to a filter module's type inside its slot, then blanks the
 * slot's reading, so that processing starts with no memory of earlier audio.
 */
#include "modules/filters/FilterFamily.h"

#include "modules/filters/LadderDiode.h"
#include "modules/filters/PhaserSideband.h"
#include "modules/filters/ToneSpectral.h"
#include "modules/filters/TwinFormant.h"

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

void prepareFilterModule(ModuleSlot& slot) noexcept
{
    switch (slot.type)
    {
        case ModuleType::toneHorizon: slot.emplaceState<ToneHorizonState>(); break;
        case ModuleType::spectralDelta: slot.emplaceState<SpectralDeltaState>(); break;
        case ModuleType::ladderMorva: slot.emplaceState<LadderMorvaState>(); break;
        case ModuleType::diodeRidge: slot.emplaceState<DiodeRidgeState>(); break;
        case ModuleType::twinMorph: slot.emplaceState<TwinMorphState>(); break;
        case ModuleType::formantChamber: slot.emplaceState<FormantChamberState>(); break;
        case ModuleType::phaseCanopy: slot.emplaceState<PhaseCanopyState>(); break;
        case ModuleType::sidebandWeave: slot.emplaceState<SidebandWeaveState>(); break;
        // A type outside the family leaves here with its state and its reading untouched.
        default: return;
    }
    // The sideband reading's peaks only rise while it runs, so without this they would outlast a
    // new prepare.
    slot.readingFields = ModuleReadingStorage {};
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
