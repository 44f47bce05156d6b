// IMPULSE TERRAIN, one struck voice per channel: strikes, contours and chokes voice by voice; the
// smoothing, pitch, phases, wave and outputs in vector lanes across the voices.
#include "modules/percussion/ImpulseTerrain.h"

#include "dsp/CompilerHints.h"
#include "dsp/SameBits.h"
#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"
#include "modules/functions/ContourShaping.h"
#include "modules/percussion/ImpulseTerrainLanes.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

using namespace terrain;

namespace
{
// The order is the port number that x.input and x.in are indexed with.
enum TerrainIn { iTrigger = 0, iPitch, iAccent, iChoke, iXCv, iYCv, iAmpTimeCv, iToneTimeCv, iMotionCv };
// END stays last: outputVoices fills the five before it and clearLanesPast clears just those five,
// while runContours writes END.
enum TerrainOut { oLeft = 0, oRight, oRaw, oAmp, oTone, oEnd };
enum TerrainParameter
{
    // Each entry indexes the 18 control values, so the order and the count must match them.
    pFrequency = 0, pFine, pX, pY, pAmpTime, pAmpRise, pAmpCurve, pToneTime, pToneCurve, pMotion,
    pXDepth, pYDepth, pTravel, pWidth, pSweep, pAccent, pLevel, pMode
};

float finiteOr(float v, float fallback) noexcept { return std::isfinite(v) ? v : fallback; }
// Infinity reads as 0, not 1, because the finite test comes before the clamp; NaN would pass
// through std::clamp alone.
float unit(float v) noexcept { return std::clamp(finiteOr(v, 0.0f), 0.0f, 1.0f); }

// f(argument), worked out again only when the argument's bits change.
template <typename Function>
float cached(float argument, float& lastArgument, float& lastResult, Function f) noexcept
{
    // Comparing bits lets a repeated NaN count as unchanged, which == would not. The stored pair
    // must start as a true argument and result, as the state's 0 V and factor 1 do.
    if (!sameBits(argument, lastArgument))
    {
        lastArgument = argument;
        lastResult = f(argument);
    }
    return lastResult;
}

// The phase is put at 1 so that a stopped contour reads as finished, not as about to begin.
void stopContour(TerrainContour& contour) noexcept
{
    contour = TerrainContour {};
    contour.phase = 1.0;
}

// What one sample of the module reads besides the voices.
struct TerrainSettings
{
    // Both references point into the module's state and the engine, so the settings last for one
    // process call.
    const std::array<float, 18>& c;
    const DerivedConstants& constants;
    double sampleRate;
    int mode;
    std::size_t n;
};

// The mode knob rounded to 0..2 (a non-finite value as 0).
int modeOf(float knob) noexcept
{
    // 0.49 gives 0, 1.49 gives 1 and 1.5 gives 2. Mode 1 strikes again whenever the amp contour is
    // idle; mode 2 opens the drone gain and lets the accent follow its input live.
    const float m = finiteOr(knob, 0.0f);
    return m < 0.5f ? 0 : (m < 1.5f ? 1 : 2);
}

// Rising edges, chokes and strikes of the voices below n.
void strikeVoices(ModuleContext& x, ImpulseTerrainState& s, const TerrainSettings& k, const TerrainSample& sample) noexcept
{
    for (std::size_t v = 0; v < k.n; ++v)
    {
        const float t = sample.trigger[v];
        const float kIn = sample.choke[v];
        const bool triggerEdge = t >= 1.0f && s.previousTrigger[v] < 1.0f;
        // A choke edge starts the countdown only on a voice with a contour running or some drone
        // left, so choking an idle voice gives no END pulse.
        if (kIn >= 1.0f && s.previousChoke[v] < 1.0f
            && (s.amp[v].active != 0 || s.tone[v].active != 0 || s.droneGain[v] > 0.0f))
            s.chokeCountdown[v] = k.constants.pulse3ms;
        // Stored even while a choke blocks the strike, so a trigger edge that arrives then is
        // dropped, not played late.
        s.previousTrigger[v] = t;
        s.previousChoke[v] = kIn;
        if (kIn < 1.0f && s.chokeCountdown[v] == 0 && (triggerEdge || (k.mode == 1 && s.amp[v].active == 0)))
        {
            // Only a silent voice restarts its phase and DC blockers; doing so under a sounding
            // one would make the wave jump.
            if (s.amp[v].active == 0 && s.droneGain[v] < 0.0001f)
            {
                s.phase[v] = 0.0;
                s.midIn[v] = s.sideIn[v] = s.midOut[v] = s.sideOut[v] = 0.0f;
            }
            // 0.1 a volt: a knob at 0.5 with 3 V gives 0.8, held until the next strike.
            s.latchedAccent[v] = unit(k.c[pAccent] + finiteOr(x.input(iAccent, v), 0.0f) * 0.1f);
            s.amp[v].start(k.sampleRate);
            s.tone[v].start(k.sampleRate);
        }
    }
}

// The smoothed accent, level, terrain position, motion and width of channels c.., and their drone and
// choke gains one step on.
template <typename V>
void smoothVoices(const ModuleContext& x, ImpulseTerrainState& s, const TerrainSettings& k, const TerrainSample& sample,
                  std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto& p = k.c;
    const V smoothing(k.constants.smoothing1ms);
    const auto cv = [&](std::size_t port) MORVA_ALWAYS_INLINE {
        return osc::finiteLanes(fast::loadInput(x.in, port, c, tag));
    };
    // Lanes at or past n keep their stored value, so a partly filled lane group leaves the state
    // of unused channels alone.
    const auto settle = [&](TerrainVoiceArray<float>& field, V fresh) MORVA_ALWAYS_INLINE {
        fast::store(fast::withinChannels(fresh, fast::load(&field[c], tag), c, k.n), &field[c]);
    };
    // One-pole step: with a smoothing of 0.02, a move from 0 to 1 gives 0.02, then 0.0396.
    const auto glide = [&](TerrainVoiceArray<float>& field, V target) MORVA_ALWAYS_INLINE {
        const V old = fast::load(&field[c], tag);
        settle(field, old + (target - old) * smoothing);
    };
    const V liveAccent = unitLanes(V(p[pAccent]) + cv(iAccent) * V(0.1f));
    glide(s.accent, k.mode == 2 ? liveAccent : fast::load(&s.latchedAccent[c], tag));
    glide(s.level, V(unit(p[pLevel])));
    glide(s.x, unitLanes(V(p[pX]) + cv(iXCv) * V(0.1f)));
    glide(s.y, unitLanes(V(p[pY]) + cv(iYCv) * V(0.1f)));
    const V motion = V(p[pMotion]) + cv(iMotionCv) * V(0.2f);
    // The difference is 0 only for finite values. The CV is finite already, so this catches a
    // non-finite knob and reads it as 0.
    const V finiteMotion = L::select(motion - motion == V(0.0f), motion, V(finiteOr(p[pMotion], 0.0f)));
    glide(s.motion, fast::clampLanes(finiteMotion, V(-1.0f), V(1.0f)));
    const V oldWidth = fast::load(&s.width[c], tag);
    const V width = oldWidth + (V(unit(p[pWidth])) - oldWidth) * smoothing;
    // The glide only creeps towards 0, so with the knob at 0 the last trace is cut off, leaving
    // left and right equal.
    settle(s.width, p[pWidth] == 0.0f ? L::select(width < V(0.00001f), V(0.0f), width) : width);
    const V drone = fast::load(&s.droneGain[c], tag);
    settle(s.droneGain, towardsLanes(drone, V(k.mode == 2 ? 1.0f : 0.0f), k.constants.rampStep2ms));
    const auto chokeHeld = fast::load(&sample.choke[c], tag) >= V(1.0f);
    // The countdown keeps the gain falling after a short choke pulse has gone low; a held choke
    // keeps it at 0 once the countdown is over.
    const auto choked = chokingLanes(s.chokeCountdown, c, tag) | chokeHeld;
    settle(s.chokeGain, towardsLanes(fast::load(&s.chokeGain[c], tag), L::select(choked, V(0.0f), V(1.0f)),
                                    k.constants.reciprocalPulse3ms));
}

// The contours, choke countdowns and end pulses of the voices below n; the contours' values into the sample
// (0 in the spare lanes). A voice with neither a contour nor a countdown running has nothing to change.
void runContours(ModuleContext& x, ImpulseTerrainState& s, const TerrainSettings& k, TerrainSample& sample) noexcept
{
    const auto& p = k.c;
    for (std::size_t v = 0; v < k.n; ++v)
    {
        // A contour's time is read only while it runs; non-finite inputs read as 0 V.
        const auto contourTime = [&](const TerrainContour& contour, float time, std::size_t cv, float& lastCv,
                                     float& lastFactor) MORVA_ALWAYS_INLINE
        {
            // An idle contour needs no time, so its CV and the cached power are left untouched.
            if (contour.active == 0)
                return 0.0f;
            const float in = finiteOr(x.input(cv, v), 0.0f);
            const float factor = cached(std::clamp(in, -10.0f, 10.0f), lastCv, lastFactor, timeFactor);
            return std::clamp(time * factor, 0.001f, 120.0f);
        };
        TerrainContour& amp = s.amp[v];
        TerrainContour& tone = s.tone[v];
        // The end countdown is part of the test because an END pulse outlasts the contour that
        // caused it.
        if ((amp.active | tone.active) == 0 && s.chokeCountdown[v] == 0 && s.endCountdown[v] == 0)
        {
            sample.amp[v] = sample.tone[v] = 0.0f;
            x.out[oEnd].values[v] = 0.0f;
            continue;
        }
        const float ampTime = contourTime(amp, p[pAmpTime], iAmpTimeCv, s.ampTimeCv[v], s.ampTimeFactor[v]);
        const float toneTime = contourTime(tone, p[pToneTime], iToneTimeCv, s.toneTimeCv[v], s.toneTimeFactor[v]);
        const bool ended = amp.advance(ampTime, p[pAmpRise], s.controls.ampCurveExponent, k.sampleRate);
        // Motion of -1..1 gives a rise of 0.04..0.2; publishReadings repeats this formula and must
        // change with it.
        tone.advance(toneTime, 0.12f + 0.08f * s.motion[v], s.controls.toneCurveExponent, k.sampleRate);
        // An amp contour that ends during a choke gives no pulse of its own; the end of the choke
        // sends it.
        if (ended && s.chokeCountdown[v] == 0)
            s.endCountdown[v] = k.constants.pulse1ms;

        // A countdown of 3 stops the contours on the third sample. This comes before the values
        // are copied to the sample, so they are those of the stopped contours. The drone gain is
        // not touched, so a drone returns once the choke is released.
        if (s.chokeCountdown[v] > 0 && --s.chokeCountdown[v] == 0)
        {
            stopContour(amp);
            stopContour(tone);
            s.chokeGain[v] = 0.0f;
            s.endCountdown[v] = k.constants.pulse1ms;
        }
        sample.amp[v] = amp.value;
        sample.tone[v] = tone.value;
        // Written before the count drops, so a countdown of 2 gives 10 V, 10 V, then 0 V.
        x.out[oEnd].values[v] = s.endCountdown[v] > 0 ? 10.0f : 0.0f;
        if (s.endCountdown[v] > 0)
            --s.endCountdown[v];
    }
    // The lane loops read whole groups, so the lanes past n must hold defined values.
    fast::clearChannelsPast(sample.amp.data(), k.n);
    fast::clearChannelsPast(sample.tone.data(), k.n);
}

// Channels c..: the terrain position, pitch, phases, band-limit levels and where the bank is read.
template <typename V>
void pitchVoices(ModuleContext& x, ImpulseTerrainState& s, const TerrainSettings& k, TerrainSample& sample,
                 std::size_t c, fast::LaneTag<V> tag) noexcept
{
    using L = fast::Lanes<V>;
    const auto& p = k.c;
    const auto rate = static_cast<float>(k.sampleRate);
    const V a = fast::load(&sample.amp[c], tag);
    const V tv = fast::load(&sample.tone[c], tag);
    const V ga = fast::load(&s.accent[c], tag);
    const V motion = fast::load(&s.motion[c], tag);
    fast::store(fast::clampLanes(fast::load(&s.x[c], tag) + V(p[pXDepth]) * tv * ga, V(0.0f), V(1.0f)), &sample.x[c]);
    // Motion picks what moves Y: 0 follows the tone contour, 1 the amp contour, and -1 mirrors the
    // amp about the tone. With tone 0.4 and amp 0.6 these give 0.4, 0.6 and 0.2.
    fast::store(fast::clampLanes(fast::load(&s.y[c], tag) + V(p[pYDepth]) * (tv + (a - tv) * motion) * ga, V(0.0f), V(1.0f)),
                &sample.y[c]);

    const V pitch = fast::clampLanes(osc::finiteLanes(fast::loadInput(x.in, iPitch, c, tag)), V(-12.0f), V(12.0f));
    // Everything is summed in octaves: 1 a volt, fine in cents, sweep in semitones. A sweep of 24
    // at full accent and contour adds 2 octaves.
    const V octaves = pitch + V(p[pFine] / 1200.0f) + fast::divideLanes(ga * a * V(p[pSweep]), V(12.0f));
    V f = V(p[pFrequency]) * recallExp2(octaves, s.octaves, s.pitchRatio, c, k.n);
    // NaN becomes 1 Hz. The lower limit also keeps the division for the budget away from 0.
    f = L::select(f != f, V(1.0f), fast::clampLanes(f, V(1.0f), V(0.4f * rate)));
    fast::store(f, &sample.frequency[c]);

    // The offset stays within 0.125..0.375: with travel and motion at 1, a tone value of 0 gives
    // 0.125 and 1 gives 0.375.
    const V offset = V(0.25f) + (V(2.0f) * tv - V(1.0f)) * V(0.125f) * V(unit(p[pTravel])) * motion;
    advancePhases(f, offset, k.sampleRate, s.phase.data(), sample, c);
    // Copies only channels below n: with 5 channels and lanes of 8, five phases are written back.
    std::copy_n(&sample.position[c], std::min(k.n - c, laneWidth(tag)), &s.phase[c]);
    const V previousOffset = fast::load(&s.previousOffset[c], tag);
    // The mirrored phase is offset - phase, so a moving offset changes its speed. At 48000 Hz, an
    // offset rising by 0.001 a sample takes 48 Hz off 440, giving 392. The old offset must be
    // loaded before the new one is stored.
    const V f2 = magnitude(f - (offset - previousOffset) * V(rate));
    fast::store(fast::withinChannels(offset, previousOffset, c, k.n), &s.previousOffset[c]);

    // The faster of the two reads sets the band limit for both. At 48000 Hz and 440 Hz the budget
    // is 21600 / 440, about 49.1, or 5.62 octaves; less 1 that is level 4 mixed 0.62 towards level
    // 5.
    const V budget = fast::divideLanes(V(0.45f * rate), L::select(f < f2, f2, f));
    // A fast-moving offset can push the budget below 1; limiting it keeps the logarithm at 0 or
    // above.
    const V budgetOctaves = recallLog2(L::select(budget < V(1.0f), V(1.0f), budget), s.budget, s.budgetOctaves, c, k.n);
    storeLevels(fast::clampLanes(budgetOctaves - V(1.0f), V(0.0f), V(6.0f)), sample, c);
}

// y = x - x_prev + R y_prev; non-finite y becomes 0; limited to +-4.
template <typename V>
V dcBlock(V in, float* previousIn, float* previousOut, const TerrainSettings& k, std::size_t c,
          fast::LaneTag<V> tag) noexcept
{
    const V oldIn = fast::load(previousIn, tag);
    const V oldOut = fast::load(previousOut, tag);
    const V y = fast::clampFiniteLanes(in - oldIn + V(k.constants.pole5Hz) * oldOut, 4.0f);
    // The input is stored with non-finite values as 0, so one bad sample does not carry into the
    // following ones.
    fast::store(fast::withinChannels(osc::finiteLanes(in), oldIn, c, k.n), previousIn);
    fast::store(fast::withinChannels(y, oldOut, c, k.n), previousOut);
    return y;
}

// Channels c..: the two waves from the bank reads, their DC blocks and the outputs but END.
template <typename V>
void outputVoices(ModuleContext& x, ImpulseTerrainState& s, const TerrainSettings& k, const TerrainSample& sample,
                  std::size_t c, fast::LaneTag<V> tag) noexcept
{
    const V effX = fast::load(&sample.x[c], tag);
    const V effY = fast::load(&sample.y[c], tag);
    const V w1 = terrainWave(familyLanes(sample.at, c, tag), effX, effY);
    // The mirrored read also takes the opposite terrain position: 0.2, 0.7 becomes 0.8, 0.3.
    const V w2 = terrainWave(familyLanes(sample.atMirrored, c, tag), V(1.0f) - effX, V(1.0f) - effY);
    // Mid plus side is the first wave and mid less side the second, so width 1 puts one on each
    // side and width 0 gives their mean on both.
    const V mid = dcBlock((w1 + w2) * V(0.5f), &s.midIn[c], &s.midOut[c], k, c, tag);
    const V side = dcBlock((w1 - w2) * V(0.5f), &s.sideIn[c], &s.sideOut[c], k, c, tag);

    const V a = fast::load(&sample.amp[c], tag);
    const V ga = fast::load(&s.accent[c], tag);
    const V chokeGain = fast::load(&s.chokeGain[c], tag);
    // The drone fills what the contour leaves: amp 0.4 with drone 0.5 gives 0.7, and a full drone
    // gives 1 whatever the contour does.
    const V e = a + (V(1.0f) - a) * fast::load(&s.droneGain[c], tag);
    const V g = V(5.0f) * e * ga * fast::load(&s.level[c], tag) * chokeGain;
    const V width = fast::load(&s.width[c], tag);
    fast::store(fast::clampFiniteLanes(g * (mid + width * side), 10.0f), &x.out[oLeft].values[c]);
    fast::store(fast::clampFiniteLanes(g * (mid - width * side), 10.0f), &x.out[oRight].values[c]);
    // RAW skips the DC block, contour, level and choke, so it runs on without a strike.
    fast::store(V(5.0f) * w1, &x.out[oRaw].values[c]);
    fast::store(V(10.0f) * ga * a * chokeGain, &x.out[oAmp].values[c]);
    fast::store(V(10.0f) * fast::load(&sample.tone[c], tag) * chokeGain, &x.out[oTone].values[c]);
}

// Voice 0's contours for the readings.
void publishReadings(ModuleContext& x, const ImpulseTerrainState& s) noexcept
{
    const auto& c = s.controls.values;
    ImpulseTerrainReadingFields& r = x.slot.reading<ImpulseTerrainReadingFields>();
    // Read back from the outputs, so outputVoices must have run for this sample.
    const float ampOut = x.out[oAmp].values[0];
    const float toneOut = x.out[oTone].values[0];
    TerrainContourReading& ampReading = r.contours[0];
    ampReading.position = static_cast<float>(s.amp[0].phase);
    ampReading.rise = c[pAmpRise];
    ampReading.curve = c[pAmpCurve];
    ampReading.strength = s.accent[0] * s.chokeGain[0];
    ampReading.output = ampOut;
    ampReading.valid = true;
    TerrainContourReading& toneReading = r.contours[1];
    toneReading.position = static_cast<float>(s.tone[0].phase);
    toneReading.rise = 0.12f + 0.08f * s.motion[0];
    toneReading.curve = c[pToneCurve];
    toneReading.strength = s.chokeGain[0];
    toneReading.output = toneOut;
    toneReading.valid = true;
    const bool chokeRunning = s.chokeCountdown[0] >= 1;
    // Stage 4 marks a contour being choked, shown only while its output is still above 0.
    r.stages[0] = chokeRunning && ampOut > 0.0f ? 4 : s.amp[0].stage;
    r.stages[1] = chokeRunning && toneOut > 0.0f ? 4 : s.tone[0].stage;
}
} // namespace

// The order matters: the controls advance before the mode is read, strikes set the countdowns and
// accents that the smoothing uses, the contours need the smoothed motion, and the pitch stage
// needs the contour values and sets the read points for the bank.
void processImpulseTerrain(ModuleContext& x) noexcept
{
    const std::size_t n = channelsOf(x.in, iTrigger, iPitch, iAccent, iChoke, iXCv, iYCv, iAmpTimeCv, iToneTimeCv,
                                     iMotionCv);
    setChannels(x.out, oLeft, 6, n);
    ImpulseTerrainState& state = x.slot.state<ImpulseTerrainState>();
    const DerivedConstants& constants = x.engine.derivedConstants();
    state.controls.advance(x.slot.parameters, constants.pulse5ms);
    const auto& c = state.controls.values;
    const TerrainSettings k { c, constants, x.engine.sampleRate(), modeOf(c[pMode]), n };

    // Left unfilled: each stage writes the fields that later stages read.
    TerrainSample sample;
    osc::gather(x.in[iTrigger], n, sample.trigger);
    osc::gather(x.in[iChoke], n, sample.choke);
    strikeVoices(x, state, k, sample);
    fast::forChannelLanes(n, [&](std::size_t ch, auto tag) { smoothVoices(x, state, k, sample, ch, tag); });
    runContours(x, state, k, sample);
    fast::forChannelLanes(n, [&](std::size_t ch, auto tag) { pitchVoices(x, state, k, sample, ch, tag); });
    // Reads up to the end of the last lane group, as outputVoices loads whole groups.
    readBank(TerrainTable(x.engine.prismBank()), sample, osc::lanesEnd(n));
    fast::forChannelLanes(n, [&](std::size_t ch, auto tag) { outputVoices(x, state, k, sample, ch, tag); });
    clearLanesPast(x.out, oLeft, 5, n);
    x.engine.setDisplayValue(x.slotIndex, sample.frequency[0]);
    publishReadings(x, state);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
