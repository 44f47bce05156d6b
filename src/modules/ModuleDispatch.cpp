// RackEngine::processModule: one sample of one module, dispatched on the slot's type. Each family
// adds its cases here; a type without processing leaves its outputs as the block loop cleared them.
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"
#include "modules/core/FrameModules.h"
#include "modules/core/VoiceModules.h"
#include "modules/dynamics/EmberGate.h"
#include "modules/engines/EngineModules.h"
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
#include "modules/utilities/UtilityModules.h"

namespace kelto::morva
{

void RackEngine::processModule(std::size_t slotIndex, const PortSignals& inputs, PortSignals& outputs) noexcept
{
    ModuleSlot& moduleSlot = slots_[slotIndex];
    ModuleContext context { *this, moduleSlot, slotIndex, inputs, outputs };
    switch (moduleSlot.type)
    {
        case ModuleType::midiCv: processMidiPolyCv(context); break;
        case ModuleType::vco: processMorvaVco(context); break;
        case ModuleType::vcf: processCascadeVcf(context); break;
        case ModuleType::vca: processCurveVca(context); break;
        case ModuleType::lfo: processOrbitLfo(context); break;
        case ModuleType::mixer: processQuadMix(context); break;
        case ModuleType::adsr: processContour(context); break;
        case ModuleType::audioOutput: processMainOutput(context); break;
        case ModuleType::noise: processNoiseLab(context); break;
        case ModuleType::attenuverter: processPolarizer(context); break;
        case ModuleType::multiple: processMultiple(context); break;
        case ModuleType::keybedBridge: processKeybedBridge(context); break;
        case ModuleType::hostInlet: processHostInlet(context); break;
        case ModuleType::midiPulseBridge: processMidiPulseBridge(context); break;
        case ModuleType::midiExpressionBridge: processMidiExpression(context); break;
        case ModuleType::midiControlBank: processMidiControlBank(context); break;
        case ModuleType::midiTriggerGrid: processMidiTriggerGrid(context); break;
        case ModuleType::crossroadsMatrix: processCrossroads(context); break;
        case ModuleType::stageMix: processStageMix(context); break;
        case ModuleType::stereoLathe: processStereoLathe(context); break;
        case ModuleType::blendArray: processBlendArray(context); break;
        case ModuleType::vectorPlane: processVectorPlane(context); break;
        case ModuleType::pathfinder: processPathfinder(context); break;
        case ModuleType::pitchCompass: processPitchCompass(context); break;
        case ModuleType::intervalLedger: processIntervalLedger(context); break;
        case ModuleType::voltagePalette: processVoltagePalette(context); break;
        case ModuleType::mirrorLab: processMirrorLab(context); break;
        case ModuleType::busBranch: processBusBranch(context); break;
        case ModuleType::voltageAlgebra: processVoltageAlgebra(context); break;
        case ModuleType::arcWeaver: processArcWeaver(context); break;
        case ModuleType::dynamicTrace: processDynamicTrace(context); break;
        case ModuleType::waypointFunction: processWaypointFunction(context); break;
        case ModuleType::curveAtelier: processCurveAtelier(context); break;
        case ModuleType::transientQuartet: processTransientQuartet(context); break;
        case ModuleType::contourBank: processContourBank(context); break;
        case ModuleType::impactVoice: processImpactVoice(context); break;
        case ModuleType::kineticSkin: processKineticSkin(context); break;
        case ModuleType::alloySwarm: processAlloySwarm(context); break;
        case ModuleType::clipCell: processClipCell(context); break;
        case ModuleType::sliceHarbor: processSliceHarbor(context); break;
        case ModuleType::hitConstellation: processHitConstellation(context); break;
        case ModuleType::sampleSlew: processSampleGlide(context); break;
        case ModuleType::staticEcology: processStaticEcology(context); break;
        case ModuleType::entropyAtlas: processEntropyAtlas(context); break;
        case ModuleType::dustChoir: processDustChoir(context); break;
        case ModuleType::chaosOrbit: processChaosOrbit(context); break;
        case ModuleType::harmonyGrid: processHarmonyGrid(context); break;
        case ModuleType::rhythmLattice: processRhythmLattice(context); break;
        case ModuleType::stateRiver: processStateRiver(context); break;
        case ModuleType::voltageCarousel: processVoltageCarousel(context); break;
        case ModuleType::matrixSequencer: processMatrixSequencer(context); break;
        case ModuleType::pulseOrchestra: processPulseOrchestra(context); break;
        case ModuleType::logicArray: processLogicArray(context); break;
        case ModuleType::gateJury: processGateJury(context); break;
        case ModuleType::edgeLantern: processEdgeLantern(context); break;
        case ModuleType::clockwork: processClockwork(context); break;
        case ModuleType::ratioMesh: processRatioMesh(context); break;
        case ModuleType::memoryGates: processMemoryGates(context); break;
        case ModuleType::windowScout: processWindowScout(context); break;
        case ModuleType::eventMorva: processEventMorva(context); break;
        case ModuleType::decisionMesh: processDecisionMesh(context); break;
        case ModuleType::toneHorizon: processToneHorizon(context); break;
        case ModuleType::spectralDelta: processSpectralDelta(context); break;
        case ModuleType::ladderMorva: processLadderMorva(context); break;
        case ModuleType::diodeRidge: processDiodeRidge(context); break;
        case ModuleType::twinMorph: processTwinMorph(context); break;
        case ModuleType::formantChamber: processFormantChamber(context); break;
        case ModuleType::phaseCanopy: processPhaseCanopy(context); break;
        case ModuleType::sidebandWeave: processSidebandWeave(context); break;
        case ModuleType::spectrumVoice: processSpectrumVoice(context); break;
        case ModuleType::resonantBody: processResonantBody(context); break;
        case ModuleType::particleLoom: processParticleLoom(context); break;
        case ModuleType::tidalFunction: processTidalFunction(context); break;
        case ModuleType::chanceGarden: processChanceGarden(context); break;
        case ModuleType::vectorFold: processVectorFold(context); break;
        case ModuleType::granularField: processGranularField(context); break;
        case ModuleType::grainCitadel: processGrainCitadel(context); break;
        case ModuleType::echoAtlas:
        case ModuleType::aetherVault:
        case ModuleType::triadFurnace: processPowerEffect(context); break;
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble: processModulationEffect(context); break;
        case ModuleType::phaseAlloy: processPhaseAlloy(context); break;
        case ModuleType::tetraFoundry: processTetraFoundry(context); break;
        case ModuleType::formantRidge: processFormantRidge(context); break;
        case ModuleType::swarmHelix: processSwarmHelix(context); break;
        case ModuleType::emberGate: processEmberGate(context); break;
        case ModuleType::phaseAtlas: processPhaseAtlas(context); break;
        case ModuleType::foldChamber: processFoldChamber(context); break;
        case ModuleType::harmonicPress: processHarmonicPress(context); break;
        case ModuleType::rasterMill: processRasterMill(context); break;
        case ModuleType::undertoneArray: processUndertoneArray(context); break;
        case ModuleType::prismTable: processPrismTable(context); break;
        case ModuleType::harmonicBasin: processHarmonicBasin(context); break;
        case ModuleType::impulseTerrain: processImpulseTerrain(context); break;
        case ModuleType::memoryTerrace: processMemoryTerrace(context); break;
        default: break;
    }
}

} // namespace kelto::morva
