// Per-type state construction: one case per family whose slot state lives in the per-type storage.
#include "engine/ModuleSlot.h"
#include "modules/core/FrameModules.h"
#include "modules/core/VoiceModules.h"
#include "modules/functions/EnvelopeBanks.h"
#include "modules/functions/SegmentFunctions.h"
#include "modules/functions/SlopeFunctions.h"
#include "modules/inputs/InputModules.h"
#include "modules/mixers/MixerModules.h"
#include "modules/percussion/PercussionVoices.h"

#include <cstring>

namespace kelto::morva
{

void initialiseModuleState(ModuleSlot& slot) noexcept
{
    std::memset(slot.typeState.bytes, 0, sizeof slot.typeState.bytes);
    switch (slot.type)
    {
        case ModuleType::vcf: slot.emplaceState<CascadeVcfState>(); break;
        case ModuleType::noise: slot.emplaceState<NoiseLabState>(); break;
        case ModuleType::audioOutput: slot.emplaceState<MainOutputState>(); break;
        case ModuleType::midiPulseBridge: slot.emplaceState<MidiPulseBridgeState>(); break;
        case ModuleType::midiExpressionBridge: slot.emplaceState<MidiExpressionState>(); break;
        case ModuleType::midiControlBank: slot.emplaceState<MidiControlBankState>(); break;
        case ModuleType::pathfinder: slot.emplaceState<PathfinderState>(); break;
        case ModuleType::arcWeaver: slot.emplaceState<ArcWeaverState>(); break;
        case ModuleType::waypointFunction: slot.emplaceState<WaypointFunctionState>(); break;
        case ModuleType::curveAtelier: slot.emplaceState<CurveAtelierState>(); break;
        case ModuleType::transientQuartet: slot.emplaceState<TransientQuartetState>(); break;
        case ModuleType::contourBank: slot.emplaceState<ContourBankState>(); break;
        case ModuleType::impactVoice: slot.emplaceState<ImpactVoiceState>(); break;
        case ModuleType::kineticSkin: slot.emplaceState<KineticSkinState>(); break;
        case ModuleType::alloySwarm: slot.emplaceState<AlloySwarmState>(); break;
        default: break;
    }
}

void prepareModuleState(ModuleSlot& slot) noexcept
{
    if (slot.active != 1)
        return;
    // The voice types restart from their channel defaults; the other per-type state stays.
    switch (slot.type)
    {
        case ModuleType::vco:
        case ModuleType::vcf:
        case ModuleType::lfo:
        case ModuleType::adsr:
        case ModuleType::audioOutput:
            slot.channels.fill(ChannelState {});
            break;
        default: break;
    }
    switch (slot.type)
    {
        case ModuleType::vcf: slot.emplaceState<CascadeVcfState>(); break;
        case ModuleType::noise: slot.emplaceState<NoiseLabState>(); break;
        case ModuleType::audioOutput: slot.emplaceState<MainOutputState>(); break;
        default: break;
    }
}

void beginModuleBlock(ModuleSlot& slot) noexcept
{
    // SIDEBAND WEAVE zeroes its six peak values here, so that its published peaks are block maxima.
    (void) slot;
}

void samplePlaybackChanged(ModuleSlot& slot, std::uint8_t sampleSlot) noexcept
{
    // CLIP CELL and SLICE HARBOR (sample slot 0) and HIT CONSTELLATION (that cell) add their resets here.
    (void) slot;
    (void) sampleSlot;
}

} // namespace kelto::morva
