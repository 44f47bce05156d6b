// VOLTAGE CAROUSEL. Steps are 0-based inside the module; the window is (first F, length L) and the
// absolute step S = (position + F) mod 8. Timers count samples.
#include "modules/sequencing/VoltageCarousel.h"

#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum CarouselIn { carClock = 0, carReset = 1, carRun = 2, carAddress = 3, carTranspose = 4, carFirstCv = 5,
                  carLengthCv = 6, carRateCv = 7, carWidthCv = 8 };
enum CarouselOut { carCv = 0, carGate = 1, carTrigger = 2, carClockOut = 3, carEnd = 4 };
// pStep1 and pGate1 each start a run of eight parameters indexed by absolute step: 8 to 15 and 16
// to 23.
enum CarouselParameter { pRate = 0, pLength = 1, pDirection = 2, pGateWidth = 3, pSlew = 4, pRange = 5,
                         pBipolar = 6, pRun = 7, pStep1 = 8, pGate1 = 16, pResetMode = 24, pFirst = 25,
                         pFirstCvDepth = 26, pLengthCvDepth = 27, pRateCvDepth = 28, pWidthCvDepth = 29 };
enum Order { forward = 0, reverse = 1, pendulum = 2, randomOrder = 3, address = 4 };

// An immediate reset leaves a running end pulse to finish, while a reset taken on a clock tick
// clears it. The CV is untouched, so with slew on it glides to the first step.
void resetToStart(VoltageCarouselState& s, bool clearEnd) noexcept
{
    s.position = 0;
    s.pendulumDirection = 1;
    s.gateTimer = 0;
    s.triggerTimer = 0;
    if (clearEnd)
        s.endTimer = 0;
    s.resetPending = 0;
}
} // namespace

// The initialised flag and the remembered window survive, so the next processed sample still maps
// the kept position to the same absolute step.
void prepareVoltageCarousel(VoltageCarouselState& s) noexcept
{
    s.resetPending = 0;
    s.timing = CarouselTiming {};
    s.internalPhase = 0.0;
    s.gateTimer = 0;
    s.cv = 0.0f;
    s.stepWidth = 0.0f;
    s.lastGateLength = 0.0f;
    s.stepped = 0;
    s.lastStepGated = 0;
    s.reading = CarouselReading {};
}

void processVoltageCarousel(ModuleContext& x) noexcept
{
    VoltageCarouselState& s = x.slot.state<VoltageCarouselState>();
    const double rate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();

    // 1. Window and controls.
    const int first = roundClamped(x.parameter(pFirst) - 1.0f + x.input(carFirstCv, 0) * x.parameter(pFirstCvDepth), 0, 7);
    const int length = roundClamped(x.parameter(pLength) + x.input(carLengthCv, 0) * x.parameter(pLengthCvDepth), 1, 8);
    const int order = roundClamped(x.parameter(pDirection), 0, 4);
    // The CV depth is in percent per volt, hence the 0.01. Stopping at 0.95 leaves a gap before
    // the next gate when steps come evenly.
    const float width = std::clamp(x.parameter(pGateWidth) + x.input(carWidthCv, 0) * x.parameter(pWidthCvDepth) * 0.01f,
                                   0.02f, 0.95f);
    const float baseTempo = std::clamp(x.parameter(pRate), 20.0f, 300.0f);
    // The rate CV is exponential: at depth 1, one volt turns 120 BPM into 240. The exponent is
    // limited first, then the resulting tempo.
    const float tempo = std::clamp(
        baseTempo * std::exp2(std::clamp(x.input(carRateCv, 0) * x.parameter(pRateCvDepth), -8.0f, 8.0f)), 0.5f, 4800.0f);
    // A patched run input overrides the run knob completely.
    const bool running = x.in[carRun].connected == 1 ? x.input(carRun, 0) >= 1.0f : x.parameter(pRun) >= 0.5f;
    const bool clockConnected = x.in[carClock].connected == 1;

    // 2. Window change: the absolute step stays where it was.
    bool repositioned = false;
    if (s.initialised == 1)
    {
        // Example: position 2 with first 1 is absolute step 3. Moving first to 3 gives position 0,
        // and moving it to 5 gives 6, which lies outside a length of 4 and so enters the window
        // anew.
        const int absolute = (s.position + s.previousFirst) % 8;
        int position = ((absolute - first) % 8 + 8) % 8;
        if (position >= length)
        {
            // Backward motion enters at the window's last step, other orders at its first.
            const bool backward = order == reverse || (order == pendulum && s.pendulumDirection < 0);
            position = backward ? length - 1 : 0;
            s.gateTimer = s.triggerTimer = s.endTimer = 0;
            // Blocks the advance in part 5, so a tick on this same sample plays the entry step
            // instead of skipping it.
            repositioned = true;
        }
        s.position = static_cast<std::uint8_t>(position);
    }
    else
    {
        s.position = static_cast<std::uint8_t>(std::min<int>(s.position, length - 1));
    }
    s.previousFirst = static_cast<std::uint8_t>(first);
    s.previousLength = static_cast<std::uint8_t>(length);
    s.initialised = 1;

    // 3. Reset.
    const float resetValue = x.input(carReset, 0);
    const bool resetEdge = resetValue >= 1.0f && s.previousReset < 1.0f;
    s.previousReset = resetValue;
    if (x.parameter(pResetMode) < 0.5f)
    {
        // The pending flag is checked too, so a reset armed in next-clock mode is carried out at
        // once when the mode changes to immediate.
        if (resetEdge || s.resetPending == 1)
            resetToStart(s, false);
    }
    else if (resetEdge)
    {
        s.resetPending = 1;
    }

    // 4. Clock.
    const float clockValue = x.input(carClock, 0);
    // Called on each sample, even when stopped or unpatched, since part 6 and the reading take the
    // measured period from the same object.
    const bool clockEdge = s.timing.observe(clockConnected, clockValue);
    bool tick = false;
    if (clockConnected)
    {
        tick = clockEdge && running;
    }
    else if (running)
    {
        // The phase counts beats: 120 BPM at 48000 Hz adds 1/24000 per sample, so a tick comes
        // every 24000 samples. It holds its value while stopped.
        s.internalPhase += static_cast<double>(period) * static_cast<double>(tempo) / 60.0;
        if (s.internalPhase >= 1.0)
        {
            // Keeping the fraction past the beat stops rounding to whole samples from building up
            // as tempo drift.
            s.internalPhase -= std::floor(s.internalPhase);
            tick = true;
        }
    }
    bool resetTick = false;
    if (tick && s.resetPending == 1)
    {
        resetToStart(s, true);
        // Marks the tick as used up by the reset, so position 0 is played rather than advanced
        // past.
        resetTick = true;
    }

    // 5. Advance.
    bool end = false;
    if (order == address)
    {
        const float a = std::clamp(x.input(carAddress, 0), 0.0f, 10.0f);
        // Splits 0 to 10 V into equal zones, one per step: with length 4, 7.5 V gives 3. Exactly
        // 10 V would give 4, so the clamp brings it back to 3.
        const int position = std::clamp(static_cast<int>(std::floor(a * static_cast<float>(length) / 10.0f)), 0, length - 1);
        // In this order a change of address is itself a step event; a clock tick only replays the
        // addressed step. While stopped the position still moves, but no gate or trigger starts.
        if (position != s.position && running)
            tick = true;
        s.position = static_cast<std::uint8_t>(position);
    }
    else if (tick && !resetTick && !repositioned)
    {
        const int p = s.position;
        switch (order)
        {
            case forward:
                s.position = static_cast<std::uint8_t>(p + 1 >= length ? 0 : p + 1);
                // The end flag belongs to the tick that wraps: with length 4, going from 3 to 0
                // sets it.
                end = p + 1 >= length;
                break;
            case reverse:
                s.position = static_cast<std::uint8_t>(p == 0 ? length - 1 : p - 1);
                end = p == 0;
                break;
            case pendulum:
                // A one-step window has no neighbour to bounce to, and length - 2 would be
                // negative, so each tick stays at 0 and counts as an end.
                if (length == 1)
                {
                    s.position = 0;
                    end = true;
                }
                else
                {
                    const int next = p + s.pendulumDirection;
                    if (next >= length)
                    {
                        s.pendulumDirection = -1;
                        // Turning goes straight to the neighbour, so the outer steps are not
                        // repeated: length 4 runs 0, 1, 2, 3, 2, 1, 0, 1. The end flag comes on
                        // the tick that leaves an outer step.
                        s.position = static_cast<std::uint8_t>(length - 2);
                        end = true;
                    }
                    else if (next < 0)
                    {
                        s.pendulumDirection = 1;
                        s.position = 1;
                        end = true;
                    }
                    else
                    {
                        s.position = static_cast<std::uint8_t>(next);
                    }
                }
                break;
            default:
            {
                // Steps may repeat, and the end flag is set whenever the draw lands on position 0.
                const std::uint32_t draw = nextRandom(x.slot.randomState);
                s.position = static_cast<std::uint8_t>(draw % static_cast<std::uint32_t>(length));
                end = s.position == 0;
                break;
            }
        }
    }
    s.position = static_cast<std::uint8_t>(std::min<int>(s.position, length - 1));
    // The window wraps round the eight steps: first 6 and position 3 play step 1.
    const int step = (s.position + first) % 8;

    // 6. Step event.
    if (tick && running)
    {
        double samplesPerStep = 0.0;
        if (clockConnected)
            samplesPerStep = s.timing.periodValid == 1 ? s.timing.period : 60.0 * rate / static_cast<double>(baseTempo);
        else
            samplesPerStep = 60.0 * rate / static_cast<double>(tempo);
        const bool gated = x.parameter(pGate1 + step) >= 0.5f;
        // A step switched off sets the timer to zero, which also cuts a gate still running from
        // the step before. Other gates last from one sample to 120 seconds.
        s.gateTimer = gated ? static_cast<std::uint32_t>(std::clamp(samplesPerStep * static_cast<double>(width), 1.0, 120.0 * rate))
                            : 0u;
        const auto pulse = static_cast<std::uint32_t>(std::max(0.001 * rate, 1.0));
        // The trigger fires on gated and ungated steps alike.
        s.triggerTimer = pulse;
        if (end)
            s.endTimer = pulse;
        s.stepWidth = width;
        s.lastGateLength = static_cast<float>(static_cast<double>(s.gateTimer) * 1000.0 / rate);
        s.stepped = 1;
        s.lastStepGated = gated ? 1 : 0;
    }

    // 7. CV, following knob turns continuously.
    float v = std::clamp(x.parameter(pStep1 + step), 0.0f, 1.0f);
    // Bipolar stretches 0..1 to -1..1, so a knob at 0.25 on the 4 V range gives -2 V.
    if (x.parameter(pBipolar) >= 0.5f)
        v = 2.0f * v - 1.0f;
    const float target = v * voltageRanges[static_cast<std::size_t>(roundClamped(x.parameter(pRange), 0, 3))]
        + x.input(carTranspose, 0);
    const float slew = std::clamp(x.parameter(pSlew), 0.0f, 2.0f);
    // One-pole glide with slew as its time constant in seconds: about 63 % of the distance is
    // covered after that time. Tiny values jump straight to the target, which avoids dividing by
    // zero.
    float cv = slew > 0.00001f ? s.cv + (target - s.cv) * (1.0f - std::exp(-period / slew)) : target;
    s.cv = sanitiseVolts(cv, 10.0f);

    // 8. Outputs.
    x.out[carCv].values[0] = s.cv;
    // Stopping affects only these three outputs; the CV keeps following the knobs, and the timers
    // below keep counting down, so a gate cut by a stop is not held over for later.
    if (running)
    {
        x.out[carGate].values[0] = s.gateTimer != 0 ? 10.0f : 0.0f;
        x.out[carTrigger].values[0] = s.triggerTimer != 0 ? 10.0f : 0.0f;
        // The internal clock is high for the first half of each beat; an external one is passed on
        // as a 0 or 10 V square.
        const bool clockHigh = clockConnected ? clockValue >= 1.0f : s.internalPhase < 0.5;
        x.out[carClockOut].values[0] = clockHigh ? 10.0f : 0.0f;
    }
    x.out[carEnd].values[0] = s.endTimer != 0 ? 10.0f : 0.0f;
    // Counted after the outputs are written, so a timer of N gives N high samples.
    if (s.gateTimer != 0)
        --s.gateTimer;
    if (s.triggerTimer != 0)
        --s.triggerTimer;
    if (s.endTimer != 0)
        --s.endTimer;

    // 9. Reading and display.
    CarouselReading& r = s.reading;
    r.firstStep = static_cast<std::uint8_t>(first);
    r.length = static_cast<std::uint8_t>(length);
    r.currentStep = static_cast<std::uint8_t>(step);
    r.windowPosition = s.position;
    r.order = static_cast<std::uint8_t>(order);
    r.resetPending = s.resetPending == 1;
    r.running = running;
    r.pendulumBackward = s.pendulumDirection < 0;
    r.clockPatched = clockConnected;
    r.valid = true;
    r.tempo = tempo;
    if (clockConnected)
        r.runningTempo = s.timing.periodValid == 1 ? static_cast<float>(60.0 * rate / s.timing.period) : 0.0f;
    else
        r.runningTempo = tempo;
    r.gateWidth = width;
    r.stepWidth = s.stepWidth;
    r.gateLength = s.lastGateLength;
    r.gateRemaining = running ? static_cast<float>(static_cast<double>(s.gateTimer) * 1000.0 / rate) : 0.0f;
    r.stepped = s.stepped == 1;
    r.clockPeriodValid = s.timing.periodValid == 1;
    r.lastStepGated = s.lastStepGated == 1;
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(step + 1));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
