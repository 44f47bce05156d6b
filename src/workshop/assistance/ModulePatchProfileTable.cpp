// The patch profile of every module type: its role in a voice and the catalog port ids it is wired by.
// Port ids are checked against the catalog by test.

#include "workshop/assistance/ModulePatchProfiles.h"

#include <array>

namespace kelto::morva
{

namespace
{

constexpr std::string_view utilityNote = "Utility routing depends on the intended modulation and gain.";
constexpr std::string_view splitterNote = "Splitters are optional: outputs already support cable fan-out.";
constexpr std::string_view crossModNote = "Cross-modulation needs a deliberate carrier/modulator pairing.";
constexpr std::string_view sampleHoldNote = "Sample/hold needs both a signal and a sampling trigger.";
constexpr std::string_view logicNote = "Logic needs a deliberate gate/clock relationship.";
constexpr std::string_view clockNote = "Clock routing is left explicit so external clocking cannot stop a working sequence.";
constexpr std::string_view switchNote = "Switch/matrix routes depend on their current settings.";
constexpr std::string_view midiMapNote = "MIDI expression/drum maps are performance-specific.";
constexpr std::string_view memoryNote = "Memory needs separate writing and reading timing.";
constexpr std::string_view displayNote = "A scope only shows signals: patch what you want to watch into it.";

constexpr ModulePatchProfile manualProfile(std::string_view note)
{
    ModulePatchProfile profile {};
    profile.role = PatchRole::manual;
    profile.manualNote = note;
    return profile;
}

// Fields in profile order: audio in L, R; audio out L, R, mono; pitch in, out; gate in, out; level CV in;
// modulation CV in, out.
constexpr ModulePatchProfile wired(PatchRole role, std::string_view inL, std::string_view inR, std::string_view outL,
                                   std::string_view outR, std::string_view outMono, std::string_view pitchIn,
                                   std::string_view pitchOut, std::string_view gateIn, std::string_view gateOut,
                                   std::string_view levelCvIn, std::string_view modulationCvIn,
                                   std::string_view modulationOut)
{
    return { role, inL, inR, outL, outR, outMono, pitchIn, pitchOut, gateIn, gateOut, levelCvIn, modulationCvIn,
             modulationOut, {} };
}

using enum PatchRole;

constexpr std::array<ModulePatchProfile, moduleTypeCount> profiles {
    /*  0 MIDI POLY CV */ wired(midiSource, {}, {}, {}, {}, {}, {}, "pitch", {}, "gate", {}, {}, {}),
    /*  1 MORVA VCO */ wired(soundSource, {}, {}, "saw", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /*  2 CASCADE VCF */ wired(filter, "audio", {}, "lowpass", {}, {}, {}, {}, {}, {}, {}, "cutoffCv", {}),
    /*  3 CURVE VCA */ wired(amplifier, "audio", {}, "audio", {}, {}, {}, {}, {}, {}, "cv", {}, {}),
    /*  4 ORBIT LFO */ wired(lfo, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "sine"),
    /*  5 QUAD MIX */ wired(mixer, "in1", {}, "mix", {}, {}, {}, {}, {}, {}, {}, {}, {}),
    /*  6 CONTOUR */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "gate", {}, {}, {}, "envelope"),
    /*  7 MAIN OUTPUT */ wired(mainOutput, "left", "right", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}),
    /*  8 NOISE LAB */ wired(soundSource, {}, {}, "pink", {}, {}, {}, {}, {}, {}, {}, {}, {}),
    /*  9 POLARIZER */ manualProfile(utilityNote),
    /* 10 MULTIPLE */ manualProfile(splitterNote),
    /* 11 SPECTRUM VOICE */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 12 RESONANT BODY */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, "strum", {}, {}, {}, {}),
    /* 13 PARTICLE LOOM */ wired(effect, "left", "right", "left", "right", {}, {}, {}, {}, {}, {}, "timeCv", {}),
    /* 14 TIDAL FUNCTION */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "trigger", {}, {}, {}, "out1"),
    /* 15 CHANCE GARDEN */ wired(sequencer, {}, {}, {}, {}, {}, {}, "x1", {}, "t1", {}, {}, "y"),
    /* 16 VECTOR FOLD */ manualProfile(crossModNote),
    /* 17 GRANULAR FIELD */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "positionCv", {}),
    /* 18 MATRIX SEQUENCER */ wired(sequencer, {}, {}, {}, {}, {}, {}, "pitch01", {}, "gate01", {}, {}, {}),
    /* 19 SAMPLE GLIDE */ manualProfile(sampleHoldNote),
    /* 20 LOGIC ARRAY */ manualProfile(logicNote),
    /* 21 PITCH COMPASS */ wired(pitchProcessor, {}, {}, {}, {}, {}, "pitch", "pitch", {}, {}, {}, {}, {}),
    /* 22 CLOCKWORK */ manualProfile(clockNote),
    /* 23 PULSE ORCHESTRA */ manualProfile(clockNote),
    /* 24 ARC WEAVER */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "triggerA", {}, {}, {}, "functionA"),
    /* 25 PRISM TABLE */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /* 26 IMPACT VOICE */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 27 HARMONY GRID */ wired(pitchProcessor, {}, {}, {}, {}, {}, "pitchA", "quantizedA", {}, {}, {}, {}, {}),
    /* 28 CROSSROADS */ manualProfile(switchNote),
    /* 29 VOLTAGE PALETTE */ manualProfile(utilityNote),
    /* 30 STAGE MIX */ wired(effect, "inputA", {}, "mainLeft", "mainRight", {}, {}, {}, {}, {}, {}, {}, {}),
    /* 31 PATHFINDER */ manualProfile(switchNote),
    /* 32 MIRROR LAB */ manualProfile(utilityNote),
    /* 33 CLIP CELL */ wired(samplePlayer, {}, {}, "left", "right", {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 34 MEMORY GATES */ manualProfile(logicNote),
    /* 35 EVENT MORVA */ manualProfile(logicNote),
    /* 36 PHASE ALLOY */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /* 37 GATE JURY */ manualProfile(logicNote),
    /* 38 WINDOW SCOUT */ manualProfile(logicNote),
    /* 39 TETRA FOUNDRY */ wired(soundSource, {}, {}, "scan", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /* 40 KINETIC SKIN */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 41 RATIO MESH */ manualProfile(clockNote),
    /* 42 SLICE HARBOR */ wired(samplePlayer, {}, {}, "left", "right", {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 43 RHYTHM LATTICE */ manualProfile(clockNote),
    /* 44 HARMONIC BASIN */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /* 45 BLEND ARRAY */ wired(mixer, "a", "b", "xA", "yA", {}, {}, {}, {}, {}, {}, "positionCvA", {}),
    /* 46 STATIC ECOLOGY */ wired(soundSource, {}, {}, "texture", {}, {}, {}, {}, {}, {}, {}, {}, {}),
    /* 47 FORMANT RIDGE */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, {}, {}, {}, {}, {}),
    /* 48 EMBER GATE */ wired(amplifier, "inputA", "inputB", "outputA", "outputB", {}, {}, {}, "strikeA", {}, "cvA", {}, {}),
    /* 49 HIT CONSTELLATION */ wired(samplePlayer, {}, {}, "left", "right", {}, {}, {}, "trigger1", {}, {}, {}, {}),
    /* 50 WAYPOINT FUNCTION */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "gate", {}, {}, {}, "output"),
    /* 51 BUS BRANCH */ manualProfile(splitterNote),
    /* 52 EDGE LANTERN */ manualProfile(logicNote),
    /* 53 STEREO LATHE */ wired(effect, "leftInput", "rightInput", "leftOutput", "rightOutput", "midOutput", {}, {}, {}, {}, {}, "widthCv", {}),
    /* 54 FOLD CHAMBER */ wired(effect, "signal", {}, "main", {}, {}, {}, {}, {}, {}, {}, "foldCv", {}),
    /* 55 VOLTAGE ALGEBRA */ manualProfile(utilityNote),
    /* 56 DYNAMIC TRACE */ wired(envelopeFollower, "signal", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "envelope"),
    /* 57 TRANSIENT QUARTET */ wired(amplifier, "signalA", {}, "outputA", {}, {}, {}, {}, "triggerA", {}, {}, {}, {}),
    /* 58 DECISION MESH */ manualProfile(logicNote),
    /* 59 STATE RIVER */ manualProfile(logicNote),
    /* 60 SWARM HELIX */ wired(soundSource, {}, {}, "left", "right", "mono", "pitch", {}, {}, {}, {}, {}, {}),
    /* 61 HARMONIC PRESS */ wired(effect, "signal", {}, "main", {}, {}, {}, {}, {}, {}, {}, "driveCv", {}),
    /* 62 VECTOR PLANE */ wired(mixer, "a", {}, "mix", {}, {}, {}, {}, {}, {}, {}, "xCv", {}),
    /* 63 RASTER MILL */ wired(effect, "signal", {}, "main", {}, {}, {}, {}, {}, {}, {}, "bitsCv", {}),
    /* 64 KEYBED BRIDGE */ wired(midiSource, {}, {}, {}, {}, {}, {}, "polyPitch", {}, "polyGate", {}, {}, {}),
    /* 65 ENTROPY ATLAS */ wired(soundSource, {}, {}, "pink", {}, {}, {}, {}, {}, {}, {}, {}, "slewed"),
    /* 66 CONTOUR BANK */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "gateA", {}, {}, {}, "envelopeA"),
    /* 67 HOST INLET */ wired(soundSource, {}, {}, "left", "right", "mid", {}, {}, {}, {}, {}, {}, {}),
    /* 68 MIDI PULSE BRIDGE */ manualProfile(clockNote),
    /* 69 MIDI EXPRESSION */ manualProfile(midiMapNote),
    /* 70 DUST CHOIR */ wired(soundSource, {}, {}, "left", "right", {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 71 CHAOS ORBIT */ wired(lfo, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "x"),
    /* 72 INTERVAL LEDGER */ wired(pitchProcessor, {}, {}, {}, {}, {}, "pitch", "root", {}, {}, {}, {}, {}),
    /* 73 SPECTRAL DELTA */ wired(filter, "signal", {}, "mix", {}, {}, {}, {}, {}, {}, {}, "cutoffCv", {}),
    /* 74 MIDI CONTROL BANK */ manualProfile(midiMapNote),
    /* 75 MIDI TRIGGER GRID */ manualProfile(midiMapNote),
    /* 76 ALLOY SWARM */ wired(soundSource, {}, {}, "main", {}, {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 77 UNDERTONE ARRAY */ wired(effect, "signal", {}, "mix", {}, {}, {}, {}, {}, {}, {}, {}, {}),
    /* 78 PHASE CANOPY */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "depthCv", {}),
    /* 79 TONE HORIZON */ wired(filter, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "tiltCv", {}),
    /* 80 LADDER MORVA VCF */ wired(filter, "audio", {}, "fourPole", {}, {}, {}, {}, {}, {}, {}, "cutoffCv", {}),
    /* 81 DIODE RIDGE VCF */ wired(filter, "audio", {}, "lowpass", {}, {}, {}, {}, {}, {}, {}, "cutoffCv", {}),
    /* 82 TWIN MORPH VCF */ wired(filter, "audio", {}, "mix", {}, {}, {}, {}, {}, {}, {}, "cutoffCv", {}),
    /* 83 FORMANT CHAMBER */ wired(filter, "audio", {}, "formant", {}, {}, {}, {}, {}, {}, {}, "vowelCv", {}),
    /* 84 VOLTAGE CAROUSEL */ wired(sequencer, {}, {}, {}, {}, {}, {}, "cv", {}, "gate", {}, {}, {}),
    /* 85 PHASE ATLAS */ wired(lfo, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, "wave1"),
    /* 86 CURVE ATELIER */ wired(envelope, {}, {}, {}, {}, {}, {}, {}, "triggerA", {}, {}, {}, "envA"),
    /* 87 IMPULSE TERRAIN */ wired(soundSource, {}, {}, "left", "right", {}, "pitch", {}, "trigger", {}, {}, {}, {}),
    /* 88 SIDEBAND WEAVE */ wired(effect, "left", "right", "leftPlus", "rightPlus", {}, {}, {}, {}, {}, {}, "shiftCv", {}),
    /* 89 MEMORY TERRACE */ manualProfile(memoryNote),
    /* 90 GRAIN CITADEL */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, {}, {}),
    /* 91 ECHO ATLAS */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 92 AETHER VAULT */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 93 TRIAD FURNACE */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 94 CHROME CURRENT */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 95 VELVET CHOIR */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 96 DRIFT ENSEMBLE */ wired(effect, "left", "right", "leftOut", "rightOut", {}, {}, {}, {}, {}, {}, "mixCv", {}),
    /* 97 SCOPE */ manualProfile(displayNote),
};

constexpr std::string_view unknownNote = "Unknown module: connect it manually.";

} // namespace

ModulePatchProfile modulePatchProfile(ModuleType type) noexcept
{
    const auto index = static_cast<std::size_t>(type);
    if (index >= profiles.size())
        return manualProfile(unknownNote);
    return profiles[index];
}

} // namespace kelto::morva
