// Module catalog records and accessors. The per-type port and parameter lists live in the
// CatalogTables*.cpp files; this file holds one row per module type.

#include "engine/catalog/ModuleCatalog.h"

#include "engine/catalog/CatalogTables.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{

namespace
{

// The catalog rows below pick their category by position in this array, so the order is part of
// the data. Inserting or swapping names here relabels rows without any compile error: with the
// first two names exchanged, the MIDI modules using categoryNames[0] would be shown under "VCO /
// SYNTH". Append new names at the end, or renumber the rows that follow the change. The views
// point at string literals, so they stay valid for the whole run.
constexpr std::array<std::string_view, moduleCategoryCount> categoryNames{
    "INPUT / MIDI",
    "VCO / SYNTH",
    "VCF",
    "VCA / LPG",
    "LFO / MODULATION",
    "ENVELOPE / FUNCTION",
    "SEQUENCER",
    "CLOCK / LOGIC",
    "RANDOM / NOISE",
    "SAMPLER / PERCUSSION",
    "MIXER / ROUTER",
    "UTILITY",
    "EFFECTS",
    "OUTPUT",
};

// type, id, name, category, description, width in HP, ports, parameters
constexpr ModuleSpec catalog[moduleTypeCount] = {
    {ModuleType::midiCv, "midi-cv", "MIDI POLY CV", categoryNames[0],
     "Sixteen-channel MIDI pitch, gate and velocity",
     10, catalogTables::midiCvPorts, catalogTables::midiCvParameters},
    {ModuleType::vco, "vco", "MORVA VCO", categoryNames[1],
     "Polyphonic multi-wave oscillator foundation",
     16, catalogTables::vcoPorts, catalogTables::vcoParameters},
    {ModuleType::vcf, "vcf", "CASCADE VCF", categoryNames[2],
     "Driveable state-variable multimode filter",
     18, catalogTables::vcfPorts, catalogTables::vcfParameters},
    {ModuleType::vca, "vca", "CURVE VCA", categoryNames[3],
     "Voltage-controlled amplifier with response shaping",
     10, catalogTables::vcaPorts, catalogTables::vcaParameters},
    {ModuleType::lfo, "lfo", "ORBIT LFO", categoryNames[4],
     "Wide-range quadrature modulation source",
     12, catalogTables::lfoPorts, catalogTables::lfoParameters},
    {ModuleType::mixer, "mixer", "QUAD MIX", categoryNames[10],
     "Four-channel polyphonic mixer",
     16, catalogTables::mixerPorts, catalogTables::mixerParameters},
    {ModuleType::adsr, "adsr", "CONTOUR", categoryNames[5],
     "Polyphonic voltage envelope",
     12, catalogTables::adsrPorts, catalogTables::adsrParameters},
    {ModuleType::audioOutput, "audio-output", "MAIN OUTPUT", categoryNames[13],
     "Stereo DAW output with soft protection",
     10, catalogTables::audioOutputPorts, catalogTables::audioOutputParameters},
    {ModuleType::noise, "noise", "NOISE LAB", categoryNames[8],
     "White, pink and slow random voltages",
     8, catalogTables::noisePorts, catalogTables::noiseParameters},
    {ModuleType::attenuverter, "attenuverter", "POLARIZER", categoryNames[11],
     "Attenuvert and offset any voltage",
     8, catalogTables::attenuverterPorts, catalogTables::attenuverterParameters},
    {ModuleType::multiple, "multiple", "MULTIPLE", categoryNames[11],
     "Buffered four-way signal multiple",
     8, catalogTables::multiplePorts, {}},
    {ModuleType::spectrumVoice, "spectrum-voice", "SPECTRUM VOICE", categoryNames[1],
     "Twenty-four-engine macro voice with main and auxiliary outputs",
     28, catalogTables::spectrumVoicePorts, catalogTables::spectrumVoiceParameters},
    {ModuleType::resonantBody, "resonant-body", "RESONANT BODY", categoryNames[1],
     "Six-model modal, string and FM resonator with stereo pickups",
     28, catalogTables::resonantBodyPorts, catalogTables::resonantBodyParameters},
    {ModuleType::particleLoom, "particle-loom", "PARTICLE LOOM", categoryNames[12],
     "Stereo granular texture processor with four recording media",
     28, catalogTables::particleLoomPorts, catalogTables::particleLoomParameters},
    {ModuleType::tidalFunction, "tidal-function", "TIDAL FUNCTION", categoryNames[5],
     "Four-output looping, triggered and gated slope generator",
     28, catalogTables::tidalFunctionPorts, catalogTables::tidalFunctionParameters},
    {ModuleType::chanceGarden, "chance-garden", "CHANCE GARDEN", categoryNames[8],
     "Clockable generative gates and repeatable quantized random voltages",
     30, catalogTables::chanceGardenPorts, catalogTables::chanceGardenParameters},
    {ModuleType::vectorFold, "vector-fold", "VECTOR FOLD", categoryNames[12],
     "Continuous cross-modulation, folding, ring, spectral and vocoder processor",
     20, catalogTables::vectorFoldPorts, catalogTables::vectorFoldParameters},
    {ModuleType::granularField, "granular-field", "GRANULAR FIELD", categoryNames[12],
     "Classic granular, stretch, looping delay and spectral texture processor",
     28, catalogTables::granularFieldPorts, catalogTables::granularFieldParameters},
    {ModuleType::matrixSequencer, "matrix-sequencer", "MATRIX SEQUENCER", categoryNames[6],
     "Sixteen-track sequencer with pattern bank, chain, four modulation lanes and dedicated pitch and gate outputs",
     104, catalogTables::matrixSequencerPorts, catalogTables::matrixSequencerParameters},
    {ModuleType::sampleSlew, "sample-slew", "SAMPLE GLIDE", categoryNames[8],
     "Polyphonic sample-and-hold with asymmetric voltage slew",
     14, catalogTables::sampleSlewPorts, catalogTables::sampleSlewParameters},
    {ModuleType::logicArray, "logic-array", "LOGIC ARRAY", categoryNames[7],
     "Polyphonic Schmitt comparator with AND, OR, XOR and inverted gate outputs",
     14, catalogTables::logicArrayPorts, catalogTables::logicArrayParameters},
    {ModuleType::pitchCompass, "pitch-compass", "PITCH COMPASS", categoryNames[11],
     "Polyphonic scale quantizer with transpose CV and note-change gate",
     14, catalogTables::pitchCompassPorts, catalogTables::pitchCompassParameters},
    {ModuleType::clockwork, "clockwork", "CLOCKWORK", categoryNames[7],
     "Polyphonic resettable clock divider with measured BPM and pulse or square gates",
     14, catalogTables::clockworkPorts, catalogTables::clockworkParameters},
    {ModuleType::pulseOrchestra, "pulse-orchestra", "PULSE ORCHESTRA", categoryNames[7],
     "Four-channel clocked modulation with direct 16-cycle Euclidean layers",
     60, catalogTables::pulseOrchestraPorts, catalogTables::pulseOrchestraParameters},
    {ModuleType::arcWeaver, "arc-weaver", "ARC WEAVER", categoryNames[5],
     "Dual rise-fall, slew and envelope-following functions with continuous logic",
     40, catalogTables::arcWeaverPorts, catalogTables::arcWeaverParameters},
    {ModuleType::prismTable, "prism-table", "PRISM TABLE", categoryNames[1],
     "Procedural two-dimensional mipmapped wavetable oscillator with phase terrain",
     44, catalogTables::prismTablePorts, catalogTables::prismTableParameters},
    {ModuleType::impactVoice, "impact-voice", "IMPACT VOICE", categoryNames[9],
     "Six-model synthesized percussion voice with accent, choke and split outputs",
     24, catalogTables::impactVoicePorts, catalogTables::impactVoiceParameters},
    {ModuleType::harmonyGrid, "harmony-grid", "HARMONY GRID", categoryNames[6],
     "Four-channel mask quantizer with sample, glide, direction and change gates",
     36, catalogTables::harmonyGridPorts, catalogTables::harmonyGridParameters},
    {ModuleType::crossroadsMatrix, "crossroads-matrix", "CROSSROADS", categoryNames[10],
     "Four-by-four bipolar polyphonic audio and CV matrix",
     28, catalogTables::crossroadsMatrixPorts, catalogTables::crossroadsMatrixParameters},
    {ModuleType::voltagePalette, "voltage-palette", "VOLTAGE PALETTE", categoryNames[11],
     "Four attenuvert and offset channels with sum, minimum and maximum buses",
     24, catalogTables::voltagePalettePorts, catalogTables::voltagePaletteParameters},
    {ModuleType::stageMix, "stage-mix", "STAGE MIX", categoryNames[10],
     "Four-channel performance mixer with level CV, pan, aux send and stereo return",
     40, catalogTables::stageMixPorts, catalogTables::stageMixParameters},
    {ModuleType::pathfinder, "pathfinder", "PATHFINDER", categoryNames[10],
     "Clocked or voltage-addressed one-to-four and four-to-one signal router",
     28, catalogTables::pathfinderPorts, catalogTables::pathfinderParameters},
    {ModuleType::mirrorLab, "mirror-lab", "MIRROR LAB", categoryNames[11],
     "Four gain and bias lanes with positive, negative, absolute and sign outputs",
     36, catalogTables::mirrorLabPorts, catalogTables::mirrorLabParameters},
    {ModuleType::clipCell, "clip-cell", "CLIP CELL", categoryNames[9],
     "Stereo triggerable sample cell with voltage-addressed window and direction",
     30, catalogTables::clipCellPorts, catalogTables::clipCellParameters},
    {ModuleType::memoryGates, "memory-gates", "MEMORY GATES", categoryNames[7],
     "Dual toggle, set-reset and clocked-data logic memory",
     22, catalogTables::memoryGatesPorts, catalogTables::memoryGatesParameters},
    {ModuleType::eventMorva, "event-morva", "EVENT MORVA", categoryNames[7],
     "Dual voltage-timed trigger delay, gate and probability burst shaper",
     26, catalogTables::eventMorvaPorts, catalogTables::eventMorvaParameters},
    {ModuleType::phaseAlloy, "phase-alloy", "PHASE ALLOY", categoryNames[1],
     "Polyphonic two-operator phase-modulation oscillator with feedback and folding",
     28, catalogTables::phaseAlloyPorts, catalogTables::phaseAlloyParameters},
    {ModuleType::gateJury, "gate-jury", "GATE JURY", categoryNames[7],
     "Four-input Schmitt vote, count and parity logic",
     22, catalogTables::gateJuryPorts, catalogTables::gateJuryParameters},
    {ModuleType::windowScout, "window-scout", "WINDOW SCOUT", categoryNames[7],
     "Sampled or continuous dual-boundary CV classifier with transition pulses",
     22, catalogTables::windowScoutPorts, catalogTables::windowScoutParameters},
    {ModuleType::tetraFoundry, "tetra-foundry", "TETRA FOUNDRY", categoryNames[1],
     "Four-core polyphonic interval oscillator with cyclic voltage scanning",
     28, catalogTables::tetraFoundryPorts, catalogTables::tetraFoundryParameters},
    {ModuleType::kineticSkin, "kinetic-skin", "KINETIC SKIN", categoryNames[9],
     "Coupled-membrane percussion voice with continuous material and strike",
     34, catalogTables::kineticSkinPorts, catalogTables::kineticSkinParameters},
    {ModuleType::ratioMesh, "ratio-mesh", "RATIO MESH", categoryNames[7],
     "Four-lane phase-locked clock multiplier and divider",
     26, catalogTables::ratioMeshPorts, catalogTables::ratioMeshParameters},
    {ModuleType::sliceHarbor, "slice-harbor", "SLICE HARBOR", categoryNames[9],
     "Eight-slice stereo sample voice with direct direction and CV indexing",
     36, catalogTables::sliceHarborPorts, catalogTables::sliceHarborParameters},
    {ModuleType::rhythmLattice, "rhythm-lattice", "RHYTHM LATTICE", categoryNames[6],
     "Four-lane clocked event lattice with direct density and rotation",
     44, catalogTables::rhythmLatticePorts, catalogTables::rhythmLatticeParameters},
    {ModuleType::harmonicBasin, "harmonic-basin", "HARMONIC BASIN", categoryNames[1],
     "Sixteen-partial additive and inharmonic spectral oscillator",
     40, catalogTables::harmonicBasinPorts, catalogTables::harmonicBasinParameters},
    {ModuleType::blendArray, "blend-array", "BLEND ARRAY", categoryNames[10],
     "Four complementary voltage-controlled crossfade distributors",
     28, catalogTables::blendArrayPorts, catalogTables::blendArrayParameters},
    {ModuleType::staticEcology, "static-ecology", "STATIC ECOLOGY", categoryNames[8],
     "Coloured noise, dust events, random drift and held voltage",
     22, catalogTables::staticEcologyPorts, catalogTables::staticEcologyParameters},
    {ModuleType::formantRidge, "formant-ridge", "FORMANT RIDGE", categoryNames[1],
     "Three-ridge terrain oscillator with raw, body and sub outputs",
     28, catalogTables::formantRidgePorts, catalogTables::formantRidgeParameters},
    {ModuleType::emberGate, "ember-gate", "EMBER GATE", categoryNames[3],
     "Dual strikeable low-pass dynamics gate",
     24, catalogTables::emberGatePorts, catalogTables::emberGateParameters},
    {ModuleType::hitConstellation, "hit-constellation", "HIT CONSTELLATION", categoryNames[9],
     "Eight-cell one-shot sample bank with completion gates",
     48, catalogTables::hitConstellationPorts, catalogTables::hitConstellationParameters},
    {ModuleType::waypointFunction, "waypoint-function", "WAYPOINT FUNCTION", categoryNames[5],
     "Four-segment bipolar voltage journey with stage gates",
     40, catalogTables::waypointFunctionPorts, catalogTables::waypointFunctionParameters},
    {ModuleType::busBranch, "bus-branch", "BUS BRANCH", categoryNames[11],
     "Four cascaded buffered multiples with twelve outputs",
     20, catalogTables::busBranchPorts, {}},
    {ModuleType::edgeLantern, "edge-lantern", "EDGE LANTERN", categoryNames[7],
     "Four-lane rise, fall and change event extractor",
     28, catalogTables::edgeLanternPorts, catalogTables::edgeLanternParameters},
    {ModuleType::stereoLathe, "stereo-lathe", "STEREO LATHE", categoryNames[10],
     "Voltage-controlled width, balance and mid-side utility",
     22, catalogTables::stereoLathePorts, catalogTables::stereoLatheParameters},
    {ModuleType::foldChamber, "fold-chamber", "FOLD CHAMBER", categoryNames[12],
     "Asymmetric voltage-controlled reflective wavefolder",
     20, catalogTables::foldChamberPorts, catalogTables::foldChamberParameters},
    {ModuleType::voltageAlgebra, "voltage-algebra", "VOLTAGE ALGEBRA", categoryNames[11],
     "Six simultaneous arithmetic and analog-logic relationships",
     22, catalogTables::voltageAlgebraPorts, catalogTables::voltageAlgebraParameters},
    {ModuleType::dynamicTrace, "dynamic-trace", "DYNAMIC TRACE", categoryNames[5],
     "Envelope follower, Schmitt gate and inverse contour",
     18, catalogTables::dynamicTracePorts, catalogTables::dynamicTraceParameters},
    {ModuleType::transientQuartet, "transient-quartet", "TRANSIENT QUARTET", categoryNames[5],
     "Four triggerable AD contours with normalized VCAs",
     44, catalogTables::transientQuartetPorts, catalogTables::transientQuartetParameters},
    {ModuleType::decisionMesh, "decision-mesh", "DECISION MESH", categoryNames[7],
     "Four correlated probability routers with complementary gate paths",
     40, catalogTables::decisionMeshPorts, catalogTables::decisionMeshParameters},
    {ModuleType::stateRiver, "state-river", "STATE RIVER", categoryNames[6],
     "Eight-stage bidirectional gate shift register with feedback",
     24, catalogTables::stateRiverPorts, catalogTables::stateRiverParameters},
    {ModuleType::swarmHelix, "swarm-helix", "SWARM HELIX", categoryNames[1],
     "Seven-strand detuned oscillator with voltage-controlled stereo spread",
     30, catalogTables::swarmHelixPorts, catalogTables::swarmHelixParameters},
    {ModuleType::harmonicPress, "harmonic-press", "HARMONIC PRESS", categoryNames[12],
     "Asymmetric odd-even harmonic press with separate component outputs",
     20, catalogTables::harmonicPressPorts, catalogTables::harmonicPressParameters},
    {ModuleType::vectorPlane, "vector-plane", "VECTOR PLANE", categoryNames[10],
     "Four-corner voltage-controlled vector mixer with mirrored output",
     24, catalogTables::vectorPlanePorts, catalogTables::vectorPlaneParameters},
    {ModuleType::rasterMill, "raster-mill", "RASTER MILL", categoryNames[12],
     "Voltage-controlled bit depth and sample-rate reduction",
     22, catalogTables::rasterMillPorts, catalogTables::rasterMillParameters},
    {ModuleType::keybedBridge, "keybed-bridge", "KEYBED BRIDGE", categoryNames[0],
     "Keyboard MIDI to four-voice polyphonic and dedicated pitch, gate and velocity CV",
     28, catalogTables::keybedBridgePorts, catalogTables::keybedBridgeParameters},
    {ModuleType::entropyAtlas, "entropy-atlas", "ENTROPY ATLAS", categoryNames[8],
     "Clocked random voltage laboratory with white, pink, brown, stepped and slewed outputs",
     24, catalogTables::entropyAtlasPorts, catalogTables::entropyAtlasParameters},
    {ModuleType::contourBank, "contour-bank", "CONTOUR BANK", categoryNames[5],
     "Four independent polyphonic ADSR envelopes with retrigger and inverse outputs",
     48, catalogTables::contourBankPorts, catalogTables::contourBankParameters},
    {ModuleType::hostInlet, "host-inlet", "HOST INLET", categoryNames[0],
     "Stereo DAW audio entrance with direct left, right, mid and side outputs",
     14, catalogTables::hostInletPorts, catalogTables::hostInletParameters},
    {ModuleType::midiPulseBridge, "midi-pulse-bridge", "MIDI PULSE BRIDGE", categoryNames[0],
     "MIDI or DAW-host transport to rack clock, step, run, event and phase signals",
     22, catalogTables::midiPulseBridgePorts, catalogTables::midiPulseBridgeParameters},
    {ModuleType::midiExpressionBridge, "midi-expression-bridge", "MIDI EXPRESSION", categoryNames[0],
     "Pitch bend, mod wheel, pressure, sustain, expression and breath to rack signals",
     20, catalogTables::midiExpressionBridgePorts, catalogTables::midiExpressionBridgeParameters},
    {ModuleType::dustChoir, "dust-choir", "DUST CHOIR", categoryNames[8],
     "Stereo particulate resonant-noise voice with internal density or external triggering",
     26, catalogTables::dustChoirPorts, catalogTables::dustChoirParameters},
    {ModuleType::chaosOrbit, "chaos-orbit", "CHAOS ORBIT", categoryNames[8],
     "Three-axis nonlinear CV trajectory with resettable state and threshold gate",
     24, catalogTables::chaosOrbitPorts, catalogTables::chaosOrbitParameters},
    {ModuleType::intervalLedger, "interval-ledger", "INTERVAL LEDGER", categoryNames[11],
     "Polyphonic precision pitch fan-out with three voltage-spread intervals",
     26, catalogTables::intervalLedgerPorts, catalogTables::intervalLedgerParameters},
    {ModuleType::spectralDelta, "spectral-delta", "SPECTRAL DELTA", categoryNames[2],
     "Three parallel voltage-spread resonant ridges with spectral tilt",
     36, catalogTables::spectralDeltaPorts, catalogTables::spectralDeltaParameters},
    {ModuleType::midiControlBank, "midi-control-bank", "MIDI CONTROL BANK", categoryNames[0],
     "Eight freely assignable MIDI controllers to smoothed rack voltages",
     40, catalogTables::midiControlBankPorts, catalogTables::midiControlBankParameters},
    {ModuleType::midiTriggerGrid, "midi-trigger-grid", "MIDI TRIGGER GRID", categoryNames[0],
     "Eight assignable MIDI notes with dedicated gate and velocity outputs",
     48, catalogTables::midiTriggerGridPorts, catalogTables::midiTriggerGridParameters},
    {ModuleType::alloySwarm, "alloy-swarm", "ALLOY SWARM", categoryNames[9],
     "Inharmonic struck-metal voice with split alloy and noise paths",
     28, catalogTables::alloySwarmPorts, catalogTables::alloySwarmParameters},
    {ModuleType::undertoneArray, "undertone-array", "UNDERTONE ARRAY", categoryNames[12],
     "Schmitt-tracked audio divider with four subharmonics and mix",
     24, catalogTables::undertoneArrayPorts, catalogTables::undertoneArrayParameters},
    {ModuleType::phaseCanopy, "phase-canopy", "PHASE CANOPY", categoryNames[12],
     "Six-stage stereo all-pass phaser with voltage-controlled motion",
     48, catalogTables::phaseCanopyPorts, catalogTables::phaseCanopyParameters},
    {ModuleType::toneHorizon, "tone-horizon", "TONE HORIZON", categoryNames[2],
     "Stereo voltage-controlled spectral tilt and drive processor",
     36, catalogTables::toneHorizonPorts, catalogTables::toneHorizonParameters},
    {ModuleType::ladderMorva, "ladder-morva", "LADDER MORVA VCF", categoryNames[2],
     "Four-stage saturated low-pass ladder with two-pole and four-pole taps",
     24, catalogTables::ladderMorvaPorts, catalogTables::ladderMorvaParameters},
    {ModuleType::diodeRidge, "diode-ridge", "DIODE RIDGE VCF", categoryNames[2],
     "Asymmetric nonlinear multimode filter with voltage-controlled character",
     32, catalogTables::diodeRidgePorts, catalogTables::diodeRidgeParameters},
    {ModuleType::twinMorph, "twin-morph", "TWIN MORPH VCF", categoryNames[2],
     "Dual spread multimode filter with complementary response morphing",
     32, catalogTables::twinMorphPorts, catalogTables::twinMorphParameters},
    {ModuleType::formantChamber, "formant-chamber", "FORMANT CHAMBER", categoryNames[2],
     "Three-ridge vowel filter with voltage-controlled focus and pitch",
     36, catalogTables::formantChamberPorts, catalogTables::formantChamberParameters},
    {ModuleType::voltageCarousel, "voltage-carousel", "VOLTAGE CAROUSEL", categoryNames[6],
     "Eight-step analog CV and gate sequencer with addressable direction, slew and variable range",
     72, catalogTables::voltageCarouselPorts, catalogTables::voltageCarouselParameters},
    {ModuleType::phaseAtlas, "phase-atlas", "PHASE ATLAS", categoryNames[4],
     "Four-channel voltage-controlled modulation atlas with free, phase, divide and multiply relationships",
     48, catalogTables::phaseAtlasPorts, catalogTables::phaseAtlasParameters},
    {ModuleType::curveAtelier, "curve-atelier", "CURVE ATELIER", categoryNames[5],
     "Four independent morphing function contours with time/warp CV, cycle, inverse and end outputs",
     64, catalogTables::curveAtelierPorts, catalogTables::curveAtelierParameters},
    {ModuleType::impulseTerrain, "impulse-terrain", "IMPULSE TERRAIN", categoryNames[1],
     "Dual-contour stereo spectral-interference voice with pitch strike and phase travel",
     64, catalogTables::impulseTerrainPorts, catalogTables::impulseTerrainParameters},
    {ModuleType::sidebandWeave, "sideband-weave", "SIDEBAND WEAVE", categoryNames[12],
     "Stereo signed-Hz sideband processor with counter-routed regeneration and matched mix",
     44, catalogTables::sidebandWeavePorts, catalogTables::sidebandWeaveParameters},
    {ModuleType::memoryTerrace, "memory-terrace", "MEMORY TERRACE", categoryNames[11],
     "Eight-cell polyphonic CV memory with independent clocked writing and continuous interpolating read head",
     40, catalogTables::memoryTerracePorts, catalogTables::memoryTerraceParameters},
    {ModuleType::grainCitadel, "grain-citadel", "GRAIN CITADEL", categoryNames[12],
     "Stereo granular, stretch, looping delay and spectral processor; nine attenuverters, random/AUX normalisation and four audio banks",
     34, catalogTables::grainCitadelPorts, catalogTables::grainCitadelParameters},
    {ModuleType::echoAtlas, "echo-atlas", "ECHO ATLAS", categoryNames[12],
     "Four-head stereo echo, clock timing, tape motion and captured-loop hold",
     64, catalogTables::echoAtlasPorts, catalogTables::echoAtlasParameters},
    {ModuleType::aetherVault, "aether-vault", "AETHER VAULT", categoryNames[12],
     "Eight-line modulated stereo space with diffusion and lossless-state freeze",
     48, catalogTables::aetherVaultPorts, catalogTables::aetherVaultParameters},
    {ModuleType::triadFurnace, "triad-furnace", "TRIAD FURNACE", categoryNames[12],
     "Four-times oversampled three-band stereo drive with band-envelope CV",
     48, catalogTables::triadFurnacePorts, catalogTables::triadFurnaceParameters},
    {ModuleType::chromeCurrent, "chrome-current", "CHROME CURRENT", categoryNames[12],
     "Stereo short-delay flanger with signed feedback and wet polarity",
     40, catalogTables::chromeCurrentPorts, catalogTables::chromeCurrentParameters},
    {ModuleType::velvetChoir, "velvet-choir", "VELVET CHOIR", categoryNames[12],
     "Four-voice stereo chorus with gradual voice changes and organic motion",
     44, catalogTables::velvetChoirPorts, catalogTables::velvetChoirParameters},
    {ModuleType::driftEnsemble, "drift-ensemble", "DRIFT ENSEMBLE", categoryNames[12],
     "Pitch vibrato to three-head ensemble with blended LFO shape and wander",
     40, catalogTables::driftEnsemblePorts, catalogTables::driftEnsembleParameters},
    {ModuleType::scope, "scope", "SCOPE", categoryNames[11],
     "Sixteen-channel two-input oscilloscope with trigger and XY view",
     36, catalogTables::scopePorts, catalogTables::scopeParameters},
};

// Each record sits at its type number; lists fit the engine's 38 + 38 signals and 32 parameter values.
constexpr bool recordsAreWellFormed()
{
    // Walks the rows by position, since the position is what moduleSpec later uses to find a type.
    // Being constexpr, the walk happens during the build and costs nothing at run time. It stops
    // at the first bad row and does not tell which one it was.
    for (std::size_t i = 0; i < moduleTypeCount; ++i)
    {
        const auto& spec = catalog[i];
        // The type number must equal the row index. If a row is left out in the middle, the next
        // row moves up one place and its type is then one more than its index, which fails here.
        // The vco row has to be at index 1 and the vcf row at index 2, for instance. Widths are
        // accepted from 8 to 104 HP with both ends included, and both ends are in use: noise is 8
        // wide and matrixSequencer is 104. A wider module needs this bound raised as well.
        if (static_cast<std::size_t>(spec.type) != i || spec.widthHp < 8 || spec.widthHp > 104)
            return false;
        // The port count takes inputs and outputs together, since both share one list and are told
        // apart by their direction. Parameters have an upper bound but no lower one, because
        // multiple and busBranch have no parameters and pass an empty list. A module with a single
        // port is rejected.
        if (spec.ports.size() < 2 || spec.ports.size() > 42 || spec.parameters.size() > maxModuleParameters)
            return false;
    }
    return true;
}
// Stops the build when a row breaks the rules above. moduleSpec depends on this: it indexes the
// catalog straight by type number and does not search or compare the row's type, so a misplaced
// row would hand out another module's ports and parameters.
static_assert(recordsAreWellFormed());

// Indexed by the number of a SignalKind, so the order has to follow that enumeration. The last
// name has a second role: signalKindName also returns it for numbers past the end. A kind added
// after the others needs its name here, and whichever name then stands last becomes the fallback.
constexpr std::array<std::string_view, 5> signalKindNames{"AUDIO", "PITCH", "CV", "GATE", "SIGNAL"};

} // namespace

// Gives the names in the same order as the categoryNames indexes used by the rows, so a position
// in this span can serve as a category number.
std::span<const std::string_view> moduleCategories() noexcept
{
    // The span refers to a constant at namespace scope, so callers may keep it for the life of the
    // program. Nothing is copied or allocated.
    return categoryNames;
}

// Rows come in type order, which the static_assert guarantees, so element i describes the module
// type with number i. The order is not alphabetical and not grouped by category: mixer, for
// example, stands between lfo and adsr. A caller that wants groups has to compare the category of
// the rows.
std::span<const ModuleSpec> moduleCatalog() noexcept
{
    return catalog;
}

// Finds a record by direct indexing, in constant time, and returns a reference that is valid for
// every input. A type number outside the catalog yields row 0, the MIDI POLY CV record, instead of
// an error. A caller that has to notice an unknown type can compare the type in the returned
// record with the one it asked for. parameterSpec and recordInputs both read their lists through
// this function and so share the fallback.
const ModuleSpec& moduleSpec(ModuleType type) noexcept
{
    // A negative number would become a very large unsigned value in this cast, so the one upper
    // comparison on the next line covers both ends of the range.
    const auto index = static_cast<std::size_t>(type);
    // The check comes before the subscript because an enumeration can hold a number that names no
    // enumerator, for instance after a cast from stored data. With index equal to moduleTypeCount,
    // one past the last row, the result is row 0.
    return catalog[index < moduleTypeCount ? index : 0];
}

// Returns a pointer into the module's parameter list, or null when the index is past its end, so
// callers must test the result. For multiple and busBranch the list is empty and the answer is
// null for every index. An unknown type is looked up in row 0 by moduleSpec, so a non-null result
// does not prove that the type exists.
const ParameterSpec* parameterSpec(ModuleType type, std::size_t index) noexcept
{
    const auto parameters = moduleSpec(type).parameters;
    // The bound has to be tested before the element's address is formed. The local holds a view of
    // the list, not the elements, so the pointer refers to the catalog's constant table and
    // remains valid after the return. The caller does not own it and must not free it.
    return index < parameters.size() ? &parameters[index] : nullptr;
}

// Tells how many modules of one type a rack may hold. It only reports the number: the counting and
// the refusal are up to the caller. Limits apply to each type separately, so modules of a related
// type do not use up each other's allowance. A type added to the catalog gets the default until it
// is listed here, and no compile-time check points that out.
int moduleInstanceLimit(ModuleType type) noexcept
{
    switch (type)
    {
        // These two voices and processors are listed at eight apiece, twice the next group's
        // limit: eight of one leaves the allowance of the other untouched.
        case ModuleType::spectrumVoice:
        case ModuleType::vectorFold:
            return 8;
        // The resonator, the sequencer and the six stereo or ensemble effects from echoAtlas to
        // driftEnsemble share the value four. As the limit is per type, four echoAtlas and four
        // aetherVault modules are both within what this function reports.
        case ModuleType::resonantBody:
        case ModuleType::matrixSequencer:
        case ModuleType::echoAtlas:
        case ModuleType::aetherVault:
        case ModuleType::triadFurnace:
        case ModuleType::chromeCurrent:
        case ModuleType::velvetChoir:
        case ModuleType::driftEnsemble:
            return 4;
        // The three granular processors have the lowest limit. Two of each type are within it,
        // which makes six granular modules in total as far as this function is concerned.
        case ModuleType::particleLoom:
        case ModuleType::granularField:
        case ModuleType::grainCitadel:
            return 2;
        default:
            // Types without an entry of their own are bounded by the size of the rack alone. A
            // number outside the catalog ends here too, which differs from moduleSpec, where such
            // a number is treated as row 0. This does not make the type a valid one.
            return maxRackModules;
    }
}

// Gives the display name of a signal kind and has an answer for any number, so callers need no
// check of their own. Numbers past the table read as "SIGNAL".
std::string_view signalKindName(SignalKind kind) noexcept
{
    const auto index = static_cast<std::size_t>(kind);
    // Clamps to the last index. With five names the highest index is 4, so a kind numbered 7 gives
    // min(7, 4) = 4. A negative number becomes huge in the cast above and ends at 4 as well. The
    // subtraction relies on the table not being empty, since size() is unsigned and 0 - 1 would
    // wrap round.
    return signalKindNames[std::min(index, signalKindNames.size() - 1)];
}

// Mixes a sine and a triangle that run in step. The caller supplies the sine already computed and
// must take it at the same p, or the two shapes drift apart. p is a position within one cycle,
// from 0 up to but not including 1. Outside that range the single wrap below is not enough: p = 2
// would give a triangle of -2. shape runs from 0 for the pure sine to 1 for the triangle.
double modulationBlend(double p, double sine, float shape) noexcept
{
    // p - 0.25 lies in [-0.25, 0.75]: its remainder by 1 is itself up to 0.5 and itself less 1 (exact) above.
    const double centred = p - 0.25;
    // The quarter-cycle shift lines the triangle up with the sine: 0 at p = 0, 1 at p = 0.25, 0 at
    // p = 0.5 and -1 at p = 0.75. For p = 0.9 the centred value 0.65 wraps to -0.35, giving 1 - 4
    // * 0.35 = -0.4. Exactly 0.5 needs no wrap, because 0.5 and -0.5 have the same magnitude and
    // both give -1.
    const double triangle = 1.0 - 4.0 * std::fabs(centred > 0.5 ? centred - 1.0 : centred);
    // Limits the mix to 0 to 1, so 1.7 acts as 1 and -0.3 as 0. The order of the comparisons
    // matters: both are false for a non-number, which therefore falls through to the last branch.
    // std::clamp would let it pass and spoil the output.
    const float m = shape > 1.0f ? 1.0f : (shape >= 0.0f ? shape : 0.0f); // a non-number reads as 0
    // Computes sine + m * (triangle - sine) with one rounding for the product and sum. At m = 0 a
    // finite sine comes back unchanged. At p = 0.125 the sine is about 0.7071 and the triangle
    // 0.5, so a shape of 0.5 gives 0.7071 - 0.5 * 0.2071, about 0.6036.
    return std::fma(triangle - sine, static_cast<double>(m), sine);
}

// Evaluates the blended wave for a phase counted in cycles, not radians: one whole cycle is 1.
// Shape has no effect where the two curves meet, as at a quarter cycle, where both are 1, and
// shows between those points.
float modulationWave(double phase, float shape) noexcept
{
    // The reduced phase is used for the sine and the triangle alike, so both describe the same
    // instant. modulationBlend relies on this step for a p within one cycle; passing the raw phase
    // on would break its triangle while the sine still looked right.
    const double p = modulationPhase(phase);
    // The factor is 2 pi and turns cycles into radians for std::sin. The work is done in double
    // and narrowed to float once, at the end.
    return static_cast<float>(modulationBlend(p, std::sin(p * 6.283185307179586), shape));
}

// Maps a control position to a parameter value, with 0 at the minimum and 1 at the maximum. The
// position is not limited here: on a linear range of 0 to 10, position 1.5 gives 15. Callers that
// need a value within the range must pass a position from 0 to 1. parameterPositionOf is the
// reverse mapping, and the two have to choose between the logarithmic and the linear form by the
// same condition.
double parameterValueAt(const ParameterSpec& spec, double position) noexcept
{
    const double minimum = spec.minimum;
    const double maximum = spec.maximum;
    // Equal steps in position multiply the value by equal factors. From 20 to 20000, the middle
    // position gives 20 * sqrt(1000), about 632.5, where a linear scale would give 10010. The
    // ratio needs a minimum above zero, so a record marked logarithmic that starts at zero or
    // below uses the linear form instead.
    if (spec.logarithmic != 0 && minimum > 0.0)
        return minimum * std::pow(maximum / minimum, position);
    return minimum + position * (maximum - minimum);
}

// The reverse of parameterValueAt, except that it limits its input: values beyond the range give 0
// or 1, so a round trip restores only values that were inside it. On a linear range of -5 to 5,
// the value 2.5 gives 7.5 / 10 = 0.75.
double parameterPositionOf(const ParameterSpec& spec, double value) noexcept
{
    const double minimum = spec.minimum;
    const double maximum = spec.maximum;
    // Written as a negated comparison so that a non-number in either bound is caught along with an
    // empty or reversed range. It must come first: equal bounds would make the divisors below
    // zero, and std::clamp is undefined when its lower bound exceeds the upper one.
    if (!(maximum > minimum))
        return 0.0;
    // A non-number is replaced before the clamp, because its comparisons are all false and
    // std::clamp would return it as it is. It then reads as the minimum, which is position 0.
    // Infinities need no special case, as the clamp takes them to the nearest end.
    const double v = std::isnan(value) ? minimum : std::clamp(value, minimum, maximum);
    // After the clamp v is at least the minimum, which is positive here, so the logarithm's
    // argument is never below 1. For 2000 on a range of 20 to 20000 this is log(100) / log(1000),
    // about 0.667. The base of the logarithm cancels out. Any change to this condition has to be
    // made in parameterValueAt too, or positions and values stop matching.
    if (spec.logarithmic != 0 && minimum > 0.0)
        return std::log(v / minimum) / std::log(maximum / minimum);
    return (v - minimum) / (maximum - minimum);
}

} // namespace kelto::morva
