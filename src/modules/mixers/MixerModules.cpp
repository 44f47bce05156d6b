// CROSSROADS, STAGE MIX, STEREO LATHE, BLEND ARRAY, VECTOR PLANE and PATHFINDER. Every written
// output is sanitised (non-finite to 0, limited to +-20 V).
#include "modules/mixers/MixerModules.h"

#include "modules/mixers/ChannelOutputs.h"
#include "modules/mixers/ChannelSources.h"
#include "modules/shared/ChannelLoads.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "dsp/SquareRootLanes.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
constexpr float quarterPi = std::numbers::pi_v<float> * 0.25f;
constexpr float halfPi = std::numbers::pi_v<float> * 0.5f;

enum StageIn { stageInputA = 0, stageLevelCvA = 4, stageReturnLeft = 8, stageReturnRight = 9 };
enum StageOut { stageMainLeft = 0, stageMainRight = 1, stageSend = 2 };
enum StageParameter { stageReturnLevel = 16, stageMasterLevel = 17 };
enum LatheIn { latheLeft = 0, latheRight = 1, latheWidthCv = 2, latheBalanceCv = 3 };
enum LatheParameter { latheWidth = 0, latheBalance = 1, latheLevel = 2 };
enum BlendIn { blendA = 0, blendB = 1, blendPositionCvA = 2 };
enum BlendParameter { blendCurve = 4 };
enum PlaneIn { planeA = 0, planeXCv = 4, planeYCv = 5 };
enum PlaneParameter { planeX = 0, planeY = 1, planeXDepth = 2, planeYDepth = 3, planeCurve = 4, planeLevel = 5 };
enum PathIn { pathCommon = 0, pathInputA = 1, pathClock = 5, pathReset = 6, pathAddress = 7 };
enum PathOut { pathCommonOut = 0, pathOutputA = 1 };
enum PathParameter { pathFlow = 0, pathLength = 1, pathDirection = 2 };

// VECTOR PLANE axis position 0..1 from a bipolar coordinate: the straight curve's (see planeAxis). It
// needs no clamp: (limited + 1) / 2 lies in 0..1, and a non-number stays one, as through planeAxis's.
template <typename V>
V axisPosition(V coordinate) noexcept
{
    using L = fast::Lanes<V>;
    const V limited = L::select(V(1.0f) < coordinate, V(1.0f), coordinate);
    return L::select(coordinate < V(-1.0f), V(0.0f), (limited + V(1.0f)) * V(0.5f));
}

// VECTOR PLANE axis position 0..1 from a bipolar coordinate, bent by exponent e to a / (a + b), a and
// b the powers of u and 1 - u; the ends stay. On the straight curve u + (1 - u) rounds to 1 for every u
// in (0, 1), so the bent position is u itself.
float planeAxis(float coordinate, float e) noexcept
{
    const float u = std::clamp(coordinate < -1.0f ? 0.0f : (std::min(coordinate, 1.0f) + 1.0f) * 0.5f, 0.0f, 1.0f);
    if (!(u > 0.0f && u < 1.0f) || e == 1.0f)
        return u;
    const float a = std::pow(u, e);
    const float b = std::pow(1.0f - u, e);
    return a / std::max(a + b, 0.000000001f);
}

// BLEND ARRAY weights of a and b at position p: linear, bent toward equal power by curve k > 0.
void bentWeights(float p, float k, float& wa, float& wb) noexcept
{
    wa = (1.0f - p) + (std::cos(p * halfPi) - (1.0f - p)) * k;
    wb = p + (std::sin(p * halfPi) - p) * k;
}

// BLEND ARRAY weights at position p: the straight curve's (the bend adds a zero there: the linear
// weights without the cosine and sine), a bent one's kept in `entry` while p and k keep their bits.
inline void cachedWeights(BlendWeights& entry, float p, float k, float& wa, float& wb) noexcept
{
    if (k == 0.0f)
    {
        wa = (1.0f - p) + 0.0f;
        wb = p + 0.0f;
        return;
    }
    if (!sameBits(p, entry.position) || !sameBits(k, entry.curve))
    {
        entry.position = p;
        entry.curve = k;
        bentWeights(p, k, entry.a, entry.b);
    }
    wa = entry.a;
    wb = entry.b;
}

// The weights of the lane group from channel c at positions p: the straight curve's in lanes (with the zero its
// bend adds), a bent curve's one channel at a time through the cache.
void polyWeights(std::array<BlendWeights, 16>& cache, std::size_t c, const fast::FloatLanes& p, float k,
                 fast::FloatLanes& wa, fast::FloatLanes& wb) noexcept
{
    using V = fast::FloatLanes;
    if (k == 0.0f)
    {
        wa = (V(1.0f) - p) + V(0.0f);
        wb = p + V(0.0f);
        return;
    }
    float positions[fast::laneCount];
    float a[fast::laneCount];
    float b[fast::laneCount];
    fast::storeLanes(p, positions);
    for (std::size_t i = 0; i < fast::laneCount; ++i)
        cachedWeights(cache[c + i], positions[i], k, a[i], b[i]);
    wa = fast::loadLanes(a);
    wb = fast::loadLanes(b);
}

// The correctly rounded square root, one value or a group of lanes.
float squareRoot(float v) noexcept
{
    return std::sqrt(v);
}
fast::FloatLanes squareRoot(const fast::FloatLanes& v) noexcept
{
    return fast::squareRootLanes(v);
}
} // namespace

void processCrossroads(ModuleContext& x) noexcept
{
    // Local references, which the vector stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const auto& parameters = x.slot.parameters;
    const std::size_t n = channelsOf(in, 0, 1, 2, 3);
    setChannels(out, 0, 4, n);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        const std::array<V, 4> inputs { fast::loadChannels(in[0], c, tag), fast::loadChannels(in[1], c, tag),
                                        fast::loadChannels(in[2], c, tag), fast::loadChannels(in[3], c, tag) };
        std::array<V, 4> sums;
        for (std::size_t o = 0; o < 4; ++o)
        {
            V sum(0.0f);
            for (std::size_t i = 0; i < 4; ++i)
                sum += inputs[i] * V(parameters[4 * o + i]);
            sums[o] = fast::clampFiniteLanes(sum, 20.0f);
        }
        // Stored after every level is read: a store could otherwise be taken to change the knobs.
        for (std::size_t o = 0; o < 4; ++o)
            storeWithinCount(sums[o], &out[o].values[c], c, n);
    });
}

namespace
{
// STAGE MIX pan gains of every strip, worked out again where a pan knob changed.
[[gnu::noinline, gnu::cold]] void refreshStagePans(const ModuleContext& x, StageMixState& state) noexcept
{
    for (std::size_t k = 0; k < 4; ++k)
    {
        const float pan = x.parameter(4 * k + 1);
        if (state.ready == 1 && sameBits(pan, state.pan[k]))
            continue;
        const float angle = pan < -1.0f ? 0.0f : (std::min(pan, 1.0f) + 1.0f) * quarterPi;
        state.pan[k] = pan;
        state.panLeft[k] = std::cos(angle);
        state.panRight[k] = std::sin(angle);
    }
    state.ready = 1;
}

// The pan knobs compared with those of the gains in one go.
inline void updateStagePans(const ModuleContext& x, StageMixState& state) noexcept
{
    using Q = fast::QuadLanes;
    const auto& p = x.slot.parameters;
    const Q pans { p[1], p[5], p[9], p[13] };
    if (!fast::sameLaneBits(pans, Q::load_unaligned(state.pan.data())) || state.ready != 1) [[unlikely]]
        refreshStagePans(x, state);
}

// Whether STAGE MIX strip k adds to the sums: not muted, and its input patched (an unpatched input
// is 0 V, which adds a zero to every sum and leaves it as it is).
bool stripSounds(const ModuleContext& x, std::size_t k) noexcept
{
    return x.parameter(4 * k + 3) < 0.5f && x.in[stageInputA + k].connected == 1;
}

// STAGE MIX with one channel.
[[gnu::noinline]] void stageMixChannel(const ModuleContext& x, const StageMixState& state) noexcept
{
    float left = 0.0f;
    float right = 0.0f;
    float send = 0.0f;
    for (std::size_t k = 0; k < 4; ++k)
    {
        if (!stripSounds(x, k))
            continue;
        const PolySignal& cv = x.in[stageLevelCvA + k];
        const float v = x.in[stageInputA + k].values[0] * x.parameter(4 * k);
        const float scaled = cv.connected == 1 ? std::clamp(0.1f * cv.values[0], 0.0f, 1.0f) * v : v;
        left += scaled * state.panLeft[k];
        right += scaled * state.panRight[k];
        send += scaled * x.parameter(4 * k + 2);
    }
    const float returnLevel = x.parameter(stageReturnLevel);
    const float master = x.parameter(stageMasterLevel);
    const float returnL = x.in[stageReturnLeft].values[0] * returnLevel;
    const float returnR = x.in[stageReturnRight].connected == 1 ? x.in[stageReturnRight].values[0] * returnLevel : returnL;
    x.out[stageMainLeft].values[0] = fast::clampFiniteLanes((left + returnL) * master, 20.0f);
    x.out[stageMainRight].values[0] = fast::clampFiniteLanes((right + returnR) * master, 20.0f);
    x.out[stageSend].values[0] = fast::clampFiniteLanes(send, 20.0f);
}

// A sounding STAGE MIX strip of several channels: its input and level CV (null when unpatched) in
// groups of lanes, its level, pan gains and send.
struct StageStrip
{
    const float* input;
    const float* levelCv;
    float level;
    float left;
    float right;
    float send;
};
} // namespace

void processStageMix(ModuleContext& x) noexcept
{
    using V = fast::FloatLanes;
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    setChannels(x.out, stageMainLeft, 3, n);
    StageMixState& state = x.slot.state<StageMixState>();
    updateStagePans(x, state);
    if (n == 1)
    {
        stageMixChannel(x, state);
        return;
    }
    alignas(16) float spread[10][polyChannelCount];
    std::array<StageStrip, 4> strips;
    std::size_t sounding = 0;
    for (std::size_t k = 0; k < 4; ++k)
        if (stripSounds(x, k))
        {
            const PolySignal& cv = x.in[stageLevelCvA + k];
            strips[sounding++] = StageStrip { channelSource(x.in[stageInputA + k], n, spread[k]),
                                              cv.connected == 1 ? channelSource(cv, n, spread[4 + k]) : nullptr,
                                              x.parameter(4 * k), state.panLeft[k], state.panRight[k], x.parameter(4 * k + 2) };
        }
    // The sums of each group of lanes, a strip at a time: a strip's gains are read once.
    constexpr std::size_t groups = polyChannelCount / fast::laneCount;
    std::array<V, groups> left;
    std::array<V, groups> right;
    std::array<V, groups> send;
    left.fill(V(0.0f));
    right.fill(V(0.0f));
    send.fill(V(0.0f));
    for (std::size_t s = 0; s < sounding; ++s)
    {
        const StageStrip& strip = strips[s];
        const V level(strip.level);
        const V panLeft(strip.left);
        const V panRight(strip.right);
        const V sendLevel(strip.send);
        for (std::size_t c = 0, g = 0; c < n; c += fast::laneCount, ++g)
        {
            const V v = fast::loadLanes(strip.input + c) * level;
            const V scaled = strip.levelCv != nullptr ? fast::clampLanes(V(0.1f) * fast::loadLanes(strip.levelCv + c), 0.0f, 1.0f) * v : v;
            left[g] += scaled * panLeft;
            right[g] += scaled * panRight;
            send[g] += scaled * sendLevel;
        }
    }
    const V returnLevel(x.parameter(stageReturnLevel));
    const V master(x.parameter(stageMasterLevel));
    const float* const returnLeft = channelSource(x.in[stageReturnLeft], n, spread[8]);
    const float* const returnRight = x.in[stageReturnRight].connected == 1 ? channelSource(x.in[stageReturnRight], n, spread[9]) : returnLeft;
    float* const outLeft = x.out[stageMainLeft].values.data();
    float* const outRight = x.out[stageMainRight].values.data();
    float* const outSend = x.out[stageSend].values.data();
    for (std::size_t c = 0, g = 0; c < n; c += fast::laneCount, ++g)
    {
        const V returnL = fast::loadLanes(returnLeft + c) * returnLevel;
        const V returnR = fast::loadLanes(returnRight + c) * returnLevel;
        storeWithinCount(fast::clampFiniteLanes((left[g] + returnL) * master, 20.0f), outLeft + c, c, n);
        storeWithinCount(fast::clampFiniteLanes((right[g] + returnR) * master, 20.0f), outRight + c, c, n);
        storeWithinCount(fast::clampFiniteLanes(send[g], 20.0f), outSend + c, c, n);
    }
}

void processStereoLathe(ModuleContext& x) noexcept
{
    // Local references, which the vector stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const std::size_t n = channelsOf(in, latheLeft, latheRight, latheWidthCv, latheBalanceCv);
    setChannels(out, 0, 4, n);
    const bool rightConnected = in[latheRight].connected == 1;
    const float level = std::clamp(x.parameter(latheLevel), 0.0f, 1.0f);
    const float width = x.parameter(latheWidth);
    const float balance = x.parameter(latheBalance);
    fast::forChannelLanes(n, [&](std::size_t c, auto tag) {
        using V = typename decltype(tag)::type;
        using L = fast::Lanes<V>;
        const V l = fast::loadChannels(in[latheLeft], c, tag);
        const V r = rightConnected ? fast::loadChannels(in[latheRight], c, tag) : l;
        const V w = fast::clampLanes(V(width) + V(0.2f) * fast::loadChannels(in[latheWidthCv], c, tag), 0.0f, 2.0f);
        const V b = fast::clampLanes(V(balance) + V(0.1f) * fast::loadChannels(in[latheBalanceCv], c, tag), -1.0f, 1.0f);
        const V mid = (l + r) * V(0.5f);
        const V side = (l - r) * V(0.5f) * w;
        const V leftGain = L::select(b > V(0.0f), squareRoot(V(1.0f) - b), V(1.0f));
        const V rightGain = L::select(b < V(0.0f), squareRoot(V(1.0f) + b), V(1.0f));
        storeWithinCount(fast::clampFiniteLanes(V(level) * (mid + side) * leftGain, 20.0f), &out[0].values[c], c, n);
        storeWithinCount(fast::clampFiniteLanes(V(level) * (mid - side) * rightGain, 20.0f), &out[1].values[c], c, n);
        storeWithinCount(fast::clampFiniteLanes(V(level) * mid, 20.0f), &out[2].values[c], c, n);
        storeWithinCount(fast::clampFiniteLanes(V(level) * side, 20.0f), &out[3].values[c], c, n);
    });
}

namespace
{
// BLEND ARRAY's pair of outputs of one fader for the lane group from c: a and b mixed by weights wa and
// wb into x, the other way round into y.
inline void blendPair(const fast::FloatLanes& a, const fast::FloatLanes& b, const fast::FloatLanes& wa,
                      const fast::FloatLanes& wb, PolySignal& x, PolySignal& y, std::size_t c, std::size_t n) noexcept
{
    storeWithinCount(fast::clampFiniteLanes(a * wa + b * wb, 20.0f), x.values.data() + c, c, n);
    storeWithinCount(fast::clampFiniteLanes(b * wa + a * wb, 20.0f), y.values.data() + c, c, n);
}

// The four faders' weights at positions p on bent curve k, worked out again into `quad`.
[[gnu::noinline, gnu::cold]] void refreshBlendQuad(BlendQuad& quad, const fast::QuadLanes& p, float k) noexcept
{
    p.store_aligned(quad.position.data());
    quad.curve = k;
    for (std::size_t fader = 0; fader < 4; ++fader)
        bentWeights(quad.position[fader], k, quad.a[fader], quad.b[fader]);
}

// The four faders' weights of a and b (a lane each) from mono position CVs: the straight curve's (with
// the zero its bend adds) four at a time, a bent curve's kept while the positions and curve keep their bits.
void monoBlendWeights(const PortSignals& in, const ModuleSlot& slot, float k, BlendQuad& quad, fast::QuadLanes& wa,
                      fast::QuadLanes& wb) noexcept
{
    using Q = fast::QuadLanes;
    const Q cv { in[blendPositionCvA].values[0], in[blendPositionCvA + 1].values[0], in[blendPositionCvA + 2].values[0],
                 in[blendPositionCvA + 3].values[0] };
    const Q p = fast::clampLanes(Q::load_unaligned(slot.parameters.data()) + Q(0.1f) * cv, Q(0.0f), Q(1.0f));
    if (k == 0.0f)
    {
        wa = (Q(1.0f) - p) + Q(0.0f);
        wb = p + Q(0.0f);
        return;
    }
    if (!fast::sameLaneBits(p, Q::load_aligned(quad.position.data())) || !sameBits(k, quad.curve)) [[unlikely]]
        refreshBlendQuad(quad, p, k);
    wa = Q::load_aligned(quad.a.data());
    wb = Q::load_aligned(quad.b.data());
}

// BLEND ARRAY with a poly position CV: each fader on its own, a mono CV's weights for every channel, a
// poly one's channel by channel.
[[gnu::noinline]] void blendFaders(const PortSignals& in, PortSignals& out, const ModuleSlot& slot, float k,
                                   BlendArrayState& state, const float* a, const float* b, std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    alignas(16) float spreadCv[polyChannelCount];
    for (std::size_t fader = 0; fader < 4; ++fader)
    {
        const PolySignal& cv = in[blendPositionCvA + fader];
        const float knob = slot.parameters[fader];
        std::array<BlendWeights, 16>& cache = state.weights[fader];
        PolySignal& outX = out[2 * fader];
        PolySignal& outY = out[2 * fader + 1];
        if (cv.channelCount < 2)
        {
            float wa = 0.0f;
            float wb = 0.0f;
            cachedWeights(cache[0], std::clamp(knob + 0.1f * cv.values[0], 0.0f, 1.0f), k, wa, wb);
            for (std::size_t c = 0; c < n; c += fast::laneCount)
                blendPair(fast::loadLanes(a + c), fast::loadLanes(b + c), V(wa), V(wb), outX, outY, c, n);
            continue;
        }
        const float* const position = channelSource(cv, n, spreadCv);
        for (std::size_t c = 0; c < n; c += fast::laneCount)
        {
            V wa;
            V wb;
            polyWeights(cache, c, fast::clampLanes(V(knob) + V(0.1f) * fast::loadLanes(position + c), 0.0f, 1.0f), k, wa, wb);
            blendPair(fast::loadLanes(a + c), fast::loadLanes(b + c), wa, wb, outX, outY, c, n);
        }
    }
}
} // namespace

namespace
{
// The four faders' outputs for the lane group from c from mono position CVs' weights (a fader a lane),
// 0 past the count n.
[[gnu::always_inline]] inline void blendGroup(const float* a, const float* b, const float* wa, const float* wb, PortSignals& out,
                                              std::size_t c, std::size_t n) noexcept
{
    using V = fast::FloatLanes;
    const V av = fast::loadLanes(a + c);
    const V bv = fast::loadLanes(b + c);
    for (std::size_t fader = 0; fader < 4; ++fader)
        blendPair(av, bv, V(wa[fader]), V(wb[fader]), out[2 * fader], out[2 * fader + 1], c, n);
}

// A last lane group that runs past the count n, out of the whole groups' way.
[[gnu::noinline]] void blendPartialGroup(const float* a, const float* b, const float* wa, const float* wb,
                                                    PortSignals& out, std::size_t c, std::size_t n) noexcept
{
    blendGroup(a, b, wa, wb, out, c, n);
}
} // namespace

void processBlendArray(ModuleContext& x) noexcept
{
    // Local references, which the byte-wide count stores cannot change.
    const PortSignals& in = x.in;
    PortSignals& out = x.out;
    const auto& parameters = x.slot.parameters;
    const std::size_t cvChannels = channelsOf(in, 2, 3, 4, 5);
    const std::size_t n = std::max(channelsOf(in, blendA, blendB), cvChannels);
    setChannels(out, 0, 8, n);
    // Unpatched a and b are 0 V: every output is 0 (a weight is finite or a non-number, which the
    // sanitising makes 0), as the engine left them.
    if (in[blendA].connected == 0 && in[blendB].connected == 0)
        return;
    const float k = std::clamp(parameters[blendCurve], 0.0f, 1.0f);
    BlendArrayState& state = x.slot.state<BlendArrayState>();
    alignas(16) float spreadA[polyChannelCount];
    alignas(16) float spreadB[polyChannelCount];
    const float* const a = channelSource(in[blendA], n, spreadA);
    const float* const b = channelSource(in[blendB], n, spreadB);
    // Mono position CVs give every channel of a fader the same weights.
    if (cvChannels != 1)
    {
        blendFaders(in, out, x.slot, k, state, a, b, n);
        return;
    }
    // The weights from memory: each is read into every lane with one broadcast.
    alignas(16) float weightsA[4];
    alignas(16) float weightsB[4];
    fast::QuadLanes wa;
    fast::QuadLanes wb;
    monoBlendWeights(in, x.slot, k, state.mono, wa, wb);
    wa.store_aligned(weightsA);
    wb.store_aligned(weightsB);
    // A whole group is told that the count ends with it, so it keeps no code for lanes past the count.
    std::size_t c = 0;
    for (; c + fast::laneCount <= n; c += fast::laneCount)
        blendGroup(a, b, weightsA, weightsB, out, c, c + fast::laneCount);
    if (c < n) [[unlikely]]
        blendPartialGroup(a, b, weightsA, weightsB, out, c, n);
}

namespace
{
// The coordinate of a mono coordinate CV.
float monoCoordinate(const ModuleContext& x, std::size_t knob, std::size_t cv, std::size_t depth) noexcept
{
    return x.parameter(knob) + 0.1f * x.in[cv].values[0] * x.parameter(depth);
}

// The axis position of a mono coordinate CV.
float monoAxis(const ModuleContext& x, std::size_t knob, std::size_t cv, std::size_t depth, float e) noexcept
{
    return planeAxis(monoCoordinate(x, knob, cv, depth), e);
}

// The axis positions of mono coordinate CVs, x's and y's: both in lanes on the straight curve (planeAxis's
// bits), one at a time with the powers of a bent one out of line.
std::array<float, 2> monoAxes(const ModuleContext& x, float e) noexcept
{
    if (e != 1.0f) [[unlikely]]
        return { monoAxis(x, planeX, planeXCv, planeXDepth, e), monoAxis(x, planeY, planeYCv, planeYDepth, e) };
    using Q = fast::QuadLanes;
    const Q u = axisPosition(Q { monoCoordinate(x, planeX, planeXCv, planeXDepth), monoCoordinate(x, planeY, planeYCv, planeYDepth), 0.0f,
                                 0.0f });
    return { u.get(0), u.get(1) };
}

// VECTOR PLANE's axis positions of channels 0..n-1 (n of 2 or more) from a knob, a coordinate CV and
// its depth: one point for every channel from a mono CV, lanes for a poly CV on the straight curve.
// Spare lanes of the last group need no particular value.
void planeAxes(const ModuleContext& x, std::size_t knob, std::size_t cv, std::size_t depth, float e, std::size_t n,
               osc::Channels& axes) noexcept
{
    using V = fast::FloatLanes;
    if (x.in[cv].channelCount < 2)
    {
        const V point(monoAxis(x, knob, cv, depth, e));
        for (std::size_t c = 0; c < n; c += fast::laneCount)
            fast::storeLanes(point, &axes[c]);
        return;
    }
    const float knobValue = x.parameter(knob);
    const float depthValue = x.parameter(depth);
    if (e == 1.0f)
    {
        for (std::size_t c = 0; c < n; c += fast::laneCount)
            fast::storeLanes(axisPosition(V(knobValue) + V(0.1f) * fast::loadChannels(x.in[cv], c, fast::LaneTag<V> {}) * V(depthValue)),
                             &axes[c]);
        return;
    }
    for (std::size_t c = 0; c < n; ++c)
        axes[c] = planeAxis(knobValue + 0.1f * x.input(cv, c) * depthValue, e);
    std::fill(axes.begin() + static_cast<std::ptrdiff_t>(n), axes.begin() + static_cast<std::ptrdiff_t>(osc::lanesEnd(n)), 0.0f);
}

// VECTOR PLANE's corner weights at axis positions u and v: a's, b's, c's and d's in `mix`; `mirror`
// takes them in the reverse order.
template <typename V>
std::array<V, 4> planeWeights(V u, V v) noexcept
{
    const V qu = V(1.0f) - u;
    const V qv = V(1.0f) - v;
    return { qu * qv, u * qv, qu * v, u * v };
}

// VECTOR PLANE's four corner inputs as channel arrays (see channelSource).
struct PlaneCorners
{
    alignas(16) float spread[4][polyChannelCount];
    std::array<const float*, 4> values;

    PlaneCorners(const PortSignals& in, std::size_t n) noexcept
    {
        for (std::size_t k = 0; k < 4; ++k)
            values[k] = channelSource(in[planeA + k], n, spread[k]);
    }
};

// VECTOR PLANE's outputs of the lane group from channel c (0 past the count n) from the corner weights w.
[[gnu::always_inline]] inline void planeOutputs(PortSignals& out, const PlaneCorners& corners, std::size_t c, std::size_t n,
                                                float level, const std::array<fast::FloatLanes, 4>& w) noexcept
{
    using V = fast::FloatLanes;
    const V a = fast::loadLanes(corners.values[0] + c);
    const V b = fast::loadLanes(corners.values[1] + c);
    const V cc = fast::loadLanes(corners.values[2] + c);
    const V d = fast::loadLanes(corners.values[3] + c);
    const V mix = w[0] * a + w[1] * b + w[2] * cc + w[3] * d;
    const V mirror = w[3] * a + w[2] * b + w[1] * cc + w[0] * d;
    storeWithinCount(fast::clampFiniteLanes(V(level) * mix, 20.0f), &out[0].values[c], c, n);
    storeWithinCount(fast::clampFiniteLanes(V(level) * mirror, 20.0f), &out[1].values[c], c, n);
}

// A poly coordinate CV: the axis positions channel by channel (two or more channels).
[[gnu::noinline]] void polyPlane(ModuleContext& x, float e, float level, std::size_t n) noexcept
{
    osc::Channels u, v;
    planeAxes(x, planeX, planeXCv, planeXDepth, e, n, u);
    planeAxes(x, planeY, planeYCv, planeYDepth, e, n, v);
    const PlaneCorners corners(x.in, n);
    PortSignals& out = x.out;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        planeOutputs(out, corners, c, n, level, planeWeights(fast::loadLanes(&u[c]), fast::loadLanes(&v[c])));
}
} // namespace

// Mono coordinate CVs give every channel the same corner weights, worked out once; a single channel
// runs in lanes too.
void processVectorPlane(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, 0, 1, 2, 3, 4, 5);
    setChannels(x.out, 0, 2, n);
    const float curve = x.parameter(planeCurve);
    // 2 to the power 0 is 1: the middle curve needs no exponential.
    const float e = curve < -1.0f ? 0.25f : (curve == 0.0f ? 1.0f : std::exp2(2.0f * std::min(curve, 1.0f)));
    const float level = std::clamp(x.parameter(planeLevel), 0.0f, 1.0f);
    if (x.in[planeXCv].channelCount >= 2 || x.in[planeYCv].channelCount >= 2) [[unlikely]]
    {
        polyPlane(x, e, level, n);
        return;
    }
    using V = fast::FloatLanes;
    const std::array<float, 2> axes = monoAxes(x, e);
    const std::array<float, 4> w = planeWeights(axes[0], axes[1]);
    const PlaneCorners corners(x.in, n);
    PortSignals& out = x.out;
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        planeOutputs(out, corners, c, n, level, { V(w[0]), V(w[1]), V(w[2]), V(w[3]) });
}

namespace
{
// Channels 0..n-1 of a signal that holds n channels (n its own count), into `target`: a mono
// signal's one value, or a poly one's groups of lanes with 0 past n.
void copyChannels(const PolySignal& source, std::size_t n, PolySignal& target) noexcept
{
    if (n < 2)
    {
        target.values[0] = source.values[0];
        return;
    }
    for (std::size_t c = 0; c < n; c += fast::laneCount)
        storeWithinCount(fast::loadLanes(&source.values[c]), &target.values[c], c, n);
}
} // namespace

void processPathfinder(ModuleContext& x) noexcept
{
    PathfinderState& s = x.slot.state<PathfinderState>();
    const int length = roundClamped(x.parameter(pathLength), 1, 4);
    s.position = static_cast<std::uint8_t>(std::min<int>(s.position, length - 1));

    const float clock = x.input(pathClock, 0);
    const float reset = x.input(pathReset, 0);
    const bool resetEdge = risingEdge(reset, s.previousReset);
    const bool clockEdge = risingEdge(clock, s.previousClock);
    if (resetEdge)
    {
        s.position = 0;
        s.direction = 1;
    }
    else if (x.in[pathAddress].connected == 1)
    {
        const float a = std::clamp(0.1f * x.input(pathAddress, 0), 0.0f, 0.99999899f);
        s.position = static_cast<std::uint8_t>(std::min(length - 1, static_cast<int>(a * static_cast<float>(length))));
    }
    else if (clockEdge && length > 1)
    {
        const int position = s.position;
        switch (roundClamped(x.parameter(pathDirection), 0, 3))
        {
            case 0: s.position = static_cast<std::uint8_t>((position + 1) % length); break;
            case 1: s.position = static_cast<std::uint8_t>((position + length - 1) % length); break;
            case 2:
            {
                const int next = position + s.direction;
                if (next >= length)
                {
                    s.position = static_cast<std::uint8_t>(length - 2);
                    s.direction = -1;
                }
                else if (next < 0)
                {
                    s.position = 1;
                    s.direction = 1;
                }
                else
                    s.position = static_cast<std::uint8_t>(next);
                break;
            }
            default:
                s.position = static_cast<std::uint8_t>(nextRandom(x.slot.randomState) % static_cast<std::uint32_t>(length));
                break;
        }
    }

    if (x.parameter(pathFlow) < 0.5f)
    {
        const std::size_t n = channelsOf(x.in, pathCommon);
        setChannels(x.out, pathOutputA, 4, n);
        copyChannels(x.in[pathCommon], n, x.out[pathOutputA + s.position]);
    }
    else
    {
        const PolySignal& selected = x.in[pathInputA + s.position];
        const std::size_t n = std::clamp<std::size_t>(selected.channelCount, 1, polyChannelCount);
        PolySignal& target = x.out[pathCommonOut];
        target.channelCount = static_cast<std::uint8_t>(n);
        copyChannels(selected, n, target);
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(s.position) + 1.0f);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
