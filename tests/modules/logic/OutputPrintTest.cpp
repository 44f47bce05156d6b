// Output prints: a hash of every output bit and channel count, sample by sample, of types whose
// processing has fast paths, run in the test-signal rig at 1, 3 and 16 channels with default and
// seeded random parameters and with all or half of their inputs patched. The prints are pinned: a
// faster path has to give the same bits (and the same random sequence) as the plain one did.
#include "engine/RackEngine.h"
#include "modules/coverage/OutputPrint.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kelto::morva
{
namespace
{

// Reduces a whole render to one 64-bit number and compares it with a stored one, so that a change
// in a module's output shows up as a mismatch. outputPrint builds a fresh rack for one type, width
// and variant, patches the module to the signal rig and folds its outputs into the hash. The test
// calls it for each entry of the pinned table. The numbers also depend on the run's length, the
// parameter draws and the patching, so altering those invalidates the table even when no module
// has changed.
constexpr std::size_t blockSize = 64;
// 150 blocks of 64 make 9600 samples, 0.2 s at 48 kHz. All of them enter the hash, so another
// length gives other prints.
constexpr std::size_t blockCount = 150;
constexpr std::uint32_t moduleId = test::rigFirstFreeId;

// variant bit 0: seeded random parameters; bit 1: only even-numbered inputs patched.
std::uint64_t outputPrint(ModuleType type, int channels, int variant)
{
    test::RackHarness rack { 48000.0 };
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    test::feedRigTransport(rack, blockCount * blockSize, 48000.0);
    rack.add(moduleId, type);
    const ModuleSpec& spec = moduleSpec(type);
    // The enumerator's numeric value is part of the seed, so renumbering ModuleType changes the
    // parameters drawn for variants 1 and 3.
    std::uint32_t seed = 977u + static_cast<std::uint32_t>(type);
    for (std::size_t p = 0; p < spec.parameters.size() && (variant & 1) != 0; ++p)
    {
        seed = seed * 1664525u + 1013904223u;
        const ParameterSpec& parameter = spec.parameters[p];
        // The top 24 bits over 2^24 fit a float exactly and give u from 0 up to but not including
        // 1. A draw of 0.5 on a range of -1 to 1 sets 0.
        const float u = static_cast<float>(seed >> 8) / 16777216.0f;
        rack.setParameter(moduleId, static_cast<std::uint8_t>(p),
                          parameter.minimum + u * (parameter.maximum - parameter.minimum));
    }
    // Variants 0 and 1 patch every input. Variants 2 and 3 cable inputs 0, 2, 4 and so on, leaving
    // the odd ones to their unpatched behaviour.
    for (const PortSpec& port : spec.ports)
        if (port.direction == portDirectionInput && ((variant & 2) == 0 || port.index % 2 == 0))
        {
            const auto [source, output] = test::rigSource(port);
            rack.connect(cableId++, source, output, moduleId, port.index);
        }
    std::uint64_t hash = test::printStart;
    for (std::size_t b = 0; b < blockCount; ++b)
    {
        // MIDI is queued once ahead of each 64 samples, while rendering moves one sample at a time
        // so that the outputs can be read after every one.
        test::queueRigMidi(rack, b, blockSize);
        for (std::size_t i = 0; i < blockSize; ++i)
        {
            rack.renderBlock(1);
            test::mixModuleOutputs(hash, rack, moduleId, spec);
        }
    }
    return hash;
}

struct Print
{
    ModuleType type;
    std::uint64_t prints[3][4]; // [1, 3, 16 channels][variant]
};

// Rows follow the order of widths in the test, columns the variant number. Equal entries are
// expected: pulseOrchestra and matrixSequencer print the same at all three widths, decisionMesh
// the same for variants 0 and 2. Leading zeros are dropped, as in the failure message, so some
// entries have only 15 digits.
const Print pinned[] = {
    { ModuleType::decisionMesh,
      { { 0x8aff9ab1a493bf25ull, 0xf67c8c19da53bf25ull, 0x8aff9ab1a493bf25ull, 0xf67c8c19da53bf25ull },
        { 0xb50c30f4ed2e5f25ull, 0xdbaac75db32e5f25ull, 0xb50c30f4ed2e5f25ull, 0xdbaac75db32e5f25ull },
        { 0xe1a6b96225369325ull, 0xff2de5f35ff69325ull, 0xe1a6b96225369325ull, 0xd81ceb889db69325ull } } },
    { ModuleType::eventMorva,
      { { 0x992ba84d1e72f125ull, 0x2e3bf64f92b2f125ull, 0xb33f213339b2f125ull, 0x2e3bf64f92b2f125ull },
        { 0x92549d75ed204125ull, 0x46fa438445604125ull, 0x945791bd1b510325ull, 0xc52eac633b910325ull },
        { 0xdef5dc43f4ac5b25ull, 0xc58186a3026c5b25ull, 0x74852f899559fa25ull, 0x16ad7f7bee19fa25ull } } },
    { ModuleType::windowScout,
      { { 0x4b4674a4f3670819ull, 0x36395e3c70b8d6cull, 0x5fb0318df0e511dfull, 0x2c17239b28eba16eull },
        { 0x63fefa68c512613dull, 0xd101e35ec1b76cceull, 0x7ae442b6ecbf6cf7ull, 0x60fa9c7dc9a9be38ull },
        { 0x43b858a932471385ull, 0x9309e01af4e3cfd5ull, 0x7239f06ccbea95e5ull, 0xb2e9938da371f115ull } } },
    { ModuleType::edgeLantern,
      { { 0x269b305987c48d25ull, 0xf460ef01a9448d25ull, 0x9bc97a6645048d25ull, 0x45e2858c90048d25ull },
        { 0x9cdde275e98c7d25ull, 0x2e07cf400cc7d25ull, 0x4e82e4779233725ull, 0x5421183e88633725ull },
        { 0x7c1662414800cb25ull, 0xc181eff13000cb25ull, 0xdc9119581d516f25ull, 0xad0e8ff47f916f25ull } } },
    { ModuleType::gateJury,
      { { 0x9059edbffca95825ull, 0x6917095983695825ull, 0x5ea3c3a91aa95825ull, 0x6917095983695825ull },
        { 0x6ec277ec887d5025ull, 0xe8f649c26bbd5025ull, 0x679f7e4558bd5025ull, 0xe8f649c26bbd5025ull },
        { 0xfbd7e74d05097725ull, 0x9379c5923e497725ull, 0x7eaa0e821a497725ull, 0x9379c5923e497725ull } } },
    { ModuleType::staticEcology,
      { { 0xe0c0440d15fe8208ull, 0xa1e0b3dbf7ca5d8cull, 0xf86d273284638bb0ull, 0xad1e1dc072e4d134ull },
        { 0x73a3d0830b7acf02ull, 0x8c89d3f5f0c10c20ull, 0x4e839375ab443088ull, 0xdf91f4b8ad6790deull },
        { 0xaf82cebc7f43bbc1ull, 0xa66fe61585360e92ull, 0x57a9d8c9a5a9dd76ull, 0x59d44ef3d0463908ull } } },
    { ModuleType::pulseOrchestra,
      { { 0x22ece2dee8f15c9eull, 0xc837447ea75c9f1bull, 0x635ff2d251aa98dull, 0x6e8bc9f5df3ce4eaull },
        { 0x22ece2dee8f15c9eull, 0xc837447ea75c9f1bull, 0x635ff2d251aa98dull, 0x6e8bc9f5df3ce4eaull },
        { 0x22ece2dee8f15c9eull, 0xc837447ea75c9f1bull, 0x635ff2d251aa98dull, 0x6e8bc9f5df3ce4eaull } } },
    { ModuleType::foldChamber,
      { { 0x426677f8dff58c4full, 0x20deb1ddf3206fb6ull, 0xd170cdd4273df4dcull, 0xfa5830937e45e0b2ull },
        { 0x60e68b7a8dcc0887ull, 0x3d10d43ef212f074ull, 0x9ed3cbe4c9951c95ull, 0xff121dce24cc4965ull },
        { 0x2bf7e3cf0711c0b1ull, 0x6bf6d73a6a33c253ull, 0x69ecbd043d47c25cull, 0xc950fdf0261a91b0ull } } },
    { ModuleType::matrixSequencer,
      { { 0x474d66f99effd125ull, 0x82c4dfb20de3bf25ull, 0x65630fc1de51cfa4ull, 0x5b637f85a02be227ull },
        { 0x474d66f99effd125ull, 0x82c4dfb20de3bf25ull, 0x65630fc1de51cfa4ull, 0x5b637f85a02be227ull },
        { 0x474d66f99effd125ull, 0x82c4dfb20de3bf25ull, 0x65630fc1de51cfa4ull, 0x5b637f85a02be227ull } } },
};

// Nine types at three widths and four variants make 108 separate renders. EXPECT carries on after
// a mismatch, so one run lists every print that differs.
TEST(OutputPrints, FastPathsGiveThePlainPathsBits)
{
    constexpr int widths[3] = { 1, 3, 16 };
    for (const Print& print : pinned)
        for (int w = 0; w < 3; ++w)
            for (int variant = 0; variant < 4; ++variant)
            {
                const std::uint64_t hash = outputPrint(print.type, widths[w], variant);
                // The hash has to come last in the message, because std::hex stays set on the
                // stream: put earlier, it would show 16 channels as 10.
                EXPECT_EQ(hash, print.prints[w][variant])
                    << moduleSpec(print.type).id << " at " << widths[w] << " channels, variant " << variant
                    << ": 0x" << std::hex << hash;
            }
}

} // namespace
} // namespace kelto::morva
