// Engine-backed types through the rack engine with their real pools: each one sounds, stays finite
// and allocates nothing; GRAIN CITADEL's buttons press the pool only on a rise the user makes, never
// from a replayed graph or a prepare.
#include "engine/RackEngine.h"
#include "modules/engines/EngineModules.h"
#include "support/AllocationCounter.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Plays modules through a real rack engine and judges the samples read back from their outputs.
// The fixture sets up a saw and a square-wave source; each test adds the modules it examines,
// cables them, renders until they settle and then measures loudness, pitch, channel count or
// allocations. The button fixture builds on that with a running GRAIN CITADEL, writes its button
// parameters and reads back the pool's published status. Rack and cable counter are shared by the
// steps of one test, and GoogleTest makes a new fixture for the next test.
constexpr double rate = 48000.0;
constexpr std::uint32_t saw = 2;    // MORVA VCO, saw on output 1
constexpr std::uint32_t pulses = 3; // ORBIT LFO, +-5 V square on output 2
constexpr std::uint32_t underTest = 10;

class EngineRender : public ::testing::Test
{
protected:
    RackHarness rack { rate };
    // patch() uses this number and then raises it, so straight after a patch the newest cable is
    // nextCable - 1, which is what the tests hand to disconnect.
    std::uint32_t nextCable = 1;

    void SetUp() override
    {
        rack.add(saw, ModuleType::vco);
        rack.add(pulses, ModuleType::lfo);
        // At 4 Hz a pulse comes each 0.25 s, so a 0.3 s stretch of sound is sure to hold at least
        // one rising edge.
        rack.setParameter(pulses, 0, 4.0f); // Hz
        rack.setParameter(pulses, 1, 5.0f); // V
    }
    void run(std::size_t samples)
    {
        // `done` may overshoot on the last pass, but the block itself is cut to what remains, so
        // exactly `samples` are rendered and zero renders nothing.
        for (std::size_t done = 0; done < samples; done += RackHarness::maxBlock)
            rack.renderBlock(std::min(samples - done, RackHarness::maxBlock));
    }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    // Channel `channel` of one output, sample by sample.
    std::vector<float> record(std::uint32_t id, std::size_t port, std::size_t samples, std::size_t channel = 0)
    {
        std::vector<float> out;
        out.reserve(samples);
        for (std::size_t n = 0; n < samples; ++n)
        {
            // Blocks of one sample let the output be read after each sample. Recording moves the
            // whole rack forward, so two recordings in a row cover consecutive stretches of time,
            // not the same one.
            rack.renderBlock(1);
            out.push_back(rack.output(id, port).values[channel]);
        }
        return out;
    }
};

struct Sounding
{
    ModuleType type;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> audioIn; // (input, 0 saw / 1 pulses)
    std::size_t output;
    // Compared with the second half of the recording, so a start-up transient that dies away does
    // not count as sounding.
    double minimumRms;
};

TEST_F(EngineRender, EveryEngineTypeSoundsFiniteThroughItsPool)
{
    const std::vector<Sounding> cases {
        { ModuleType::spectrumVoice, {}, 0, 0.05 },
        { ModuleType::resonantBody, { { 3, 1 } }, 0, 0.01 },          // strummed
        { ModuleType::particleLoom, { { 0, 0 } }, 0, 0.05 },
        { ModuleType::tidalFunction, {}, 0, 0.05 },
        { ModuleType::chanceGarden, {}, 6, 0.01 },                    // Y
        { ModuleType::vectorFold, {}, 0, 0.05 },
        { ModuleType::granularField, { { 0, 0 } }, 0, 0.05 },
        { ModuleType::grainCitadel, { { 0, 0 } }, 0, 0.05 },
    };
    for (const Sounding& k : cases)
    {
        const std::string name(moduleSpec(k.type).name);
        rack.add(underTest, k.type);
        // The cables of this case are those from firstCable up to nextCable; a type without audio
        // inputs leaves that range empty and the loop that disconnects does nothing.
        const std::uint32_t firstCable = nextCable;
        // The pair { 3, 1 } of the resonant body, for example, runs the LFO's output 2 into input
        // 3, while { 0, 0 } runs the VCO's output 1 into input 0.
        for (const auto& [input, source] : k.audioIn)
            patch(source == 0 ? saw : pulses, source == 0 ? 1 : 2, underTest, input);
        rack.renderBlock(64);
        // 28800 samples, of which the last 14400 (0.3 s) are measured for loudness.
        const std::vector<float> out = record(underTest, k.output, static_cast<std::size_t>(0.6 * rate));
        EXPECT_TRUE(test::allFinite(out)) << name;
        EXPECT_GT(test::rms(std::span<const float>(out).subspan(out.size() / 2)), k.minimumRms) << name;
        EXPECT_EQ(rack.output(underTest, k.output).connected, 1) << name;
        for (std::uint32_t c = firstCable; c < nextCable; ++c)
            rack.disconnect(c);
        // The next case adds another type under the same id, so this one has to go first.
        rack.remove(underTest);
    }
}

TEST_F(EngineRender, SpectrumVoicePlaysOneVoicePerHeldNoteUpToFour)
{
    constexpr std::uint32_t keys = 4;
    rack.add(keys, ModuleType::midiCv);
    rack.setParameter(keys, 0, 6.0f); // six-channel polyphony
    // Notes 48, 52, 56, 60, 64 and 68 are held together, two more than the voice count expected
    // below.
    for (std::uint8_t n = 0; n < 6; ++n)
        rack.noteOn(static_cast<std::uint8_t>(48 + 4 * n));
    rack.add(underTest, ModuleType::spectrumVoice);
    patch(keys, 0, underTest, 0);
    rack.renderBlock(64);
    EXPECT_EQ(rack.output(underTest, 0).channelCount, 4);
    EXPECT_EQ(rack.output(underTest, 1).channelCount, 4);
    for (std::size_t v = 0; v < 4; ++v)
    {
        // Each pass records a later 9600 samples. That is fair to the later voices because the
        // notes stay held throughout.
        const std::vector<float> voice = record(underTest, 0, 9600, v);
        EXPECT_GT(test::rms(std::span<const float>(voice).subspan(4800)), 0.05) << "voice " << v;
    }
    rack.disconnect(nextCable - 1);
    rack.renderBlock(64);
    EXPECT_EQ(rack.output(underTest, 0).channelCount, 1) << "unpatched pitch runs one voice";
}

TEST_F(EngineRender, SpectrumVoiceNoteFollowsPitchVolts)
{
    constexpr std::uint32_t volts = 4;
    rack.add(volts, ModuleType::attenuverter);
    // With nothing patched into it, the attenuverter serves as a steady voltage source set by
    // parameter 1.
    rack.setParameter(volts, 1, 0.0f);
    rack.add(underTest, ModuleType::spectrumVoice);
    patch(volts, 0, underTest, 0);
    rack.renderBlock(64);
    const std::vector<float> c4 = record(underTest, 0, 24000);
    rack.setParameter(volts, 1, 1.0f);
    // The new pitch gets 0.1 s here, and another 4800 samples are skipped below before its
    // frequency is measured.
    run(4800);
    const std::vector<float> c5 = record(underTest, 0, 24000);
    const double low = test::zeroCrossingFrequency(std::span<const float>(c4).subspan(4800), rate);
    const double high = test::zeroCrossingFrequency(std::span<const float>(c5).subspan(4800), rate);
    // One volt more should double the frequency; the tolerance is on the ratio, so 1.9 to 2.1
    // passes.
    EXPECT_NEAR(high / low, 2.0, 0.1) << low << " Hz and " << high << " Hz";
}

TEST_F(EngineRender, ResonantBodyRingsAfterAStrikeAndDecays)
{
    constexpr std::uint32_t strike = 4;
    rack.add(strike, ModuleType::attenuverter);
    rack.add(underTest, ModuleType::resonantBody);
    patch(strike, 0, underTest, 3);
    run(4800);
    const std::vector<float> before = record(underTest, 0, 2400);
    // The strike is a 10 V pulse of 48 samples, 1 ms long. Recording begins once it has dropped
    // back to 0 V.
    rack.setParameter(strike, 1, 10.0f);
    rack.renderBlock(48);
    rack.setParameter(strike, 1, 0.0f);
    const std::vector<float> ring = record(underTest, 0, 48000);
    EXPECT_LT(test::rms(before), 1e-3) << "silent before the strike";
    const double early = test::rms(std::span<const float>(ring).subspan(0, 4800));
    // The last 4800 of 48000 samples, so the loudness of the first tenth of a second is compared
    // with that of the last.
    const double late = test::rms(std::span<const float>(ring).subspan(43200));
    EXPECT_GT(early, 0.05);
    EXPECT_LT(late, early) << "the body decays";
}

TEST_F(EngineRender, EffectsCarryTheirDisplayValueAndAllocateNothing)
{
    // `value` is what gets set and `display` what the module must then report. They differ for the
    // first case, where 0.25 shows as 250.
    struct Case { ModuleType type; std::uint8_t parameter; float value; float display; };
    for (const Case& k : { Case { ModuleType::echoAtlas, 0, 0.25f, 250.0f }, Case { ModuleType::aetherVault, 2, 3.0f, 3.0f },
                           Case { ModuleType::triadFurnace, 1, 0.5f, 0.5f }, Case { ModuleType::chromeCurrent, 0, 2.0f, 2.0f },
                           Case { ModuleType::velvetChoir, 0, 1.5f, 1.5f }, Case { ModuleType::driftEnsemble, 0, 0.5f, 0.5f } })
    {
        const std::string name(moduleSpec(k.type).name);
        rack.add(underTest, k.type);
        rack.setParameter(underTest, k.parameter, k.value);
        patch(saw, 1, underTest, 0);
        rack.renderBlock(64);
        {
            // The counter lives in its own scope after a warm-up block, so neither adding the
            // module nor the vector that record() fills below is counted.
            test::AllocationCounter counter;
            rack.renderBlock(256);
            EXPECT_EQ(counter.allocations(), 0u) << name;
        }
        const std::vector<float> out = record(underTest, 0, 4800);
        EXPECT_TRUE(test::allFinite(out)) << name;
        EXPECT_NEAR(rack.engine().moduleDisplayValue(underTest), k.display, 1e-3f) << name;
        EXPECT_EQ(rack.output(underTest, 1).connected, 1) << name;
        rack.disconnect(nextCable - 1);
        rack.remove(underTest);
    }
}

TEST_F(EngineRender, EngineTypesAllocateNothingWhileRunning)
{
    const ModuleType types[] = { ModuleType::spectrumVoice, ModuleType::resonantBody, ModuleType::particleLoom,
                                 ModuleType::tidalFunction, ModuleType::chanceGarden, ModuleType::vectorFold,
                                 ModuleType::granularField, ModuleType::grainCitadel };
    // All eight run side by side on ids 10 to 17, fed by the same saw, and share a single
    // allocation count.
    for (std::uint32_t i = 0; i < 8; ++i)
    {
        rack.add(underTest + i, types[i]);
        patch(saw, 1, underTest + i, 0);
    }
    rack.renderBlock(512);
    test::AllocationCounter counter;
    rack.renderBlock(1024);
    EXPECT_EQ(counter.allocations(), 0u);
}

// GRAIN CITADEL's buttons, observed through the pool's published status: save-arm opens a
// five-second window (`armed`), a save closes it (whether or not it could write the bank), a failed
// save or a reload of an empty bank raises `error`.
class GrainCitadelButtons : public EngineRender
{
protected:
    static constexpr std::uint8_t save = 27, reload = 28, saveArm = 31;

    void SetUp() override
    {
        // The base set-up must come first, since it adds the saw that is patched below.
        EngineRender::SetUp();
        rack.add(underTest, ModuleType::grainCitadel);
        patch(saw, 1, underTest, 0);
        run(4800);
    }
    GrainCitadelReading status() { return rack.engine().grainCitadelPool().reading(underTest); }
    // Also used to let a button go: it writes whatever value it is given. The 480 samples are 10
    // ms, so a few calls in a row stay well inside the five-second window.
    void press(std::uint8_t parameter, float value)
    {
        rack.setParameter(underTest, parameter, value);
        rack.renderBlock(480);
    }
    bool armed() { return status().armed == 1; }
};

TEST_F(GrainCitadelButtons, OnlyARiseThroughHalfPresses)
{
    ASSERT_FALSE(armed());
    press(saveArm, 0.7f);
    EXPECT_TRUE(armed()) << "0 to 0.7 is a press";
    press(save, 0.7f);
    EXPECT_FALSE(armed()) << "the save ran and closed the window";

    press(saveArm, 1.0f);
    EXPECT_FALSE(armed()) << "0.7 to 1 presses nothing";
    // Falling below half is what makes the following step to 1 count as a new press.
    press(saveArm, 0.2f);
    EXPECT_FALSE(armed()) << "a fall presses nothing";
    press(saveArm, 1.0f);
    EXPECT_TRUE(armed());
    press(save, 1.0f);
    EXPECT_TRUE(armed()) << "save from 0.7 to 1 requests nothing";
    press(save, 0.0f);
    press(save, 1.0f);
    EXPECT_FALSE(armed());
}

TEST_F(GrainCitadelButtons, APrepareDoesNotPressTheButtonsLeftHigh)
{
    // These four steps leave both buttons stored at 1 with the window open: the save closes the
    // first window, and letting save-arm go and pressing it again opens another.
    press(saveArm, 1.0f);
    press(save, 1.0f);
    press(saveArm, 0.0f);
    press(saveArm, 1.0f);
    ASSERT_TRUE(armed());
    rack.engine().prepare(rate); // resets the pool's slot: window closed, no error
    run(4800);
    EXPECT_FALSE(armed()) << "no save-arm from the stored value";
    EXPECT_EQ(status().error, 0) << "no save from the stored value";
    press(saveArm, 0.0f);
    press(saveArm, 1.0f);
    EXPECT_TRUE(armed()) << "a real press after letting go works";
}

TEST_F(GrainCitadelButtons, AFullReplacementGraphPressesNoStoredButton)
{
    RackGraphState& graph = rack.engine().graphWriteBuffer();
    // Starting from an empty graph keeps leftovers in the buffer out of the update. The fixture's
    // saw and cable are not in the new graph either.
    graph = RackGraphState {};
    graph.updateKind = GraphUpdateKind::fullReplacement;
    graph.moduleCount = 1;
    RackGraphModule& m = graph.modules[0];
    m.moduleId = underTest;
    m.type = ModuleType::grainCitadel;
    const auto specs = moduleSpec(ModuleType::grainCitadel).parameters;
    for (std::size_t i = 0; i < specs.size(); ++i)
        m.parameters[i] = specs[i].defaultValue;
    // Done after the defaults are copied, which would otherwise overwrite the raised buttons.
    for (std::size_t b : grainActionParameters)
        m.parameters[b] = 1.0f;
    rack.engine().publishGraphUpdate(GraphUpdateKind::fullReplacement);
    run(4800);

    ASSERT_EQ(rack.engine().findModuleSlot(underTest) == noSlot, false);
    // Shows that the high value really arrived; without it the checks for no press could pass on a
    // graph that never took effect.
    EXPECT_FLOAT_EQ(rack.engine().slot(rack.engine().findModuleSlot(underTest)).parameters[save], 1.0f);
    EXPECT_FALSE(armed()) << "no save-arm from the replay";
    EXPECT_EQ(status().occupancy, 0) << "no save from the replay";
    EXPECT_EQ(status().error, 0) << "no reload of an empty bank from the replay";

    // The stored value is already 1, so the button must drop before it can rise.
    press(reload, 0.0f);
    press(reload, 1.0f);
    EXPECT_EQ(status().error, 1) << "a real reload of the empty bank still runs";

    // Read after the reload, so the differences below come from the save button alone.
    const std::uint64_t revision = status().revision;
    press(save, 0.0f);
    EXPECT_EQ(status().revision, revision) << "letting go saves nothing";
    press(save, 1.0f);
    EXPECT_EQ(status().revision, revision + 1) << "a real save publishes the bank once";
    EXPECT_EQ(status().occupancy, 1);
}

} // namespace
} // namespace kelto::morva
