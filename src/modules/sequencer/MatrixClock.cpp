// MATRIX SEQUENCER clock. One tick is a sixteenth note under the internal, host and MIDI clocks and
// one pulse of the external clock; the phase in [0, 1) is the position inside the tick.
#include "modules/sequencer/MatrixClock.h"

#include "engine/RackEngine.h"
#include "modules/shared/SequencerScale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Cap that keeps a phase below 1 when a pulse comes late, so tick plus phase never reaches the
// next tick before the pulse does.
constexpr double maximumPhase = 0.999999;
// Leaves headroom below the u64 range, since converting an out-of-range double to an integer is
// undefined.
constexpr double maximumHostTicks = 4611686018427387904.0; // 2^62
constexpr std::uint64_t saturatedCount = std::numeric_limits<std::uint64_t>::max();

// The negated comparison also sends NaN to 0, the internal clock.
int roundedClockMode(float value) noexcept
{
    // Halves away from zero; anything at or above 2 acts as MIDI, below 0.5 as internal.
    if (!(value >= 0.5f))
        return 0;
    return value >= 1.5f ? 2 : 1;
}

double clampedTempo(float tempo) noexcept
{
    // The finite check comes first because clamp would let NaN through into the phase.
    return std::isfinite(tempo) ? std::clamp(static_cast<double>(tempo), 20.0, 300.0) : 120.0;
}
} // namespace

MatrixClockPosition hostClockPosition(double quarterNotes) noexcept
{
    // For example, 2.6 quarter notes become 10.4 sixteenths: tick 10, phase 0.4.
    const double position = std::isfinite(quarterNotes) ? std::clamp(quarterNotes * 4.0, 0.0, maximumHostTicks) : 0.0;
    const double whole = std::floor(position);
    return { static_cast<std::uint64_t>(whole), position - whole };
}

MatrixClockPosition midiClockPosition(const MidiState& midi) noexcept
{
    if (midi.positionValid != 1)
        return {};
    // A period under 2 samples counts as not measured, and the pulse then adds no fraction. A late
    // pulse holds at the cap instead of spilling into the next one.
    const double f = midi.clockPeriod >= 2.0
        ? std::min(static_cast<double>(midi.samplesSinceClock) / midi.clockPeriod, maximumPhase)
        : 0.0;
    // (tick + f) / 6, with the whole sixteenths kept in integers.
    const double phase = (static_cast<double>(midi.tick % 6) + f) / 6.0;
    // With tick 15 and f 0.5 this gives sixteenth 2 and phase 3.5 / 6, about 0.583.
    return { midi.tick / 6, phase };
}

MatrixClockResult advanceMatrixClock(ModuleContext& x, MatrixSequencerState& s, const SequencerBank& bank) noexcept
{
    using namespace matrix;
    RackEngine& engine = x.engine;
    ModuleSlot& slot = x.slot;
    const double rate = engine.sampleRate();
    const PolySignal& clock = x.in[inClock];
    const bool clockConnected = clock.connected == 1;

    // Reset.
    if (risingEdge(x.input(inReset, 0), s.previousReset))
    {
        // With the start flag cleared, the next external edge plays tick 0 instead of moving on to
        // tick 1. The measured period is kept, so the pace survives a reset.
        s.clockStarted = 0;
        slot.sequencerTick = 0;
        slot.sequencerTickPhase = 0.0;
    }

    // Clock mode and run state.
    const int mode = roundedClockMode(x.parameter(pClockMode));
    // Host mode without a valid position falls through to the internal clock below. A patched run
    // input outranks every other run source, and a patched clock leaves the decision to the run
    // knob.
    const bool hostLock = mode == 1 && engine.transportPositionValid();
    const MidiState& midi = engine.midiState();
    bool running;
    if (x.in[inRun].connected == 1)
        running = x.input(inRun, 0) >= 1.0f;
    else if (clockConnected)
        running = x.parameter(pRun) >= 0.5f;
    else if (mode >= 2)
        running = midi.running == 1;
    else if (hostLock)
        running = engine.transportPlaying();
    else
        running = x.parameter(pRun) >= 0.5f;

    // Clock (re)connection clears the measurement but not the tick.
    if ((clockConnected ? 1 : 0) != s.clockWasConnected)
    {
        s.clockWasConnected = clockConnected ? 1 : 0;
        s.clockSeen = 0;
        s.previousClock = 0.0f;
        s.clockStarted = 0;
        slot.sequencerTickPhase = 0.0;
        s.samplesSinceClock = 0;
        s.clockPeriod = 0.0;
    }

    // The tempo knob sets the pace and the display unless an external clock's period is measured (it
    // stays measured for the rest of the sample).
    const bool measured = clockConnected && s.clockPeriod >= 2.0;
    // The 0 is never shown or used as a pace: the period is either 0 or at least 2, and once
    // measured it drops back only on a (re)connection, handled above.
    const double tempo = measured ? 0.0 : clampedTempo(x.parameter(pTempo));
    if (clockConnected)
    {
        if (s.clockSeen == 1 && s.samplesSinceClock < saturatedCount)
            ++s.samplesSinceClock;
        if (risingEdge(x.input(inClock, 0), s.previousClock))
        {
            // Edges less than 2 samples apart are left out of the measurement but still restart
            // the count and can move the tick.
            if (s.clockSeen == 1 && s.samplesSinceClock >= 2)
            {
                const double samples = static_cast<double>(s.samplesSinceClock);
                const double period = s.clockPeriod;
                // Small changes are smoothed and jumps are taken at once: from a period of 1000, a
                // gap of 1200 gives 1050, while 2500 lies outside 500..2000 and replaces it.
                s.clockPeriod = period > 0.0 && samples >= period * 0.5 && samples <= period * 2.0
                    ? 0.75 * period + 0.25 * samples
                    : samples;
            }
            // Set even while stopped, so the period is already known when the sequencer starts
            // running.
            s.clockSeen = 1;
            s.samplesSinceClock = 0;
            if (running)
            {
                // The first edge after a reset or connection only starts the current tick; later
                // ones advance it.
                if (s.clockStarted == 1)
                    ++slot.sequencerTick;
                s.clockStarted = 1;
                slot.sequencerTickPhase = 0.0;
            }
        }
        else if (running && s.clockStarted == 1)
        {
            // Until two edges have given a period, the tempo knob sets the pace: 120 at 48000 Hz
            // adds 1/6000 per sample.
            const double growth = s.clockPeriod >= 2.0 ? 1.0 / s.clockPeriod : tempo * 4.0 / (60.0 * rate);
            // Only an edge may move the tick, so the phase waits at its cap for a late pulse.
            slot.sequencerTickPhase = std::min(slot.sequencerTickPhase + growth, maximumPhase);
        }
    }
    else if (running)
    {
        if (hostLock || mode >= 2)
        {
            // The position is taken whole from its source, not accumulated, so jumps there are
            // followed at once; while stopped, the last tick and phase stay.
            const MatrixClockPosition p = hostLock ? hostClockPosition(engine.songPosition()) : midiClockPosition(midi);
            slot.sequencerTick = p.tick;
            slot.sequencerTickPhase = p.phase;
        }
        else
        {
            const double swing = std::isfinite(x.parameter(pSwing))
                ? std::clamp(static_cast<double>(x.parameter(pSwing)), 0.0, 0.75) : 0.0;
            // Even ticks stretch and odd ones shrink by the same amount, so a pair keeps its
            // length: swing 0.5 turns 6000 + 6000 samples into 9000 + 3000. The 0.75 limit keeps
            // the divisor at 0.25 or more.
            const double factor = (slot.sequencerTick & 1u) == 0 ? 1.0 + swing : 1.0 - swing;
            double phase = slot.sequencerTickPhase + tempo * 4.0 / (60.0 * rate * factor);
            if (phase >= 1.0)
            {
                // The overshoot carries into the new tick, so rounding to whole samples doesn't
                // add up to drift.
                phase -= std::floor(phase);
                ++slot.sequencerTick;
            }
            slot.sequencerTickPhase = phase;
        }
    }

    // Display tempo.
    double shown;
    // Tests the period again because an edge in this very sample may have just measured it.
    if (clockConnected && s.clockPeriod >= 2.0)
        shown = 60.0 * rate / (4.0 * s.clockPeriod);
    else if (mode >= 2 && midi.clockPeriod >= 2.0)
        shown = 60.0 * rate / (24.0 * midi.clockPeriod);
    else if (hostLock)
        shown = engine.tempo();
    else
        shown = tempo;
    engine.setDisplayValue(x.slotIndex, static_cast<float>(shown));

    // Pattern and mute scene of the chain.
    const auto [pattern, chainPosition] = sequencerChainSelectionForTick(bank, slot.sequencerTick);
    // The chain is read after the tick has moved, so a new pattern starts on the first sample of
    // its tick.
    MatrixClockResult result;
    result.running = running;
    result.pattern = std::min<std::uint8_t>(pattern, 7);
    // Without the chain enabled no scene applies and the mask is 0.
    result.muteMask = (bank.chainEnabled & 1u) != 0 ? bank.chainMutes[std::min<std::uint64_t>(chainPosition, 7)] : 0;
    engine.setActiveSequencerPattern(x.slotIndex, result.pattern);
    return result;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
