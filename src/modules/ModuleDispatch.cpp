// The per-sample processing of each module type, and RackEngine::processModule, which runs one sample
// of one slot through it. Each family adds its entries here; a type without processing leaves its
// outputs as the block loop cleared them.
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"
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
#include "modules/utilities/Scope.h"
#include "modules/utilities/UtilityModules.h"

namespace kelto::morva
{

namespace
{

// Maps a module type to the functions that process it, through two constant tables indexed by the
// type's numeric value: one for per-sample processing, one for run forms. Range-checked look-ups
// stand in front of both and answer a type they cannot serve with null pointers. Thin exported
// functions offer those look-ups for the baseline and the wide build, and
// RackEngine::processModule picks between them for each sample, packs the slot and its signals
// into a context and calls the result. The slot's state must already have been set up for its type
// by then.
constexpr std::size_t index(ModuleType type) noexcept
{
    return static_cast<std::size_t>(type);
}

// Each type's per-sample processing; a type without processing has none.
constexpr std::array<ModuleProcess, moduleTypeCount> processTable = [] {
    // The braces value-initialise the table, so each entry starts as a null pointer and a type
    // left out below stays null. The table is built at compile time, where an enumerator at or
    // beyond moduleTypeCount would index out of bounds and stop the build. Assigning a type twice
    // would not: the later line would win.
    std::array<ModuleProcess, moduleTypeCount> table {};
    table[index(ModuleType::midiCv)] = processMidiPolyCv;
    table[index(ModuleType::vco)] = processMorvaVco;
    table[index(ModuleType::vcf)] = processCascadeVcf;
    table[index(ModuleType::vca)] = processCurveVca;
    table[index(ModuleType::lfo)] = processOrbitLfo;
    table[index(ModuleType::mixer)] = processQuadMix;
    table[index(ModuleType::adsr)] = processContour;
    table[index(ModuleType::audioOutput)] = processMainOutput;
    table[index(ModuleType::noise)] = processNoiseLab;
    table[index(ModuleType::attenuverter)] = processPolarizer;
    table[index(ModuleType::multiple)] = processMultiple;
    table[index(ModuleType::keybedBridge)] = processKeybedBridge;
    table[index(ModuleType::hostInlet)] = processHostInlet;
    table[index(ModuleType::midiPulseBridge)] = processMidiPulseBridge;
    table[index(ModuleType::midiExpressionBridge)] = processMidiExpression;
    table[index(ModuleType::midiControlBank)] = processMidiControlBank;
    table[index(ModuleType::midiTriggerGrid)] = processMidiTriggerGrid;
    table[index(ModuleType::crossroadsMatrix)] = processCrossroads;
    table[index(ModuleType::stageMix)] = processStageMix;
    table[index(ModuleType::stereoLathe)] = processStereoLathe;
    table[index(ModuleType::blendArray)] = processBlendArray;
    table[index(ModuleType::vectorPlane)] = processVectorPlane;
    table[index(ModuleType::pathfinder)] = processPathfinder;
    table[index(ModuleType::pitchCompass)] = processPitchCompass;
    table[index(ModuleType::intervalLedger)] = processIntervalLedger;
    table[index(ModuleType::voltagePalette)] = processVoltagePalette;
    table[index(ModuleType::mirrorLab)] = processMirrorLab;
    table[index(ModuleType::busBranch)] = processBusBranch;
    table[index(ModuleType::voltageAlgebra)] = processVoltageAlgebra;
    table[index(ModuleType::arcWeaver)] = processArcWeaver;
    table[index(ModuleType::dynamicTrace)] = processDynamicTrace;
    table[index(ModuleType::waypointFunction)] = processWaypointFunction;
    table[index(ModuleType::curveAtelier)] = processCurveAtelier;
    table[index(ModuleType::transientQuartet)] = processTransientQuartet;
    table[index(ModuleType::contourBank)] = processContourBank;
    table[index(ModuleType::impactVoice)] = processImpactVoice;
    table[index(ModuleType::kineticSkin)] = processKineticSkin;
    table[index(ModuleType::alloySwarm)] = processAlloySwarm;
    table[index(ModuleType::clipCell)] = processClipCell;
    table[index(ModuleType::sliceHarbor)] = processSliceHarbor;
    table[index(ModuleType::hitConstellation)] = processHitConstellation;
    // The enumerator and the function differ in name here. initialiseModuleState builds a
    // SampleGlideState for this type, so the two sides agree.
    table[index(ModuleType::sampleSlew)] = processSampleGlide;
    table[index(ModuleType::staticEcology)] = processStaticEcology;
    table[index(ModuleType::entropyAtlas)] = processEntropyAtlas;
    table[index(ModuleType::dustChoir)] = processDustChoir;
    table[index(ModuleType::chaosOrbit)] = processChaosOrbit;
    table[index(ModuleType::harmonyGrid)] = processHarmonyGrid;
    table[index(ModuleType::rhythmLattice)] = processRhythmLattice;
    table[index(ModuleType::stateRiver)] = processStateRiver;
    table[index(ModuleType::voltageCarousel)] = processVoltageCarousel;
    table[index(ModuleType::matrixSequencer)] = processMatrixSequencer;
    table[index(ModuleType::pulseOrchestra)] = processPulseOrchestra;
    table[index(ModuleType::logicArray)] = processLogicArray;
    table[index(ModuleType::gateJury)] = processGateJury;
    table[index(ModuleType::edgeLantern)] = processEdgeLantern;
    table[index(ModuleType::clockwork)] = processClockwork;
    table[index(ModuleType::ratioMesh)] = processRatioMesh;
    table[index(ModuleType::memoryGates)] = processMemoryGates;
    table[index(ModuleType::windowScout)] = processWindowScout;
    table[index(ModuleType::eventMorva)] = processEventMorva;
    table[index(ModuleType::decisionMesh)] = processDecisionMesh;
    table[index(ModuleType::toneHorizon)] = processToneHorizon;
    table[index(ModuleType::spectralDelta)] = processSpectralDelta;
    table[index(ModuleType::ladderMorva)] = processLadderMorva;
    table[index(ModuleType::diodeRidge)] = processDiodeRidge;
    table[index(ModuleType::twinMorph)] = processTwinMorph;
    table[index(ModuleType::formantChamber)] = processFormantChamber;
    table[index(ModuleType::phaseCanopy)] = processPhaseCanopy;
    table[index(ModuleType::sidebandWeave)] = processSidebandWeave;
    table[index(ModuleType::spectrumVoice)] = processSpectrumVoice;
    table[index(ModuleType::resonantBody)] = processResonantBody;
    table[index(ModuleType::particleLoom)] = processParticleLoom;
    table[index(ModuleType::tidalFunction)] = processTidalFunction;
    table[index(ModuleType::chanceGarden)] = processChanceGarden;
    table[index(ModuleType::vectorFold)] = processVectorFold;
    table[index(ModuleType::granularField)] = processGranularField;
    table[index(ModuleType::grainCitadel)] = processGrainCitadel;
    // Three types share this function and the next three share another. That works because the
    // context carries the slot, and with it slot.type, for telling them apart.
    table[index(ModuleType::echoAtlas)] = processPowerEffect;
    table[index(ModuleType::aetherVault)] = processPowerEffect;
    table[index(ModuleType::triadFurnace)] = processPowerEffect;
    table[index(ModuleType::chromeCurrent)] = processModulationEffect;
    table[index(ModuleType::velvetChoir)] = processModulationEffect;
    table[index(ModuleType::driftEnsemble)] = processModulationEffect;
    table[index(ModuleType::phaseAlloy)] = processPhaseAlloy;
    table[index(ModuleType::tetraFoundry)] = processTetraFoundry;
    table[index(ModuleType::formantRidge)] = processFormantRidge;
    table[index(ModuleType::swarmHelix)] = processSwarmHelix;
    table[index(ModuleType::emberGate)] = processEmberGate;
    table[index(ModuleType::phaseAtlas)] = processPhaseAtlas;
    table[index(ModuleType::foldChamber)] = processFoldChamber;
    table[index(ModuleType::harmonicPress)] = processHarmonicPress;
    table[index(ModuleType::rasterMill)] = processRasterMill;
    table[index(ModuleType::undertoneArray)] = processUndertoneArray;
    table[index(ModuleType::prismTable)] = processPrismTable;
    table[index(ModuleType::harmonicBasin)] = processHarmonicBasin;
    table[index(ModuleType::impulseTerrain)] = processImpulseTerrain;
    table[index(ModuleType::memoryTerrace)] = processMemoryTerrace;
    table[index(ModuleType::scope)] = processScope;
    return table;
}();

// Gives null in two cases: the type has no entry, or its value lies at or beyond moduleTypeCount.
// Callers need a single null test for both.
ModuleProcess lookUp(ModuleType type) noexcept
{
    // The comparison comes first, so the table is not read past its end. An index equal to
    // moduleTypeCount, the smallest one out of range, already gives nullptr, and a negative value
    // would become a huge size_t in index() and fail the same test.
    return index(type) < moduleTypeCount ? processTable[index(type)] : nullptr;
}

// The types that have a run form.
constexpr std::array<ModuleRunForm, moduleTypeCount> runTable = [] {
    // Each entry starts with fits and run both null, the mark of a type that is processed sample
    // by sample only. A run of 64 samples has to leave the same outputs and state as 64 calls of
    // the type's function in processTable, so a change to one form needs a matching change in the
    // other.
    std::array<ModuleRunForm, moduleTypeCount> table {};
    // The one entry with a test of its own, which can look at the knobs and the engine's state
    // through the context; fits must therefore be asked before run is called. The seven types
    // below use fitsEveryRun, which ignores its context and answers true.
    table[index(ModuleType::midiCv)] = { fitsMidiPolyCvRun, runMidiPolyCv };
    table[index(ModuleType::vca)] = { fitsEveryRun, runCurveVca };
    table[index(ModuleType::mixer)] = { fitsEveryRun, runQuadMix };
    // Besides its outputs this form fills the rackLeft and rackRight buffers of MonoRun. They are
    // null by default, so the caller has to point them at room for the whole run first.
    table[index(ModuleType::audioOutput)] = { fitsEveryRun, runMainOutput };
    table[index(ModuleType::vco)] = { fitsEveryRun, runMorvaVco };
    table[index(ModuleType::vcf)] = { fitsEveryRun, runCascadeVcf };
    table[index(ModuleType::lfo)] = { fitsEveryRun, runOrbitLfo };
    table[index(ModuleType::adsr)] = { fitsEveryRun, runContour };
    return table;
}();

// Returns the pair of pointers by value. A type out of range gets a default ModuleRunForm, whose
// run is null just as for a known type without a run form.
ModuleRunForm lookUpRun(ModuleType type) noexcept
{
    return index(type) < moduleTypeCount ? runTable[index(type)] : ModuleRunForm {};
}

} // namespace

// This file is built twice where the AVX2 build is made (MORVA_WIDE_LANES): once for the baseline CPU,
// once for AVX2, whose table holds the processing of its own lane namespace.
#ifdef MORVA_WIDE_BUILD
ModuleProcess wideModuleProcess(ModuleType type) noexcept
{
    // Reads this build's own copy of processTable. The table sits in an unnamed namespace, so the
    // two builds do not clash over it at link time; only the exported functions need different
    // names.
    return lookUp(type);
}

ModuleRunForm wideModuleRunForm(ModuleType type) noexcept
{
    return lookUpRun(type);
}
#else
// Compiled only without MORVA_WIDE_BUILD, like everything down to the closing #endif.
// RackEngine::processModule belongs here because a member function that is not inline may be
// defined only once in a program.
ModuleProcess moduleProcess(ModuleType type) noexcept
{
    return lookUp(type);
}

// Hands out the form without asking whether it fits, since that takes a context. The caller checks
// for null, then calls fits, then run.
ModuleRunForm moduleRunForm(ModuleType type) noexcept
{
    return lookUpRun(type);
}

// Takes one slot through one sample, from gathered inputs to outputs. slotIndex is used as given,
// so it must lie within slots_, and slot.active is not looked at: leaving out inactive slots is up
// to the caller.
void RackEngine::processModule(std::size_t slotIndex, const PortSignals& inputs, PortSignals& outputs) noexcept
{
    // A reference, not a copy: what the module changes in its slot has to be there for the next
    // sample.
    ModuleSlot& moduleSlot = slots_[slotIndex];
#if MORVA_WIDE_LANES
    // Chosen at run time, because the AVX2 functions may run only on a CPU with those
    // instructions; wideLanes_ must be false on others. Without MORVA_WIDE_LANES the wide build is
    // not made and a call of wideModuleProcess would not link, hence the #if.
    const ModuleProcess process = wideLanes_ ? wideModuleProcess(moduleSlot.type) : moduleProcess(moduleSlot.type);
#else
    const ModuleProcess process = moduleProcess(moduleSlot.type);
#endif
    // Covers a type without an entry and a type value out of range alike; calling through a null
    // pointer would be undefined behaviour.
    if (process != nullptr)
    {
        // Aggregate initialisation, so the values must follow the order of ModuleContext's
        // members. Engine, slot, inputs and outputs are held by reference: building a context for
        // each sample copies no signals, and the process writes straight into the caller's
        // outputs.
        ModuleContext context { *this, moduleSlot, slotIndex, inputs, outputs };
        process(context);
    }
}
#endif

} // namespace kelto::morva
