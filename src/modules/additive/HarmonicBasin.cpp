// HARMONIC BASIN, one additive voice per channel sharing the module's spectrum cache.
#include "modules/additive/HarmonicBasin.h"

#include "dsp/OscillatorLanes.h"
#include "dsp/SimdLanes.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum BasinIn { bPitch = 0, bFm, bPartialsCv, bTiltCv, bFocusCv, bStretchCv, bSync };
enum BasinOut { bMain = 0, bOdd, bEven, bSub };
enum BasinParameter { bCoarse = 0, bFine, bPartials, bTilt, bFocus, bWidth, bStretch, bFold, bLevel };

using ChannelArray = std::array<float, polyChannelCount>;

// Per voice, the inputs but sync by the channel rule (indexed by BasinIn). Only the lanes gathered() fills are
// read, so the arrays start unset (clearing them each sample costs more than the rest of the gathering).
using BasinInputs = std::array<ChannelArray, bSync>;

// One loop for all inputs keeps a single copy of the gathering code.
BasinInputs gathered(const ModuleContext& x, std::size_t n)
{
    BasinInputs in;
#pragma GCC unroll 1
    for (std::size_t port = 0; port < in.size(); ++port)
        osc::gather(x.in[port], n, in[port]);
    return in;
}

// round(raw) limited to 1..16, halves away from zero (std::round without its library call); a
// non-number counts 1.
int partialCountOf(float raw) noexcept
{
    if (!(raw >= 1.0f))
        return 1;
    if (raw >= 16.0f)
        return 16;
    const int whole = static_cast<int>(raw);
    return whole + (raw - static_cast<float>(whole) >= 0.5f ? 1 : 0);
}

void storePartialCounts(float raw, std::int32_t* count) noexcept
{
    *count = partialCountOf(raw);
}

// partialCountOf() in each lane: maxps takes its second operand where the first is not a number.
void storePartialCounts(const fast::FloatLanes& raw, std::int32_t* count) noexcept
{
    using V = fast::FloatLanes;
    using Int = fast::Lanes<V>::Int;
    const V limited = fast::minLanes(fast::maxLanes(raw, V(1.0f)), V(16.0f));
    const Int whole = xsimd::to_int(limited);
    const auto up = xsimd::bool_cast((limited - xsimd::to_float(whole)) >= V(0.5f));
    (whole + xsimd::select(up, Int(1), Int(0))).store_unaligned(count);
}

// Per voice: the frequency, the limited TILT, FOCUS and STRETCH, the partial count (like BasinInputs, set in the
// lanes it runs only) and the sub phase's step; and the limited WIDTH and FOLD. Out of line: it runs only when an
// input, a knob or the sample rate moves.
[[gnu::noinline]] void spectrumOf(const ModuleContext& x, std::size_t n, const std::array<float, 9>& c,
                                  double sampleRate, HarmonicBasinState& state)
{
    HarmonicVoiceFields& out = state.fields;
    const BasinInputs in = gathered(x, n);
    const float tune = (c[bCoarse] + c[bFine]) / 12.0f;
    const auto maxHz = static_cast<float>(0.45 * sampleRate);
    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V octaves = fast::load(&in[bPitch][v], tag) + fast::load(&in[bFm][v], tag) * V(0.1f) + V(tune);
        // A non-number gives fast::exp2's smallest power, so the limits hold it at 1 Hz.
        fast::store(fast::clampLanes(V(middleCHz) * fast::exp2(octaves), V(1.0f), V(maxHz)), &out.frequency[v]);
        const V tilt = V(c[bTilt]) + fast::load(&in[bTiltCv][v], tag) * V(0.1f);
        const V focus = V(c[bFocus]) + fast::load(&in[bFocusCv][v], tag) * V(0.1f);
        const V stretch = V(c[bStretch]) + fast::load(&in[bStretchCv][v], tag) * V(0.02f);
        fast::store(fast::clampOrLanes(tilt, 0.0f, 1.0f, c[bTilt]), &out.tilt[v]);
        fast::store(fast::clampOrLanes(focus, 0.0f, 1.0f, c[bFocus]), &out.focus[v]);
        fast::store(fast::clampOrLanes(stretch, -0.2f, 0.2f, c[bStretch]), &out.stretch[v]);
        storePartialCounts(V(c[bPartials]) + fast::load(&in[bPartialsCv][v], tag) * V(1.5f), &out.count[v]);
    });
    // The sub oscillator runs an octave down.
    for (std::size_t v = 0; v < n; ++v)
        state.subSteps[v] = 0.5 * static_cast<double>(out.frequency[v]) / sampleRate;
    state.width = fast::clampOrLanes(c[bWidth], 0.05f, 1.0f, 0.05f);
    state.fold = fast::clampOrLanes(c[bFold], 0.0f, 1.0f, 0.0f);
}

// Whether the inputs but sync, the knobs, the voice count and the sample rate are those the kept fields came from;
// keeps these for the next sample. An input's channels are looked at a lane group at a time, up to the lanes of n
// voices, and kept those lanes apart from the last input's (so the inputs kept take few cache lines). Every
// difference gathers into one test at the end.
bool sameFieldSource(HarmonicFieldSource& source, const PortSignals& in, std::size_t n, const std::array<float, 9>& c,
                     double sampleRate)
{
    using Bits = fast::Lanes<fast::FloatLanes>::Int;
    const auto bitsOf = [](const fast::FloatLanes& v) { return xsimd::bitwise_cast<Bits>(v); };
    const auto knobs = std::bit_cast<std::array<std::uint32_t, 9>>(c);
    std::uint32_t loose = 0;
    for (std::size_t k = 0; k < knobs.size(); ++k)
        loose |= knobs[k] ^ source.knobs[k];
    std::uint64_t counts = 0;
    for (std::size_t port = bPitch; port < bSync; ++port)
        counts |= std::uint64_t { in[port].channelCount } << (8 * port);
    const bool sameCounts = counts == source.channelCounts;
    source.channelCounts = counts;
    Bits differ(0);
    const std::size_t stride = (n + fast::laneCount - 1) / fast::laneCount * fast::laneCount;
    for (std::size_t v = 0; v < n; v += fast::laneCount)
#pragma GCC unroll 1
        for (std::size_t port = bPitch; port < bSync; ++port)
        {
            const fast::FloatLanes now = fast::loadLanes(&in[port].values[v]);
            float* kept = &source.inputs[port * stride + v];
            differ = differ | (bitsOf(now) ^ bitsOf(fast::loadLanes(kept)));
            fast::storeLanes(now, kept);
        }
    const bool same = source.valid == 1 && source.voiceCount == n && source.sampleRate == sampleRate && loose == 0
                      && sameCounts && xsimd::all(differ == Bits(0));
    source.knobs = knobs;
    source.sampleRate = sampleRate;
    source.voiceCount = static_cast<std::uint32_t>(n);
    source.valid = 1;
    return same;
}

// Double lanes of phases stored as floats at `to`.
void storeTurns(const fast::DoubleLanes& phases, float* to)
{
    alignas(fast::DoubleLanes::arch_type::alignment()) double at[fast::DoubleLanes::size];
    phases.store_aligned(at);
    for (std::size_t i = 0; i < fast::DoubleLanes::size; ++i)
        to[i] = static_cast<float>(at[i]);
}

// Each voice's sub phase advanced by its step (double precision), in double lanes; returns the phases as floats.
// A step stays below 1 (the frequency stays within 1 Hz .. 0.45 x the sample rate), so taking 1 away from a phase
// past it leaves the fractional part.
ChannelArray advanceSubPhases(std::array<double, 16>& phases, const std::array<double, 16>& steps, std::size_t n)
{
    ChannelArray turns {};
    std::size_t v = 0;
#pragma GCC unroll 1
    for (; v + fast::DoubleLanes::size <= n; v += fast::DoubleLanes::size)
    {
        const fast::DoubleLanes p =
            fast::DoubleLanes::load_unaligned(&phases[v]) + fast::DoubleLanes::load_unaligned(&steps[v]);
        const fast::DoubleLanes wrapped = xsimd::select(p >= fast::DoubleLanes(1.0), p - fast::DoubleLanes(1.0), p);
        wrapped.store_unaligned(&phases[v]);
        storeTurns(wrapped, &turns[v]);
    }
    for (; v < n; ++v)
    {
        phases[v] = osc::advancePhase(phases[v], steps[v]);
        turns[v] = static_cast<float>(phases[v]);
    }
    return turns;
}

// How many of the amplitudes are above 0.
std::uint8_t countAbove0(const std::array<float, 16>& amplitudes) noexcept
{
    return static_cast<std::uint8_t>(std::count_if(amplitudes.begin(), amplitudes.end(), [](float a) { return a > 0.0f; }));
}

// Restarts the partial and sub phases of each of voices v..v+laneCount-1 (below n) whose sync rises to 1 V. Out of
// line, as it runs only at a rise.
[[gnu::noinline]] void restartRisen(HarmonicBasinState& state, const ChannelArray& sync, std::size_t v, std::size_t n)
{
    for (std::size_t u = v; u < std::min(n, v + fast::laneCount); ++u)
        if (sync[u] >= 1.0f && state.previousSync[u] < 1.0f)
        {
            harmonicRestart(state.voices, state.cache, u);
            state.subPhases[u] = 0.0;
        }
}

// Restarts the phases of each of voices 0..n-1 whose sync rises to 1 V, and keeps the sync values; the voices of a
// lane group are looked at one by one only when one of them rises.
void syncVoices(HarmonicBasinState& state, const ChannelArray& sync, std::size_t n)
{
    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V now = fast::load(&sync[v], tag);
        const V before = fast::load(&state.previousSync[v], tag);
        if (fast::anyLane((now >= V(1.0f)) & (before < V(1.0f))))
            restartRisen(state, sync, v, n);
        fast::store(fast::withinChannels(now, before, v, n), &state.previousSync[v]);
    });
}

// Outputs: 0 V when not finite, else limited to +-10 V.
constexpr float outputLimit = 10.0f;

// The reading but the sync: the voice fields and knobs, and voice 0's amplitudes and crossfade.
[[gnu::noinline]] void keepReading(HarmonicReading& r, const HarmonicBasinState& state, std::size_t n, float width,
                                   float fold, float sampleRate)
{
    const HarmonicVoice& first = state.voices[0];
    const HarmonicVoiceFields& voice = state.fields;
    r.frequency = voice.frequency[0];
    r.tilt = voice.tilt[0];
    r.focus = voice.focus[0];
    r.width = width;
    r.stretch = voice.stretch[0];
    r.fold = fold;
    r.level = state.controls.values[bLevel];
    r.sampleRate = sampleRate;
    r.partials = first.amplitudes.all;
    r.voiceCount = static_cast<std::uint8_t>(n);
    r.partialCount = static_cast<std::uint8_t>(voice.count[0]);
    r.activePartialCount = countAbove0(first.amplitudes.all);
    r.crossfading = first.fadeRemaining > 0;
    r.valid = true;
}

} // namespace

void processHarmonicBasin(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, bPitch, bFm, bPartialsCv, bTiltCv, bFocusCv, bStretchCv, bSync);
    setChannels(x.out, bMain, 4, n);
    HarmonicBasinState& state = x.slot.state<HarmonicBasinState>();
    const int ramp = x.engine.rampLength();
    state.controls.advance(x.slot.parameters, ramp);
    const auto& c = state.controls.values;

    const double sampleRate = x.engine.sampleRate();
    const float period = x.engine.samplePeriod();
    const float g = 5.0f * c[bLevel];
    const HarmonicSine& sine = x.engine.harmonicSine();

    ChannelArray sync;
    osc::gather(x.in[bSync], n, sync);
    syncVoices(state, sync, n);
    const bool unchanged = sameFieldSource(state.source, x.in, n, c, sampleRate);
    if (!unchanged)
        spectrumOf(x, n, c, sampleRate, state);
    const float width = state.width;
    const float fold = state.fold;
    const HarmonicVoiceFields& voice = state.fields;

    const ChannelArray subTurns = advanceSubPhases(state.subPhases, state.subSteps, n);
    HarmonicSettings settings;
    settings.width = width;
    settings.fold = fold;
    settings.level = c[bLevel];
    settings.sampleRate = static_cast<float>(sampleRate);
    // A bank settled as the sample begins stays so while the fields hold (a fade that ends leaves one settled after
    // it).
    const bool settledBefore = state.cache.bank == harmonicBankSettled;
    HarmonicSums sums;
    if (n == 1)
    {
        settings.frequency = voice.frequency[0];
        settings.tilt = voice.tilt[0];
        settings.focus = voice.focus[0];
        settings.stretch = voice.stretch[0];
        harmonicPhasesBack(state.voices, state.cache);
        const auto one = state.voices[0].next(settings, voice.count[0], period, ramp, state.cache, &sine);
        sums.main[0] = one[0];
        sums.odd[0] = one[1];
        sums.even[0] = one[2];
    }
    else
    {
        // The voices' own fields come already finite and within their limits.
        harmonicSums(state.voices, settings, voice, n, period, ramp, state.cache, &sine, sums, unchanged);
    }

    fast::forChannelLanes(n, [&](std::size_t v, auto tag) {
        using V = typename decltype(tag)::type;
        const V m = fast::load(&sums.main[v], tag);
        const V folded = fast::sin(fast::divideLanes(fast::clampLanes(m, V(-1.0f), V(1.0f)) * V(1.0f + 6.0f * fold)
                                                         * V(std::numbers::pi_v<float>),
                                                     V(2.0f)));
        const V sub = fast::sinTurns(fast::load(&subTurns[v], tag));
        fast::store(fast::clampFiniteLanes(V(g) * (m + (folded - m) * V(fold)), outputLimit), &x.out[bMain].values[v]);
        fast::store(fast::clampFiniteLanes(V(g) * fast::load(&sums.odd[v], tag), outputLimit), &x.out[bOdd].values[v]);
        fast::store(fast::clampFiniteLanes(V(g) * fast::load(&sums.even[v], tag), outputLimit), &x.out[bEven].values[v]);
        fast::store(fast::clampFiniteLanes(V(g) * sub, outputLimit), &x.out[bSub].values[v]);
    });
    clearLanesPast(x.out, bMain, 4, n);

    x.engine.setDisplayValue(x.slotIndex, voice.frequency[0]);
    HarmonicReading& r = x.slot.reading<HarmonicReading>();
    // A settled bank's voices and unchanged fields leave the reading as the last sample wrote it.
    if (!(unchanged && n > 1 && settledBefore))
        keepReading(r, state, n, width, fold, static_cast<float>(sampleRate));
    r.syncHigh = state.previousSync[0] >= 1.0f;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
