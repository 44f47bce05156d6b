// MEMORY GATES and WINDOW SCOUT. Change, enter and exit pulses last 1 ms.
#include "modules/logic/MemoryWindow.h"

#include "engine/RackEngine.h"
#include "modules/utilities/SignalMath.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
enum WindowIn { winSignal = 0, winSample = 1, winLowCv = 2, winHighCv = 3 };
enum WindowOut { winBelow = 0, winInside = 1, winAbove = 2, winEnter = 3, winExit = 4, winPosition = 5 };
enum WindowParameter { winLow = 0, winHigh = 1, winHysteresis = 2 };

inline float gate(bool high) noexcept { return high ? 10.0f : 0.0f; }
} // namespace

void processMemoryGates(ModuleContext& x) noexcept
{
    MemoryGatesState& state = x.slot.state<MemoryGatesState>();
    const std::uint32_t pulse = pulseSamples(x.engine.sampleRate(), 0.001);
    for (std::size_t s = 0; s < 2; ++s)
    {
        MemoryGatesSection& section = state.sections[s];
        const std::size_t clockPort = 3 * s;
        const std::size_t dataPort = clockPort + 1;
        const std::size_t resetPort = clockPort + 2;
        const std::size_t n = channelsOf(x.in, clockPort, dataPort, resetPort);
        setChannels(x.out, 3 * s, 3, n);
        const long mode = std::lround(x.parameter(2 * s));
        const float t = x.parameter(2 * s + 1);
        const bool dataConnected = x.in[dataPort].connected == 1;
        for (std::size_t c = 0; c < n; ++c)
        {
            const float clock = x.input(clockPort, c);
            const float d = x.input(dataPort, c);
            const bool edge = clock >= t && section.previousClock[c] < t;
            section.previousClock[c] = clock;
            const std::uint8_t before = section.q[c];
            std::uint8_t q = before;
            if (x.input(resetPort, c) >= t)
                q = 0;
            else if (mode < 1)
            {
                if (edge && !(dataConnected && d < t))
                    q = q == 1 ? 0 : 1;
            }
            else if (mode == 1)
            {
                if (d >= t)
                    q = 1;
            }
            else if (edge)
            {
                q = d >= t ? 1 : 0;
            }
            section.q[c] = q;
            if (q != before)
                section.changeTimer[c] = pulse;
            x.out[3 * s].values[c] = gate(q == 1);
            x.out[3 * s + 1].values[c] = gate(q == 0);
            if (section.changeTimer[c] != 0)
            {
                x.out[3 * s + 2].values[c] = 10.0f;
                --section.changeTimer[c];
            }
        }
    }
}

void processWindowScout(ModuleContext& x) noexcept
{
    WindowScoutState& state = x.slot.state<WindowScoutState>();
    const std::size_t n = channelsOf(x.in, winSignal, winSample, winLowCv, winHighCv);
    setChannels(x.out, winBelow, 6, n);
    const std::uint32_t pulse = pulseSamples(x.engine.sampleRate(), 0.001);
    const bool sampled = x.in[winSample].connected == 1;
    const float hysteresis = std::clamp(x.parameter(winHysteresis), 0.0f, 2.0f);
    for (std::size_t c = 0; c < n; ++c)
    {
        WindowScoutChannel& ch = state.channels[c];
        const float sample = x.input(winSample, c);
        if (!sampled || (sample >= 1.0f && ch.previousSample < 1.0f))
            ch.held = x.input(winSignal, c);
        ch.previousSample = sample;

        const float a = std::clamp(x.parameter(winLow) + x.input(winLowCv, c), -20.0f, 20.0f);
        const float b = std::clamp(x.parameter(winHigh) + x.input(winHighCv, c), -20.0f, 20.0f);
        const float low = std::min(a, b);
        const float high = std::max(a, b);
        const float width = high - low;
        const float h = std::min(hysteresis, 0.49f * width);
        const float v = sanitiseVolts(ch.held, 20.0f);

        const std::uint32_t previous = ch.zone;
        std::uint32_t zone = previous;
        switch (previous)
        {
            case 0: zone = v < low + h ? 0 : (v > high + h ? 2 : 1); break;
            case 1: zone = v < low - h ? 0 : (v > high + h ? 2 : 1); break;
            case 2: zone = v > high - h ? 2 : (v >= low - h ? 1 : 0); break;
            default: zone = v > high ? 2 : (v < low ? 0 : 1); break;
        }
        if (previous <= 2)
        {
            if (zone == 1 && previous != 1)
                ch.enterTimer = pulse;
            if (previous == 1 && zone != 1)
                ch.exitTimer = pulse;
        }
        ch.zone = zone;

        x.out[winBelow].values[c] = gate(zone == 0);
        x.out[winInside].values[c] = gate(zone == 1);
        x.out[winAbove].values[c] = gate(zone == 2);
        if (ch.enterTimer != 0)
        {
            x.out[winEnter].values[c] = 10.0f;
            --ch.enterTimer;
        }
        if (ch.exitTimer != 0)
        {
            x.out[winExit].values[c] = 10.0f;
            --ch.exitTimer;
        }
        x.out[winPosition].values[c] = width > 0.000001f ? 10.0f * std::clamp((v - low) / width, 0.0f, 1.0f)
                                                         : (v >= high ? 10.0f : 0.0f);
        if (c == 0)
            x.engine.setDisplayValue(x.slotIndex, v);
    }
}

} // namespace kelto::morva
