// MATRIX SEQUENCER tracks and lanes. Everything is recomputed from the bank and the position x
// (tick plus tick phase) every sample; only the held pitches carry over between samples.
#include "modules/sequencer/MatrixTracks.h"

#include "engine/RackEngine.h"
#include "modules/shared/SequencerScale.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kelto::morva
{

namespace
{
constexpr double maximumPhase = 0.999999;
constexpr float gateHigh = 10.0f;

std::size_t boundedCount(std::uint8_t value, std::size_t maximum) noexcept
{
    return value == 0 ? 1 : std::min<std::size_t>(value, maximum);
}

bool conditionHolds(std::uint8_t condition, std::uint64_t pass) noexcept
{
    switch (condition)
    {
        case 1: return pass == 0;
        case 2: return pass % 2 == 0;
        case 3: return pass % 2 == 1;
        case 4: case 5: case 6: case 7: return pass % 4 == static_cast<std::uint64_t>(condition - 4);
        default: return true;
    }
}

// The list of playable steps of a track: its window, without skipped steps.
struct PlayableSteps
{
    std::array<std::uint8_t, sequencerStepCount> index {};
    std::size_t count = 0;
};

PlayableSteps playableSteps(const SequencerTrackSettings& settings,
                            const std::array<SequencerStep, sequencerStepCount>& steps) noexcept
{
    PlayableSteps list;
    const std::size_t start = std::min<std::size_t>(settings.start, 15);
    const std::size_t length = boundedCount(settings.length, sequencerStepCount);
    for (std::size_t i = 0; i < length; ++i)
    {
        const std::size_t step = (start + i) % sequencerStepCount;
        if ((steps[step].skip & 1u) == 0)
            list.index[list.count++] = static_cast<std::uint8_t>(step);
    }
    return list;
}
} // namespace

std::uint32_t matrixOrderHash(std::uint32_t moduleId, std::uint32_t channel, std::uint64_t j) noexcept
{
    std::uint32_t a = (moduleId * 0x9E3779B9u) ^ (channel * 0x85EBCA6Bu) ^ static_cast<std::uint32_t>(j);
    a ^= a >> 16;
    a *= 0x7FEB352Du;
    a ^= a >> 15;
    return a;
}

std::size_t matrixOrderIndex(std::uint8_t direction, std::uint64_t j, std::size_t n, std::uint32_t moduleId,
                             std::uint32_t channel) noexcept
{
    if (n <= 1)
        return 0;
    switch (direction)
    {
        case 1: return n - 1 - static_cast<std::size_t>(j % n);
        case 2:
        {
            const std::uint64_t swing = 2 * static_cast<std::uint64_t>(n) - 2;
            const auto m = static_cast<std::size_t>(j % swing);
            return m < n ? m : static_cast<std::size_t>(swing) - m;
        }
        case 3: return matrixOrderHash(moduleId, channel, j) % n;
        default: return static_cast<std::size_t>(j % n);
    }
}

float matrixLaneVolts(const SequencerPattern& pattern, std::size_t lane, double x, std::uint32_t moduleId) noexcept
{
    const std::size_t n = boundedCount(pattern.laneLength[lane], sequencerStepCount);
    const double d = static_cast<double>(boundedCount(pattern.laneDivision[lane], 16));
    const double y = x / d;
    const double whole = std::floor(y);
    const auto j = static_cast<std::uint64_t>(whole);
    const auto channel = static_cast<std::uint32_t>(16 + lane);
    const std::uint8_t direction = pattern.laneDirection[lane];
    const auto& values = pattern.laneValues[lane];
    double v = values[matrixOrderIndex(direction, j, n, moduleId, channel)];
    if (pattern.laneSlew[lane] == 1)
    {
        double f = y - whole;
        switch (pattern.laneCurve[lane])
        {
            case 1: f = f * f; break;
            case 2: f = f * f * (3.0 - 2.0 * f); break;
            default: break;
        }
        const double w = values[matrixOrderIndex(direction, j + 1, n, moduleId, channel)];
        v += (w - v) * f;
    }
    return static_cast<float>(v * 10.0 / 127.0);
}

void playMatrixTracks(ModuleContext& x, MatrixSequencerState& s, const SequencerBank& bank,
                      const MatrixClockResult& clock) noexcept
{
    using namespace matrix;
    RackEngine& engine = x.engine;
    const ModuleSlot& slot = x.slot;
    const std::uint32_t moduleId = slot.moduleId;
    const SequencerPattern& pattern = bank.patterns[clock.pattern];
    const double position = static_cast<double>(slot.sequencerTick) + slot.sequencerTickPhase;

    for (std::size_t lane = 0; lane < sequencerLaneCount; ++lane)
        x.out[outMod + lane].values[0] = matrixLaneVolts(pattern, lane, position, moduleId);

    bool anySolo = false;
    for (const SequencerTrackSettings& settings : pattern.tracks)
        anySolo = anySolo || (settings.solo & 1u) != 0;

    const int scale = static_cast<int>(std::clamp(std::round(x.parameter(pScale)), 0.0f, 6.0f));
    const int root = static_cast<int>(std::clamp(std::round(x.parameter(pRoot)), 0.0f, 11.0f));
    const float transpose = x.input(inTranspose, 0) * 12.0f + x.parameter(pTranspose);
    const float glide = 1.0f - std::exp(-engine.samplePeriod() / 0.03f);
    PolySignal& velocityOut = x.out[outVelocity];

    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
    {
        const SequencerTrackSettings& settings = pattern.tracks[t];
        const auto& steps = pattern.steps[t];
        float& held = s.heldPitch[t];
        const PlayableSteps list = playableSteps(settings, steps);
        const std::size_t c = list.count;
        if (c == 0)
        {
            x.out[outPitch + t].values[0] = held;
            x.out[outGate + t].values[0] = 0.0f;
            velocityOut.values[t] = 0.0f;
            engine.setSequencerPlayhead(x.slotIndex, t, noStep);
            continue;
        }

        const auto channel = static_cast<std::uint32_t>(t);
        const auto stepAt = [&](std::uint64_t j) noexcept
        { return list.index[matrixOrderIndex(settings.direction, j, c, moduleId, channel)]; };
        const double y = position / static_cast<double>(std::max<std::uint8_t>(settings.division, 1));
        const auto i = static_cast<std::uint64_t>(std::floor(y));

        // Timing window: position j owns [j + o(s(j)) / 100, j + 1 + o(s(j + 1)) / 100).
        bool found = false;
        std::uint64_t played = i;
        double stepPhase = 0.0;
        std::uint8_t nextStep = stepAt(i == 0 ? 0 : i - 1);
        for (std::uint64_t j = i == 0 ? 0 : i - 1; j <= i + 1; ++j)
        {
            const std::uint8_t current = nextStep;
            nextStep = stepAt(j + 1);
            const double base = static_cast<double>(j);
            const double start = base + steps[current].timingOffset / 100.0;
            const double end = base + 1.0 + steps[nextStep].timingOffset / 100.0;
            if (y >= start && y < end)
            {
                found = true;
                played = j;
                stepPhase = std::clamp((y - start) / std::max(end - start, 0.1), 0.0, maximumPhase);
                break;
            }
        }
        const std::uint8_t stepIndex = stepAt(played);
        const SequencerStep& step = steps[stepIndex];

        const std::uint64_t pass = played / c;
        const std::uint64_t place = played % c;
        const bool condition = conditionHolds(step.condition, pass);
        const std::uint32_t roll = (moduleId + static_cast<std::uint32_t>(played) * 1103515245u
                                    + static_cast<std::uint32_t>(t) * 12345u) % 100u;
        const bool rollPasses = roll < step.probability;
        const bool fillHits = ((bank.fillMask >> t) & 1u) != 0
            && (place * std::min<std::uint64_t>(c, 4)) % c < 4;
        const bool soloExcluded = anySolo && settings.solo != 1;
        const bool eligible = clock.running && (settings.mute & 1u) == 0 && !soloExcluded
            && ((clock.muteMask >> t) & 1u) == 0 && found;
        const bool fires = eligible && (fillHits || ((step.gate & 1u) != 0 && rollPasses && condition));

        float gate = 0.0f;
        if (fires)
        {
            const double ratchets = static_cast<double>(boundedCount(step.ratchet, 8));
            const double u = stepPhase * ratchets;
            gate = u - std::floor(u) < step.gateLength / 100.0 ? gateHigh : 0.0f;
        }

        const bool linked = (settings.cvLink & 1u) != 0;
        if (!linked || fires)
        {
            const int note = quantizeSequencerNote(step.note, scale, root);
            const float target = (static_cast<float>(note - 60) + transpose) / 12.0f;
            held = step.slide == 1 ? held + (target - held) * glide : target;
        }

        x.out[outPitch + t].values[0] = held;
        x.out[outGate + t].values[0] = gate;
        velocityOut.values[t] = static_cast<float>(step.velocity) * 10.0f / 127.0f;
        engine.setSequencerPlayhead(x.slotIndex, t, stepIndex);
    }

    x.out[outStep].values[0] = clock.running && slot.sequencerTickPhase < 0.1 ? gateHigh : 0.0f;
}

} // namespace kelto::morva
