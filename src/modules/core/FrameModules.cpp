// MIDI POLY CV, CURVE VCA, QUAD MIX, POLARIZER, MULTIPLE, NOISE LAB and MAIN OUTPUT.
// Signals in volts; MAIN OUTPUT scales 5 V to 1.0 at the host and adds to the rack's output sums.
#include "modules/core/FrameModules.h"

#include "dsp/ChannelLanes.h"
#include "dsp/RationalTanh.h"
#include "dsp/SameBits.h"

#include "engine/RackEngine.h"
#include "modules/shared/ChannelLoads.h"
#include "modules/shared/RunLanes.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Port and parameter indices, in catalog order.
enum MidiCvOut { midiPitch = 0, midiGate = 1, midiVelocity = 2 };
enum VcaIn { vcaAudio = 0, vcaCv = 1 };
enum VcaParameter { vcaGain = 0, vcaCvDepth = 1, vcaResponse = 2 };
enum MixParameter { mixLevel1 = 0, mixMaster = 4 };
enum PolarizerIn { polSignal = 0, polOffsetCv = 1 };
enum PolarizerParameter { polAmount = 0, polOffset = 1 };
enum NoiseOut { noiseWhite = 0, noisePink = 1, noiseSlow = 2 };
enum NoiseParameter { noiseLevel = 0, noiseRate = 1 };
enum OutputIn { outLeft = 0, outRight = 1 };
enum OutputParameter { outLevel = 0, outSoftClip = 1 };

std::int32_t roundHalfAway(float v) noexcept
{
    return static_cast<std::int32_t>(std::lround(v));
}

// Channels 0..n-1 of a MAIN OUTPUT input (finite) as readChannel reads them, added in channel order. A
// signal that holds them all holds 0 past its count, and a 0 added to a sum begun at +0 leaves its
// bits: that sum runs over whole lane groups, so a count short of a group costs what the whole group
// does. One channel is taken as it stands, one step less on the sample's chain: its sum would only make
// a -0 a +0, and no zero's sign shows past the curve (+0 for either), the rack's sum and the meters.
float sumChannels(const PolySignal& signal, std::size_t n) noexcept
{
    if (n == 1)
        return signal.values[0];
    float sum = 0.0f;
    if (signal.channelCount >= n)
    {
        for (std::size_t c = 0, end = osc::lanesEnd(n); c < end; ++c)
            sum += signal.values[c];
        return sum;
    }
    for (std::size_t c = 0; c < n; ++c)
        sum += readChannel(signal, c);
    return sum;
}
constexpr std::size_t voicesPerGroup = 4;
// Pitch, gate and velocity of four voices side by side (the same bits as one voice at a time): each
// voice's first word holds its active flag (low byte) and note (next byte), its second its velocity.
// The four first words and the four second words are gathered by two rounds of interleaving.
void voiceLanes(const MidiVoice* voices, float* pitch, float* gate, float* velocity) noexcept
{
    static_assert(sizeof(MidiVoice) == 16 && offsetof(MidiVoice, note) == 1 && offsetof(MidiVoice, velocity) == 4);
    static_assert(std::endian::native == std::endian::little);
    using Q = fast::QuadLanes;
    using Words = xsimd::batch<std::uint32_t, fast::QuadArch>;
    using WordPairs = xsimd::batch<std::uint64_t, fast::QuadArch>;
    static_assert(Q::size == voicesPerGroup);
    static_assert(std::is_trivially_copyable_v<Words> && sizeof(Words) == sizeof(MidiVoice));
    const auto voice = [voices](std::size_t v) {
        Words words;
        std::memcpy(&words, &voices[v], sizeof(words));
        return words;
    };
    const auto firstTwo = [](const Words& a, const Words& b) { return xsimd::bitwise_cast<WordPairs>(xsimd::zip_lo(a, b)); };
    const WordPairs low = firstTwo(voice(0), voice(1));
    const WordPairs high = firstTwo(voice(2), voice(3));
    const Words keys = xsimd::bitwise_cast<Words>(xsimd::zip_lo(low, high));
    const Q velocities = xsimd::bitwise_cast<Q>(xsimd::zip_hi(low, high));
    const Words byte(0xffu);
    const Q notes = xsimd::to_float(xsimd::bitwise_cast<xsimd::batch<std::int32_t, fast::QuadArch>>((keys >> 8) & byte));
    const Words tenBits(std::bit_cast<std::uint32_t>(10.0f));
    const Q gates = xsimd::bitwise_cast<Q>(xsimd::select((keys & byte) == Words(1u), tenBits, Words(0u)));
    fast::divideLanes(notes - Q(60.0f), Q(12.0f)).store_unaligned(pitch);
    gates.store_unaligned(gate);
    (velocities * Q(10.0f)).store_unaligned(velocity);
}

// The drive blend of x by `amount` (above 0): x + (tanh(drive x) / tanh(drive) - x) amount, with the
// normaliser's kept reciprocal. A float's bits in each lane.
template <typename V>
V softClip(V x, float drive, float amount, float inverseNorm) noexcept
{
    return x + (fast::rationalTanh(x * V(drive)) * V(inverseNorm) - x) * V(amount);
}


std::uint8_t voicesOfKnob(float knob) noexcept
{
    return static_cast<std::uint8_t>(std::clamp(roundHalfAway(knob), 1, 16));
}

struct VoiceVolts
{
    float pitch, gate, velocity;
};

VoiceVolts voiceVolts(const MidiVoice& voice) noexcept
{
    return { (static_cast<float>(voice.note) - 60.0f) / 12.0f, voice.active == 1 ? 10.0f : 0.0f, voice.velocity * 10.0f };
}

// The voice count, rounded again when the knob moved.
std::size_t midiPolyCvVoices(const ModuleContext& x, MidiPolyCvState& state) noexcept
{
    if (state.voices == 0 || !sameBits(x.parameter(0), state.voicesKnob))
    {
        state.voicesKnob = x.parameter(0);
        state.voices = voicesOfKnob(state.voicesKnob);
    }
    return state.voices;
}
} // namespace

void processMidiPolyCv(ModuleContext& x) noexcept
{
    MidiPolyCvState& state = x.slot.state<MidiPolyCvState>();
    const std::size_t n = midiPolyCvVoices(x, state);
    PolySignal& pitch = x.out[midiPitch];
    PolySignal& gate = x.out[midiGate];
    PolySignal& velocity = x.out[midiVelocity];
    pitch.channelCount = gate.channelCount = velocity.channelCount = static_cast<std::uint8_t>(n);
    const MidiState& midi = x.engine.midiState();
    if (n == 1)
    {
        const VoiceVolts volts = voiceVolts(midi.voices[0]);
        pitch.values[0] = volts.pitch;
        gate.values[0] = volts.gate;
        velocity.values[0] = volts.velocity;
        return;
    }
    for (std::size_t v = 0; v < n; v += voicesPerGroup)
        voiceLanes(&midi.voices[v], &pitch.values[v], &gate.values[v], &velocity.values[v]);
    // The last group's voices past the count are written too: they go back to 0.
    for (std::size_t c = n; c % voicesPerGroup != 0; ++c)
        pitch.values[c] = gate.values[c] = velocity.values[c] = 0.0f;
}

bool fitsMidiPolyCvRun(const ModuleContext& x) noexcept
{
    return voicesOfKnob(x.parameter(0)) == 1;
}

// One voice, whose MIDI holds still through the run: the same volts every sample.
void runMidiPolyCv(ModuleContext& x, const MonoRun& run) noexcept
{
    (void) midiPolyCvVoices(x, x.slot.state<MidiPolyCvState>());
    const VoiceVolts volts = voiceVolts(x.engine.midiState().voices[0]);
    std::fill_n(run.out[midiPitch], run.length, volts.pitch);
    std::fill_n(run.out[midiGate], run.length, volts.gate);
    std::fill_n(run.out[midiVelocity], run.length, volts.velocity);
}

namespace
{
// The gain of a CV (volts): 0..10 V as 0..1 bent by the response, scaled by the depth over the bias.
template <typename V>
V vcaGainOf(V control, float response, float bias, float depth) noexcept
{
    const V cv = fast::clampLanes(V(0.1f) * control, 0.0f, 1.0f);
    const V shaped = V(1.0f - response) * cv + V(response) * cv * cv;
    return fast::clampLanes(V(bias) + V(depth) * shaped, 0.0f, 1.5f);
}

template <typename Tag>
void curveVca(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    PolySignal& out = x.out[0];
    out.channelCount = static_cast<std::uint8_t>(n);
    const float response = x.parameter(vcaResponse);
    const float bias = x.parameter(vcaGain);
    const float depth = x.parameter(vcaCvDepth);
    const PolySignal& audio = x.in[vcaAudio];
    const PolySignal& control = x.in[vcaCv];
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        const auto gain = vcaGainOf(fast::loadChannels(control, c, tag, group), response, bias, depth);
        fast::store(fast::liveLanes(fast::loadChannels(audio, c, tag, group) * gain, group), &out.values[c]);
    });
}
} // namespace

void processCurveVca(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, vcaAudio, vcaCv);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { curveVca(x, count, lanes); });
}

void runCurveVca(ModuleContext& x, const MonoRun& run) noexcept
{
    const float response = x.parameter(vcaResponse);
    const float bias = x.parameter(vcaGain);
    const float depth = x.parameter(vcaCvDepth);
    forRunLanes(run.length, [&](std::size_t n, auto tag) {
        const auto gain = vcaGainOf(fast::load(run.in[vcaCv] + n, tag), response, bias, depth);
        fast::store(fast::load(run.in[vcaAudio] + n, tag) * gain, run.out[0] + n);
    });
}

namespace
{
// The four inputs (read by input(i)) by their levels, summed in order, by the master.
template <typename Input>
auto mixOf(const ModuleContext& x, float master, Input&& input) noexcept
{
    using V = decltype(input(std::size_t { 0 }));
    V mix = V(0.0f);
    for (std::size_t i = 0; i < 4; ++i)
        mix = mix + input(i) * V(x.parameter(mixLevel1 + i));
    return mix * V(master);
}

template <typename Tag>
void quadMix(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    PolySignal& out = x.out[0];
    out.channelCount = static_cast<std::uint8_t>(n);
    const float master = x.parameter(mixMaster);
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        const auto mix = mixOf(x, master, [&](std::size_t i) { return fast::loadChannels(x.in[i], c, tag, group); });
        fast::store(fast::liveLanes(mix, group), &out.values[c]);
    });
}
} // namespace

void processQuadMix(ModuleContext& x) noexcept
{
    // With no input fed every input is a cleared +0, and so is the mix of any levels and master (0..1):
    // channel 0 is set to it without the sums.
    if ((x.in[0].connected | x.in[1].connected | x.in[2].connected | x.in[3].connected) == 0)
    {
        x.out[0].channelCount = 1;
        x.out[0].values[0] = 0.0f;
        return;
    }
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { quadMix(x, count, lanes); });
}

void runQuadMix(ModuleContext& x, const MonoRun& run) noexcept
{
    if ((x.in[0].connected | x.in[1].connected | x.in[2].connected | x.in[3].connected) == 0)
    {
        std::fill_n(run.out[0], run.length, 0.0f);
        return;
    }
    const float master = x.parameter(mixMaster);
    forRunLanes(run.length, [&](std::size_t n, auto tag) {
        fast::store(mixOf(x, master, [&](std::size_t i) { return fast::load(run.in[i] + n, tag); }), run.out[0] + n);
    });
}

namespace
{
template <typename Tag>
void polarizer(ModuleContext& x, std::size_t n, Tag lanes) noexcept
{
    PolySignal& out = x.out[0];
    out.channelCount = static_cast<std::uint8_t>(n);
    const float amount = x.parameter(polAmount);
    const float offset = x.parameter(polOffset);
    forChannelGroups(n, lanes, [&](std::size_t c, auto tag, const auto& group) {
        using V = typename decltype(tag)::type;
        const V scaled = fast::loadChannels(x.in[polSignal], c, tag, group) * V(amount) + V(offset);
        fast::store(fast::liveLanes(scaled + fast::loadChannels(x.in[polOffsetCv], c, tag, group), group), &out.values[c]);
    });
}
} // namespace

void processPolarizer(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, polSignal, polOffsetCv);
    byLaneWidth(n, [&x](std::size_t count, auto lanes) { polarizer(x, count, lanes); });
}

void processMultiple(ModuleContext& x) noexcept
{
    const PolySignal& source = x.in[0];
    const std::uint8_t count = source.channelCount;
    if (count > 8)
    {
        for (std::size_t o = 0; o < 4; ++o)
            x.out[o] = source;
        return;
    }
    // The outputs come cleared and a signal holds 0 past its count: channels 0..7 are all to copy,
    // read once (the outputs' stores could otherwise alias the input).
    const std::uint8_t connected = source.connected;
    const auto low = fast::QuadLanes::load_aligned(&source.values[0]);
    const auto high = fast::QuadLanes::load_aligned(&source.values[4]);
    for (std::size_t o = 0; o < 4; ++o)
    {
        PolySignal& out = x.out[o];
        out.channelCount = count;
        out.connected = connected;
        low.store_aligned(&out.values[0]);
        high.store_aligned(&out.values[4]);
    }
}

void processNoiseLab(ModuleContext& x) noexcept
{
    NoiseLabState& state = x.slot.state<NoiseLabState>();
    const float white = nextBipolar(x.slot.randomState);
    state.pink = 0.985f * state.pink + 0.015f * white;
    state.slowPhase += static_cast<double>(x.parameter(noiseRate)) * static_cast<double>(x.engine.samplePeriod());
    if (state.slowPhase >= 1.0)
    {
        state.slowPhase -= std::floor(state.slowPhase);
        state.held = white;
    }
    const float level = x.parameter(noiseLevel);
    x.out[noiseWhite].values[0] = 5.0f * white * level;
    x.out[noisePink].values[0] = 12.0f * state.pink * level;
    x.out[noiseSlow].values[0] = 5.0f * state.held;
}

namespace
{
// MAIN OUTPUT's soft clip as its knob stands: on above a millionth, its normaliser's reciprocal
// worked out again only when the amount changed.
struct OutputClip
{
    bool on;
    float drive, amount, inverseNorm;
};

OutputClip outputClip(const ModuleContext& x, MainOutputState& state) noexcept
{
    const float amount = std::clamp(x.parameter(outSoftClip), 0.0f, 1.0f);
    if (!(amount > 0.000001f))
        return { false, 0.0f, amount, 0.0f };
    const float drive = 1.0f + 4.0f * amount;
    if (amount != state.clipAmount)
    {
        state.clipAmount = amount;
        state.inverseClipNorm = 1.0f / fast::rationalTanh(drive);
    }
    return { true, drive, amount, state.inverseClipNorm };
}

// The summing scale 1 / sqrt(n), worked out again when the channel count changed.
float outputNorm(MainOutputState& state, std::size_t n) noexcept
{
    if (n != state.channels)
    {
        state.channels = static_cast<std::uint8_t>(n);
        state.inverseNorm = 1.0f / std::sqrt(static_cast<float>(n));
    }
    return state.inverseNorm;
}

// The meters' fall per sample, worked out again when the sample period changed.
float outputMeterDecay(const ModuleContext& x, MainOutputState& state) noexcept
{
    if (x.engine.samplePeriod() != state.period)
    {
        state.period = x.engine.samplePeriod();
        state.meterDecay = std::exp(-4.0f * state.period);
    }
    return state.meterDecay;
}

// A summed side (already scaled by the norm) in host units: 5 V to 1.0, by the level.
template <typename V>
V outputSide(V sum, float level) noexcept
{
    return sum * V(0.2f) * V(level);
}

// A meter's next value: the side's magnitude, or the last value fallen by a sample's decay.
float outputMeter(float side, float smoothed, float decay) noexcept
{
    return std::max(std::fabs(side), smoothed * decay);
}
} // namespace

void processMainOutput(ModuleContext& x) noexcept
{
    const std::size_t rightPort = x.in[outRight].connected == 1 ? outRight : outLeft;
    const std::size_t n = channelsOf(x.in, outLeft, rightPort);
    const float sumL = sumChannels(x.in[outLeft], n);
    const float sumR = sumChannels(x.in[rightPort], n);
    const float level = x.parameter(outLevel);
    MainOutputState& state = x.slot.state<MainOutputState>();
    // Scaling by 1 / sqrt(n) is exact for 1, 4 and 16 channels and within a rounding otherwise; one
    // channel skips its multiply by 1 (the same bits, one step less on the sample's chain).
    const float norm = outputNorm(state, n);
    float left = outputSide(n == 1 ? sumL : sumL * norm, level);
    float right = outputSide(n == 1 ? sumR : sumR * norm, level);

    const OutputClip clip = outputClip(x, state);
    if (clip.on)
    {
        // A mono signal on both sides (same bits) needs its curve only once.
        const bool mono = sameBits(right, left);
        left = softClip(left, clip.drive, clip.amount, clip.inverseNorm);
        right = mono ? left : softClip(right, clip.drive, clip.amount, clip.inverseNorm);
    }
    x.engine.addToRackOutput(left, right);

    const float decay = outputMeterDecay(x, state);
    const float meterL = outputMeter(left, x.slot.channels[0].smoothed, decay);
    const float meterR = outputMeter(right, x.slot.channels[1].smoothed, decay);
    x.slot.channels[0].smoothed = meterL;
    x.slot.channels[1].smoothed = meterR;
    x.out[0].values[0] = meterL * 10.0f;
    x.out[1].values[0] = meterR * 10.0f;
}

// One channel a side: the level and the soft clip in lanes of samples, written as the rack's output;
// then the meters sample by sample from it. Both sides with the same bits throughout (RIGHT unfed, or
// fed as LEFT is) take the curve once.
void runMainOutput(ModuleContext& x, const MonoRun& run) noexcept
{
    const std::size_t rightPort = x.in[outRight].connected == 1 ? outRight : outLeft;
    const float* inL = run.in[outLeft];
    const float* inR = run.in[rightPort];
    const bool mono = inL == inR || std::memcmp(inL, inR, run.length * sizeof(float)) == 0;
    const float level = x.parameter(outLevel);
    MainOutputState& state = x.slot.state<MainOutputState>();
    (void) outputNorm(state, 1);
    const OutputClip clip = outputClip(x, state);
    float* rackL = run.rackLeft;
    float* rackR = run.rackRight;
    const auto sides = [&](auto clipped, auto once) {
        const auto side = [&](const auto& sum) {
            const auto volts = outputSide(sum, level);
            if constexpr (decltype(clipped)::value)
                return softClip(volts, clip.drive, clip.amount, clip.inverseNorm);
            else
                return volts;
        };
        forRunLanes(run.length, [&](std::size_t n, auto tag) {
            const auto l = side(fast::load(inL + n, tag));
            fast::store(l, rackL + n);
            if constexpr (decltype(once)::value)
                fast::store(l, rackR + n);
            else
                fast::store(side(fast::load(inR + n, tag)), rackR + n);
        });
    };
    if (clip.on && mono)
        sides(std::true_type {}, std::true_type {});
    else if (clip.on)
        sides(std::true_type {}, std::false_type {});
    else if (mono)
        sides(std::false_type {}, std::true_type {});
    else
        sides(std::false_type {}, std::false_type {});

    const float decay = outputMeterDecay(x, state);
    float meterL = x.slot.channels[0].smoothed;
    float meterR = x.slot.channels[1].smoothed;
    float* outL = run.out[0];
    float* outR = run.out[1];
    for (std::size_t n = 0; n < run.length; ++n)
    {
        meterL = outputMeter(rackL[n], meterL, decay);
        meterR = outputMeter(rackR[n], meterR, decay);
        outL[n] = meterL * 10.0f;
        outR[n] = meterR * 10.0f;
    }
    x.slot.channels[0].smoothed = meterL;
    x.slot.channels[1].smoothed = meterR;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
