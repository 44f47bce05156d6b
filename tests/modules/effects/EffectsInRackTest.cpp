// The stereo effects in a running rack: cable signals reach the pools, the results reach the
// outputs, the display values and the pools' published readings follow.
#include "EffectRig.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

namespace kelto::morva::test
{

// One head, no feedback and a fully wet mix leave a single arrival to look for. The attenuverter's
// offset serves as the step: the rack first settles at offset 0, the offset goes to 1, and the wet
// left output is recorded one sample at a time. At 48000 Hz, 0.125 s is 6000 samples, so wet[0] to
// wet[5999] must be exactly 0.
TEST(EffectsInRack, EchoAtlasDelaysACableSignalByItsTime)
{
    RackHarness rack(48000.0);
    rack.add(1, ModuleType::attenuverter); // a constant: its offset
    rack.add(2, ModuleType::echoAtlas);
    const auto echo = ModuleType::echoAtlas;
    for (const auto& [id, value] : std::vector<std::pair<const char*, float>>{
             {"time", 0.125f}, {"feedback", 0.0f}, {"wow", 0.0f}, {"drive", 0.0f}, {"mix", 1.0f},
             {"head1", 0.0f}, {"head2", 0.0f}, {"head3", 0.0f}, {"head4", 1.0f}, {"timeCvDepth", 0.0f}})
        rack.setParameter(2, static_cast<std::uint8_t>(parameterIndex(echo, id)), value);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(6400);
    ASSERT_EQ(rack.output(2, 2).values[0], 0.0f);
    rack.setParameter(1, 1, 1.0f);
    std::vector<float> wet;
    for (std::size_t n = 0; n < 6600; ++n)
    {
        rack.render(1, 1);
        wet.push_back(rack.output(2, 2).values[0]);
    }
    EXPECT_EQ(rms(wet, 0, 6000), 0.0) << "nothing before 125 ms";
    // Index 6002 rather than 6000 leaves two samples of room for the arrival to show.
    EXPECT_NE(wet[6002], 0.0f) << "the step arrives after 6,000 samples";
    EXPECT_NEAR(wet.back(), 0.35 * 1.25, 1e-5) << "head 4 on the left";
    EXPECT_NEAR(rack.output(2, 3).values[0], 0.85 * 1.25, 1e-5) << "the mono input reaches the right too";
    EXPECT_EQ(rack.output(2, 7).channelCount, 1);
    // The parameter is held in seconds and displayed in milliseconds, 0.125 against 125, while the
    // published reading checked below keeps seconds.
    EXPECT_FLOAT_EQ(rack.engine().moduleDisplayValue(2), 125.0f);
    const auto reading = rack.engine().pools().powerEffect.reading(2);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->type, 91);
    EXPECT_FLOAT_EQ(reading->values[0], 0.125f);
}

TEST(EffectsInRack, ModulationEffectsRunFromTheRackAndPublish)
{
    for (ModuleType type : {ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble})
    {
        // A new rack per type keeps one module's state and published reading out of the next
        // round.
        RackHarness rack(48000.0);
        rack.add(1, ModuleType::attenuverter);
        rack.setParameter(1, 1, 2.0f);
        rack.add(2, type);
        rack.setParameter(2, static_cast<std::uint8_t>(parameterIndex(type, "mix")), 1.0f);
        rack.connect(1, 1, 0, 2, 0);
        // 9600 samples are 200 ms, enough for the constant 2 V to fill the delay lines, after
        // which modulating the delay no longer changes the wet value.
        rack.render(9600);
        const std::string name{moduleSpec(type).name};
        EXPECT_NEAR(rack.output(2, 2).values[0], 2.0f, 0.05f) << name << ": a DC input passes the wet path";
        EXPECT_NE(rack.output(2, 4).values[0], 0.0f) << name << ": motion";
        EXPECT_FLOAT_EQ(rack.engine().moduleDisplayValue(2), defaultParameters(type)[0]) << name << ": rate";
        const auto reading = rack.engine().pools().modulationEffect.reading(2);
        ASSERT_TRUE(reading) << name;
        EXPECT_EQ(reading->type, static_cast<std::uint8_t>(type));
        EXPECT_FLOAT_EQ(reading->values[0], defaultParameters(type)[0]) << name << ": rate field";
    }
}

} // namespace kelto::morva::test
