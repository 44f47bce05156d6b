// Runs of mono samples: a rack of types with run forms and no loop runs each module over runs of
// samples, with the bits of the sample-by-sample loop, inputs fed by several cables included; a loop,
// a second voice or a type without a run form keeps the whole block sample by sample.
#include "engine/SamenessOracle.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace kelto::morva
{
namespace
{

constexpr std::uint32_t midiId = 10;
constexpr std::uint32_t vcaId = 11;
constexpr std::uint32_t mixId = 12;
constexpr std::uint32_t secondVcaId = 13;
constexpr std::uint32_t vcoId = 14;
constexpr std::uint32_t outputId = 15;

// What sets a case's rack apart from the plain one.
enum class Twist
{
    none,
    loop,         // the second VCA back into the mix: mix, VCA, second VCA, mix
    stacked,      // four cables into the second VCA's audio, one from a later slot
    twoVoices,    // MIDI POLY CV plays two voices
    noRunForm,    // a NOISE LAB joins the rack
    learnedVoices // the learned controller moves MIDI POLY CV's voice count
};

// A VCO's saw from the last slot (the sample before) through a VCA whose CV comes from a mix in a
// later slot of the voice's velocity, gate and the saw, then a second VCA into a MAIN OUTPUT, whose
// right side hears the VCO's pulse.
test::RackCase runCase(const std::string& name, Twist twist)
{
    test::RackCase c;
    c.name = name;
    c.denseMidi = false;
    c.performed = twist == Twist::learnedVoices ? midiId : secondVcaId;
    c.build = [twist](test::RackHarness& rack) {
        rack.add(midiId, ModuleType::midiCv);
        rack.setParameter(midiId, 0, twist == Twist::twoVoices ? 2.0f : 1.0f);
        rack.noteOn(48, 0.7f);
        // No bias: a negative saw at no gain makes a -0, which the next cable delivers as +0.
        rack.add(vcaId, ModuleType::vca);
        rack.setParameter(vcaId, 1, 1.0f);
        rack.setParameter(vcaId, 2, 0.6f);
        rack.add(mixId, ModuleType::mixer);
        for (const auto& [parameter, value] : { std::pair { 0, 0.0f }, { 1, 0.0f }, { 2, 0.5f }, { 3, 1.0f }, { 4, 1.0f } })
            rack.setParameter(mixId, static_cast<std::uint8_t>(parameter), value);
        rack.add(secondVcaId, ModuleType::vca);
        rack.setParameter(secondVcaId, 0, 0.5f);
        rack.add(outputId, ModuleType::audioOutput);
        rack.add(vcoId, ModuleType::vco);
        rack.connect(1, vcoId, 1, vcaId, 0);
        rack.connect(2, mixId, 0, vcaId, 1);
        rack.connect(3, midiId, 2, mixId, 0);
        rack.connect(4, midiId, 1, mixId, 1);
        rack.connect(5, vcaId, 0, secondVcaId, 0);
        rack.connect(7, midiId, 0, vcoId, 0);
        rack.connect(8, vcoId, 1, mixId, 3);
        rack.connect(9, secondVcaId, 0, outputId, 0);
        rack.connect(10, vcoId, 2, outputId, 1);
        if (twist == Twist::loop)
            rack.connect(6, secondVcaId, 0, mixId, 2);
        if (twist == Twist::stacked) // the gate, the velocity and the pulse add up past the 20 V limit
        {
            rack.connect(6, midiId, 1, secondVcaId, 0);
            rack.connect(11, midiId, 2, secondVcaId, 0);
            rack.connect(12, vcoId, 2, secondVcaId, 0);
        }
        if (twist == Twist::noRunForm)
            rack.add(20, ModuleType::noise);
    };
    c.edit = [](test::RackHarness& rack, int edit) {
        if (edit == 0)
            rack.setParameter(vcaId, 2, 0.1f);
        else
            test::publishPerformance(rack, secondVcaId, 0.75f);
    };
    return c;
}

TEST(MonoRuns, ARackOfRunFormsWithoutLoopsRunsInRunsWithTheBitsOfOneSampleAtATime)
{
    EXPECT_GT(test::expectSameAsPerSample(runCase("run forms", Twist::none)), 0u);
    EXPECT_GT(test::expectSameAsPerSample(runCase("a stacked input", Twist::stacked)), 0u);
}

TEST(MonoRuns, TheDefaultPatchAtOneVoiceRunsInRunsWithTheBitsOfOneSampleAtATime)
{
    test::RackCase c;
    c.name = "the default patch";
    c.denseMidi = false;
    c.performed = test::defaultPatch::vcf;
    c.build = [](test::RackHarness& rack) {
        rack.buildDefaultPatch();
        rack.setParameter(test::defaultPatch::midiCv, 0, 1.0f);
        rack.noteOn(57, 0.9f);
    };
    c.edit = [](test::RackHarness& rack, int edit) {
        if (edit == 0)
            rack.setParameter(test::defaultPatch::lfo, 0, 7.0f);
        else
            test::publishPerformance(rack, test::defaultPatch::vcf, 0.4f);
    };
    EXPECT_GT(test::expectSameAsPerSample(c), 0u);
}

TEST(MonoRuns, LoopsVoicesAndTypesWithoutRunFormsRunSampleBySample)
{
    const struct
    {
        const char* name;
        Twist twist;
    } cases[] = {
        { "a loop", Twist::loop },
        { "two voices", Twist::twoVoices },
        { "a type without a run form", Twist::noRunForm },
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::expectSameAsPerSample(runCase(c.name, c.twist)), 0u) << c.name;
}

TEST(MonoRuns, AVoiceCountMovedByALearnedControllerLeavesRunsMidBlock)
{
    test::expectSameAsPerSample(runCase("learned voices", Twist::learnedVoices));
}

} // namespace
} // namespace kelto::morva
