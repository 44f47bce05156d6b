// The module catalog: constant description of the module types, their ports and parameters.
// Plain static data; every function here is callable from any thread (no allocation, no lock).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kelto::morva
{

// Module type number: the position of the type's record in the catalog.
enum class ModuleType : std::uint8_t
{
    midiCv = 0,
    vco = 1,
    vcf = 2,
    vca = 3,
    lfo = 4,
    mixer = 5,
    adsr = 6,
    audioOutput = 7,
    noise = 8,
    attenuverter = 9,
    multiple = 10,
    spectrumVoice = 11,
    resonantBody = 12,
    particleLoom = 13,
    tidalFunction = 14,
    chanceGarden = 15,
    vectorFold = 16,
    granularField = 17,
    matrixSequencer = 18,
    sampleSlew = 19,
    logicArray = 20,
    pitchCompass = 21,
    clockwork = 22,
    pulseOrchestra = 23,
    arcWeaver = 24,
    prismTable = 25,
    impactVoice = 26,
    harmonyGrid = 27,
    crossroadsMatrix = 28,
    voltagePalette = 29,
    stageMix = 30,
    pathfinder = 31,
    mirrorLab = 32,
    clipCell = 33,
    memoryGates = 34,
    eventMorva = 35,
    phaseAlloy = 36,
    gateJury = 37,
    windowScout = 38,
    tetraFoundry = 39,
    kineticSkin = 40,
    ratioMesh = 41,
    sliceHarbor = 42,
    rhythmLattice = 43,
    harmonicBasin = 44,
    blendArray = 45,
    staticEcology = 46,
    formantRidge = 47,
    emberGate = 48,
    hitConstellation = 49,
    waypointFunction = 50,
    busBranch = 51,
    edgeLantern = 52,
    stereoLathe = 53,
    foldChamber = 54,
    voltageAlgebra = 55,
    dynamicTrace = 56,
    transientQuartet = 57,
    decisionMesh = 58,
    stateRiver = 59,
    swarmHelix = 60,
    harmonicPress = 61,
    vectorPlane = 62,
    rasterMill = 63,
    keybedBridge = 64,
    entropyAtlas = 65,
    contourBank = 66,
    hostInlet = 67,
    midiPulseBridge = 68,
    midiExpressionBridge = 69,
    dustChoir = 70,
    chaosOrbit = 71,
    intervalLedger = 72,
    spectralDelta = 73,
    midiControlBank = 74,
    midiTriggerGrid = 75,
    alloySwarm = 76,
    undertoneArray = 77,
    phaseCanopy = 78,
    toneHorizon = 79,
    ladderMorva = 80,
    diodeRidge = 81,
    twinMorph = 82,
    formantChamber = 83,
    voltageCarousel = 84,
    phaseAtlas = 85,
    curveAtelier = 86,
    impulseTerrain = 87,
    sidebandWeave = 88,
    memoryTerrace = 89,
    grainCitadel = 90,
    echoAtlas = 91,
    aetherVault = 92,
    triadFurnace = 93,
    chromeCurrent = 94,
    velvetChoir = 95,
    driftEnsemble = 96,
    scope = 97,
};

inline constexpr std::size_t moduleTypeCount = 98;

// What a port carries.
enum class SignalKind : std::uint8_t
{
    audio = 0,
    pitch = 1, // volts per octave
    cv = 2,
    gate = 3, // gate or trigger
};

inline constexpr std::uint8_t portDirectionInput = 0;
inline constexpr std::uint8_t portDirectionOutput = 1;

// Per-module signal counts the port indices fit into.
inline constexpr std::size_t maxModuleInputs = 38;
inline constexpr std::size_t maxModuleOutputs = 38;
inline constexpr std::size_t maxModuleParameters = 32;

// Instance limit that means "no limit of its own" (the rack holds 64 modules).
inline constexpr int maxRackModules = 64;

// How many channels a port carries with its module's default settings, as the module reference
// states it (a test holds it to what the engine does).
enum class ChannelRule : std::uint8_t
{
    everyInput,    // output: the most channels among all inputs of its type
    followsInputs, // output: the most channels among `inputs`
    mono,          // output: always one channel
    fixedCount,    // output: always `count` channels
    voicesKnob,    // output: the VOICES knob's value, rounded
    asWritten,     // output: the channels of what the module stored from `inputs`; one before anything is
    busCopy,       // output: an exact copy of its bus's input (`inputs`: that bus and the ones it falls back to)
    mixedDown,     // input: its channels are summed into one signal
    firstChannel,  // audio input: only its first channel is heard, however many a cable brings
    displayed,     // input: each of its channels is drawn on the module's screen; it reaches no output
};

// An input other than a mixedDown, firstChannel or displayed one keeps the default: it sets channels
// where an output follows it.
struct PortChannels
{
    ChannelRule rule = ChannelRule::everyInput;
    std::string_view inputs = {}; // input ids, separated by single spaces
    std::uint8_t count = 1;
};

struct PortSpec
{
    std::string_view id;    // lower camel case, e.g. "timeCvA"
    std::string_view label; // jack text, e.g. "A TIME"
    std::uint8_t direction; // portDirectionInput or portDirectionOutput
    SignalKind kind;
    std::uint8_t index; // index within its direction, 0..37; cables address ports by (direction, index)
    PortChannels channels = {};
};

struct ParameterSpec
{
    std::string_view id;
    std::string_view label;
    float minimum;
    float maximum;
    float defaultValue;
    std::string_view unit; // empty for unitless values
    std::uint8_t logarithmic; // 1: geometric scale when minimum > 0
};

struct ModuleSpec
{
    ModuleType type; // equals the record's position in the catalog
    std::string_view id;
    std::string_view name;
    std::string_view category;
    std::string_view description;
    std::uint8_t widthHp;
    std::span<const PortSpec> ports;           // inputs first, then outputs
    std::span<const ParameterSpec> parameters; // addressed by position (parameter index)
};

// The 14 category texts, in library order.
inline constexpr std::size_t moduleCategoryCount = 14;
std::span<const std::string_view> moduleCategories() noexcept;

// All moduleTypeCount records in ModuleType order.
std::span<const ModuleSpec> moduleCatalog() noexcept;

// The record of a type; numbers from moduleTypeCount on give the record of type 0 (MIDI POLY CV).
const ModuleSpec& moduleSpec(ModuleType type) noexcept;

// The parameter at index of moduleSpec(type), or null when index is not below its parameter count.
const ParameterSpec* parameterSpec(ModuleType type, std::size_t index) noexcept;

// How many modules of a type one rack may hold (64 means no limit of its own).
int moduleInstanceLimit(ModuleType type) noexcept;

// "AUDIO", "PITCH", "CV", "GATE"; "SIGNAL" for any other value.
std::string_view signalKindName(SignalKind kind) noexcept;

// One sample of the modulation wave: sine (shape 0) morphing to a same-phase triangle (shape 1), period 1.
float modulationWave(double phase, float shape) noexcept;
// The parts of modulationWave: its phase in [0, 1] (a non-finite one reads as 0), and its value in
// double from that phase p and the sine of 2 pi p.
inline double modulationPhase(double phase) noexcept
{
    return std::isfinite(phase) ? phase - std::floor(phase) : 0.0;
}
double modulationBlend(double p, double sine, float shape) noexcept;

// Value at normalised position p (0..1) of a parameter's range: geometric when the parameter is
// logarithmic and its minimum is above 0, linear otherwise. p is not clamped.
double parameterValueAt(const ParameterSpec& spec, double position) noexcept;

// Inverse of parameterValueAt for a value clamped to the range.
double parameterPositionOf(const ParameterSpec& spec, double value) noexcept;

} // namespace kelto::morva
