// Per-type state construction: one case per family whose slot state lives in the per-type storage.
#include "engine/ModuleSlot.h"
#include "modules/core/FrameModules.h"
#include "modules/core/VoiceModules.h"
#include "modules/dynamics/EmberGate.h"
#include "modules/engines/EngineModules.h"
#include "modules/filters/FilterFamily.h"
#include "modules/filters/LadderDiode.h"
#include "modules/filters/PhaserSideband.h"
#include "modules/filters/ToneSpectral.h"
#include "modules/filters/TwinFormant.h"
#include "modules/functions/EnvelopeBanks.h"
#include "modules/functions/SegmentFunctions.h"
#include "modules/functions/SlopeFunctions.h"
#include "modules/inputs/InputModules.h"
#include "modules/logic/ClockDivision.h"
#include "modules/logic/EventDecision.h"
#include "modules/logic/GateLogic.h"
#include "modules/logic/MemoryWindow.h"
#include "modules/random/EntropyChoirOrbit.h"
#include "modules/random/GlideEcology.h"
#include "modules/sequencing/HarmonyGrid.h"
#include "modules/sequencing/PulseOrchestra.h"
#include "modules/sequencing/RhythmRiver.h"
#include "modules/sequencing/VoltageCarousel.h"
#include "modules/sequencer/MatrixSequencer.h"
#include "modules/mixers/MixerModules.h"
#include "modules/modulation/PhaseAtlas.h"
#include "modules/oscillators/FormantSwarm.h"
#include "modules/oscillators/PhaseAlloyTetra.h"
#include "modules/percussion/PercussionVoices.h"
#include "modules/additive/HarmonicBasin.h"
#include "modules/memory/MemoryTerraceModule.h"
#include "modules/percussion/ImpulseTerrain.h"
#include "modules/wavetable/PrismTable.h"
#include "modules/samplers/SamplePlayers.h"
#include "modules/shapers/WaveShapers.h"
#include "modules/utilities/Scope.h"
#include "modules/utilities/UtilityModules.h"

#include <cstring>

namespace kelto::morva
{

// Sets up and maintains the state that a slot keeps for its module type in raw byte storage,
// choosing by slot.type throughout. Initialising zeroes the storage and constructs the type's
// struct; preparing an active slot, beginning a block and passing on a sample change then reach
// that struct through slot.state and rely on its being the one constructed. So slot.type must be
// set before initialising, and a change of type calls for initialising again before the other
// functions or the module's processing use the slot.
void initialiseModuleState(ModuleSlot& slot) noexcept
{
    // Has to come before the switch: after it, the zeroes would wipe out the defaults just
    // constructed. The old state's bytes are overwritten without a destructor call, so a state
    // struct must not own anything that needs releasing. Only the type storage is cleared here;
    // slot.channels and slot.parameters stay as they are.
    std::memset(slot.typeState.bytes, 0, sizeof slot.typeState.bytes);
    switch (slot.type)
    {
        // The struct named in each case must be the one that the type's process and the functions
        // below ask for with slot.state, since they all view the same bytes. Another struct there
        // would read fields at the wrong places.
        case ModuleType::vco: slot.emplaceState<MorvaVcoState>(); break;
        case ModuleType::vcf: slot.emplaceState<CascadeVcfState>(); break;
        case ModuleType::lfo: slot.emplaceState<OrbitLfoState>(); break;
        case ModuleType::adsr: slot.emplaceState<ContourState>(); break;
        case ModuleType::midiCv: slot.emplaceState<MidiPolyCvState>(); break;
        case ModuleType::scope: slot.emplaceState<ScopeState>(); break;
        case ModuleType::noise: slot.emplaceState<NoiseLabState>(); break;
        case ModuleType::audioOutput: slot.emplaceState<MainOutputState>(); break;
        case ModuleType::midiPulseBridge: slot.emplaceState<MidiPulseBridgeState>(); break;
        case ModuleType::midiExpressionBridge: slot.emplaceState<MidiExpressionState>(); break;
        case ModuleType::midiControlBank: slot.emplaceState<MidiControlBankState>(); break;
        case ModuleType::pathfinder: slot.emplaceState<PathfinderState>(); break;
        case ModuleType::stageMix: slot.emplaceState<StageMixState>(); break;
        case ModuleType::blendArray: slot.emplaceState<BlendArrayState>(); break;
        case ModuleType::pitchCompass: slot.emplaceState<PitchCompassState>(); break;
        case ModuleType::intervalLedger: slot.emplaceState<IntervalLedgerState>(); break;
        case ModuleType::keybedBridge: slot.emplaceState<KeybedBridgeState>(); break;
        case ModuleType::arcWeaver: slot.emplaceState<ArcWeaverState>(); break;
        case ModuleType::dynamicTrace: slot.emplaceState<DynamicTraceState>(); break;
        case ModuleType::waypointFunction: slot.emplaceState<WaypointFunctionState>(); break;
        case ModuleType::curveAtelier: slot.emplaceState<CurveAtelierState>(); break;
        case ModuleType::transientQuartet: slot.emplaceState<TransientQuartetState>(); break;
        case ModuleType::contourBank: slot.emplaceState<ContourBankState>(); break;
        case ModuleType::impactVoice: slot.emplaceState<ImpactVoiceState>(); break;
        case ModuleType::kineticSkin: slot.emplaceState<KineticSkinState>(); break;
        case ModuleType::alloySwarm: slot.emplaceState<AlloySwarmState>(); break;
        case ModuleType::clipCell: slot.emplaceState<ClipCellState>(); break;
        case ModuleType::sliceHarbor: slot.emplaceState<SliceHarborState>(); break;
        case ModuleType::hitConstellation: slot.emplaceState<HitConstellationState>(); break;
        case ModuleType::sampleSlew: slot.emplaceState<SampleGlideState>(); break;
        case ModuleType::staticEcology: slot.emplaceState<StaticEcologyState>(); break;
        case ModuleType::entropyAtlas: slot.emplaceState<EntropyAtlasState>(); break;
        case ModuleType::dustChoir: slot.emplaceState<DustChoirState>(); break;
        case ModuleType::chaosOrbit: slot.emplaceState<ChaosOrbitState>(); break;
        case ModuleType::harmonyGrid: slot.emplaceState<HarmonyGridState>(); break;
        case ModuleType::rhythmLattice: slot.emplaceState<RhythmLatticeState>(); break;
        case ModuleType::stateRiver: slot.emplaceState<StateRiverState>(); break;
        case ModuleType::voltageCarousel: slot.emplaceState<VoltageCarouselState>(); break;
        case ModuleType::matrixSequencer: slot.emplaceState<MatrixSequencerState>(); break;
        case ModuleType::pulseOrchestra: slot.emplaceState<PulseOrchestraState>(); break;
        case ModuleType::logicArray: slot.emplaceState<LogicArrayState>(); break;
        case ModuleType::gateJury: slot.emplaceState<GateJuryState>(); break;
        case ModuleType::edgeLantern: slot.emplaceState<EdgeLanternState>(); break;
        case ModuleType::clockwork: slot.emplaceState<ClockworkState>(); break;
        case ModuleType::ratioMesh: slot.emplaceState<RatioMeshState>(); break;
        case ModuleType::memoryGates: slot.emplaceState<MemoryGatesState>(); break;
        case ModuleType::windowScout: slot.emplaceState<WindowScoutState>(); break;
        case ModuleType::eventMorva: slot.emplaceState<EventMorvaState>(); break;
        case ModuleType::decisionMesh: slot.emplaceState<DecisionMeshState>(); break;
        case ModuleType::toneHorizon: slot.emplaceState<ToneHorizonState>(); break;
        case ModuleType::spectralDelta: slot.emplaceState<SpectralDeltaState>(); break;
        case ModuleType::ladderMorva: slot.emplaceState<LadderMorvaState>(); break;
        case ModuleType::diodeRidge: slot.emplaceState<DiodeRidgeState>(); break;
        case ModuleType::twinMorph: slot.emplaceState<TwinMorphState>(); break;
        case ModuleType::formantChamber: slot.emplaceState<FormantChamberState>(); break;
        case ModuleType::phaseCanopy: slot.emplaceState<PhaseCanopyState>(); break;
        case ModuleType::sidebandWeave: slot.emplaceState<SidebandWeaveState>(); break;
        case ModuleType::grainCitadel: slot.emplaceState<GrainCitadelState>(); break;
        case ModuleType::phaseAlloy: slot.emplaceState<PhaseAlloyState>(); break;
        case ModuleType::tetraFoundry: slot.emplaceState<TetraFoundryState>(); break;
        case ModuleType::formantRidge: slot.emplaceState<FormantRidgeState>(); break;
        case ModuleType::swarmHelix: slot.emplaceState<SwarmHelixState>(); break;
        case ModuleType::emberGate: slot.emplaceState<EmberGateState>(); break;
        case ModuleType::phaseAtlas: slot.emplaceState<PhaseAtlasState>(); break;
        case ModuleType::harmonicPress: slot.emplaceState<HarmonicPressState>(); break;
        case ModuleType::rasterMill: slot.emplaceState<RasterMillState>(); break;
        case ModuleType::undertoneArray: slot.emplaceState<UndertoneArrayState>(); break;
        case ModuleType::prismTable: slot.emplaceState<PrismTableState>(); break;
        case ModuleType::harmonicBasin: slot.emplaceState<HarmonicBasinState>(); break;
        case ModuleType::impulseTerrain: slot.emplaceState<ImpulseTerrainState>(); break;
        case ModuleType::memoryTerrace: slot.emplaceState<MemoryTerraceState>(); break;
        // Types without a struct end here and keep storage that is all zero; vca and foldChamber,
        // for example, have an entry in the process table but no case above. A new type whose case
        // was forgotten would end here too, and the default keeps the compiler from warning about
        // it.
        default: break;
    }
}

// Readies a slot that has already been initialised to start over. Some types lose their state,
// some run a preparation of their own, and the rest, midiCv among them, keep what they hold.
void prepareModuleState(ModuleSlot& slot) noexcept
{
    // Compares with exactly 1, so a slot with another active value is left untouched, channels and
    // type state alike.
    if (slot.active != 1)
        return;
    // The voice types restart from their channel defaults; the other per-type state stays.
    switch (slot.type)
    {
        // These five types appear in the second switch as well, so that both parts of their state
        // restart together: the channels here, the type's struct there. Resetting only one part
        // would mix fresh values with stale ones.
        case ModuleType::vco:
        case ModuleType::vcf:
        case ModuleType::lfo:
        case ModuleType::adsr:
        case ModuleType::audioOutput:
            // Covers the whole channel array, not just the channels now in use, so that a voice
            // added later does not begin with values from before the preparation.
            slot.channels.fill(ChannelState {});
            break;
        default: break;
    }
    // Three treatments follow: six types get a newly constructed struct, three hand their existing
    // struct to a prepare function of their own, and eight filter types share one function. Unlike
    // initialiseModuleState, this does not zero the storage first.
    switch (slot.type)
    {
        case ModuleType::vco: slot.emplaceState<MorvaVcoState>(); break;
        case ModuleType::vcf: slot.emplaceState<CascadeVcfState>(); break;
        case ModuleType::lfo: slot.emplaceState<OrbitLfoState>(); break;
        case ModuleType::adsr: slot.emplaceState<ContourState>(); break;
        // Gets a new struct like the voice types but is not in the first switch, so its
        // slot.channels stay as they were.
        case ModuleType::noise: slot.emplaceState<NoiseLabState>(); break;
        case ModuleType::audioOutput: slot.emplaceState<MainOutputState>(); break;
        // This case and the next two work on the existing struct in place, so
        // initialiseModuleState must have constructed it. Working in place lets a prepare function
        // keep some fields and reset others, which a new emplaceState would not allow.
        case ModuleType::voltageCarousel: prepareVoltageCarousel(slot.state<VoltageCarouselState>()); break;
        case ModuleType::matrixSequencer: prepareMatrixSequencer(slot.state<MatrixSequencerState>()); break;
        case ModuleType::grainCitadel: prepareGrainCitadel(slot.state<GrainCitadelState>()); break;
        case ModuleType::toneHorizon:
        case ModuleType::spectralDelta:
        case ModuleType::ladderMorva:
        case ModuleType::diodeRidge:
        case ModuleType::twinMorph:
        case ModuleType::formantChamber:
        case ModuleType::phaseCanopy:
        case ModuleType::sidebandWeave:
            // Takes the whole slot instead of a state reference, because the eight types above
            // have eight different structs and only slot.type tells which one the storage holds.
            prepareFilterModule(slot);
            break;
        // Types without a case go on from where they were: clockwork and memoryGates, for
        // instance, keep their state through a preparation.
        default: break;
    }
}

// Called for a slot ahead of a block's samples. For a type other than scope, shown is ignored and
// the call comes down to one comparison. The scope's struct must have been constructed by then, as
// it is used in place.
void beginModuleBlock(ModuleSlot& slot, bool shown) noexcept
{
    // SIDEBAND WEAVE's six peaks (its reading fields) are zeroed by the block loop itself before this
    // call, so that its published peaks are block maxima; nothing more to do for it here.
    if (slot.type == ModuleType::scope)
        beginScopeBlock(slot.state<ScopeState>(), shown);
}

// Passes a sample slot number on to the types that have a handler for it. Neither slot.active nor
// the range of sampleSlot is checked here, so the caller needs an initialised slot and the number
// arrives at the handler as given.
void samplePlaybackChanged(ModuleSlot& slot, std::uint8_t sampleSlot) noexcept
{
    // A handler gets a reference to the same struct that the module's process works on, so this
    // call must not overlap with the processing of that slot on another thread.
    switch (slot.type)
    {
        case ModuleType::clipCell: clipCellSampleChanged(slot.state<ClipCellState>(), sampleSlot); break;
        case ModuleType::sliceHarbor: sliceHarborSampleChanged(slot.state<SliceHarborState>(), sampleSlot); break;
        case ModuleType::hitConstellation:
            hitConstellationSampleChanged(slot.state<HitConstellationState>(), sampleSlot);
            break;
        // For a type without a handler the call does nothing, so a caller may go through all
        // initialised slots without sorting them by type first. sampleSlew ends here too.
        default: break;
    }
}

} // namespace kelto::morva
