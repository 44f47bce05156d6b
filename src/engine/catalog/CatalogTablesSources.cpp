// Port and parameter tables: MIDI inputs, oscillators, filters, amplifiers and modulation.
// One list per module type; inputs come first, then outputs. Ports are addressed by
// (direction, index), parameters by their position in the list.

#include "engine/catalog/CatalogTables.h"

namespace kelto::morva::catalogTables
{

namespace
{
// Constant tables describe the ports and controls of the synthesizer modules, with no run-time
// logic here. A module has one port list and one parameter list, and the number in the comment
// above each pair identifies the module. A port row gives an id, a panel label, a direction, a
// signal kind, an index and in some rows a channel rule; a parameter row gives an id, a label,
// minimum, maximum, default, unit and a final 0 or 1. Because rows are reached by position, their
// order is part of the contract with the code that reads them. Being constinit, the tables must be
// built from constant expressions and are ready before any dynamic initialisation runs.
constexpr std::uint8_t in = portDirectionInput;
// Output indices restart at 0 instead of continuing after the inputs, so an index means nothing
// without its direction. In vcoPorts, index 0 is the pitch input and also the sine output,
// although sine is the fifth row. When adding a port, number it within its own direction and raise
// the array size; a surplus row fails to compile, but a size that is too large is not caught by
// the row count.
constexpr std::uint8_t out = portDirectionOutput;
} // namespace

// ---------- INPUT / MIDI ----------

// 0 midi-cv "MIDI POLY CV"
constinit const PortSpec midiCvPorts[3] = {
    {"pitch", "V/OCT", out, SignalKind::pitch, 0, voicesKnob},
    {"gate", "GATE", out, SignalKind::gate, 1, voicesKnob},
    {"velocity", "VEL", out, SignalKind::cv, 2, voicesKnob},
};
// The three outputs carry the voicesKnob rule, and the two lists that use that rule both have
// their voices parameter at position 0. Check how voicesKnob finds its value before moving or
// renaming this row. The range is 1 to 16 with 8 as the default, so zero voices cannot be
// expressed.
constinit const ParameterSpec midiCvParameters[1] = {
    {"voices", "VOICES", 1.0f, 16.0f, 8.0f, "", 0},
};

// 64 keybed-bridge "KEYBED BRIDGE"
constinit const PortSpec keybedBridgePorts[11] = {
    {"polyPitch", "POLY PITCH", out, SignalKind::pitch, 0, voicesKnob},
    {"polyGate", "POLY GATE", out, SignalKind::gate, 1, voicesKnob},
    {"polyVelocity", "POLY VEL", out, SignalKind::cv, 2, voicesKnob},
    {"pitchA", "A PITCH", out, SignalKind::pitch, 3, mono},
    {"gateA", "A GATE", out, SignalKind::gate, 4, mono},
    {"pitchB", "B PITCH", out, SignalKind::pitch, 5, mono},
    {"gateB", "B GATE", out, SignalKind::gate, 6, mono},
    {"pitchC", "C PITCH", out, SignalKind::pitch, 7, mono},
    {"gateC", "C GATE", out, SignalKind::gate, 8, mono},
    {"pitchD", "D PITCH", out, SignalKind::pitch, 9, mono},
    {"gateD", "D GATE", out, SignalKind::gate, 10, mono},
};
// Voices stops at 4, matching the four mono pitch and gate pairs A to D. Those pairs follow the
// three poly outputs, so pair k, counted from 0, sits at outputs 3 + 2k and 4 + 2k: pair C has k =
// 2 and uses 7 and 8. Raising the voice limit alone would add no further pairs. The velocityCurve
// default of 1 is the geometric middle of its range, since 0.25 times 4 is 1.
constinit const ParameterSpec keybedBridgeParameters[4] = {
    {"voices", "VOICES", 1.0f, 4.0f, 4.0f, "", 0},
    {"transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"gateLevel", "GATE LEVEL", 1.0f, 10.0f, 10.0f, "V", 0},
    {"velocityCurve", "VEL CURVE", 0.25f, 4.0f, 1.0f, "", 1},
};

// 67 host-inlet "HOST INLET"
constinit const PortSpec hostInletPorts[4] = {
    {"left", "LEFT", out, SignalKind::audio, 0, mono},
    {"right", "RIGHT", out, SignalKind::audio, 1, mono},
    {"mid", "MID", out, SignalKind::audio, 2, mono},
    {"side", "SIDE", out, SignalKind::audio, 3, mono},
};
// The unit "x" marks a plain multiplier, not decibels: 1 is unity, 0 is silence and 2 doubles the
// amplitude, about +6 dB. The module has no input ports, so its output indices are also its row
// positions.
constinit const ParameterSpec hostInletParameters[1] = {
    {"level", "INPUT LEVEL", 0.0f, 2.0f, 1.0f, "x", 0},
};

// 68 midi-pulse-bridge "MIDI PULSE BRIDGE"
constinit const PortSpec midiPulseBridgePorts[6] = {
    {"clock", "CLOCK", out, SignalKind::gate, 0, mono},
    {"step", "STEP", out, SignalKind::gate, 1, mono},
    {"run", "RUN", out, SignalKind::gate, 2, mono},
    {"start", "START", out, SignalKind::gate, 3, mono},
    {"stop", "STOP", out, SignalKind::gate, 4, mono},
    {"phase", "PHASE", out, SignalKind::cv, 5, mono},
};
// MIDI clock runs at 24 pulses per quarter note, so a division of 6 gives 24 / 6 = 4 steps per
// quarter, or sixteenths, and 24 gives one step per quarter. Pulse width is in seconds, not a
// fraction of the step, so 0.005 stays 5 ms at any tempo. Nothing in a row marks a parameter as a
// whole-number choice: source has the same 0 to 1 shape as a continuous control, so that knowledge
// has to live in the code that uses it.
constinit const ParameterSpec midiPulseBridgeParameters[3] = {
    {"division", "STEP DIVISION", 1.0f, 24.0f, 6.0f, "ppqn", 0},
    {"pulseWidth", "PULSE WIDTH", 0.001f, 0.05f, 0.005f, "s", 1},
    {"source", "CLOCK SOURCE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 69 midi-expression-bridge "MIDI EXPRESSION"
constinit const PortSpec midiExpressionBridgePorts[6] = {
    {"bend", "BEND", out, SignalKind::pitch, 0, mono},
    {"mod", "MOD", out, SignalKind::cv, 1, mono},
    {"pressure", "PRESSURE", out, SignalKind::cv, 2, mono},
    {"sustain", "SUSTAIN", out, SignalKind::gate, 3, mono},
    {"expression", "EXPRESSION", out, SignalKind::cv, 4, mono},
    {"breath", "BREATH", out, SignalKind::cv, 5, mono},
};
// Bend is typed as a pitch signal while the wheel, pressure and other controllers are cv, which is
// why its range is given in semitones; at one volt per octave the default of 2 is 2 / 12, or about
// 0.167 V. Smoothing combines a minimum of 0 with a final field of 1, so code that acts on that
// field cannot assume a positive minimum, for example by dividing by it or taking its logarithm.
constinit const ParameterSpec midiExpressionBridgeParameters[2] = {
    {"bendRange", "BEND RANGE", 1.0f, 24.0f, 2.0f, "st", 0},
    {"smoothing", "CV SMOOTH", 0.0f, 0.5f, 0.015f, "s", 1},
};

// 74 midi-control-bank "MIDI CONTROL BANK"
constinit const PortSpec midiControlBankPorts[8] = {
    {"cvA", "A CV", out, SignalKind::cv, 0, mono},
    {"cvB", "B CV", out, SignalKind::cv, 1, mono},
    {"cvC", "C CV", out, SignalKind::cv, 2, mono},
    {"cvD", "D CV", out, SignalKind::cv, 3, mono},
    {"cvE", "E CV", out, SignalKind::cv, 4, mono},
    {"cvF", "F CV", out, SignalKind::cv, 5, mono},
    {"cvG", "G CV", out, SignalKind::cv, 6, mono},
    {"cvH", "H CV", out, SignalKind::cv, 7, mono},
};
// Positions 0 to 7 line up with output indices 0 to 7, so ccC at position 2 belongs to cvC at
// output 2. Smoothing comes last to leave that pairing intact; a row inserted before it would
// shift the letters. The range 0 to 127 covers the 7-bit controller numbers, and the defaults are
// standard MIDI assignments such as 1 for modulation wheel, 7 for volume, 11 for expression and 64
// for sustain.
constinit const ParameterSpec midiControlBankParameters[9] = {
    {"ccA", "CC A", 0.0f, 127.0f, 1.0f, "", 0},
    {"ccB", "CC B", 0.0f, 127.0f, 2.0f, "", 0},
    {"ccC", "CC C", 0.0f, 127.0f, 7.0f, "", 0},
    {"ccD", "CC D", 0.0f, 127.0f, 10.0f, "", 0},
    {"ccE", "CC E", 0.0f, 127.0f, 11.0f, "", 0},
    {"ccF", "CC F", 0.0f, 127.0f, 64.0f, "", 0},
    {"ccG", "CC G", 0.0f, 127.0f, 71.0f, "", 0},
    {"ccH", "CC H", 0.0f, 127.0f, 74.0f, "", 0},
    {"smoothing", "CV SMOOTH", 0.0f, 0.5f, 0.015f, "s", 1},
};

// 75 midi-trigger-grid "MIDI TRIGGER GRID"
constinit const PortSpec midiTriggerGridPorts[16] = {
    {"gateA", "A GATE", out, SignalKind::gate, 0, mono},
    {"gateB", "B GATE", out, SignalKind::gate, 1, mono},
    {"gateC", "C GATE", out, SignalKind::gate, 2, mono},
    {"gateD", "D GATE", out, SignalKind::gate, 3, mono},
    {"gateE", "E GATE", out, SignalKind::gate, 4, mono},
    {"gateF", "F GATE", out, SignalKind::gate, 5, mono},
    {"gateG", "G GATE", out, SignalKind::gate, 6, mono},
    {"gateH", "H GATE", out, SignalKind::gate, 7, mono},
    {"velocityA", "A VEL", out, SignalKind::cv, 8, mono},
    {"velocityB", "B VEL", out, SignalKind::cv, 9, mono},
    {"velocityC", "C VEL", out, SignalKind::cv, 10, mono},
    {"velocityD", "D VEL", out, SignalKind::cv, 11, mono},
    {"velocityE", "E VEL", out, SignalKind::cv, 12, mono},
    {"velocityF", "F VEL", out, SignalKind::cv, 13, mono},
    {"velocityG", "G VEL", out, SignalKind::cv, 14, mono},
    {"velocityH", "H VEL", out, SignalKind::cv, 15, mono},
};
// Lane k, counted from 0, uses parameter k for its note, output k for its gate and output 8 + k
// for its velocity; lane E has k = 4, so note 4, gate 4 and velocity 12. The two shared controls
// follow the notes so that they do not disturb this. The default notes are General MIDI percussion
// keys, for example 36 for bass drum, 38 for snare and 42 for closed hi-hat. Nothing in the table
// stops two lanes from being set to the same note.
constinit const ParameterSpec midiTriggerGridParameters[10] = {
    {"noteA", "NOTE A", 0.0f, 127.0f, 36.0f, "", 0},
    {"noteB", "NOTE B", 0.0f, 127.0f, 38.0f, "", 0},
    {"noteC", "NOTE C", 0.0f, 127.0f, 42.0f, "", 0},
    {"noteD", "NOTE D", 0.0f, 127.0f, 46.0f, "", 0},
    {"noteE", "NOTE E", 0.0f, 127.0f, 41.0f, "", 0},
    {"noteF", "NOTE F", 0.0f, 127.0f, 43.0f, "", 0},
    {"noteG", "NOTE G", 0.0f, 127.0f, 49.0f, "", 0},
    {"noteH", "NOTE H", 0.0f, 127.0f, 51.0f, "", 0},
    {"gateLevel", "GATE LEVEL", 1.0f, 10.0f, 10.0f, "V", 0},
    {"velocityCurve", "VEL CURVE", 0.25f, 4.0f, 1.0f, "", 1},
};

// ---------- VCO / SYNTH ----------

// 1 vco "MORVA VCO"
constinit const PortSpec vcoPorts[8] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"fm", "FM", in, SignalKind::cv, 1},
    {"pwm", "PWM", in, SignalKind::cv, 2},
    {"sync", "SYNC", in, SignalKind::gate, 3},
    {"sine", "SINE", out, SignalKind::audio, 0},
    {"saw", "SAW", out, SignalKind::audio, 1},
    {"pulse", "PULSE", out, SignalKind::audio, 2},
    {"triangle", "TRI", out, SignalKind::audio, 3},
};
// Coarse covers four octaves either way (48 / 12) and fine adds up to one semitone, both in
// semitones so they can be summed directly. Pulse width stops at 0.05 and 0.95 because a pulse at
// 0 or 1 would have no edges and become a constant level.
constinit const ParameterSpec vcoParameters[5] = {
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"pulseWidth", "PULSE WIDTH", 0.05f, 0.95f, 0.5f, "", 0},
    {"fmDepth", "FM DEPTH", 0.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 11 spectrum-voice "SPECTRUM VOICE"
constinit const PortSpec spectrumVoicePorts[10] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"engineCv", "ENGINE", in, SignalKind::cv, 1},
    {"frequencyCv", "FM", in, SignalKind::cv, 2},
    {"harmonicsCv", "HARM", in, SignalKind::cv, 3},
    {"timbreCv", "TIMBRE", in, SignalKind::cv, 4},
    {"morphCv", "MORPH", in, SignalKind::cv, 5},
    {"trigger", "TRIG", in, SignalKind::gate, 6},
    {"levelCv", "LEVEL", in, SignalKind::cv, 7},
    {"main", "MAIN", out, SignalKind::audio, 0, follows("pitch")},
    {"aux", "AUX", out, SignalKind::audio, 1, follows("pitch")},
};
// Engine spans 0 to 23, which is 24 whole-number choices, so its maximum must move with the number
// of engines. The three bipolar amount rows belong to the frequency, timbre and morph inputs; the
// engine, harmonics and level inputs have no amount row. Both outputs name the pitch input by its
// id inside follows, so renaming that input means changing those strings too.
constinit const ParameterSpec spectrumVoiceParameters[12] = {
    {"engine", "ENGINE", 0.0f, 23.0f, 0.0f, "", 0},
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"harmonics", "HARMONICS", 0.0f, 1.0f, 0.5f, "", 0},
    {"timbre", "TIMBRE", 0.0f, 1.0f, 0.5f, "", 0},
    {"morph", "MORPH", 0.0f, 1.0f, 0.5f, "", 0},
    {"fmAmount", "FM AMOUNT", -1.0f, 1.0f, 0.0f, "", 0},
    {"timbreAmount", "TIMBRE MOD", -1.0f, 1.0f, 0.0f, "", 0},
    {"morphAmount", "MORPH MOD", -1.0f, 1.0f, 0.0f, "", 0},
    {"decay", "DECAY", 0.0f, 1.0f, 0.5f, "", 0},
    {"colour", "COLOUR", 0.0f, 1.0f, 0.5f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 12 resonant-body "RESONANT BODY"
constinit const PortSpec resonantBodyPorts[10] = {
    {"audio", "IN", in, SignalKind::audio, 0, firstChannel},
    {"pitch", "V/OCT", in, SignalKind::pitch, 1},
    {"fm", "FM", in, SignalKind::cv, 2},
    {"strum", "STRUM", in, SignalKind::gate, 3},
    {"structureCv", "STRUCT", in, SignalKind::cv, 4},
    {"brightnessCv", "BRIGHT", in, SignalKind::cv, 5},
    {"dampingCv", "DAMP", in, SignalKind::cv, 6},
    {"positionCv", "POSITION", in, SignalKind::cv, 7},
    {"main", "ODD", out, SignalKind::audio, 0, mono},
    {"aux", "EVEN", out, SignalKind::audio, 1, mono},
};
// Polyphony of 1 to 4 does not appear in the port widths: both outputs are mono, the audio input
// uses firstChannel, and no port uses voicesKnob. The outputs have the ids main and aux but are
// labelled ODD and EVEN, so code must match on the id and not on the panel text. Model runs from 0
// to 5, giving six whole-number choices.
constinit const ParameterSpec resonantBodyParameters[11] = {
    {"model", "MODEL", 0.0f, 5.0f, 0.0f, "", 0},
    {"polyphony", "POLYPHONY", 1.0f, 4.0f, 1.0f, "", 0},
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"structure", "STRUCTURE", 0.0f, 1.0f, 0.35f, "", 0},
    {"brightness", "BRIGHTNESS", 0.0f, 1.0f, 0.55f, "", 0},
    {"damping", "DAMPING", 0.0f, 1.0f, 0.65f, "", 0},
    {"position", "POSITION", 0.0f, 1.0f, 0.5f, "", 0},
    {"fmAmount", "FM AMOUNT", -1.0f, 1.0f, 0.0f, "", 0},
    {"internalExciter", "EXCITER", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 25 prism-table "PRISM TABLE"
constinit const PortSpec prismTablePorts[9] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"fm", "FM", in, SignalKind::cv, 1},
    {"xCv", "X CV", in, SignalKind::cv, 2},
    {"yCv", "Y CV", in, SignalKind::cv, 3},
    {"warpCv", "WARP CV", in, SignalKind::cv, 4},
    {"sync", "SYNC", in, SignalKind::gate, 5},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"quadrature", "QUAD", out, SignalKind::audio, 1},
    {"sub", "SUB", out, SignalKind::audio, 2},
};
// The x, y and warp rows each have a matching CV input, while edge and the two levels have none.
// Warp stops at 0.9 either side of zero, short of the full unit range. The fmDepth row here is
// bipolar, unlike the 0 to 1 row of the same id in vcoParameters, so a stored value for one module
// is not always valid in another.
constinit const ParameterSpec prismTableParameters[9] = {
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"x", "TERRAIN X", 0.0f, 1.0f, 0.25f, "", 0},
    {"y", "TERRAIN Y", 0.0f, 1.0f, 0.35f, "", 0},
    {"warp", "WARP", -0.9f, 0.9f, 0.0f, "", 0},
    {"edge", "EDGE", 0.0f, 1.0f, 0.15f, "", 0},
    {"fmDepth", "FM DEPTH", -1.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
    {"subLevel", "SUB LEVEL", 0.0f, 1.0f, 0.35f, "", 0},
};

// 36 phase-alloy "PHASE ALLOY"
constinit const PortSpec phaseAlloyPorts[11] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"sync", "SYNC", in, SignalKind::gate, 1},
    {"fm", "FM", in, SignalKind::cv, 2},
    {"indexCv", "INDEX CV", in, SignalKind::cv, 3},
    {"ratioCv", "RATIO CV", in, SignalKind::cv, 4},
    {"foldCv", "FOLD CV", in, SignalKind::cv, 5},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 6},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"carrier", "CARRIER", out, SignalKind::audio, 1},
    {"modulator", "MOD", out, SignalKind::audio, 2},
    {"sub", "SUB", out, SignalKind::audio, 3},
};
// Ratio runs from 2 to the power -3 up to 2 to the power 4, seven octaves in all, with a default
// one octave above the carrier pitch if read as a frequency multiple. Index is in radians, so 10
// is a little over one and a half full cycles of phase. Feedback is capped at 0.95, which keeps
// the control itself below unity.
constinit const ParameterSpec phaseAlloyParameters[8] = {
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"ratio", "RATIO", 0.125f, 16.0f, 2.0f, "x", 1},
    {"index", "INDEX", 0.0f, 10.0f, 2.0f, "rad", 0},
    {"fold", "FOLD", 0.0f, 1.0f, 0.2f, "", 0},
    {"feedback", "FEEDBACK", 0.0f, 0.95f, 0.08f, "", 0},
    {"shape", "MOD SHAPE", 0.0f, 1.0f, 0.2f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 39 tetra-foundry "TETRA FOUNDRY"
constinit const PortSpec tetraFoundryPorts[14] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"sync", "SYNC", in, SignalKind::gate, 1},
    {"fm", "FM", in, SignalKind::cv, 2},
    {"spanCv", "SPAN CV", in, SignalKind::cv, 3},
    {"shapeCv", "SHAPE CV", in, SignalKind::cv, 4},
    {"foldCv", "FOLD CV", in, SignalKind::cv, 5},
    {"rotateCv", "ROTATE CV", in, SignalKind::cv, 6},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 7},
    {"scan", "SCAN", out, SignalKind::audio, 0},
    {"sum", "SUM", out, SignalKind::audio, 1},
    {"coreA", "A", out, SignalKind::audio, 2},
    {"coreB", "B", out, SignalKind::audio, 3},
    {"coreC", "C", out, SignalKind::audio, 4},
    {"coreD", "D", out, SignalKind::audio, 5},
};
// Span is in semitones, so the default of 12 is one octave and the maximum of 36 is three. Span,
// shape, fold, rotate and level each have a CV input, but curve has none. The four core outputs
// start at index 2, after scan and sum, so core D is output 5 and not 3.
constinit const ParameterSpec tetraFoundryParameters[9] = {
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"span", "SPAN", 0.0f, 36.0f, 12.0f, "st", 0},
    {"curve", "CURVE", -1.0f, 1.0f, 0.0f, "", 0},
    {"shape", "SHAPE", 0.0f, 1.0f, 0.35f, "", 0},
    {"fold", "FOLD", 0.0f, 1.0f, 0.15f, "", 0},
    {"rotate", "ROTATE", 0.0f, 1.0f, 0.0f, "", 0},
    {"fmDepth", "FM DEPTH", 0.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 44 harmonic-basin "HARMONIC BASIN"
constinit const PortSpec harmonicBasinPorts[11] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"fm", "FM", in, SignalKind::cv, 1},
    {"partialsCv", "PARTIALS CV", in, SignalKind::cv, 2},
    {"tiltCv", "TILT CV", in, SignalKind::cv, 3},
    {"focusCv", "FOCUS CV", in, SignalKind::cv, 4},
    {"stretchCv", "STRETCH CV", in, SignalKind::cv, 5},
    {"sync", "SYNC", in, SignalKind::gate, 6},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"odd", "ODD", out, SignalKind::audio, 1},
    {"even", "EVEN", out, SignalKind::audio, 2},
    {"sub", "SUB", out, SignalKind::audio, 3},
};
// Partials starts at 1, so at least one partial is always requested, and ends at 16. With no
// stretch, a fundamental of 1250 Hz already puts the sixteenth harmonic at 20 kHz, so the setting
// alone does not say how many partials fit below the Nyquist limit. Width has a floor of 0.05 and
// so cannot reach zero, which matters to any code that divides by it.
constinit const ParameterSpec harmonicBasinParameters[9] = {
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"partials", "PARTIALS", 1.0f, 16.0f, 12.0f, "", 0},
    {"tilt", "TILT", 0.0f, 1.0f, 0.45f, "", 0},
    {"focus", "FOCUS", 0.0f, 1.0f, 0.35f, "", 0},
    {"width", "WIDTH", 0.05f, 1.0f, 0.55f, "", 0},
    {"stretch", "STRETCH", -0.2f, 0.2f, 0.0f, "", 0},
    {"fold", "FOLD", 0.0f, 1.0f, 0.12f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 47 formant-ridge "FORMANT RIDGE"
constinit const PortSpec formantRidgePorts[9] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"fm", "FM", in, SignalKind::cv, 1},
    {"terrainCv", "TERRAIN CV", in, SignalKind::cv, 2},
    {"shiftCv", "SHIFT CV", in, SignalKind::cv, 3},
    {"sync", "SYNC", in, SignalKind::gate, 4},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"raw", "RAW", out, SignalKind::audio, 1},
    {"body", "BODY", out, SignalKind::audio, 2},
    {"sub", "SUB", out, SignalKind::audio, 3},
};
// Coarse covers three octaves each way here, not the four of vcoParameters. Shift is in octaves,
// so its ends of -1 and 1 stand for factors of 0.5 and 2. The id body names both an output and a
// parameter, so ports and parameters need separate lookups.
constinit const ParameterSpec formantRidgeParameters[9] = {
    {"coarse", "COARSE", -36.0f, 36.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"source", "SOURCE", 0.0f, 1.0f, 0.45f, "", 0},
    {"terrain", "TERRAIN", 0.0f, 1.0f, 0.35f, "", 0},
    {"shift", "SHIFT", -1.0f, 1.0f, 0.0f, "oct", 0},
    {"focus", "FOCUS", 0.0f, 1.0f, 0.55f, "", 0},
    {"body", "BODY", 0.0f, 1.0f, 0.7f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.2f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 60 swarm-helix "SWARM HELIX"
constinit const PortSpec swarmHelixPorts[9] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"fm", "FM", in, SignalKind::cv, 1},
    {"detuneCv", "DETUNE CV", in, SignalKind::cv, 2},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 3},
    {"sync", "SYNC", in, SignalKind::gate, 4},
    {"left", "LEFT", out, SignalKind::audio, 0},
    {"right", "RIGHT", out, SignalKind::audio, 1},
    {"mono", "MONO", out, SignalKind::audio, 2},
    {"sub", "SUB", out, SignalKind::audio, 3},
};
// Fine is in cents here, so 100 means the same offset as 1 in the tables that use semitones;
// shared tuning code has to convert by unit, or it will be wrong by a factor of 100. The default
// detune of 12 cents is a ratio of about 1.007, or roughly 3 Hz at 440 Hz. Voices is an ordinary
// parameter at position 2, not tied to any port through voicesKnob, and the port id "mono" is only
// a string, unrelated to the mono channel rule.
constinit const ParameterSpec swarmHelixParameters[9] = {
    {"coarse", "COARSE", -36.0f, 36.0f, 0.0f, "st", 0},
    {"fine", "FINE", -100.0f, 100.0f, 0.0f, "ct", 0},
    {"voices", "VOICES", 1.0f, 7.0f, 5.0f, "", 0},
    {"detune", "DETUNE", 0.0f, 50.0f, 12.0f, "ct", 0},
    {"spread", "SPREAD", 0.0f, 1.0f, 0.72f, "", 0},
    {"colour", "COLOUR", 0.0f, 1.0f, 0.28f, "", 0},
    {"width", "PULSE WIDTH", 0.08f, 0.92f, 0.5f, "", 0},
    {"fmDepth", "FM DEPTH", -1.0f, 1.0f, 0.15f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 87 impulse-terrain "IMPULSE TERRAIN"
constinit const PortSpec impulseTerrainPorts[15] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"pitch", "V/OCT", in, SignalKind::pitch, 1},
    {"accent", "ACCENT", in, SignalKind::cv, 2},
    {"choke", "CHOKE", in, SignalKind::gate, 3},
    {"xCv", "X CV", in, SignalKind::cv, 4},
    {"yCv", "Y CV", in, SignalKind::cv, 5},
    {"ampTimeCv", "AMP TIME CV", in, SignalKind::cv, 6},
    {"toneTimeCv", "TONE TIME CV", in, SignalKind::cv, 7},
    {"motionCv", "MOTION CV", in, SignalKind::cv, 8},
    {"left", "LEFT", out, SignalKind::audio, 0},
    {"right", "RIGHT", out, SignalKind::audio, 1},
    {"raw", "RAW", out, SignalKind::audio, 2},
    {"amp", "AMP ENV", out, SignalKind::cv, 3},
    {"tone", "TONE ENV", out, SignalKind::cv, 4},
    {"end", "END", out, SignalKind::gate, 5},
};
// Pitch starts from a frequency in Hz instead of a coarse offset, while fine is in cents and sweep
// in semitones. Their units are spelled "cent" and "semi", where other tables write "ct" and "st",
// so code comparing unit strings must accept both. The two time rows span factors of 4000 and
// more, from 3 ms up to 12 or 20 seconds; ampRise carries no unit and must not be read as seconds.
// Accent is both an input id and a parameter id. Mode has three whole-number values, 0 to 2.
constinit const ParameterSpec impulseTerrainParameters[18] = {
    {"frequency", "FREQUENCY", 20.0f, 4000.0f, 110.0f, "Hz", 1},
    {"fine", "FINE", -100.0f, 100.0f, 0.0f, "cent", 0},
    {"x", "TERRAIN X", 0.0f, 1.0f, 0.32f, "", 0},
    {"y", "TERRAIN Y", 0.0f, 1.0f, 0.46f, "", 0},
    {"ampTime", "AMP TIME", 0.003f, 12.0f, 0.35f, "s", 1},
    {"ampRise", "AMP RISE", 0.01f, 0.6f, 0.08f, "", 0},
    {"ampCurve", "AMP CURVE", -1.0f, 1.0f, 0.15f, "", 0},
    {"toneTime", "TONE TIME", 0.003f, 20.0f, 0.72f, "s", 1},
    {"toneCurve", "TONE CURVE", -1.0f, 1.0f, -0.15f, "", 0},
    {"motion", "MOTION", -1.0f, 1.0f, 0.4f, "", 0},
    {"xDepth", "X DEPTH", -1.0f, 1.0f, 0.55f, "", 0},
    {"yDepth", "Y DEPTH", -1.0f, 1.0f, -0.35f, "", 0},
    {"travel", "PHASE TRAVEL", 0.0f, 1.0f, 0.6f, "", 0},
    {"width", "WIDTH", 0.0f, 1.0f, 0.75f, "", 0},
    {"sweep", "PITCH SWEEP", -24.0f, 24.0f, 4.0f, "semi", 0},
    {"accent", "ACCENT", 0.0f, 1.0f, 0.7f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
    {"mode", "MODE", 0.0f, 2.0f, 0.0f, "", 0},
};

// ---------- VCF ----------

// 2 vcf "CASCADE VCF"
constinit const PortSpec vcfPorts[6] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"cutoffCv", "CUTOFF CV", in, SignalKind::cv, 1},
    {"resonanceCv", "RES CV", in, SignalKind::cv, 2},
    {"lowpass", "LP", out, SignalKind::audio, 0, follows("audio")},
    {"bandpass", "BP", out, SignalKind::audio, 1, follows("audio")},
    {"highpass", "HP", out, SignalKind::audio, 2, follows("audio")},
};
// Cutoff covers three decades, so a linear knob would crowd the low end: 1800 Hz lies only about 9
// percent of the way along linearly, but about 65 percent on a logarithmic scale. The three
// outputs refer to the audio input by its id through follows, so that id and those strings must
// change together. Resonance stays between 0.05 and 0.98, and cvDepth has no unit here.
constinit const ParameterSpec vcfParameters[4] = {
    {"cutoff", "CUTOFF", 20.0f, 20000.0f, 1800.0f, "Hz", 1},
    {"resonance", "RESONANCE", 0.05f, 0.98f, 0.25f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"cvDepth", "CV DEPTH", -1.0f, 1.0f, 0.35f, "", 0},
};

// 73 spectral-delta "SPECTRAL DELTA"
constinit const PortSpec spectralDeltaPorts[9] = {
    {"signal", "IN", in, SignalKind::audio, 0},
    {"pitch", "V/OCT", in, SignalKind::pitch, 1},
    {"cutoffCv", "CUTOFF CV", in, SignalKind::cv, 2},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 3},
    {"resonanceCv", "RES CV", in, SignalKind::cv, 4},
    {"ridgeA", "RIDGE A", out, SignalKind::audio, 0},
    {"ridgeB", "RIDGE B", out, SignalKind::audio, 1},
    {"ridgeC", "RIDGE C", out, SignalKind::audio, 2},
    {"mix", "MIX", out, SignalKind::audio, 3},
};
// The parameter id is cutoff although the panel says CENTRE. Spread is in octaves, so 0.72 is a
// frequency factor of about 1.65. The limits bound each control separately and not their
// combination: 12000 Hz raised by the full three octaves would be 96000 Hz, so code that combines
// them needs its own bound on the resulting frequency.
constinit const ParameterSpec spectralDeltaParameters[6] = {
    {"cutoff", "CENTRE", 20.0f, 12000.0f, 820.0f, "Hz", 1},
    {"spread", "SPREAD", 0.0f, 3.0f, 0.72f, "oct", 0},
    {"resonance", "RESONANCE", 0.05f, 0.98f, 0.58f, "", 0},
    {"tilt", "SPECTRAL TILT", -1.0f, 1.0f, 0.0f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.18f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.82f, "", 0},
};

// 79 tone-horizon "TONE HORIZON"
constinit const PortSpec toneHorizonPorts[9] = {
    {"left", "LEFT", in, SignalKind::audio, 0},
    {"right", "RIGHT", in, SignalKind::audio, 1},
    {"tiltCv", "TILT CV", in, SignalKind::cv, 2},
    {"pivotCv", "PIVOT CV", in, SignalKind::cv, 3},
    {"driveCv", "DRIVE CV", in, SignalKind::cv, 4},
    {"leftOut", "LEFT", out, SignalKind::audio, 0},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1},
    {"low", "LOW", out, SignalKind::audio, 2},
    {"high", "HIGH", out, SignalKind::audio, 3},
};
// Tilt is in decibels with 0 as neutral, and 12 dB is an amplitude factor of about 4. The outputs
// are called leftOut and rightOut because the inputs already use left and right, while the labels
// repeat on both sides; a lookup by label would be ambiguous without the direction.
constinit const ParameterSpec toneHorizonParameters[6] = {
    {"pivot", "PIVOT", 80.0f, 8000.0f, 1000.0f, "Hz", 1},
    {"tilt", "TILT", -12.0f, 12.0f, 0.0f, "dB", 0},
    {"stereoTilt", "STEREO TILT", -1.0f, 1.0f, 0.0f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.1f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 80 ladder-morva "LADDER MORVA VCF"
constinit const PortSpec ladderMorvaPorts[7] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"cutoffCv", "CUTOFF CV", in, SignalKind::cv, 1},
    {"resonanceCv", "RES CV", in, SignalKind::cv, 2},
    {"driveCv", "DRIVE CV", in, SignalKind::cv, 3},
    {"twoPole", "LP 2", out, SignalKind::audio, 0},
    {"fourPole", "LP 4", out, SignalKind::audio, 1},
    {"saturated", "SAT", out, SignalKind::audio, 2},
};
// CV depth is in octaves here, so a shift of 1 takes the default 1200 Hz to 2400 Hz and a shift of
// 2 takes it to 4800 Hz; a negative depth turns the direction round. Resonance covers the whole
// range from 0 to 1, wider than in vcfParameters, so the filter code has to accept both end
// values.
constinit const ParameterSpec ladderMorvaParameters[5] = {
    {"cutoff", "CUTOFF", 20.0f, 20000.0f, 1200.0f, "Hz", 1},
    {"resonance", "RESONANCE", 0.0f, 1.0f, 0.35f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.2f, "", 0},
    {"cvDepth", "CV DEPTH", -2.0f, 2.0f, 1.0f, "oct", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 81 diode-ridge "DIODE RIDGE VCF"
constinit const PortSpec diodeRidgePorts[7] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"cutoffCv", "CUTOFF CV", in, SignalKind::cv, 1},
    {"resonanceCv", "RES CV", in, SignalKind::cv, 2},
    {"characterCv", "CHAR CV", in, SignalKind::cv, 3},
    {"lowpass", "LP", out, SignalKind::audio, 0},
    {"bandpass", "BP", out, SignalKind::audio, 1},
    {"highpass", "HP", out, SignalKind::audio, 2},
};
// Character sits at position 3, which pushes cvDepth to 4 and level to 5, one later than in
// ladderMorvaParameters. The filter tables look alike but do not share positions, so indices
// cannot be reused between them. Character is bipolar with a default slightly above its centre,
// and it has its own CV input.
constinit const ParameterSpec diodeRidgeParameters[6] = {
    {"cutoff", "CUTOFF", 20.0f, 20000.0f, 900.0f, "Hz", 1},
    {"resonance", "RESONANCE", 0.0f, 1.0f, 0.3f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.3f, "", 0},
    {"character", "CHARACTER", -1.0f, 1.0f, 0.15f, "", 0},
    {"cvDepth", "CV DEPTH", -2.0f, 2.0f, 1.0f, "oct", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 82 twin-morph "TWIN MORPH VCF"
constinit const PortSpec twinMorphPorts[7] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"cutoffCv", "CUTOFF CV", in, SignalKind::cv, 1},
    {"morphCv", "MORPH CV", in, SignalKind::cv, 2},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 3},
    {"left", "A", out, SignalKind::audio, 0},
    {"right", "B", out, SignalKind::audio, 1},
    {"mix", "MIX", out, SignalKind::audio, 2},
};
// Spread is in octaves: the default 0.6 is a factor of about 1.52, and the full 3 is a factor of
// 8. Resonance has no CV input here, unlike in the ladder and diode tables, because input 2 is
// morph. The outputs labelled A and B have the ids left and right.
constinit const ParameterSpec twinMorphParameters[7] = {
    {"cutoff", "CUTOFF", 20.0f, 20000.0f, 1500.0f, "Hz", 1},
    {"resonance", "RESONANCE", 0.0f, 1.0f, 0.3f, "", 0},
    {"morph", "MORPH", 0.0f, 1.0f, 0.25f, "", 0},
    {"spread", "SPREAD", 0.0f, 3.0f, 0.6f, "oct", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.1f, "", 0},
    {"cvDepth", "CV DEPTH", -2.0f, 2.0f, 1.0f, "oct", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 83 formant-chamber "FORMANT CHAMBER"
constinit const PortSpec formantChamberPorts[7] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"pitch", "V/OCT", in, SignalKind::pitch, 1},
    {"vowelCv", "VOWEL CV", in, SignalKind::cv, 2},
    {"focusCv", "FOCUS CV", in, SignalKind::cv, 3},
    {"formant", "FORMANT", out, SignalKind::audio, 0},
    {"odd", "ODD", out, SignalKind::audio, 1},
    {"even", "EVEN", out, SignalKind::audio, 2},
};
// Vowel runs from 0 to 4, which holds five whole-number positions, though the row does not say
// whether values between them are allowed. Root spans three octaves from 55 to 440 Hz, and its
// default of 110 is one octave above the bottom. Spread is centred on 1, reaching 0.45 to either
// side, so 1 is the neutral value if it is used as a multiplier.
constinit const ParameterSpec formantChamberParameters[7] = {
    {"root", "ROOT", 55.0f, 440.0f, 110.0f, "Hz", 1},
    {"vowel", "VOWEL", 0.0f, 4.0f, 0.0f, "", 0},
    {"focus", "FOCUS", 0.05f, 0.98f, 0.72f, "", 0},
    {"spread", "SPREAD", 0.55f, 1.45f, 1.0f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"pitchDepth", "PITCH DEPTH", -2.0f, 2.0f, 1.0f, "oct", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// ---------- VCA / LPG ----------

// 3 vca "CURVE VCA"
constinit const PortSpec vcaPorts[3] = {
    {"audio", "IN", in, SignalKind::audio, 0},
    {"cv", "CV", in, SignalKind::cv, 1},
    {"audio", "OUT", out, SignalKind::audio, 0},
};
// The input and the output share the id "audio", and both have index 0, so direction is the only
// thing that tells them apart; a search by id alone would stop at the input. The gain row is
// labelled BIAS and starts at 0 while cvDepth starts at its full value of 1.
constinit const ParameterSpec vcaParameters[3] = {
    {"gain", "BIAS", 0.0f, 1.0f, 0.0f, "", 0},
    {"cvDepth", "CV DEPTH", 0.0f, 1.0f, 1.0f, "", 0},
    {"response", "RESPONSE", 0.0f, 1.0f, 0.35f, "", 0},
};

// 48 ember-gate "EMBER GATE"
constinit const PortSpec emberGatePorts[10] = {
    {"inputA", "IN A", in, SignalKind::audio, 0},
    {"cvA", "CV A", in, SignalKind::cv, 1},
    {"strikeA", "STRIKE A", in, SignalKind::gate, 2},
    {"inputB", "IN B", in, SignalKind::audio, 3},
    {"cvB", "CV B", in, SignalKind::cv, 4},
    {"strikeB", "STRIKE B", in, SignalKind::gate, 5},
    {"outputA", "OUT A", out, SignalKind::audio, 0, follows("inputA cvA strikeA")},
    {"envelopeA", "ENV A", out, SignalKind::cv, 1, follows("inputA cvA strikeA")},
    {"outputB", "OUT B", out, SignalKind::audio, 2, follows("inputB cvB strikeB")},
    {"envelopeB", "ENV B", out, SignalKind::cv, 3, follows("inputB cvB strikeB")},
};
// Channel A takes positions 0 to 3 and channel B repeats the same order at 4 to 7, so a B control
// is its A counterpart plus 4: decayA is 1 and decayB is 5. Inputs repeat with a step of 3 and
// outputs with a step of 2. Each follows string lists several input ids separated by spaces, and
// names inputs of its own channel only. The channels share ranges but differ in default tone,
// decay and contour.
constinit const ParameterSpec emberGateParameters[8] = {
    {"toneA", "A TONE", 40.0f, 12000.0f, 900.0f, "Hz", 1},
    {"decayA", "A DECAY", 0.005f, 3.0f, 0.22f, "s", 1},
    {"contourA", "A CONTOUR", 0.0f, 1.0f, 0.46f, "", 0},
    {"levelA", "A LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
    {"toneB", "B TONE", 40.0f, 12000.0f, 1400.0f, "Hz", 1},
    {"decayB", "B DECAY", 0.005f, 3.0f, 0.48f, "s", 1},
    {"contourB", "B CONTOUR", 0.0f, 1.0f, 0.62f, "", 0},
    {"levelB", "B LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// ---------- LFO / MODULATION ----------

// 4 lfo "ORBIT LFO"
constinit const PortSpec lfoPorts[6] = {
    {"reset", "RESET", in, SignalKind::gate, 0},
    {"rateCv", "RATE CV", in, SignalKind::cv, 1},
    {"sine", "SINE", out, SignalKind::cv, 0},
    {"triangle", "TRI", out, SignalKind::cv, 1},
    {"square", "SQUARE", out, SignalKind::cv, 2},
    {"saw", "SAW", out, SignalKind::cv, 3},
};
// Rate runs from one cycle in 100 seconds to 30 per second, a span wide enough to need finer
// control at the slow end. Depth is in volts, with 5 as the default. The rateDepth row and the
// rateCv input both show RATE CV on the panel, so only their ids separate them. All four outputs
// are cv, including square, which is not offered as a gate.
constinit const ParameterSpec lfoParameters[3] = {
    {"rate", "RATE", 0.01f, 30.0f, 1.0f, "Hz", 1},
    {"depth", "DEPTH", 0.0f, 10.0f, 5.0f, "V", 0},
    {"rateDepth", "RATE CV", -1.0f, 1.0f, 0.0f, "", 0},
};

// 85 phase-atlas "PHASE ATLAS"
constinit const PortSpec phaseAtlasPorts[22] = {
    {"reset", "RESET", in, SignalKind::gate, 0},
    {"rateCv", "RATE CV", in, SignalKind::cv, 1},
    {"cv1", "CV 1", in, SignalKind::cv, 2},
    {"cv2", "CV 2", in, SignalKind::cv, 3},
    {"cv3", "CV 3", in, SignalKind::cv, 4},
    {"cv4", "CV 4", in, SignalKind::cv, 5},
    {"reset1", "RST 1", in, SignalKind::gate, 6},
    {"reset2", "RST 2", in, SignalKind::gate, 7},
    {"reset3", "RST 3", in, SignalKind::gate, 8},
    {"reset4", "RST 4", in, SignalKind::gate, 9},
    {"wave1", "W 1", out, SignalKind::cv, 0},
    {"wave2", "W 2", out, SignalKind::cv, 1},
    {"wave3", "W 3", out, SignalKind::cv, 2},
    {"wave4", "W 4", out, SignalKind::cv, 3},
    {"quad1", "Q 1", out, SignalKind::cv, 4},
    {"quad2", "Q 2", out, SignalKind::cv, 5},
    {"quad3", "Q 3", out, SignalKind::cv, 6},
    {"quad4", "Q 4", out, SignalKind::cv, 7},
    {"pulse1", "P 1", out, SignalKind::gate, 8},
    {"pulse2", "P 2", out, SignalKind::gate, 9},
    {"pulse3", "P 3", out, SignalKind::gate, 10},
    {"pulse4", "P 4", out, SignalKind::gate, 11},
};
// Two shared controls come first, then four blocks of five. For oscillator n, counted from 1, a
// block starts at 2 + 5(n - 1), so level3 is 2 + 10 + 4 = 16. Ports follow similar rules: CV is
// input 1 + n, reset is input 5 + n, and wave, quad and pulse are outputs n - 1, 3 + n and 7 + n,
// which for n = 3 gives 4, 8, 2, 6 and 10. Adding a control to one block breaks this arithmetic
// for later blocks. Default phases are a quarter cycle apart, and the 1 Hz default is the
// logarithmic middle of the rate range.
constinit const ParameterSpec phaseAtlasParameters[22] = {
    {"rate", "MASTER RATE", 0.001f, 1000.0f, 1.0f, "Hz", 1},
    {"mode", "LINK MODE", 0.0f, 3.0f, 0.0f, "", 0},
    {"ratio1", "RATIO 1", 0.0f, 10.0f, 5.0f, "", 0},
    {"phase1", "PHASE 1", 0.0f, 1.0f, 0.0f, "", 0},
    {"shape1", "SHAPE 1", 0.0f, 4.0f, 0.0f, "", 0},
    {"depth1", "CV DEPTH 1", -2.0f, 2.0f, 1.0f, "oct/V", 0},
    {"level1", "LEVEL 1", 0.0f, 10.0f, 5.0f, "V", 0},
    {"ratio2", "RATIO 2", 0.0f, 10.0f, 4.0f, "", 0},
    {"phase2", "PHASE 2", 0.0f, 1.0f, 0.25f, "", 0},
    {"shape2", "SHAPE 2", 0.0f, 4.0f, 1.0f, "", 0},
    {"depth2", "CV DEPTH 2", -2.0f, 2.0f, 1.0f, "oct/V", 0},
    {"level2", "LEVEL 2", 0.0f, 10.0f, 5.0f, "V", 0},
    {"ratio3", "RATIO 3", 0.0f, 10.0f, 3.0f, "", 0},
    {"phase3", "PHASE 3", 0.0f, 1.0f, 0.5f, "", 0},
    {"shape3", "SHAPE 3", 0.0f, 4.0f, 2.0f, "", 0},
    {"depth3", "CV DEPTH 3", -2.0f, 2.0f, 1.0f, "oct/V", 0},
    {"level3", "LEVEL 3", 0.0f, 10.0f, 5.0f, "V", 0},
    {"ratio4", "RATIO 4", 0.0f, 10.0f, 2.0f, "", 0},
    {"phase4", "PHASE 4", 0.0f, 1.0f, 0.75f, "", 0},
    {"shape4", "SHAPE 4", 0.0f, 4.0f, 3.0f, "", 0},
    {"depth4", "CV DEPTH 4", -2.0f, 2.0f, 1.0f, "oct/V", 0},
    {"level4", "LEVEL 4", 0.0f, 10.0f, 5.0f, "V", 0},
};

} // namespace kelto::morva::catalogTables
