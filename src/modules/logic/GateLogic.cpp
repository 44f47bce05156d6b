// LOGIC ARRAY, GATE JURY and EDGE LANTERN: voltages become logic states through Schmitt triggers.
#include "modules/logic/GateLogic.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum LogicIn { logicA = 0, logicB = 1, logicThresholdCv = 2 };
enum LogicOut { logicAnd = 0, logicOr = 1, logicXor = 2, logicNotA = 3 };
enum JuryIn { juryInputA = 0, juryThresholdCv = 4 };
enum JuryOut { juryCount = 0, juryAny = 1, juryTwo = 2, juryThree = 3, juryAll = 4, juryOdd = 5 };
enum LanternIn { lanternInputA = 0, lanternReset = 4 };
enum LanternOut { lanternRiseA = 0, lanternFallA = 4, lanternChangeA = 8 };

inline float gate(bool high) noexcept { return high ? 10.0f : 0.0f; }

// Centred hysteresis: high stays while above t - h, low goes high at t + h.
inline std::uint8_t schmitt(std::uint8_t state, float input, float t, float h) noexcept
{
    return state == 1 ? (input > t - h ? 1 : 0) : (input >= t + h ? 1 : 0);
}
} // namespace

void processLogicArray(ModuleContext& x) noexcept
{
    LogicArrayState& state = x.slot.state<LogicArrayState>();
    const std::size_t n = channelsOf(x.in, logicA, logicB, logicThresholdCv);
    setChannels(x.out, logicAnd, 4, n);
    const float hysteresisParameter = x.parameter(1);
    const float h = std::isnan(hysteresisParameter) ? 0.0f : std::max(hysteresisParameter, 0.0f) / 2.0f;
    float displayThreshold = 0.0f;
    for (std::size_t c = 0; c < n; ++c)
    {
        const float t = std::clamp(x.parameter(0) + x.input(logicThresholdCv, c), -10.0f, 10.0f);
        if (c == 0)
            displayThreshold = t;
        state.a[c] = schmitt(state.a[c], x.input(logicA, c), t, h);
        state.b[c] = schmitt(state.b[c], x.input(logicB, c), t, h);
        const bool a = state.a[c] == 1;
        const bool b = state.b[c] == 1;
        x.out[logicAnd].values[c] = gate(a && b);
        x.out[logicOr].values[c] = gate(a || b);
        x.out[logicXor].values[c] = gate(a != b);
        x.out[logicNotA].values[c] = gate(!a);
    }
    x.engine.setDisplayValue(x.slotIndex, displayThreshold);
}

void processGateJury(ModuleContext& x) noexcept
{
    GateJuryState& state = x.slot.state<GateJuryState>();
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, juryThresholdCv);
    setChannels(x.out, juryCount, 6, n);
    const float h = std::clamp(x.parameter(1), 0.0f, 2.0f);
    int displayCount = 0;
    for (std::size_t c = 0; c < n; ++c)
    {
        const float t = std::clamp(x.parameter(0) + x.input(juryThresholdCv, c), 0.1f, 10.0f);
        std::uint8_t bits = state.states[c];
        int count = 0;
        for (std::size_t i = 0; i < 4; ++i)
        {
            const float v = x.input(juryInputA + i, c);
            const bool wasHigh = ((bits >> i) & 1u) != 0;
            const bool high = wasHigh ? v >= t - h : v >= t;
            bits = static_cast<std::uint8_t>(high ? bits | (1u << i) : bits & ~(1u << i));
            count += high ? 1 : 0;
        }
        state.states[c] = bits;
        if (c == 0)
            displayCount = count;
        x.out[juryCount].values[c] = 2.5f * static_cast<float>(count);
        x.out[juryAny].values[c] = gate(count >= 1);
        x.out[juryTwo].values[c] = gate(count >= 2);
        x.out[juryThree].values[c] = gate(count >= 3);
        x.out[juryAll].values[c] = gate(count == 4);
        x.out[juryOdd].values[c] = gate((count & 1) != 0);
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(displayCount));
}

void processEdgeLantern(ModuleContext& x) noexcept
{
    EdgeLanternState& state = x.slot.state<EdgeLanternState>();
    const float t = std::clamp(x.parameter(0), 0.1f, 5.0f);
    const std::uint32_t pulse = pulseSamples(x.engine.sampleRate(), std::clamp(x.parameter(1), 0.001f, 1.0f));
    for (std::size_t k = 0; k < 4; ++k)
    {
        EdgeLanternLane& lane = state.lanes[k];
        const std::size_t input = lanternInputA + k;
        const std::size_t n = channelsOf(x.in, input, lanternReset);
        PolySignal& rise = x.out[lanternRiseA + k];
        PolySignal& fall = x.out[lanternFallA + k];
        PolySignal& change = x.out[lanternChangeA + k];
        rise.channelCount = fall.channelCount = change.channelCount = static_cast<std::uint8_t>(n);
        for (std::size_t c = 0; c < n; ++c)
        {
            const bool high = x.input(input, c) >= t;
            if (x.input(lanternReset, c) >= 1.0f)
            {
                lane.level[c] = high ? 1.0f : 0.0f;
                lane.riseTimer[c] = lane.fallTimer[c] = 0;
                continue;
            }
            const bool wasHigh = lane.level[c] >= 0.5f;
            if (high && !wasHigh)
                lane.riseTimer[c] = pulse;
            else if (!high && wasHigh)
                lane.fallTimer[c] = pulse;
            lane.level[c] = high ? 1.0f : 0.0f;
            const bool rising = lane.riseTimer[c] != 0;
            const bool falling = lane.fallTimer[c] != 0;
            rise.values[c] = gate(rising);
            fall.values[c] = gate(falling);
            change.values[c] = gate(rising || falling);
            if (rising)
                --lane.riseTimer[c];
            if (falling)
                --lane.fallTimer[c];
        }
    }
}

} // namespace kelto::morva
