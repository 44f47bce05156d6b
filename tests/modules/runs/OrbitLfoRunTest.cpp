// ORBIT LFO's run form gives the bits of its per-sample step: knob steps and rate CV steps, resets
// within runs, knobs moved between runs.
#include "modules/core/VoiceModules.h"
#include "modules/runs/MonoRunHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

enum : std::uint8_t { reset = 0, rateCv = 1 };
enum : std::uint8_t { rateKnob = 0, depthKnob = 1, rateDepthKnob = 2 };

// Runs of every length, over and over: some two thousand samples, past a cycle at 30 Hz.
std::vector<std::size_t> manyRuns()
{
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 12; ++i)
        lengths.insert(lengths.end(), test::everyRunLength.begin(), test::everyRunLength.end());
    return lengths;
}

// RESET: pulses whose edges fall anywhere in a run, one rising to exactly 1 V, one stopping short of it,
// highs held over several samples. RATE CV: zero for whole runs, held, swept, and at the limits.
float lfoInput(std::uint8_t port, std::size_t sample)
{
    if (port == reset)
    {
        const std::size_t k = sample % 41;
        if (k < 4)
            return 10.0f;
        if (k >= 10 && k < 13)
            return 1.0f;
        if (k == 20)
            return 0.999f;
        return k == 30 ? -3.0f : 0.0f;
    }
    switch ((sample / 70) % 4)
    {
        case 0: return 0.0f;
        case 1: return 3.25f;
        case 2: return 12.0f * std::sin(0.07f * static_cast<float>(sample));
        default: return (sample / 5) % 3 == 0 ? 20.0f : (sample / 5) % 3 == 1 ? -20.0f : 0.5f;
    }
}

void setKnob(RackEngine& engine, std::uint8_t knob, float value)
{
    engine.slot(engine.findModuleSlot(test::runModuleId)).parameters[knob] = value;
}

TEST(OrbitLfoRun, MatchesTheSampleStepThroughKnobsAndInputs)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::uint8_t, float>> knobs;
        std::vector<std::uint8_t> fed;
    };
    const Case cases[] = {
        { "default patch", {}, {} },
        { "fast, nothing fed", { { rateKnob, 30.0f }, { depthKnob, 10.0f } }, {} },
        { "slowest, nothing fed", { { rateKnob, 0.01f }, { rateDepthKnob, 1.0f } }, {} },
        { "rate CV at zero depth", { { rateKnob, 30.0f } }, { rateCv } },
        { "rate CV", { { rateKnob, 4.0f }, { rateDepthKnob, 1.0f } }, { rateCv } },
        { "rate CV inverted", { { rateKnob, 30.0f }, { depthKnob, 2.5f }, { rateDepthKnob, -0.35f } }, { rateCv } },
        { "reset", { { rateKnob, 30.0f } }, { reset } },
        { "reset and rate CV", { { rateKnob, 12.0f }, { rateDepthKnob, 0.6f } }, { reset, rateCv } },
        { "reset and idle rate CV", { { rateKnob, 12.0f } }, { reset, rateCv } },
    };
    const std::vector<std::size_t> lengths = manyRuns();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::RunCheck check;
        check.type = ModuleType::lfo;
        check.knobs = c.knobs;
        check.fed = c.fed;
        check.input = lfoInput;
        test::expectRunsMatchSamples(check, lengths);
    }
}

// The rate knob moves while the rate CV is zero or its depth is, so the kept scaled rates are forgotten
// only once a non-zero exponent comes; the depth reaches 0; the CV depth changes sign.
TEST(OrbitLfoRun, FollowsKnobsMovedBetweenRuns)
{
    for (const std::vector<std::uint8_t>& fed : { std::vector<std::uint8_t> { rateCv }, std::vector<std::uint8_t> { reset, rateCv },
                                                  std::vector<std::uint8_t> {} })
    {
        SCOPED_TRACE(std::to_string(fed.size()) + " fed");
        test::RunCheck check;
        check.type = ModuleType::lfo;
        check.fed = fed;
        check.input = lfoInput;
        check.between = [](RackEngine& engine, std::uint32_t, std::size_t sample) {
            const std::size_t phase = (sample / 90) % 5;
            setKnob(engine, rateKnob, phase == 3 ? 0.01f : 3.0f + 5.0f * static_cast<float>((sample / 40) % 6));
            setKnob(engine, depthKnob, phase == 1 ? 0.0f : 1.0f + 0.5f * static_cast<float>(phase));
            setKnob(engine, rateDepthKnob, phase == 2 ? 0.0f : phase == 4 ? -1.0f : 0.25f * static_cast<float>(phase));
        };
        test::expectRunsMatchSamples(check, manyRuns());
    }
}

// Phases whose sums with the step round (not multiples of 2^-52; the small ones round differently from
// a product added once) and phases that wrap within a run, set between runs, with and without resets
// and a rate CV.
TEST(OrbitLfoRun, StepsAnyPhaseAsTheSampleStepDoes)
{
    for (const std::vector<std::uint8_t>& fed : { std::vector<std::uint8_t> {}, std::vector<std::uint8_t> { reset },
                                                  std::vector<std::uint8_t> { reset, rateCv } })
    {
        SCOPED_TRACE(std::to_string(fed.size()) + " fed");
        test::RunCheck check;
        check.type = ModuleType::lfo;
        check.knobs = { { rateKnob, 30.0f }, { rateDepthKnob, 0.5f } };
        check.fed = fed;
        check.input = lfoInput;
        check.between = [](RackEngine& engine, std::uint32_t, std::size_t sample) {
            constexpr double phases[] = { 1e-9, 1.0 - 0x1p-20, 0.006443672428456078, 1.0 - 0x1p-53, 0.5, 0.1 };
            if (sample % 3 != 0)
                return;
            auto& state = engine.slot(engine.findModuleSlot(test::runModuleId)).state<OrbitLfoState>();
            state.phase[0] = phases[(sample / 3) % std::size(phases)];
        };
        test::expectRunsMatchSamples(check, manyRuns());
    }
}

} // namespace
} // namespace kelto::morva
