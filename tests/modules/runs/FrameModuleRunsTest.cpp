// The run forms of MIDI POLY CV, CURVE VCA and QUAD MIX give the bits of their per-sample steps.
#include "modules/runs/MonoRunHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::morva
{
namespace
{

// A signal that sweeps +-12 V, crosses zero and holds a few plateaus: run lanes see every kind of value.
float sweep(std::uint8_t port, std::size_t sample)
{
    const float t = static_cast<float>(sample) * (0.05f + 0.01f * static_cast<float>(port));
    const float v = 12.0f * std::sin(t);
    return sample % 17 < 3 ? 0.0f : v;
}

TEST(FrameModuleRuns, MidiPolyCvPlaysOneVoiceThroughNotesBetweenRuns)
{
    test::RunCheck check;
    check.type = ModuleType::midiCv;
    check.knobs = { { 0, 1.0f } };
    check.between = [](RackEngine& engine, std::uint32_t, std::size_t sample) {
        MidiVoice& voice = engine.midiState().voices[0];
        voice.active = (sample / 7) % 2 == 0 ? 1 : 0;
        voice.note = static_cast<std::uint8_t>(40 + sample % 30);
        voice.velocity = 0.25f + 0.001f * static_cast<float>(sample);
    };
    test::expectRunsMatchSamples(check);
}

TEST(FrameModuleRuns, MidiPolyCvRunsOnlyWithOneVoice)
{
    for (const auto& [knob, fits] : { std::pair { 1.0f, true }, { 1.49f, true }, { 0.0f, true }, { 1.5f, false }, { 6.0f, false } })
    {
        test::RunCheck check;
        check.type = ModuleType::midiCv;
        check.knobs = { { 0, knob } };
        test::RunRack rack(check);
        EXPECT_EQ(moduleRunForm(ModuleType::midiCv).fits(rack.context()), fits) << knob;
    }
}

TEST(FrameModuleRuns, CurveVcaAndQuadMixFollowTheirInputsAndKnobs)
{
    struct Case
    {
        ModuleType type;
        std::vector<std::pair<std::uint8_t, float>> knobs;
        std::vector<std::uint8_t> fed;
    };
    const Case cases[] = {
        { ModuleType::vca, {}, { 0, 1 } },
        { ModuleType::vca, { { 0, 0.3f }, { 1, 0.7f }, { 2, 0.8f } }, { 0, 1 } },
        { ModuleType::vca, { { 0, 0.5f } }, { 0 } }, // no CV: the bias alone
        { ModuleType::mixer, { { 0, 0.9f }, { 1, 0.2f }, { 4, 0.7f } }, { 0, 1, 2, 3 } },
        { ModuleType::mixer, {}, { 2 } },
        { ModuleType::mixer, {}, {} }, // nothing fed
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(moduleSpec(c.type).name) + ", " + std::to_string(c.fed.size()) + " fed");
        test::RunCheck check;
        check.type = c.type;
        check.knobs = c.knobs;
        check.fed = c.fed;
        check.input = sweep;
        test::expectRunsMatchSamples(check);
    }
}

} // namespace
} // namespace kelto::morva
