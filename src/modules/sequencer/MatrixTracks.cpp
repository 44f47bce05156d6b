// MATRIX SEQUENCER tracks and lanes, played from the bank and the position x (tick plus tick phase).
// Each track's step windows and each lane's values around the whole position are worked out when the
// position crosses a whole step or the pattern or its settings change; the held pitches (and the slide
// coefficient of the sample rate) carry over between samples.
#include "modules/sequencer/MatrixTracks.h"

#include "dsp/GateBits.h"
#include "dsp/SameBits.h"
#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"
#include "modules/shared/SequencerScale.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
using matrix::boundedCount;
using matrix::divide;
using matrix::OrderCursor;
using matrix::PlayableSteps;

constexpr double maximumPhase = 0.999999;
constexpr float gateHigh = 10.0f;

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

// v / 100 for every value of a signed or unsigned byte (index v + 128): timing offsets and gate
// lengths in steps.
constexpr std::array<double, 384> hundredths = [] {
    std::array<double, 384> table {};
    for (int v = -128; v < 256; ++v)
        table[static_cast<std::size_t>(v + 128)] = v / 100.0;
    return table;
}();

double hundredthsOf(int v) noexcept
{
    return hundredths[static_cast<std::size_t>(v + 128)];
}

double offsetOf(const SequencerStep& step) noexcept
{
    return hundredthsOf(step.timingOffset);
}

// Velocity byte in volts, v * 10 / 127.
constexpr std::array<float, 256> velocityVolts = [] {
    std::array<float, 256> table {};
    for (int v = 0; v < 256; ++v)
        table[static_cast<std::size_t>(v)] = static_cast<float>(v) * 10.0f / 127.0f;
    return table;
}();

double laneDivision(const SequencerPattern& pattern, std::size_t lane) noexcept
{
    return static_cast<double>(boundedCount(pattern.laneDivision[lane], 16));
}

// Lane L's entry at whole position j and the entry after it.
MatrixLaneValues laneValuesAt(const SequencerPattern& pattern, std::size_t lane, std::uint64_t j,
                              std::uint32_t moduleId) noexcept
{
    const std::size_t n = boundedCount(pattern.laneLength[lane], sequencerStepCount);
    const auto channel = static_cast<std::uint32_t>(16 + lane);
    const auto& values = pattern.laneValues[lane];
    OrderCursor order(pattern.laneDirection[lane], j, n, moduleId, channel);
    MatrixLaneValues result;
    result.lower = static_cast<double>(j);
    result.upper = result.lower + 1.0;
    result.value = values[order.index()];
    order.advance();
    result.next = values[order.index()];
    result.volts = static_cast<float>(result.value * 10.0 / 127.0);
    result.valid = 1;
    return result;
}

// Lane L's volts at position y (whole = floor(y)) from its values there.
float laneVoltsAt(const SequencerPattern& pattern, std::size_t lane, double y, double whole,
                  const MatrixLaneValues& values) noexcept
{
    if (pattern.laneSlew[lane] != 1)
        return values.volts;
    double f = y - whole;
    switch (pattern.laneCurve[lane])
    {
        case 1: f = f * f; break;
        case 2: f = f * f * (3.0 - 2.0 * f); break;
        default: break;
    }
    const double v = values.value + (values.next - values.value) * f;
    return static_cast<float>(v * 10.0 / 127.0);
}

// Whether step `step` of track t plays its gate at position `played` (c playable steps): the fill
// or its gate, probability roll and pass condition.
bool stepHits(const SequencerStep& step, std::uint64_t played, std::size_t c, std::size_t t, std::uint32_t moduleId,
              std::uint16_t fillMask) noexcept
{
    const auto [pass, place] = divide(played, c);
    const bool condition = conditionHolds(step.condition, pass);
    const std::uint32_t roll = (moduleId + static_cast<std::uint32_t>(played) * 1103515245u
                                + static_cast<std::uint32_t>(t) * 12345u) % 100u;
    const bool rollPasses = roll < step.probability;
    const bool fillHits = ((fillMask >> t) & 1u) != 0 && (place * std::min<std::uint64_t>(c, 4)) % c < 4;
    return fillHits || ((step.gate & 1u) != 0 && rollPasses && condition);
}

// Window k of track t for whole position j, where it plays step `current` (of c playable steps) and
// step `next` follows. Timing window: position j owns [j + o(s(j)) / 100, j + 1 + o(s(j + 1)) / 100).
void setWindow(MatrixTrackWindows& w, std::size_t k, const std::array<SequencerStep, sequencerStepCount>& steps,
               std::uint64_t j, std::uint8_t current, std::uint8_t next, std::size_t c, std::size_t t,
               const MatrixPlayKey& key) noexcept
{
    const double base = static_cast<double>(j);
    w.start[k] = base + offsetOf(steps[current]);
    w.end[k] = base + 1.0 + offsetOf(steps[next]);
    w.step[k] = current;
    w.note[k] = static_cast<std::uint8_t>(quantizeSequencerNote(steps[current].note, key.scale, key.root));
    w.hits[k] = stepHits(steps[current], j, c, t, key.moduleId, key.fillMask) ? 1 : 0;
}

// Track t's windows around whole position i.
MatrixTrackWindows trackWindowsAt(const SequencerPattern& pattern, std::size_t t, std::uint64_t i,
                                  const MatrixPlayKey& key) noexcept
{
    const SequencerTrackSettings& settings = pattern.tracks[t];
    const auto& steps = pattern.steps[t];
    MatrixTrackWindows w;
    w.lower = static_cast<double>(i);
    w.upper = w.lower + 1.0;
    w.valid = 1;
    w.playable = PlayableSteps(settings, steps);
    const PlayableSteps& list = w.playable;
    const std::size_t c = list.count();
    if (c == 0)
        return w;

    const std::uint64_t first = i == 0 ? 0 : i - 1;
    OrderCursor order(settings.direction, first, c, key.moduleId, static_cast<std::uint32_t>(t));
    std::uint8_t nextStep = list[order.index()];
    for (std::uint64_t j = first; j <= i + 1; ++j)
    {
        const std::uint8_t current = nextStep;
        order.advance();
        nextStep = list[order.index()];
        const std::size_t k = w.count++;
        setWindow(w, k, steps, j, current, nextStep, c, t, key);
        if (j == i)
        {
            w.wholeStep = current;
            w.wholeNote = w.note[k];
        }
    }
    return w;
}

// Whether the windows are the three around i - 1 (whole positions i - 2, i - 1 and i), two of which
// the windows around i share.
bool windowsBefore(const MatrixTrackWindows& w, std::uint64_t i) noexcept
{
    return w.valid == 1 && w.count == 3 && static_cast<std::uint64_t>(w.lower) + 1 == i;
}

// Track t's windows around i worked out from those around i - 1 (windowsBefore) and their playable
// steps: the two they share move down and the window of i + 1 joins them.
void advanceWindows(MatrixTrackWindows& w, const SequencerPattern& pattern, std::size_t t, std::uint64_t i,
                    const MatrixPlayKey& key) noexcept
{
    const PlayableSteps& list = w.playable;
    for (std::size_t k = 0; k < 2; ++k)
    {
        w.start[k] = w.start[k + 1];
        w.end[k] = w.end[k + 1];
        w.step[k] = w.step[k + 1];
        w.note[k] = w.note[k + 1];
        w.hits[k] = w.hits[k + 1];
    }
    w.wholeStep = w.step[1];
    w.wholeNote = w.note[1];
    w.lower = static_cast<double>(i);
    w.upper = w.lower + 1.0;
    const std::size_t c = list.count();
    OrderCursor order(pattern.tracks[t].direction, i + 1, c, key.moduleId, static_cast<std::uint32_t>(t));
    const std::uint8_t current = list[order.index()];
    order.advance();
    setWindow(w, 2, pattern.steps[t], i + 1, current, list[order.index()], c, t, key);
}

// Finds the first window holding y, the span around y that no window starts or ends inside and what
// the track plays there.
void findWindow(MatrixTrackWindows& w, const std::array<SequencerStep, sequencerStepCount>& steps, double y) noexcept
{
    std::size_t k = 0;
    while (k < w.count && !(y >= w.start[k] && y < w.end[k]))
        ++k;
    w.window = static_cast<std::uint8_t>(k);
    double low = w.lower;
    double high = w.upper;
    for (std::size_t j = 0; j < w.count; ++j)
        for (const double edge : { w.start[j], w.end[j] })
        {
            if (edge <= y)
                low = std::max(low, edge);
            else
                high = std::min(high, edge);
        }
    w.spanLow = low;
    w.spanHigh = high;
    const bool found = k < w.count;
    w.playStep = found ? w.step[k] : w.wholeStep;
    w.playNote = found ? w.note[k] : w.wholeNote;
    w.playHits = found && w.hits[k] == 1 ? 1 : 0;
    const SequencerStep& step = steps[w.playStep];
    w.slide = step.slide;
    w.velocity = velocityVolts[step.velocity];
}

// Sets or clears bit t of `bits`.
void setTrackBit(std::uint16_t& bits, std::size_t t, bool set) noexcept
{
    bits = static_cast<std::uint16_t>(set ? bits | (1u << t) : bits & ~(1u << t));
}

// Track t's windows and span brought to position y, and what it plays there: kept apart from the
// per-sample path, which needs them only when y leaves the span.
[[gnu::noinline]] void placeWindows(MatrixSequencerState& s, const SequencerPattern& pattern, std::size_t t, double y,
                                    const MatrixPlayKey& key) noexcept
{
    MatrixTrackWindows& w = s.windows[t];
    if (!(w.valid == 1 && y >= w.lower && y < w.upper))
    {
        const auto i = static_cast<std::uint64_t>(std::floor(y));
        if (windowsBefore(w, i))
            advanceWindows(w, pattern, t, i, key);
        else
            w = trackWindowsAt(pattern, t, i, key);
    }
    findWindow(w, pattern.steps[t], y);
    MatrixTrackPlay& play = s.play;
    s.pitchRest.valid = 0;
    const bool empty = w.count == 0;
    play.note[t] = static_cast<float>(w.playNote - 60);
    play.velocity[t] = empty ? 0.0f : w.velocity;
    play.playhead[t] = empty ? matrix::noStep : w.playStep;
    setTrackBit(play.slides, t, w.slide == 1);
    setTrackBit(play.hits, t, !empty && w.playHits == 1);
    setTrackBit(play.empty, t, empty);
    setTrackBit(play.linked, t, (pattern.tracks[t].cvLink & 1u) != 0);
    play.playheadsPublished = 0;
}

// Every track's step as the engine's published playhead.
[[gnu::noinline]] void publishPlayheads(RackEngine& engine, std::size_t slotIndex, MatrixTrackPlay& play) noexcept
{
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
        engine.setSequencerPlayhead(slotIndex, t, play.playhead[t]);
    play.playheadsPublished = 1;
}

// Track t's position at clock position x.
double trackPosition(const SequencerPattern& pattern, std::size_t t, double x) noexcept
{
    const std::uint8_t division = pattern.tracks[t].division;
    return division <= 1 ? x : x / static_cast<double>(division);
}

// Track t brought to clock position x when x left its stretch.
void placeTrack(MatrixSequencerState& s, const SequencerPattern& pattern, std::size_t t, double x,
                const MatrixPlayKey& key) noexcept
{
    const double y = trackPosition(pattern, t, x);
    const MatrixTrackWindows& w = s.windows[t];
    if (!(w.valid == 1 && y >= w.spanLow && y < w.spanHigh))
        placeWindows(s, pattern, t, y, key);
}

// The tracks whose bits are set in `divided` (those of a longer division) brought to clock position x;
// out of line, as most patterns step every track once per tick.
[[gnu::noinline]] void placeDividedTracks(MatrixSequencerState& s, const SequencerPattern& pattern, double x, const MatrixPlayKey& key,
                                          std::uint32_t divided) noexcept
{
    for (std::uint32_t pending = divided; pending != 0; pending &= pending - 1)
        placeTrack(s, pattern, static_cast<std::size_t>(std::countr_zero(pending)), x, key);
}

// The stretch of clock positions that `count` items share (the overlap of their [lower, upper)),
// leaving out the items that `isLive` picks, whose bits it gives.
struct SharedSpan
{
    double low = -std::numeric_limits<double>::infinity();
    double high = std::numeric_limits<double>::infinity();
    std::uint32_t live = 0;
};

template <typename IsLive, typename Bounds>
SharedSpan sharedSpan(std::size_t count, IsLive isLive, Bounds bounds) noexcept
{
    SharedSpan span;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (isLive(i))
        {
            span.live |= 1u << i;
            continue;
        }
        const auto [lower, upper] = bounds(i);
        span.low = std::max(span.low, lower);
        span.high = std::min(span.high, upper);
    }
    return span;
}

// The stretch of clock positions that all tracks stepping once per tick share, and which tracks step
// more slowly.
void findCommonSpan(MatrixTrackPlay& play, const std::array<MatrixTrackWindows, sequencerTrackCount>& windows,
                    const SequencerPattern& pattern) noexcept
{
    const SharedSpan span = sharedSpan(
        sequencerTrackCount, [&](std::size_t t) { return pattern.tracks[t].division > 1; },
        [&](std::size_t t) { return std::pair { windows[t].spanLow, windows[t].spanHigh }; });
    play.commonLow = span.low;
    play.commonHigh = span.high;
    play.divided = static_cast<std::uint16_t>(span.live);
    play.commonValid = 1;
}

// Every track brought to clock position x, their shared stretch found again.
[[gnu::noinline]] void placeTracks(MatrixSequencerState& s, const SequencerPattern& pattern, double x,
                                   const MatrixPlayKey& key) noexcept
{
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
        placeTrack(s, pattern, t, x, key);
    findCommonSpan(s.play, s.windows, pattern);
}

// The slide coefficient per sample (30 ms) for the sample period.
[[gnu::noinline, gnu::cold]] void refreshGlide(MatrixSequencerState& s, float period) noexcept
{
    s.glidePeriod = period;
    s.glide = 1.0f - std::exp(-period / 0.03f);
}

// The held pitches of the tracks whose bit is set in `moving` brought toward their notes plus the
// transpose (in semitones), a lane group of tracks at a time: a sliding step glides, any other jumps.
[[gnu::noinline]] void passHeldPitches(MatrixSequencerState& s, std::uint32_t moving, float transpose, float glide) noexcept
{
    const MatrixTrackPlay& play = s.play;
    bool still = true;
    for (std::size_t t = 0; t < sequencerTrackCount; t += fast::laneCount)
    {
        using V = fast::FloatLanes;
        const fast::LaneTag<V> tag;
        const V held = fast::load(&s.heldPitch[t], tag);
        const V target = fast::divideLanes(fast::load(&play.note[t], tag) + V(transpose), V(12.0f));
        const V next = xsimd::select(laneMask(play.slides >> t, tag), held + (target - held) * V(glide), target);
        const V moved = xsimd::select(laneMask(moving >> t, tag), next, held);
        still = fast::sameLaneBits(moved, held) && still;
        fast::store(moved, &s.heldPitch[t]);
    }
    s.pitchRest = { transpose, glide, moving, static_cast<std::uint8_t>(still ? 1 : 0) };
}

// The pass above, skipped while the held pitches rest (MatrixPitchRest).
void moveHeldPitches(MatrixSequencerState& s, std::uint32_t moving, float transpose, float glide) noexcept
{
    const MatrixPitchRest& rest = s.pitchRest;
    if (rest.valid == 1 && rest.moving == moving && sameBits(rest.transpose, transpose) && sameBits(rest.glide, glide))
        return;
    passHeldPitches(s, moving, transpose, glide);
}

// The gate of a firing window at y: on for the gate length of each ratchet's share of the window.
[[gnu::noinline]] float firingGate(const MatrixTrackWindows& w, const SequencerStep& step, double y) noexcept
{
    const std::size_t k = w.window;
    const double windowLength = w.end[k] - w.start[k];
    const double ratchets = static_cast<double>(boundedCount(step.ratchet, 8));
    const double stepPhase = std::clamp((y - w.start[k]) / std::max(windowLength, 0.1), 0.0, maximumPhase);
    const double u = stepPhase * ratchets;
    return u - std::floor(u) < hundredthsOf(step.gateLength) ? gateHigh : 0.0f;
}

// The key set to the bank's revision, the playing pattern and the settings, dropping the cached
// windows and values.
[[gnu::noinline]] void rebuildPlayKey(MatrixSequencerState& s, const ModuleSlot& slot, std::uint64_t bankRevision,
                                      const SequencerPattern& pattern, std::uint8_t patternIndex,
                                      std::uint16_t fillMask, int scale, int root) noexcept
{
    MatrixPlayKey& key = s.playKey;
    const std::uint32_t moduleId = slot.moduleId;
    key.bankRevision = bankRevision;
    key.bankIndex = slot.bankIndex;
    key.patternIndex = patternIndex;
    key.fillMask = fillMask;
    key.scale = static_cast<std::uint8_t>(scale);
    key.root = static_cast<std::uint8_t>(root);
    key.moduleId = moduleId;
    bool anySolo = false;
    for (const SequencerTrackSettings& settings : pattern.tracks)
        anySolo = anySolo || (settings.solo & 1u) != 0;
    // Tracks neither muted nor left out by another track's solo.
    std::uint32_t playing = 0;
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
    {
        const SequencerTrackSettings& settings = pattern.tracks[t];
        const bool soloExcluded = anySolo && settings.solo != 1;
        playing |= (settings.mute & 1u) == 0 && !soloExcluded ? 1u << t : 0u;
    }
    key.playing = static_cast<std::uint16_t>(playing);
    key.valid = 1;
    for (MatrixTrackWindows& w : s.windows)
        w.valid = 0;
    s.play.commonValid = 0;
    for (MatrixLaneValues& v : s.laneValues)
        v.valid = 0;
    s.laneSpan.valid = 0;
}

// Brings the key up to the bank's revision, the playing pattern and the settings when any differs.
void refreshPlayKey(MatrixSequencerState& s, const ModuleSlot& slot, std::uint64_t bankRevision,
                    const SequencerPattern& pattern, std::uint8_t patternIndex, std::uint16_t fillMask, int scale,
                    int root) noexcept
{
    const MatrixPlayKey& key = s.playKey;
    if (key.valid == 1 && key.bankRevision == bankRevision && key.bankIndex == slot.bankIndex
        && key.patternIndex == patternIndex && key.fillMask == fillMask && key.scale == scale && key.root == root
        && key.moduleId == slot.moduleId)
        return;
    rebuildPlayKey(s, slot, bankRevision, pattern, patternIndex, fillMask, scale, root);
}

// The scale and root knobs rounded.
[[gnu::noinline]] void roundScaleKnobs(MatrixSequencerState& s, float scaleKnob, float rootKnob) noexcept
{
    s.scaleKnobs = { scaleKnob, rootKnob };
    s.scaleKnobsValid = 1;
    s.scale = static_cast<std::uint8_t>(roundClamped(scaleKnob, 0, 6));
    s.root = static_cast<std::uint8_t>(roundClamped(rootKnob, 0, 11));
}

// The scale and root knobs rounded again only when either moved.
void refreshScale(MatrixSequencerState& s, float scaleKnob, float rootKnob) noexcept
{
    if (s.scaleKnobsValid == 1 && sameBits(scaleKnob, s.scaleKnobs[0]) && sameBits(rootKnob, s.scaleKnobs[1]))
        return;
    roundScaleKnobs(s, scaleKnob, rootKnob);
}

// Lane L's output at clock position x, its values brought there first.
void playLane(PortSignals& out, MatrixSequencerState& s, const SequencerPattern& pattern, std::size_t lane, double x,
              std::uint32_t moduleId) noexcept
{
    // Dividing by 1 gives the position's own bits.
    const double division = laneDivision(pattern, lane);
    const double y = division == 1.0 ? x : x / division;
    MatrixLaneValues& values = s.laneValues[lane];
    if (!(values.valid == 1 && y >= values.lower && y < values.upper))
        values = laneValuesAt(pattern, lane, static_cast<std::uint64_t>(std::floor(y)), moduleId);
    out[matrix::outMod + lane].values[0] = laneVoltsAt(pattern, lane, y, values.lower, values);
}

// The stretch that the lanes stepping once per tick without slew share, and the other lanes.
void findLaneSpan(MatrixLaneSpan& span, const std::array<MatrixLaneValues, sequencerLaneCount>& values,
                  const SequencerPattern& pattern) noexcept
{
    const SharedSpan shared = sharedSpan(
        sequencerLaneCount,
        [&](std::size_t lane) { return laneDivision(pattern, lane) != 1.0 || pattern.laneSlew[lane] == 1; },
        [&](std::size_t lane) { return std::pair { values[lane].lower, values[lane].upper }; });
    span.low = shared.low;
    span.high = shared.high;
    span.live = static_cast<std::uint8_t>(shared.live);
    span.valid = 1;
}

// Every lane's output at clock position x, their shared stretch found again.
[[gnu::noinline]] void placeLanes(PortSignals& out, MatrixSequencerState& s, const SequencerPattern& pattern, double x,
                                  std::uint32_t moduleId) noexcept
{
    for (std::size_t lane = 0; lane < sequencerLaneCount; ++lane)
        playLane(out, s, pattern, lane, x, moduleId);
    findLaneSpan(s.laneSpan, s.laneValues, pattern);
}

// The outputs of the lanes whose bits are set in `live` at clock position x; out of line, as most
// patterns step their lanes once per tick without slew.
[[gnu::noinline]] void playLiveLanes(PortSignals& out, MatrixSequencerState& s, const SequencerPattern& pattern, double x,
                                     std::uint32_t moduleId, std::uint32_t live) noexcept
{
    for (std::uint32_t pending = live; pending != 0; pending &= pending - 1)
        playLane(out, s, pattern, static_cast<std::size_t>(std::countr_zero(pending)), x, moduleId);
}

// Every lane's output at clock position x: inside the lanes' shared stretch the held ones keep their
// volts and only the live ones are worked out.
void playLanes(PortSignals& out, MatrixSequencerState& s, const SequencerPattern& pattern, double x, std::uint32_t moduleId) noexcept
{
    const MatrixLaneSpan& span = s.laneSpan;
    if (!(span.valid == 1 && x >= span.low && x < span.high)) [[unlikely]]
    {
        placeLanes(out, s, pattern, x, moduleId);
        return;
    }
    for (std::size_t lane = 0; lane < sequencerLaneCount; ++lane)
        out[matrix::outMod + lane].values[0] = s.laneValues[lane].volts;
    if (span.live != 0)
        playLiveLanes(out, s, pattern, x, moduleId, span.live);
}
} // namespace

float matrixLaneVolts(const SequencerPattern& pattern, std::size_t lane, double x, std::uint32_t moduleId) noexcept
{
    const double y = x / laneDivision(pattern, lane);
    const double whole = std::floor(y);
    return laneVoltsAt(pattern, lane, y, whole, laneValuesAt(pattern, lane, static_cast<std::uint64_t>(whole), moduleId));
}

void playMatrixTracks(ModuleContext& x, MatrixSequencerState& s, const SequencerBank& bank,
                      const MatrixClockResult& clock) noexcept
{
    using namespace matrix;
    RackEngine& engine = x.engine;
    const ModuleSlot& slot = x.slot;
    const SequencerPattern& pattern = bank.patterns[clock.pattern];
    const double position = static_cast<double>(slot.sequencerTick) + slot.sequencerTickPhase;
    refreshScale(s, x.parameter(pScale), x.parameter(pRoot));
    refreshPlayKey(s, slot, engine.bankRevision(slot.bankIndex), pattern, clock.pattern, bank.fillMask, s.scale, s.root);
    const MatrixPlayKey& key = s.playKey;

    PortSignals& out = x.out;
    playLanes(out, s, pattern, position, key.moduleId);

    const float transpose = x.input(inTranspose, 0) * 12.0f + x.parameter(pTranspose);
    if (!sameBits(engine.samplePeriod(), s.glidePeriod)) [[unlikely]]
        refreshGlide(s, engine.samplePeriod());
    const float glide = s.glide;
    PolySignal& velocityOut = out[outVelocity];
    const std::uint32_t playing = clock.running ? key.playing & ~static_cast<std::uint32_t>(clock.muteMask) : 0u;

    MatrixTrackPlay& play = s.play;
    if (!(play.commonValid == 1 && position >= play.commonLow && position < play.commonHigh)) [[unlikely]]
        placeTracks(s, pattern, position, key);
    else if (play.divided != 0)
        placeDividedTracks(s, pattern, position, key, play.divided);
    // A track with a playable step takes its note unless it is linked to its gate and does not fire.
    const std::uint32_t fires = play.hits & playing;
    moveHeldPitches(s, (~static_cast<std::uint32_t>(play.linked) | fires) & ~static_cast<std::uint32_t>(play.empty),
                    transpose, glide);
    for (std::size_t t = 0; t < sequencerTrackCount; t += fast::laneCount)
        fast::store(fast::load(&play.velocity[t], fast::LaneTag<fast::FloatLanes> {}), &velocityOut.values[t]);
    for (std::size_t t = 0; t < sequencerTrackCount; ++t)
        out[outPitch + t].values[0] = s.heldPitch[t];
    if (play.playheadsPublished != 1) [[unlikely]]
        publishPlayheads(engine, x.slotIndex, play);
    // The gate outputs hold 0 until a firing track writes its own.
    for (std::uint32_t pending = fires; pending != 0; pending &= pending - 1)
    {
        const auto t = static_cast<std::size_t>(std::countr_zero(pending));
        const MatrixTrackWindows& w = s.windows[t];
        out[outGate + t].values[0] = firingGate(w, pattern.steps[t][w.playStep], trackPosition(pattern, t, position));
    }

    out[outStep].values[0] = clock.running && slot.sequencerTickPhase < 0.1 ? gateHigh : 0.0f;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
