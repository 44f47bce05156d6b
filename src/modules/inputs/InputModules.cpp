// KEYBED BRIDGE, HOST INLET, MIDI PULSE BRIDGE, MIDI EXPRESSION, MIDI CONTROL BANK and
// MIDI TRIGGER GRID. Gates at the gate level, velocities 0..10 V by a power curve, pitch in V/oct.
#include "modules/inputs/InputModules.h"

#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Turns the current sample's MIDI state, host audio and host transport into output volts, with one
// process function per module. A call reads and limits its knobs, updates what it keeps in the
// slot's state, writes its ports and hands the engine one display value. That state carries cached
// velocity volts, pulse countdowns or smoothed values from sample to sample, so those functions
// rely on running once per sample; the host inlet and the trigger grid keep nothing. The enums
// index ports and knobs, and some loops reach further ports by arithmetic on them, so their
// numbers must match the port order.
enum KeybedOut { kbPolyPitch = 0, kbPolyGate = 1, kbPolyVelocity = 2, kbPitchA = 3 };
enum KeybedParameter { kbVoices = 0, kbTranspose = 1, kbGateLevel = 2, kbCurve = 3 };
enum HostOut { hostLeft = 0, hostRight = 1, hostMid = 2, hostSide = 3 };
enum PulseOut { pulseClock = 0, pulseStep = 1, pulseRun = 2, pulseStart = 3, pulseStop = 4, pulsePhase = 5 };
enum PulseParameter { pulseDivision = 0, pulseWidth = 1, pulseSource = 2 };
enum ExpressionOut { exBend = 0, exMod = 1, exPressure = 2, exSustain = 3, exExpression = 4, exBreath = 5 };
enum ExpressionParameter { exBendRange = 0, exSmoothing = 1 };
enum ControlBankParameter { cbSmoothing = 8 };
enum TriggerGridParameter { tgGateLevel = 8, tgCurve = 9 };

// Velocity 0.5 with curve 2 gives 10 x 0.25 = 2.5 V; a curve below 1 lifts soft notes instead.
float velocityCurve(float velocity, float curve) noexcept
{
    const float v = std::clamp(velocity, 0.0f, 1.0f);
    return v > 0.0f ? 10.0f * std::pow(v, curve) : 0.0f; // the curve is at least 0.25
}

// Per-sample follow coefficient of a smoothing time (0 = no smoothing).
float smoothingCoefficient(float seconds, float period) noexcept
{
    // Below a microsecond the result is 1, which lands on the target in one sample and avoids
    // dividing by zero. Otherwise the follower covers about 63% of a step in s seconds: 0.01 s at
    // 48 kHz gives 1 - exp(-1/480), about 0.0021 per sample.
    const float s = std::clamp(seconds, 0.0f, 0.5f);
    return s > 0.000001f ? 1.0f - std::exp(-period / s) : 1.0f;
}

using Quad = fast::QuadLanes;
using QuadMask = fast::Lanes<Quad>::Mask;

// KEYBED BRIDGE's four voices in lanes: their note numbers, which of them are held, their velocities.
struct KeyLanes
{
    Quad notes;
    QuadMask held;
    Quad velocity;
};

// Gathers one field of the four voices into a vector; the active flag passes through 1.0 or 0.0 so
// that a lane comparison can make the mask.
KeyLanes keyLanes(const MidiState& midi) noexcept
{
    const auto& v = midi.voices;
    const auto lanes = [&v](auto field) { return Quad { field(v[0]), field(v[1]), field(v[2]), field(v[3]) }; };
    return { lanes([](const MidiVoice& voice) { return static_cast<float>(voice.note); }),
             lanes([](const MidiVoice& voice) { return voice.active == 1 ? 1.0f : 0.0f; }) == Quad(1.0f),
             lanes([](const MidiVoice& voice) { return voice.velocity; }) };
}

// KEYBED BRIDGE's voice count, worked out again only when its knob moves.
std::size_t keybedVoices(KeybedBridgeState& s, float knob) noexcept
{
    // A count of 0 forces the first calculation even if the knob's bits equal the cleared
    // voicesKnob; afterwards the count is 1..4, so only the knob decides.
    if (s.voices == 0 || !sameBits(knob, s.voicesKnob)) [[unlikely]]
    {
        s.voicesKnob = knob;
        s.voices = static_cast<std::uint8_t>(roundClamped(knob, 1, 4));
    }
    return s.voices;
}

// New velocity volts for voices whose velocity bits changed (every voice when fresh; rare).
[[gnu::noinline, gnu::cold]] void updateVelocityVolts(KeybedBridgeState& s, Quad lanes, float curve, bool fresh) noexcept
{
    std::array<float, 4> velocity {};
    lanes.store_unaligned(velocity.data());
    for (std::size_t v = 0; v < 4; ++v)
    {
        // The power is worked out only for voices that changed, but a new curve alters every
        // voice's volts, hence fresh.
        if (fresh || !sameBits(velocity[v], s.velocity[v]))
        {
            s.velocity[v] = velocity[v];
            s.volts[v] = velocityCurve(velocity[v], curve);
        }
    }
}

// Writes the used voices' lanes of a poly output, keeping the others.
void storeUsedVoices(PolySignal& out, Quad values, QuadMask used) noexcept
{
    // Both the load and the store need the output's values aligned for a four-lane vector.
    xsimd::select(used, values, Quad::load_aligned(out.values.data())).store_aligned(out.values.data());
}

// Lane k of each voice's pitch and gate on that voice's mono outputs.
template <int k>
void storeVoice(PortSignals& out, Quad pitch, Quad gate) noexcept
{
    // Pitch and gate ports alternate from kbPitchA on: voice 2 writes ports 3 + 4 = 7 and 8.
    out[kbPitchA + 2 * k].values[0] = pitch.get(k);
    out[kbPitchA + 2 * k + 1].values[0] = gate.get(k);
}

// All four voices are written whatever the voice count; the caller has already masked the gates,
// so a voice above the count shows a pitch but a gate of 0 V.
void storeVoiceOutputs(PortSignals& out, Quad pitch, Quad gate) noexcept
{
    storeVoice<0>(out, pitch, gate);
    storeVoice<1>(out, pitch, gate);
    storeVoice<2>(out, pitch, gate);
    storeVoice<3>(out, pitch, gate);
}
} // namespace

void processKeybedBridge(ModuleContext& x) noexcept
{
    KeybedBridgeState& s = x.slot.state<KeybedBridgeState>();
    const std::size_t m = keybedVoices(s, x.parameter(kbVoices));
    setChannels(x.out, kbPolyPitch, 3, m);
    // Semitones to volts, at 12 semitones per volt.
    const float offset = x.parameter(kbTranspose) / 12.0f;
    const float gateLevel = std::clamp(x.parameter(kbGateLevel), 1.0f, 10.0f);
    const float curve = std::clamp(x.parameter(kbCurve), 0.25f, 4.0f);
    const KeyLanes keys = keyLanes(x.engine.midiState());
    // The ready flag covers the first sample, when the cleared velocities and curve could match by
    // chance and leave volts that were never worked out.
    const bool fresh = s.ready == 0 || !sameBits(curve, s.curve);
    s.curve = curve;
    s.ready = 1;
    if (fresh || !fast::sameLaneBits(keys.velocity, Quad::load_unaligned(s.velocity.data())))
        updateVelocityVolts(s, keys.velocity, curve, fresh);

    // Note 60 is 0 V: note 69 without transposition gives 9/12 = 0.75 V.
    const Quad pitch = Quad(offset) + fast::divideLanes(keys.notes - Quad(60.0f), Quad(12.0f));
    // Lane numbers below the voice count: m = 2 selects lanes 0 and 1.
    const QuadMask used = Quad { 0.0f, 1.0f, 2.0f, 3.0f } < Quad(static_cast<float>(m));
    // Only the gate depends on the voice being held; pitch and velocity follow the voice's stored
    // values, so a release tail keeps its note as long as the voice does.
    const Quad gate = xsimd::select(keys.held & used, Quad(gateLevel), Quad(0.0f));
    PortSignals& out = x.out;
    storeUsedVoices(out[kbPolyPitch], pitch, used);
    storeUsedVoices(out[kbPolyGate], gate, used);
    storeUsedVoices(out[kbPolyVelocity], Quad::load_unaligned(s.volts.data()), used);
    storeVoiceOutputs(out, pitch, gate);
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(m));
}

void processHostInlet(ModuleContext& x) noexcept
{
    // A host sample of 1.0 becomes 5 V at a level knob of 1, and 10 V at its limit of 2.
    const float gain = 5.0f * std::clamp(x.parameter(0), 0.0f, 2.0f);
    const float left = x.engine.hostInputLeft() * gain;
    const float right = x.engine.hostInputRight() * gain;
    x.out[hostLeft].values[0] = sanitiseVolts(left);
    x.out[hostRight].values[0] = sanitiseVolts(right);
    // Halving keeps mid and side in the range of the inputs, and left = mid + side, right = mid -
    // side restore the pair.
    x.out[hostMid].values[0] = sanitiseVolts((left + right) * 0.5f);
    x.out[hostSide].values[0] = sanitiseVolts((left - right) * 0.5f);
    x.engine.setDisplayValue(x.slotIndex, std::max(std::fabs(left), std::fabs(right)));
}

// Both sources feed the same four countdowns, each holding the samples its pulse still stays high;
// the outputs are then written in one place.
void processMidiPulseBridge(ModuleContext& x) noexcept
{
    MidiPulseBridgeState& s = x.slot.state<MidiPulseBridgeState>();
    const double sampleRate = x.engine.sampleRate();
    const auto division = static_cast<std::uint64_t>(roundClamped(x.parameter(pulseDivision), 1, 24));
    const double width = std::clamp(static_cast<double>(x.parameter(pulseWidth)), 0.001, 0.05);
    double length = std::round(width * sampleRate);
    length = std::min(length, std::floor(0.1 * sampleRate));
    // At least one sample, since a countdown of 0 means low and the pulse would vanish. A width of
    // 0.01 s at 48 kHz gives 480 samples.
    const std::int32_t pulse = length < 1.0 ? 1 : static_cast<std::int32_t>(length);

    const std::uint8_t source = x.parameter(pulseSource) >= 0.5f ? 1 : 0;
    if (source != s.previousSource)
    {
        // Cuts pulses left from the old source and forgets the host's position and play state, so
        // the first host sample makes no clock pulse from a stale tick, while a host already
        // playing gives a start pulse.
        s.clockCounter = s.stepCounter = s.startCounter = s.stopCounter = 0;
        s.lastHostTick = noHostTick;
        s.previousPlaying = 0;
        s.previousSource = source;
    }

    float phase = 0.0f;
    double tempo = 0.0;
    bool run = false;
    if (source == 0)
    {
        const MidiState& midi = x.engine.midiState();
        // MIDI clock has 24 ticks per quarter note, so the phase climbs in 24 steps: tick 6 gives
        // 2.5 V.
        if (midi.positionValid == 1)
            phase = static_cast<float>(midi.tick % 24) * (10.0f / 24.0f);
        // The clock period is in samples: 1000 samples at 48 kHz gives 60 x 48000 / 24000 = 120
        // BPM.
        if (midi.clockPeriod > 0.0)
            tempo = 60.0 * sampleRate / (24.0 * midi.clockPeriod);
        if (midi.clockPulse == 1)
        {
            // The clock output pulses even while stopped; the step output needs a running song and
            // a tick that the division divides, such as 0, 6 and 12 for 6.
            s.clockCounter = pulse;
            if (midi.running == 1 && midi.tick % division == 0)
                s.stepCounter = pulse;
        }
        if (midi.startPulse == 1 || midi.continuePulse == 1)
            s.startCounter = pulse;
        if (midi.stopPulse == 1)
            s.stopCounter = pulse;
        run = midi.running == 1;
    }
    else
    {
        const bool valid = x.engine.transportPositionValid();
        // Playing needs a valid position, so losing it during play counts as a stop.
        const bool playing = valid && x.engine.transportPlaying();
        const double position = valid ? std::max(x.engine.songPosition(), 0.0) : 0.0;
        // The cap keeps the conversion to a 64-bit integer in range.
        const double ticks = std::min(position * 24.0, 4611686018427387904.0); // 2^62
        // The small addition lets a position that rounding left just under a tick, such as
        // 5.9999999999, count as tick 6.
        const auto tick = static_cast<std::int64_t>(std::floor(ticks + 0.000000001));
        // The first sample only records the tick. Later any difference counts, so a loop jumping
        // back pulses too, and a jump over several ticks gives one pulse. The tick is not updated
        // while stopped, so playing on from elsewhere pulses at once.
        if (s.lastHostTick == noHostTick)
            s.lastHostTick = tick;
        else if (playing && tick != s.lastHostTick)
        {
            s.clockCounter = pulse;
            if (tick % static_cast<std::int64_t>(division) == 0)
                s.stepCounter = pulse;
            s.lastHostTick = tick;
        }
        if (playing && s.previousPlaying == 0)
            s.startCounter = pulse;
        if (!playing && s.previousPlaying == 1)
            s.stopCounter = pulse;
        s.previousPlaying = playing ? 1 : 0;
        if (valid)
        {
            // The fraction of the quarter note gives a smooth ramp here, unlike the stepped MIDI
            // phase.
            phase = static_cast<float>(10.0 * (position - std::floor(position)));
            tempo = x.engine.tempo();
        }
        run = playing;
    }

    x.out[pulseClock].values[0] = s.clockCounter != 0 ? 10.0f : 0.0f;
    x.out[pulseStep].values[0] = s.stepCounter != 0 ? 10.0f : 0.0f;
    x.out[pulseRun].values[0] = run ? 10.0f : 0.0f;
    x.out[pulseStart].values[0] = s.startCounter != 0 ? 10.0f : 0.0f;
    x.out[pulseStop].values[0] = s.stopCounter != 0 ? 10.0f : 0.0f;
    x.out[pulsePhase].values[0] = phase;
    // Counted down after the outputs are written, so a pulse set this sample lasts exactly its
    // length. The zero test matters: a negative count would read as high.
    for (std::int32_t* counter : { &s.clockCounter, &s.stepCounter, &s.startCounter, &s.stopCounter })
        if (*counter != 0)
            --*counter;
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(std::clamp(tempo, 0.0, 999.0)));
}

// Five values glide to their targets with one shared coefficient; the smoothing acts on volts,
// after scaling.
void processMidiExpression(ModuleContext& x) noexcept
{
    MidiExpressionState& s = x.slot.state<MidiExpressionState>();
    const MidiState& midi = x.engine.midiState();
    const float range = static_cast<float>(roundClamped(x.parameter(exBendRange), 1, 24));
    const float a = smoothingCoefficient(x.parameter(exSmoothing), x.engine.samplePeriod());
    // A bend of 1 with a range of 2 semitones aims at 2/12, about 0.167 V.
    s.bend += (midi.pitchBend * range / 12.0f - s.bend) * a;
    s.mod += (midi.modWheel * 10.0f - s.mod) * a;
    s.pressure += (midi.channelPressure * 10.0f - s.pressure) * a;
    s.expression += (midi.expression * 10.0f - s.expression) * a;
    s.breath += (midi.breath * 10.0f - s.breath) * a;
    // Sustain is a switch, so it jumps between 0 and 10 V without smoothing.
    s.sustain = midi.sustain >= 0.5f ? 10.0f : 0.0f;
    x.out[exBend].values[0] = s.bend;
    x.out[exMod].values[0] = s.mod;
    x.out[exPressure].values[0] = s.pressure;
    x.out[exSustain].values[0] = s.sustain;
    x.out[exExpression].values[0] = s.expression;
    x.out[exBreath].values[0] = s.breath;
    x.engine.setDisplayValue(x.slotIndex, midi.pitchBend * range);
}

void processMidiControlBank(ModuleContext& x) noexcept
{
    MidiControlBankState& s = x.slot.state<MidiControlBankState>();
    const MidiState& midi = x.engine.midiState();
    const float a = smoothingCoefficient(x.parameter(cbSmoothing), x.engine.samplePeriod());
    for (std::size_t k = 0; k < 8; ++k)
    {
        const auto controller = static_cast<std::size_t>(roundClamped(x.parameter(k), 0, 127));
        const float target = 10.0f * midi.controllers[controller];
        // Choosing another controller glides from the old value, as the state belongs to the
        // output and not to the controller.
        float value = s.values[k] + (target - s.values[k]) * a;
        // The result feeds the next sample, so a value that is not finite would stay for good; it
        // restarts from 0 instead.
        value = std::isfinite(value) ? std::clamp(value, 0.0f, 10.0f) : 0.0f;
        s.values[k] = value;
        x.out[k].values[0] = value;
    }
    float display = -1.0f;
    if (midi.lastController < noController)
        display = static_cast<float>(midi.lastController) * 1000.0f
            + static_cast<float>(std::lround(midi.lastControllerValue * 999.0f));
    x.engine.setDisplayValue(x.slotIndex, display);
}

void processMidiTriggerGrid(ModuleContext& x) noexcept
{
    constexpr std::size_t pads = 8;
    const float gateLevel = std::clamp(x.parameter(tgGateLevel), 1.0f, 10.0f);
    const float curve = std::clamp(x.parameter(tgCurve), 0.25f, 4.0f);
    const MidiState& midi = x.engine.midiState();
    std::array<std::uint8_t, pads> notes {};
    for (std::size_t k = 0; k < pads; ++k)
        notes[k] = static_cast<std::uint8_t>(roundClamped(x.parameter(k), 0, 127));
    // One pass over the voices, held ones only; each pad sees its voices in voice order.
    std::array<float, pads> velocity {};
    std::array<bool, pads> detected {};
    for (const MidiVoice& voice : midi.voices)
    {
        if (voice.active != 1)
            continue;
        for (std::size_t k = 0; k < pads; ++k)
        {
            if (voice.note == notes[k])
            {
                // Voices sharing a note give the pad their highest velocity: 0.4 and 0.7 give 0.7.
                // Pads set to the same note all respond.
                velocity[k] = detected[k] ? std::max(velocity[k], voice.velocity) : voice.velocity;
                detected[k] = true;
            }
        }
    }
    int found = 0;
    for (std::size_t k = 0; k < pads; ++k)
    {
        // Counts sounding pads, not voices. A pad without a voice keeps velocity 0, so its
        // velocity output drops to 0 V along with its gate.
        found += detected[k] ? 1 : 0;
        x.out[k].values[0] = detected[k] ? gateLevel : 0.0f;
        x.out[k + pads].values[0] = velocityCurve(velocity[k], curve);
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(found));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
