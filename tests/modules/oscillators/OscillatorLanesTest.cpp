// The oscillators' lane helpers give the plain float forms' bits in every lane, and the four
// oscillators give every channel of a polyphonic run the bits of the same voice run alone, with the
// spare lanes of the last group of four silent.
#include "dsp/OscillatorLanes.h"
#include "modules/oscillators/ModuleRig.h"
#include "modules/shared/ChannelLoads.h"

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

namespace kelto::morva
{
namespace
{

using fast::FloatLanes;
using test::ModuleRig;

// Checks the lane code by running the same arithmetic two ways and comparing the results.
// expectLanesMatch packs float pairs into groups of four, calls the lane form once and the plain
// form once per pair, and compares lane by lane. The gather test does the same for channel reads,
// with readChannel as the yardstick. The last test works on whole modules: runChannels feeds one
// signal per input port to one channel or to five, and the two recordings are compared sample by
// sample.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// Comparing bit patterns lets a NaN match the same NaN and tells -0.0f from 0.0f; a float
// comparison would do neither, and the cases below contain both.
std::uint32_t bitsOf(float x) { return std::bit_cast<std::uint32_t>(x); }

// Each lane of f(lanes of a, lanes of b) against f(a, b) on plain floats, four cases at a time.
template <typename Scalar, typename Lane>
void expectLanesMatch(const std::vector<std::array<float, 2>>& cases, Scalar scalar, Lane lane, const char* name)
{
    // The stride is fast::laneCount while the buffers and inner loops use a literal 4, so the two
    // have to agree: a wider lane count would step over cases that were never loaded.
    for (std::size_t first = 0; first < cases.size(); first += fast::laneCount)
    {
        // Value initialization leaves 0.0f in the lanes a short last group doesn't fill, and the
        // comparison loop stops at the last real case.
        std::array<float, 4> a {}, b {}, out {};
        for (std::size_t k = 0; k < 4 && first + k < cases.size(); ++k)
        {
            a[k] = cases[first + k][0];
            b[k] = cases[first + k][1];
        }
        fast::storeLanes(lane(fast::loadLanes(a.data()), fast::loadLanes(b.data())), out.data());
        for (std::size_t k = 0; k < 4 && first + k < cases.size(); ++k)
            EXPECT_EQ(bitsOf(out[k]), bitsOf(scalar(a[k], b[k]))) << name << " of " << a[k] << ", " << b[k];
    }
}

// gather gives every channel a loop runs exactly as readChannel reads it, whatever the signal's
// channel count against the loop's.
TEST(OscillatorLanes, GatherReadsEveryRunChannelByTheChannelRule)
{
    PolySignal signal;
    // Channel c holds c + 1, so a read from the wrong channel gives a different number, and no
    // channel can be mistaken for the zeros that `values` starts with.
    for (std::size_t c = 0; c < polyChannelCount; ++c)
        signal.values[c] = 1.0f + static_cast<float>(c);
    for (std::uint8_t count : { 0, 1, 2, 3, 5, 8, 15, 16 })
        for (std::size_t n = 1; n <= polyChannelCount; ++n)
        {
            // Only the count changes from case to case. The slots above it keep their numbers, so
            // a gather that ignored the count would be working on live data there.
            signal.channelCount = count;
            osc::Channels values {};
            osc::gather(signal, n, values);
            // The check goes up to osc::lanesEnd(n) instead of n, so lanes added past the last
            // running channel must follow readChannel as well.
            for (std::size_t c = 0; c < osc::lanesEnd(n); ++c)
                EXPECT_EQ(values[c], readChannel(signal, c)) << "count " << int(count) << " n " << n << " channel " << c;
        }
}

TEST(OscillatorLanes, EveryLaneGivesThePlainFloatBits)
{
    // The pairs serve as phase and step, value and position, or input and gain, depending on the
    // helper. 0.005 and 0.995 lie within one step of 0.01 from the phase wrap, ±10 sits exactly on
    // the clampFinite limit and ±12 beyond it, and ±3e8 is too large for a float to hold a
    // fraction.
    const std::vector<std::array<float, 2>> cases {
        { 0.0f, 0.01f },    { 0.005f, 0.01f }, { 0.5f, 0.01f },  { 0.995f, 0.01f }, { 0.999999f, 0.3f }, { 0.2f, 0.5f },
        { -0.0f, 1.0f },    { 1.0f, 1.0f },    { 2.5f, -3.25f }, { -7.75f, 0.5f },  { 12.0f, 0.999f },  { nan, 0.25f },
        { inf, 0.75f },     { -inf, 0.1f },    { 1e-30f, 2.0f }, { 3e8f, -0.5f },    { 10.0f, 0.0f },    { -10.0f, 0.0f },
        { -12.0f, 0.0f },   { -3e8f, 0.0f },
    };
    expectLanesMatch(cases, [](float p, float d) { return osc::polyStep(p, d); },
                     [](FloatLanes p, FloatLanes d) { return osc::polyStepLanes(p, d); }, "polyStep");
    expectLanesMatch(cases, [](float x, float) { return fast::clampLanes(x, -1.5f, 2.0f); },
                     [](FloatLanes x, FloatLanes) { return fast::clampLanes(x, -1.5f, 2.0f); }, "clampLanes");
    expectLanesMatch(cases, [](float x, float) { return fast::clampFiniteLanes(x, 10.0f); },
                     [](FloatLanes x, FloatLanes) { return fast::clampFiniteLanes(x, 10.0f); }, "clampFiniteLanes");
    expectLanesMatch(cases, [](float x, float) { return osc::finite(x); },
                     [](FloatLanes x, FloatLanes) { return osc::finiteLanes(x); }, "finite");
    expectLanesMatch(cases, [](float a, float t) { return osc::lerp(a, 0.3f, t); },
                     [](FloatLanes a, FloatLanes t) { return osc::lerpLanes(a, FloatLanes(0.3f), t); }, "lerp");
    // An infinite x gives infinity minus infinity here, which is a NaN, so this case also compares
    // the NaN's bits.
    expectLanesMatch(cases, [](float x, float) { return x - std::floor(x); },
                     [](FloatLanes x, FloatLanes) { return x - osc::floorLanes(x); }, "fraction");
    expectLanesMatch(cases, [](float x, float g) {
        float low = 0.25f, band = x;
        const float out = osc::svfStep(0.7f, g * g, 1.2f, low, band).band;
        // expectLanesMatch takes one float per lane, so the output and both state values are
        // folded into one sum. Float addition depends on order, so the lane form has to add them
        // in this same order.
        return out + low + band;
    },
                     [](FloatLanes x, FloatLanes g) {
                         std::array<float, 4> squares {}, a1 {}, a2 {}, a3 {};
                         fast::storeLanes(g * g, squares.data());
                         for (std::size_t k = 0; k < 4; ++k)
                         {
                             // The gains come from the plain svfGains, one lane at a time, so this
                             // comparison exercises the lane form of the step and not a lane form
                             // of the gains.
                             const osc::SvfGains gains = osc::svfGains(squares[k], 1.2f);
                             a1[k] = gains.a1;
                             a2[k] = gains.a2;
                             a3[k] = gains.a3;
                         }
                         FloatLanes low(0.25f), band = x;
                         const FloatLanes out = osc::svfBandLanes(FloatLanes(0.7f), fast::loadLanes(a1.data()), fast::loadLanes(a2.data()),
                                                                  fast::loadLanes(a3.data()), low, band);
                         return out + low + band;
                     },
                     "svf step");
}

// Every output channel of a type over `samples` samples, with busy inputs on `channels` channels.
std::vector<std::vector<float>> runChannels(ModuleType type, std::size_t channels, std::size_t samples,
                                            std::size_t heldChannels)
{
    const ModuleSpec& spec = moduleSpec(type);
    ModuleRig rig(type);
    std::vector<std::vector<float>> outputs;
    for (std::size_t n = 0; n < samples; ++n)
    {
        // All channels of a port get the same value, so each voice of a polyphonic run hears
        // exactly what the single voice hears.
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionInput)
                rig.feedChannels(port.index, std::vector<float>(channels, test::busySignal(port, n)));
        rig.step();
        std::vector<float> sample;
        // Values are stored port by port with heldChannels entries per port, so output o on
        // channel c is at o * heldChannels + c. heldChannels may exceed the channels fed, which is
        // how the spare lanes get recorded.
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionOutput)
                for (std::size_t c = 0; c < heldChannels; ++c)
                    sample.push_back(rig.value(port.index, c));
        outputs.push_back(sample);
    }
    return outputs;
}

TEST(OscillatorLanes, PolyphonicChannelsGiveTheBitsOfTheVoiceAloneAndSpareLanesStaySilent)
{
    // Five voices fill one group of four and put a single voice in the second, leaving channels 5
    // to 7 as the spare lanes.
    constexpr std::size_t samples = 3000, voices = 5, lanesEnd = 8;
    for (ModuleType type : { ModuleType::phaseAlloy, ModuleType::tetraFoundry, ModuleType::formantRidge, ModuleType::swarmHelix })
    {
        const auto alone = runChannels(type, 1, samples, 1);
        const auto poly = runChannels(type, voices, samples, lanesEnd);
        const std::size_t outputs = alone[0].size();
        bool same = true, silent = true;
        for (std::size_t n = 0; n < samples; ++n)
            for (std::size_t o = 0; o < outputs; ++o)
                for (std::size_t c = 0; c < lanesEnd; ++c)
                {
                    // With a stride of 8, output 1 on channel 6 is entry 14. The single-voice run
                    // holds one channel per output, so there the index is just o.
                    const float v = poly[n][o * lanesEnd + c];
                    if (c < voices)
                        same = same && bitsOf(v) == bitsOf(alone[n][o]);
                    else
                        silent = silent && bitsOf(v) == 0u;
                }
        EXPECT_TRUE(same) << moduleSpec(type).name;
        EXPECT_TRUE(silent) << moduleSpec(type).name;
    }
}

} // namespace
} // namespace kelto::morva
