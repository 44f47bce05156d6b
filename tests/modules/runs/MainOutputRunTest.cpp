// MAIN OUTPUT's run form gives the bits of its per-sample step: what it adds to the rack's output, its
// meters and its kept reciprocals and decay.
#include "modules/runs/MonoRunHarness.h"

#include "modules/core/FrameModules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace kelto::morva
{
namespace
{

enum : std::uint8_t { left = 0, right = 1, level = 0, softClip = 1 };

// LEFT: a +-20 V sweep with plateaus of 0 (the meters fall), +-20 V, and values whose drive meets the
// curve's +-9 limit at each soft clip the cases take (level 1).
float leftVolts(std::size_t sample)
{
    const std::size_t phase = sample % 41;
    if (phase < 4)
        return 0.0f;
    if (phase == 4)
        return 20.0f;
    if (phase == 5)
        return -20.0f;
    if (phase == 6)
        return 9.0f / (0.2f * 5.0f); // clip 1: drive 5
    if (phase == 7)
        return -9.0f / (0.2f * 1.8f); // clip 0.2: drive 1.8
    if (phase == 8)
        return std::nextafter(9.0f / (0.2f * 1.8f), 0.0f);
    return 20.0f * std::sin(0.13f * static_cast<float>(sample));
}

// RIGHT when it differs: its own sweep, but LEFT's bits in windows (the step's mono shortcut, and whole
// runs that are mono).
float otherVolts(std::size_t sample)
{
    if ((sample / 23) % 3 == 1)
        return leftVolts(sample);
    return 14.0f * std::cos(0.071f * static_cast<float>(sample)) + (sample % 13 == 0 ? 6.0f : 0.0f);
}

MainOutputState& stateOf(RackEngine& engine, std::uint32_t moduleId)
{
    return engine.slot(engine.findModuleSlot(moduleId)).state<MainOutputState>();
}

TEST(MainOutputRuns, FollowsItsSidesKnobsAndKeptValues)
{
    enum class Right { same, other, unfed };
    struct Case
    {
        std::string name;
        std::vector<std::pair<std::uint8_t, float>> knobs;
        std::vector<std::uint8_t> fed;
        Right source;
        bool moving; // level, soft clip and sample rate change between runs; stale kept values at the start
    };
    const Case cases[] = {
        { "default patch: both sides from one source", {}, { left, right }, Right::same, false },
        { "LEFT alone, RIGHT follows", {}, { left }, Right::unfed, false },
        { "both sides, different", {}, { left, right }, Right::other, false },
        { "no soft clip", { { softClip, 0.0f } }, { left, right }, Right::other, false },
        { "no soft clip, one source", { { softClip, 0.0f }, { level, 1.5f } }, { left, right }, Right::same, false },
        { "soft clip at its threshold", { { softClip, 0.000001f } }, { left }, Right::unfed, false },
        { "full soft clip, level 1", { { softClip, 1.0f }, { level, 1.0f } }, { left, right }, Right::other, false },
        { "RIGHT alone", { { softClip, 0.6f } }, { right }, Right::other, false },
        { "nothing fed", {}, {}, Right::unfed, false },
        { "moving knobs, one source", {}, { left, right }, Right::same, true },
        { "moving knobs, LEFT alone", {}, { left }, Right::unfed, true },
        { "moving knobs, different sides", {}, { left, right }, Right::other, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::RunCheck check;
        check.type = ModuleType::audioOutput;
        check.knobs = c.knobs;
        check.fed = c.fed;
        const Right source = c.source;
        check.input = [source](std::uint8_t port, std::size_t sample) {
            return port == right && source == Right::other ? otherVolts(sample) : leftVolts(sample);
        };
        if (c.moving)
            check.between = [](RackEngine& engine, std::uint32_t id, std::size_t sample) {
                if (sample == 0)
                {
                    // As a poly signal and another clip and rate left them; the meters apart.
                    MainOutputState& state = stateOf(engine, id);
                    state.channels = 4;
                    state.inverseNorm = 0.5f;
                    state.clipAmount = 0.9f;
                    state.inverseClipNorm = 1.25f;
                    state.period = 1.0f / 8000.0f;
                    state.meterDecay = 0.5f;
                    ModuleSlot& slot = engine.slot(engine.findModuleSlot(id));
                    slot.channels[0].smoothed = 0.25f;
                    slot.channels[1].smoothed = 3.0f;
                }
                const std::size_t step = sample / 9;
                std::array<float, 32>& knobs = engine.slot(engine.findModuleSlot(id)).parameters;
                knobs[level] = 0.1f * static_cast<float>(step % 16);
                knobs[softClip] = step % 4 == 0 ? 0.0f : 0.07f * static_cast<float>(step % 15);
                if (step % 5 == 2)
                    engine.prepare(step % 2 == 0 ? 44100.0 : 96000.0);
            };
        test::expectRunsMatchSamples(check);
    }
}

} // namespace
} // namespace kelto::morva
