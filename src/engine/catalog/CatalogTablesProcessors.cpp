// Port and parameter tables: utilities, effects and output.
// One list per module type; inputs come first, then outputs. Ports are addressed by
// (direction, index), parameters by their position in the list.

#include "engine/catalog/CatalogTables.h"

namespace kelto::morva::catalogTables
{

namespace
{
// Describes the jacks and adjustable values of module types as constant arrays, with no code that
// runs. A port row can end with a word on how its channels are treated, such as mono,
// firstChannel, mixedDown or displayed, or with busCopy, follows or asWritten, which take the ids
// of inputs in the same table. The numbers in a parameter row are the lower limit, the upper limit
// and the default. Array sizes are written by hand: an extra row will not compile, while a missing
// one leaves an empty entry at the end.
constexpr std::uint8_t in = portDirectionInput;
// Internal to this file through the unnamed namespace, so these two names do not collide with
// constants of the same name elsewhere in the enclosing namespace.
constexpr std::uint8_t out = portDirectionOutput;
} // namespace

// ---------- UTILITY ----------

// 9 attenuverter "POLARIZER"
constinit const PortSpec attenuverterPorts[3] = {
    {"signal", "IN", in, SignalKind::cv, 0},
    {"offsetCv", "OFFSET CV", in, SignalKind::cv, 1},
    {"signal", "OUT", out, SignalKind::cv, 0},
};
// The id signal names both input 0 and output 0, so finding a port by id needs its direction as
// well. The defaults 1.0 and 0.0 are the neutral values for a gain and an offset. offsetCv goes
// with offset, but the two have different unit fields to go by: only the parameter row states
// volts.
constinit const ParameterSpec attenuverterParameters[2] = {
    {"amount", "AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offset", "OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
};

// 10 multiple "MULTIPLE"
constinit const PortSpec multiplePorts[5] = {
    {"signal", "IN", in, SignalKind::cv, 0},
    {"out1", "OUT 1", out, SignalKind::cv, 0},
    {"out2", "OUT 2", out, SignalKind::cv, 1},
    {"out3", "OUT 3", out, SignalKind::cv, 2},
    {"out4", "OUT 4", out, SignalKind::cv, 3},
};

// 21 pitch-compass "PITCH COMPASS"
constinit const PortSpec pitchCompassPorts[4] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"transposeCv", "TRANS CV", in, SignalKind::cv, 1},
    {"pitch", "V/OCT", out, SignalKind::pitch, 0},
    {"change", "CHANGE", out, SignalKind::gate, 1},
};
// scale has the same 0 to 6 limits as in matrix-sequencer but defaults to 1 instead of 0, so the
// two modules do not start alike. The id pitch is used for an input and an output, told apart by
// direction. gateLength starts at 0.001 s, so the pulse length cannot be set to zero, and its
// default of 0.01 s is 10 ms.
constinit const ParameterSpec pitchCompassParameters[4] = {
    {"root", "ROOT", 0.0f, 11.0f, 0.0f, "", 0},
    {"scale", "SCALE", 0.0f, 6.0f, 1.0f, "", 0},
    {"transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"gateLength", "GATE LENGTH", 0.001f, 0.1f, 0.01f, "s", 1},
};

// 29 voltage-palette "VOLTAGE PALETTE"
constinit const PortSpec voltagePalettePorts[11] = {
    {"inputA", "A IN", in, SignalKind::cv, 0},
    {"inputB", "B IN", in, SignalKind::cv, 1},
    {"inputC", "C IN", in, SignalKind::cv, 2},
    {"inputD", "D IN", in, SignalKind::cv, 3},
    {"outputA", "A", out, SignalKind::cv, 0},
    {"outputB", "B", out, SignalKind::cv, 1},
    {"outputC", "C", out, SignalKind::cv, 2},
    {"outputD", "D", out, SignalKind::cv, 3},
    {"sum", "SUM", out, SignalKind::cv, 4},
    {"minimum", "MIN", out, SignalKind::cv, 5},
    {"maximum", "MAX", out, SignalKind::cv, 6},
};
// Each channel has an amount followed by an offset, so channel C, counted as 2, uses positions 4
// and 5. The limits and defaults are those of the attenuverter table, row for row. The three
// combined outputs come after the four channel outputs, so a fifth channel output would move sum,
// minimum and maximum from 4, 5 and 6.
constinit const ParameterSpec voltagePaletteParameters[8] = {
    {"amountA", "A AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offsetA", "A OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"amountB", "B AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offsetB", "B OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"amountC", "C AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offsetC", "C OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"amountD", "D AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offsetD", "D OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
};

// 32 mirror-lab "MIRROR LAB"
constinit const PortSpec mirrorLabPorts[20] = {
    {"inputA", "A IN", in, SignalKind::cv, 0},
    {"inputB", "B IN", in, SignalKind::cv, 1},
    {"inputC", "C IN", in, SignalKind::cv, 2},
    {"inputD", "D IN", in, SignalKind::cv, 3},
    {"positiveA", "A POS", out, SignalKind::cv, 0, follows("inputA")},
    {"negativeA", "A NEG", out, SignalKind::cv, 1, follows("inputA")},
    {"positiveB", "B POS", out, SignalKind::cv, 2, follows("inputB")},
    {"negativeB", "B NEG", out, SignalKind::cv, 3, follows("inputB")},
    {"positiveC", "C POS", out, SignalKind::cv, 4, follows("inputC")},
    {"negativeC", "C NEG", out, SignalKind::cv, 5, follows("inputC")},
    {"positiveD", "D POS", out, SignalKind::cv, 6, follows("inputD")},
    {"negativeD", "D NEG", out, SignalKind::cv, 7, follows("inputD")},
    {"absoluteA", "A ABS", out, SignalKind::cv, 8, follows("inputA")},
    {"signA", "A SIGN", out, SignalKind::gate, 9, follows("inputA")},
    {"absoluteB", "B ABS", out, SignalKind::cv, 10, follows("inputB")},
    {"signB", "B SIGN", out, SignalKind::gate, 11, follows("inputB")},
    {"absoluteC", "C ABS", out, SignalKind::cv, 12, follows("inputC")},
    {"signC", "C SIGN", out, SignalKind::gate, 13, follows("inputC")},
    {"absoluteD", "D ABS", out, SignalKind::cv, 14, follows("inputD")},
    {"signD", "D SIGN", out, SignalKind::gate, 15, follows("inputD")},
};
// Gain and bias alternate, two rows per channel. The outputs form two runs: positive and negative
// at 2c and 2c + 1, then absolute and sign at 8 + 2c and 9 + 2c. Channel C is c = 2 and so owns
// outputs 4, 5, 12 and 13. Each follows string names just its own channel's input. gain reaches 2
// in either direction, twice the range of amount in voltage-palette.
constinit const ParameterSpec mirrorLabParameters[8] = {
    {"gainA", "A GAIN", -2.0f, 2.0f, 1.0f, "", 0},
    {"biasA", "A BIAS", -10.0f, 10.0f, 0.0f, "V", 0},
    {"gainB", "B GAIN", -2.0f, 2.0f, 1.0f, "", 0},
    {"biasB", "B BIAS", -10.0f, 10.0f, 0.0f, "V", 0},
    {"gainC", "C GAIN", -2.0f, 2.0f, 1.0f, "", 0},
    {"biasC", "C BIAS", -10.0f, 10.0f, 0.0f, "V", 0},
    {"gainD", "D GAIN", -2.0f, 2.0f, 1.0f, "", 0},
    {"biasD", "D BIAS", -10.0f, 10.0f, 0.0f, "V", 0},
};

// 51 bus-branch "BUS BRANCH"
constinit const PortSpec busBranchPorts[16] = {
    {"inputA", "IN A", in, SignalKind::cv, 0},
    {"inputB", "IN B", in, SignalKind::cv, 1},
    {"inputC", "IN C", in, SignalKind::cv, 2},
    {"inputD", "IN D", in, SignalKind::cv, 3},
    {"a1", "A1", out, SignalKind::cv, 0, busCopy("inputA")},
    {"a2", "A2", out, SignalKind::cv, 1, busCopy("inputA")},
    {"a3", "A3", out, SignalKind::cv, 2, busCopy("inputA")},
    {"b1", "B1", out, SignalKind::cv, 3, busCopy("inputA inputB")},
    {"b2", "B2", out, SignalKind::cv, 4, busCopy("inputA inputB")},
    {"b3", "B3", out, SignalKind::cv, 5, busCopy("inputA inputB")},
    {"c1", "C1", out, SignalKind::cv, 6, busCopy("inputA inputB inputC")},
    {"c2", "C2", out, SignalKind::cv, 7, busCopy("inputA inputB inputC")},
    {"c3", "C3", out, SignalKind::cv, 8, busCopy("inputA inputB inputC")},
    {"d1", "D1", out, SignalKind::cv, 9, busCopy("inputA inputB inputC inputD")},
    {"d2", "D2", out, SignalKind::cv, 10, busCopy("inputA inputB inputC inputD")},
    {"d3", "D3", out, SignalKind::cv, 11, busCopy("inputA inputB inputC inputD")},
};

// 55 voltage-algebra "VOLTAGE ALGEBRA"
constinit const PortSpec voltageAlgebraPorts[10] = {
    {"inputA", "A", in, SignalKind::cv, 0},
    {"inputB", "B", in, SignalKind::cv, 1},
    {"gainACv", "A GAIN CV", in, SignalKind::cv, 2},
    {"gainBCv", "B GAIN CV", in, SignalKind::cv, 3},
    {"sum", "SUM", out, SignalKind::cv, 0},
    {"difference", "DIFF", out, SignalKind::cv, 1},
    {"product", "PRODUCT", out, SignalKind::cv, 2},
    {"minimum", "MIN", out, SignalKind::cv, 3},
    {"maximum", "MAX", out, SignalKind::cv, 4},
    {"distance", "DIST", out, SignalKind::cv, 5},
};
// In the bus-branch ports above, the busCopy lists grow: the a outputs name one input, b two, c
// three and d all four, so an input added in the middle must also go into the later lists. Here,
// gainACv and gainBCv are inputs 2 and 3 while gainA and gainB are positions 0 and 1. limit starts
// at 1 V, so the permitted range cannot collapse to zero.
constinit const ParameterSpec voltageAlgebraParameters[4] = {
    {"gainA", "A GAIN", -2.0f, 2.0f, 1.0f, "x", 0},
    {"gainB", "B GAIN", -2.0f, 2.0f, 1.0f, "x", 0},
    {"offset", "OFFSET", -5.0f, 5.0f, 0.0f, "V", 0},
    {"limit", "LIMIT", 1.0f, 20.0f, 10.0f, "V", 1},
};

// 72 interval-ledger "INTERVAL LEDGER"
constinit const PortSpec intervalLedgerPorts[8] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"transposeCv", "SHIFT CV", in, SignalKind::pitch, 1},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 2},
    {"root", "ROOT", out, SignalKind::pitch, 0},
    {"intervalA", "VOICE A", out, SignalKind::pitch, 1},
    {"intervalB", "VOICE B", out, SignalKind::pitch, 2},
    {"intervalC", "VOICE C", out, SignalKind::pitch, 3},
    {"change", "CHANGE", out, SignalKind::gate, 4},
};
// The default intervals 4, 7 and 12 semitones are a major third, a fifth and an octave, which
// together with the root make a major chord. Units are mixed: transpose is in semitones and fine
// in cents, so fine spans one semitone each way and needs dividing by 100 before the two can be
// added. intervalA to intervalC are ids of outputs as well as parameters. transposeCv is a pitch
// signal here, but a plain cv in pitch-compass.
constinit const ParameterSpec intervalLedgerParameters[7] = {
    {"transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"fine", "FINE", -100.0f, 100.0f, 0.0f, "ct", 0},
    {"intervalA", "INTERVAL A", -24.0f, 24.0f, 4.0f, "st", 0},
    {"intervalB", "INTERVAL B", -24.0f, 24.0f, 7.0f, "st", 0},
    {"intervalC", "INTERVAL C", -24.0f, 24.0f, 12.0f, "st", 0},
    {"spread", "SPREAD DEPTH", -2.0f, 2.0f, 0.0f, "st/V", 0},
    {"glide", "GLIDE", 0.0f, 2.0f, 0.0f, "s", 1},
};

// 89 memory-terrace "MEMORY TERRACE"
constinit const PortSpec memoryTerracePorts[16] = {
    {"signal", "SIGNAL", in, SignalKind::cv, 0},
    {"clock", "WRITE", in, SignalKind::gate, 1},
    {"reset", "RESET", in, SignalKind::gate, 2},
    {"readCv", "READ CV", in, SignalKind::cv, 3},
    {"freeze", "FREEZE", in, SignalKind::gate, 4},
    {"clear", "CLEAR", in, SignalKind::gate, 5},
    {"cellA", "CELL A", out, SignalKind::cv, 0, asWritten("signal")},
    {"cellB", "CELL B", out, SignalKind::cv, 1, asWritten("signal")},
    {"cellC", "CELL C", out, SignalKind::cv, 2, asWritten("signal")},
    {"cellD", "CELL D", out, SignalKind::cv, 3, asWritten("signal")},
    {"cellE", "CELL E", out, SignalKind::cv, 4, asWritten("signal")},
    {"cellF", "CELL F", out, SignalKind::cv, 5, asWritten("signal")},
    {"cellG", "CELL G", out, SignalKind::cv, 6, asWritten("signal")},
    {"cellH", "CELL H", out, SignalKind::cv, 7, asWritten("signal")},
    {"read", "READ", out, SignalKind::cv, 8, asWritten("signal")},
    {"wrap", "WRAP", out, SignalKind::gate, 9, mono},
};
// Cell numbers count from 1 in the parameters, while the cell outputs count from 0, so cell 3
// belongs with cellC at output 2. writeFirst and writeLength are limited separately: starting at 6
// with a length of 8 is accepted and runs past the eighth cell, so the reader of these values has
// to handle that. The GLIDE label gives its time per 10 V, not per step. The input labelled WRITE
// has the id clock.
constinit const ParameterSpec memoryTerraceParameters[8] = {
    {"readPosition", "READ CELL", 1.0f, 8.0f, 1.0f, "", 0},
    {"writeFirst", "WRITE FIRST", 1.0f, 8.0f, 1.0f, "", 0},
    {"writeLength", "WRITE LENGTH", 1.0f, 8.0f, 8.0f, "", 0},
    {"writeMode", "WRITE MODE", 0.0f, 1.0f, 0.0f, "", 0},
    {"readCvDepth", "READ CV", -2.0f, 2.0f, 1.0f, "cell/V", 0},
    {"glide", "GLIDE /10V", 0.0f, 2.0f, 0.0f, "s", 0},
    {"readGain", "READ GAIN", -2.0f, 2.0f, 1.0f, "", 0},
    {"readOffset", "READ OFFSET", -5.0f, 5.0f, 0.0f, "V", 0},
};

// 97 scope "SCOPE"
constinit const PortSpec scopePorts[3] = {
    {"x", "X/1", in, SignalKind::cv, 0, displayed},
    {"y", "Y/2", in, SignalKind::cv, 1, displayed},
    {"trigger", "TRIG", in, SignalKind::gate, 2},
};
// trigger is the id of a gate input and also of a level in volts, so the port and the parameter
// must be looked up in their own lists. The scales are in volts per division: at the default of 2,
// a 10 V swing covers five divisions. Both scales and time have lower limits above zero, which
// keeps them usable as divisors. The module has inputs only.
constinit const ParameterSpec scopeParameters[8] = {
    {"time", "TIME", 0.001f, 10.0f, 0.01f, "s", 1},
    {"xScale", "X SCALE", 0.01f, 10.0f, 2.0f, "V/div", 1},
    {"yScale", "Y SCALE", 0.01f, 10.0f, 2.0f, "V/div", 1},
    {"xOffset", "X OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"yOffset", "Y OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"trigger", "TRIGGER", -10.0f, 10.0f, 0.0f, "V", 0},
    {"triggerMode", "TRIG MODE", 0.0f, 2.0f, 1.0f, "", 0},
    {"xy", "XY", 0.0f, 1.0f, 0.0f, "", 0},
};

// ---------- EFFECTS ----------

// 13 particle-loom "PARTICLE LOOM"
constinit const PortSpec particleLoomPorts[10] = {
    {"left", "IN L", in, SignalKind::audio, 0, firstChannel},
    {"right", "IN R", in, SignalKind::audio, 1, firstChannel},
    {"timeCv", "TIME", in, SignalKind::cv, 2},
    {"sizeCv", "SIZE", in, SignalKind::cv, 3},
    {"shapeCv", "SHAPE", in, SignalKind::cv, 4},
    {"pitchCv", "PITCH", in, SignalKind::cv, 5},
    {"densityCv", "DENSITY", in, SignalKind::cv, 6},
    {"freeze", "FREEZE", in, SignalKind::gate, 7},
    {"left", "OUT L", out, SignalKind::audio, 0, mono},
    {"right", "OUT R", out, SignalKind::audio, 1, mono},
};
// left and right name both the inputs and the outputs, unlike granular-field, whose outputs are
// leftOut and rightOut. pitch covers 48 semitones, or four octaves, each way, and pitchCv is a cv
// signal rather than a pitch signal. Ids and labels differ in places: reverb is shown as SPACE and
// mix as DRY / WET, so search by id.
constinit const ParameterSpec particleLoomParameters[12] = {
    {"media", "MEDIA", 0.0f, 3.0f, 3.0f, "", 0},
    {"time", "TIME", 0.0f, 1.0f, 0.18f, "", 0},
    {"size", "SIZE", 0.0f, 1.0f, 0.62f, "", 0},
    {"shape", "SHAPE", 0.0f, 1.0f, 0.35f, "", 0},
    {"pitch", "PITCH", -48.0f, 48.0f, 0.0f, "st", 0},
    {"density", "DENSITY", 0.0f, 1.0f, 0.58f, "", 0},
    {"feedback", "FEEDBACK", 0.0f, 1.0f, 0.12f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.9f, "", 0},
    {"reverb", "SPACE", 0.0f, 1.0f, 0.12f, "", 0},
    {"timeSpread", "TIME SPREAD", -1.0f, 1.0f, 0.0f, "", 0},
    {"pitchSpread", "PITCH SPREAD", -1.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 16 vector-fold "VECTOR FOLD"
constinit const PortSpec vectorFoldPorts[7] = {
    {"carrier", "CARRIER", in, SignalKind::audio, 0, firstChannel},
    {"modulator", "MODULATOR", in, SignalKind::audio, 1, firstChannel},
    {"algorithmCv", "ALGORITHM", in, SignalKind::cv, 2},
    {"timbreCv", "TIMBRE", in, SignalKind::cv, 3},
    {"pitch", "V/OCT", in, SignalKind::pitch, 4},
    {"main", "MAIN", out, SignalKind::audio, 0, mono},
    {"aux", "AUX", out, SignalKind::audio, 1, mono},
};
// coarse and fine are both in semitones, so they can be added directly; interval-ledger instead
// gives its fine value in cents, with 100 there equal to 1.0 here. algorithm has nine whole values
// from 0 to 8 and starts at 1. algorithmCv is input 2 and timbreCv input 3, while their parameters
// are at positions 0 and 1.
constinit const ParameterSpec vectorFoldParameters[8] = {
    {"algorithm", "ALGORITHM", 0.0f, 8.0f, 1.0f, "", 0},
    {"timbre", "TIMBRE", 0.0f, 1.0f, 0.5f, "", 0},
    {"carrierDrive", "CARRIER DRIVE", 0.0f, 1.0f, 0.65f, "", 0},
    {"modulatorDrive", "MOD DRIVE", 0.0f, 1.0f, 0.65f, "", 0},
    {"carrierShape", "CARRIER SHAPE", 0.0f, 3.0f, 1.0f, "", 0},
    {"coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 17 granular-field "GRANULAR FIELD"
constinit const PortSpec granularFieldPorts[10] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"trigger", "TRIGGER", in, SignalKind::gate, 2},
    {"freeze", "FREEZE", in, SignalKind::gate, 3},
    {"positionCv", "POSITION", in, SignalKind::cv, 4},
    {"sizeCv", "SIZE", in, SignalKind::cv, 5},
    {"pitchCv", "PITCH", in, SignalKind::pitch, 6},
    {"densityCv", "DENSITY", in, SignalKind::cv, 7},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
};
// freeze is both gate input 3 and the 0 to 1 parameter at position 10, so two sources can ask for
// the same state. The wet balance has the id dryWet here, where several neighbouring effects call
// it mix. Its pitchCv is of kind pitch, unlike the input with that id in particle-loom.
constinit const ParameterSpec granularFieldParameters[12] = {
    {"mode", "MODE", 0.0f, 3.0f, 0.0f, "", 0},
    {"position", "POSITION", 0.0f, 1.0f, 0.35f, "", 0},
    {"size", "SIZE", 0.0f, 1.0f, 0.5f, "", 0},
    {"pitch", "PITCH", -48.0f, 48.0f, 0.0f, "st", 0},
    {"density", "DENSITY", 0.0f, 1.0f, 0.55f, "", 0},
    {"texture", "TEXTURE", 0.0f, 1.0f, 0.45f, "", 0},
    {"dryWet", "DRY/WET", 0.0f, 1.0f, 0.8f, "", 0},
    {"spread", "SPREAD", 0.0f, 1.0f, 0.5f, "", 0},
    {"feedback", "FEEDBACK", 0.0f, 1.0f, 0.1f, "", 0},
    {"reverb", "REVERB", 0.0f, 1.0f, 0.15f, "", 0},
    {"freeze", "FREEZE", 0.0f, 1.0f, 0.0f, "", 0},
    {"quality", "QUALITY", 0.0f, 3.0f, 0.0f, "", 0},
};

// 54 fold-chamber "FOLD CHAMBER"
constinit const PortSpec foldChamberPorts[6] = {
    {"signal", "SIGNAL", in, SignalKind::audio, 0},
    {"foldCv", "FOLD CV", in, SignalKind::cv, 1},
    {"biasCv", "BIAS CV", in, SignalKind::cv, 2},
    {"symmetryCv", "SYM CV", in, SignalKind::cv, 3},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"residue", "RESIDUE", out, SignalKind::audio, 1},
};
// The inputs foldCv, biasCv and symmetryCv have the numbers 1, 2 and 3, and so do their
// parameters, but only because drive and signal each take place 0. A row inserted in one list
// breaks the match. drive goes from a quarter to four times, so 1.0 is midway in ratio terms.
constinit const ParameterSpec foldChamberParameters[6] = {
    {"drive", "DRIVE", 0.25f, 4.0f, 1.0f, "x", 1},
    {"fold", "FOLD", 0.0f, 1.0f, 0.35f, "", 0},
    {"bias", "BIAS", -5.0f, 5.0f, 0.0f, "V", 0},
    {"symmetry", "SYMMETRY", -1.0f, 1.0f, 0.0f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 61 harmonic-press "HARMONIC PRESS"
constinit const PortSpec harmonicPressPorts[7] = {
    {"signal", "SIGNAL", in, SignalKind::audio, 0},
    {"driveCv", "DRIVE CV", in, SignalKind::cv, 1},
    {"symmetryCv", "SYM CV", in, SignalKind::cv, 2},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"odd", "ODD", out, SignalKind::audio, 1},
    {"even", "EVEN", out, SignalKind::audio, 2},
    {"residue", "RESIDUE", out, SignalKind::audio, 3},
};
// The odd and even outputs are 1 and 2, while their levels are at positions 2 and 3, so the
// numbers are one apart. The defaults favour odd, at 1.0 against 0.35 for even. drive reaches 8
// times here, double the upper limit in fold-chamber, though both start at 0.25.
constinit const ParameterSpec harmonicPressParameters[6] = {
    {"drive", "DRIVE", 0.25f, 8.0f, 1.0f, "x", 1},
    {"symmetry", "SYMMETRY", -1.0f, 1.0f, 0.0f, "", 0},
    {"oddLevel", "ODD LEVEL", 0.0f, 1.0f, 1.0f, "", 0},
    {"evenLevel", "EVEN LEVEL", 0.0f, 1.0f, 0.35f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 63 raster-mill "RASTER MILL"
constinit const PortSpec rasterMillPorts[7] = {
    {"signal", "SIGNAL", in, SignalKind::audio, 0},
    {"rateCv", "RATE CV", in, SignalKind::cv, 1},
    {"bitsCv", "BITS CV", in, SignalKind::cv, 2},
    {"reset", "RESET", in, SignalKind::gate, 3},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"residue", "RESIDUE", out, SignalKind::audio, 1},
    {"tick", "TICK", out, SignalKind::gate, 2},
};
// The two depth rows are in the opposite order to their inputs: bitsDepth comes before rateDepth,
// while rateCv is input 1 and bitsCv input 2. Pair them by id. A word of n bits has 2 to the power
// n levels, so the limits of 2 and 16 mean 4 and 65536 levels, and the default of 12 means 4096.
// division starts at 1, so it can never be zero as a divisor.
constinit const ParameterSpec rasterMillParameters[6] = {
    {"bits", "BITS", 2.0f, 16.0f, 12.0f, "bit", 0},
    {"division", "DIVISION", 1.0f, 64.0f, 4.0f, "x", 1},
    {"bitsDepth", "BITS CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"rateDepth", "RATE CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 77 undertone-array "UNDERTONE ARRAY"
constinit const PortSpec undertoneArrayPorts[9] = {
    {"signal", "SIGNAL", in, SignalKind::audio, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"thresholdCv", "THRESH CV", in, SignalKind::cv, 2},
    {"divide2", "/2", out, SignalKind::audio, 0},
    {"divide3", "/3", out, SignalKind::audio, 1},
    {"divide4", "/4", out, SignalKind::audio, 2},
    {"divide5", "/5", out, SignalKind::audio, 3},
    {"mix", "MIX", out, SignalKind::audio, 4},
    {"edge", "EDGE", out, SignalKind::gate, 5},
};
constinit const ParameterSpec undertoneArrayParameters[8] = {
    {"threshold", "THRESHOLD", -5.0f, 5.0f, 0.0f, "V", 0},
    {"hysteresis", "HYSTERESIS", 0.01f, 2.0f, 0.12f, "V", 1},
    {"level2", "/2 LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
    {"level3", "/3 LEVEL", 0.0f, 1.0f, 0.55f, "", 0},
    {"level4", "/4 LEVEL", 0.0f, 1.0f, 0.35f, "", 0},
    {"level5", "/5 LEVEL", 0.0f, 1.0f, 0.2f, "", 0},
    {"dry", "DRY", 0.0f, 1.0f, 0.15f, "", 0},
    {"level", "MIX LEVEL", 0.0f, 1.0f, 0.75f, "", 0},
};

// 78 phase-canopy "PHASE CANOPY"
constinit const PortSpec phaseCanopyPorts[9] = {
    {"left", "LEFT", in, SignalKind::audio, 0},
    {"right", "RIGHT", in, SignalKind::audio, 1},
    {"rateCv", "RATE CV", in, SignalKind::cv, 2},
    {"depthCv", "DEPTH CV", in, SignalKind::cv, 3},
    {"feedbackCv", "FDBK CV", in, SignalKind::cv, 4},
    {"reset", "RESET", in, SignalKind::gate, 5},
    {"leftOut", "LEFT", out, SignalKind::audio, 0},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1},
    {"wet", "WET", out, SignalKind::audio, 2},
};
// feedback stops at 0.95 in both directions: a loop with a gain of 1 or more would not die away.
// centre is in hertz but span is in octaves, so span acts as a ratio; two octaves is a factor of
// 4. stages starts at 1, so the chain cannot be empty, and it defaults to its upper limit of 6.
constinit const ParameterSpec phaseCanopyParameters[9] = {
    {"rate", "RATE", 0.01f, 20.0f, 0.32f, "Hz", 1},
    {"depth", "DEPTH", 0.0f, 1.0f, 0.72f, "", 0},
    {"centre", "CENTRE", 80.0f, 4000.0f, 720.0f, "Hz", 1},
    {"span", "SPAN", 0.0f, 4.0f, 2.2f, "oct", 0},
    {"feedback", "FEEDBACK", -0.95f, 0.95f, 0.28f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 0.5f, "", 0},
    {"stereo", "STEREO", 0.0f, 1.0f, 0.42f, "", 0},
    {"stages", "STAGES", 1.0f, 6.0f, 6.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 88 sideband-weave "SIDEBAND WEAVE"
constinit const PortSpec sidebandWeavePorts[10] = {
    {"left", "LEFT", in, SignalKind::audio, 0},
    {"right", "RIGHT", in, SignalKind::audio, 1},
    {"shiftCv", "SHIFT CV", in, SignalKind::cv, 2},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 3},
    {"regenCv", "REGEN CV", in, SignalKind::cv, 4},
    {"reset", "RESET", in, SignalKind::gate, 5},
    {"leftPlus", "PLUS L", out, SignalKind::audio, 0},
    {"rightPlus", "PLUS R", out, SignalKind::audio, 1},
    {"leftMinus", "MINUS L", out, SignalKind::audio, 2},
    {"rightMinus", "MINUS R", out, SignalKind::audio, 3},
};
// shift, fine and spread are all in hertz, so they can be added without conversion. shiftCvDepth
// is in hertz per volt: at its default of 100, an input of 5 V stands for 500 Hz. Its limits are
// signed, so a rising voltage can also lower the shift. regeneration stays within 0.85 either way,
// below unity.
constinit const ParameterSpec sidebandWeaveParameters[8] = {
    {"shift", "SHIFT", -2000.0f, 2000.0f, 30.0f, "Hz", 0},
    {"fine", "FINE", -10.0f, 10.0f, 0.0f, "Hz", 0},
    {"spread", "SPREAD", -250.0f, 250.0f, 2.0f, "Hz", 0},
    {"shiftCvDepth", "SHIFT CV", -400.0f, 400.0f, 100.0f, "Hz/V", 0},
    {"regeneration", "REGEN", -0.85f, 0.85f, 0.0f, "", 0},
    {"damping", "DAMP", 200.0f, 16000.0f, 8000.0f, "Hz", 1},
    {"mix", "MIX", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 90 grain-citadel "GRAIN CITADEL"
constinit const PortSpec grainCitadelPorts[19] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"inVca", "IN VCA", in, SignalKind::cv, 2},
    {"outVca", "OUT VCA", in, SignalKind::cv, 3},
    {"hold", "HOLD", in, SignalKind::gate, 4},
    {"trigger", "TRIG", in, SignalKind::gate, 5},
    {"vOct", "V/OCT", in, SignalKind::pitch, 6},
    {"aux", "AUX", in, SignalKind::cv, 7},
    {"posiCv", "POSI", in, SignalKind::cv, 8},
    {"sizeCv", "SIZE", in, SignalKind::cv, 9},
    {"pitchCv", "PITCH", in, SignalKind::cv, 10},
    {"densCv", "DENS", in, SignalKind::cv, 11},
    {"shapeCv", "SHAPE", in, SignalKind::cv, 12},
    {"fdbkCv", "FDBK", in, SignalKind::cv, 13},
    {"panCv", "PAN", in, SignalKind::cv, 14},
    {"mixCv", "MIX", in, SignalKind::cv, 15},
    {"spaceCv", "SPACE", in, SignalKind::cv, 16},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
};
// The depth rows at 11 to 19 follow the control inputs, not the main values. An input from 8 to 16
// has its depth at index + 3, so panCv, input 14, uses position 17. From the main value the step
// varies, because inputGain and outputGain have no depth row: position to shape add 11, feedback
// to space add 10. Labels such as SIZE and MIX appear twice, so use the id to tell a value from
// its depth. hold and trigger are gate inputs as well as parameters.
constinit const ParameterSpec grainCitadelParameters[32] = {
    {"position", "POSITION", 0.0f, 1.0f, 0.35f, "", 0},
    {"size", "SIZE", 0.0f, 1.0f, 0.5f, "", 0},
    {"pitch", "PITCH", -48.0f, 48.0f, 0.0f, "st", 0},
    {"density", "DENSITY", 0.0f, 1.0f, 0.55f, "", 0},
    {"shape", "SHAPE", 0.0f, 1.0f, 0.45f, "", 0},
    {"inputGain", "IN", 0.0f, 2.0f, 1.0f, "", 0},
    {"feedback", "FDBK", 0.0f, 1.0f, 0.1f, "", 0},
    {"pan", "PAN", 0.0f, 1.0f, 0.5f, "", 0},
    {"mix", "MIX", 0.0f, 1.0f, 0.8f, "", 0},
    {"space", "SPACE", 0.0f, 1.0f, 0.15f, "", 0},
    {"outputGain", "OUT", 0.0f, 2.0f, 1.0f, "", 0},
    {"positionDepth", "POSI", -1.0f, 1.0f, 0.0f, "", 0},
    {"sizeDepth", "SIZE", -1.0f, 1.0f, 0.0f, "", 0},
    {"pitchDepth", "PITCH", -1.0f, 1.0f, 0.0f, "", 0},
    {"densityDepth", "DENS", -1.0f, 1.0f, 0.0f, "", 0},
    {"shapeDepth", "SHAPE", -1.0f, 1.0f, 0.0f, "", 0},
    {"feedbackDepth", "FDBK", -1.0f, 1.0f, 0.0f, "", 0},
    {"panDepth", "PAN", -1.0f, 1.0f, 0.0f, "", 0},
    {"mixDepth", "MIX", -1.0f, 1.0f, 0.0f, "", 0},
    {"spaceDepth", "SPACE", -1.0f, 1.0f, 0.0f, "", 0},
    {"time", "TIME", 0.0f, 3.0f, 0.0f, "", 0},
    {"mode", "MODE", 0.0f, 3.0f, 0.0f, "", 0},
    {"hold", "HOLD", 0.0f, 1.0f, 0.0f, "", 0},
    {"trigger", "TRIG", 0.0f, 1.0f, 0.0f, "", 0},
    {"inputMute", "IN MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"outputMute", "OUT MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"bank", "BANK", 0.0f, 3.0f, 0.0f, "", 0},
    {"save", "SAVE", 0.0f, 1.0f, 0.0f, "", 0},
    {"reload", "RELOAD", 0.0f, 1.0f, 0.0f, "", 0},
    {"randomRate", "RND RATE", 1.0f, 100.0f, 1.0f, "Hz", 1},
    {"randomEnable", "RANDOM", 0.0f, 1.0f, 1.0f, "", 0},
    {"saveArm", "SAVE ARM", 0.0f, 1.0f, 0.0f, "", 0},
};

// 91 echo-atlas "ECHO ATLAS"
constinit const PortSpec echoAtlasPorts[16] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"timeCv", "TIME CV", in, SignalKind::cv, 2},
    {"feedbackCv", "FDBK CV", in, SignalKind::cv, 3},
    {"mixCv", "MIX CV", in, SignalKind::cv, 4},
    {"clock", "CLOCK", in, SignalKind::gate, 5},
    {"freeze", "FREEZE", in, SignalKind::gate, 6},
    {"clear", "CLEAR", in, SignalKind::gate, 7},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"wetLeft", "WET L", out, SignalKind::audio, 2, mono},
    {"wetRight", "WET R", out, SignalKind::audio, 3, mono},
    {"head1", "HEAD 1", out, SignalKind::audio, 4, mono},
    {"head2", "HEAD 2", out, SignalKind::audio, 5, mono},
    {"head3", "HEAD 3", out, SignalKind::audio, 6, mono},
    {"head4", "HEAD 4", out, SignalKind::audio, 7, mono},
};
// Head n has its level at position 7 + n and its output at 3 + n, so head 2 uses 9 and 5, and the
// same id names both. feedback goes up to 1.05, above unity, where repeats can grow instead of
// fading, so do not assume a loop gain below 1. timeCvDepth is in seconds per volt: 0.02 with 5 V
// makes 0.1 s, against a default time of 0.375 s. wow is in milliseconds.
constinit const ParameterSpec echoAtlasParameters[16] = {
    {"time", "TIME", 0.02f, 2.0f, 0.375f, "s", 1},
    {"feedback", "FEEDBACK", 0.0f, 1.05f, 0.42f, "", 0},
    {"tone", "TONE", 150.0f, 18000.0f, 4800.0f, "Hz", 1},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"wow", "WOW", 0.0f, 8.0f, 0.6f, "ms", 0},
    {"rate", "WOW RATE", 0.02f, 5.0f, 0.21f, "Hz", 1},
    {"crossfeed", "CROSSFEED", 0.0f, 1.0f, 0.65f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.4f, "", 0},
    {"head1", "HEAD 1", 0.0f, 1.0f, 0.7f, "", 0},
    {"head2", "HEAD 2", 0.0f, 1.0f, 0.4f, "", 0},
    {"head3", "HEAD 3", 0.0f, 1.0f, 0.3f, "", 0},
    {"head4", "HEAD 4", 0.0f, 1.0f, 0.55f, "", 0},
    {"spacing", "SPACING", 0.0f, 1.0f, 0.3f, "", 0},
    {"timeCvDepth", "TIME CV", -0.25f, 0.25f, 0.02f, "s/V", 0},
    {"clockDivision", "CLOCK DIV", 0.0f, 7.0f, 2.0f, "", 0},
    {"freeze", "FREEZE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 92 aether-vault "AETHER VAULT"
constinit const PortSpec aetherVaultPorts[11] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"sizeCv", "SIZE CV", in, SignalKind::cv, 2},
    {"decayCv", "DECAY CV", in, SignalKind::cv, 3},
    {"mixCv", "MIX CV", in, SignalKind::cv, 4},
    {"freeze", "FREEZE", in, SignalKind::gate, 5},
    {"clear", "CLEAR", in, SignalKind::gate, 6},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"wetLeft", "WET L", out, SignalKind::audio, 2, mono},
    {"wetRight", "WET R", out, SignalKind::audio, 3, mono},
};
// Times use two units: predelay and decay are in seconds, modDepth in milliseconds. The defaults
// 0.025 s and 0.65 ms are therefore 25 ms and 0.65 ms, and need a common unit before they are
// combined. The limits of damping and lowCut overlap between 150 and 1500 Hz, so neither can be
// assumed to be the higher one. freeze is also gate input 5.
constinit const ParameterSpec aetherVaultParameters[12] = {
    {"predelay", "PREDELAY", 0.0f, 0.2f, 0.025f, "s", 0},
    {"size", "SIZE", 0.4f, 2.4f, 1.0f, "", 0},
    {"decay", "DECAY", 0.2f, 30.0f, 4.5f, "s", 1},
    {"damping", "DAMPING", 150.0f, 18000.0f, 6500.0f, "Hz", 1},
    {"lowCut", "LOW CUT", 20.0f, 1500.0f, 120.0f, "Hz", 1},
    {"modDepth", "MOD DEPTH", 0.0f, 4.0f, 0.65f, "ms", 0},
    {"modRate", "MOD RATE", 0.02f, 3.0f, 0.21f, "Hz", 1},
    {"diffusion", "DIFFUSION", 0.0f, 1.0f, 0.65f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.4f, "", 0},
    {"width", "WIDTH", 0.0f, 2.0f, 1.15f, "", 0},
    {"level", "WET LEVEL", 0.0f, 1.5f, 0.7f, "", 0},
    {"freeze", "FREEZE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 93 triad-furnace "TRIAD FURNACE"
constinit const PortSpec triadFurnacePorts[11] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"driveCv", "DRIVE CV", in, SignalKind::cv, 2},
    {"tiltCv", "TILT CV", in, SignalKind::cv, 3},
    {"mixCv", "MIX CV", in, SignalKind::cv, 4},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 5},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"lowEnv", "LOW ENV", out, SignalKind::cv, 2, mono},
    {"midEnv", "MID ENV", out, SignalKind::cv, 3, mono},
    {"highEnv", "HIGH ENV", out, SignalKind::cv, 4, mono},
};
// lowSplit ends at 1000 Hz and highSplit begins at 1500 Hz, so at any setting the low split stays
// below the high one and the three bands keep their order; widening either range could break that.
// Levels are in decibels and need converting to gains: -18 dB is about 0.126, 12 dB about 3.98,
// and the default output of -3 dB about 0.71. The envelope outputs come after the stereo pair, at
// 2 to 4.
constinit const ParameterSpec triadFurnaceParameters[13] = {
    {"lowDrive", "LOW DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"midDrive", "MID DRIVE", 0.0f, 1.0f, 0.35f, "", 0},
    {"highDrive", "HIGH DRIVE", 0.0f, 1.0f, 0.2f, "", 0},
    {"lowLevel", "LOW LEVEL", -18.0f, 12.0f, 0.0f, "dB", 0},
    {"midLevel", "MID LEVEL", -18.0f, 12.0f, 0.0f, "dB", 0},
    {"highLevel", "HIGH LEVEL", -18.0f, 12.0f, 0.0f, "dB", 0},
    {"lowSplit", "LOW SPLIT", 80.0f, 1000.0f, 250.0f, "Hz", 1},
    {"highSplit", "HIGH SPLIT", 1500.0f, 12000.0f, 3500.0f, "Hz", 1},
    {"bias", "ASYMMETRY", -0.5f, 0.5f, 0.0f, "", 0},
    {"width", "WIDTH", 0.0f, 2.0f, 1.0f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.65f, "", 0},
    {"output", "OUTPUT", -18.0f, 6.0f, -3.0f, "dB", 0},
    {"style", "STYLE", 0.0f, 2.0f, 0.0f, "", 0},
};

// 94 chrome-current "CHROME CURRENT"
constinit const PortSpec chromeCurrentPorts[12] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"rateCv", "RATE CV", in, SignalKind::cv, 2},
    {"depthCv", "DELAY CV", in, SignalKind::cv, 3},
    {"characterCv", "FDBK CV", in, SignalKind::cv, 4},
    {"mixCv", "MIX CV", in, SignalKind::cv, 5},
    {"reset", "RESET", in, SignalKind::gate, 6},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"wetLeft", "WET L", out, SignalKind::audio, 2, mono},
    {"wetRight", "WET R", out, SignalKind::audio, 3, mono},
    {"motion", "MOTION", out, SignalKind::cv, 4, mono},
};
// This module, velvet-choir and drift-ensemble have ports with the same ids and indices, and only
// some labels differ: depthCv is shown as DELAY CV here, and characterCv as FDBK CV. Their
// parameter lists do not match in the same way, so positions must not be shared between them.
// depth has no unit, while delay is in milliseconds. feedback is held to 0.92 either way, below
// unity.
constinit const ParameterSpec chromeCurrentParameters[11] = {
    {"rate", "RATE", 0.01f, 10.0f, 0.18f, "Hz", 1},
    {"delay", "DELAY", 0.25f, 8.0f, 1.5f, "ms", 1},
    {"depth", "DEPTH", 0.0f, 1.0f, 0.7f, "", 0},
    {"feedback", "FEEDBACK", -0.92f, 0.92f, 0.45f, "", 0},
    {"tone", "COLOUR", 300.0f, 18000.0f, 6500.0f, "Hz", 1},
    {"stereo", "STEREO", 0.0f, 180.0f, 90.0f, "deg", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.5f, "", 0},
    {"lowCut", "LOW CUT", 20.0f, 1000.0f, 60.0f, "Hz", 1},
    {"shape", "LFO SHAPE", 0.0f, 1.0f, 0.0f, "", 0},
    {"polarity", "POLARITY", 0.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.5f, 1.0f, "", 0},
};

// 95 velvet-choir "VELVET CHOIR"
constinit const PortSpec velvetChoirPorts[12] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"rateCv", "RATE CV", in, SignalKind::cv, 2},
    {"depthCv", "DEPTH CV", in, SignalKind::cv, 3},
    {"characterCv", "FDBK CV", in, SignalKind::cv, 4},
    {"mixCv", "MIX CV", in, SignalKind::cv, 5},
    {"reset", "RESET", in, SignalKind::gate, 6},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"wetLeft", "WET L", out, SignalKind::audio, 2, mono},
    {"wetRight", "WET R", out, SignalKind::audio, 3, mono},
    {"motion", "MOTION", out, SignalKind::cv, 4, mono},
};
// depth is in milliseconds here, where chrome-current has a plain 0 to 1 value at the same
// position 2. Each row is limited alone, so a delay of 2 ms with a depth of 8 ms is allowed, and
// code that swings the delay around its centre has to handle a result below zero. voices starts at
// 1, so there is always a voice, and feedback stops at 0.6.
constinit const ParameterSpec velvetChoirParameters[11] = {
    {"rate", "RATE", 0.02f, 8.0f, 0.32f, "Hz", 1},
    {"delay", "DELAY", 2.0f, 35.0f, 12.0f, "ms", 1},
    {"depth", "DEPTH", 0.0f, 8.0f, 2.5f, "ms", 0},
    {"voices", "VOICES", 1.0f, 4.0f, 4.0f, "", 0},
    {"spread", "SPREAD", 0.0f, 1.0f, 0.75f, "", 0},
    {"tone", "TONE", 500.0f, 18000.0f, 12000.0f, "Hz", 1},
    {"feedback", "FEEDBACK", 0.0f, 0.6f, 0.08f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 0.45f, "", 0},
    {"width", "WIDTH", 0.0f, 2.0f, 1.2f, "", 0},
    {"level", "LEVEL", 0.0f, 1.5f, 1.0f, "", 0},
    {"wander", "WANDER", 0.0f, 1.0f, 0.2f, "", 0},
};

// 96 drift-ensemble "DRIFT ENSEMBLE"
constinit const PortSpec driftEnsemblePorts[12] = {
    {"left", "LEFT", in, SignalKind::audio, 0, firstChannel},
    {"right", "RIGHT", in, SignalKind::audio, 1, firstChannel},
    {"rateCv", "RATE CV", in, SignalKind::cv, 2},
    {"depthCv", "DEPTH CV", in, SignalKind::cv, 3},
    {"characterCv", "BLEND CV", in, SignalKind::cv, 4},
    {"mixCv", "MIX CV", in, SignalKind::cv, 5},
    {"reset", "RESET", in, SignalKind::gate, 6},
    {"leftOut", "LEFT", out, SignalKind::audio, 0, mono},
    {"rightOut", "RIGHT", out, SignalKind::audio, 1, mono},
    {"wetLeft", "WET L", out, SignalKind::audio, 2, mono},
    {"wetRight", "WET R", out, SignalKind::audio, 3, mono},
    {"motion", "MOTION", out, SignalKind::cv, 4, mono},
};
// depth comes before delay, at positions 1 and 2, the reverse of chrome-current and velvet-choir,
// so code copied from either would swap the two. tone is last, at 9, and level is at 8.
// characterCv is labelled BLEND CV here. mix defaults to 1.0, where the two sister modules start
// near the middle, so this one starts at the top of its DRY / WET range.
constinit const ParameterSpec driftEnsembleParameters[10] = {
    {"rate", "RATE", 0.02f, 8.0f, 0.65f, "Hz", 1},
    {"depth", "DEPTH", 0.0f, 12.0f, 3.0f, "ms", 0},
    {"delay", "DELAY", 1.0f, 25.0f, 8.0f, "ms", 1},
    {"ensemble", "ENSEMBLE", 0.0f, 1.0f, 0.65f, "", 0},
    {"wander", "WANDER", 0.0f, 1.0f, 0.35f, "", 0},
    {"stereo", "STEREO", 0.0f, 180.0f, 120.0f, "deg", 0},
    {"shape", "LFO SHAPE", 0.0f, 1.0f, 0.2f, "", 0},
    {"mix", "DRY / WET", 0.0f, 1.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.5f, 1.0f, "", 0},
    {"tone", "TONE", 500.0f, 18000.0f, 14000.0f, "Hz", 1},
};

// ---------- OUTPUT ----------

// 7 audio-output "MAIN OUTPUT"
constinit const PortSpec audioOutputPorts[2] = {
    {"left", "LEFT", in, SignalKind::audio, 0, mixedDown},
    {"right", "RIGHT", in, SignalKind::audio, 1, mixedDown},
};
// level goes up to 1.5, a boost of about 3.5 dB if applied as a plain gain, while the default of
// 0.8 is about 2 dB of cut. Code after this gain therefore cannot assume that a signal which
// fitted before still fits. Both inputs are marked mixedDown, where the stereo effects above use
// firstChannel, and the table has no outputs.
constinit const ParameterSpec audioOutputParameters[2] = {
    {"level", "OUTPUT", 0.0f, 1.5f, 0.8f, "", 0},
    {"softClip", "SOFT CLIP", 0.0f, 1.0f, 0.2f, "", 0},
};

} // namespace kelto::morva::catalogTables
