// Output prints of every type: each alone in the test-signal rig with its default parameters, at 1
// and 16 channels, a hash of every output bit and channel count and of the host output, first sample
// by sample and then in whole blocks. The prints are the x86-64 build's: every CPU and compiler the
// instrument is built for has to give the same bits. Types that play only loaded samples are silent
// here and pinned all the same.
#include "engine/RackEngine.h"
#include "modules/coverage/OutputPrint.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace kelto::morva
{
namespace
{

// Renders each catalog type twice and compares one 64-bit hash with the row pinned under its id.
// The test walks the catalog, outputPrint starts a hash and hands it by reference through both
// mixRigRun calls, and renderAndMixRig folds in what each block left behind. Every run builds its
// own rack, so the hash is the only thing carried from the first run to the second. Since each
// step works on the hash so far, a change to the order, number or size of the blocks changes the
// prints.
constexpr double sampleRate = 48000.0;
// 48 blocks of one sample, then 6 blocks of 64, make 48 + 384 = 432 samples, or 9 ms at 48 kHz,
// for each channel count.
constexpr std::size_t singleSamples = 48;
constexpr std::size_t blockSize = 64;
constexpr std::size_t blockCount = 6;
constexpr std::uint32_t moduleId = test::rigFirstFreeId;

// Adds to the hash it is given and never resets it, so the caller chooses the start value and the
// order of the runs.
void mixRigRun(const ModuleSpec& spec, int channels, std::uint64_t& hash)
{
    test::RackHarness rack { sampleRate };
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    // The length is the exact total the two loops below render, so it has to follow any change to
    // their counts.
    test::feedRigTransport(rack, singleSamples + blockCount * blockSize, sampleRate);
    rack.add(moduleId, spec.type);
    test::patchFromRig(rack, moduleId, spec.type, cableId);
    // Counts on through both loops, 0 to 47 for the single samples and 48 to 53 for the whole
    // blocks, because queueRigMidi is given this index for each block.
    std::size_t block = 0;
    // With one sample per block the module's outputs are hashed after every sample.
    for (std::size_t i = 0; i < singleSamples; ++i)
        test::renderAndMixRig(rack, moduleId, spec, 1, block++, hash);
    // Here the module's outputs are read only once per block, as they stand after its 64th sample,
    // while all 64 samples of the left host output go in.
    for (std::size_t b = 0; b < blockCount; ++b)
        test::renderAndMixRig(rack, moduleId, spec, blockSize, block++, hash);
}

std::uint64_t outputPrint(const ModuleSpec& spec)
{
    std::uint64_t hash = test::printStart;
    // Both runs end in a single value, so a mismatch does not tell which channel count caused it.
    // Swapping the two would change the prints.
    for (int channels : { 1, 16 })
        mixRigRun(spec, channels, hash);
    return hash;
}

struct Print
{
    // Rows are found by this id and not by their print, as prints may repeat: "multiple" and
    // "crossroads-matrix" share one.
    std::string_view id;
    std::uint64_t print;
};

// Computed on x86-64.
const Print pinned[] = {
    { "midi-cv", 0xe49b5f9fd00894f9ull },
    { "vco", 0x81b95a8dadba019eull },
    { "vcf", 0x4edd95471e76babdull },
    { "vca", 0xbf0439df28c650f8ull },
    { "lfo", 0x981c8fbe98b88cedull },
    { "mixer", 0xe31930af4f4c7028ull },
    { "adsr", 0xa5c04c53d4c1f2f1ull },
    { "audio-output", 0x3f77f05829078c78ull },
    { "noise", 0xa49e84e6fa9b19a5ull },
    { "attenuverter", 0x38de37230de16057ull },
    { "multiple", 0x8bcdbd6a2ab55725ull },
    { "spectrum-voice", 0x9a169458488de481ull },
    { "resonant-body", 0xad34f158b6fdd395ull },
    { "particle-loom", 0x12eafb77bd3b74a5ull },
    { "tidal-function", 0xd942355549411d7dull },
    { "chance-garden", 0x88819d75dc48daa9ull },
    { "vector-fold", 0x34c97d8ecf99a79dull },
    { "granular-field", 0x348be2980e1919a1ull },
    { "matrix-sequencer", 0x497962549ea27075ull },
    { "sample-slew", 0xccc352660d3e9949ull },
    { "logic-array", 0xc1ffec11034e4b7dull },
    { "pitch-compass", 0xecfd60cc29162061ull },
    { "clockwork", 0xe6194cdda04e4b7dull },
    { "pulse-orchestra", 0x09d194cb641c7f95ull },
    { "arc-weaver", 0x554785af5d15b7d1ull },
    { "prism-table", 0x625811e6d426eb01ull },
    { "impact-voice", 0x6bb78c10aa5ea96bull },
    { "harmony-grid", 0xede8f7d7ac9fb505ull },
    { "crossroads-matrix", 0x8bcdbd6a2ab55725ull },
    { "voltage-palette", 0x43121475897f13cbull },
    { "stage-mix", 0x2d773643c7368c77ull },
    { "pathfinder", 0x87f174651f216e85ull },
    { "mirror-lab", 0x3e2f2b38504ffdc5ull },
    { "clip-cell", 0xac5a848dfe1cbc3full },
    { "memory-gates", 0xbcf71ddd1e4cb9e9ull },
    { "event-morva", 0x1f4ee088fb4e4b7dull },
    { "phase-alloy", 0x1bf03b1941b02f7bull },
    { "gate-jury", 0x1eec6f700c8cb9e9ull },
    { "window-scout", 0x75a788d959fd3be6ull },
    { "tetra-foundry", 0x09b2dcd22b600fd7ull },
    { "kinetic-skin", 0xc168cb461e238e39ull },
    { "ratio-mesh", 0x7e274fe4208cb9e9ull },
    { "slice-harbor", 0x5ed2448fdb8f337full },
    { "rhythm-lattice", 0xca825436f91fc485ull },
    { "harmonic-basin", 0xb1582600809945d3ull },
    { "blend-array", 0x5d83c1a2cda80dffull },
    { "static-ecology", 0xbc0a8a32601db641ull },
    { "formant-ridge", 0xe50393fd7db9805full },
    { "ember-gate", 0x9df4d5365f170afdull },
    { "hit-constellation", 0xb2ef23cd998ef17dull },
    { "waypoint-function", 0x88d74726b6b26ca3ull },
    { "bus-branch", 0x965c86da7419ea65ull },
    { "edge-lantern", 0x57692c59d46caa2dull },
    { "stereo-lathe", 0x6ae151803ed48adbull },
    { "fold-chamber", 0x836d1ea2f4c0a44aull },
    { "voltage-algebra", 0xeeda910761afeb74ull },
    { "dynamic-trace", 0x49df0010570a66bcull },
    { "transient-quartet", 0x691086f415fd40c5ull },
    { "decision-mesh", 0x6925db0925a9b755ull },
    { "state-river", 0x9c0ff6fe7329b755ull },
    { "swarm-helix", 0x7d668cb3160765a5ull },
    { "harmonic-press", 0x8975fcb9d82abbdfull },
    { "vector-plane", 0xce48df6ee4f1c30cull },
    { "raster-mill", 0x293f327ae092748bull },
    { "keybed-bridge", 0x677cf1a60bbcb1c9ull },
    { "entropy-atlas", 0xd538374b4041fc80ull },
    { "contour-bank", 0x06a6e0edd96a627bull },
    { "host-inlet", 0x7f5bbe705af8767dull },
    { "midi-pulse-bridge", 0x57221138985b1e7dull },
    { "midi-expression-bridge", 0x8613fdcb9e43bf21ull },
    { "dust-choir", 0x4d39552498f79335ull },
    { "chaos-orbit", 0xa4905f528192b273ull },
    { "interval-ledger", 0x93f692c32229a7c5ull },
    { "spectral-delta", 0x79ec0bd9d663cc3aull },
    { "midi-control-bank", 0xad6d3700f688487dull },
    { "midi-trigger-grid", 0x12a2d8b34218def5ull },
    { "alloy-swarm", 0x786570338627d02bull },
    { "undertone-array", 0xc68220761edafc80ull },
    { "phase-canopy", 0x1dd705f9ef875715ull },
    { "tone-horizon", 0x1f2a21fe263b0b64ull },
    { "ladder-morva", 0xe84c47611d37a49cull },
    { "diode-ridge", 0x84347a317156d7faull },
    { "twin-morph", 0x3aaa7ff8d846607bull },
    { "formant-chamber", 0x6c6c25eebaf8eb98ull },
    { "voltage-carousel", 0x283b895aabf447edull },
    { "phase-atlas", 0xb63d757c102fd31cull },
    { "curve-atelier", 0x2cdd464230af8ebdull },
    { "impulse-terrain", 0x154c942938dfa80full },
    { "sideband-weave", 0x138f7dc4b0753eccull },
    { "memory-terrace", 0xf4a54bf7391bd2e7ull },
    { "grain-citadel", 0x231d052532d2b745ull },
    { "echo-atlas", 0x9b9e07466148b091ull },
    { "aether-vault", 0x61bf205b6bd54561ull },
    { "triad-furnace", 0x355b1672d85622d5ull },
    { "chrome-current", 0xca069bbea4c3e16dull },
    { "velvet-choir", 0x1c02dcf2b03e1db5ull },
    { "drift-ensemble", 0xec58beb6c240245dull },
    { "scope", 0xea39157d66ff16a5ull },
};

TEST(AllTypesPrints, EveryTypeGivesTheBitsOfTheX8664Build)
{
    // Equal sizes, together with every catalog id being found below, leave no room for a stale row
    // as long as the catalog's ids are distinct. EXPECT lets the loop run on after a mismatch.
    EXPECT_EQ(std::size(pinned), moduleCatalog().size());
    for (const ModuleSpec& spec : moduleCatalog())
    {
        const std::uint64_t hash = outputPrint(spec);
        // Row order in the table is free. If an id stood there twice, the first row would count.
        const auto print = std::find_if(std::begin(pinned), std::end(pinned), [&](const Print& p) { return p.id == spec.id; });
        // The end check has to come first, since the end pointer must not be dereferenced.
        const bool same = print != std::end(pinned) && print->print == hash;
        EXPECT_TRUE(same) << spec.name << (print == std::end(pinned) ? " has no print" : " gives other bits");
        // Prints a row in the table's own format, also for a type that has none yet. The width of
        // 16 keeps leading zeros, as in 0x09d194cb641c7f95, and the precision bounds the id
        // because a string_view need not end in a null character.
        if (!same)
            std::printf("    { \"%.*s\", 0x%016llxull },\n", static_cast<int>(spec.id.size()), spec.id.data(),
                        static_cast<unsigned long long>(hash));
    }
}

} // namespace
} // namespace kelto::morva
