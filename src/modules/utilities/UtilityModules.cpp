// PITCH COMPASS, VOLTAGE PALETTE, MIRROR LAB, BUS BRANCH and VOLTAGE ALGEBRA (INTERVAL LEDGER is in
// IntervalLedger.cpp).
#include "modules/utilities/UtilityModules.h"

#include "dsp/ChannelLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/mixers/ChannelSources.h"
#include "modules/shared/SequencerScale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum CompassIn { compassPitch = 0, compassTransposeCv = 1 };
enum CompassOut { compassPitchOut = 0, compassChange = 1 };
enum CompassParameter { compassRoot = 0, compassScale = 1, compassTranspose = 2, compassGateLength = 3 };
enum AlgebraIn { algebraA = 0, algebraB = 1, algebraGainACv = 2, algebraGainBCv = 3 };
enum AlgebraParameter { algebraGainA = 0, algebraGainB = 1, algebraOffset = 2, algebraLimit = 3 };

// The nearest note number of a sum limited to +-1e6 (a non-number gives -1e6).
std::int32_t nearestNote(float v) noexcept
{
    return nearestInt(v >= -1.0e6f ? std::min(v, 1.0e6f) : -1.0e6f);
}
// nearestNote of each lane limited to 0..127, as a float (every step is exact for |v| <= 1e6 + 1).
fast::FloatLanes nearestNoteLanes(const fast::FloatLanes& v) noexcept
{
    using V = fast::FloatLanes;
    const V limited = xsimd::select(v >= V(-1.0e6f), xsimd::select(V(1.0e6f) < v, V(1.0e6f), v), V(-1.0e6f));
    const V whole = xsimd::to_float(xsimd::to_int(limited));
    const V rest = limited - whole;
    const V nearest = whole + fast::Lanes<V>::keep(rest >= V(0.5f), V(1.0f)) - fast::Lanes<V>::keep(rest <= V(-0.5f), V(1.0f));
    return fast::clampLanes(nearest, 0.0f, 127.0f);
}

// PITCH COMPASS change gate of channel c whose quantised note is q: a new note restarts it.
float compassChangeGate(PitchCompassState& state, std::size_t c, int q, std::int32_t gate) noexcept
{
    if (q != state.lastNote[c])
    {
        state.lastNote[c] = q;
        state.pulse[c] = gate;
    }
    const float value = state.pulse[c] != 0 ? 10.0f : 0.0f;
    if (state.pulse[c] != 0)
        --state.pulse[c];
    return value;
}

using IntLanes = xsimd::batch<std::int32_t, fast::LaneArch>;

// The same for a group of channels from c with their notes in lanes; channels from n keep their state.
fast::FloatLanes compassChangeGates(PitchCompassState& state, std::size_t c, std::size_t n, const IntLanes& q,
                                    std::int32_t gate) noexcept
{
    const IntLanes pulse = xsimd::select(q == IntLanes::load_unaligned(&state.lastNote[c]),
                                         IntLanes::load_unaligned(&state.pulse[c]), IntLanes(gate));
    const auto idle = pulse == IntLanes(0);
    // A running gate counts down by one.
    const IntLanes next = xsimd::select(idle, pulse, pulse - IntLanes(1));
    if (c + fast::laneCount <= n)
    {
        q.store_unaligned(&state.lastNote[c]);
        next.store_unaligned(&state.pulse[c]);
    }
    else
    {
        std::array<std::int32_t, fast::laneCount> notes;
        std::array<std::int32_t, fast::laneCount> pulses;
        q.store_unaligned(notes.data());
        next.store_unaligned(pulses.data());
        for (std::size_t i = 0; c + i < n; ++i)
        {
            state.lastNote[c + i] = notes[i];
            state.pulse[c + i] = pulses[i];
        }
    }
    const IntLanes gateHigh(std::bit_cast<std::int32_t>(10.0f));
    return xsimd::bitwise_cast<fast::FloatLanes>(xsimd::select(idle, IntLanes(0), gateHigh));
}

// The quantised notes of a group of channels, read from the table at their note numbers straight into
// the lanes, not through a buffer written lane by lane and read back whole.
IntLanes compassNotes(const PitchCompassState& state, const std::array<std::int32_t, fast::laneCount>& index) noexcept
{
#if MORVA_EIGHT_LANES
    return IntLanes::gather(state.notes.data(), IntLanes::load_unaligned(index.data()));
#else
    const auto note = [&](std::size_t i) { return state.notes[static_cast<std::size_t>(index[i])]; };
    return IntLanes { note(0), note(1), note(2), note(3) };
#endif
}

// PITCH COMPASS's note table, made again when the scale or root the knobs give has changed.
void updateCompassNotes(PitchCompassState& state, float rootKnob, float scaleKnob) noexcept
{
    const int root = roundClamped(rootKnob, 0, 11);
    const int scale = roundClamped(scaleKnob, 0, 6);
    state.rootKnob = rootKnob;
    state.scaleKnob = scaleKnob;
    if (state.ready == 1 && state.scale == scale && state.root == root)
        return;
    for (int note = 0; note < 128; ++note)
        state.notes[static_cast<std::size_t>(note)] = quantizeSequencerNote(note, scale, root);
    state.scale = scale;
    state.root = root;
    state.ready = 1;
}

// PITCH COMPASS on several channels, a group at a time (out of line: the lanes' frame would burden the
// one-channel path).
[[gnu::noinline]] void compassLanes(const ModuleContext& x, PitchCompassState& state, std::size_t n, float transpose,
                                    std::int32_t gate) noexcept
{
    // Local references, which the vector stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const V sum = V(60.0f) + V(12.0f) * fast::loadChannels(in[compassPitch], c, tag) + V(transpose)
            + V(12.0f) * fast::loadChannels(in[compassTransposeCv], c, tag);
        std::array<std::int32_t, fast::laneCount> index;
        xsimd::to_int(nearestNoteLanes(sum)).store_unaligned(index.data());
        const IntLanes q = compassNotes(state, index);
        const V pitch = fast::divideLanes(xsimd::to_float(q) - V(60.0f), V(12.0f));
        fast::storeLanes(fast::withinChannels(pitch, V(0.0f), c, n), &out[compassPitchOut].values[c]);
        fast::storeLanes(fast::withinChannels(compassChangeGates(state, c, n, q, gate), V(0.0f), c, n),
                         &out[compassChange].values[c]);
    }
}
} // namespace

void processPitchCompass(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, compassPitch, compassTransposeCv);
    setChannels(x.out, compassPitchOut, 2, n);
    PitchCompassState& state = x.slot.state<PitchCompassState>();
    const float rootKnob = x.parameter(compassRoot);
    const float scaleKnob = x.parameter(compassScale);
    if (state.ready == 0 || !sameBits(rootKnob, state.rootKnob) || !sameBits(scaleKnob, state.scaleKnob))
        updateCompassNotes(state, rootKnob, scaleKnob);
    const float gateSeconds = x.parameter(compassGateLength);
    const double rate = x.engine.sampleRate();
    if (state.gateSamples == 0 || !sameBits(gateSeconds, state.gateSeconds) || rate != state.gateRate)
    {
        state.gateSeconds = gateSeconds;
        state.gateRate = rate;
        state.gateSamples = static_cast<std::int32_t>(pulseSamples(rate, gateSeconds));
    }
    const std::int32_t gate = state.gateSamples;
    const float transpose = x.parameter(compassTranspose);
    if (n == 1)
    {
        const float sum = 60.0f + 12.0f * x.input(compassPitch, 0) + transpose + 12.0f * x.input(compassTransposeCv, 0);
        // The quantiser limits the note to 0..127 first.
        const int q = state.notes[static_cast<std::size_t>(std::clamp(nearestNote(sum), 0, 127))];
        x.out[compassPitchOut].values[0] = static_cast<float>(q - 60) / 12.0f;
        x.out[compassChange].values[0] = compassChangeGate(state, 0, q, gate);
        x.engine.setDisplayValue(x.slotIndex, static_cast<float>(q));
        return;
    }
    compassLanes(x, state, n, transpose, gate);
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(state.lastNote[0]));
}

namespace
{
// VOLTAGE PALETTE's seven outputs for one channel or a group from its four inputs and the knobs (gain
// and offset in turn), handed to store(output, value): each input scaled and offset, then their sum,
// lowest and highest.
template <typename V, typename Store>
void paletteOutputs(const std::array<V, 4>& inputs, const float* knobs, Store&& store) noexcept
{
    using L = fast::Lanes<V>;
    std::array<V, 4> lanes;
    for (std::size_t k = 0; k < 4; ++k)
        lanes[k] = fast::clampFiniteLanes(inputs[k] * V(knobs[2 * k]) + V(knobs[2 * k + 1]), 20.0f);
    // The first of equal values stays, as std::min and std::max keep it.
    V lowest = lanes[0];
    V highest = lanes[0];
    for (std::size_t k = 1; k < 4; ++k)
    {
        lowest = L::select(lanes[k] < lowest, lanes[k], lowest);
        highest = L::select(highest < lanes[k], lanes[k], highest);
    }
    store(4, fast::clampFiniteLanes(((V(0.0f) + lanes[0]) + lanes[1]) + lanes[2] + lanes[3], 20.0f));
    store(5, lowest);
    store(6, highest);
    for (std::size_t k = 0; k < 4; ++k)
        store(k, lanes[k]);
}
} // namespace

void processVoltagePalette(ModuleContext& x) noexcept
{
    // Local references, which the vector stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const float* const knobs = x.slot.parameters.data();
    const std::size_t n = channelsOf(in, 0, 1, 2, 3);
    setChannels(out, 0, 7, n);
    if (n == 1)
    {
        paletteOutputs<float>({ in[0].values[0], in[1].values[0], in[2].values[0], in[3].values[0] }, knobs,
                              [&](std::size_t o, float v) { out[o].values[0] = v; });
        return;
    }
    using V = fast::FloatLanes;
    alignas(32) float spread[4][polyChannelCount];
    std::array<const float*, 4> sources;
    for (std::size_t k = 0; k < 4; ++k)
        sources[k] = channelSource(in[k], n, spread[k]);
    // The knobs are read in each group rather than held across all of them.
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        paletteOutputs<V>({ fast::loadLanes(sources[0] + c), fast::loadLanes(sources[1] + c), fast::loadLanes(sources[2] + c),
                            fast::loadLanes(sources[3] + c) },
                          knobs, [&](std::size_t o, const V& v) { fast::storeLanes(fast::withinChannels(v, V(0.0f), c, n), &out[o].values[c]); });
}

namespace
{
// MIRROR LAB's four outputs of a scaled input v (sanitised): its positive and negative halves, its
// magnitude and its sign gate. A half is +0 where v is a zero of either sign.
template <typename V>
std::array<V, 4> mirrorValues(const V& v) noexcept
{
    using L = fast::Lanes<V>;
    return { L::max(v, V(0.0f)), L::max(-v, V(0.0f)), xsimd::abs(v), fast::Lanes<V>::keep(v > V(0.0f), V(10.0f)) };
}
} // namespace

void processMirrorLab(ModuleContext& x) noexcept
{
    // Local references, which the byte-wide count stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const auto& parameters = x.slot.parameters;
    // The four inputs' channel 0 in the lanes of one vector, for the mono ones.
    using Q = fast::QuadLanes;
    const Q first { in[0].values[0], in[1].values[0], in[2].values[0], in[3].values[0] };
    const Q gains { parameters[0], parameters[2], parameters[4], parameters[6] };
    const Q biases { parameters[1], parameters[3], parameters[5], parameters[7] };
    std::array<std::array<float, 4>, 4> mono;
    const std::array<Q, 4> monoValues = mirrorValues(fast::clampFiniteLanes(first * gains + biases, 20.0f));
    for (std::size_t o = 0; o < 4; ++o)
        monoValues[o].store_unaligned(mono[o].data());
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k)
    {
        const std::size_t m = std::clamp<std::size_t>(in[k].channelCount, 1, polyChannelCount);
        std::array<PolySignal*, 4> outputs { &out[2 * k], &out[2 * k + 1], &out[8 + 2 * k], &out[9 + 2 * k] };
        for (PolySignal* output : outputs)
            output->channelCount = static_cast<std::uint8_t>(m);
        if (m == 1)
        {
            for (std::size_t o = 0; o < 4; ++o)
                outputs[o]->values[0] = mono[o][k];
            continue;
        }
        // m is the input's own count: the spare lanes of its last group are stored as 0.
        using V = fast::FloatLanes;
        for (std::size_t c = 0; c < m; c += fast::laneCount)
        {
            const V v = fast::clampFiniteLanes(fast::loadLanes(&in[k].values[c]) * V(parameters[2 * k]) + V(parameters[2 * k + 1]), 20.0f);
            std::array<V, 4> values = mirrorValues(v);
            if (c + fast::laneCount > m)
            {
                const auto held = fast::withinChannels(V(1.0f), V(0.0f), c, m) == V(1.0f);
                for (V& value : values)
                    value = fast::Lanes<V>::keep(held, value);
            }
            for (std::size_t o = 0; o < 4; ++o)
                fast::storeLanes(values[o], &outputs[o]->values[c]);
        }
    }
}

void processBusBranch(ModuleContext& x) noexcept
{
    using V = fast::FloatLanes;
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const PolySignal* source = &in[0];
    for (std::size_t bus = 0; bus < 4; ++bus)
    {
        if (bus > 0 && in[bus].connected == 1)
            source = &in[bus];
        // Read once into lanes, then stored into the bus's three copies.
        std::array<V, polyChannelCount / fast::laneCount> values;
        for (std::size_t g = 0; g < values.size(); ++g)
            values[g] = fast::loadLanes(&source->values[g * fast::laneCount]);
        const std::uint8_t channelCount = source->channelCount;
        const std::uint8_t connected = source->connected;
        for (std::size_t copy = 0; copy < 3; ++copy)
        {
            PolySignal& target = out[3 * bus + copy];
            for (std::size_t g = 0; g < values.size(); ++g)
                fast::storeLanes(values[g], &target.values[g * fast::laneCount]);
            target.channelCount = channelCount;
            target.connected = connected;
        }
    }
}

namespace
{
// VOLTAGE ALGEBRA's six outputs for one channel or a group from its inputs a, b and gain CVs, handed
// to store(output, value).
template <typename V, typename Store>
void algebraOutputs(V a, V b, V gainACv, V gainBCv, float knobA, float knobB, float offset, float limit, Store&& store) noexcept
{
    using L = fast::Lanes<V>;
    const V gainA = fast::clampLanes(V(knobA) + V(0.2f) * gainACv, -2.0f, 2.0f);
    const V gainB = fast::clampLanes(V(knobB) + V(0.2f) * gainBCv, -2.0f, 2.0f);
    const V scaledA = a * gainA;
    const V scaledB = b * gainB;
    const V o(offset);
    store(0, fast::clampFiniteLanes(scaledA + scaledB + o, limit));
    store(1, fast::clampFiniteLanes(scaledA - scaledB + o, limit));
    store(2, fast::clampFiniteLanes(scaledA * scaledB * V(0.2f) + o, limit));
    store(3, fast::clampFiniteLanes(L::select(scaledB < scaledA, scaledB, scaledA) + o, limit));
    store(4, fast::clampFiniteLanes(L::select(scaledA < scaledB, scaledB, scaledA) + o, limit));
    store(5, fast::clampFiniteLanes(absLanes(scaledA - scaledB) + o, limit));
}

// VOLTAGE ALGEBRA on several channels, a group at a time, 0 V past n (out of line: its scratch arrays would make the
// one-channel path set up a larger frame).
[[gnu::noinline]] void algebraLanes(const PortSignals& in, PortSignals& out, std::size_t n, float knobA, float knobB,
                                    float offset, float limit) noexcept
{
    using V = fast::FloatLanes;
    alignas(32) float spread[4][polyChannelCount];
    std::array<const float*, 4> sources;
#pragma GCC unroll 4
    for (std::size_t k = 0; k < 4; ++k)
        sources[k] = channelSource(in[k], n, spread[k]);
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        algebraOutputs<V>(fast::loadLanes(sources[algebraA] + c), fast::loadLanes(sources[algebraB] + c),
                          fast::loadLanes(sources[algebraGainACv] + c), fast::loadLanes(sources[algebraGainBCv] + c), knobA,
                          knobB, offset, limit,
                          [&](std::size_t o, const V& v) { fast::storeLanes(fast::withinChannels(v, V(0.0f), c, n), &out[o].values[c]); });
    }
}
} // namespace

void processVoltageAlgebra(ModuleContext& x) noexcept
{
    // Local references, which the vector stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const std::size_t n = channelsOf(in, algebraA, algebraB, algebraGainACv, algebraGainBCv);
    setChannels(out, 0, 6, n);
    const float offset = std::clamp(x.parameter(algebraOffset), -5.0f, 5.0f);
    const float limit = std::clamp(x.parameter(algebraLimit), 1.0f, 20.0f);
    const float knobA = x.parameter(algebraGainA);
    const float knobB = x.parameter(algebraGainB);
    if (n == 1)
    {
        algebraOutputs<float>(in[algebraA].values[0], in[algebraB].values[0], in[algebraGainACv].values[0],
                              in[algebraGainBCv].values[0], knobA, knobB, offset, limit,
                              [&](std::size_t o, float v) { out[o].values[0] = v; });
        return;
    }
    algebraLanes(in, out, n, knobA, knobB, offset, limit);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
