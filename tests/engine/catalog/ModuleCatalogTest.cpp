// Module catalog: record summaries, port and parameter list shape, channel records, accessor edge
// cases and spot rows.

#include "engine/catalog/ChannelRecords.h"
#include "engine/catalog/ModuleCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

// Casts without a range check, so tests can deliberately build type numbers that have no record,
// such as 98, 200 or 255, and watch how the accessors answer them.
ModuleType typeOf(int number)
{
    return static_cast<ModuleType>(number);
}

// Expected headline facts of one module type, written out by hand so the catalog is checked
// against a second source. A row carries no type number: its position in summaryRows is the
// number, so a new row has to go in at the place of its type.
struct SummaryRow
{
    std::string_view id;
    std::string_view name;
    // Index into the list returned by moduleCategories(), not a text. The value 1 on the vco row
    // means the second entry, "VCO / SYNTH", so reordering the categories changes the meaning of
    // all these numbers.
    int category;
    int widthHp;
    // The three counts are compared with list sizes. Inputs and outputs are counted apart because
    // the catalog keeps both directions in one port list; for matrix-sequencer 4 and 38 must add
    // up to 42 ports.
    int inputs;
    int outputs;
    int parameters;
    std::string_view description;
};

// One row per type, in type order.
const SummaryRow summaryRows[] = {
    {"midi-cv", "MIDI POLY CV", 0, 10, 0, 3, 1,
     "Sixteen-channel MIDI pitch, gate and velocity"},
    {"vco", "MORVA VCO", 1, 16, 4, 4, 5,
     "Polyphonic multi-wave oscillator foundation"},
    {"vcf", "CASCADE VCF", 2, 18, 3, 3, 4,
     "Driveable state-variable multimode filter"},
    {"vca", "CURVE VCA", 3, 10, 2, 1, 3,
     "Voltage-controlled amplifier with response shaping"},
    {"lfo", "ORBIT LFO", 4, 12, 2, 4, 3,
     "Wide-range quadrature modulation source"},
    {"mixer", "QUAD MIX", 10, 16, 4, 1, 5,
     "Four-channel polyphonic mixer"},
    {"adsr", "CONTOUR", 5, 12, 2, 2, 5,
     "Polyphonic voltage envelope"},
    {"audio-output", "MAIN OUTPUT", 13, 10, 2, 0, 2,
     "Stereo DAW output with soft protection"},
    {"noise", "NOISE LAB", 8, 8, 0, 3, 2,
     "White, pink and slow random voltages"},
    {"attenuverter", "POLARIZER", 11, 8, 2, 1, 2,
     "Attenuvert and offset any voltage"},
    {"multiple", "MULTIPLE", 11, 8, 1, 4, 0,
     "Buffered four-way signal multiple"},
    {"spectrum-voice", "SPECTRUM VOICE", 1, 28, 8, 2, 12,
     "Twenty-four-engine macro voice with main and auxiliary outputs"},
    {"resonant-body", "RESONANT BODY", 1, 28, 8, 2, 11,
     "Six-model modal, string and FM resonator with stereo pickups"},
    {"particle-loom", "PARTICLE LOOM", 12, 28, 8, 2, 12,
     "Stereo granular texture processor with four recording media"},
    {"tidal-function", "TIDAL FUNCTION", 5, 28, 8, 4, 11,
     "Four-output looping, triggered and gated slope generator"},
    {"chance-garden", "CHANCE GARDEN", 8, 30, 8, 7, 12,
     "Clockable generative gates and repeatable quantized random voltages"},
    {"vector-fold", "VECTOR FOLD", 12, 20, 5, 2, 8,
     "Continuous cross-modulation, folding, ring, spectral and vocoder processor"},
    {"granular-field", "GRANULAR FIELD", 12, 28, 8, 2, 12,
     "Classic granular, stretch, looping delay and spectral texture processor"},
    {"matrix-sequencer", "MATRIX SEQUENCER", 6, 104, 4, 38, 8,
     "Sixteen-track sequencer with pattern bank, chain, four modulation lanes and dedicated pitch and gate outputs"},
    {"sample-slew", "SAMPLE GLIDE", 8, 14, 2, 2, 4,
     "Polyphonic sample-and-hold with asymmetric voltage slew"},
    {"logic-array", "LOGIC ARRAY", 7, 14, 3, 4, 2,
     "Polyphonic Schmitt comparator with AND, OR, XOR and inverted gate outputs"},
    {"pitch-compass", "PITCH COMPASS", 11, 14, 2, 2, 4,
     "Polyphonic scale quantizer with transpose CV and note-change gate"},
    {"clockwork", "CLOCKWORK", 7, 14, 3, 4, 2,
     "Polyphonic resettable clock divider with measured BPM and pulse or square gates"},
    {"pulse-orchestra", "PULSE ORCHESTRA", 7, 60, 3, 4, 27,
     "Four-channel clocked modulation with direct 16-cycle Euclidean layers"},
    {"arc-weaver", "ARC WEAVER", 5, 40, 6, 8, 16,
     "Dual rise-fall, slew and envelope-following functions with continuous logic"},
    {"prism-table", "PRISM TABLE", 1, 44, 6, 3, 9,
     "Procedural two-dimensional mipmapped wavetable oscillator with phase terrain"},
    {"impact-voice", "IMPACT VOICE", 9, 24, 6, 3, 8,
     "Six-model synthesized percussion voice with accent, choke and split outputs"},
    {"harmony-grid", "HARMONY GRID", 6, 36, 6, 9, 18,
     "Four-channel mask quantizer with sample, glide, direction and change gates"},
    {"crossroads-matrix", "CROSSROADS", 10, 28, 4, 4, 16,
     "Four-by-four bipolar polyphonic audio and CV matrix"},
    {"voltage-palette", "VOLTAGE PALETTE", 11, 24, 4, 7, 8,
     "Four attenuvert and offset channels with sum, minimum and maximum buses"},
    {"stage-mix", "STAGE MIX", 10, 40, 10, 3, 18,
     "Four-channel performance mixer with level CV, pan, aux send and stereo return"},
    {"pathfinder", "PATHFINDER", 10, 28, 8, 5, 3,
     "Clocked or voltage-addressed one-to-four and four-to-one signal router"},
    {"mirror-lab", "MIRROR LAB", 11, 36, 4, 16, 8,
     "Four gain and bias lanes with positive, negative, absolute and sign outputs"},
    {"clip-cell", "CLIP CELL", 9, 30, 6, 3, 6,
     "Stereo triggerable sample cell with voltage-addressed window and direction"},
    {"memory-gates", "MEMORY GATES", 7, 22, 6, 6, 4,
     "Dual toggle, set-reset and clocked-data logic memory"},
    {"event-morva", "EVENT MORVA", 7, 26, 6, 4, 10,
     "Dual voltage-timed trigger delay, gate and probability burst shaper"},
    {"phase-alloy", "PHASE ALLOY", 1, 28, 7, 4, 8,
     "Polyphonic two-operator phase-modulation oscillator with feedback and folding"},
    {"gate-jury", "GATE JURY", 7, 22, 5, 6, 2,
     "Four-input Schmitt vote, count and parity logic"},
    {"window-scout", "WINDOW SCOUT", 7, 22, 4, 6, 3,
     "Sampled or continuous dual-boundary CV classifier with transition pulses"},
    {"tetra-foundry", "TETRA FOUNDRY", 1, 28, 8, 6, 9,
     "Four-core polyphonic interval oscillator with cyclic voltage scanning"},
    {"kinetic-skin", "KINETIC SKIN", 9, 34, 9, 5, 9,
     "Coupled-membrane percussion voice with continuous material and strike"},
    {"ratio-mesh", "RATIO MESH", 7, 26, 7, 6, 12,
     "Four-lane phase-locked clock multiplier and divider"},
    {"slice-harbor", "SLICE HARBOR", 9, 36, 7, 4, 15,
     "Eight-slice stereo sample voice with direct direction and CV indexing"},
    {"rhythm-lattice", "RHYTHM LATTICE", 6, 44, 11, 8, 16,
     "Four-lane clocked event lattice with direct density and rotation"},
    {"harmonic-basin", "HARMONIC BASIN", 1, 40, 7, 4, 9,
     "Sixteen-partial additive and inharmonic spectral oscillator"},
    {"blend-array", "BLEND ARRAY", 10, 28, 6, 8, 5,
     "Four complementary voltage-controlled crossfade distributors"},
    {"static-ecology", "STATIC ECOLOGY", 8, 22, 4, 5, 5,
     "Coloured noise, dust events, random drift and held voltage"},
    {"formant-ridge", "FORMANT RIDGE", 1, 28, 5, 4, 9,
     "Three-ridge terrain oscillator with raw, body and sub outputs"},
    {"ember-gate", "EMBER GATE", 3, 24, 6, 4, 8,
     "Dual strikeable low-pass dynamics gate"},
    {"hit-constellation", "HIT CONSTELLATION", 9, 48, 8, 10, 11,
     "Eight-cell one-shot sample bank with completion gates"},
    {"waypoint-function", "WAYPOINT FUNCTION", 5, 40, 5, 7, 11,
     "Four-segment bipolar voltage journey with stage gates"},
    {"bus-branch", "BUS BRANCH", 11, 20, 4, 12, 0,
     "Four cascaded buffered multiples with twelve outputs"},
    {"edge-lantern", "EDGE LANTERN", 7, 28, 5, 12, 2,
     "Four-lane rise, fall and change event extractor"},
    {"stereo-lathe", "STEREO LATHE", 10, 22, 4, 4, 3,
     "Voltage-controlled width, balance and mid-side utility"},
    {"fold-chamber", "FOLD CHAMBER", 12, 20, 4, 2, 6,
     "Asymmetric voltage-controlled reflective wavefolder"},
    {"voltage-algebra", "VOLTAGE ALGEBRA", 11, 22, 4, 6, 4,
     "Six simultaneous arithmetic and analog-logic relationships"},
    {"dynamic-trace", "DYNAMIC TRACE", 5, 18, 2, 3, 4,
     "Envelope follower, Schmitt gate and inverse contour"},
    {"transient-quartet", "TRANSIENT QUARTET", 5, 44, 12, 8, 16,
     "Four triggerable AD contours with normalized VCAs"},
    {"decision-mesh", "DECISION MESH", 7, 40, 8, 8, 9,
     "Four correlated probability routers with complementary gate paths"},
    {"state-river", "STATE RIVER", 6, 24, 3, 8, 4,
     "Eight-stage bidirectional gate shift register with feedback"},
    {"swarm-helix", "SWARM HELIX", 1, 30, 5, 4, 9,
     "Seven-strand detuned oscillator with voltage-controlled stereo spread"},
    {"harmonic-press", "HARMONIC PRESS", 12, 20, 3, 4, 6,
     "Asymmetric odd-even harmonic press with separate component outputs"},
    {"vector-plane", "VECTOR PLANE", 10, 24, 6, 2, 6,
     "Four-corner voltage-controlled vector mixer with mirrored output"},
    {"raster-mill", "RASTER MILL", 12, 22, 4, 3, 6,
     "Voltage-controlled bit depth and sample-rate reduction"},
    {"keybed-bridge", "KEYBED BRIDGE", 0, 28, 0, 11, 4,
     "Keyboard MIDI to four-voice polyphonic and dedicated pitch, gate and velocity CV"},
    {"entropy-atlas", "ENTROPY ATLAS", 8, 24, 3, 6, 6,
     "Clocked random voltage laboratory with white, pink, brown, stepped and slewed outputs"},
    {"contour-bank", "CONTOUR BANK", 5, 48, 8, 8, 20,
     "Four independent polyphonic ADSR envelopes with retrigger and inverse outputs"},
    {"host-inlet", "HOST INLET", 0, 14, 0, 4, 1,
     "Stereo DAW audio entrance with direct left, right, mid and side outputs"},
    {"midi-pulse-bridge", "MIDI PULSE BRIDGE", 0, 22, 0, 6, 3,
     "MIDI or DAW-host transport to rack clock, step, run, event and phase signals"},
    {"midi-expression-bridge", "MIDI EXPRESSION", 0, 20, 0, 6, 2,
     "Pitch bend, mod wheel, pressure, sustain, expression and breath to rack signals"},
    {"dust-choir", "DUST CHOIR", 8, 26, 4, 3, 6,
     "Stereo particulate resonant-noise voice with internal density or external triggering"},
    {"chaos-orbit", "CHAOS ORBIT", 8, 24, 3, 4, 6,
     "Three-axis nonlinear CV trajectory with resettable state and threshold gate"},
    {"interval-ledger", "INTERVAL LEDGER", 11, 26, 3, 5, 7,
     "Polyphonic precision pitch fan-out with three voltage-spread intervals"},
    {"spectral-delta", "SPECTRAL DELTA", 2, 36, 5, 4, 6,
     "Three parallel voltage-spread resonant ridges with spectral tilt"},
    {"midi-control-bank", "MIDI CONTROL BANK", 0, 40, 0, 8, 9,
     "Eight freely assignable MIDI controllers to smoothed rack voltages"},
    {"midi-trigger-grid", "MIDI TRIGGER GRID", 0, 48, 0, 16, 10,
     "Eight assignable MIDI notes with dedicated gate and velocity outputs"},
    {"alloy-swarm", "ALLOY SWARM", 9, 28, 6, 4, 9,
     "Inharmonic struck-metal voice with split alloy and noise paths"},
    {"undertone-array", "UNDERTONE ARRAY", 12, 24, 3, 6, 8,
     "Schmitt-tracked audio divider with four subharmonics and mix"},
    {"phase-canopy", "PHASE CANOPY", 12, 48, 6, 3, 9,
     "Six-stage stereo all-pass phaser with voltage-controlled motion"},
    {"tone-horizon", "TONE HORIZON", 2, 36, 5, 4, 6,
     "Stereo voltage-controlled spectral tilt and drive processor"},
    {"ladder-morva", "LADDER MORVA VCF", 2, 24, 4, 3, 5,
     "Four-stage saturated low-pass ladder with two-pole and four-pole taps"},
    {"diode-ridge", "DIODE RIDGE VCF", 2, 32, 4, 3, 6,
     "Asymmetric nonlinear multimode filter with voltage-controlled character"},
    {"twin-morph", "TWIN MORPH VCF", 2, 32, 4, 3, 7,
     "Dual spread multimode filter with complementary response morphing"},
    {"formant-chamber", "FORMANT CHAMBER", 2, 36, 4, 3, 7,
     "Three-ridge vowel filter with voltage-controlled focus and pitch"},
    {"voltage-carousel", "VOLTAGE CAROUSEL", 6, 72, 9, 5, 30,
     "Eight-step analog CV and gate sequencer with addressable direction, slew and variable range"},
    {"phase-atlas", "PHASE ATLAS", 4, 48, 10, 12, 22,
     "Four-channel voltage-controlled modulation atlas with free, phase, divide and multiply relationships"},
    {"curve-atelier", "CURVE ATELIER", 5, 64, 13, 12, 24,
     "Four independent morphing function contours with time/warp CV, cycle, inverse and end outputs"},
    {"impulse-terrain", "IMPULSE TERRAIN", 1, 64, 9, 6, 18,
     "Dual-contour stereo spectral-interference voice with pitch strike and phase travel"},
    {"sideband-weave", "SIDEBAND WEAVE", 12, 44, 6, 4, 8,
     "Stereo signed-Hz sideband processor with counter-routed regeneration and matched mix"},
    {"memory-terrace", "MEMORY TERRACE", 11, 40, 6, 10, 8,
     "Eight-cell polyphonic CV memory with independent clocked writing and continuous interpolating read head"},
    {"grain-citadel", "GRAIN CITADEL", 12, 34, 17, 2, 32,
     "Stereo granular, stretch, looping delay and spectral processor; nine attenuverters, random/AUX normalisation and four audio banks"},
    {"echo-atlas", "ECHO ATLAS", 12, 64, 8, 8, 16,
     "Four-head stereo echo, clock timing, tape motion and captured-loop hold"},
    {"aether-vault", "AETHER VAULT", 12, 48, 7, 4, 12,
     "Eight-line modulated stereo space with diffusion and lossless-state freeze"},
    {"triad-furnace", "TRIAD FURNACE", 12, 48, 6, 5, 13,
     "Four-times oversampled three-band stereo drive with band-envelope CV"},
    {"chrome-current", "CHROME CURRENT", 12, 40, 7, 5, 11,
     "Stereo short-delay flanger with signed feedback and wet polarity"},
    {"velvet-choir", "VELVET CHOIR", 12, 44, 7, 5, 11,
     "Four-voice stereo chorus with gradual voice changes and organic motion"},
    {"drift-ensemble", "DRIFT ENSEMBLE", 12, 40, 7, 5, 10,
     "Pitch vibrato to three-head ensemble with blended LFO shape and wander"},
    {"scope", "SCOPE", 11, 36, 3, 0, 8,
     "Sixteen-channel two-input oscilloscope with trigger and XY view"},
};
// Ties the table length to the type count at compile time. The summary test indexes this array up
// to moduleTypeCount, so a missing row would make it read past the end. Only the length is covered
// here; a row in the wrong place shows up as a failed comparison at run time.
static_assert(std::size(summaryRows) == moduleTypeCount);

// Filters one direction out of the mixed port list and keeps the list order, without sorting by
// index. The results point at the elements inside the spec rather than at copies, so they hold
// only as long as that port list does. The vector is empty when the module has no port in that
// direction, as for the outputs of audio-output.
std::vector<const PortSpec*> portsOf(const ModuleSpec& spec, std::uint8_t direction)
{
    std::vector<const PortSpec*> result;
    for (const auto& port : spec.ports)
        if (port.direction == direction)
            result.push_back(&port);
    return result;
}

// Searches by the index stored in the port, not by its place in the list; the two differ for ARC
// WEAVER. A type number without a record reaches moduleSpec's fallback and searches MIDI POLY CV
// instead, so null means that no port matched, not that the type is unknown.
const PortSpec* findPort(ModuleType type, std::uint8_t direction, int index)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == direction && port.index == index)
            return &port;
    return nullptr;
}

} // namespace

// Pins the rule that lets a type number serve directly as a catalog position. Inserting a record
// in the middle would shift the later ones and break this, along with the literal type numbers
// used in the tests below.
TEST(ModuleCatalog, HoldsNinetyEightRecordsAtTheirTypeNumbers)
{
    const auto catalog = moduleCatalog();
    // An assertion rather than an expectation, because the remaining checks make sense only for a
    // catalog of the right size. The literal 98 makes adding or removing a module a deliberate
    // change here too.
    ASSERT_EQ(catalog.size(), 98u);
    for (std::size_t i = 0; i < catalog.size(); ++i)
    {
        EXPECT_EQ(static_cast<std::size_t>(catalog[i].type), i);
        // Compares addresses, so moduleSpec must hand back the catalog's own record; an equal copy
        // would fail. Other tests depend on this when they compare pointers into parameter lists.
        EXPECT_EQ(&moduleSpec(typeOf(static_cast<int>(i))), &catalog[i]);
    }
}

// Walks the catalog and summaryRows in step by type number. The checks are expectations, so one
// run reports all the differing fields of all rows instead of stopping at the first.
TEST(ModuleCatalog, EveryRecordMatchesItsSummaryRow)
{
    const auto categories = moduleCategories();
    for (std::size_t i = 0; i < moduleTypeCount; ++i)
    {
        const auto& row = summaryRows[i];
        const auto& spec = moduleCatalog()[i];
        // Adds the module name to any failure inside this pass; without it a message such as a
        // wrong port count would not say which of the rows it came from.
        SCOPED_TRACE(std::string(row.name));
        EXPECT_EQ(spec.id, row.id);
        EXPECT_EQ(spec.name, row.name);
        // Looks the category text up through the row's number, so the spelling of the categories
        // is pinned in one place, the library order test. A number outside the list would read
        // beyond its end, hence rows must stay within 0 to 13.
        EXPECT_EQ(spec.category, categories[static_cast<std::size_t>(row.category)]);
        EXPECT_EQ(spec.description, row.description);
        EXPECT_EQ(spec.widthHp, row.widthHp);
        EXPECT_EQ(portsOf(spec, portDirectionInput).size(), static_cast<std::size_t>(row.inputs));
        EXPECT_EQ(portsOf(spec, portDirectionOutput).size(), static_cast<std::size_t>(row.outputs));
        // Not redundant with the two counts before it: those see only ports whose direction is
        // input or output. A port with some other direction value would escape both and be caught
        // by this total.
        EXPECT_EQ(spec.ports.size(), static_cast<std::size_t>(row.inputs + row.outputs));
        EXPECT_EQ(spec.parameters.size(), static_cast<std::size_t>(row.parameters));
    }
}

// Fixes both the wording and the order of the categories. The order matters because summaryRows
// refers to them by position: swapping "VCF" and "VCA / LPG" would make rows with category 2 or 3
// fail as well.
TEST(ModuleCatalog, CategoriesComeInLibraryOrder)
{
    const std::vector<std::string_view> expected{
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
    const auto categories = moduleCategories();
    // Both sides become vectors so that one comparison covers length and content; a category
    // appended at the end fails just like a renamed one.
    EXPECT_EQ(std::vector<std::string_view>(categories.begin(), categories.end()), expected);
}

// Checks the text rules across the whole catalog. Ids and names each get their own set, since a
// module's id and its name are separate keys and need to be unique only among their own kind.
TEST(ModuleCatalog, IdsNamesAndWidthsAreWellFormedAndUnique)
{
    std::set<std::string_view> ids;
    std::set<std::string_view> names;
    for (const auto& spec : moduleCatalog())
    {
        SCOPED_TRACE(std::string(spec.id));
        // insert reports false in its second member when the value was already there, so the later
        // of two modules with the same id is the one that fails.
        EXPECT_TRUE(ids.insert(spec.id).second);
        EXPECT_TRUE(names.insert(spec.name).second);
        // The bounds are the extremes that occur in the table: 8 for modules such as noise and
        // multiple, 104 for matrix-sequencer. A module outside them needs the limits moved on
        // purpose.
        EXPECT_GE(spec.widthHp, 8);
        EXPECT_LE(spec.widthHp, 104);
        EXPECT_FALSE(spec.description.empty());
        // Ids may hold lowercase letters and hyphens only, so a digit, space or underscore fails.
        // The cast to unsigned char is required because std::islower has undefined behaviour for
        // negative values other than EOF, which a signed char can produce.
        EXPECT_TRUE(std::all_of(spec.id.begin(), spec.id.end(), [](char c)
                                { return c == '-' || std::islower(static_cast<unsigned char>(c)) != 0; }));
        // Weaker than the id rule: it only forbids lowercase letters, so spaces, digits and
        // punctuation remain allowed in names.
        EXPECT_TRUE(std::none_of(spec.name.begin(), spec.name.end(), [](char c)
                                 { return std::islower(static_cast<unsigned char>(c)) != 0; }));
    }
}

// Checks the port lists in two ways: first that the indices of each direction form an unbroken run
// from 0, whatever their order, then that the list itself is laid out with inputs first and in
// index order. The first rule holds for all modules, the second has one exception.
TEST(ModulePorts, IndicesAreDenseWithinEachDirectionAndInputsComeFirst)
{
    for (const auto& spec : moduleCatalog())
    {
        SCOPED_TRACE(std::string(spec.id));
        // The extremes again come from real modules: audio-output has 2 inputs and no outputs,
        // matrix-sequencer has 4 inputs and 38 outputs, which makes 42.
        EXPECT_GE(spec.ports.size(), 2u);
        EXPECT_LE(spec.ports.size(), 42u);
        for (const std::uint8_t direction : {portDirectionInput, portDirectionOutput})
        {
            const auto ports = portsOf(spec, direction);
            std::vector<int> indices;
            // Created afresh for each direction, so an id may appear once as an input and once as
            // an output. Such shared ids are limited to a known list by a separate test.
            std::set<std::string_view> ids;
            for (const auto* port : ports)
            {
                indices.push_back(port->index);
                EXPECT_TRUE(ids.insert(port->id).second) << "duplicate port id " << port->id;
                EXPECT_LE(static_cast<int>(port->kind), 3);
                EXPECT_FALSE(port->label.empty());
            }
            // Sorting first separates density from list order. ARC WEAVER's inputs arrive as 0, 1,
            // 4, 2, 3, 5 and become 0 to 5, which passes; a duplicate such as 0, 1, 1 or a gap
            // such as 0, 1, 3 leaves some position with the wrong value.
            std::sort(indices.begin(), indices.end());
            for (std::size_t i = 0; i < indices.size(); ++i)
                EXPECT_EQ(indices[i], static_cast<int>(i));
        }
        // Seventeen is the input count of grain-citadel, the largest in the table. Outputs are
        // held to the shared constant instead of a literal.
        EXPECT_LE(portsOf(spec, portDirectionInput).size(), 17u);
        EXPECT_LE(portsOf(spec, portDirectionOutput).size(), maxModuleOutputs);

        // Inputs before outputs, each direction in index order (ARC WEAVER's inputs aside).
        const auto inputCount = portsOf(spec, portDirectionInput).size();
        // With inputs in front, inputCount is also the list position of the first output. For the
        // VCO with 4 inputs and 4 outputs, positions 0 to 3 must be inputs 0 to 3, and position 4
        // must be output 0, since 4 - 4 = 0.
        for (std::size_t i = 0; i < spec.ports.size(); ++i)
        {
            const auto& port = spec.ports[i];
            EXPECT_EQ(port.direction, i < inputCount ? portDirectionInput : portDirectionOutput);
            // The exemption covers only the order of ARC WEAVER's inputs. Its outputs are still
            // checked, and so is the rule that its inputs precede them.
            if (spec.type != ModuleType::arcWeaver || port.direction == portDirectionOutput)
            {
                EXPECT_EQ(port.index, port.direction == portDirectionInput ? i : i - inputCount);
            }
        }
    }
}

// Pins the one input list whose order differs from its indices. Code that takes a list position
// for a port index would go wrong here: position 4 holds signalB, while index 4 is timeCvA at
// position 2.
TEST(ModulePorts, ArcWeaverListsTimeCvAThirdAsInputFour)
{
    const auto& spec = moduleSpec(ModuleType::arcWeaver);
    std::vector<std::pair<std::string_view, int>> inputs;
    for (const auto* port : portsOf(spec, portDirectionInput))
        inputs.emplace_back(port->id, port->index);
    const std::vector<std::pair<std::string_view, int>> expected{
        {"triggerA", 0}, {"signalA", 1}, {"timeCvA", 4}, {"triggerB", 2}, {"signalB", 3}, {"timeCvB", 5}};
    EXPECT_EQ(inputs, expected);
    // Confirms that findPort goes by the stored index, which the spot rows rely on when they ask
    // for input 4 of type 24.
    const auto* port = findPort(ModuleType::arcWeaver, portDirectionInput, 4);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->id, "timeCvA");
}

// A port id alone does not identify a port on these types, so a lookup by id has to carry the
// direction as well. The test pins the exact set, and a new overlap fails until it is added on
// purpose.
TEST(ModulePorts, OnlyTheKnownTypesShareAnIdBetweenAnInputAndAnOutput)
{
    // Keyed by type number and id and held in a set, so the order in which the loops find the
    // pairs does not matter and the comparison with the expected set is independent of catalog
    // order.
    std::set<std::pair<int, std::string_view>> shared;
    for (const auto& spec : moduleCatalog())
        for (const auto* input : portsOf(spec, portDirectionInput))
            for (const auto* output : portsOf(spec, portDirectionOutput))
                if (input->id == output->id)
                    shared.emplace(static_cast<int>(spec.type), input->id);
    const std::set<std::pair<int, std::string_view>> expected{
        {3, "audio"}, {9, "signal"}, {13, "left"}, {13, "right"}, {21, "pitch"}, {84, "clock"}};
    EXPECT_EQ(shared, expected);
}

// Checks each parameter for a usable range, a default inside it and an id unique within its
// module. Ids may repeat between modules, because the set is rebuilt for each spec; several
// modules have a "rate" or "coarse".
TEST(ModuleParameters, RangesHoldTheirDefaultsAndIdsAreUnique)
{
    // The closed vocabulary of unit texts. Matching is exact, so "semi" and "st" are separate
    // entries, and a differently spelled or new unit fails until it is listed here.
    const std::set<std::string_view> units{"", "s", "V", "Hz", "st", "x", "oct", "ms", "step", "oct/V", "dB", "ct", "BPM",
                                           "step/V", "deg", "unit", "st/V", "semi", "s/V", "rad", "ppqn", "cent", "cell/V", "bit", "Hz/V", "%/V", "V/div"};
    for (const auto& spec : moduleCatalog())
    {
        SCOPED_TRACE(std::string(spec.id));
        EXPECT_LE(spec.parameters.size(), maxModuleParameters);
        std::set<std::string_view> ids;
        for (const auto& parameter : spec.parameters)
        {
            SCOPED_TRACE(std::string(parameter.id));
            EXPECT_TRUE(ids.insert(parameter.id).second);
            // Strictly less, because a position is a fraction of the range: with equal ends there
            // would be no span to divide by. The default, in contrast, may sit on either end, as
            // the VCA-style levels with default 1 and maximum 1 do.
            EXPECT_LT(parameter.minimum, parameter.maximum);
            EXPECT_GE(parameter.defaultValue, parameter.minimum);
            EXPECT_LE(parameter.defaultValue, parameter.maximum);
            EXPECT_LE(parameter.logarithmic, 1);
            EXPECT_EQ(units.count(parameter.unit), 1u) << parameter.unit;
            EXPECT_FALSE(parameter.label.empty());
        }
    }
}

// Works in both directions: the two named types must have no parameters, and any other type must
// have at least one.
TEST(ModuleParameters, OnlyMultipleAndBusBranchHaveNone)
{
    for (const auto& spec : moduleCatalog())
    {
        const bool none = spec.type == ModuleType::multiple || spec.type == ModuleType::busBranch;
        EXPECT_EQ(spec.parameters.empty(), none) << spec.id;
        if (none)
        {
            // Asks for more than an empty list: its data pointer must be null too, so these types
            // are not backed by a zero-length view into some other table.
            EXPECT_EQ(spec.parameters.data(), nullptr) << spec.id;
        }
    }
}

// Counts the flagged parameters and collects those whose minimum rules out geometric mapping.
// Changing the flag on a parameter moves the total, which makes an accidental edit in a large
// table visible.
TEST(ModuleParameters, LogFlagSitsOn118ParametersAndThreeOfThemMapLinearly)
{
    int flagged = 0;
    std::set<std::pair<int, std::string_view>> zeroMinimum;
    for (const auto& spec : moduleCatalog())
        for (const auto& parameter : spec.parameters)
            if (parameter.logarithmic != 0)
            {
                ++flagged;
                // Geometric mapping needs the ratio of maximum to minimum, which does not exist
                // for a minimum of 0. Written as a negated comparison, the condition also catches
                // a NaN minimum, which a plain "<= 0" would let through.
                if (!(parameter.minimum > 0.0f))
                    zeroMinimum.emplace(static_cast<int>(spec.type), parameter.id);
            }
    EXPECT_EQ(flagged, 118);
    // Types 69, 72 and 74 are MIDI EXPRESSION, INTERVAL LEDGER and MIDI CONTROL BANK. Their
    // parameters start at 0, so they carry the flag but are mapped linearly.
    const std::set<std::pair<int, std::string_view>> expected{{69, "smoothing"}, {72, "glide"}, {74, "smoothing"}};
    EXPECT_EQ(zeroMinimum, expected);
}

// Covers the two mapping functions as a pair: hand-worked points for a geometric, a flagged but
// linear and a plain linear parameter, then a round trip over all defaults in the catalog.
TEST(ModuleParameters, PositionMapsGeometricallyWhenLogarithmicWithPositiveMinimum)
{
    // KEYBED BRIDGE velocity curve: 0.25..4, logarithmic.
    const auto* curve = parameterSpec(ModuleType::keybedBridge, 3);
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->logarithmic, 1);
    EXPECT_NEAR(parameterValueAt(*curve, 0.0), 0.25, 1e-12);
    // The range spans a ratio of 4 / 0.25 = 16, so the middle is 0.25 * 16^0.5 = 1. A linear
    // mapping would give 2.125 instead.
    EXPECT_NEAR(parameterValueAt(*curve, 0.5), 1.0, 1e-12);
    EXPECT_NEAR(parameterValueAt(*curve, 1.0), 4.0, 1e-12);
    EXPECT_NEAR(parameterPositionOf(*curve, 1.0), 0.5, 1e-12);
    // The inverse takes logarithms: 2 is 8 times the minimum, and log 8 / log 16 = 3 / 4.
    EXPECT_NEAR(parameterPositionOf(*curve, 2.0), 0.75, 1e-12);
    // Values beyond the range are held at its ends, hence exact equality. The -3 case matters most
    // on a logarithmic parameter, since a negative value has no real logarithm and must not reach
    // one.
    EXPECT_EQ(parameterPositionOf(*curve, 100.0), 1.0);
    EXPECT_EQ(parameterPositionOf(*curve, -3.0), 0.0);

    // MIDI EXPRESSION smoothing: flagged, but its minimum of 0 maps linearly.
    const auto* smoothing = parameterSpec(ModuleType::midiExpressionBridge, 1);
    ASSERT_NE(smoothing, nullptr);
    ASSERT_EQ(smoothing->logarithmic, 1);
    // With a minimum of 0 and a maximum of 0.5 the half position gives 0 + 0.5 * 0.5 = 0.25, and
    // the value 0.125 lies at 0.125 / 0.5 = 0.25 of the range.
    EXPECT_NEAR(parameterValueAt(*smoothing, 0.5), 0.25, 1e-9);
    EXPECT_NEAR(parameterPositionOf(*smoothing, 0.125), 0.25, 1e-9);

    // MORVA VCO coarse: linear -48..48.
    const auto* coarse = parameterSpec(ModuleType::vco, 0);
    ASSERT_NE(coarse, nullptr);
    // The span is 96, so a quarter gives -48 + 24 = -24, and the value 0 sits at 48 / 96 = 0.5.
    // These numbers are exact in binary, so no tolerance is needed.
    EXPECT_EQ(parameterValueAt(*coarse, 0.25), -24.0);
    EXPECT_EQ(parameterPositionOf(*coarse, 0.0), 0.5);
    // NaN compares false with everything and can slip through an ordinary clamp; the required
    // answer is the left end, not another NaN.
    EXPECT_EQ(parameterPositionOf(*coarse, std::nan("")), 0.0);

    for (const auto& spec : moduleCatalog())
        for (const auto& parameter : spec.parameters)
        {
            const double position = parameterPositionOf(parameter, parameter.defaultValue);
            EXPECT_GE(position, 0.0);
            EXPECT_LE(position, 1.0);
            // Going from default to position and back must return the default. The tolerance grows
            // with the maximum because rounding error does: for a maximum of 12000 it is 1.2e-5,
            // while maxima of 1 or less keep 1e-9.
            EXPECT_NEAR(parameterValueAt(parameter, position), parameter.defaultValue,
                        1e-9 * std::max(1.0, std::fabs(static_cast<double>(parameter.maximum))))
                << spec.id << " " << parameter.id;
        }
}

// A type number without a record reads as record 0 instead of failing, so callers of moduleSpec
// get a valid reference for these numbers. The first number past the end, 98, is tested along with
// 128 and the largest one-byte value.
TEST(ModuleCatalogAccess, OutOfRangeTypesReadAsMidiPolyCv)
{
    for (const int number : {static_cast<int>(moduleTypeCount), 128, 255})
    {
        EXPECT_EQ(&moduleSpec(typeOf(number)), &moduleCatalog()[0]) << number;
        EXPECT_EQ(moduleSpec(typeOf(number)).name, "MIDI POLY CV");
    }
    // The fallback applies to the type only. Type 200 reads as MIDI POLY CV, whose single
    // parameter answers at index 0, while index 1 is past its end and gives null.
    const auto* voices = parameterSpec(typeOf(200), 0);
    ASSERT_NE(voices, nullptr);
    EXPECT_EQ(voices->id, "voices");
    EXPECT_EQ(parameterSpec(typeOf(200), 1), nullptr);
}

// Fixes the contract that a bad parameter index yields null, unlike a bad type, which yields a
// substitute record. Callers therefore have to check the pointer before using it.
TEST(ModuleCatalogAccess, ParameterSpecIsNullPastTheEnd)
{
    EXPECT_EQ(parameterSpec(ModuleType::multiple, 0), nullptr);
    EXPECT_EQ(parameterSpec(ModuleType::busBranch, 0), nullptr);
    // GRAIN CITADEL has 32 parameters, so 31 is the last valid index and 32 the first invalid one;
    // testing both sides exposes an off-by-one in the bound.
    const auto* last = parameterSpec(ModuleType::grainCitadel, 31);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, &moduleSpec(ModuleType::grainCitadel).parameters.back());
    EXPECT_EQ(parameterSpec(ModuleType::grainCitadel, 32), nullptr);
    // The largest size_t. A bound written as index + 1 <= size would wrap to 0 and accept it,
    // while index < size rejects it.
    EXPECT_EQ(parameterSpec(ModuleType::vco, static_cast<std::size_t>(-1)), nullptr);
    for (const auto& spec : moduleCatalog())
    {
        EXPECT_EQ(parameterSpec(spec.type, spec.parameters.size()), nullptr) << spec.id;
        if (!spec.parameters.empty())
        {
            // Compares addresses: the accessor must return the element in the module's own list.
            // Modules without parameters are skipped, since index 0 is already past their end.
            EXPECT_EQ(parameterSpec(spec.type, 0), spec.parameters.data()) << spec.id;
        }
    }
}

// Lists the types with a reduced instance limit as pairs of type number and limit, and demands 64
// for the rest. Numbers 98 to 255 have no record but must also answer 64, which agrees with their
// fallback type 0.
TEST(ModuleCatalogAccess, InstanceLimitsFollowTheEngineBackedAndEffectTypes)
{
    const std::vector<std::pair<int, int>> limited{
        {11, 8}, {16, 8}, {12, 4}, {18, 4}, {91, 4}, {92, 4}, {93, 4},
        {94, 4}, {95, 4}, {96, 4}, {13, 2}, {17, 2}, {90, 2}};
    // Runs through the full one-byte range, so a limit set on the wrong type is caught as well as
    // a missing one.
    for (int number = 0; number < 256; ++number)
    {
        // Starts from the common limit and is overwritten on a match. Each type number occurs once
        // in the list, so the order of the pairs has no effect.
        int expected = 64;
        for (const auto& [type, limit] : limited)
            if (type == number)
                expected = limit;
        EXPECT_EQ(moduleInstanceLimit(typeOf(number)), expected) << number;
    }
}

TEST(ModuleCatalogAccess, SignalKindsHaveNamesAndOtherValuesReadSignal)
{
    EXPECT_EQ(signalKindName(SignalKind::audio), "AUDIO");
    EXPECT_EQ(signalKindName(SignalKind::pitch), "PITCH");
    EXPECT_EQ(signalKindName(SignalKind::cv), "CV");
    EXPECT_EQ(signalKindName(SignalKind::gate), "GATE");
    // Four is the first value past the kinds the catalog may hold, as the port test allows 0 to 3;
    // 255 is the far end. Both must give a printable text.
    EXPECT_EQ(signalKindName(static_cast<SignalKind>(4)), "SIGNAL");
    EXPECT_EQ(signalKindName(static_cast<SignalKind>(255)), "SIGNAL");
}

// Phase is counted in cycles, and shape blends from sine at 0 to triangle at 1. Both waves cross
// zero, peak and dip at the same phases, so changing the shape does not shift the cycle.
TEST(ModulationWave, MorphsFromSineToTriangleOnOnePhase)
{
    for (const float shape : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        // Exact equality is intended: whatever the blend, the zero crossing, peak and trough must
        // not miss by a rounding error.
        EXPECT_EQ(modulationWave(0.0, shape), 0.0f) << shape;
        EXPECT_EQ(modulationWave(0.25, shape), 1.0f) << shape;
        EXPECT_EQ(modulationWave(0.75, shape), -1.0f) << shape;
        // Only the fractional part of the phase counts, so 1.25 repeats 0.25.
        EXPECT_EQ(modulationWave(1.25, shape), modulationWave(0.25, shape)) << shape;
    }
    // Negative phases wrap upwards: -0.25 lands on 0.75, the trough. Merely dropping the whole
    // part would leave -0.25 outside the cycle.
    EXPECT_EQ(modulationWave(-0.25, 1.0f), -1.0f);
    EXPECT_EQ(modulationWave(0.125, 1.0f), 0.5f);
    // An eighth of a cycle is an angle of pi / 4. The sine is computed in double and narrowed once
    // at the end, and the function's result has to equal that float exactly.
    EXPECT_EQ(modulationWave(0.125, 0.0f), static_cast<float>(std::sin(3.141592653589793 / 4.0)));
    // Half way, the result is the mean of triangle and sine, (0.5 + 0.7071) / 2, or about 0.6036.
    // A tolerance is allowed because the blend itself rounds.
    EXPECT_NEAR(modulationWave(0.125, 0.5f), 0.5f * (0.5f + static_cast<float>(std::sqrt(0.5))), 1e-6f);
    // These phases avoid 0, 0.25 and 0.75, where all shapes agree and a missing clamp would go
    // unnoticed. Shape 5 must behave as 1 and shape -1 as 0.
    for (const double phase : {0.1, 0.3, 0.6, 0.9})
    {
        EXPECT_EQ(modulationWave(phase, 5.0f), modulationWave(phase, 1.0f)) << phase;
        EXPECT_EQ(modulationWave(phase, -1.0f), modulationWave(phase, 0.0f)) << phase;
    }
}

// Keeps NaN and infinity from travelling on in the signal. A bad phase gives silence, 0, while a
// bad shape falls back to pure sine. Phase 0.125 is used for the latter because sine gives about
// 0.7071 there and triangle 0.5, so the two can be told apart.
TEST(ModulationWave, NonFiniteInputsGiveFiniteSamples)
{
    EXPECT_EQ(modulationWave(std::nan(""), 0.5f), 0.0f);
    EXPECT_EQ(modulationWave(HUGE_VAL, 0.5f), 0.0f);
    EXPECT_EQ(modulationWave(0.125, std::nanf("")), modulationWave(0.125, 0.0f));
}

namespace
{
// One expected port, addressed by type number, direction and port index. All three are needed:
// inputs and outputs are numbered separately from 0, so the same index can occur in both
// directions.
struct PortRow
{
    int type;
    std::uint8_t direction;
    // The index stored in the port, not its place in the list; the row for type 24, input 4, would
    // otherwise name a different port.
    int index;
    std::string_view id;
    std::string_view label;
    SignalKind kind;
};

// One expected parameter. Unlike a port, it is addressed by its position in the module's list,
// which is how parameterSpec finds it, so moving a parameter within its table breaks the matching
// row.
struct ParameterRow
{
    int type;
    std::size_t index;
    std::string_view id;
    std::string_view label;
    // The numbers are floats and written with the f suffix because they are compared without
    // tolerance: 0.45 as a double is not equal to 0.45f.
    float minimum;
    float maximum;
    float defaultValue;
    std::string_view unit;
    int logarithmic;
};

// Short names that keep the table rows readable; they have the same type as the direction field,
// so no conversion is involved.
constexpr std::uint8_t in = portDirectionInput;
constexpr std::uint8_t out = portDirectionOutput;

// Spot rows across every table: type, direction, index, id, label, kind.
const PortRow portRows[] = {
    {6, out, 0, "envelope", "ENV", SignalKind::cv},
    {7, in, 1, "right", "RIGHT", SignalKind::audio},
    {14, in, 0, "trigger", "TRIGGER", SignalKind::gate},
    {15, in, 3, "rateCv", "RATE", SignalKind::cv},
    {18, out, 37, "mod4", "MOD 4", SignalKind::cv},
    {24, in, 4, "timeCvA", "A TIME", SignalKind::cv},
    {25, in, 1, "fm", "FM", SignalKind::cv},
    {27, out, 3, "quantizedD", "D Q", SignalKind::pitch},
    {33, out, 2, "endGate", "END", SignalKind::gate},
    {34, out, 4, "notB", "B NOT Q", SignalKind::gate},
    {38, in, 0, "signal", "SIGNAL", SignalKind::cv},
    {39, out, 1, "sum", "SUM", SignalKind::audio},
    {42, in, 1, "indexCv", "INDEX CV", SignalKind::cv},
    {50, in, 0, "trigger", "TRIG", SignalKind::gate},
    {51, out, 6, "c1", "C1", SignalKind::cv},
    {64, out, 0, "polyPitch", "POLY PITCH", SignalKind::pitch},
    {69, out, 0, "bend", "BEND", SignalKind::pitch},
    {72, out, 0, "root", "ROOT", SignalKind::pitch},
    {80, out, 0, "twoPole", "LP 2", SignalKind::audio},
    {84, out, 4, "end", "END", SignalKind::gate},
    {90, out, 1, "rightOut", "RIGHT", SignalKind::audio},
    {94, out, 4, "motion", "MOTION", SignalKind::cv},
    {96, in, 4, "characterCv", "BLEND CV", SignalKind::cv},
};

// Spot rows across every table: type, index, id, label, minimum, maximum, default, unit, log.
const ParameterRow parameterRows[] = {
    {0, 0, "voices", "VOICES", 1.0f, 16.0f, 8.0f, "", 0},
    {1, 0, "coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {6, 3, "release", "RELEASE", 0.001f, 20.0f, 0.45f, "s", 1},
    {7, 1, "softClip", "SOFT CLIP", 0.0f, 1.0f, 0.2f, "", 0},
    {8, 1, "rate", "SLOW RATE", 0.1f, 100.0f, 5.0f, "Hz", 1},
    {14, 1, "outputMode", "OUTPUT MODE", 0.0f, 3.0f, 2.0f, "", 0},
    {14, 3, "rate", "RATE", 0.01f, 12000.0f, 1.0f, "Hz", 1},
    {15, 7, "steps", "STEPS", 0.0f, 1.0f, 0.5f, "", 0},
    {18, 2, "run", "RUN", 0.0f, 1.0f, 1.0f, "", 0},
    {21, 3, "gateLength", "GATE LENGTH", 0.001f, 0.1f, 0.01f, "s", 1},
    {24, 9, "levelB", "B LEVEL", -1.0f, 1.0f, 1.0f, "", 0},
    {25, 8, "subLevel", "SUB LEVEL", 0.0f, 1.0f, 0.35f, "", 0},
    {27, 12, "degreeSharp4", "#4", 0.0f, 1.0f, 0.0f, "", 0},
    {28, 14, "cTo4", "C TO 4", -1.0f, 1.0f, 0.0f, "", 0},
    {29, 2, "amountB", "B AMOUNT", -1.0f, 1.0f, 1.0f, "", 0},
    {33, 5, "reverse", "REVERSE", 0.0f, 1.0f, 0.0f, "", 0},
    {34, 3, "thresholdB", "B THRESHOLD", 0.1f, 10.0f, 1.0f, "V", 0},
    {38, 2, "hysteresis", "HYSTERESIS", 0.0f, 2.0f, 0.1f, "V", 0},
    {39, 0, "coarse", "COARSE", -48.0f, 48.0f, 0.0f, "st", 0},
    {42, 9, "direction3", "3 DIRECTION", 0.0f, 1.0f, 0.0f, "", 0},
    {44, 1, "fine", "FINE", -1.0f, 1.0f, 0.0f, "st", 0},
    {50, 8, "level3", "LEVEL 3", -10.0f, 10.0f, 6.0f, "V", 0},
    {64, 0, "voices", "VOICES", 1.0f, 4.0f, 4.0f, "", 0},
    {65, 2, "bias", "BIAS", -5.0f, 5.0f, 0.0f, "V", 0},
    {67, 0, "level", "INPUT LEVEL", 0.0f, 2.0f, 1.0f, "x", 0},
    {69, 1, "smoothing", "CV SMOOTH", 0.0f, 0.5f, 0.015f, "s", 1},
    {72, 0, "transpose", "TRANSPOSE", -24.0f, 24.0f, 0.0f, "st", 0},
    {72, 6, "glide", "GLIDE", 0.0f, 2.0f, 0.0f, "s", 1},
    {78, 5, "mix", "MIX", 0.0f, 1.0f, 0.5f, "", 0},
    {80, 1, "resonance", "RESONANCE", 0.0f, 1.0f, 0.35f, "", 0},
    {84, 4, "slew", "SLEW", 0.0f, 2.0f, 0.0f, "s", 0},
    {90, 31, "saveArm", "SAVE ARM", 0.0f, 1.0f, 0.0f, "", 0},
    {94, 7, "lowCut", "LOW CUT", 20.0f, 1000.0f, 60.0f, "Hz", 1},
    {96, 9, "tone", "TONE", 500.0f, 18000.0f, 14000.0f, "Hz", 1},
};
} // namespace

// Checks id, label and kind for a sample of ports. The sizes, indices and uniqueness of all lists
// are covered by the tests above; these rows catch wrong content, such as two labels exchanged.
TEST(ModuleCatalogRows, SpotPortsMatchTheirTables)
{
    for (const auto& row : portRows)
    {
        // Built from the catalog's id for the type plus the row's id. A row with a type number
        // past the end would show "midi-cv" here, because moduleSpec falls back to record 0.
        SCOPED_TRACE(std::string(moduleSpec(typeOf(row.type)).id) + " " + std::string(row.id));
        const auto* port = findPort(typeOf(row.type), row.direction, row.index);
        // Stops the test at a missing port, since the next lines dereference the pointer. The rows
        // after it are then not checked in that run.
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->id, row.id);
        EXPECT_EQ(port->label, row.label);
        EXPECT_EQ(port->kind, row.kind);
    }
}

// The parameter counterpart, using parameterSpec directly. Ranges and defaults must match bit for
// value, so a default changed from 0.35 to 0.351 fails even though the range test would still
// accept it.
TEST(ModuleCatalogRows, SpotParametersMatchTheirTablesExactly)
{
    for (const auto& row : parameterRows)
    {
        SCOPED_TRACE(std::string(moduleSpec(typeOf(row.type)).id) + " " + std::string(row.id));
        const auto* parameter = parameterSpec(typeOf(row.type), row.index);
        ASSERT_NE(parameter, nullptr);
        EXPECT_EQ(parameter->id, row.id);
        EXPECT_EQ(parameter->label, row.label);
        EXPECT_EQ(parameter->minimum, row.minimum);
        EXPECT_EQ(parameter->maximum, row.maximum);
        EXPECT_EQ(parameter->defaultValue, row.defaultValue);
        EXPECT_EQ(parameter->unit, row.unit);
        EXPECT_EQ(parameter->logarithmic, row.logarithmic);
    }
}

// A channel record names only inputs of its own type, each once, and only where its rule reads them;
// mixedDown, firstChannel and displayed are the rules of an input, firstChannel only of an audio one
// that no output follows.
TEST(ModuleCatalogChannels, RecordsNameInputsOfTheirOwnTypeWhereTheirRuleReadsThem)
{
    for (const auto& spec : moduleCatalog())
        for (const auto& port : spec.ports)
        {
            SCOPED_TRACE(std::string(spec.id) + " " + std::string(port.id));
            const PortChannels& channels = port.channels;
            if (port.direction == portDirectionInput)
            {
                // An input may have one of four rules. The last three are reserved for inputs,
                // which the output branch enforces from its side; everyInput is not excluded for
                // outputs there.
                EXPECT_TRUE(channels.rule == ChannelRule::everyInput || channels.rule == ChannelRule::mixedDown
                            || channels.rule == ChannelRule::firstChannel || channels.rule == ChannelRule::displayed);
                // Reads as an implication: if the rule is firstChannel, the kind must be audio.
                // For any other rule the first half is already true.
                EXPECT_TRUE(channels.rule != ChannelRule::firstChannel || port.kind == SignalKind::audio);
                EXPECT_TRUE(channels.inputs.empty());
                // The remaining checks concern outputs, which are the ports that may name inputs
                // to follow.
                continue;
            }
            EXPECT_NE(channels.rule, ChannelRule::mixedDown);
            EXPECT_NE(channels.rule, ChannelRule::firstChannel);
            EXPECT_NE(channels.rule, ChannelRule::displayed);
            // Inside this loop "in" is a port and hides the direction constant of the same name,
            // so the code further down spells out portDirectionInput.
            for (const auto& in : spec.ports)
            {
                // recordInputs returns a bit mask in which bit n stands for input index n; a mask
                // of binary 101 means inputs 0 and 2. The shift binds tighter than &, so the
                // wanted bit is moved to the lowest place and then isolated.
                const bool followed = (recordInputs(spec.type, port) >> in.index & 1u) != 0;
                // An input read only on its first channel must not set the channel count of an
                // output.
                EXPECT_FALSE(followed && in.channels.rule == ChannelRule::firstChannel) << "follows " << in.id;
            }
            const bool readsInputs = channels.rule == ChannelRule::followsInputs || channels.rule == ChannelRule::asWritten
                                     || channels.rule == ChannelRule::busCopy;
            // Holds in both directions: a rule that reads inputs needs at least one name, and a
            // rule that does not must leave the list empty, so no unused names linger in a record.
            EXPECT_EQ(!channels.inputs.empty(), readsInputs);
            // Also two-way. A fixedCount of 1 is rejected, and a count above 1 under any other
            // rule is rejected too.
            EXPECT_EQ(channels.count > 1, channels.rule == ChannelRule::fixedCount);
            std::set<std::string_view> named;
            // Splits the space-separated ids by hand. For "signalA signalB" the first pass takes
            // the 7 characters before the space and keeps the rest; the second finds no space,
            // takes the whole remainder and empties the view, which ends the loop.
            for (std::string_view ids = channels.inputs; !ids.empty();)
            {
                const auto end = ids.find(' ');
                // When no space is left, end is npos, and substr(0, npos) yields the complete
                // remainder. Two spaces in a row would produce an empty id, which then fails as
                // not being an input.
                const std::string_view id = ids.substr(0, end);
                EXPECT_TRUE(named.insert(id).second) << id << " named twice";
                // The direction is part of the test because some types use one id for both an
                // input and an output, such as "audio" on the VCA; a match on the output alone
                // must not count.
                EXPECT_TRUE(std::any_of(spec.ports.begin(), spec.ports.end(), [id](const PortSpec& p) {
                    return p.direction == portDirectionInput && p.id == id;
                })) << id << " is no input of the type";
                // The npos case has to be handled apart: npos + 1 wraps to 0, so substr would
                // return the same text again and the loop would not end.
                ids = end == std::string_view::npos ? std::string_view {} : ids.substr(end + 1);
            }
        }
}

} // namespace kelto::morva
