// CHROME CURRENT, VELVET CHOIR and DRIFT ENSEMBLE: the modulated delay measured from a ramp
// (centre, depth, rate, stereo offset), the depth margin, voice fades, polarity slew, the
// ensemble without feedback, the LFO reset and shape.
#include "EffectRig.h"

#include <gtest/gtest.h>

namespace kelto::morva::test
{
namespace
{

constexpr double rate = 48000.0;

// Indexes the array that step() returns. The enum is unscoped so that its names convert to an
// index without a cast; the order must match the module's outputs.
enum Result : std::size_t
{
    leftOut,
    rightOut,
    wetLeft,
    wetRight,
    motion
};

// All wet, no feedback, no wander, unit level.
EffectRig cleanModulation(ModuleType type)
{
    EffectRig rig(type, rate);
    rig.set("mix", 1.0f);
    rig.set("level", 1.0f);
    // The ensemble has no feedback to turn off, so the parameter is set on the other two types
    // alone.
    if (type != ModuleType::driftEnsemble)
        rig.set("feedback", 0.0f);
    if (type != ModuleType::chromeCurrent)
        rig.set("wander", 0.0f);
    return rig;
}

// Both vectors are indexed by sample from the start of the ramp, so left[i] and right[i] belong to
// the same step.
struct DelayTrace
{
    std::vector<double> left; // delay in samples at each sample
    std::vector<double> right;
};

// A ramp x = slope * n read through a delay d comes out as slope * (n - d): the delay of
// every sample, exactly for the cubic wet tap.
DelayTrace traceDelay(EffectRig& rig, std::size_t n)
{
    // The ramp ends just below 11 whatever n is, which keeps it under the 12 V at which the
    // choir's delay line clamps; a clamped ramp would read as a growing delay.
    const double slope = 11.0 / static_cast<double>(n);
    DelayTrace trace;
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto x = static_cast<float>(slope * static_cast<double>(i));
        rig.mono(x);
        const auto out = rig.step();
        // Solves out = slope * (i - d) for d: at i = 1000 an output of slope * 808 gives 192
        // samples. Until the ramp has travelled through the line the output is 0 and the result is
        // merely i, so callers must skip the start of the trace.
        trace.left.push_back(static_cast<double>(i) - out[wetLeft] / slope);
        trace.right.push_back(static_cast<double>(i) - out[wetRight] / slope);
    }
    return trace;
}

struct Swing
{
    double centre = 0.0;
    double depth = 0.0;  // half of max - min
    double period = 0.0; // samples between upward crossings of the centre
    // Counted from the start of the trace, not from the start of the measured window. Like the
    // period, it stays 0 when fewer than two crossings are found.
    double firstCrossing = 0.0;
};

// Takes the centre from the extremes, then times the upward crossings of that centre. The window
// must hold at least one sample, because both iterators are dereferenced, and must span a full
// period for the centre and depth to mean anything.
Swing measure(const std::vector<double>& d, std::size_t from)
{
    Swing s;
    const auto [lo, hi] = std::minmax_element(d.begin() + static_cast<std::ptrdiff_t>(from), d.end());
    s.centre = (*lo + *hi) / 2.0;
    s.depth = (*hi - *lo) / 2.0;
    std::vector<double> crossings;
    // Interpolates between the two samples around a crossing: 191.9 at 4999 and 192.1 at 5000 with
    // centre 192 give 4999.5. The strict test on the earlier sample keeps the divisor above zero
    // and stops a sample exactly on the centre from counting twice.
    for (std::size_t i = from + 1; i < d.size(); ++i)
        if (d[i - 1] < s.centre && d[i] >= s.centre)
            crossings.push_back(static_cast<double>(i - 1) + (s.centre - d[i - 1]) / (d[i] - d[i - 1]));
    if (crossings.size() >= 2)
    {
        // Averages over the whole span between the first and last crossing, so an error in
        // locating one of them is shared among the periods.
        s.period = (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
        s.firstCrossing = crossings.front();
    }
    return s;
}

} // namespace

TEST(ModulationEffects, DelaySwingsByTheEffectiveDepthAtTheLfoRate)
{
    struct Case
    {
        ModuleType type;
        std::vector<std::pair<const char*, float>> settings;
        double centre; // samples
        double depth;  // samples
        double rightLead; // fraction of a period the right channel runs ahead
        // Expected state of flag bit 32, which is set when the requested depth is cut to keep the
        // delay above its margin.
        bool depthLimited;
    };
    // Milliseconds become samples by a factor of 48: the choir's 12 ms and 2.5 ms are 576 and 120,
    // the ensemble's 8 ms and 1 ms are 384 and 48. The choir's right side leads by half the
    // spread, 0.5 x 0.5 = 0.25 of a period, the ensemble's by 120 / 360. Width 1 leaves the
    // choir's sides as they are, so each trace shows its own delay.
    const std::vector<Case> cases{
        // 4 ms, depth 0.5: 0.5 x 4 x 0.95 = 1.9 ms either way.
        {ModuleType::chromeCurrent, {{"delay", 4.0f}, {"depth", 0.5f}, {"stereo", 90.0f}}, 192.0, 91.2, 0.25, false},
        // 0.25 ms, depth 1: 0.2375 ms asked, 0.2 ms allowed by the 0.05 ms margin.
        {ModuleType::chromeCurrent, {{"delay", 0.25f}, {"depth", 1.0f}, {"stereo", 0.0f}}, 12.0, 9.6, 0.0, true},
        {ModuleType::velvetChoir,
         {{"voices", 1.0f}, {"delay", 12.0f}, {"depth", 2.5f}, {"tone", 18000.0f}, {"width", 1.0f}, {"spread", 0.5f}},
         576.0, 120.0, 0.25, false},
        {ModuleType::driftEnsemble,
         {{"ensemble", 0.0f}, {"delay", 8.0f}, {"depth", 1.0f}, {"tone", 18000.0f}, {"shape", 0.0f}, {"stereo", 120.0f}},
         384.0, 48.0, 1.0 / 3.0, false},
    };
    for (const Case& c : cases)
    {
        EffectRig rig = cleanModulation(c.type);
        rig.set("rate", 2.0f);
        for (const auto& [id, value] : c.settings)
            rig.set(id, value);
        // 72000 samples hold three periods at 2 Hz. Measuring from 4800 skips the filling of the
        // line, whose longest delay here is 576 + 120 = 696 samples.
        const auto trace = traceDelay(rig, 72000);
        const Swing left = measure(trace.left, 4800);
        const Swing right = measure(trace.right, 4800);
        const std::string name{moduleSpec(c.type).name};
        // The wet tone filter of the choir and the ensemble lags a ramp by (1 - a) / a samples.
        EXPECT_NEAR(left.centre, c.centre, 0.2) << name;
        // The factor is the gain of a one-pole smoother with a 2 ms time constant at 2 Hz: 1 /
        // sqrt(1 + (2 pi x 2 x 0.002)^2), about 0.9997.
        EXPECT_NEAR(left.depth, c.depth * 0.9997, 0.05) << name << ": 2 ms delay smoothing costs 0.03 %";
        EXPECT_NEAR(left.period, 24000.0, 2.0) << name << ": 2 Hz";
        EXPECT_NEAR(right.depth, left.depth, 0.05) << name;
        // A leading right channel crosses first, which makes the difference positive. The first
        // crossings may belong to different periods, so the whole periods are taken off: -0.75
        // becomes 0.25.
        double lead = (left.firstCrossing - right.firstCrossing) / left.period;
        lead -= std::floor(lead);
        EXPECT_NEAR(lead, c.rightLead, 0.002) << name;
        EXPECT_EQ((rig.flags() & 32u) != 0, c.depthLimited) << name;
        const auto r = rig.reading();
        ASSERT_TRUE(r);
        EXPECT_FLOAT_EQ(r->values[0], 2.0f) << "rate";
    }
}

TEST(ModulationEffects, RateCvScalesTheLfoByOctavesPerFiveVolts)
{
    EffectRig rig = cleanModulation(ModuleType::driftEnsemble);
    rig.set("ensemble", 0.0f);
    rig.set("rate", 1.0f);
    // Input 2 is the rate CV. At 5 V the 1 Hz knob doubles to 2 Hz, hence 24000 samples per period
    // and 2 in the published rate field.
    rig.inputs.inputs[2] = 5.0f;
    const auto trace = traceDelay(rig, 72000);
    EXPECT_NEAR(measure(trace.left, 4800).period, 24000.0, 2.0);
    EXPECT_FLOAT_EQ(rig.field(0), 2.0f);
}

TEST(ModulationEffects, ChoirVoicesFadeInOverTenMillisecondsWithoutChangingLevel)
{
    EffectRig rig = cleanModulation(ModuleType::velvetChoir);
    rig.set("voices", 2.4f);
    rig.mono(1.0f);
    // 100 ms, long enough for the delay lines to fill with the constant and for the two starting
    // voices to settle before the count changes.
    rig.run(4800, 0);
    EXPECT_FLOAT_EQ(rig.field(3), 2.0f) << "2.4 voices round to 2";
    rig.set("voices", 4.0f);
    std::vector<float> wet;
    for (std::size_t n = 0; n < 480; ++n)
    {
        wet.push_back(rig.step()[wetLeft]);
        // Index 239 is the 240th sample, 5 ms into the fade: two full voices and two at half gain
        // make 2 + 2 x 0.5 = 3.
        if (n == 239)
        {
            EXPECT_NEAR(rig.field(3), 3.0f, 1e-6) << "halfway through the fade";
        }
    }
    EXPECT_NEAR(rig.field(3), 4.0f, 1e-6) << "faded in after 10 ms";
    // On a constant input the wet value is the sum of the voice gains over the divisor. Dividing
    // by 4 as soon as the knob moved would drop it to about 2 / 4.
    for (float w : wet)
        ASSERT_NEAR(w, 1.0f, 1e-4) << "the divisor follows the voice gains";
}

TEST(ModulationEffects, PolarityFlipSlewsOverTenMilliseconds)
{
    EffectRig rig = cleanModulation(ModuleType::chromeCurrent);
    rig.mono(1.0f);
    rig.run(2400, 0);
    EXPECT_NEAR(rig.step()[wetLeft], 1.0f, 1e-5);
    rig.set("polarity", 1.0f);
    const auto wet = rig.run(480, wetLeft);
    // The sign travels from 1 to -1 in 480 equal steps of 2 / 480, and the first step is taken on
    // the sample of the change. After 240 steps it is 0, after 480 it is -1.
    EXPECT_NEAR(wet[0], 1.0 - 2.0 / 480.0, 1e-5);
    EXPECT_NEAR(wet[239], 0.0, 1e-5) << "halfway";
    EXPECT_NEAR(wet[479], -1.0, 1e-5) << "flipped after 10 ms";

    EffectRig flipped = cleanModulation(ModuleType::chromeCurrent);
    flipped.set("polarity", 1.0f);
    flipped.mono(1.0f);
    EXPECT_NEAR(flipped.run(2400, wetLeft).back(), -1.0f, 1e-5) << "no slew on the first sample";
}

TEST(ModulationEffects, EnsembleHasNoFeedbackAndFlangerFeedbackRings)
{
    // Sends a one-sample impulse and measures what is left from 100 ms on. At 8 ms the flanger's
    // loop is about 384 samples long, so without feedback the impulse is gone long before sample
    // 4800, while at 0.9 it has been round about a dozen times and still sounds. The feedback
    // argument has no effect for the ensemble.
    auto tail = [](ModuleType type, float feedback) {
        EffectRig rig = cleanModulation(type);
        if (type == ModuleType::chromeCurrent)
        {
            rig.set("feedback", feedback);
            rig.set("delay", 8.0f);
        }
        else
            rig.set("ensemble", 1.0f);
        rig.mono(1.0f);
        rig.step();
        rig.mono(0.0f);
        const auto out = rig.run(9600, wetLeft);
        return rms(out, 4800);
    };
    EXPECT_LT(tail(ModuleType::driftEnsemble, 0.0f), 1e-12) << "nothing returns after the longest voice";
    EXPECT_LT(tail(ModuleType::chromeCurrent, 0.0f), 1e-12);
    EXPECT_GT(tail(ModuleType::chromeCurrent, 0.9f), 1e-4) << "signed feedback keeps the flanger ringing";
    EXPECT_GT(tail(ModuleType::chromeCurrent, -0.9f), 1e-4);
}

TEST(ModulationEffects, EnsembleAmountSetsTheSideVoiceGains)
{
    // A divisor fixed at 2 would pass the ends of the range differently and give 1.5 / 2 = 0.75 at
    // amount 0.5, so the middle value matters here.
    for (float ensemble : {0.0f, 0.5f, 1.0f})
    {
        EffectRig rig = cleanModulation(ModuleType::driftEnsemble);
        rig.set("ensemble", ensemble);
        rig.mono(1.0f);
        const auto wet = rig.run(4800, wetLeft);
        EXPECT_NEAR(wet.back(), 1.0f, 1e-4) << "a DC input passes at unit gain: divisor 1 + e";
        EXPECT_FLOAT_EQ(rig.field(3), ensemble);
    }
}

TEST(ModulationEffects, ResetRestartsTheLfoSoMotionReturnsToZero)
{
    for (ModuleType type : {ModuleType::chromeCurrent, ModuleType::velvetChoir, ModuleType::driftEnsemble})
    {
        EffectRig rig = cleanModulation(type);
        rig.set("rate", 3.0f);
        if (type != ModuleType::velvetChoir)
            rig.set("shape", 0.7f);
        const auto before = rig.run(3000, motion);
        // Makes sure the LFO is well away from zero before the reset; 3000 samples at 3 Hz are
        // 0.1875 of a cycle, short of the peak.
        EXPECT_GT(std::fabs(before.back()), 1.0f);
        // Input 6 is the reset gate. It stays high through the run that follows, so a reset that
        // acted on the level instead of the edge would hold the motion at 0.
        rig.inputs.inputs[6] = 4.0f;
        EXPECT_EQ(rig.step()[motion], 0.0f) << moduleSpec(type).name;
        // The reset step itself stands for before[0], so the next 2999 samples must equal
        // before[1] onwards. The comparison is exact, as the phase is summed up again from 0 in
        // the same steps.
        const auto after = rig.run(2999, motion);
        EXPECT_EQ(after, std::vector<float>(before.begin() + 1, before.end()))
            << "the LFO starts again from phase 0 and the held gate does not retrigger";
    }
}

TEST(ModulationEffects, MotionFollowsTheLfoShape)
{
    for (float shape : {0.0f, 1.0f})
    {
        EffectRig rig = cleanModulation(ModuleType::driftEnsemble);
        rig.set("rate", 1.0f);
        rig.set("shape", shape);
        // Index 0 shows phase 0, so index n shows n / 48000 of a cycle at 1 Hz; 12001 samples are
        // needed to reach the quarter at index 12000. At an eighth the 5 V sine stands at 3.54 and
        // the triangle at half its peak.
        const auto m = rig.run(12001, motion);
        EXPECT_NEAR(m[6000], shape == 0.0f ? 5.0 * std::sqrt(0.5) : 2.5, 1e-4) << "an eighth of a cycle";
        EXPECT_NEAR(m[12000], 5.0, 1e-4) << "a quarter";
    }
}

TEST(ModulationEffects, FlangerReadingShowsItsVoiceDelays)
{
    EffectRig rig = cleanModulation(ModuleType::chromeCurrent);
    rig.set("delay", 2.0f);
    // With no depth the LFO cannot move the delay, so left and right must both settle on the
    // knob's 2 ms. Tone and low cut are left untouched by the rig's setup and show their defaults.
    rig.set("depth", 0.0f);
    rig.run(1000, 0);
    const auto r = rig.reading();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, 94);
    EXPECT_NEAR(r->values[1], 2.0f, 1e-5) << "left voice delay in ms";
    EXPECT_NEAR(r->values[2], 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(r->values[4], 6500.0f) << "tone";
    EXPECT_FLOAT_EQ(r->values[13], 60.0f) << "low cut";
}

} // namespace kelto::morva::test
