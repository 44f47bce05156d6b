#include "modules/samplers/SamplePlayers.h"

#include "dsp/FastMath.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
struct Frame
{
    float left;
    float right;
};

// A view's frames for the left and right sides; a one-channel view reads its left frames for both.
struct FrameSource
{
    const float* left;
    const float* right;
};

FrameSource sourceOf(const SamplePlaybackView& view) noexcept
{
    return { view.channel0, view.channels == 2 && view.channel1 != nullptr ? view.channel1 : view.channel0 };
}

// A frame number as a position. Frame numbers stay far below 2^63, where the signed conversion is
// one instruction and gives the same value.
double positionOf(std::uint64_t frame) noexcept
{
    return static_cast<double>(static_cast<std::int64_t>(frame));
}

// Linear read at position p inside [s, e); p >= 0, so truncation is floor.
Frame readFrame(const FrameSource& source, double p, std::uint64_t e) noexcept
{
    const std::uint64_t last = e - 1;
    const std::uint64_t i0 = std::min(static_cast<std::uint64_t>(static_cast<std::int64_t>(p)), last);
    const std::uint64_t i1 = std::min(i0 + 1, last);
    const float u = static_cast<float>(p - positionOf(i0));
    const float* l = source.left;
    const float* r = source.right;
    return { l[i0] + (l[i1] - l[i0]) * u, r[i0] + (r[i1] - r[i0]) * u };
}

float safeOutput(float value, float limit) noexcept
{
    return std::isfinite(value) ? std::clamp(value, -limit, limit) : 0.0f;
}

std::uint32_t endPulseLength(double sampleRate) noexcept
{
    return static_cast<std::uint32_t>(std::max(std::round(sampleRate * 0.001), 1.0));
}

// The step in frames per sample from a channel's octaves (pitch plus tune) and 2^octaves.
double playbackStep(float octaves, float power, double sampleRatio) noexcept
{
    if (std::isnan(octaves))
        return 64.0;
    const double step = static_cast<double>(power) * sampleRatio;
    return std::clamp(std::isfinite(step) ? step : 64.0, 0.015625, 64.0);
}

// Stops the playhead and starts its end pulse (worked out here, as few samples need it).
void stop(SamplePlayhead& h, double sampleRate) noexcept
{
    h.playing = 0;
    h.endCounter = endPulseLength(sampleRate);
}

// Moves the playhead one step inside [s, e), looping or stopping at the region's ends.
void advance(SamplePlayhead& h, double step, bool forward, bool loop, std::uint64_t s, std::uint64_t e,
             double sampleRate) noexcept
{
    const double start = positionOf(s);
    const double end = positionOf(e);
    const double length = end - start;
    if (forward)
    {
        h.position += step;
        if (h.position >= end)
        {
            if (loop)
                h.position = start + std::fmod(h.position - end, length);
            else
                stop(h, sampleRate);
        }
    }
    else
    {
        h.position -= step;
        if (h.position < start)
        {
            if (loop)
            {
                // Mirror of the forward wrap: an overshoot of d below s lands d below e, so the
                // reversed loop keeps the window's last frame and the forward loop's length.
                const double overshoot = std::fmod(start - h.position, length);
                h.position = overshoot > 0.0 ? end - overshoot : start;
            }
            else
                stop(h, sampleRate);
        }
    }
}

float endPulse(SamplePlayhead& h) noexcept
{
    if (h.endCounter == 0)
        return 0.0f;
    --h.endCounter;
    return 10.0f;
}

// Leaves the playhead stopped when it is outside [s, e); true when it may read.
bool insideRegion(SamplePlayhead& h, std::uint64_t s, std::uint64_t e, double sampleRate) noexcept
{
    if (h.position < positionOf(s) || h.position >= positionOf(e))
    {
        stop(h, sampleRate);
        return false;
    }
    return true;
}

namespace clip
{
enum In : std::size_t { trigger, pitch, startCv, endCv, levelCv, direction };
enum Out : std::size_t { left, right, endGate };
enum Param : std::size_t { start, end, tune, level, loop, reverse };
} // namespace clip

namespace slice
{
enum In : std::size_t { trigger, indexCv, pitch, startCv, endCv, levelCv, direction };
enum Out : std::size_t { left, right, end, sliceCv };
enum Param : std::size_t { slice, startTrim, endTrim, tune, level, loop, fade, direction1 };
} // namespace slice

namespace hit
{
enum Out : std::size_t { left, right, end1 };
enum Param : std::size_t { selectedCell, tune, master, level1 };
} // namespace hit

// The slice each channel of SLICE HARBOR plays this sample and whether its trigger rose.
struct SliceAddresses
{
    std::array<std::int32_t, polyChannelCount> slice;
    std::array<std::int32_t, polyChannelCount> edge; // -1 on a rising trigger, else 0
};

using IntLanes = xsimd::batch<std::int32_t, fast::LaneArch>;

// roundClamped(v, 0, 7) in each lane, as a whole number: within 0..7 the part above the truncation is
// >= 0, so only a half or more rounds up; above 7 gives 7, below 0 or not a number 0.
fast::FloatLanes sliceLanes(const fast::FloatLanes& v) noexcept
{
    using V = fast::FloatLanes;
    const V whole = xsimd::to_float(xsimd::to_int(v));
    const V rounded = xsimd::select(v - whole >= V(0.5f), whole + V(1.0f), whole);
    const V top(7.0f);
    return xsimd::select((v >= V(0.0f)) & (v <= top), rounded, fast::Lanes<V>::keep(v > top, top));
}

// Whole numbers as float lanes and back (exact for slice numbers and flags).
fast::FloatLanes loadWhole(const std::int32_t* p) noexcept
{
    return xsimd::to_float(IntLanes::load_unaligned(p));
}
void storeWhole(const fast::FloatLanes& v, std::int32_t* p) noexcept
{
    xsimd::to_int(v).store_unaligned(p);
}

// addressSlices of channel 0 alone (one channel measures faster without lanes).
void addressSlice(ModuleContext& x, SliceHarborState& st, SliceAddresses& address)
{
    SamplePlayhead& h = st.channels[0];
    std::int32_t& latched = st.latchedSlice[0];
    const bool edge = risingEdge(x.input(slice::trigger, 0), st.previousTrigger[0]);
    const std::int32_t q = roundClamped(x.parameter(slice::slice) + 0.7f * x.input(slice::indexCv, 0), 0, 7);
    if (edge)
        latched = q;
    const std::int32_t k = h.playing != 0 && latched >= 0 ? latched : q;
    address.edge[0] = edge ? -1 : 0;
    address.slice[0] = k;
    x.out[slice::sliceCv].values[0] = static_cast<float>(k) * 1.4285715f;
}

// Trigger edges, the latched slice and the slice that plays of channels 0..n-1, a group at a time; SLICE
// CV out (0 V from channel n on). Without a playable sample no channel plays (a change of sample
// stops them all, and none starts without one): each plays the slice it addresses.
template <bool mayPlay>
void addressSlices(ModuleContext& x, SliceHarborState& st, std::size_t n, SliceAddresses& address)
{
    if (n == 1)
    {
        addressSlice(x, st, address);
        return;
    }
    using V = fast::FloatLanes;
    const fast::LaneTag<V> tag;
    const V knob(x.parameter(slice::slice));
    PolySignal& sliceCvOut = x.out[slice::sliceCv];
    for (std::size_t c = 0; c < n; c += fast::laneCount)
    {
        const V trigger = fast::loadChannels(x.in[slice::trigger], c, tag);
        const V previous = fast::loadLanes(&st.previousTrigger[c]);
        fast::storeLanes(fast::withinChannels(trigger, previous, c, n), &st.previousTrigger[c]);
        const V edge = fast::withinChannels(fast::Lanes<V>::keep((trigger >= V(1.0f)) & (previous < V(1.0f)), V(-1.0f)),
                                            V(0.0f), c, n);
        storeWhole(edge, &address.edge[c]);
        const V q = sliceLanes(knob + V(0.7f) * fast::loadChannels(x.in[slice::indexCv], c, tag));
        const V latched = xsimd::select(edge != V(0.0f), q, loadWhole(&st.latchedSlice[c]));
        storeWhole(latched, &st.latchedSlice[c]);
        V k = q;
        if constexpr (mayPlay)
        {
            std::array<std::int32_t, fast::laneCount> playing {};
            for (std::size_t i = 0; c + i < n && i < fast::laneCount; ++i)
                playing[i] = st.channels[c + i].playing != 0 ? -1 : 0;
            k = xsimd::select((loadWhole(playing.data()) != V(0.0f)) & (latched >= V(0.0f)), latched, q);
        }
        storeWhole(k, &address.slice[c]);
        fast::storeLanes(fast::withinChannels(k * V(1.4285715f), V(0.0f), c, n), &sliceCvOut.values[c]);
    }
}

// Where a player's inputs sit and how its two region CVs scale and limit; with knobWhenNaN a region CV
// that is not a number leaves its knob alone in force.
struct PlayerPorts
{
    std::size_t pitch, lowCv, highCv, levelCv, direction;
    std::size_t tune, lowKnob, highKnob;
    float cvScale, lowLimit, highLimit;
    bool knobWhenNaN;
};

constexpr PlayerPorts clipPorts { clip::pitch, clip::startCv, clip::endCv, clip::levelCv, clip::direction,
                                  clip::tune, clip::start, clip::end, 0.1f, 0.999999f, 1.0f, false };
constexpr PlayerPorts slicePorts { slice::pitch, slice::startCv, slice::endCv, slice::levelCv, slice::direction,
                                   slice::tune, slice::startTrim, slice::endTrim, 0.045f, 0.45f, 0.45f, true };

// A region knob plus its scaled CV, limited to 0..limit.
template <typename V>
V regionControl(const ModuleContext& x, const PlayerPorts& p, std::size_t knob, const V& cv, float limit) noexcept
{
    const float k = x.parameter(knob);
    const V v = V(k) + V(p.cvScale) * cv;
    return p.knobWhenNaN ? fast::clampOrLanes(v, 0.0f, limit, k) : fast::clampLanes(v, 0.0f, limit);
}

// What each channel's inputs give its playhead this sample, worked out a group of channels at a time.
struct PlayerInputs
{
    std::array<float, polyChannelCount> low;     // knob + CV of the region's start, limited
    std::array<float, polyChannelCount> high;    // the same of its end
    std::array<float, polyChannelCount> gate;    // 1 where DIRECTION is at 1 V or more, else 0
    std::array<float, polyChannelCount> level;   // LEVEL CV as a factor 0..1 (1 unpatched)
    std::array<float, polyChannelCount> edge;    // -1 on a rising trigger, else 0 (CLIP CELL only)
};

template <typename V>
void readPlayerInputs(const ModuleContext& x, const PlayerPorts& p, std::size_t c, PlayerInputs& in,
                      PowerCache& powers) noexcept
{
    const fast::LaneTag<V> tag;
    const auto cv = [&](std::size_t port) { return fast::loadInput(x.in, port, c, tag); };
    fast::store(regionControl(x, p, p.lowKnob, cv(p.lowCv), p.lowLimit), &in.low[c]);
    fast::store(regionControl(x, p, p.highKnob, cv(p.highCv), p.highLimit), &in.high[c]);
    fast::store(fast::Lanes<V>::keep(cv(p.direction) >= V(1.0f), V(1.0f)), &in.gate[c]);
    fast::store(x.in[p.levelCv].connected != 0 ? fast::clampLanes(cv(p.levelCv) * V(0.1f), 0.0f, 1.0f) : V(1.0f),
                &in.level[c]);
    const V octaves = cv(p.pitch) + V(x.parameter(p.tune) / 12.0f);
    if (fast::sameLaneBits(octaves, fast::load(&powers.octaves[c], tag)))
        return;
    fast::store(octaves, &powers.octaves[c]);
    // Beyond +-30 octaves the step is past its limits for any sample rate ratio; a non-number is left
    // to playbackStep.
    fast::store(fast::exp2(fast::clampOrLanes(octaves, -30.0f, 30.0f, 0.0f)), &powers.power[c]);
}

struct Region
{
    std::uint64_t start;
    std::uint64_t end;
};

// Forgets the cached regions when the sample's length changed.
void keepRegionsFor(RegionCache& cache, std::uint64_t frames) noexcept
{
    if (cache.frames == frames)
        return;
    cache.known.fill(0);
    cache.frames = frames;
}

// Channel c's region for `key`, worked out by `work` only when the key changed.
template <typename Work>
Region cachedRegion(RegionCache& cache, std::size_t c, const RegionKey& key, Work&& work) noexcept
{
    if (cache.known[c] == 0 || !(cache.keys[c] == key))
    {
        const Region r = work();
        cache.keys[c] = key;
        cache.start[c] = r.start;
        cache.end[c] = r.end;
        cache.known[c] = 1;
    }
    return { cache.start[c], cache.end[c] };
}

RegionKey regionKey(float low, float high, std::int32_t slice = 0) noexcept
{
    return { std::bit_cast<std::uint32_t>(low), std::bit_cast<std::uint32_t>(high), slice };
}

// The frame each channel read this sample with its gain; `read` is 1 where a channel read one, 0 where
// its outputs keep their values.
struct ReadFrames
{
    std::array<float, polyChannelCount> left;
    std::array<float, polyChannelCount> right;
    std::array<float, polyChannelCount> gain;
    std::array<float, polyChannelCount> read;

    void set(std::size_t c, const Frame& f, float g) noexcept
    {
        left[c] = f.left;
        right[c] = f.right;
        gain[c] = g;
        read[c] = 1.0f;
    }
    void none(std::size_t c) noexcept
    {
        left[c] = 0.0f;
        right[c] = 0.0f;
        gain[c] = 0.0f;
        read[c] = 0.0f;
    }
};

// safeOutput(frame x gain, 10 V) of the channels that read a frame, to LEFT and RIGHT, a group at a time.
void writeFrames(ModuleContext& x, std::size_t leftPort, std::size_t rightPort, ReadFrames& f, std::size_t n) noexcept
{
    float* outLeft = x.out[leftPort].values.data();
    float* outRight = x.out[rightPort].values.data();
    if (n > 1)
        for (std::size_t c = n; c % fast::laneCount != 0; ++c) // the last group's lanes past the count
            f.none(c);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const auto read = fast::load(&f.read[c], tag) != V(0.0f);
        const V gain = fast::load(&f.gain[c], tag);
        const auto safe = [&](const V& v) { return L::keep(v - v == V(0.0f), fast::clampLanes(v, -10.0f, 10.0f)); };
        fast::store(L::select(read, safe(fast::load(&f.left[c], tag) * gain), fast::load(&outLeft[c], tag)), &outLeft[c]);
        fast::store(L::select(read, safe(fast::load(&f.right[c], tag) * gain), fast::load(&outRight[c], tag)),
                    &outRight[c]);
    });
}
} // namespace

void processClipCell(ModuleContext& x) noexcept
{
    using namespace clip;
    ClipCellState& st = x.slot.state<ClipCellState>();
    const std::size_t n = channelsOf(x.in, trigger, pitch, startCv, endCv, levelCv, direction);
    for (std::size_t port : { left, right, endGate })
        x.out[port].channelCount = static_cast<std::uint8_t>(n);

    const SamplePlaybackView& view = x.slot.sampleViews[0];
    if (!playableSample(view))
    {
        fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
            const auto gate = fast::loadInput(x.in, trigger, c, tag);
            fast::store(fast::withinChannels(gate, fast::load(&st.previousTrigger[c], tag), c, n), &st.previousTrigger[c]);
        });
        for (std::size_t c = 0; c < n; ++c)
        {
            st.channels[c].playing = 0;
            st.channels[c].endCounter = 0;
        }
        x.engine.setDisplayValue(x.slotIndex, 0.0f);
        return;
    }

    PlayerInputs in;
    ReadFrames got;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        readPlayerInputs<V>(x, clipPorts, c, in, st.powers);
        const V gate = fast::loadInput(x.in, trigger, c, tag);
        const V previous = fast::load(&st.previousTrigger[c], tag);
        fast::store(fast::withinChannels(gate, previous, c, n), &st.previousTrigger[c]);
        fast::store(fast::Lanes<V>::keep((gate >= V(1.0f)) & (previous < V(1.0f)), V(-1.0f)), &in.edge[c]);
    });

    const std::uint64_t frames = view.frames;
    const double framesD = static_cast<double>(frames);
    const double sampleRate = x.engine.sampleRate();
    const double ratio = view.sampleRate / sampleRate;
    const bool reverseSwitch = x.parameter(reverse) >= 0.5f;
    const bool looping = x.parameter(loop) >= 0.5f;
    const float levelGain = x.parameter(level);
    const FrameSource source = sourceOf(view);
    keepRegionsFor(st.regions, frames);

    for (std::size_t c = 0; c < n; ++c)
    {
        SamplePlayhead& h = st.channels[c];
        const float a = in.low[c];
        const float b = in.high[c];
        const auto [s, e] = cachedRegion(st.regions, c, regionKey(a, b), [&]() -> Region {
            const std::uint64_t first = std::min(static_cast<std::uint64_t>(std::floor(framesD * a)), frames - 2);
            return { first, std::max(first + 2, std::min(frames, static_cast<std::uint64_t>(std::ceil(framesD * b)))) };
        });
        const bool forward = reverseSwitch == (in.gate[c] != 0.0f);

        if (in.edge[c] != 0.0f)
        {
            h.position = forward ? positionOf(s) : positionOf(e - 1);
            h.playing = 1;
            h.endCounter = 0;
        }
        if (h.playing != 0 && insideRegion(h, s, e, sampleRate))
        {
            const Frame f = readFrame(source, h.position, e);
            got.set(c, f, in.level[c] * levelGain * 5.0f);
            advance(h, playbackStep(st.powers.octaves[c], st.powers.power[c], ratio), forward, looping, s, e, sampleRate);
        }
        else
            got.none(c);
        x.out[endGate].values[c] = endPulse(h);
    }
    writeFrames(x, left, right, got, n);

    const SamplePlayhead& first = st.channels[0];
    x.engine.setDisplayValue(x.slotIndex,
                             first.playing != 0 ? std::clamp(static_cast<float>(first.position / framesD), 0.0f, 1.0f) : 0.0f);
}

void processSliceHarbor(ModuleContext& x) noexcept
{
    using namespace slice;
    SliceHarborState& st = x.slot.state<SliceHarborState>();
    const std::size_t n = channelsOf(x.in, trigger, indexCv, pitch, startCv, endCv, levelCv, direction);
    for (std::size_t port : { left, right, end, sliceCv })
        x.out[port].channelCount = static_cast<std::uint8_t>(n);

    SliceAddresses address;
    const SamplePlaybackView& view = x.slot.sampleViews[0];
    if (!playableSample(view))
    {
        addressSlices<false>(x, st, n, address);
        x.engine.setDisplayValue(x.slotIndex, static_cast<float>(address.slice[0] + 1));
        return;
    }
    addressSlices<true>(x, st, n, address);
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(address.slice[0] + 1));
    PlayerInputs in;
    ReadFrames got;
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        readPlayerInputs<typename decltype(tag)::type>(x, slicePorts, c, in, st.powers);
    });
    const std::uint64_t frames = view.frames;
    const double sampleRate = x.engine.sampleRate();
    const double ratio = view.sampleRate / sampleRate;
    const bool looping = x.parameter(loop) >= 0.5f;
    const double fadeLength = static_cast<double>(x.parameter(fade)) * view.sampleRate;
    const float levelGain = x.parameter(level);
    const FrameSource source = sourceOf(view);
    keepRegionsFor(st.regions, frames);

    for (std::size_t c = 0; c < n; ++c)
    {
        SamplePlayhead& h = st.channels[c];
        const bool edge = address.edge[c] != 0;
        if (!edge && h.playing == 0) // idle: only its end pulse runs on
        {
            got.none(c);
            x.out[end].values[c] = endPulse(h);
            continue;
        }
        const std::int32_t k = address.slice[c];
        const float ts = in.low[c];
        const float te = in.high[c];
        const auto [s, e] = cachedRegion(st.regions, c, regionKey(ts, te, k), [&]() -> Region {
            const std::uint64_t kk = static_cast<std::uint64_t>(k);
            const std::uint64_t ss = std::min(frames - 2, frames * kk / 8);
            std::uint64_t se = frames * (kk + 1) / 8;
            se = se < ss + 2 ? ss + 2 : std::min(se, frames);
            const float lenF = static_cast<float>(se - ss);
            const std::uint64_t first = std::min(se - 2, ss + static_cast<std::uint64_t>(std::floor(ts * lenF)));
            return { first, std::max(first + 2, se - static_cast<std::uint64_t>(std::floor(te * lenF))) };
        });
        const bool forward
            = (x.parameter(direction1 + static_cast<std::size_t>(k)) >= 0.5f) == (in.gate[c] != 0.0f);

        if (edge)
        {
            h.position = forward ? positionOf(s) : positionOf(e - 1);
            h.playing = 1;
            h.endCounter = 0;
        }
        if (h.playing != 0 && insideRegion(h, s, e, sampleRate))
        {
            const double fadeFrames = std::min(fadeLength, positionOf(e - s) / 2.0);
            float g = 1.0f;
            if (fadeFrames > 0.5)
            {
                const double distance = std::min(positionOf(e - 1) - h.position, h.position - positionOf(s));
                g = std::clamp(static_cast<float>(distance / fadeFrames), 0.0f, 1.0f);
            }
            const Frame f = readFrame(source, h.position, e);
            got.set(c, f, g * in.level[c] * levelGain * 5.0f);
            advance(h, playbackStep(st.powers.octaves[c], st.powers.power[c], ratio), forward, looping, s, e, sampleRate);
        }
        else
            got.none(c);
        x.out[end].values[c] = endPulse(h);
    }
    writeFrames(x, left, right, got, n);
}

void processHitConstellation(ModuleContext& x) noexcept
{
    using namespace hit;
    HitConstellationState& st = x.slot.state<HitConstellationState>();
    const float t = fast::exp2(std::clamp(x.parameter(tune), -24.0f, 24.0f) / 12.0f);
    const std::uint32_t pulse = endPulseLength(x.engine.sampleRate());
    const float masterGain = std::clamp(x.parameter(master), 0.0f, 1.0f);
    float sumLeft = 0.0f;
    float sumRight = 0.0f;

    for (std::size_t i = 0; i < 8; ++i)
    {
        SamplePlayhead& h = st.cells[i];
        const SamplePlaybackView& view = x.slot.sampleViews[i];
        const bool edge = risingEdge(x.in[i].values[0], h.previousTrigger);
        if (!playableSample(view))
        {
            h.playing = 0;
            h.endCounter = 0;
            continue;
        }
        if (edge)
        {
            h.position = 0.0;
            h.playing = 1;
            h.endCounter = 0;
            st.lastTriggeredCell = static_cast<std::int32_t>(i);
        }
        const double framesD = static_cast<double>(view.frames);
        if (h.playing != 0)
        {
            if (h.position >= framesD)
            {
                h.playing = 0;
                h.endCounter = pulse;
            }
            else
            {
                const Frame f = readFrame(sourceOf(view), h.position, view.frames);
                const float gain = masterGain * std::clamp(x.parameter(level1 + i), 0.0f, 1.0f) * 5.0f;
                sumLeft += f.left * gain;
                sumRight += f.right * gain;
                h.position += std::min(std::max(view.sampleRate / x.engine.sampleRate() * static_cast<double>(t), 0.015625), 64.0);
                if (h.position >= framesD)
                {
                    h.playing = 0;
                    h.endCounter = pulse;
                }
            }
        }
        x.out[end1 + i].values[0] = endPulse(h);
    }

    x.out[left].values[0] = safeOutput(sumLeft, 20.0f);
    x.out[right].values[0] = safeOutput(sumRight, 20.0f);
    const float shown = st.lastTriggeredCell >= 0
        ? static_cast<float>(st.lastTriggeredCell + 1)
        : static_cast<float>(roundClamped(x.parameter(selectedCell), 0, 7) + 1);
    x.engine.setDisplayValue(x.slotIndex, shown);
}

void clipCellSampleChanged(ClipCellState& state, std::uint8_t sampleSlot) noexcept
{
    if (sampleSlot != 0)
        return;
    for (SamplePlayhead& h : state.channels)
    {
        h.playing = 0;
        h.endCounter = 0;
    }
}

void sliceHarborSampleChanged(SliceHarborState& state, std::uint8_t sampleSlot) noexcept
{
    if (sampleSlot != 0)
        return;
    for (SamplePlayhead& h : state.channels)
    {
        h.playing = 0;
        h.endCounter = 0;
    }
}

void hitConstellationSampleChanged(HitConstellationState& state, std::uint8_t sampleSlot) noexcept
{
    if (sampleSlot >= state.cells.size())
        return;
    SamplePlayhead& h = state.cells[sampleSlot];
    h.position = 0.0;
    h.playing = 0;
    h.endCounter = 0;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
