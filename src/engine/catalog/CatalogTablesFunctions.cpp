// Port and parameter tables: envelopes, functions and sequencers.
// One list per module type; inputs come first, then outputs. Ports are addressed by
// (direction, index), parameters by their position in the list.

#include "engine/catalog/CatalogTables.h"

namespace kelto::morva::catalogTables
{

namespace
{
// Holds constant data only: pairs of arrays that describe a module type's jacks and adjustable
// values, with no functions or mutable state. Each port row gives an id, a label, a direction, a
// signal kind and an index that counts from zero separately for inputs and outputs; some outputs
// add a further entry such as mono, fixedCount or follows. Each parameter row gives an id, a
// label, a lower limit, an upper limit, a default, a unit and a final 0 or 1. constinit makes the
// compiler reject run-time initialisation, so the arrays are ready before dynamic initialisers
// run.
constexpr std::uint8_t in = portDirectionInput;
// Short names keep the port rows readable. The unnamed namespace gives both constants internal
// linkage, so another source file in this namespace can define its own in and out without a clash
// at link time.
constexpr std::uint8_t out = portDirectionOutput;
} // namespace

// ---------- ENVELOPE / FUNCTION ----------

// 6 adsr "CONTOUR"
constinit const PortSpec adsrPorts[4] = {
    {"gate", "GATE", in, SignalKind::gate, 0},
    {"retrigger", "RETRIG", in, SignalKind::gate, 1},
    {"envelope", "ENV", out, SignalKind::cv, 0},
    {"inverse", "INV", out, SignalKind::cv, 1},
};
// The array bound is written out, so an extra row fails to compile, but a dropped row compiles and
// leaves an empty entry at the end; change the count together with the rows. Inserting a row in
// the middle moves the later ones: sustain is at position 2 and release at 3, and code that uses
// those numbers would read the wrong value. The times start at 0.001 s, so no stage can be set to
// zero length, and release reaches 20 s where attack and decay stop at 10 s.
constinit const ParameterSpec adsrParameters[5] = {
    {"attack", "ATTACK", 0.001f, 10.0f, 0.02f, "s", 1},
    {"decay", "DECAY", 0.001f, 10.0f, 0.2f, "s", 1},
    {"sustain", "SUSTAIN", 0.0f, 1.0f, 0.72f, "", 0},
    {"release", "RELEASE", 0.001f, 20.0f, 0.45f, "s", 1},
    {"curve", "CURVE", -1.0f, 1.0f, 0.15f, "", 0},
};

// 14 tidal-function "TIDAL FUNCTION"
constinit const PortSpec tidalFunctionPorts[12] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"clock", "CLOCK", in, SignalKind::gate, 1},
    {"pitch", "V/OCT", in, SignalKind::pitch, 2},
    {"slopeCv", "SLOPE", in, SignalKind::cv, 3},
    {"shapeCv", "SHAPE", in, SignalKind::cv, 4},
    {"smoothCv", "SMOOTH", in, SignalKind::cv, 5},
    {"shiftCv", "SHIFT", in, SignalKind::cv, 6},
    {"levelCv", "LEVEL", in, SignalKind::cv, 7},
    {"out1", "OUT 1", out, SignalKind::cv, 0, mono},
    {"out2", "OUT 2", out, SignalKind::cv, 1, mono},
    {"out3", "OUT 3", out, SignalKind::cv, 2, mono},
    {"out4", "OUT 4", out, SignalKind::cv, 3, mono},
};
// A control input and the parameter of similar name do not share a number. slopeCv is input 3 but
// slope is position 4, the next three pairs keep that gap of one, and levelCv is input 7 while
// level is position 10. Each pairing therefore has to be spelled out by whoever reads both lists.
// mode, outputMode and range have whole-number limits, yet their rows look just like those of
// slope or shape, so nothing in the table itself forces a whole value. clockRatio defaults to 8,
// the middle of 0 to 16.
constinit const ParameterSpec tidalFunctionParameters[11] = {
    {"mode", "MODE", 0.0f, 2.0f, 1.0f, "", 0},
    {"outputMode", "OUTPUT MODE", 0.0f, 3.0f, 2.0f, "", 0},
    {"range", "RANGE", 0.0f, 1.0f, 0.0f, "", 0},
    {"rate", "RATE", 0.01f, 12000.0f, 1.0f, "Hz", 1},
    {"slope", "SLOPE", 0.0f, 1.0f, 0.5f, "", 0},
    {"shape", "SHAPE", 0.0f, 1.0f, 0.5f, "", 0},
    {"smoothness", "SMOOTHNESS", 0.0f, 1.0f, 0.5f, "", 0},
    {"shift", "SHIFT", 0.0f, 1.0f, 0.5f, "", 0},
    {"pitchAmount", "V/OCT AMOUNT", -2.0f, 2.0f, 1.0f, "", 0},
    {"clockRatio", "CLOCK RATIO", 0.0f, 16.0f, 8.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 24 arc-weaver "ARC WEAVER"
constinit const PortSpec arcWeaverPorts[14] = {
    {"triggerA", "A TRIG", in, SignalKind::gate, 0},
    {"signalA", "A IN", in, SignalKind::cv, 1},
    {"timeCvA", "A TIME", in, SignalKind::cv, 4},
    {"triggerB", "B TRIG", in, SignalKind::gate, 2},
    {"signalB", "B IN", in, SignalKind::cv, 3},
    {"timeCvB", "B TIME", in, SignalKind::cv, 5},
    {"functionA", "A", out, SignalKind::cv, 0, follows("triggerA signalA triggerB signalB")},
    {"endA", "A END", out, SignalKind::gate, 1, follows("triggerA signalA triggerB signalB")},
    {"functionB", "B", out, SignalKind::cv, 2, follows("triggerA signalA triggerB signalB")},
    {"endB", "B END", out, SignalKind::gate, 3, follows("triggerA signalA triggerB signalB")},
    {"sum", "SUM", out, SignalKind::cv, 4, follows("triggerA signalA triggerB signalB")},
    {"logic", "LOGIC", out, SignalKind::cv, 5, follows("triggerA signalA triggerB signalB")},
    {"minimum", "MIN", out, SignalKind::cv, 6, follows("triggerA signalA triggerB signalB")},
    {"maximum", "MAX", out, SignalKind::cv, 7, follows("triggerA signalA triggerB signalB")},
};
// Row order and port index differ in the ports above: timeCvA is the third row but input 4, while
// triggerB is the fourth row and input 2. Take the index from the field and do not count rows. The
// follows strings name input ids from the same table, separated by spaces, so renaming triggerA or
// signalA means editing those strings as well. In the parameters, side A fills positions 0 to 4,
// side B fills 5 to 9 in the same order, and the shared values start at 10.
constinit const ParameterSpec arcWeaverParameters[16] = {
    {"riseA", "A RISE", 0.001f, 10.0f, 0.05f, "s", 1},
    {"fallA", "A FALL", 0.001f, 10.0f, 0.25f, "s", 1},
    {"curveA", "A CURVE", -1.0f, 1.0f, 0.0f, "", 0},
    {"modeA", "A MODE", 0.0f, 3.0f, 0.0f, "", 0},
    {"levelA", "A LEVEL", -1.0f, 1.0f, 1.0f, "", 0},
    {"riseB", "B RISE", 0.001f, 10.0f, 0.12f, "s", 1},
    {"fallB", "B FALL", 0.001f, 10.0f, 0.4f, "s", 1},
    {"curveB", "B CURVE", -1.0f, 1.0f, -0.2f, "", 0},
    {"modeB", "B MODE", 0.0f, 3.0f, 1.0f, "", 0},
    {"levelB", "B LEVEL", -1.0f, 1.0f, 1.0f, "", 0},
    {"mixA", "A MIX", -1.0f, 1.0f, 0.5f, "", 0},
    {"mixB", "B MIX", -1.0f, 1.0f, 0.5f, "", 0},
    {"logic", "LOGIC", -1.0f, 1.0f, 0.0f, "", 0},
    {"offset", "OFFSET", -5.0f, 5.0f, 0.0f, "V", 0},
    {"timeCvA", "A TIME CV", -1.0f, 1.0f, 0.0f, "", 0},
    {"timeCvB", "B TIME CV", -1.0f, 1.0f, 0.0f, "", 0},
};

// 50 waypoint-function "WAYPOINT FUNCTION"
constinit const PortSpec waypointFunctionPorts[12] = {
    {"trigger", "TRIG", in, SignalKind::gate, 0},
    {"gate", "GATE", in, SignalKind::gate, 1},
    {"timeCv", "TIME CV", in, SignalKind::cv, 2},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 3},
    {"reset", "RESET", in, SignalKind::gate, 4},
    {"output", "OUT", out, SignalKind::cv, 0},
    {"negative", "NEG", out, SignalKind::cv, 1},
    {"stage1", "STAGE 1", out, SignalKind::gate, 2},
    {"stage2", "STAGE 2", out, SignalKind::gate, 3},
    {"stage3", "STAGE 3", out, SignalKind::gate, 4},
    {"stage4", "STAGE 4", out, SignalKind::gate, 5},
    {"end", "END", out, SignalKind::gate, 6},
};
constinit const ParameterSpec waypointFunctionParameters[11] = {
    {"globalTime", "GLOBAL", 0.25f, 4.0f, 1.0f, "x", 1},
    {"curve", "CURVE", -1.0f, 1.0f, 0.0f, "", 0},
    {"mode", "MODE", 0.0f, 2.0f, 0.0f, "", 0},
    {"time1", "TIME 1", 0.005f, 10.0f, 0.08f, "s", 1},
    {"level1", "LEVEL 1", -10.0f, 10.0f, 8.0f, "V", 0},
    {"time2", "TIME 2", 0.005f, 10.0f, 0.18f, "s", 1},
    {"level2", "LEVEL 2", -10.0f, 10.0f, 3.0f, "V", 0},
    {"time3", "TIME 3", 0.005f, 10.0f, 0.32f, "s", 1},
    {"level3", "LEVEL 3", -10.0f, 10.0f, 6.0f, "V", 0},
    {"time4", "TIME 4", 0.005f, 10.0f, 0.42f, "s", 1},
    {"level4", "LEVEL 4", -10.0f, 10.0f, 0.0f, "V", 0},
};

// 56 dynamic-trace "DYNAMIC TRACE"
constinit const PortSpec dynamicTracePorts[5] = {
    {"signal", "SIGNAL", in, SignalKind::audio, 0},
    {"thresholdCv", "THRESH CV", in, SignalKind::cv, 1},
    {"envelope", "ENV", out, SignalKind::cv, 0},
    {"gate", "GATE", out, SignalKind::gate, 1},
    {"inverse", "INV ENV", out, SignalKind::cv, 2},
};
// Output order differs from adsr: here the gate is output 1 and the inverse is output 2, while
// adsr has its inverse at output 1, so output numbers cannot be carried over between the two. Of
// the four parameters, threshold alone has a matching control input, thresholdCv. Its lower limit
// is 0 V, while attack, release and gain have lower limits above zero and so cannot be set to
// nothing.
constinit const ParameterSpec dynamicTraceParameters[4] = {
    {"attack", "ATTACK", 0.001f, 1.0f, 0.012f, "s", 1},
    {"release", "RELEASE", 0.005f, 5.0f, 0.18f, "s", 1},
    {"gain", "GAIN", 0.1f, 4.0f, 1.0f, "x", 1},
    {"threshold", "THRESHOLD", 0.0f, 10.0f, 2.0f, "V", 0},
};

// 57 transient-quartet "TRANSIENT QUARTET"
constinit const PortSpec transientQuartetPorts[20] = {
    {"triggerA", "A TRIG", in, SignalKind::gate, 0},
    {"signalA", "A IN", in, SignalKind::audio, 1},
    {"decayCvA", "A DEC CV", in, SignalKind::cv, 2},
    {"triggerB", "B TRIG", in, SignalKind::gate, 3},
    {"signalB", "B IN", in, SignalKind::audio, 4},
    {"decayCvB", "B DEC CV", in, SignalKind::cv, 5},
    {"triggerC", "C TRIG", in, SignalKind::gate, 6},
    {"signalC", "C IN", in, SignalKind::audio, 7},
    {"decayCvC", "C DEC CV", in, SignalKind::cv, 8},
    {"triggerD", "D TRIG", in, SignalKind::gate, 9},
    {"signalD", "D IN", in, SignalKind::audio, 10},
    {"decayCvD", "D DEC CV", in, SignalKind::cv, 11},
    {"envelopeA", "A ENV", out, SignalKind::cv, 0, follows("triggerA signalA decayCvA")},
    {"outputA", "A OUT", out, SignalKind::audio, 1, follows("triggerA signalA decayCvA")},
    {"envelopeB", "B ENV", out, SignalKind::cv, 2, follows("triggerB signalB decayCvB")},
    {"outputB", "B OUT", out, SignalKind::audio, 3, follows("triggerB signalB decayCvB")},
    {"envelopeC", "C ENV", out, SignalKind::cv, 4, follows("triggerC signalC decayCvC")},
    {"outputC", "C OUT", out, SignalKind::audio, 5, follows("triggerC signalC decayCvC")},
    {"envelopeD", "D ENV", out, SignalKind::cv, 6, follows("triggerD signalD decayCvD")},
    {"outputD", "D OUT", out, SignalKind::audio, 7, follows("triggerD signalD decayCvD")},
};
// Four channels repeat the same block, but the block size depends on the list: 4 parameters, 3
// inputs and 2 outputs per channel. Counting A as 0, channel C is 2, so its parameters start at 2
// * 4 = 8, its inputs at 2 * 3 = 6 and its outputs at 2 * 2 = 4. Keep the order attack, decay,
// shape, level in each block, or that arithmetic breaks. Each follows string names inputs of its
// own channel only, including the decay input. Attack and decay defaults grow from A to D.
constinit const ParameterSpec transientQuartetParameters[16] = {
    {"attackA", "A ATTACK", 0.001f, 2.0f, 0.005f, "s", 1},
    {"decayA", "A DECAY", 0.005f, 8.0f, 0.25f, "s", 1},
    {"shapeA", "A SHAPE", -1.0f, 1.0f, 0.0f, "", 0},
    {"levelA", "A LEVEL", 0.0f, 1.0f, 1.0f, "", 0},
    {"attackB", "B ATTACK", 0.001f, 2.0f, 0.012f, "s", 1},
    {"decayB", "B DECAY", 0.005f, 8.0f, 0.4f, "s", 1},
    {"shapeB", "B SHAPE", -1.0f, 1.0f, 0.15f, "", 0},
    {"levelB", "B LEVEL", 0.0f, 1.0f, 1.0f, "", 0},
    {"attackC", "C ATTACK", 0.001f, 2.0f, 0.025f, "s", 1},
    {"decayC", "C DECAY", 0.005f, 8.0f, 0.7f, "s", 1},
    {"shapeC", "C SHAPE", -1.0f, 1.0f, -0.15f, "", 0},
    {"levelC", "C LEVEL", 0.0f, 1.0f, 1.0f, "", 0},
    {"attackD", "D ATTACK", 0.001f, 2.0f, 0.05f, "s", 1},
    {"decayD", "D DECAY", 0.005f, 8.0f, 1.2f, "s", 1},
    {"shapeD", "D SHAPE", -1.0f, 1.0f, 0.3f, "", 0},
    {"levelD", "D LEVEL", 0.0f, 1.0f, 1.0f, "", 0},
};

// 66 contour-bank "CONTOUR BANK"
constinit const PortSpec contourBankPorts[16] = {
    {"gateA", "A GATE", in, SignalKind::gate, 0},
    {"retriggerA", "A RETRIG", in, SignalKind::gate, 1},
    {"gateB", "B GATE", in, SignalKind::gate, 2},
    {"retriggerB", "B RETRIG", in, SignalKind::gate, 3},
    {"gateC", "C GATE", in, SignalKind::gate, 4},
    {"retriggerC", "C RETRIG", in, SignalKind::gate, 5},
    {"gateD", "D GATE", in, SignalKind::gate, 6},
    {"retriggerD", "D RETRIG", in, SignalKind::gate, 7},
    {"envelopeA", "A ENV", out, SignalKind::cv, 0, follows("gateA retriggerA")},
    {"inverseA", "A INV", out, SignalKind::cv, 1, follows("gateA retriggerA")},
    {"envelopeB", "B ENV", out, SignalKind::cv, 2, follows("gateB retriggerB")},
    {"inverseB", "B INV", out, SignalKind::cv, 3, follows("gateB retriggerB")},
    {"envelopeC", "C ENV", out, SignalKind::cv, 4, follows("gateC retriggerC")},
    {"inverseC", "C INV", out, SignalKind::cv, 5, follows("gateC retriggerC")},
    {"envelopeD", "D ENV", out, SignalKind::cv, 6, follows("gateD retriggerD")},
    {"inverseD", "D INV", out, SignalKind::cv, 7, follows("gateD retriggerD")},
};
constinit const ParameterSpec contourBankParameters[20] = {
    {"attackA", "A ATTACK", 0.001f, 10.0f, 0.02f, "s", 1},
    {"decayA", "A DECAY", 0.001f, 10.0f, 0.2f, "s", 1},
    {"sustainA", "A SUSTAIN", 0.0f, 1.0f, 0.72f, "", 0},
    {"releaseA", "A RELEASE", 0.001f, 20.0f, 0.45f, "s", 1},
    {"curveA", "A CURVE", -1.0f, 1.0f, 0.0f, "", 0},
    {"attackB", "B ATTACK", 0.001f, 10.0f, 0.04f, "s", 1},
    {"decayB", "B DECAY", 0.001f, 10.0f, 0.3f, "s", 1},
    {"sustainB", "B SUSTAIN", 0.0f, 1.0f, 0.62f, "", 0},
    {"releaseB", "B RELEASE", 0.001f, 20.0f, 0.65f, "s", 1},
    {"curveB", "B CURVE", -1.0f, 1.0f, 0.1f, "", 0},
    {"attackC", "C ATTACK", 0.001f, 10.0f, 0.08f, "s", 1},
    {"decayC", "C DECAY", 0.001f, 10.0f, 0.45f, "s", 1},
    {"sustainC", "C SUSTAIN", 0.0f, 1.0f, 0.52f, "", 0},
    {"releaseC", "C RELEASE", 0.001f, 20.0f, 0.9f, "s", 1},
    {"curveC", "C CURVE", -1.0f, 1.0f, -0.1f, "", 0},
    {"attackD", "D ATTACK", 0.001f, 10.0f, 0.15f, "s", 1},
    {"decayD", "D DECAY", 0.001f, 10.0f, 0.7f, "s", 1},
    {"sustainD", "D SUSTAIN", 0.0f, 1.0f, 0.42f, "", 0},
    {"releaseD", "D RELEASE", 0.001f, 20.0f, 1.2f, "s", 1},
    {"curveD", "D CURVE", -1.0f, 1.0f, 0.2f, "", 0},
};

// 86 curve-atelier "CURVE ATELIER"
constinit const PortSpec curveAtelierPorts[25] = {
    {"reset", "RESET", in, SignalKind::gate, 0},
    {"triggerA", "A TRIG", in, SignalKind::gate, 1},
    {"timeA", "A TIME CV", in, SignalKind::cv, 2},
    {"warpA", "A WARP CV", in, SignalKind::cv, 3},
    {"triggerB", "B TRIG", in, SignalKind::gate, 4},
    {"timeB", "B TIME CV", in, SignalKind::cv, 5},
    {"warpB", "B WARP CV", in, SignalKind::cv, 6},
    {"triggerC", "C TRIG", in, SignalKind::gate, 7},
    {"timeC", "C TIME CV", in, SignalKind::cv, 8},
    {"warpC", "C WARP CV", in, SignalKind::cv, 9},
    {"triggerD", "D TRIG", in, SignalKind::gate, 10},
    {"timeD", "D TIME CV", in, SignalKind::cv, 11},
    {"warpD", "D WARP CV", in, SignalKind::cv, 12},
    {"envA", "A ENV", out, SignalKind::cv, 0},
    {"envB", "B ENV", out, SignalKind::cv, 1},
    {"envC", "C ENV", out, SignalKind::cv, 2},
    {"envD", "D ENV", out, SignalKind::cv, 3},
    {"inverseA", "A INV", out, SignalKind::cv, 4},
    {"inverseB", "B INV", out, SignalKind::cv, 5},
    {"inverseC", "C INV", out, SignalKind::cv, 6},
    {"inverseD", "D INV", out, SignalKind::cv, 7},
    {"endA", "A END", out, SignalKind::gate, 8},
    {"endB", "B END", out, SignalKind::gate, 9},
    {"endC", "C END", out, SignalKind::gate, 10},
    {"endD", "D END", out, SignalKind::gate, 11},
};
// Parameters come in blocks of 6 per channel: warpC is at 2 * 6 + 2 = 14. Ports use two other
// layouts. Inputs are grouped by channel after the common reset, so triggerC is input 1 + 2 * 3 =
// 7. Outputs are grouped by kind, with four envelopes, four inverses and four end gates, so
// inverseC is output 4 + 2 = 6. The ids timeA and warpA name both an input and a parameter, so an
// id alone does not identify one of them. The shape defaults are 0, 1, 2 and 3, a different one
// per channel.
constinit const ParameterSpec curveAtelierParameters[24] = {
    {"timeA", "A TIME", 0.002f, 120.0f, 1.0f, "s", 1},
    {"shapeA", "A SHAPE", 0.0f, 7.0f, 0.0f, "", 0},
    {"warpA", "A WARP", -1.0f, 1.0f, 0.0f, "", 0},
    {"bendA", "A BEND", -1.0f, 1.0f, 0.0f, "", 0},
    {"levelA", "A LEVEL", 0.0f, 10.0f, 10.0f, "V", 0},
    {"cycleA", "A CYCLE", 0.0f, 1.0f, 0.0f, "", 0},
    {"timeB", "B TIME", 0.002f, 120.0f, 1.5f, "s", 1},
    {"shapeB", "B SHAPE", 0.0f, 7.0f, 1.0f, "", 0},
    {"warpB", "B WARP", -1.0f, 1.0f, 0.0f, "", 0},
    {"bendB", "B BEND", -1.0f, 1.0f, 0.0f, "", 0},
    {"levelB", "B LEVEL", 0.0f, 10.0f, 10.0f, "V", 0},
    {"cycleB", "B CYCLE", 0.0f, 1.0f, 0.0f, "", 0},
    {"timeC", "C TIME", 0.002f, 120.0f, 2.0f, "s", 1},
    {"shapeC", "C SHAPE", 0.0f, 7.0f, 2.0f, "", 0},
    {"warpC", "C WARP", -1.0f, 1.0f, 0.0f, "", 0},
    {"bendC", "C BEND", -1.0f, 1.0f, 0.0f, "", 0},
    {"levelC", "C LEVEL", 0.0f, 10.0f, 10.0f, "V", 0},
    {"cycleC", "C CYCLE", 0.0f, 1.0f, 0.0f, "", 0},
    {"timeD", "D TIME", 0.002f, 120.0f, 0.5f, "s", 1},
    {"shapeD", "D SHAPE", 0.0f, 7.0f, 3.0f, "", 0},
    {"warpD", "D WARP", -1.0f, 1.0f, 0.0f, "", 0},
    {"bendD", "D BEND", -1.0f, 1.0f, 0.0f, "", 0},
    {"levelD", "D LEVEL", 0.0f, 10.0f, 10.0f, "V", 0},
    {"cycleD", "D CYCLE", 0.0f, 1.0f, 0.0f, "", 0},
};

// ---------- SEQUENCER ----------

// 18 matrix-sequencer "MATRIX SEQUENCER"
constinit const PortSpec matrixSequencerPorts[42] = {
    {"clock", "CLK", in, SignalKind::gate, 0},
    {"reset", "RST", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"transpose", "TRANS", in, SignalKind::pitch, 3},
    {"pitch01", "P01", out, SignalKind::pitch, 0, mono},
    {"pitch02", "P02", out, SignalKind::pitch, 1, mono},
    {"pitch03", "P03", out, SignalKind::pitch, 2, mono},
    {"pitch04", "P04", out, SignalKind::pitch, 3, mono},
    {"pitch05", "P05", out, SignalKind::pitch, 4, mono},
    {"pitch06", "P06", out, SignalKind::pitch, 5, mono},
    {"pitch07", "P07", out, SignalKind::pitch, 6, mono},
    {"pitch08", "P08", out, SignalKind::pitch, 7, mono},
    {"pitch09", "P09", out, SignalKind::pitch, 8, mono},
    {"pitch10", "P10", out, SignalKind::pitch, 9, mono},
    {"pitch11", "P11", out, SignalKind::pitch, 10, mono},
    {"pitch12", "P12", out, SignalKind::pitch, 11, mono},
    {"pitch13", "P13", out, SignalKind::pitch, 12, mono},
    {"pitch14", "P14", out, SignalKind::pitch, 13, mono},
    {"pitch15", "P15", out, SignalKind::pitch, 14, mono},
    {"pitch16", "P16", out, SignalKind::pitch, 15, mono},
    {"gate01", "G01", out, SignalKind::gate, 16, mono},
    {"gate02", "G02", out, SignalKind::gate, 17, mono},
    {"gate03", "G03", out, SignalKind::gate, 18, mono},
    {"gate04", "G04", out, SignalKind::gate, 19, mono},
    {"gate05", "G05", out, SignalKind::gate, 20, mono},
    {"gate06", "G06", out, SignalKind::gate, 21, mono},
    {"gate07", "G07", out, SignalKind::gate, 22, mono},
    {"gate08", "G08", out, SignalKind::gate, 23, mono},
    {"gate09", "G09", out, SignalKind::gate, 24, mono},
    {"gate10", "G10", out, SignalKind::gate, 25, mono},
    {"gate11", "G11", out, SignalKind::gate, 26, mono},
    {"gate12", "G12", out, SignalKind::gate, 27, mono},
    {"gate13", "G13", out, SignalKind::gate, 28, mono},
    {"gate14", "G14", out, SignalKind::gate, 29, mono},
    {"gate15", "G15", out, SignalKind::gate, 30, mono},
    {"gate16", "G16", out, SignalKind::gate, 31, mono},
    {"velocity", "VELOCITY", out, SignalKind::cv, 32, fixedCount(16)},
    {"step", "STEP", out, SignalKind::gate, 33, mono},
    {"mod1", "MOD 1", out, SignalKind::cv, 34, mono},
    {"mod2", "MOD 2", out, SignalKind::cv, 35, mono},
    {"mod3", "MOD 3", out, SignalKind::cv, 36, mono},
    {"mod4", "MOD 4", out, SignalKind::cv, 37, mono},
};
// These eight values apply to the whole module; the sixteen numbered rows appear only as outputs.
// Row n has its pitch at output n - 1 and its gate at output n + 15, so row 5 uses outputs 4 and
// 20. Velocity is a single port with fixedCount(16) in place of sixteen separate jacks, and it
// pushes step and the four mod outputs to 33 and beyond. The ids run and transpose each name both
// an input and a parameter. root covers 0 to 11, one value for each semitone of an octave.
constinit const ParameterSpec matrixSequencerParameters[8] = {
    {"source", "SOURCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"tempo", "TEMPO", 20.0f, 300.0f, 120.0f, "BPM", 0},
    {"run", "RUN", 0.0f, 1.0f, 1.0f, "", 0},
    {"swing", "SWING", 0.0f, 0.75f, 0.0f, "", 0},
    {"transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"scale", "SCALE", 0.0f, 6.0f, 0.0f, "", 0},
    {"root", "ROOT", 0.0f, 11.0f, 0.0f, "", 0},
    {"clockMode", "CLOCK MODE", 0.0f, 2.0f, 0.0f, "", 0},
};

// 27 harmony-grid "HARMONY GRID"
constinit const PortSpec harmonyGridPorts[15] = {
    {"pitchA", "A IN", in, SignalKind::pitch, 0},
    {"pitchB", "B IN", in, SignalKind::pitch, 1},
    {"pitchC", "C IN", in, SignalKind::pitch, 2},
    {"pitchD", "D IN", in, SignalKind::pitch, 3},
    {"sample", "SAMPLE", in, SignalKind::gate, 4},
    {"transposeCv", "TRANS CV", in, SignalKind::cv, 5},
    {"quantizedA", "A Q", out, SignalKind::pitch, 0, mono},
    {"quantizedB", "B Q", out, SignalKind::pitch, 1, mono},
    {"quantizedC", "C Q", out, SignalKind::pitch, 2, mono},
    {"quantizedD", "D Q", out, SignalKind::pitch, 3, mono},
    {"changeA", "A G", out, SignalKind::gate, 4, mono},
    {"changeB", "B G", out, SignalKind::gate, 5, mono},
    {"changeC", "C G", out, SignalKind::gate, 6, mono},
    {"changeD", "D G", out, SignalKind::gate, 7, mono},
    {"chord", "CHORD", out, SignalKind::pitch, 8, fixedCount(4)},
};
// After six general values come twelve switches, one per semitone, so the switch for semitone n is
// at position 6 + n: the fifth is semitone 7 and sits at 13. The rows must stay in chromatic order
// for that to hold. The defaults switch on semitones 0, 2, 4, 5, 7, 9 and 11, which is the major
// scale. With one volt per octave, the default hysteresis of 0.015 V is 18 cents. The parameter
// labelled DIRECTION has the id mode.
constinit const ParameterSpec harmonyGridParameters[18] = {
    {"root", "ROOT", 0.0f, 11.0f, 0.0f, "", 0},
    {"transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"mode", "DIRECTION", 0.0f, 2.0f, 0.0f, "", 0},
    {"glide", "GLIDE", 0.0f, 2.0f, 0.0f, "s", 0},
    {"hysteresis", "HYSTERESIS", 0.0f, 0.2f, 0.015f, "V", 0},
    {"gateLength", "GATE LENGTH", 0.001f, 0.1f, 0.01f, "s", 1},
    {"degree1", "1", 0.0f, 1.0f, 1.0f, "", 0},
    {"degreeFlat2", "b2", 0.0f, 1.0f, 0.0f, "", 0},
    {"degree2", "2", 0.0f, 1.0f, 1.0f, "", 0},
    {"degreeFlat3", "b3", 0.0f, 1.0f, 0.0f, "", 0},
    {"degree3", "3", 0.0f, 1.0f, 1.0f, "", 0},
    {"degree4", "4", 0.0f, 1.0f, 1.0f, "", 0},
    {"degreeSharp4", "#4", 0.0f, 1.0f, 0.0f, "", 0},
    {"degree5", "5", 0.0f, 1.0f, 1.0f, "", 0},
    {"degreeFlat6", "b6", 0.0f, 1.0f, 0.0f, "", 0},
    {"degree6", "6", 0.0f, 1.0f, 1.0f, "", 0},
    {"degreeFlat7", "b7", 0.0f, 1.0f, 0.0f, "", 0},
    {"degree7", "7", 0.0f, 1.0f, 1.0f, "", 0},
};

// 43 rhythm-lattice "RHYTHM LATTICE"
constinit const PortSpec rhythmLatticePorts[19] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"fillCvA", "A FILL CV", in, SignalKind::cv, 3},
    {"fillCvB", "B FILL CV", in, SignalKind::cv, 4},
    {"fillCvC", "C FILL CV", in, SignalKind::cv, 5},
    {"fillCvD", "D FILL CV", in, SignalKind::cv, 6},
    {"rotateCvA", "A ROT CV", in, SignalKind::cv, 7},
    {"rotateCvB", "B ROT CV", in, SignalKind::cv, 8},
    {"rotateCvC", "C ROT CV", in, SignalKind::cv, 9},
    {"rotateCvD", "D ROT CV", in, SignalKind::cv, 10},
    {"gateA", "A GATE", out, SignalKind::gate, 0, mono},
    {"gateB", "B GATE", out, SignalKind::gate, 1, mono},
    {"gateC", "C GATE", out, SignalKind::gate, 2, mono},
    {"gateD", "D GATE", out, SignalKind::gate, 3, mono},
    {"cycleA", "A CYCLE", out, SignalKind::gate, 4, mono},
    {"cycleB", "B CYCLE", out, SignalKind::gate, 5, mono},
    {"cycleC", "C CYCLE", out, SignalKind::gate, 6, mono},
    {"cycleD", "D CYCLE", out, SignalKind::gate, 7, mono},
};
// Parameters are grouped by channel in blocks of 4, while the control inputs are grouped by kind.
// For channel C that gives steps at position 8 and fills at 9, with fillCvC at input 5 and
// rotateCvC at input 9. Limits are fixed per row and cannot depend on one another, so the table
// accepts 16 fills beside the 7 default steps of channel D; code that uses both must cope with
// more fills than steps. steps starts at 1, which rules out an empty pattern, and rotate stops at
// 15, one below the longest pattern.
constinit const ParameterSpec rhythmLatticeParameters[16] = {
    {"stepsA", "A STEPS", 1.0f, 16.0f, 16.0f, "", 0},
    {"fillsA", "A FILLS", 0.0f, 16.0f, 4.0f, "", 0},
    {"rotateA", "A ROTATE", 0.0f, 15.0f, 0.0f, "", 0},
    {"chanceA", "A CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"stepsB", "B STEPS", 1.0f, 16.0f, 12.0f, "", 0},
    {"fillsB", "B FILLS", 0.0f, 16.0f, 5.0f, "", 0},
    {"rotateB", "B ROTATE", 0.0f, 15.0f, 0.0f, "", 0},
    {"chanceB", "B CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"stepsC", "C STEPS", 1.0f, 16.0f, 9.0f, "", 0},
    {"fillsC", "C FILLS", 0.0f, 16.0f, 4.0f, "", 0},
    {"rotateC", "C ROTATE", 0.0f, 15.0f, 0.0f, "", 0},
    {"chanceC", "C CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"stepsD", "D STEPS", 1.0f, 16.0f, 7.0f, "", 0},
    {"fillsD", "D FILLS", 0.0f, 16.0f, 3.0f, "", 0},
    {"rotateD", "D ROTATE", 0.0f, 15.0f, 0.0f, "", 0},
    {"chanceD", "D CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
};

// 59 state-river "STATE RIVER"
constinit const PortSpec stateRiverPorts[11] = {
    {"data", "DATA", in, SignalKind::gate, 0},
    {"clock", "CLOCK", in, SignalKind::gate, 1},
    {"reset", "RESET", in, SignalKind::gate, 2},
    {"q1", "Q1", out, SignalKind::gate, 0},
    {"q2", "Q2", out, SignalKind::gate, 1},
    {"q3", "Q3", out, SignalKind::gate, 2},
    {"q4", "Q4", out, SignalKind::gate, 3},
    {"q5", "Q5", out, SignalKind::gate, 4},
    {"q6", "Q6", out, SignalKind::gate, 5},
    {"q7", "Q7", out, SignalKind::gate, 6},
    {"q8", "Q8", out, SignalKind::gate, 7},
};
// length stops at 8 because there are eight outputs, q1 to q8, with qN at output N - 1; adding an
// output means raising this limit too. It starts at 1, so the register cannot be set to no stages.
// threshold starts at 0.1 V, which keeps a resting 0 V input below it at any setting.
constinit const ParameterSpec stateRiverParameters[4] = {
    {"threshold", "THRESHOLD", 0.1f, 10.0f, 1.0f, "V", 0},
    {"length", "LENGTH", 1.0f, 8.0f, 8.0f, "", 0},
    {"direction", "DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"loop", "LOOP", 0.0f, 1.0f, 0.0f, "", 0},
};

// 84 voltage-carousel "VOLTAGE CAROUSEL"
constinit const PortSpec voltageCarouselPorts[14] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"address", "ADDRESS", in, SignalKind::cv, 3},
    {"transpose", "TRANSPOSE", in, SignalKind::pitch, 4},
    {"firstCv", "FIRST CV", in, SignalKind::cv, 5},
    {"lengthCv", "LENGTH CV", in, SignalKind::cv, 6},
    {"rateCv", "RATE CV", in, SignalKind::cv, 7},
    {"widthCv", "WIDTH CV", in, SignalKind::cv, 8},
    {"cv", "CV", out, SignalKind::cv, 0, mono},
    {"gate", "GATE", out, SignalKind::gate, 1, mono},
    {"trigger", "TRIG", out, SignalKind::gate, 2, mono},
    {"clock", "CLOCK", out, SignalKind::gate, 3, mono},
    {"end", "END", out, SignalKind::gate, 4, mono},
};
// Step n has its level at position 7 + n and its gate switch at 15 + n, so step 5 uses 12 and 20;
// rows added before step1 would shift both. The level defaults climb from 0 to 1 in sevenths,
// rounded to two places. first and length are limited separately, so first 6 with length 8 is a
// legal pair that reaches past step 8. The id clock names input 0 and output 3, so a lookup needs
// the direction too. gateWidth is a fraction, but widthCvDepth is in percent per volt: 10 means
// 0.10.
constinit const ParameterSpec voltageCarouselParameters[30] = {
    {"rate", "RATE", 20.0f, 300.0f, 120.0f, "BPM", 1},
    {"length", "LENGTH", 1.0f, 8.0f, 8.0f, "", 0},
    {"direction", "DIRECTION", 0.0f, 4.0f, 0.0f, "", 0},
    {"gateWidth", "GATE WIDTH", 0.02f, 0.95f, 0.5f, "", 0},
    {"slew", "SLEW", 0.0f, 2.0f, 0.0f, "s", 0},
    {"range", "RANGE", 0.0f, 3.0f, 0.0f, "", 0},
    {"bipolar", "POLARITY", 0.0f, 1.0f, 0.0f, "", 0},
    {"run", "RUN", 0.0f, 1.0f, 1.0f, "", 0},
    {"step1", "STEP 1", 0.0f, 1.0f, 0.0f, "", 0},
    {"step2", "STEP 2", 0.0f, 1.0f, 0.14f, "", 0},
    {"step3", "STEP 3", 0.0f, 1.0f, 0.29f, "", 0},
    {"step4", "STEP 4", 0.0f, 1.0f, 0.43f, "", 0},
    {"step5", "STEP 5", 0.0f, 1.0f, 0.57f, "", 0},
    {"step6", "STEP 6", 0.0f, 1.0f, 0.71f, "", 0},
    {"step7", "STEP 7", 0.0f, 1.0f, 0.86f, "", 0},
    {"step8", "STEP 8", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate1", "GATE 1", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate2", "GATE 2", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate3", "GATE 3", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate4", "GATE 4", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate5", "GATE 5", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate6", "GATE 6", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate7", "GATE 7", 0.0f, 1.0f, 1.0f, "", 0},
    {"gate8", "GATE 8", 0.0f, 1.0f, 1.0f, "", 0},
    {"resetMode", "RESET TIMING", 0.0f, 1.0f, 0.0f, "", 0},
    {"first", "FIRST", 1.0f, 8.0f, 1.0f, "", 0},
    {"firstCvDepth", "FIRST CV", -1.0f, 1.0f, 1.0f, "step/V", 0},
    {"lengthCvDepth", "LENGTH CV", -1.0f, 1.0f, 1.0f, "step/V", 0},
    {"rateCvDepth", "RATE CV", -2.0f, 2.0f, 1.0f, "oct/V", 0},
    {"widthCvDepth", "WIDTH CV", -20.0f, 20.0f, 10.0f, "%/V", 0},
};

} // namespace kelto::morva::catalogTables
