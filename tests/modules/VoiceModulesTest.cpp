// MORVA VCO, CASCADE VCF, ORBIT LFO and CONTOUR measured through the harness; every core type that runs
// channels in lanes checked against the same channels run alone.
#include "engine/RackEngine.h"
#include "modules/core/FrameModules.h"
#include "modules/core/VoiceModules.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::RackHarness;

// Measures the oscillator, filter, LFO and envelope in two ways. Tests on this fixture wire small
// racks, render them and compare pitch, level, phase or stage with worked values. The lane tests
// call the process functions directly on slots of their own, one running all channels together and
// others running one channel each, and demand equal bits. The filter is also followed against a
// double-precision model. Slots keep their state between samples, so a compared pair must get the
// same inputs and knob changes at the same sample.
class VoiceModules : public ::testing::Test
{
protected:
    RackHarness rack { 48000.0 };
    // Declared after the rack, which has to exist before this reference is bound.
    RackEngine& engine = rack.engine();

    void constant(std::uint32_t id, float volts)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    const PolySignal& out(std::uint32_t id, std::size_t port = 0) { return rack.output(id, port); }
    // Renders as it reads, one sample per step, so consecutive captures cover consecutive
    // stretches of time and state carries on from one to the next.
    std::vector<float> capture(std::uint32_t id, std::size_t port, std::size_t samples, std::size_t channel = 0)
    {
        std::vector<float> v;
        v.reserve(samples);
        for (std::size_t i = 0; i < samples; ++i)
        {
            rack.render(1);
            v.push_back(out(id, port).values[channel]);
        }
        return v;
    }
};

TEST_F(VoiceModules, VcoRunsAtMiddleCAndFollowsVoltsPerOctave)
{
    rack.add(1, ModuleType::vco);
    const auto sine = capture(1, 0, 48000);
    EXPECT_NEAR(test::zeroCrossingFrequency(sine, 48000.0), 261.6255798, 0.05);
    EXPECT_NEAR(engine.moduleDisplayValue(1), 261.6255798f, 0.001f);

    constant(2, 1.5f);
    rack.connect(1, 2, 0, 1, 0);
    // The knob counts semitones: an octave down against 1.5 V up leaves half an octave, about 370
    // Hz.
    rack.setParameter(1, 0, -12.0f);
    const auto saw = capture(1, 1, 48000);
    EXPECT_NEAR(test::zeroCrossingFrequency(saw, 48000.0), 261.6255798 * std::pow(2.0, 0.5), 0.1);
    // The default level of 0.8 puts the peak at 4 V; the factor 1.05 leaves room up to 4.2 V.
    EXPECT_LE(test::peak(saw), 5.0f * 0.8f * 1.05f);
}

TEST_F(VoiceModules, VcoFrequencyIsLimitedTo045OfTheRate)
{
    rack.add(1, ModuleType::vco);
    constant(2, 10.0f);
    rack.connect(1, 2, 0, 1, 0);
    // The source was added after the VCO, so its voltage is heard in the second sample.
    rack.render(2);
    // Ten octaves above middle C would be about 268 kHz, so the limit of 21,600 Hz applies.
    EXPECT_FLOAT_EQ(engine.moduleDisplayValue(1), 0.45f * 48000.0f);
    rack.setParameter(2, 1, -10.0f);
    rack.render(2);
    // Ten octaves down would be about 0.26 Hz; the lower limit is 1 Hz.
    EXPECT_EQ(engine.moduleDisplayValue(1), 1.0f);
}

TEST_F(VoiceModules, VcoWaveformsHaveTheirShapesAndLevels)
{
    rack.add(1, ModuleType::vco);
    rack.setParameter(1, 4, 1.0f);
    rack.render(1);
    // Phase after one step is dt: the triangle starts near -5 V, the sine near 0.
    EXPECT_NEAR(out(1, 3).values[0], -5.0f, 0.2f);
    EXPECT_NEAR(out(1, 0).values[0], 0.0f, 0.2f);
    const auto pulse = capture(1, 2, 4800);
    double mean = 0.0;
    for (float v : pulse)
        mean += v;
    EXPECT_NEAR(mean / pulse.size(), 0.0, 0.1) << "50% pulse is balanced";
    rack.setParameter(1, 2, 0.25f);
    const auto narrow = capture(1, 2, 4800);
    mean = 0.0;
    for (float v : narrow)
        mean += v;
    // A quarter of the cycle at +5 V and three quarters at -5 V average to -2.5 V.
    EXPECT_NEAR(mean / narrow.size(), 5.0 * (0.25 - 0.75), 0.15);
}

TEST_F(VoiceModules, VcoSyncResetsThePhaseOnceOnARisingEdge)
{
    rack.add(1, ModuleType::vco);
    // Moves the phase to about 0.55, far enough from 0 for a reset to be seen.
    rack.render(100);
    constant(2, 5.0f);
    rack.connect(1, 2, 0, 1, 3);
    rack.render(2); // the VCO hears module 2 one sample late
    const double dt = 261.6255798 / 48000.0;
    // The second sample brings the rising edge: the phase goes back to 0 and then advances by one
    // step, about 0.00545.
    EXPECT_NEAR(engine.slot(0).state<MorvaVcoState>().phase[0], dt, 1e-6);
    rack.render(9);
    // Nine further steps make ten since the reset. A sync that acted on its level would still show
    // a single step.
    EXPECT_NEAR(engine.slot(0).state<MorvaVcoState>().phase[0], 10.0 * dt, 1e-5) << "a held sync resets only once";
}

TEST_F(VoiceModules, UnpluggedTriggersLetTheNextPluggedEdgeRiseInEveryChannel)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 6.0f); // six channels: a full lane group and a partial one
    rack.add(2, ModuleType::vco);
    rack.add(4, ModuleType::adsr);
    rack.setParameter(4, 0, 0.001f); // a 48-sample attack
    rack.connect(1, 1, 0, 2, 0);
    // No key is held, so these gates stay low; the cable is there to give the envelope six
    // channels.
    rack.connect(2, 1, 1, 4, 0);
    constant(3, 5.0f);
    // One 5 V source drives both the VCO's sync and the envelope's retrigger. The cable ids are
    // first and first + 1, so a second call needs a pair that is still free.
    const auto plugTriggers = [&](std::uint32_t first) {
        rack.connect(first, 3, 0, 2, 3);
        rack.connect(first + 1, 3, 0, 4, 1);
    };
    plugTriggers(3);
    rack.render(200);
    rack.disconnect(3);
    rack.disconnect(4);
    // While unplugged, both modules have to register a low trigger; otherwise the next plug would
    // look like a level still held and no edge would be found.
    rack.render(200);
    // Slots are counted in order of adding: the MIDI source is 0, the VCO 1 and the envelope 2.
    const ContourState& contour = engine.slot(2).state<ContourState>();
    for (std::size_t c = 0; c < 6; ++c)
    {
        // Preconditions of the second plug: each phase is away from 0 and each attack has ended,
        // so the checks below cannot pass on leftovers of the first.
        ASSERT_GT(engine.slot(1).state<MorvaVcoState>().phase[c], 0.05) << c;
        ASSERT_NE(contour.stage[c], 1.0f) << c;
    }
    plugTriggers(5);
    rack.render(2);
    for (std::size_t c = 0; c < 6; ++c)
    {
        // One step after the reset is about 0.005; a phase that had simply run on would be far
        // above 0.02.
        EXPECT_LT(engine.slot(1).state<MorvaVcoState>().phase[c], 0.02) << "sync rises again in channel " << c;
        EXPECT_EQ(contour.stage[c], 1.0f) << "retrigger rises again in channel " << c;
    }
}

TEST_F(VoiceModules, VcoPolyphonyFollowsItsPitchInput)
{
    rack.add(1, ModuleType::midiCv);
    rack.setParameter(1, 0, 3.0f);
    rack.add(2, ModuleType::vco);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(1);
    for (std::size_t o = 0; o < 4; ++o)
        EXPECT_EQ(out(2, o).channelCount, 3);
}

TEST_F(VoiceModules, VcfPassesLowsAndCutsHighs)
{
    rack.add(1, ModuleType::vco);
    rack.add(2, ModuleType::vcf);
    rack.connect(1, 1, 0, 2, 0); // sine
    rack.setParameter(2, 2, 0.0f);
    rack.setParameter(2, 0, 4000.0f);
    constant(3, 0.0f);
    // A 0 V pitch cable now, so that the pitch can be raised later by turning the source alone.
    rack.connect(2, 3, 0, 1, 0);
    const auto lowPass = capture(2, 0, 9600);
    // The sine has a 4 V peak, so an RMS of 4 / sqrt(2). The first 0.1 s is left out while the
    // filter settles.
    EXPECT_GT(test::rms(std::span(lowPass).subspan(4800)), 0.5 * 4.0 / std::sqrt(2.0));

    rack.setParameter(3, 1, 5.0f); // 261.6 x 32 = 8,372 Hz, two octaves above a 2 kHz cutoff
    rack.setParameter(2, 0, 2000.0f);
    const auto cut = capture(2, 0, 9600);
    // A slope of 12 dB per octave leaves about a sixteenth of the level two octaves up, well under
    // the tenth allowed.
    EXPECT_LT(test::rms(std::span(cut).subspan(4800)), 0.1 * 4.0 / std::sqrt(2.0));
    const auto high = capture(2, 2, 9600);
    EXPECT_GT(test::rms(std::span(high).subspan(4800)), 0.5 * 4.0 / std::sqrt(2.0));
}

TEST_F(VoiceModules, VcfDampingAndCutoffCvFollowTheirRules)
{
    rack.add(1, ModuleType::vcf);
    constant(2, 1.0f);
    rack.connect(1, 2, 0, 1, 1);
    rack.setParameter(1, 3, 1.0f);
    rack.setParameter(1, 1, 0.05f);
    rack.render(2);
    const auto& response = engine.slot(0).state<CascadeVcfState>();
    // One volt at full CV depth doubles the default cutoff of 1,800 Hz.
    EXPECT_FLOAT_EQ(engine.moduleDisplayValue(1), 3600.0f);
    EXPECT_FLOAT_EQ(response.cutoff, 3600.0f);
    // The state keeps the inverse of the damping: 2 * (1 - 0.05) = 1.9.
    EXPECT_FLOAT_EQ(response.resonance, 1.0f / 1.9f);
    EXPECT_EQ(response.valid, 1);

    rack.setParameter(1, 1, 0.98f);
    rack.connect(2, 2, 0, 1, 2); // +1 V resonance CV
    rack.render(2);
    // The CV adds 0.05 per volt: 0.98 + 0.05 = 1.03, held at 0.99. The damping is then 2 * 0.01 =
    // 0.02 and its inverse 50.
    EXPECT_NEAR(response.resonance, 1.0f / 0.02f, 0.01f);

    rack.setParameter(2, 1, 10.0f);
    rack.render(2);
    // Ten octaves up would pass 1.8 MHz, so the cutoff stops at 20,160 Hz.
    EXPECT_FLOAT_EQ(response.cutoff, 0.42f * 48000.0f);
}

TEST_F(VoiceModules, VcfRecoversFromAnyInputAndStaysFinite)
{
    rack.add(1, ModuleType::noise);
    rack.setParameter(1, 0, 1.0f);
    rack.add(2, ModuleType::vcf);
    rack.setParameter(2, 1, 0.98f);
    rack.setParameter(2, 2, 1.0f);
    rack.connect(1, 1, 0, 2, 0);
    const auto low = capture(2, 0, 48000);
    EXPECT_TRUE(test::allFinite(low));
    // Full drive and near-maximal resonance may ring well above the input's level, hence the wide
    // bound.
    EXPECT_LE(test::peak(low), 40.0f);
}

TEST_F(VoiceModules, LfoRateIsLimitedAndItsShapesScaleWithDepth)
{
    rack.add(1, ModuleType::lfo);
    rack.setParameter(1, 0, 30.0f);
    rack.setParameter(1, 2, 1.0f);
    constant(2, 3.0f);
    rack.connect(1, 2, 0, 1, 1);
    rack.render(2);
    // 3 V at full depth asks for 30 * 8 = 240 Hz, which is held at 100 Hz.
    EXPECT_EQ(engine.moduleDisplayValue(1), 100.0f);
    const auto sine = capture(1, 0, 48000);
    EXPECT_NEAR(test::zeroCrossingFrequency(sine, 48000.0), 100.0, 0.01);
    EXPECT_NEAR(test::peak(sine), 5.0f, 0.01f);
    // At 100 Hz, 480 samples hold one whole cycle, so the capture has to meet the peak.
    EXPECT_NEAR(test::peak(capture(1, 2, 480)), 5.0f, 1e-6f);
}

TEST_F(VoiceModules, LfoRateFollowsItsKnobsUnderAHeldPolyRateCv)
{
    rack.add(1, ModuleType::lfo);
    rack.setParameter(1, 2, 1.0f);
    rack.add(2, ModuleType::midiCv);
    rack.setParameter(2, 0, 2.0f);
    engine.handleMidi(RackMidiEvent { 0, 0, 72, 1.0f, 0 }); // channel 0 at 1 V
    rack.connect(1, 2, 0, 1, 1);
    struct Step
    {
        int parameter;
        float value;
        float rate;
    };
    // The CV stays at 1 V throughout, so a rate kept for an unchanged CV must still notice the
    // knobs. The expected rate is knob * 2^depth: 2 Hz at depth 1 gives 4 Hz, 3 Hz at depth 0.5
    // gives 4.24 Hz, and depth -1 halves 3 Hz to 1.5 Hz.
    for (const Step& step : { Step { 0, 2.0f, 4.0f }, Step { 0, 3.0f, 6.0f }, Step { 2, 0.5f, 3.0f * std::sqrt(2.0f) },
                              Step { 2, 0.0f, 3.0f }, Step { 2, -1.0f, 1.5f } })
    {
        rack.setParameter(1, step.parameter, step.value);
        // The CV source was added after the LFO, so its first value arrives one sample late.
        rack.render(3);
        EXPECT_NEAR(engine.moduleDisplayValue(1), step.rate, 1e-4f) << step.parameter << " " << step.value;
    }
}

TEST_F(VoiceModules, LfoResetRestartsThePhase)
{
    rack.add(1, ModuleType::lfo);
    // Carries the phase away from its start, so that the restart can be seen.
    rack.render(1000);
    constant(2, 2.0f);
    rack.connect(1, 2, 0, 1, 0);
    rack.render(2);
    EXPECT_NEAR(out(1, 3).values[0], -5.0f, 0.01f) << "saw restarts at -depth";
}

// ---- Channels run four to a lane give each channel's bits as it gives them alone ----

using Process = void (*)(ModuleContext&) noexcept;

// One module type with its process function, one knob setting and the channel counts of its
// inputs. The name becomes part of the GoogleTest test name, so within a suite it has to be unique
// and made of letters, digits or underscores.
struct LaneCase
{
    std::string name;
    ModuleType type;
    Process process;
    float knob; // CONTOUR's curve or ORBIT LFO's rate CV depth (unused elsewhere)
    std::array<std::uint8_t, 4> inputChannels; // channel count per input port: mono, fewer or all five
    int hold = 1; // above 1: the control inputs hold each value about this many samples and the first knob moves midway
    std::size_t channels = 5; // one whole four-lane group and one partial; 8 fills an eight-lane group
};

// GoogleTest finds this by overload and prints the case's name instead of the struct's bytes.
void PrintTo(const LaneCase& test, std::ostream* os)
{
    *os << test.name;
}

// Input of a port at sample i: gates switch at their own period per channel, the others swing.
float laneInput(SignalKind kind, std::size_t port, std::size_t c, int i)
{
    // Within a port each channel runs at its own speed, so values taken from a wrong channel
    // differ. Counting from i + 1 keeps the first sample from being all zeros.
    const auto phase = static_cast<float>(i + 1) * 0.001f * static_cast<float>(c + 2 * port + 1);
    switch (kind)
    {
        // Channel 0 of port 0 switches after 23 samples and channel 4 after 91, so the edges of
        // one lane group fall at different samples.
        case SignalKind::gate: return (i / static_cast<int>(23 + 17 * c + 5 * port)) % 2 == 0 ? 5.0f : 0.0f;
        // Channels sit 0.4 V apart with a slow 0.1 V swing: channel 0 moves around -0.7 V and
        // channel 4 around 0.9 V.
        case SignalKind::pitch: return 0.4f * static_cast<float>(c) - 0.7f + 0.1f * std::sin(phase);
        case SignalKind::cv: return 4.0f * std::sin(3.0f * phase);
        default: return 4.5f * std::sin(40.0f * phase);
    }
}

// Builds a slot outside a rack, with the type's default parameters and the case's knob, so that
// the process function can be called on it directly.
std::unique_ptr<ModuleSlot> laneSlot(const LaneCase& test)
{
    auto slot = std::make_unique<ModuleSlot>();
    slot->active = 1;
    slot->type = test.type;
    const auto parameters = moduleSpec(test.type).parameters;
    for (std::size_t p = 0; p < parameters.size(); ++p)
        slot->parameters[p] = parameters[p].defaultValue;
    if (test.type == ModuleType::adsr)
        slot->parameters[4] = test.knob;
    if (test.type == ModuleType::lfo)
        slot->parameters[2] = test.knob;
    // Comes last, since the slot is all it is given: the type and parameters have to be in place.
    initialiseModuleState(*slot);
    return slot;
}

class ChannelLanes : public ::testing::TestWithParam<LaneCase>
{
};

TEST_P(ChannelLanes, GiveEveryChannelTheBitsItHasAlone)
{
    const LaneCase& test = GetParam();
    const std::size_t channels = test.channels;
    const ModuleSpec& spec = moduleSpec(test.type);
    auto engine = std::make_unique<RackEngine>();
    // The slots are not in this engine's rack; it is handed to the contexts and is prepared here
    // for the sample rate.
    engine->prepare(48000.0);
    auto poly = laneSlot(test);
    // One slot per channel, because each lone channel has to carry its own phase, filter or
    // envelope state through the whole run.
    std::vector<std::unique_ptr<ModuleSlot>> alone(channels);
    for (auto& slot : alone)
        slot = laneSlot(test);
    auto polyIn = std::make_unique<PortSignals>();
    auto polyOut = std::make_unique<PortSignals>();
    auto monoIn = std::make_unique<PortSignals>();
    auto monoOut = std::make_unique<PortSignals>();

    int mismatches = 0;
    for (int i = 0; i < 6000; ++i)
    {
        if (test.hold > 1 && i == 3000)
        {
            // The knob moves in the poly slot and the lone ones before the same sample; a
            // difference of one sample would already break the equality of bits.
            poly->parameters[0] *= 0.5f;
            for (auto& slot : alone)
                slot->parameters[0] *= 0.5f;
        }
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionInput)
            {
                PolySignal& in = (*polyIn)[port.index];
                in = PolySignal {};
                in.channelCount = test.inputChannels[port.index];
                in.connected = 1;
                for (std::size_t c = 0; c < in.channelCount; ++c)
                {
                    // Each control port holds for its own span, so that one changes while another holds.
                    const int span = test.hold > 1 ? test.hold + port.index : 1;
                    // Rounding i down to a multiple of the span makes the steps: with hold 7, port
                    // 1 has a span of 8 and sample 20 reads the value of sample 16. Audio moves on
                    // with each sample.
                    in.values[c] = laneInput(port.kind, port.index, c, port.kind == SignalKind::audio ? i : i / span * span);
                }
                // Past its count an input holds a non-number, which no channel may read.
                for (std::size_t c = in.channelCount; c < polyChannelCount; ++c)
                    in.values[c] = std::numeric_limits<float>::quiet_NaN();
            }
        *polyOut = PortSignals {};
        // The outputs were cleared just before, so a channel the module fails to write cannot pass
        // with its previous sample.
        ModuleContext polyContext { *engine, *poly, 0, *polyIn, *polyOut };
        test.process(polyContext);
        for (std::size_t c = 0; c < channels; ++c)
        {
            // The lone slot gets what the poly run should read for channel c. With input counts 5,
            // 1 and 3, channel 4 takes channel 4 of the first port, channel 0 of the second and
            // channel 2 of the third.
            for (std::size_t p = 0; p < test.inputChannels.size(); ++p)
            {
                (*monoIn)[p] = PolySignal {};
                (*monoIn)[p].values[0] = readChannel((*polyIn)[p], c);
                (*monoIn)[p].connected = 1;
            }
            *monoOut = PortSignals {};
            ModuleContext monoContext { *engine, *alone[c], 0, *monoIn, *monoOut };
            test.process(monoContext);
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionOutput)
                    mismatches += std::bit_cast<std::uint32_t>((*polyOut)[port.index].values[c])
                        != std::bit_cast<std::uint32_t>((*monoOut)[port.index].values[0]);
        }
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionOutput)
            {
                // The largest input count decides the polyphony, even when the first port is mono.
                ASSERT_EQ((*polyOut)[port.index].channelCount, channels) << "sample " << i;
                // Channels past the count have to remain as cleared; lanes that wrote their whole
                // group would leave values here.
                for (std::size_t c = channels; c < polyChannelCount; ++c)
                    ASSERT_EQ((*polyOut)[port.index].values[c], 0.0f) << "channel " << c << " sample " << i;
            }
    }
    EXPECT_EQ(mismatches, 0);
}

// The mono entries make a lane group share one value, and the uneven counts make an input end
// within the group. contourMonoGate takes its eight channels from the retrigger port while one
// gate serves them all.
INSTANTIATE_TEST_SUITE_P(CoreTypes, ChannelLanes,
    ::testing::Values(LaneCase { "vco", ModuleType::vco, processMorvaVco, 0.0f, { 5, 1, 3, 5 } },
                      LaneCase { "vcoMonoPitch", ModuleType::vco, processMorvaVco, 0.0f, { 1, 5, 5, 2 } },
                      LaneCase { "vcoMonoPwm", ModuleType::vco, processMorvaVco, 0.0f, { 5, 3, 1, 5 } },
                      LaneCase { "vcfMonoCv", ModuleType::vcf, processCascadeVcf, 0.0f, { 5, 1, 1, 0 } },
                      LaneCase { "vcfPolyCv", ModuleType::vcf, processCascadeVcf, 0.0f, { 5, 5, 3, 0 } },
                      LaneCase { "vcfHeldPolyCv", ModuleType::vcf, processCascadeVcf, 0.0f, { 5, 5, 3, 0 }, 7 },
                      LaneCase { "lfo", ModuleType::lfo, processOrbitLfo, 0.0f, { 5, 3, 0, 0 } },
                      LaneCase { "lfoMonoRate", ModuleType::lfo, processOrbitLfo, 0.0f, { 5, 1, 0, 0 } },
                      LaneCase { "lfoHeldRateCv", ModuleType::lfo, processOrbitLfo, 0.3f, { 5, 3, 0, 0 }, 7 },
                      LaneCase { "contourRising", ModuleType::adsr, processContour, 0.6f, { 5, 2, 0, 0 } },
                      LaneCase { "contourFalling", ModuleType::adsr, processContour, -0.4f, { 5, 1, 0, 0 } },
                      LaneCase { "contourStraight", ModuleType::adsr, processContour, 0.0f, { 5, 5, 0, 0 } },
                      LaneCase { "contourMonoGate", ModuleType::adsr, processContour, 0.6f, { 1, 8, 0, 0 }, 1, 8 },
                      LaneCase { "vca", ModuleType::vca, processCurveVca, 0.0f, { 5, 3, 0, 0 } },
                      LaneCase { "mix", ModuleType::mixer, processQuadMix, 0.0f, { 5, 1, 3, 5 } },
                      LaneCase { "polarizer", ModuleType::attenuverter, processPolarizer, 0.0f, { 3, 5, 0, 0 } }),
    [](const ::testing::TestParamInfo<LaneCase>& info) { return info.param.name; });

// Every channel count from 1 to 16, with a second poly input whose count ends inside a lane group of
// either width: past an input's count the lanes read its last channel, and outputs stay 0 past theirs.
std::vector<LaneCase> channelCountSweep()
{
    std::vector<LaneCase> cases;
    for (std::uint8_t n = 1; n <= polyChannelCount; ++n)
    {
        // Takes a third off: 16 gives 11 and 5 gives 4, while 1 and 2 stay as they are.
        const auto fewer = static_cast<std::uint8_t>(n - n / 3);
        const auto add = [&](const char* name, ModuleType type, Process process, float knob, std::array<std::uint8_t, 4> inputs) {
            // Appending the count keeps the names apart, as in vco1 to vco16. The 1 is the hold,
            // so controls move with each sample.
            cases.push_back({ name + std::to_string(n), type, process, knob, inputs, 1, n });
        };
        add("vco", ModuleType::vco, processMorvaVco, 0.0f, { n, 1, fewer, fewer });
        add("vcf", ModuleType::vcf, processCascadeVcf, 0.0f, { n, fewer, 1, 0 });
        add("lfo", ModuleType::lfo, processOrbitLfo, 0.3f, { n, fewer, 0, 0 });
        add("contour", ModuleType::adsr, processContour, 0.6f, { n, fewer, 0, 0 });
        // The larger count goes to the second port here, so the polyphony cannot be taken from the
        // first alone.
        add("vca", ModuleType::vca, processCurveVca, 0.0f, { fewer, n, 0, 0 });
        add("mix", ModuleType::mixer, processQuadMix, 0.0f, { fewer, 1, n, fewer });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ChannelCounts, ChannelLanes, ::testing::ValuesIn(channelCountSweep()),
                         [](const ::testing::TestParamInfo<LaneCase>& info) { return info.param.name; });

// A single channel works its cutoff out in its own scalar form; four CV channels in lanes must give the
// same bits, also past both cutoff limits and past the range of the power of two.
TEST(VcfCutoffForms, LanesAndASingleChannelGiveTheSameBitsUpToEveryLimit)
{
    // The rows cover far below the lower limit, the normal range and beyond, the top end, and a
    // mix with values close to zero. From the 1,800 Hz knob at depth 1, 2 V gives 7,200 Hz, while
    // 7.5 V asks for about 326 kHz and meets the upper limit.
    const std::array<std::array<float, 4>, 4> cvSets { { { -300.0f, -130.0f, -40.0f, -0.5f },
                                                          { 0.0f, 2.0f, 7.5f, 14.0f },
                                                          { 20.0f, 126.0f, 130.0f, 300.0f },
                                                          { -1e-30f, 1e-30f, 3.3f, -7.1f } } };
    auto engine = std::make_unique<RackEngine>();
    engine->prepare(44100.0);
    auto makeSlot = [](float depth) {
        auto slot = std::make_unique<ModuleSlot>();
        slot->active = 1;
        slot->type = ModuleType::vcf;
        // The values are cutoff, resonance, drive and cutoff CV depth, in the order of the knobs.
        slot->parameters = { 1800.0f, 0.6f, 0.4f, depth };
        initialiseModuleState(*slot);
        return slot;
    };
    // Depth -1 turns each CV towards the opposite limit, and 0.35 brings 300 V down to an exponent
    // of 105, back inside the range of a float's power of two.
    for (const float depth : { 1.0f, -1.0f, 0.35f })
        for (const auto& cvs : cvSets)
        {
            auto poly = makeSlot(depth);
            // Four separate filters, since each CV drives the states to different values as the
            // samples pass.
            std::array<std::unique_ptr<ModuleSlot>, 4> alone { makeSlot(depth), makeSlot(depth), makeSlot(depth), makeSlot(depth) };
            auto polyIn = std::make_unique<PortSignals>();
            auto monoIn = std::make_unique<PortSignals>();
            auto polyOut = std::make_unique<PortSignals>();
            auto monoOut = std::make_unique<PortSignals>();
            int mismatches = 0;
            for (int i = 0; i < 64; ++i)
            {
                // The same audio goes to all four channels, so the CV is what sets them apart.
                const float audio = 3.0f * std::sin(0.37f * static_cast<float>(i));
                (*polyIn)[0].values = { audio, audio, audio, audio };
                (*polyIn)[0].channelCount = 4;
                (*polyIn)[1].channelCount = 4;
                std::copy(cvs.begin(), cvs.end(), (*polyIn)[1].values.begin());
                ModuleContext polyContext { *engine, *poly, 0, *polyIn, *polyOut };
                processCascadeVcf(polyContext);
                for (std::size_t c = 0; c < 4; ++c)
                {
                    (*monoIn)[0].values[0] = audio;
                    (*monoIn)[1].values[0] = cvs[c];
                    ModuleContext monoContext { *engine, *alone[c], 0, *monoIn, *monoOut };
                    processCascadeVcf(monoContext);
                    // Low, band and high outputs are all compared.
                    for (std::size_t o = 0; o < 3; ++o)
                        mismatches += std::bit_cast<std::uint32_t>((*polyOut)[o].values[c])
                            != std::bit_cast<std::uint32_t>((*monoOut)[o].values[0]);
                }
            }
            EXPECT_EQ(mismatches, 0) << "depth " << depth << ", CVs from " << cvs[0];
        }
}

// ---- CASCADE VCF against its filter step worked in double precision ----

struct VcfCase
{
    const char* name;
    float resonance;
    float drive;
    float cvSwing; // volts of the cutoff CV's 3 Hz swing; 0 holds the CV still
};

void PrintTo(const VcfCase& test, std::ostream* os)
{
    *os << test.name;
}

// One channel of the filter as its rules state it, in double precision with exact tan and tanh.
struct ReferenceVcf
{
    // The two integrator states carried from one step to the next; zero is a filter at rest.
    double band = 0.0;
    double low = 0.0;

    // knobs must point to at least four values: cutoff, resonance, drive and cutoff CV depth. Each
    // call advances the filter by one sample and returns low, band and high, in the order of the
    // module's output ports.
    std::array<double, 3> step(double audio, double cutoffCv, double resonanceCv, const float* knobs, double rate)
    {
        // At depth 0.35 a CV of 4 V raises 1,800 Hz by 1.4 octaves, to about 4,750 Hz.
        const double raw = knobs[0] * std::exp2(cutoffCv * knobs[3]);
        // The upper limit stays below half the rate, where the tangent further down would run to
        // infinity.
        const double f = std::min(std::max(raw, 10.0), 0.42 * rate);
        const double r = knobs[1] + 0.05 * resonanceCv;
        // Resonance 0.9 with 0.5 V of CV gives r = 0.925 and k = 0.15. Both branches meet at 1.9
        // when r is 0.05, and the cap at 0.99 keeps the damping at 0.02 or more, so the filter
        // does not lose it entirely.
        const double k = r < 0.05 ? 1.9 : 2.0 * (1.0 - std::min(r, 0.99));
        // Drive 0.15 multiplies the audio by 0.2 * 2.2 = 0.44 before the tanh, and the result
        // stays within 5 V either way.
        const double x = 5.0 * std::tanh(0.2 * (1.0 + 8.0 * knobs[2]) * audio);
        // The tangent makes up for the frequency warping of the trapezoidal rule, so that the
        // cutoff falls on f at the given rate.
        const double g = std::tan(std::numbers::pi * f / rate);
        // The feedback is solved within the sample in closed form, so the loop has no one-sample
        // delay.
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;
        const double a3 = g * a2;
        const double e = x - low;
        // Both outputs have to be worked out before the states below are overwritten, as each uses
        // the old band and low.
        const double bandOut = a1 * band + a2 * e;
        const double lowOut = low + a2 * band + a3 * e;
        // The trapezoidal output is the mean of the old and new state, so the new state is twice
        // the output less the old one.
        band = 2.0 * bandOut - band;
        low = 2.0 * lowOut - low;
        // What the damped band and the low leave of the input is the high output.
        return { lowOut, bandOut, x - k * bandOut - lowOut };
    }
};

class VcfReference : public ::testing::TestWithParam<VcfCase>
{
};

// The cutoff knob halves, the drive rises and the rate doubles part-way, so that kept coefficients
// and gains must follow each.
TEST_P(VcfReference, FollowsTheTrapezoidalStepWithin100dB)
{
    const VcfCase& test = GetParam();
    auto engine = std::make_unique<RackEngine>();
    double rate = 48000.0;
    engine->prepare(rate);
    auto slot = std::make_unique<ModuleSlot>();
    slot->active = 1;
    slot->type = ModuleType::vcf;
    slot->parameters[0] = 1800.0f;
    slot->parameters[1] = test.resonance;
    slot->parameters[2] = test.drive;
    slot->parameters[3] = 0.35f;
    initialiseModuleState(*slot);
    auto in = std::make_unique<PortSignals>();
    auto out = std::make_unique<PortSignals>();
    for (std::size_t p = 0; p < 3; ++p)
        (*in)[p].connected = 1;
    // Made once for the whole run: its states go on through the knob and rate changes, as the
    // module's have to.
    ReferenceVcf reference;
    double largest = 0.0;
    double peak = 0.0;
    for (int i = 0; i < 24000; ++i)
    {
        if (i == 8000)
            slot->parameters[0] = 900.0f;
        // A starting drive of 0 becomes 0.1, 0.15 becomes 0.175 and 1.0 becomes 0.6.
        if (i == 12000)
            slot->parameters[2] = test.drive * 0.5f + 0.1f;
        if (i == 16000)
        {
            // From here the tangent and the upper cutoff limit depend on a new rate, so
            // coefficients kept for the old one would no longer fit, although knobs and CV may be
            // unchanged.
            rate = 96000.0;
            engine->prepare(rate);
        }
        // Time is still counted at 48 kHz after the rate doubles, so the input continues without a
        // jump.
        const double t = i / 48000.0;
        (*in)[0].values[0] = static_cast<float>(2.0 * std::sin(2.0 * std::numbers::pi * 440.0 * t)
                                                + 1.5 * std::sin(2.0 * std::numbers::pi * 3100.0 * t));
        (*in)[1].values[0] = static_cast<float>(test.cvSwing * std::sin(2.0 * std::numbers::pi * 3.0 * t));
        (*in)[2].values[0] = 0.5f;
        *out = PortSignals {};
        ModuleContext context { *engine, *slot, 0, *in, *out };
        processCascadeVcf(context);
        // The reference gets the same float inputs and the slot's current knobs, which leaves the
        // arithmetic as the one source of difference.
        const auto expected = reference.step((*in)[0].values[0], (*in)[1].values[0], (*in)[2].values[0],
                                             slot->parameters.data(), rate);
        for (std::size_t o = 0; o < 3; ++o)
        {
            largest = std::max(largest, std::abs((*out)[o].values[0] - expected[o]));
            peak = std::max(peak, std::abs(expected[o]));
        }
    }
    // -100 dB is a ratio of 1e-5: with a 5 V peak, the worst sample of the three outputs may be
    // off by less than 0.05 mV.
    EXPECT_LT(20.0 * std::log10(largest / peak), -100.0) << "largest difference " << largest << " of " << peak;
}

// A still CV leaves kept coefficients in use for long stretches, while a swept one keeps them
// changing: 6 V at depth 0.35 moves the cutoff by 2.1 octaves each way.
INSTANTIATE_TEST_SUITE_P(CascadeVcf, VcfReference,
    ::testing::Values(VcfCase { "gentleStillCv", 0.25f, 0.15f, 0.0f }, VcfCase { "gentleSweptCv", 0.25f, 0.15f, 4.0f },
                      VcfCase { "resonantSweptCv", 0.9f, 0.0f, 6.0f }, VcfCase { "drivenStillCv", 0.6f, 1.0f, 0.0f }),
    [](const ::testing::TestParamInfo<VcfCase>& info) { return std::string(info.param.name); });

TEST_F(VoiceModules, ContourAttacksDecaysSustainsAndReleases)
{
    constant(1, 5.0f); // gate
    rack.add(2, ModuleType::adsr);
    // Curve 0 makes the attack a straight line, so the time to the top can be counted in samples.
    rack.setParameter(2, 4, 0.0f);
    rack.connect(1, 1, 0, 2, 0);
    const auto attack = capture(2, 0, 1200);
    std::size_t top = 0;
    while (top < attack.size() && attack[top] < 10.0f)
        ++top;
    EXPECT_NEAR(static_cast<double>(top), 960.0, 2.0) << "0.02 s attack at 48 kHz";
    rack.render(48000);
    // The default sustain level of 0.72 on a 10 V scale.
    EXPECT_FLOAT_EQ(out(2, 0).values[0], 7.2f);
    EXPECT_EQ(engine.slot(1).channels[0].stage, 3);
    for (float v : capture(2, 0, 10))
        EXPECT_FLOAT_EQ(v + out(2, 1).values[0], 10.0f);

    rack.setParameter(1, 1, 0.0f); // gate falls
    const auto release = capture(2, 0, 48000);
    // One second is more than 13 time constants, so almost nothing of the 7.2 V is left.
    EXPECT_LT(release[48000 - 1], 0.001f);
    // Exponential release: 6 time constants per release time (0.45 s).
    const std::size_t tau = 3600; // 0.075 s
    EXPECT_NEAR(release[tau - 1] / 7.2f, std::exp(-1.0f), 0.01f);
    // The envelope does not creep on for good: by now the release has ended and the stage is back
    // at idle.
    EXPECT_EQ(engine.slot(1).channels[0].stage, 0);
}

// The stage rates are kept for their knobs: a knob turned during its stage changes the slope at once.
TEST_F(VoiceModules, ContourStageRatesFollowTheirKnobsWithinAStage)
{
    constant(1, 5.0f); // gate
    rack.add(2, ModuleType::adsr);
    rack.setParameter(2, 4, 0.0f);
    rack.setParameter(2, 0, 0.2f);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(480);
    const float climbed = engine.slot(1).channels[0].level;
    // A 0.2 s attack takes 9,600 samples, so 480 of them climb 0.05.
    EXPECT_NEAR(climbed, 480.0f / 9600.0f, 1e-4f);
    rack.setParameter(2, 0, 0.1f);
    rack.render(480);
    // At 0.1 s the same 480 samples climb 0.1. A rate kept from the old knob would give 0.05
    // again.
    EXPECT_NEAR(engine.slot(1).channels[0].level - climbed, 480.0f / 4800.0f, 1e-4f);

    rack.render(48000);
    rack.setParameter(1, 1, 0.0f); // gate falls
    // One sample lets the envelope take in the falling gate, so that both measurements below lie
    // wholly within the release.
    rack.render(1);
    for (const float release : { 0.45f, 0.9f })
    {
        rack.setParameter(2, 3, release);
        const float before = engine.slot(1).channels[0].level;
        rack.render(100);
        // Each sample loses 6 / (rate * release) of the level. At 0.45 s that is 1 / 3600, so 100
        // samples keep about 97.3 %; at 0.9 s they keep about 98.6 %.
        const float expected = before * std::pow(1.0f - 6.0f / (48000.0f * release), 100.0f);
        EXPECT_NEAR(engine.slot(1).channels[0].level, expected, 1e-4f * before) << release;
    }
}

TEST_F(VoiceModules, ContourRetriggerClimbsFromTheCurrentLevel)
{
    constant(1, 5.0f);
    constant(3, 0.0f);
    rack.add(2, ModuleType::adsr);
    rack.setParameter(2, 4, 0.0f);
    rack.connect(1, 1, 0, 2, 0);
    rack.connect(2, 3, 0, 2, 1);
    rack.render(48000);
    // The envelope was added third, hence slot 2 although its id is 2 as well. It rests at its
    // sustain level by now.
    const float level = engine.slot(2).channels[0].level;
    rack.setParameter(3, 1, 5.0f);
    rack.render(1);
    EXPECT_EQ(engine.slot(2).channels[0].stage, 1);
    // The first attack step adds 1 / 960 to the sustain level, giving about 0.721; a restart from
    // zero would stand near 0.001.
    EXPECT_NEAR(engine.slot(2).channels[0].level, level + 1.0f / 960.0f, 1e-5f);
}

TEST_F(VoiceModules, ContourGateFallingDuringAttackReleasesFromTheLevelReached)
{
    constant(1, 5.0f);
    rack.add(2, ModuleType::adsr);
    rack.connect(1, 1, 0, 2, 0);
    rack.render(480);
    const float reached = engine.slot(1).channels[0].level;
    // 480 of the 960 attack samples reach half. The curve knob is at its default here, yet the
    // stored level still climbs in a straight line.
    EXPECT_NEAR(reached, 0.5f, 0.01f);
    rack.setParameter(1, 1, 0.0f);
    rack.render(1);
    // Stage 4 is the release: the fall of the gate breaks off the attack, without a passage
    // through the top or the decay.
    EXPECT_EQ(engine.slot(1).channels[0].stage, 4);
    EXPECT_LT(engine.slot(1).channels[0].level, reached);
}

} // namespace
} // namespace kelto::morva
