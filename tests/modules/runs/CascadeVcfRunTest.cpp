// CASCADE VCF's run form gives the bits of its per-sample step: CVs that change every sample, held
// CVs, CVs and audio at their limits, knobs that move between runs.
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

enum : std::uint8_t { audioIn = 0, cutoffIn = 1, resonanceIn = 2 };
enum : std::uint8_t { cutoffKnob = 0, resonanceKnob = 1, driveKnob = 2, depthKnob = 3 };

// A 220 Hz saw of +-5 V, as the default patch's oscillator feeds the filter.
float saw(std::size_t sample)
{
    const float t = std::fmod(static_cast<float>(sample) * (220.0f / 48000.0f), 1.0f);
    return 10.0f * t - 5.0f;
}

// A sine of +-5 V that changes every sample.
float lfo(std::size_t sample, float rate)
{
    return 5.0f * std::sin(static_cast<float>(sample) * rate);
}

// A CV that holds each of its levels for 23 samples: runs that hold it throughout, runs that see a step.
float stepped(std::size_t sample, float scale)
{
    return scale * static_cast<float>(static_cast<int>((sample / 23) % 7) - 3);
}

// A 20 V sine at 1 kHz: at a 1 kHz cutoff with the most resonance the integrators reach their limits.
float ringing(std::size_t sample)
{
    return 20.0f * std::sin(static_cast<float>(sample) * (2.0f * 3.14159265f * 1000.0f / 48000.0f));
}

// The limits: +-20 V in turns, held for a few samples, with zeros between.
float limits(std::size_t sample)
{
    constexpr float levels[] = { 20.0f, 20.0f, -20.0f, -20.0f, 0.0f, 20.0f, -20.0f, 0.0f, 0.0f };
    return levels[(sample / 3) % std::size(levels)];
}

// Audio at the limits, then silence, then the saw.
float loudThenSilent(std::size_t sample)
{
    const std::size_t phase = sample % 150;
    if (phase < 50)
        return sample % 2 == 0 ? 20.0f : -20.0f;
    if (phase < 100)
        return 0.0f;
    return saw(sample);
}

using Input = std::function<float(std::uint8_t, std::size_t)>;

Input feed(std::function<float(std::size_t)> audio, std::function<float(std::size_t)> cutoff,
           std::function<float(std::size_t)> resonance)
{
    return [=](std::uint8_t port, std::size_t sample) {
        if (port == audioIn)
            return audio(sample);
        if (port == cutoffIn)
            return cutoff(sample);
        return resonance(sample);
    };
}

struct Case
{
    std::string name;
    std::vector<std::pair<std::uint8_t, float>> knobs;
    std::vector<std::uint8_t> fed;
    Input input;
};

TEST(CascadeVcfRuns, MatchesTheSampleStepAcrossItsInputs)
{
    const auto quiet = [](std::size_t) { return 0.0f; };
    const auto slowLfo = [](std::size_t n) { return lfo(n, 0.013f); };
    const auto fastLfo = [](std::size_t n) { return lfo(n, 0.31f); };
    const Case cases[] = {
        { "default patch", {}, { audioIn, cutoffIn }, feed(saw, slowLfo, quiet) },
        { "both CVs fed", { { resonanceKnob, 0.9f }, { depthKnob, -0.8f } }, { audioIn, cutoffIn, resonanceIn },
          feed(saw, fastLfo, slowLfo) },
        { "no CV fed", {}, { audioIn }, feed(saw, quiet, quiet) },
        { "resonance CV alone", { { cutoffKnob, 400.0f } }, { audioIn, resonanceIn }, feed(saw, quiet, fastLfo) },
        { "held CVs", {}, { audioIn, cutoffIn, resonanceIn },
          feed(saw, [](std::size_t n) { return stepped(n, 1.5f); }, [](std::size_t n) { return stepped(n + 11, 4.0f); }) },
        { "held cutoff, moving resonance", {}, { audioIn, cutoffIn, resonanceIn },
          feed(saw, [](std::size_t n) { return stepped(n, 2.0f); }, fastLfo) },
        { "CVs at their limits", { { depthKnob, 1.0f }, { resonanceKnob, 0.98f }, { driveKnob, 1.0f } },
          { audioIn, cutoffIn, resonanceIn }, feed(saw, limits, [](std::size_t n) { return limits(n + 4); }) },
        { "lowest knobs, inverted depth", { { cutoffKnob, 20.0f }, { resonanceKnob, 0.05f }, { driveKnob, 0.0f }, { depthKnob, -1.0f } },
          { audioIn, cutoffIn, resonanceIn }, feed(saw, limits, limits) },
        { "integrators at their limits", { { cutoffKnob, 1000.0f }, { resonanceKnob, 0.98f }, { driveKnob, 1.0f } },
          { audioIn, resonanceIn }, feed(ringing, quiet, [](std::size_t) { return 20.0f; }) },
        { "integrators at their limits, moving cutoff", { { cutoffKnob, 1000.0f }, { resonanceKnob, 0.98f }, { depthKnob, 0.01f } },
          { audioIn, cutoffIn }, feed(ringing, fastLfo, quiet) },
        { "highest cutoff", { { cutoffKnob, 20000.0f }, { resonanceKnob, 0.98f }, { depthKnob, 1.0f } },
          { audioIn, cutoffIn }, feed(loudThenSilent, slowLfo, quiet) },
        { "audio at the limits and silence", { { driveKnob, 1.0f } }, { audioIn, cutoffIn }, feed(loudThenSilent, fastLfo, quiet) },
        { "no audio fed", {}, { cutoffIn }, feed(quiet, fastLfo, quiet) },
        { "nothing fed", {}, {}, feed(quiet, quiet, quiet) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        test::RunCheck check;
        check.type = ModuleType::vcf;
        check.knobs = c.knobs;
        check.fed = c.fed;
        check.input = c.input;
        test::expectRunsMatchSamples(check);
        // Longer, and with every run as long as the engine's: the states reach their limits.
        const std::vector<std::size_t> whole(12, monoRunCapacity);
        test::expectRunsMatchSamples(check, whole);
    }
}

// Knobs that move between runs forget the kept coefficients; a CV held across the move must not keep
// the old ones, and the resonance figure follows the new damping.
TEST(CascadeVcfRuns, FollowsKnobsMovedBetweenRuns)
{
    struct Move
    {
        std::string name;
        std::vector<std::uint8_t> fed;
        Input input;
    };
    const Move moves[] = {
        { "held CVs", { audioIn, cutoffIn }, feed(saw, [](std::size_t) { return 1.0f; }, [](std::size_t) { return 0.0f; }) },
        { "no CV fed", { audioIn }, feed(saw, [](std::size_t) { return 0.0f; }, [](std::size_t) { return 0.0f; }) },
        { "moving CVs", { audioIn, cutoffIn, resonanceIn },
          feed(loudThenSilent, [](std::size_t n) { return lfo(n, 0.05f); }, [](std::size_t n) { return lfo(n, 0.02f); }) },
    };
    for (const Move& m : moves)
    {
        SCOPED_TRACE(m.name);
        test::RunCheck check;
        check.type = ModuleType::vcf;
        check.fed = m.fed;
        check.input = m.input;
        check.between = [](RackEngine& engine, std::uint32_t moduleId, std::size_t sample) {
            std::array<float, 32>& knobs = engine.slot(engine.findModuleSlot(moduleId)).parameters;
            const std::size_t step = sample / 16;
            if (step % 3 == 1)
                knobs[driveKnob] = 0.1f * static_cast<float>(step % 11);
            if (step % 4 == 2)
                knobs[resonanceKnob] = 0.05f + 0.09f * static_cast<float>(step % 11);
            if (step % 5 == 3)
                knobs[cutoffKnob] = 100.0f + 500.0f * static_cast<float>(step % 7);
            if (step % 7 == 4)
                knobs[depthKnob] = -1.0f + 0.2f * static_cast<float>(step % 11);
        };
        test::expectRunsMatchSamples(check);
    }
}

} // namespace
} // namespace kelto::morva
