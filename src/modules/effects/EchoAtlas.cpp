// ECHO ATLAS per-sample processing. Rings A/B hold the delay, C/D the captured loop; delay
// distances are in samples and reads are linear; the wow sines are taken in double lanes and the
// curves of the tone and drive controls once per change. Results are volts limited to +-20.
#include "modules/effects/EchoAtlas.h"

#include "dsp/ExactSineLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::detail
{
namespace
{

constexpr double twoPi = 6.283185307179586;
constexpr std::array<double, 8> clockMultipliers{0.25, 0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 8.0};
constexpr std::array<double, 4> leftPan{0.85, 0.35, 0.85, 0.35};
constexpr std::array<double, 4> rightPan{0.35, 0.85, 0.35, 0.85};

// Parameter indices. Heads 1 to 4 occupy 8 to 11, read as pHead1 + h, hence the jump to 12. The
// clock division and the freeze switch are read unsmoothed, as a ramp would pass through values in
// between.
enum : std::size_t
{
    pTime,
    pFeedback,
    pTone,
    pDrive,
    pWow,
    pRate,
    pCrossfeed,
    pMix,
    pHead1,
    pSpacing = 12,
    pTimeCvDepth,
    pClockDivision,
    pFreeze
};

enum : std::size_t
{
    inLeft,
    inRight,
    inTimeCv,
    inFeedbackCv,
    inMixCv,
    inClock,
    inFreeze,
    inClear
};

// Loop distance of a head: the captured ratio's offset into the loop, moving with the position.
std::size_t loopDistance(double ratio, std::uint64_t length, std::uint64_t position) noexcept
{
    // loopLength is 0 until the first capture, and the remainders below would divide by zero.
    if (length < 1)
        return 1;
    const auto n = static_cast<std::int64_t>(length);
    const auto offset = static_cast<std::int64_t>(std::llround(ratio * static_cast<double>(length)));
    // The loop rings stand still during a hold, so the distance must shrink as the position grows
    // for the audio to run forward. With length 4 and ratio 1.0, positions 0 to 3 give distances
    // 4, 3, 2, 1; ratio 0.25 gives 1, 4, 3, 2.
    std::int64_t k = (offset % n + n) % n + n - 1 - static_cast<std::int64_t>(position % length);
    k = (k % n + n) % n;
    return static_cast<std::size_t>(k) + 1;
}

} // namespace

std::size_t echoRingLength(double sampleRate) noexcept
{
    return static_cast<std::size_t>(std::ceil(2.1 * sampleRate)) + 8;
}

// Takes header.values as already smoothed for this sample. The heads and the feedback read the
// delay rings before step 9 writes, so distance 1 is the previous sample.
std::array<float, 8> runEchoAtlas(EchoSlot& slot, const std::array<float, 32>& parameters,
                                  const std::array<float, 8>& in, double sr) noexcept
{
    EchoState& st = slot.state;
    EffectRing& ringA = slot.rings[0];
    EffectRing& ringB = slot.rings[1];
    EffectRing& ringC = slot.rings[2];
    EffectRing& ringD = slot.rings[3];
    const auto& v = slot.header.values;
    const double inL = in[inLeft];
    const double inR = in[inRight];
    // A linear read also touches the next older sample, so the limit stays below the ring length.
    // It is taken from ring A and used for B too, which relies on equal lengths.
    const double ringLimit = static_cast<double>(ringA.length) - 3.0;

    // 1. Clock: a period between 0.01 and 8 s syncs the time; 8 s without an edge unsyncs.
    st.samplesSinceEdge += 1.0;
    if (armedEdge(st.clockArmed, in[inClock]))
    {
        // The first edge only starts the count. An edge that comes too early restarts the count
        // but leaves the old period in place.
        if (st.clockSeen && st.samplesSinceEdge > 0.01 * sr && st.samplesSinceEdge < 8.0 * sr)
            st.clockPeriod = st.samplesSinceEdge;
        st.samplesSinceEdge = 0.0;
        st.clockSeen = true;
    }
    if (st.samplesSinceEdge > 8.0 * sr)
    {
        st.clockPeriod = 0.0;
        st.clockSeen = false;
    }

    // 2. Time target; the delay time glides at one second per second.
    const bool synced = st.clockPeriod > 0.0;
    const auto division = static_cast<std::size_t>(roundedSelector(parameters[pClockDivision], 0, 7));
    const double multiplier = clockMultipliers[division];
    const double base = synced ? st.clockPeriod / sr * multiplier : static_cast<double>(v[pTime]);
    double target = base + static_cast<double>(v[pTimeCvDepth]) * in[inTimeCv];
    // Written as a negation so that NaN counts as outside too.
    const bool targetOutside = !(target >= 0.02 && target <= 2.0);
    target = std::isfinite(target) ? std::clamp(target, 0.02, 2.0) : 0.375;
    // The first sample jumps to the target; later ones move at most 1/sr seconds, so going from
    // 0.5 s to 1 s takes half a second.
    if (!st.started)
        st.delayTime = target;
    else
        st.delayTime += std::clamp(target - st.delayTime, -1.0 / sr, 1.0 / sr);

    // 3. Wow.
    st.wowPhase += std::clamp(static_cast<double>(v[pRate]), 0.02, 5.0) / sr;
    if (st.wowPhase >= 1.0)
        st.wowPhase -= 1.0;

    // 4. Feedback and mix with their CVs.
    const double feedback = std::clamp(static_cast<double>(v[pFeedback]) + 0.05 * in[inFeedbackCv], 0.0, 1.05);
    const double mix = std::clamp(static_cast<double>(v[pMix]) + 0.1 * in[inMixCv], 0.0, 1.0);

    // 5. Hold: a rising request captures the last delay's worth of audio as the loop.
    const double spacing = v[pSpacing];
    // Spacing 0 gives even heads at 0.25, 0.5, 0.75 and 1; spacing 1 pulls the middle two to 0.375
    // and 0.625.
    const std::array<double, 4> liveRatios{0.25, 0.5 - 0.125 * spacing, 0.75 - 0.125 * spacing, 1.0};
    const bool request = in[inFreeze] >= 1.0f || parameters[pFreeze] >= 0.5f;
    if (request && !st.freezeHeld)
    {
        st.holdActive = true;
        st.loopPosition = 0;
        const auto span = static_cast<std::uint64_t>(std::llround(sr * st.delayTime));
        // The loop can't be longer than what ring C has recorded: at 48 kHz, 4800 recorded samples
        // and a 0.375 s delay (18000) give a loop of 4800. Disarming the capture below keeps that
        // audio from being overwritten.
        st.loopLength = std::max<std::uint64_t>(4, std::min<std::uint64_t>(ringC.fill, span));
        st.capturedRatios = liveRatios;
        st.captureArmed = false;
    }
    if (!request)
        st.holdActive = false;
    st.freezeHeld = request;

    // 6. Clear: 5 ms fade out, memory emptied, 5 ms fade in.
    advanceClearFade(st.clearState, st.clearGain, armedEdge(st.clearArmed, in[inClear]), sr, [&]() noexcept {
        for (auto& ring : slot.rings)
            ring.clear();
        st.loopPosition = 0;
        st.toneLowpass = {};
        st.previousLowpass = {};
        st.dcBlocker = {};
        st.loopLength = 4;
    });

    // 7. Loop crossfade (10 ms); once faded out the loop rings record again.
    const double fadeStep = 1.0 / (0.01 * sr);
    st.loopCrossfade = st.holdActive ? std::min(1.0, st.loopCrossfade + fadeStep)
                                     : std::max(0.0, st.loopCrossfade - fadeStep);
    // The exact comparison works because the max above lands on 0.0. Clearing once on re-arming
    // makes the fill count only unbroken new audio, so the next loop can't contain old material.
    if (!st.holdActive && st.loopCrossfade == 0.0 && !st.captureArmed)
    {
        ringC.clear();
        ringD.clear();
        st.captureArmed = true;
    }

    // 8. Heads.
    const double delaySamples = sr * st.delayTime;
    const double wowDepth = static_cast<double>(v[pWow]) * 0.001 * sr;
    // The right side runs a quarter turn ahead of the left.
    alignas(16) std::array<double, 2> wow{st.wowPhase, st.wowPhase + 0.25};
    osc::sinTurnsDouble(fast::DoubleLanes::load_aligned(wow.data())).store_aligned(wow.data());
    const double wowL = wow[0] * wowDepth;
    const double wowR = wow[1] * wowDepth;
    const double x = st.loopCrossfade;
    double levelSum = 0.0;
    for (std::size_t h = 0; h < 4; ++h)
        levelSum += v[pHead1 + h];
    // Levels that sum above 1 are scaled down, but a smaller sum isn't boosted.
    const double divisor = std::max(1.0, levelSum);
    std::array<double, 4> headL{};
    std::array<double, 4> headR{};
    double echoL = 0.0;
    double echoR = 0.0;
    for (std::size_t h = 0; h < 4; ++h)
    {
        const double liveDistance = liveRatios[h] * delaySamples;
        const double dL = limitDistance(std::min(wowL + liveDistance, 2.02 * sr), 1.0, ringLimit);
        const double dR = limitDistance(std::min(wowR + liveDistance, 2.02 * sr), 1.0, ringLimit);
        const double liveL = ringA.readLinear(dL);
        const double liveR = ringB.readLinear(dR);
        const std::size_t k = loopDistance(st.capturedRatios[h], st.loopLength, st.loopPosition);
        const double loopL = ringC.read(k);
        const double loopR = ringD.read(k);
        headL[h] = x * loopL + (1.0 - x) * liveL;
        headR[h] = x * loopR + (1.0 - x) * liveR;
        const double g = v[pHead1 + h];
        echoL += headL[h] * g * leftPan[h] * 1.25 / divisor;
        echoR += headR[h] * g * rightPan[h] * 1.25 / divisor;
    }
    // The position also moves on during the fade out, so the loop keeps playing beneath it.
    if ((st.holdActive || st.loopCrossfade > 0.0) && st.loopLength > 0)
        st.loopPosition = (st.loopPosition + 1) % st.loopLength;

    // 9. Feedback path: crossfeed, tone lowpass, 18 Hz DC blocker, drive, write.
    double tone = v[pTone];
    tone = tone < 100.0 ? 100.0 : std::min(tone, 0.42 * sr);
    const double c = st.toneCoefficient.of(tone, [sr](double hz) { return std::exp(-twoPi * hz / sr); });
    const double r = st.dcCoefficient.of(sr, [](double rate) { return std::exp(-113.09733552923255 / rate); });
    // Feedback is taken at the full delay time, without wow, and from the live rings even during a
    // hold.
    const double fbDistance = limitDistance(delaySamples, 1.0, ringLimit);
    const double fbL = ringA.readLinear(fbDistance);
    const double fbR = ringB.readLinear(fbDistance);
    const double crossfeed = v[pCrossfeed];
    const double drive = std::clamp(static_cast<double>(v[pDrive]), 0.0, 1.0);
    const double k = 1.0 + 6.0 * drive;
    const double tanhK = st.driveTanh.of(k, [](double factor) { return std::tanh(factor); });
    const std::array<double, 2> feedIn{crossfeed * fbR + (1.0 - crossfeed) * fbL,
                                       crossfeed * fbL + (1.0 - crossfeed) * fbR};
    const std::array<double, 2> dry{inL, inR};
    for (std::size_t side = 0; side < 2; ++side)
    {
        double& lp = st.toneLowpass[side];
        lp += (feedIn[side] - lp) * (1.0 - c);
        double hp = (lp - st.previousLowpass[side]) + r * st.dcBlocker[side];
        // Flushes a decaying tail to zero before it reaches slow denormal values.
        if (std::fabs(hp) < 1e-24)
            hp = 0.0;
        st.dcBlocker[side] = hp;
        st.previousLowpass[side] = lp;
        const double s = dry[side] + hp * feedback;
        // Dividing by tanh k pins 5 V to 5 V at any drive, while smaller signals gain level. k is
        // at least 1, so the divisor is never zero.
        double y = drive * 5.0 * std::tanh(k * s / 5.0) / tanhK + (1.0 - drive) * s;
        // A non-finite value in the ring would come back through the feedback.
        if (!std::isfinite(y))
            y = 0.0;
        if (std::fabs(y) > 12.0)
            slot.header.flags |= 1u << 2;
        const auto written = static_cast<float>(std::clamp(y, -12.0, 12.0));
        (side == 0 ? ringA : ringB).write(written);
        // The loop rings receive the same samples as the delay rings, so at capture equal
        // distances hold equal audio and the crossfade lines up.
        if (st.captureArmed)
            (side == 0 ? ringC : ringD).write(written);
    }

    // 10. Results.
    const double gain = st.clearGain;
    std::array<float, 8> out{};
    // The clear gain acts on the wet part only; the dry signal passes on during a clear.
    out[0] = limit20(inL * (1.0 - mix) + echoL * mix * gain);
    out[1] = limit20(inR * (1.0 - mix) + echoR * mix * gain);
    out[2] = limit20(echoL * gain);
    out[3] = limit20(echoR * gain);
    // Head outputs are the mean of both sides times the level, without pan or divisor.
    for (std::size_t h = 0; h < 4; ++h)
        out[4 + h] = limit20(v[pHead1 + h] * (headL[h] + headR[h]) / 2.0 * gain);

    // 11. Flags (bit 2 is kept through the block).
    std::uint32_t flags = slot.header.flags & (1u << 2);
    if (st.holdActive)
        flags |= 1u << 0;
    if (synced)
        flags |= 1u << 1;
    if (ringC.fill >= static_cast<std::size_t>(delaySamples))
        flags |= 1u << 3;
    if (st.clearState != 0)
        flags |= 1u << 4;
    if (targetOutside)
        flags |= 1u << 5;
    slot.header.flags = flags;

    // 12. Reading fields.
    auto& f = slot.header.readingFields;
    // During a hold the loop length replaces the delay time, and the head times below follow it:
    // 0.375 s at ratio 0.25 reads 93.75 ms.
    const double shownTime = st.holdActive ? static_cast<double>(st.loopLength) / sr : st.delayTime;
    f[0] = static_cast<float>(shownTime);
    f[1] = static_cast<float>(feedback);
    f[2] = static_cast<float>(tone);
    f[3] = static_cast<float>(mix);
    for (std::size_t h = 0; h < 4; ++h)
    {
        const double ratio = st.holdActive ? st.capturedRatios[h] : liveRatios[h];
        f[4 + h] = static_cast<float>(ratio * static_cast<double>(f[0]) * 1000.0);
    }
    f[8] = out[2];
    f[9] = out[3];
    // Clock tempo per minute, before the division: 24000 samples at 48 kHz read 120.
    f[10] = synced ? static_cast<float>(60.0 * sr / st.clockPeriod) : 0.0f;
    f[11] = v[pWow];
    f[12] = static_cast<float>(static_cast<double>(ringC.fill) / sr);
    f[13] = static_cast<float>(st.loopCrossfade);

    st.started = true;
    return out;
}

} // namespace kelto::morva::detail
