// CONTOUR's run form gives the bits of its per-sample step through every stage, edge and curve.
#include "modules/runs/MonoRunHarness.h"

#include "engine/PatchCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace kelto::morva
{
namespace
{

enum Knob : std::uint8_t { attack = 0, decay = 1, sustain = 2, release = 3, curve = 4 };
enum Port : std::uint8_t { gatePort = 0, retriggerPort = 1 };

// Knobs that pass every stage within a few hundred samples at 48 kHz: a 48-sample attack, decay and
// release steps of 1/8 and 1/16.
const std::vector<std::pair<std::uint8_t, float>> quick { { attack, 0.001f }, { decay, 0.001f }, { sustain, 0.5f },
                                                           { release, 0.002f } };

// 10 V from each even-numbered toggle to the next, else 0 V; a wobble moves both levels sample by
// sample without crossing 1 V.
float toggled(const std::vector<std::size_t>& toggles, std::size_t sample, float wobble)
{
    bool high = false;
    for (const std::size_t t : toggles)
        high = sample >= t ? !high : high;
    const float move = wobble * static_cast<float>(sample % 7);
    return high ? 10.0f - move : 0.1f * move;
}

// everyRunLength `times` over: its runs start at 0, 1, 3, 6, 10, 15, 22, 30, 39, 54, 70, 87, 118 and
// 182, then 183 on.
std::vector<std::size_t> runsOf(std::size_t times)
{
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < times; ++i)
        lengths.insert(lengths.end(), test::everyRunLength.begin(), test::everyRunLength.end());
    return lengths;
}

struct Change
{
    std::size_t at; // a run start
    std::uint8_t knob;
    float value;
};

struct Case
{
    std::string name;
    std::vector<std::pair<std::uint8_t, float>> knobs;
    std::vector<std::size_t> gate;
    std::vector<std::size_t> retrigger; // none: the input is not fed
    std::size_t times = 6;              // of everyRunLength
    std::vector<Change> changes;
    float wobble = 0.0f; // volts a held gate or retrigger moves by, up to 6 times
};

void expectCase(const Case& c)
{
    SCOPED_TRACE(c.name);
    test::RunCheck check;
    check.type = ModuleType::adsr;
    check.knobs = c.knobs;
    check.fed = { gatePort };
    if (!c.retrigger.empty())
        check.fed.push_back(retriggerPort);
    check.input = [&c](std::uint8_t port, std::size_t sample) {
        return toggled(port == gatePort ? c.gate : c.retrigger, sample, c.wobble);
    };
    check.between = [&c](RackEngine& engine, std::uint32_t id, std::size_t sample) {
        for (const Change& change : c.changes)
        {
            if (change.at > sample)
                continue;
            PatchCommand command;
            command.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
            command.moduleId = id;
            command.index = change.knob;
            command.value = change.value;
            engine.apply(command);
        }
    };
    test::expectRunsMatchSamples(check, runsOf(c.times));
}

// The gate of most cases: a rise at a run start into attack, decay and sustain, a fall inside a run
// into release and idle, a rise inside a run, a fall at a run start in attack, a rise inside a run in
// release, a fall at a run start in sustain.
const std::vector<std::size_t> quickGate { 3, 150, 400, 420, 440, 732 };

TEST(ContourRuns, DefaultPatchHeldGatesThroughEveryStage)
{
    // The default knobs, the gate alone fed: attack, decay, sustain for a long stretch, a release cut
    // by a new note, a fall in decay and the long release to idle.
    expectCase({ "default knobs", {}, { 30, 20000, 22000, 23000 }, {}, 400, {} });
}

TEST(ContourRuns, CurvesAndKnobsGiveTheStepsBits)
{
    const Case cases[] = {
        { "curve 0.15", quick, quickGate, {}, 6, {} },
        { "curve 1", { quick[0], quick[1], quick[2], quick[3], { curve, 1.0f } }, quickGate, {}, 6, {} },
        { "curve -0.6", { quick[0], quick[1], quick[2], quick[3], { curve, -0.6f } }, quickGate, {}, 6, {} },
        { "curve -1", { quick[0], quick[1], quick[2], quick[3], { curve, -1.0f } }, quickGate, {}, 6, {} },
        { "curve 0", { quick[0], quick[1], quick[2], quick[3], { curve, 0.0f } }, quickGate, {}, 6, {} },
        { "curve within the straight band", { quick[0], quick[1], quick[2], quick[3], { curve, 0.0005f } }, quickGate, {}, 6, {} },
        { "sustain 0", { quick[0], quick[1], { sustain, 0.0f }, quick[3] }, quickGate, {}, 6, {} },
        { "sustain 1", { quick[0], quick[1], { sustain, 1.0f }, quick[3] }, quickGate, {}, 6, {} },
        { "slowest attack", { { attack, 10.0f }, quick[1], quick[2], quick[3] }, quickGate, {}, 6, {} },
    };
    for (const Case& c : cases)
        expectCase(c);
}

TEST(ContourRuns, RetriggersRestartTheAttack)
{
    // Pulses in sustain (one of a single sample), in release, attack and decay, at and inside run
    // starts; a rise at the start of a run resting in sustain, held through it; one with the gate low
    // that leaves the envelope in sustain; a retrigger held high through sustain.
    const std::vector<std::size_t> retriggers { 100, 102, 130, 131, 183, 190, 405, 406, 460, 470, 667, 760, 900, 905, 1000, 1400 };
    expectCase({ "retriggers", quick, quickGate, retriggers, 9, {} });
    // Held gates and retriggers whose volts move: each sample's becomes the previous one, resting or not.
    expectCase({ "moving held levels", quick, quickGate, retriggers, 9, {}, 1.0f });
}

TEST(ContourRuns, KnobChangesBetweenRunsTakeNewRatesAndShapes)
{
    // A new sustain while resting in sustain and in attack, new rates just before and inside the
    // stages that use them, new curves in release, in attack and at a gate fall in decay.
    const std::vector<Change> changes {
        { 118, sustain, 0.8f }, { 186, curve, -0.4f }, { 396, attack, 0.003f }, { 420, release, 0.001f },
        { 436, decay, 0.004f }, { 549, curve, 0.7f },  { 571, sustain, 0.3f },  { 732, curve, 0.0f },
        { 915, release, 0.5f },
    };
    expectCase({ "knob changes", quick, quickGate, {}, 7, changes });
    // New rates at the starts of runs with no edge, in attack, decay and release.
    const std::vector<Change> held {
        { 30, attack, 0.002f }, { 118, decay, 0.002f }, { 237, decay, 0.003f }, { 549, release, 0.003f }, { 636, release, 0.006f },
    };
    expectCase({ "rate changes between held runs", { { attack, 0.004f }, { decay, 0.003f }, { sustain, 0.5f }, { release, 0.004f } },
                 { 3, 500 }, {}, 6, held });
}

TEST(ContourRuns, GatesNearOneVolt)
{
    // Gates and retriggers that cross 1 V at every position in a run, and sit exactly on it.
    test::RunCheck check;
    check.type = ModuleType::adsr;
    check.knobs = quick;
    check.fed = { gatePort, retriggerPort };
    check.input = [](std::uint8_t port, std::size_t sample) {
        const float t = static_cast<float>(sample) * (port == gatePort ? 0.021f : 0.13f);
        const float v = 1.0f + (port == gatePort ? 1.5f : 4.0f) * std::sin(t);
        return sample % 23 < 4 ? 1.0f : v;
    };
    test::expectRunsMatchSamples(check, runsOf(4));
}

} // namespace
} // namespace kelto::morva
