// Port and parameter tables: clock and logic, random, samplers and percussion, mixers and routers.
// One list per module type; inputs come first, then outputs. Ports are addressed by
// (direction, index), parameters by their position in the list.

#include "engine/catalog/CatalogTables.h"

namespace kelto::morva::catalogTables
{

namespace
{
// Holds fixed lookup data instead of running code: a module has one list of sockets and one list
// of knobs, joined by a shared name prefix. A parameter row gives an id, a label, the low bound,
// the high bound, the starting value, a unit text and a small number. Since the tables are
// constant-initialized and const, they are ready before any dynamic initializer runs and can be
// read from several threads without a lock. A value's meaning depends on row order, so moving or
// inserting a row changes what existing positions refer to.
constexpr std::uint8_t in = portDirectionInput;
// Both aliases must stay constexpr: the port tables are constinit, so a value that had to be
// computed at startup would stop them compiling. The unnamed namespace keeps these very short
// names local to this translation unit.
constexpr std::uint8_t out = portDirectionOutput;
} // namespace

// ---------- CLOCK / LOGIC ----------

// 20 logic-array "LOGIC ARRAY"
constinit const PortSpec logicArrayPorts[7] = {
    {"a", "A", in, SignalKind::cv, 0},
    {"b", "B", in, SignalKind::cv, 1},
    {"thresholdCv", "THRESH CV", in, SignalKind::cv, 2},
    {"and", "AND", out, SignalKind::gate, 0},
    {"or", "OR", out, SignalKind::gate, 1},
    {"xor", "XOR", out, SignalKind::gate, 2},
    {"notA", "NOT A", out, SignalKind::gate, 3},
};
// The bound is written out by hand and has to move together with the rows. A third row under [2]
// is a compile error, but a missing row still compiles and leaves an entry initialized from empty
// braces at the end. The threshold runs from -10 to 10 V, so it can sit below zero, unlike the
// gate-jury and memory-gates thresholds, which stop at 0.1 V.
constinit const ParameterSpec logicArrayParameters[2] = {
    {"threshold", "THRESHOLD", -10.0f, 10.0f, 2.0f, "V", 0},
    {"hysteresis", "HYSTERESIS", 0.0f, 2.0f, 0.2f, "V", 0},
};

// 22 clockwork "CLOCKWORK"
constinit const PortSpec clockworkPorts[7] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"divide2", "/2", out, SignalKind::gate, 0},
    {"divide4", "/4", out, SignalKind::gate, 1},
    {"divide8", "/8", out, SignalKind::gate, 2},
    {"divide16", "/16", out, SignalKind::gate, 3},
};
// Phase covers 0 to 15, which is 16 whole steps, the same length as one cycle of the longest
// divider, /16. Adding a longer divider output would call for a wider phase range too. The mode
// row has the same 0 to 1 shape and empty unit as a continuous amount such as a chance row, so
// nothing in its bounds or unit marks it as a choice.
constinit const ParameterSpec clockworkParameters[2] = {
    {"phase", "PHASE", 0.0f, 15.0f, 0.0f, "step", 0},
    {"mode", "MODE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 23 pulse-orchestra "PULSE ORCHESTRA"
constinit const PortSpec pulseOrchestraPorts[7] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"a", "A", out, SignalKind::cv, 0, mono},
    {"b", "B", out, SignalKind::cv, 1, mono},
    {"c", "C", out, SignalKind::cv, 2, mono},
    {"d", "D", out, SignalKind::cv, 3, mono},
};
// Lanes are laid out in two blocks. The first holds rate, phase, shape and chance at 2 + 4 * lane
// + offset, so the chance of lane C (lane 2) is 2 + 8 + 3 = 13. The second starts after clockMode
// (18) and holds hits and rotate at 19 + 2 * lane, so rotateD is 19 + 6 + 1 = 26. Putting a new
// per-lane row into the first block would shift clockMode and the whole second block. The phases
// start a quarter apart: 0, 0.25, 0.5 and 0.75.
constinit const ParameterSpec pulseOrchestraParameters[27] = {
    {"tempo", "TEMPO", 20.0f, 300.0f, 120.0f, "BPM", 0},
    {"swing", "SWING", 0.0f, 0.75f, 0.0f, "", 0},
    {"rateA", "A RATE", 0.0f, 10.0f, 4.0f, "", 0},
    {"phaseA", "A PHASE", 0.0f, 1.0f, 0.0f, "", 0},
    {"shapeA", "A SHAPE", 0.0f, 4.0f, 0.0f, "", 0},
    {"chanceA", "A CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"rateB", "B RATE", 0.0f, 10.0f, 5.0f, "", 0},
    {"phaseB", "B PHASE", 0.0f, 1.0f, 0.25f, "", 0},
    {"shapeB", "B SHAPE", 0.0f, 4.0f, 2.0f, "", 0},
    {"chanceB", "B CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"rateC", "C RATE", 0.0f, 10.0f, 3.0f, "", 0},
    {"phaseC", "C PHASE", 0.0f, 1.0f, 0.5f, "", 0},
    {"shapeC", "C SHAPE", 0.0f, 4.0f, 3.0f, "", 0},
    {"chanceC", "C CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"rateD", "D RATE", 0.0f, 10.0f, 2.0f, "", 0},
    {"phaseD", "D PHASE", 0.0f, 1.0f, 0.75f, "", 0},
    {"shapeD", "D SHAPE", 0.0f, 4.0f, 4.0f, "", 0},
    {"chanceD", "D CHANCE", 0.0f, 1.0f, 0.75f, "", 0},
    {"clockMode", "CLOCK MODE", 0.0f, 1.0f, 0.0f, "", 0},
    {"hitsA", "A HITS", 0.0f, 16.0f, 16.0f, "", 0},
    {"rotateA", "A ROTATE", 0.0f, 15.0f, 0.0f, "step", 0},
    {"hitsB", "B HITS", 0.0f, 16.0f, 16.0f, "", 0},
    {"rotateB", "B ROTATE", 0.0f, 15.0f, 0.0f, "step", 0},
    {"hitsC", "C HITS", 0.0f, 16.0f, 16.0f, "", 0},
    {"rotateC", "C ROTATE", 0.0f, 15.0f, 0.0f, "step", 0},
    {"hitsD", "D HITS", 0.0f, 16.0f, 16.0f, "", 0},
    {"rotateD", "D ROTATE", 0.0f, 15.0f, 0.0f, "step", 0},
};

// 34 memory-gates "MEMORY GATES"
constinit const PortSpec memoryGatesPorts[12] = {
    {"clockA", "A CLOCK", in, SignalKind::gate, 0},
    {"dataA", "A DATA/SET", in, SignalKind::gate, 1},
    {"resetA", "A RESET", in, SignalKind::gate, 2},
    {"clockB", "B CLOCK", in, SignalKind::gate, 3},
    {"dataB", "B DATA/SET", in, SignalKind::gate, 4},
    {"resetB", "B RESET", in, SignalKind::gate, 5},
    {"qA", "A Q", out, SignalKind::gate, 0, follows("clockA dataA resetA")},
    {"notA", "A NOT Q", out, SignalKind::gate, 1, follows("clockA dataA resetA")},
    {"changeA", "A CHANGE", out, SignalKind::gate, 2, follows("clockA dataA resetA")},
    {"qB", "B Q", out, SignalKind::gate, 3, follows("clockB dataB resetB")},
    {"notB", "B NOT Q", out, SignalKind::gate, 4, follows("clockB dataB resetB")},
    {"changeB", "B CHANGE", out, SignalKind::gate, 5, follows("clockB dataB resetB")},
};
// The B half repeats the A half two positions later, so thresholdB is 1 + 2 = 3. The halves differ
// only in their starting mode, 0 for A and 1 for B, so copying one half over the other would lose
// that difference. In the port list, each output's follows text names the three inputs of its own
// half by id; renaming an input id means editing those strings as well, because the compiler does
// not compare them with the rows.
constinit const ParameterSpec memoryGatesParameters[4] = {
    {"modeA", "A MODE", 0.0f, 2.0f, 0.0f, "", 0},
    {"thresholdA", "A THRESHOLD", 0.1f, 10.0f, 1.0f, "V", 0},
    {"modeB", "B MODE", 0.0f, 2.0f, 1.0f, "", 0},
    {"thresholdB", "B THRESHOLD", 0.1f, 10.0f, 1.0f, "V", 0},
};

// 35 event-morva "EVENT MORVA"
constinit const PortSpec eventMorvaPorts[10] = {
    {"triggerA", "A TRIGGER", in, SignalKind::gate, 0},
    {"resetA", "A RESET", in, SignalKind::gate, 1},
    {"timeCvA", "A TIME CV", in, SignalKind::cv, 2},
    {"triggerB", "B TRIGGER", in, SignalKind::gate, 3},
    {"resetB", "B RESET", in, SignalKind::gate, 4},
    {"timeCvB", "B TIME CV", in, SignalKind::cv, 5},
    {"gateA", "A GATE", out, SignalKind::gate, 0, follows("triggerA resetA timeCvA")},
    {"endA", "A END", out, SignalKind::gate, 1, follows("triggerA resetA timeCvA")},
    {"gateB", "B GATE", out, SignalKind::gate, 2, follows("triggerB resetB timeCvB")},
    {"endB", "B END", out, SignalKind::gate, 3, follows("triggerB resetB timeCvB")},
};
// Lane B sits five positions after lane A, so spacingB is 3 + 5 = 8. Delay may be exactly 0,
// whereas width and spacing stop at 0.001 s and carry 1 in the last column. Throughout these
// tables a 1 there goes with a minimum above zero, so keep that in mind when lowering a bound.
// Repeats starts at 1, so a count of zero lies outside the range. Width and spacing have
// independent ranges: the defaults are 0.08 s and 0.12 s, but a width larger than the spacing can
// also be set.
constinit const ParameterSpec eventMorvaParameters[10] = {
    {"delayA", "A DELAY", 0.0f, 2.0f, 0.0f, "s", 0},
    {"widthA", "A WIDTH", 0.001f, 2.0f, 0.08f, "s", 1},
    {"repeatsA", "A REPEATS", 1.0f, 8.0f, 1.0f, "", 0},
    {"spacingA", "A SPACING", 0.001f, 2.0f, 0.12f, "s", 1},
    {"chanceA", "A CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
    {"delayB", "B DELAY", 0.0f, 2.0f, 0.0f, "s", 0},
    {"widthB", "B WIDTH", 0.001f, 2.0f, 0.08f, "s", 1},
    {"repeatsB", "B REPEATS", 1.0f, 8.0f, 1.0f, "", 0},
    {"spacingB", "B SPACING", 0.001f, 2.0f, 0.12f, "s", 1},
    {"chanceB", "B CHANCE", 0.0f, 1.0f, 1.0f, "", 0},
};

// 37 gate-jury "GATE JURY"
constinit const PortSpec gateJuryPorts[11] = {
    {"inputA", "A", in, SignalKind::gate, 0},
    {"inputB", "B", in, SignalKind::gate, 1},
    {"inputC", "C", in, SignalKind::gate, 2},
    {"inputD", "D", in, SignalKind::gate, 3},
    {"thresholdCv", "THRESH CV", in, SignalKind::cv, 4},
    {"count", "COUNT", out, SignalKind::cv, 0},
    {"any", "ANY", out, SignalKind::gate, 1},
    {"two", "TWO+", out, SignalKind::gate, 2},
    {"three", "THREE+", out, SignalKind::gate, 3},
    {"all", "ALL", out, SignalKind::gate, 4},
    {"odd", "ODD", out, SignalKind::gate, 5},
};
// One threshold and one hysteresis serve the whole module; there are no rows per input. The two
// ranges are independent, so a hysteresis of 2 V can be combined with a threshold of 0.1 V, and
// code that subtracts one from the other has to expect a negative result.
constinit const ParameterSpec gateJuryParameters[2] = {
    {"threshold", "THRESHOLD", 0.1f, 10.0f, 2.0f, "V", 0},
    {"hysteresis", "HYSTERESIS", 0.0f, 2.0f, 0.2f, "V", 0},
};

// 38 window-scout "WINDOW SCOUT"
constinit const PortSpec windowScoutPorts[10] = {
    {"signal", "SIGNAL", in, SignalKind::cv, 0},
    {"sample", "SAMPLE", in, SignalKind::gate, 1},
    {"lowCv", "LOW CV", in, SignalKind::cv, 2},
    {"highCv", "HIGH CV", in, SignalKind::cv, 3},
    {"below", "BELOW", out, SignalKind::gate, 0},
    {"inside", "INSIDE", out, SignalKind::gate, 1},
    {"above", "ABOVE", out, SignalKind::gate, 2},
    {"enter", "ENTER", out, SignalKind::gate, 3},
    {"exit", "EXIT", out, SignalKind::gate, 4},
    {"position", "POSITION", out, SignalKind::cv, 5},
};
// Low and high share the same -10 to 10 V range, and nothing in the table ties them together, so
// low can be set above high. The defaults of -1 and 1 give a window 2 V wide centred on zero,
// twenty times the default hysteresis of 0.1 V.
constinit const ParameterSpec windowScoutParameters[3] = {
    {"low", "LOW", -10.0f, 10.0f, -1.0f, "V", 0},
    {"high", "HIGH", -10.0f, 10.0f, 1.0f, "V", 0},
    {"hysteresis", "HYSTERESIS", 0.0f, 2.0f, 0.1f, "V", 0},
};

// 41 ratio-mesh "RATIO MESH"
constinit const PortSpec ratioMeshPorts[13] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"run", "RUN", in, SignalKind::gate, 2},
    {"ratioCvA", "A RATIO CV", in, SignalKind::cv, 3},
    {"ratioCvB", "B RATIO CV", in, SignalKind::cv, 4},
    {"ratioCvC", "C RATIO CV", in, SignalKind::cv, 5},
    {"ratioCvD", "D RATIO CV", in, SignalKind::cv, 6},
    {"laneA", "A", out, SignalKind::gate, 0},
    {"laneB", "B", out, SignalKind::gate, 1},
    {"laneC", "C", out, SignalKind::gate, 2},
    {"laneD", "D", out, SignalKind::gate, 3},
    {"lock", "LOCK", out, SignalKind::gate, 4},
    {"cycle", "CYCLE", out, SignalKind::gate, 5},
};
// Each lane takes three rows, at 3 * lane + offset, so widthC is 3 * 2 + 2 = 8. Width runs from
// 0.01 to 0.99, which leaves out both 0 and 1. The ratio is a plain number from 0 to 10 with no
// unit, and the lanes start at 5, 6, 7 and 3; the table does not say which ratio each number
// selects, so changing that mapping elsewhere changes what these defaults mean.
constinit const ParameterSpec ratioMeshParameters[12] = {
    {"ratioA", "A RATIO", 0.0f, 10.0f, 5.0f, "", 0},
    {"phaseA", "A PHASE", 0.0f, 1.0f, 0.0f, "", 0},
    {"widthA", "A WIDTH", 0.01f, 0.99f, 0.5f, "", 0},
    {"ratioB", "B RATIO", 0.0f, 10.0f, 6.0f, "", 0},
    {"phaseB", "B PHASE", 0.0f, 1.0f, 0.0f, "", 0},
    {"widthB", "B WIDTH", 0.01f, 0.99f, 0.5f, "", 0},
    {"ratioC", "C RATIO", 0.0f, 10.0f, 7.0f, "", 0},
    {"phaseC", "C PHASE", 0.0f, 1.0f, 0.0f, "", 0},
    {"widthC", "C WIDTH", 0.01f, 0.99f, 0.5f, "", 0},
    {"ratioD", "D RATIO", 0.0f, 10.0f, 3.0f, "", 0},
    {"phaseD", "D PHASE", 0.0f, 1.0f, 0.0f, "", 0},
    {"widthD", "D WIDTH", 0.01f, 0.99f, 0.5f, "", 0},
};

// 52 edge-lantern "EDGE LANTERN"
constinit const PortSpec edgeLanternPorts[17] = {
    {"inputA", "IN A", in, SignalKind::gate, 0},
    {"inputB", "IN B", in, SignalKind::gate, 1},
    {"inputC", "IN C", in, SignalKind::gate, 2},
    {"inputD", "IN D", in, SignalKind::gate, 3},
    {"reset", "RESET", in, SignalKind::gate, 4},
    {"riseA", "A RISE", out, SignalKind::gate, 0, follows("inputA reset")},
    {"riseB", "B RISE", out, SignalKind::gate, 1, follows("inputB reset")},
    {"riseC", "C RISE", out, SignalKind::gate, 2, follows("inputC reset")},
    {"riseD", "D RISE", out, SignalKind::gate, 3, follows("inputD reset")},
    {"fallA", "A FALL", out, SignalKind::gate, 4, follows("inputA reset")},
    {"fallB", "B FALL", out, SignalKind::gate, 5, follows("inputB reset")},
    {"fallC", "C FALL", out, SignalKind::gate, 6, follows("inputC reset")},
    {"fallD", "D FALL", out, SignalKind::gate, 7, follows("inputD reset")},
    {"changeA", "A CHANGE", out, SignalKind::gate, 8, follows("inputA reset")},
    {"changeB", "B CHANGE", out, SignalKind::gate, 9, follows("inputB reset")},
    {"changeC", "C CHANGE", out, SignalKind::gate, 10, follows("inputC reset")},
    {"changeD", "D CHANGE", out, SignalKind::gate, 11, follows("inputD reset")},
};
// Both rows apply to all twelve outputs. Those outputs are grouped by edge type first and lane
// second, so the output index is 4 * type + lane: changeC is 4 * 2 + 2 = 10, and with five inputs
// ahead of it the row is at list position 15. Adding a fifth lane would therefore renumber the
// fall and change outputs, not just append to them.
constinit const ParameterSpec edgeLanternParameters[2] = {
    {"threshold", "THRESHOLD", 0.1f, 5.0f, 1.0f, "V", 1},
    {"length", "LENGTH", 0.001f, 1.0f, 0.01f, "s", 1},
};

// 58 decision-mesh "DECISION MESH"
constinit const PortSpec decisionMeshPorts[16] = {
    {"triggerA", "A TRIG", in, SignalKind::gate, 0},
    {"probabilityCvA", "A PROB CV", in, SignalKind::cv, 1},
    {"triggerB", "B TRIG", in, SignalKind::gate, 2},
    {"probabilityCvB", "B PROB CV", in, SignalKind::cv, 3},
    {"triggerC", "C TRIG", in, SignalKind::gate, 4},
    {"probabilityCvC", "C PROB CV", in, SignalKind::cv, 5},
    {"triggerD", "D TRIG", in, SignalKind::gate, 6},
    {"probabilityCvD", "D PROB CV", in, SignalKind::cv, 7},
    {"yesA", "A YES", out, SignalKind::gate, 0, follows("triggerA probabilityCvA")},
    {"elseA", "A ELSE", out, SignalKind::gate, 1, follows("triggerA probabilityCvA")},
    {"yesB", "B YES", out, SignalKind::gate, 2, follows("triggerB probabilityCvB")},
    {"elseB", "B ELSE", out, SignalKind::gate, 3, follows("triggerB probabilityCvB")},
    {"yesC", "C YES", out, SignalKind::gate, 4, follows("triggerC probabilityCvC")},
    {"elseC", "C ELSE", out, SignalKind::gate, 5, follows("triggerC probabilityCvC")},
    {"yesD", "D YES", out, SignalKind::gate, 6, follows("triggerD probabilityCvD")},
    {"elseD", "D ELSE", out, SignalKind::gate, 7, follows("triggerD probabilityCvD")},
};
// Chance and CV depth alternate, so lane C has its chance at 2 * 2 = 4 and its depth at 5, with
// the shared correlation last at 8. The ports interleave in the same way: trigger C is input 4,
// its probability CV is input 5, and its two outputs are 4 and 5. Depth reaches from -1 to 1, so
// it carries a sign as well as an amount. The correlation row has the label CORRELATE, a reminder
// that the id and the shown text are separate strings.
constinit const ParameterSpec decisionMeshParameters[9] = {
    {"chanceA", "A CHANCE", 0.0f, 1.0f, 0.5f, "", 0},
    {"cvDepthA", "A CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"chanceB", "B CHANCE", 0.0f, 1.0f, 0.5f, "", 0},
    {"cvDepthB", "B CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"chanceC", "C CHANCE", 0.0f, 1.0f, 0.5f, "", 0},
    {"cvDepthC", "C CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"chanceD", "D CHANCE", 0.0f, 1.0f, 0.5f, "", 0},
    {"cvDepthD", "D CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"correlation", "CORRELATE", -1.0f, 1.0f, 0.0f, "", 0},
};

// ---------- RANDOM / NOISE ----------

// 8 noise "NOISE LAB"
constinit const PortSpec noisePorts[3] = {
    {"white", "WHITE", out, SignalKind::audio, 0, mono},
    {"pink", "PINK", out, SignalKind::audio, 1, mono},
    {"sample", "SLOW", out, SignalKind::cv, 2, mono},
};
constinit const ParameterSpec noiseParameters[2] = {
    {"level", "LEVEL", 0.0f, 1.0f, 0.6f, "", 0},
    {"rate", "SLOW RATE", 0.1f, 100.0f, 5.0f, "Hz", 1},
};

// 15 chance-garden "CHANCE GARDEN"
constinit const PortSpec chanceGardenPorts[15] = {
    {"tClock", "T CLOCK", in, SignalKind::gate, 0},
    {"xClock", "X CLOCK", in, SignalKind::gate, 1},
    {"reset", "RESET", in, SignalKind::gate, 2},
    {"rateCv", "RATE", in, SignalKind::cv, 3},
    {"biasCv", "BIAS", in, SignalKind::cv, 4},
    {"jitterCv", "JITTER", in, SignalKind::cv, 5},
    {"spreadCv", "SPREAD", in, SignalKind::cv, 6},
    {"stepsCv", "STEPS", in, SignalKind::cv, 7},
    {"t1", "T 1", out, SignalKind::gate, 0, mono},
    {"t2", "T 2", out, SignalKind::gate, 1, mono},
    {"t3", "T 3", out, SignalKind::gate, 2, mono},
    {"x1", "X 1", out, SignalKind::pitch, 3, mono},
    {"x2", "X 2", out, SignalKind::pitch, 4, mono},
    {"x3", "X 3", out, SignalKind::pitch, 5, mono},
    {"y", "Y", out, SignalKind::cv, 6, mono},
};
// CV inputs cannot be paired with parameters by a fixed offset. The rate, bias and jitter inputs
// are 3, 4 and 5 while their parameters are 2, 3 and 4; pulseWidth then sits at 5 without a CV
// input, so spread and steps are 6 and 7 on both sides. Pair them by name. The rate is in
// semitones: 48 of them are four octaves, so the ends correspond to ratios of 1/16 and 16, with 0
// as the neutral middle.
constinit const ParameterSpec chanceGardenParameters[12] = {
    {"model", "MODEL", 0.0f, 6.0f, 0.0f, "", 0},
    {"range", "RANGE", 0.0f, 2.0f, 1.0f, "", 0},
    {"rate", "RATE", -48.0f, 48.0f, 0.0f, "st", 0},
    {"bias", "BIAS", 0.0f, 1.0f, 0.5f, "", 0},
    {"jitter", "JITTER", 0.0f, 1.0f, 0.0f, "", 0},
    {"pulseWidth", "PULSE WIDTH", 0.0f, 1.0f, 0.5f, "", 0},
    {"spread", "SPREAD", 0.0f, 1.0f, 0.5f, "", 0},
    {"steps", "STEPS", 0.0f, 1.0f, 0.5f, "", 0},
    {"loopRepeat", "LOOP REPEAT", 0.0f, 1.0f, 0.0f, "", 0},
    {"length", "LENGTH", 1.0f, 16.0f, 8.0f, "", 0},
    {"scale", "SCALE", 0.0f, 5.0f, 1.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 19 sample-slew "SAMPLE GLIDE"
constinit const PortSpec sampleSlewPorts[4] = {
    {"signal", "SIGNAL", in, SignalKind::cv, 0},
    {"trigger", "TRIGGER", in, SignalKind::gate, 1},
    {"sampleHold", "S&H", out, SignalKind::cv, 0},
    {"slew", "SLEW", out, SignalKind::cv, 1},
};
// The starting amount of 1 and offset of 0 are the neutral values for a scale and a shift. Amount
// goes down to -1, so it can carry an inversion. Rise and fall are separate times and start
// unequal, 0.08 s against 0.18 s; neither can reach zero, so a rate derived by dividing by them
// stays finite within the range.
constinit const ParameterSpec sampleSlewParameters[4] = {
    {"amount", "AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {"offset", "OFFSET", -10.0f, 10.0f, 0.0f, "V", 0},
    {"rise", "RISE", 0.001f, 10.0f, 0.08f, "s", 1},
    {"fall", "FALL", 0.001f, 10.0f, 0.18f, "s", 1},
};

// 46 static-ecology "STATIC ECOLOGY"
constinit const PortSpec staticEcologyPorts[9] = {
    {"colorCv", "COLOR CV", in, SignalKind::cv, 0},
    {"densityCv", "DENSITY CV", in, SignalKind::cv, 1},
    {"clock", "CLOCK", in, SignalKind::gate, 2},
    {"reset", "RESET", in, SignalKind::gate, 3},
    {"texture", "TEXTURE", out, SignalKind::audio, 0},
    {"dust", "DUST", out, SignalKind::audio, 1},
    {"drift", "DRIFT", out, SignalKind::cv, 2},
    {"hold", "HOLD", out, SignalKind::cv, 3},
    {"event", "EVENT", out, SignalKind::gate, 4},
};
// The id "drift" appears twice for this module: as parameter 3, in Hz, and as output 2, a CV
// signal. Ids are therefore unique only within one list, and a lookup has to know whether it wants
// a port or a parameter.
constinit const ParameterSpec staticEcologyParameters[5] = {
    {"color", "COLOR", -1.0f, 1.0f, 0.0f, "", 0},
    {"density", "DENSITY", 0.0f, 1.0f, 0.35f, "", 0},
    {"decay", "DECAY", 0.002f, 1.0f, 0.08f, "s", 1},
    {"drift", "DRIFT", 0.01f, 20.0f, 0.5f, "Hz", 1},
    {"level", "LEVEL", 0.0f, 1.0f, 0.75f, "", 0},
};

// 65 entropy-atlas "ENTROPY ATLAS"
constinit const PortSpec entropyAtlasPorts[9] = {
    {"clock", "CLOCK", in, SignalKind::gate, 0},
    {"reset", "RESET", in, SignalKind::gate, 1},
    {"rateCv", "RATE CV", in, SignalKind::cv, 2},
    {"white", "WHITE", out, SignalKind::audio, 0},
    {"pink", "PINK", out, SignalKind::audio, 1},
    {"brown", "BROWN", out, SignalKind::audio, 2},
    {"stepped", "STEPPED", out, SignalKind::cv, 3},
    {"slewed", "SLEWED", out, SignalKind::cv, 4},
    {"event", "EVENT", out, SignalKind::gate, 5},
};
// Bias and spread are both in volts, and their largest sum is 5 + 5 = 10 V. At the defaults, 0 and
// 5, a band of bias plus or minus spread covers -5 to 5 V. The default rate of 4 Hz gives a period
// of 0.25 s, a little longer than the default slew of 0.18 s, while at 100 Hz the period is 10 ms
// and that same slew is far longer than one step.
constinit const ParameterSpec entropyAtlasParameters[6] = {
    {"rate", "RATE", 0.05f, 100.0f, 4.0f, "Hz", 1},
    {"slew", "SLEW", 0.002f, 10.0f, 0.18f, "s", 1},
    {"bias", "BIAS", -5.0f, 5.0f, 0.0f, "V", 0},
    {"spread", "SPREAD", 0.0f, 5.0f, 5.0f, "V", 0},
    {"eventChance", "EVENT CHANCE", 0.0f, 1.0f, 0.35f, "", 0},
    {"audioLevel", "AUDIO LEVEL", 0.0f, 1.0f, 0.65f, "", 0},
};

// 70 dust-choir "DUST CHOIR"
constinit const PortSpec dustChoirPorts[7] = {
    {"pitch", "V/OCT", in, SignalKind::pitch, 0},
    {"trigger", "TRIGGER", in, SignalKind::gate, 1},
    {"densityCv", "DENSITY CV", in, SignalKind::cv, 2},
    {"toneCv", "TONE CV", in, SignalKind::cv, 3},
    {"left", "LEFT", out, SignalKind::audio, 0},
    {"right", "RIGHT", out, SignalKind::audio, 1},
    {"event", "EVENT", out, SignalKind::gate, 2},
};
// Density is a frequency here, from 0.1 to 120 Hz, while static-ecology uses the same id for a
// unitless amount from 0 to 1. Values cannot be carried from one module to the other by id alone.
// The default of 8 Hz is one event per 0.125 s on average, close to the default decay of 0.12 s.
constinit const ParameterSpec dustChoirParameters[6] = {
    {"density", "DENSITY", 0.1f, 120.0f, 8.0f, "Hz", 1},
    {"tone", "TONE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"decay", "DECAY", 0.005f, 2.0f, 0.12f, "s", 1},
    {"texture", "TEXTURE", 0.0f, 1.0f, 0.45f, "", 0},
    {"spread", "STEREO SPREAD", 0.0f, 1.0f, 0.7f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.75f, "", 0},
};

// 71 chaos-orbit "CHAOS ORBIT"
constinit const PortSpec chaosOrbitPorts[7] = {
    {"reset", "RESET", in, SignalKind::gate, 0},
    {"rateCv", "RATE CV", in, SignalKind::cv, 1},
    {"driveCv", "DRIVE CV", in, SignalKind::cv, 2},
    {"x", "X", out, SignalKind::cv, 0},
    {"y", "Y", out, SignalKind::cv, 1},
    {"z", "Z", out, SignalKind::cv, 2},
    {"gate", "GATE", out, SignalKind::gate, 3},
};
// The gate threshold has no unit and spans -1 to 1, whereas scale is in volts and reaches 5, so
// the threshold is not expressed in the same terms as the scale. Rate, coupling, damping and drive
// all have minimums above zero, so none of them can be switched off fully from its knob.
constinit const ParameterSpec chaosOrbitParameters[6] = {
    {"rate", "RATE", 0.02f, 30.0f, 2.5f, "Hz", 1},
    {"coupling", "COUPLING", 0.1f, 3.0f, 1.25f, "", 0},
    {"damping", "DAMPING", 0.01f, 1.0f, 0.22f, "", 0},
    {"drive", "DRIVE", 0.1f, 3.0f, 1.1f, "", 0},
    {"scale", "SCALE", 0.5f, 5.0f, 4.0f, "V", 0},
    {"threshold", "GATE THRESH", -1.0f, 1.0f, 0.0f, "", 0},
};

// ---------- SAMPLER / PERCUSSION ----------

// 26 impact-voice "IMPACT VOICE"
constinit const PortSpec impactVoicePorts[9] = {
    {"trigger", "TRIG", in, SignalKind::gate, 0},
    {"accent", "ACCENT", in, SignalKind::cv, 1},
    {"pitch", "V/OCT", in, SignalKind::pitch, 2},
    {"toneCv", "TONE CV", in, SignalKind::cv, 3},
    {"decayCv", "DECAY CV", in, SignalKind::cv, 4},
    {"choke", "CHOKE", in, SignalKind::gate, 5},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"body", "BODY", out, SignalKind::audio, 1},
    {"noise", "NOISE", out, SignalKind::audio, 2},
};
// "body" is both a parameter id (position 5) and an output id (index 1), so the id alone does not
// identify either. Model runs from 0 to 5, which gives six whole values; adding a model means
// raising that maximum. Tune spans 24 semitones each way, two octaves, or frequency ratios from
// 1/4 to 4.
constinit const ParameterSpec impactVoiceParameters[8] = {
    {"model", "MODEL", 0.0f, 5.0f, 0.0f, "", 0},
    {"tune", "TUNE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"decay", "DECAY", 0.02f, 2.5f, 0.45f, "s", 1},
    {"tone", "TONE", 0.0f, 1.0f, 0.55f, "", 0},
    {"snap", "SNAP", 0.0f, 1.0f, 0.4f, "", 0},
    {"body", "BODY", 0.0f, 1.0f, 0.75f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 33 clip-cell "CLIP CELL"
constinit const PortSpec clipCellPorts[9] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"pitch", "V/OCT", in, SignalKind::pitch, 1},
    {"startCv", "START CV", in, SignalKind::cv, 2},
    {"endCv", "END CV", in, SignalKind::cv, 3},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 4},
    {"direction", "DIRECTION", in, SignalKind::gate, 5},
    {"left", "LEFT", out, SignalKind::audio, 0},
    {"right", "RIGHT", out, SignalKind::audio, 1},
    {"endGate", "END", out, SignalKind::gate, 2},
};
// The ranges are staggered by 0.01: start stops at 0.99 and end begins at 0.01, so a start at its
// maximum still lies below an end of 1, and an end at its minimum still lies above a start of 0.
// Between those extremes the rows do not keep the order, since start 0.9 with end 0.2 is within
// both ranges. The output that signals the end has the id "endGate", which keeps it distinct from
// the "end" parameter.
constinit const ParameterSpec clipCellParameters[6] = {
    {"start", "START", 0.0f, 0.99f, 0.0f, "", 0},
    {"end", "END", 0.01f, 1.0f, 1.0f, "", 0},
    {"tune", "TUNE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
    {"loop", "LOOP", 0.0f, 1.0f, 0.0f, "", 0},
    {"reverse", "REVERSE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 40 kinetic-skin "KINETIC SKIN"
constinit const PortSpec kineticSkinPorts[14] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"accent", "ACCENT", in, SignalKind::cv, 1},
    {"pitch", "V/OCT", in, SignalKind::pitch, 2},
    {"tensionCv", "TENSION CV", in, SignalKind::cv, 3},
    {"materialCv", "MATERIAL CV", in, SignalKind::cv, 4},
    {"strikeCv", "STRIKE CV", in, SignalKind::cv, 5},
    {"coupleCv", "COUPLE CV", in, SignalKind::cv, 6},
    {"decayCv", "DECAY CV", in, SignalKind::cv, 7},
    {"choke", "CHOKE", in, SignalKind::gate, 8},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"skinA", "SKIN A", out, SignalKind::audio, 1},
    {"skinB", "SKIN B", out, SignalKind::audio, 2},
    {"exciter", "EXCITER", out, SignalKind::audio, 3},
    {"end", "END", out, SignalKind::gate, 4},
};
// CV inputs 3 to 7 match parameters 1 to 5 in the same order, an offset of two: decayCv is input 7
// and decay is parameter 5. Inserting a row among those five breaks the pattern. Pitch is a base
// frequency in Hz here, not a semitone shift as in the tune rows. Bend is lopsided, -24 to 48
// semitones; its default of 18 is a ratio of about 2.83, which would take 72 Hz to roughly 204 Hz.
constinit const ParameterSpec kineticSkinParameters[9] = {
    {"pitch", "PITCH", 30.0f, 300.0f, 72.0f, "Hz", 1},
    {"tension", "TENSION", 0.0f, 1.0f, 0.45f, "", 0},
    {"material", "MATERIAL", 0.0f, 1.0f, 0.35f, "", 0},
    {"strike", "STRIKE", 0.0f, 1.0f, 0.4f, "", 0},
    {"couple", "COUPLE", 0.0f, 1.0f, 0.5f, "", 0},
    {"decay", "DECAY", 0.03f, 5.0f, 1.2f, "s", 1},
    {"bend", "BEND", -24.0f, 48.0f, 18.0f, "st", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.15f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// 42 slice-harbor "SLICE HARBOR"
constinit const PortSpec sliceHarborPorts[11] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"indexCv", "INDEX CV", in, SignalKind::cv, 1},
    {"pitch", "V/OCT", in, SignalKind::pitch, 2},
    {"startCv", "START CV", in, SignalKind::cv, 3},
    {"endCv", "END CV", in, SignalKind::cv, 4},
    {"levelCv", "LEVEL CV", in, SignalKind::cv, 5},
    {"direction", "DIRECTION", in, SignalKind::gate, 6},
    {"left", "LEFT", out, SignalKind::audio, 0},
    {"right", "RIGHT", out, SignalKind::audio, 1},
    {"end", "END", out, SignalKind::gate, 2},
    {"sliceCv", "SLICE CV", out, SignalKind::cv, 3},
};
// Slice counts from 0 while the direction ids count from 1, so the direction row for a slice is at
// 7 + slice: slice 3 uses "direction4" at position 10. The maximum slice and the number of
// direction rows have to change together. Each trim stops at 0.45, so the two add up to at most
// 0.9 and, taken as fractions of one slice, always leave at least a tenth of it. Fade may be 0, so
// code dividing by it needs a case for that.
constinit const ParameterSpec sliceHarborParameters[15] = {
    {"slice", "SLICE", 0.0f, 7.0f, 0.0f, "", 0},
    {"startTrim", "START TRIM", 0.0f, 0.45f, 0.0f, "", 0},
    {"endTrim", "END TRIM", 0.0f, 0.45f, 0.0f, "", 0},
    {"tune", "TUNE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
    {"loop", "LOOP", 0.0f, 1.0f, 0.0f, "", 0},
    {"fade", "FADE", 0.0f, 0.1f, 0.005f, "s", 0},
    {"direction1", "1 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction2", "2 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction3", "3 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction4", "4 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction5", "5 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction6", "6 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction7", "7 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {"direction8", "8 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
};

// 49 hit-constellation "HIT CONSTELLATION"
constinit const PortSpec hitConstellationPorts[18] = {
    {"trigger1", "TRIG 1", in, SignalKind::gate, 0},
    {"trigger2", "TRIG 2", in, SignalKind::gate, 1},
    {"trigger3", "TRIG 3", in, SignalKind::gate, 2},
    {"trigger4", "TRIG 4", in, SignalKind::gate, 3},
    {"trigger5", "TRIG 5", in, SignalKind::gate, 4},
    {"trigger6", "TRIG 6", in, SignalKind::gate, 5},
    {"trigger7", "TRIG 7", in, SignalKind::gate, 6},
    {"trigger8", "TRIG 8", in, SignalKind::gate, 7},
    {"left", "LEFT", out, SignalKind::audio, 0, mono},
    {"right", "RIGHT", out, SignalKind::audio, 1, mono},
    {"end1", "END 1", out, SignalKind::gate, 2, mono},
    {"end2", "END 2", out, SignalKind::gate, 3, mono},
    {"end3", "END 3", out, SignalKind::gate, 4, mono},
    {"end4", "END 4", out, SignalKind::gate, 5, mono},
    {"end5", "END 5", out, SignalKind::gate, 6, mono},
    {"end6", "END 6", out, SignalKind::gate, 7, mono},
    {"end7", "END 7", out, SignalKind::gate, 8, mono},
    {"end8", "END 8", out, SignalKind::gate, 9, mono},
};
// The selected cell counts from 0 and the numbered ids from 1. For cell 4 the trigger is input 4
// ("trigger5"), the end signal is output 2 + 4 = 6 ("end5") and the level is parameter 3 + 4 = 7
// ("level5"). The offsets come from the two audio outputs and the three shared rows ahead of the
// numbered ones, so adding another shared row before level1 shifts all eight levels.
constinit const ParameterSpec hitConstellationParameters[11] = {
    {"selectedCell", "SELECT", 0.0f, 7.0f, 0.0f, "", 0},
    {"tune", "TUNE", -24.0f, 24.0f, 0.0f, "st", 0},
    {"master", "MASTER", 0.0f, 1.0f, 0.85f, "", 0},
    {"level1", "1 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level2", "2 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level3", "3 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level4", "4 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level5", "5 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level6", "6 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level7", "7 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
    {"level8", "8 LEVEL", 0.0f, 1.0f, 0.9f, "", 0},
};

// 76 alloy-swarm "ALLOY SWARM"
constinit const PortSpec alloySwarmPorts[10] = {
    {"trigger", "TRIGGER", in, SignalKind::gate, 0},
    {"accent", "ACCENT", in, SignalKind::cv, 1},
    {"pitch", "V/OCT", in, SignalKind::pitch, 2},
    {"spreadCv", "SPREAD CV", in, SignalKind::cv, 3},
    {"decayCv", "DECAY CV", in, SignalKind::cv, 4},
    {"choke", "CHOKE", in, SignalKind::gate, 5},
    {"main", "MAIN", out, SignalKind::audio, 0},
    {"metal", "METAL", out, SignalKind::audio, 1},
    {"noise", "NOISE", out, SignalKind::audio, 2},
    {"end", "END", out, SignalKind::gate, 3},
};
// The row with the id "inharmonicity" is shown as ALLOY, so searching by the visible text will not
// find its id. "noise" names both parameter 6 and output 2. The CV inputs do not keep one offset
// to their parameters: decay is 4 on both sides, but the spread input is 3 while its parameter is
// 1. The pitch range of 80 to 2400 Hz is a factor of 30, nearly five octaves.
constinit const ParameterSpec alloySwarmParameters[9] = {
    {"pitch", "PITCH", 80.0f, 2400.0f, 420.0f, "Hz", 1},
    {"spread", "SPREAD", 0.0f, 1.0f, 0.43f, "", 0},
    {"inharmonicity", "ALLOY", 0.0f, 1.0f, 0.58f, "", 0},
    {"strike", "STRIKE", 0.0f, 1.0f, 0.46f, "", 0},
    {"decay", "DECAY", 0.015f, 6.0f, 0.72f, "s", 1},
    {"damping", "DAMPING", 0.0f, 1.0f, 0.38f, "", 0},
    {"noise", "NOISE", 0.0f, 1.0f, 0.24f, "", 0},
    {"drive", "DRIVE", 0.0f, 1.0f, 0.12f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

// ---------- MIXER / ROUTER ----------

// 5 mixer "QUAD MIX"
constinit const PortSpec mixerPorts[5] = {
    {"in1", "IN 1", in, SignalKind::audio, 0},
    {"in2", "IN 2", in, SignalKind::audio, 1},
    {"in3", "IN 3", in, SignalKind::audio, 2},
    {"in4", "IN 4", in, SignalKind::audio, 3},
    {"mix", "MIX", out, SignalKind::audio, 0},
};
// The four level positions equal the input indices, 0 to 3, and master follows at 4; a fifth
// channel added after level4 would move master. With a maximum of 1, no row offers gain above
// unity. Multiplying a default level by the default master gives 0.75 * 0.8 = 0.6 per channel, so
// four equal inputs summed that way would reach 2.4 times one input.
constinit const ParameterSpec mixerParameters[5] = {
    {"level1", "LEVEL 1", 0.0f, 1.0f, 0.75f, "", 0},
    {"level2", "LEVEL 2", 0.0f, 1.0f, 0.75f, "", 0},
    {"level3", "LEVEL 3", 0.0f, 1.0f, 0.75f, "", 0},
    {"level4", "LEVEL 4", 0.0f, 1.0f, 0.75f, "", 0},
    {"master", "MASTER", 0.0f, 1.0f, 0.8f, "", 0},
};

// 28 crossroads-matrix "CROSSROADS"
constinit const PortSpec crossroadsMatrixPorts[8] = {
    {"inputA", "A", in, SignalKind::cv, 0},
    {"inputB", "B", in, SignalKind::cv, 1},
    {"inputC", "C", in, SignalKind::cv, 2},
    {"inputD", "D", in, SignalKind::cv, 3},
    {"output1", "1", out, SignalKind::cv, 0},
    {"output2", "2", out, SignalKind::cv, 1},
    {"output3", "3", out, SignalKind::cv, 2},
    {"output4", "4", out, SignalKind::cv, 3},
};
// Rows are grouped by destination, with the source changing fastest: the position is 4 * output +
// input, so C to 2 is 4 * 1 + 2 = 6. The defaults form an identity matrix, with 1 at positions 0,
// 5, 10 and 15, pairing A with 1 through D with 4. That diagonal looks the same when rows and
// columns are swapped, so a reader that mixes up the order still appears right at the defaults;
// check it with an off-diagonal cell. Negative values down to -1 allow an inverted contribution.
constinit const ParameterSpec crossroadsMatrixParameters[16] = {
    {"aTo1", "A TO 1", -1.0f, 1.0f, 1.0f, "", 0},
    {"bTo1", "B TO 1", -1.0f, 1.0f, 0.0f, "", 0},
    {"cTo1", "C TO 1", -1.0f, 1.0f, 0.0f, "", 0},
    {"dTo1", "D TO 1", -1.0f, 1.0f, 0.0f, "", 0},
    {"aTo2", "A TO 2", -1.0f, 1.0f, 0.0f, "", 0},
    {"bTo2", "B TO 2", -1.0f, 1.0f, 1.0f, "", 0},
    {"cTo2", "C TO 2", -1.0f, 1.0f, 0.0f, "", 0},
    {"dTo2", "D TO 2", -1.0f, 1.0f, 0.0f, "", 0},
    {"aTo3", "A TO 3", -1.0f, 1.0f, 0.0f, "", 0},
    {"bTo3", "B TO 3", -1.0f, 1.0f, 0.0f, "", 0},
    {"cTo3", "C TO 3", -1.0f, 1.0f, 1.0f, "", 0},
    {"dTo3", "D TO 3", -1.0f, 1.0f, 0.0f, "", 0},
    {"aTo4", "A TO 4", -1.0f, 1.0f, 0.0f, "", 0},
    {"bTo4", "B TO 4", -1.0f, 1.0f, 0.0f, "", 0},
    {"cTo4", "C TO 4", -1.0f, 1.0f, 0.0f, "", 0},
    {"dTo4", "D TO 4", -1.0f, 1.0f, 1.0f, "", 0},
};

// 30 stage-mix "STAGE MIX"
constinit const PortSpec stageMixPorts[13] = {
    {"inputA", "A IN", in, SignalKind::audio, 0},
    {"inputB", "B IN", in, SignalKind::audio, 1},
    {"inputC", "C IN", in, SignalKind::audio, 2},
    {"inputD", "D IN", in, SignalKind::audio, 3},
    {"levelCvA", "A CV", in, SignalKind::cv, 4},
    {"levelCvB", "B CV", in, SignalKind::cv, 5},
    {"levelCvC", "C CV", in, SignalKind::cv, 6},
    {"levelCvD", "D CV", in, SignalKind::cv, 7},
    {"returnLeft", "RET L", in, SignalKind::audio, 8},
    {"returnRight", "RET R", in, SignalKind::audio, 9},
    {"mainLeft", "MAIN L", out, SignalKind::audio, 0},
    {"mainRight", "MAIN R", out, SignalKind::audio, 1},
    {"send", "SEND", out, SignalKind::audio, 2},
};
// Each channel takes four rows, level, pan, send and mute, at 4 * channel + offset, so panC is 4 *
// 2 + 1 = 9; the return and master levels follow at 16 and 17. The level CV for a channel is input
// 4 + channel. Levels reach 1.5, about 3.5 dB above unity, unlike the quad mixer, which stops at
// 1. Sends and mutes start at 0.
constinit const ParameterSpec stageMixParameters[18] = {
    {"levelA", "A LEVEL", 0.0f, 1.5f, 0.8f, "", 0},
    {"panA", "A PAN", -1.0f, 1.0f, 0.0f, "", 0},
    {"sendA", "A SEND", 0.0f, 1.0f, 0.0f, "", 0},
    {"muteA", "A MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"levelB", "B LEVEL", 0.0f, 1.5f, 0.8f, "", 0},
    {"panB", "B PAN", -1.0f, 1.0f, 0.0f, "", 0},
    {"sendB", "B SEND", 0.0f, 1.0f, 0.0f, "", 0},
    {"muteB", "B MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"levelC", "C LEVEL", 0.0f, 1.5f, 0.8f, "", 0},
    {"panC", "C PAN", -1.0f, 1.0f, 0.0f, "", 0},
    {"sendC", "C SEND", 0.0f, 1.0f, 0.0f, "", 0},
    {"muteC", "C MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"levelD", "D LEVEL", 0.0f, 1.5f, 0.8f, "", 0},
    {"panD", "D PAN", -1.0f, 1.0f, 0.0f, "", 0},
    {"sendD", "D SEND", 0.0f, 1.0f, 0.0f, "", 0},
    {"muteD", "D MUTE", 0.0f, 1.0f, 0.0f, "", 0},
    {"returnLevel", "RETURN", 0.0f, 1.5f, 0.8f, "", 0},
    {"masterLevel", "MASTER", 0.0f, 1.5f, 0.8f, "", 0},
};

// 31 pathfinder "PATHFINDER"
constinit const PortSpec pathfinderPorts[13] = {
    {"commonInput", "COMMON", in, SignalKind::audio, 0},
    {"inputA", "A", in, SignalKind::audio, 1},
    {"inputB", "B", in, SignalKind::audio, 2},
    {"inputC", "C", in, SignalKind::audio, 3},
    {"inputD", "D", in, SignalKind::audio, 4},
    {"clock", "CLOCK", in, SignalKind::gate, 5},
    {"reset", "RESET", in, SignalKind::gate, 6},
    {"address", "ADDRESS", in, SignalKind::cv, 7},
    {"commonOutput", "COMMON", out, SignalKind::audio, 0, mono},
    {"outputA", "A", out, SignalKind::audio, 1, follows("commonInput")},
    {"outputB", "B", out, SignalKind::audio, 2, follows("commonInput")},
    {"outputC", "C", out, SignalKind::audio, 3, follows("commonInput")},
    {"outputD", "D", out, SignalKind::audio, 4, follows("commonInput")},
};
// Length runs from 1 to 4, matching the four lettered lanes, and cannot be 0, so a modulo by it is
// defined. In the port list the labels repeat on both sides: COMMON and the letters each name an
// input and an output, so only the ids or the direction and index tell them apart. Common is index
// 0 and the letters are 1 to 4 in both directions.
constinit const ParameterSpec pathfinderParameters[3] = {
    {"flow", "FLOW", 0.0f, 1.0f, 0.0f, "", 0},
    {"length", "LENGTH", 1.0f, 4.0f, 4.0f, "", 0},
    {"direction", "DIRECTION", 0.0f, 3.0f, 0.0f, "", 0},
};

// 45 blend-array "BLEND ARRAY"
constinit const PortSpec blendArrayPorts[14] = {
    {"a", "A", in, SignalKind::audio, 0},
    {"b", "B", in, SignalKind::audio, 1},
    {"positionCvA", "A POS CV", in, SignalKind::cv, 2},
    {"positionCvB", "B POS CV", in, SignalKind::cv, 3},
    {"positionCvC", "C POS CV", in, SignalKind::cv, 4},
    {"positionCvD", "D POS CV", in, SignalKind::cv, 5},
    {"xA", "A X", out, SignalKind::audio, 0},
    {"yA", "A Y", out, SignalKind::audio, 1},
    {"xB", "B X", out, SignalKind::audio, 2},
    {"yB", "B Y", out, SignalKind::audio, 3},
    {"xC", "C X", out, SignalKind::audio, 4},
    {"yC", "C Y", out, SignalKind::audio, 5},
    {"xD", "D X", out, SignalKind::audio, 6},
    {"yD", "D Y", out, SignalKind::audio, 7},
};
constinit const ParameterSpec blendArrayParameters[5] = {
    {"positionA", "A POSITION", 0.0f, 1.0f, 0.0f, "", 0},
    {"positionB", "B POSITION", 0.0f, 1.0f, 0.33f, "", 0},
    {"positionC", "C POSITION", 0.0f, 1.0f, 0.67f, "", 0},
    {"positionD", "D POSITION", 0.0f, 1.0f, 1.0f, "", 0},
    {"curve", "CURVE", 0.0f, 1.0f, 0.0f, "", 0},
};

// 53 stereo-lathe "STEREO LATHE"
constinit const PortSpec stereoLathePorts[8] = {
    {"leftInput", "LEFT IN", in, SignalKind::audio, 0},
    {"rightInput", "RIGHT IN", in, SignalKind::audio, 1},
    {"widthCv", "WIDTH CV", in, SignalKind::cv, 2},
    {"balanceCv", "BAL CV", in, SignalKind::cv, 3},
    {"leftOutput", "LEFT", out, SignalKind::audio, 0},
    {"rightOutput", "RIGHT", out, SignalKind::audio, 1},
    {"midOutput", "MID", out, SignalKind::audio, 2},
    {"sideOutput", "SIDE", out, SignalKind::audio, 3},
};
// Width is a multiplier, shown by the unit "x"; its neutral value of 1 is the middle of the range,
// with 0 and 2 at equal distances. The width and balance CV inputs are 2 and 3, two above their
// parameter positions, because the stereo pair takes the first two inputs.
constinit const ParameterSpec stereoLatheParameters[3] = {
    {"width", "WIDTH", 0.0f, 2.0f, 1.0f, "x", 0},
    {"balance", "BALANCE", -1.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.85f, "", 0},
};

// 62 vector-plane "VECTOR PLANE"
constinit const PortSpec vectorPlanePorts[8] = {
    {"a", "A IN", in, SignalKind::audio, 0},
    {"b", "B IN", in, SignalKind::audio, 1},
    {"c", "C IN", in, SignalKind::audio, 2},
    {"d", "D IN", in, SignalKind::audio, 3},
    {"xCv", "X CV", in, SignalKind::cv, 4},
    {"yCv", "Y CV", in, SignalKind::cv, 5},
    {"mix", "MIX", out, SignalKind::audio, 0},
    {"mirror", "MIRROR", out, SignalKind::audio, 1},
};
// Positions come first and depths second, so the depth for an axis is two rows after its position,
// and the matching CV input is 4 + axis. The curve runs from -1 to 1 with its default in the
// centre, while blend-array's curve runs from 0 to 1 and starts at its lower end; the shared id
// does not mean a shared scale.
constinit const ParameterSpec vectorPlaneParameters[6] = {
    {"x", "X POSITION", -1.0f, 1.0f, 0.0f, "", 0},
    {"y", "Y POSITION", -1.0f, 1.0f, 0.0f, "", 0},
    {"xDepth", "X CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"yDepth", "Y CV DEPTH", -1.0f, 1.0f, 1.0f, "", 0},
    {"curve", "CURVE", -1.0f, 1.0f, 0.0f, "", 0},
    {"level", "LEVEL", 0.0f, 1.0f, 0.8f, "", 0},
};

} // namespace kelto::morva::catalogTables
