// A full replacement leaves the rack as a new one: every type, patched alone from the test-signal
// rig with its defaults and with each setting of its engine, model, mode or algorithm selector, plays
// the same bits after a full replacement as in a new rack, whether the rack played the stress rack of
// every type before, another type, or the same type (whose slot and engine instance a reset must
// leave as new).
#include "engine/HandoverFixture.h"
#include "modules/coverage/OutputPrint.h"
#include "modules/coverage/StressRack.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelto::morva
{
namespace
{

constexpr int channels = 4;
constexpr std::size_t singleSamples = 64;
constexpr std::size_t blockSize = 128;
constexpr std::size_t blockCount = 60;
constexpr std::uint32_t moduleId = test::rigFirstFreeId;

// A type with one of its parameters set (none: the defaults).
struct Variant
{
    const ModuleSpec* spec = nullptr;
    std::size_t parameter = noParameter;
    float value = 0.0f;

    static constexpr std::size_t noParameter = 255;
};

// Every type with its defaults, and once for every other setting of its engine, model, mode or
// algorithm selector: many engines draw random numbers only in some of their models.
std::vector<Variant> everyVariant()
{
    std::vector<Variant> variants;
    for (const ModuleSpec& spec : moduleCatalog())
    {
        variants.push_back({ &spec });
        for (std::size_t p = 0; p < spec.parameters.size(); ++p)
        {
            const ParameterSpec& parameter = spec.parameters[p];
            const bool selector = parameter.id == "engine" || parameter.id == "model" || parameter.id == "mode"
                || parameter.id == "algorithm";
            for (float v = parameter.minimum; selector && v <= parameter.maximum; v += 1.0f)
                if (v != parameter.defaultValue)
                    variants.push_back({ &spec, p, v });
        }
    }
    return variants;
}

// The print of the variant patched alone from the rig: sample by sample, then in whole blocks.
std::uint64_t playAlone(test::RackHarness& rack, const Variant& variant)
{
    const ModuleSpec& spec = *variant.spec;
    std::uint32_t cableId = 1;
    test::buildSignalRig(rack, channels, cableId);
    test::feedRigTransport(rack, singleSamples + blockCount * blockSize, rack.sampleRate());
    rack.add(moduleId, spec.type);
    if (variant.parameter != Variant::noParameter)
        rack.setParameter(moduleId, static_cast<std::uint8_t>(variant.parameter), variant.value);
    test::patchFromRig(rack, moduleId, spec.type, cableId);
    std::uint64_t hash = test::printStart;
    std::size_t block = 0;
    for (std::size_t i = 0; i < singleSamples; ++i)
        test::renderAndMixRig(rack, moduleId, spec, 1, block++, hash);
    for (std::size_t b = 0; b < blockCount; ++b)
        test::renderAndMixRig(rack, moduleId, spec, blockSize, block++, hash);
    return hash;
}

TEST(FullReplacement, EveryTypePlaysAfterAnyPatchAsInANewRack)
{
    std::vector<ModuleType> everyType;
    for (const ModuleSpec& spec : moduleCatalog())
        everyType.push_back(spec.type);
    test::RackHarness used { test::stressRate };
    test::buildStressRack(used, everyType, 16);
    for (int b = 0; b < 8; ++b)
        used.renderBlock(test::stressBlockSize);

    for (const Variant& variant : everyVariant())
    {
        test::RackHarness fresh { test::stressRate };
        const std::uint64_t expected = playAlone(fresh, variant);
        for (const char* before : { "the patch before it", "itself" })
        {
            test::replaceWithEmptyRack(used.engine());
            EXPECT_EQ(playAlone(used, variant), expected) << variant.spec->name << " with parameter "
                << variant.parameter << " at " << variant.value << " (255: defaults) after " << before;
        }
    }
}

} // namespace
} // namespace kelto::morva
