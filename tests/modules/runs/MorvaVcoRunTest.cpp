// MORVA VCO's run form gives the bits of its per-sample step: held and moving pitches, FM, PWM, SYNC
// edges inside runs and knobs that move between runs.
#include "modules/core/VoiceModules.h"
#include "modules/runs/MonoRunHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

enum Port : std::uint8_t { pitch = 0, fm = 1, pwm = 2, sync = 3 };

// A pitch that holds a note for long stretches and jumps between them, as MIDI POLY CV's does.
float heldNotes(std::size_t sample)
{
    const int notes[] = { 0, 7, -12, 7, 19, 3, 36 };
    return static_cast<float>(notes[(sample / 97) % 7]) / 12.0f;
}

// A pitch that moves every sample: a sweep over +-4 V with a few held plateaus and 0 V stretches.
float movingPitch(std::size_t sample)
{
    if (sample % 41 < 4)
        return 0.0f;
    if (sample % 53 < 6)
        return 1.25f;
    return 4.0f * std::sin(0.013f * static_cast<float>(sample));
}

// FM and PWM CVs: a sweep over +-10 V that rests at 0 V and reaches the limits (+-20 V).
float cv(std::size_t sample, float rate)
{
    if (sample % 37 < 5)
        return 0.0f;
    if (sample % 91 < 3)
        return sample % 2 == 0 ? 20.0f : -20.0f;
    return 10.0f * std::sin(rate * static_cast<float>(sample));
}

// SYNC: edges at irregular spots (some inside runs, some two samples apart), held highs, 1 V exactly and
// values just below it.
float syncPulses(std::size_t sample)
{
    const std::size_t k = sample % 29;
    if (k == 3 || k == 4 || k == 11)
        return 5.0f;
    if (k == 13)
        return 1.0f;
    if (k == 17)
        return 0.999f;
    if (k == 19)
        return 10.0f;
    return 0.0f;
}

// A knob moved between runs (values within the knob's range).
void setKnob(RackEngine& engine, std::uint32_t id, std::uint8_t index, float value)
{
    engine.slot(engine.findModuleSlot(id)).parameters[index] = value;
}

struct Case
{
    std::string name;
    std::vector<std::pair<std::uint8_t, float>> knobs;
    std::vector<std::uint8_t> fed;
    std::function<float(std::size_t)> pitchAt = heldNotes;
    bool knobsMove = false;
};

void expectCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    test::RunCheck check;
    check.type = ModuleType::vco;
    check.knobs = c.knobs;
    check.fed = c.fed;
    const auto pitchAt = c.pitchAt;
    check.input = [pitchAt](std::uint8_t port, std::size_t sample) {
        switch (port)
        {
        case pitch:
            return pitchAt(sample);
        case fm:
            return cv(sample, 0.031f);
        case pwm:
            return cv(sample, 0.017f);
        default:
            return syncPulses(sample);
        }
    };
    if (c.knobsMove)
        check.between = [](RackEngine& engine, std::uint32_t id, std::size_t sample) {
            // Coarse, fine, pulse width, FM depth and level change at some run starts and hold at others.
            const std::size_t k = sample / 20;
            setKnob(engine, id, 0, static_cast<float>(static_cast<int>(k % 5) * 7 - 14));
            setKnob(engine, id, 1, k % 3 == 0 ? 0.0f : 0.37f);
            setKnob(engine, id, 2, 0.05f + 0.15f * static_cast<float>(k % 7));
            setKnob(engine, id, 3, k % 4 == 0 ? 0.0f : 0.6f);
            setKnob(engine, id, 4, k % 6 == 5 ? 0.0f : 0.8f);
        };
    // Twice over every run length: the phase wraps many times, and the second pass starts from a state
    // the first left.
    std::vector<std::size_t> lengths(test::everyRunLength.begin(), test::everyRunLength.end());
    lengths.insert(lengths.end(), test::everyRunLength.begin(), test::everyRunLength.end());
    for (std::size_t i = 0; i < 10; ++i)
        lengths.push_back(64);
    test::expectRunsMatchSamples(check, lengths);
}

TEST(MorvaVcoRun, MatchesTheSampleStepAcrossInputsAndKnobs)
{
    const std::vector<Case> cases = {
        { "default patch: held pitch only", {}, { pitch } },
        { "nothing fed", {}, {} },
        { "moving pitch", {}, { pitch }, movingPitch },
        { "high notes: edges every few samples", { { 0, 48.0f } }, { pitch }, movingPitch },
        { "lowest: the 1 Hz floor", { { 0, -48.0f }, { 1, -1.0f } }, { pitch }, [](std::size_t) { return -5.0f; } },
        { "highest: the top limit", { { 0, 48.0f }, { 1, 1.0f } }, { pitch }, [](std::size_t) { return 10.0f; } },
        { "FM fed, no depth", {}, { pitch, fm } },
        { "FM fed at depth", { { 3, 0.7f } }, { pitch, fm } },
        { "FM with no pitch", { { 3, 1.0f } }, { fm } },
        { "PWM fed", { { 2, 0.3f } }, { pitch, pwm } },
        { "narrow pulse, PWM", { { 2, 0.05f } }, { pitch, pwm }, movingPitch },
        { "SYNC fed", {}, { pitch, sync } },
        { "SYNC with a moving pitch", { { 0, 24.0f } }, { pitch, sync }, movingPitch },
        { "everything fed", { { 1, 0.5f }, { 2, 0.8f }, { 3, 0.4f }, { 4, 1.0f } }, { pitch, fm, pwm, sync } },
        { "silent level", { { 4, 0.0f } }, { pitch } },
        { "knobs move between runs", {}, { pitch }, heldNotes, true },
        { "knobs move, everything fed", {}, { pitch, fm, pwm, sync }, movingPitch, true },
    };
    for (const Case& c : cases)
        expectCase(c);
}

// A SYNC last seen high (its cable since taken away, or a high held into the run): an unfed SYNC leaves
// +0 as its previous value, a fed one its last sample, and no edge where the high goes on.
TEST(MorvaVcoRun, KeepsTheLastSyncValueWhateverCameBefore)
{
    for (const std::vector<std::uint8_t>& fed : { std::vector<std::uint8_t> { pitch }, std::vector<std::uint8_t> { pitch, sync } })
    {
        SCOPED_TRACE(fed.size());
        test::RunCheck check;
        check.type = ModuleType::vco;
        check.fed = fed;
        check.input = [](std::uint8_t port, std::size_t sample) { return port == pitch ? heldNotes(sample) : syncPulses(sample); };
        check.between = [](RackEngine& engine, std::uint32_t id, std::size_t sample) {
            if (sample % 3 == 0)
                engine.slot(engine.findModuleSlot(id)).state<MorvaVcoState>().previousSync[0] = 5.0f;
        };
        test::expectRunsMatchSamples(check);
    }
}

// A new sample rate between runs restarts the module: the next run works the step out again.
TEST(MorvaVcoRun, FollowsASampleRateChangeBetweenRuns)
{
    test::RunCheck check;
    check.type = ModuleType::vco;
    check.fed = { pitch };
    check.input = [](std::uint8_t, std::size_t sample) { return heldNotes(sample); };
    check.between = [](RackEngine& engine, std::uint32_t, std::size_t sample) {
        engine.prepare((sample / 40) % 2 == 0 ? 48000.0 : 96000.0);
    };
    test::expectRunsMatchSamples(check);
}

} // namespace
} // namespace kelto::morva
