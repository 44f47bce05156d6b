// Engine-backed module types against recording pools: what goes into every control record (channel
// rules, patched flags, rounding and clamps), SPECTRUM VOICE's voices, GRAIN CITADEL's bank loads and
// notices, the stereo effects' outputs and display values.
#include "engine/RackEngine.h"
#include "modules/engines/EngineModules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace kelto::morva
{
namespace
{

// Builds a module's knob array from its catalog entry. The array starts zeroed, so slots past the
// type's own parameters stay 0 and a test can change one knob by index without setting the rest.
ModuleParameters defaults(ModuleType type)
{
    ModuleParameters p {};
    const auto specs = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < specs.size(); ++i)
        p[i] = specs[i].defaultValue;
    return p;
}

// Input signals of one module under test.
struct Inputs
{
    PortSignals in {};
    // Patches a port with one voltage in channel 0 and returns the object so calls can be chained.
    // The channel count is left as it was, so calling this after poly() on the same port keeps the
    // poly count.
    Inputs& set(std::size_t port, float volts)
    {
        in[port].values[0] = volts;
        in[port].connected = 1;
        return *this;
    }
    // Patches a port with a ramp of voltages: poly(4, 2, 2.0f, 3.0f) puts 2 V and 5 V on port 4.
    // The channel count is stored as given, while the loop also stops at polyChannelCount so it
    // cannot write past the values array.
    Inputs& poly(std::size_t port, std::size_t channels, float first, float step)
    {
        in[port].channelCount = static_cast<std::uint8_t>(channels);
        in[port].connected = 1;
        for (std::size_t c = 0; c < channels && c < polyChannelCount; ++c)
            in[port].values[c] = first + step * static_cast<float>(c);
        return *this;
    }
};

// Stands in for the voice pool and keeps every voice index with the controls it was given. The
// results carry the voice number with opposite signs, so voice 2 returns 3 and -3; a swapped
// output pair or a voice written to the wrong channel then shows in the values.
struct RecordingVoicePool
{
    std::vector<std::pair<std::size_t, SpectrumVoiceControls>> calls;
    std::array<float, 2> process(std::uint32_t, std::size_t voice, const SpectrumVoiceControls& c)
    {
        calls.emplace_back(voice, c);
        return { 1.0f + static_cast<float>(voice), -1.0f - static_cast<float>(voice) };
    }
    // The module's path: the controls built on demand, the level passed with each sample.
    std::array<float, 2> process(std::uint32_t id, std::size_t voice, float level, const SpectrumVoiceControlSource& source)
    {
        // The record is built from the source's own context and the voice index, then handed to
        // the three-argument overload, so both paths end in the same call list.
        const SpectrumVoiceControls c = source.build(source.context, voice);
        // The level travels twice, as an argument and inside the built record, and the two have to
        // agree.
        EXPECT_EQ(level, c.level);
        return process(id, voice, c);
    }
};

TEST(EngineRecords, SpectrumVoiceRunsOneVoicePerPitchChannelUpToFour)
{
    // The pitch input alone sets the voice count. An unconnected pitch input still gives one
    // voice, and 6 or 16 channels are cut to 4.
    struct Case { std::size_t pitchChannels; bool connected; std::size_t voices; };
    for (const Case& k : { Case { 1, false, 1 }, Case { 1, true, 1 }, Case { 2, true, 2 }, Case { 4, true, 4 },
                           Case { 6, true, 4 }, Case { 16, true, 4 } })
    {
        Inputs x;
        if (k.connected)
            x.poly(0, k.pitchChannels, 0.0f, 0.5f);
        RecordingVoicePool pool;
        PortSignals out {};
        runSpectrumVoice(pool, 7, x.in, defaults(ModuleType::spectrumVoice), out);
        // This has to be an ASSERT: the loop below indexes pool.calls up to the expected count and
        // would read past its end if fewer calls had been made.
        ASSERT_EQ(pool.calls.size(), k.voices) << k.pitchChannels << " pitch channels";
        EXPECT_EQ(out[0].channelCount, k.voices);
        EXPECT_EQ(out[1].channelCount, k.voices);
        for (std::size_t v = 0; v < k.voices; ++v)
        {
            EXPECT_EQ(pool.calls[v].first, v) << "voices in order from 0";
            EXPECT_FLOAT_EQ(out[0].values[v], 1.0f + static_cast<float>(v));
            EXPECT_FLOAT_EQ(out[1].values[v], -1.0f - static_cast<float>(v));
        }
        EXPECT_EQ(out[0].connected, 1);
        EXPECT_EQ(out[1].connected, 1);
    }
}

// Gives the four voices different pitches but only some inputs several channels, so it shows both
// the per-voice lookup and the sharing of an input with fewer channels. The trigger, engine, FM
// and level inputs have one channel, which all four voices read.
TEST(EngineRecords, SpectrumVoiceReadsEachInputPerVoiceAndScalesItsCvs)
{
    ModuleParameters p = defaults(ModuleType::spectrumVoice);
    p[0] = 7.6f;  // engine, unrounded
    p[1] = -12.0f; // coarse
    p[2] = 0.25f;  // fine
    p[6] = -0.5f;  // fm amount
    p[11] = 0.6f;  // level
    Inputs x;
    x.poly(0, 4, 1.0f, 0.5f)   // pitch 1, 1.5, 2, 2.5 V
        .poly(4, 2, 2.0f, 3.0f) // timbre CV 2 V, 5 V: voices 1..3 read channel 1
        .set(1, 5.0f)           // engine CV
        .set(2, -2.5f)          // FM CV
        .set(6, 10.0f)          // trigger
        .set(7, 15.0f);         // level CV: 1.5 limited to 1
    RecordingVoicePool pool;
    PortSignals out {};
    runSpectrumVoice(pool, 1, x.in, p, out);
    ASSERT_EQ(pool.calls.size(), 4u);
    for (std::size_t v = 0; v < 4; ++v)
    {
        const SpectrumVoiceControls& c = pool.calls[v].second;
        // Pitch is 12 semitones per volt around note 60, plus coarse and fine. Voice 0 gets 12 +
        // 60 - 12 + 0.25 = 60.25 and voice 3, at 2.5 V, gets 30 + 60 - 12 + 0.25 = 78.25.
        EXPECT_FLOAT_EQ(c.note, (1.0f + 0.5f * static_cast<float>(v)) * 12.0f + 60.0f - 12.0f + 0.25f);
        // The timbre CV is divided by 5: 2 V becomes 0.4 for voice 0 and 5 V becomes 1.0 for the
        // others, which fall back to the last channel present.
        EXPECT_FLOAT_EQ(c.timbreCv, v == 0 ? 0.4f : 1.0f) << "voice " << v;
        EXPECT_FLOAT_EQ(c.engine, 7.6f);
        EXPECT_FLOAT_EQ(c.engineCv, 1.0f);
        // The CV is only scaled here, -2.5 V / 5 = -0.5. The FM amount knob goes in its own field
        // below and is not multiplied in; both happen to be -0.5.
        EXPECT_FLOAT_EQ(c.fmCv, -0.5f);
        // The trigger is scaled by a tenth, unlike the CVs above it, so 10 V reads as 1.
        EXPECT_FLOAT_EQ(c.trigger, 1.0f);
        EXPECT_FLOAT_EQ(c.levelCv, 1.0f);
        EXPECT_FLOAT_EQ(c.fmAmount, -0.5f);
        EXPECT_FLOAT_EQ(c.level, 0.6f);
        EXPECT_FLOAT_EQ(c.harmonicsCv, 0.0f);
        EXPECT_EQ(c.enginePatched, 1);
        EXPECT_EQ(c.fmPatched, 1);
        EXPECT_EQ(c.harmonicsPatched, 0);
        EXPECT_EQ(c.timbrePatched, 1);
        EXPECT_EQ(c.morphPatched, 0);
        EXPECT_EQ(c.triggerPatched, 1);
        EXPECT_EQ(c.levelPatched, 1);
    }
}

// The two types share the rule of a tenth per volt for a patched level CV but differ when nothing
// is patched. The patched flag is checked too, since a level of 1 or 0 alone cannot tell an empty
// port from a patched one.
TEST(EngineRecords, LevelCvIsOneUnpatchedForSpectrumVoiceButZeroForTidalFunction)
{
    const Inputs none;
    const SpectrumVoiceControls sv = spectrumVoiceControls(none.in, defaults(ModuleType::spectrumVoice), 0);
    EXPECT_FLOAT_EQ(sv.levelCv, 1.0f);
    EXPECT_EQ(sv.levelPatched, 0);
    const TidalFunctionControls tf = tidalFunctionControls(none.in, defaults(ModuleType::tidalFunction));
    EXPECT_FLOAT_EQ(tf.levelCv, 0.0f);
    EXPECT_EQ(tf.levelPatched, 0);

    Inputs low;
    // -3 V would scale to -0.3, so this shows the lower limit at 0; the upper limit at 1 is
    // covered by the 15 V case in the voice test.
    low.set(7, -3.0f);
    EXPECT_FLOAT_EQ(spectrumVoiceControls(low.in, defaults(ModuleType::spectrumVoice), 0).levelCv, 0.0f);
    Inputs half;
    half.set(7, 5.0f);
    EXPECT_FLOAT_EQ(tidalFunctionControls(half.in, defaults(ModuleType::tidalFunction)).levelCv, 0.5f);
    EXPECT_EQ(tidalFunctionControls(half.in, defaults(ModuleType::tidalFunction)).levelPatched, 1);
}

// Checks the rounding rule through several record builders and then on selectorOf itself. Knobs
// hold floats even where the module wants a whole choice, so each builder has to round and clamp
// before the value is used as a selection.
TEST(EngineRecords, SelectorsRoundHalvesAwayFromZeroAndClamp)
{
    ModuleParameters rb = defaults(ModuleType::resonantBody);
    // 2.5 lies exactly between two choices and has to give 3. Rounding halves to even would give
    // 2, so this value tells the two rules apart.
    rb[1] = 2.5f;  // polyphony
    rb[0] = 4.5f;  // model
    rb[9] = 0.5f;  // internal exciter
    ResonantBodyControls r = resonantBodyControls({}, rb);
    EXPECT_EQ(r.polyphony, 3);
    EXPECT_EQ(r.model, 5);
    EXPECT_EQ(r.internalExciter, 1);
    rb[9] = 0.49f;
    rb[1] = 0.0f; // below the catalog range still gives 1
    // 9 is past the last model, so the clamp brings it to 5.
    rb[0] = 9.0f;
    r = resonantBodyControls({}, rb);
    EXPECT_EQ(r.internalExciter, 0);
    EXPECT_EQ(r.polyphony, 1);
    EXPECT_EQ(r.model, 5);

    struct Case { float value; std::int32_t low, high, expected; };
    // Each case gives a value, the low and high ends, and the expected choice. Halves go away from
    // zero, so -0.5 gives -1. NaN gives the low end. 1e30 has to be limited before it becomes an
    // integer, because converting a float outside the integer's range is undefined in C++.
    for (const Case& k : { Case { 0.49f, 0, 3, 0 }, Case { 0.5f, 0, 3, 1 }, Case { 2.5f, 0, 3, 3 }, Case { -0.5f, -2, 2, -1 },
                           Case { 17.0f, 0, 16, 16 }, Case { -1.0f, 1, 16, 1 }, Case { 1e30f, 0, 6, 6 },
                           Case { std::numeric_limits<float>::quiet_NaN(), 1, 16, 1 },
                           // whole values at and inside the ends, and just off whole
                           Case { 0.0f, 0, 3, 0 }, Case { 3.0f, 0, 3, 3 }, Case { -2.0f, -2, 2, -2 },
                           Case { -0.0f, -1, 2, 0 }, Case { 16.0f, 1, 16, 16 }, Case { 2.9999998f, 0, 3, 3 },
                           Case { 1.0000001f, 0, 3, 1 }, Case { 1.4999999f, 0, 3, 1 } })
        EXPECT_EQ(selectorOf(k.value, k.low, k.high), k.expected) << k.value;

    ModuleParameters tf = defaults(ModuleType::tidalFunction);
    tf[0] = 2.0f;  // mode
    tf[1] = 2.5f;  // output mode
    // The range field is a yes or no: 0.5 rounds to 1 and gives 1, while 0.49 below rounds to 0
    // and gives 0.
    tf[2] = 0.5f;  // range
    tf[9] = 15.5f; // clock ratio
    TidalFunctionControls t = tidalFunctionControls({}, tf);
    EXPECT_EQ(t.mode, 2);
    EXPECT_EQ(t.outputMode, 3);
    EXPECT_EQ(t.range, 1);
    EXPECT_EQ(t.clockRatio, 16);
    tf[2] = 0.49f;
    EXPECT_EQ(tidalFunctionControls({}, tf).range, 0);

    ModuleParameters cg = defaults(ModuleType::chanceGarden);
    // 1.4 rounds down to 1, which is also the lowest length allowed, so the clamp does not change
    // it.
    cg[9] = 1.4f;  // length
    cg[0] = 5.5f;  // model
    cg[1] = 1.5f;  // range
    cg[10] = 4.5f; // scale
    const ChanceGardenControls c = chanceGardenControls({}, cg);
    EXPECT_EQ(c.length, 1);
    EXPECT_EQ(c.model, 6);
    EXPECT_EQ(c.range, 2);
    EXPECT_EQ(c.scale, 5);

    ModuleParameters pl = defaults(ModuleType::particleLoom);
    pl[0] = 1.5f;
    EXPECT_EQ(particleLoomControls({}, pl).media, 2);
    ModuleParameters vf = defaults(ModuleType::vectorFold);
    vf[4] = 2.5f;
    // The algorithm knob is continuous, so 3.7 has to arrive as 3.7; rounding it to 4 would lose
    // positions between two algorithms.
    vf[0] = 3.7f;
    EXPECT_EQ(vectorFoldControls({}, vf).carrierShape, 3);
    EXPECT_FLOAT_EQ(vectorFoldControls({}, vf).algorithm, 3.7f) << "the algorithm goes unrounded";
    ModuleParameters gf = defaults(ModuleType::granularField);
    gf[0] = 0.5f;
    gf[11] = 3.0f;
    EXPECT_EQ(granularFieldControls({}, gf).mode, 1);
    EXPECT_EQ(granularFieldControls({}, gf).quality, 3);
}

// Gives every input and the checked knobs their own value, so a field read from the wrong port
// fails. Only the pitch and strum inputs are converted; audio, FM and the four CVs reach the
// record in volts.
TEST(EngineRecords, ResonantBodyTakesNoteVoltsAndScaledStrum)
{
    ModuleParameters p = defaults(ModuleType::resonantBody);
    p[2] = 7.0f;  // coarse
    p[3] = -0.5f; // fine
    p[4] = 0.1f;  // structure
    p[8] = 0.3f;  // fm amount
    p[10] = 0.9f; // level
    Inputs x;
    x.set(0, 2.0f).set(1, -1.0f).set(2, 3.0f).set(3, 5.0f).set(4, 0.5f).set(5, 0.6f).set(6, 0.7f).set(7, 0.8f);
    const ResonantBodyControls c = resonantBodyControls(x.in, p);
    EXPECT_FLOAT_EQ(c.audio, 2.0f);
    // -1 V is an octave down from 60, giving 48, and coarse and fine bring it to 54.5.
    EXPECT_FLOAT_EQ(c.note, -12.0f + 60.0f + 7.0f - 0.5f);
    EXPECT_FLOAT_EQ(c.fm, 3.0f);
    // 5 V on the strum input times a tenth.
    EXPECT_FLOAT_EQ(c.strum, 0.5f);
    EXPECT_FLOAT_EQ(c.structure, 0.1f);
    EXPECT_FLOAT_EQ(c.structureCv, 0.5f);
    EXPECT_FLOAT_EQ(c.brightnessCv, 0.6f);
    EXPECT_FLOAT_EQ(c.dampingCv, 0.7f);
    EXPECT_FLOAT_EQ(c.positionCv, 0.8f);
    EXPECT_FLOAT_EQ(c.fmAmount, 0.3f);
    EXPECT_FLOAT_EQ(c.level, 0.9f);
}

TEST(EngineRecords, StereoInputsFeedTheLeftSignalToAnUnconnectedRight)
{
    Inputs leftOnly;
    leftOnly.set(0, 1.25f);
    // With the port unconnected, a builder that read the value without looking at the connected
    // flag would return 4 instead of the left signal's 1.25.
    leftOnly.in[1].values[0] = 4.0f; // an unconnected input's stale value is not used
    EXPECT_FLOAT_EQ(particleLoomControls(leftOnly.in, defaults(ModuleType::particleLoom)).right, 1.25f);
    EXPECT_FLOAT_EQ(granularFieldControls(leftOnly.in, defaults(ModuleType::granularField)).right, 1.25f);
    Inputs both = leftOnly;
    // Patching the right input overwrites the stale 4 V and sets the flag, so the right signal now
    // wins over the copy of the left.
    both.set(1, -2.0f);
    EXPECT_FLOAT_EQ(particleLoomControls(both.in, defaults(ModuleType::particleLoom)).right, -2.0f);
    EXPECT_FLOAT_EQ(granularFieldControls(both.in, defaults(ModuleType::granularField)).right, -2.0f);

    // GRAIN CITADEL passes the right input as it is and says whether it is patched.
    Inputs citadel;
    // Here the left signal is not copied to the right: an unpatched right stays 0 and the flag
    // tells the pool so, leaving the choice to the receiver.
    citadel.set(0, 1.25f);
    const GrainCitadelInputs g = grainCitadelInputs(citadel.in);
    EXPECT_FLOAT_EQ(g.left, 1.25f);
    EXPECT_FLOAT_EQ(g.right, 0.0f);
    EXPECT_EQ(g.rightPatched, 0);
}

// Patches size and pitch but leaves time and shape empty, so each flag is seen next to one of the
// opposite value. The CVs stay in volts, and a freeze of 10 V becomes 1.
TEST(EngineRecords, ParticleLoomFlagsItsFourCvInputsAndScalesFreeze)
{
    Inputs x;
    x.set(3, 1.0f).set(5, -1.0f).set(7, 10.0f).set(6, 2.0f);
    ModuleParameters p = defaults(ModuleType::particleLoom);
    p[4] = -24.0f;
    p[9] = -0.3f;
    const ParticleLoomControls c = particleLoomControls(x.in, p);
    EXPECT_EQ(c.timePatched, 0);
    EXPECT_EQ(c.sizePatched, 1);
    EXPECT_EQ(c.shapePatched, 0);
    EXPECT_EQ(c.pitchPatched, 1);
    EXPECT_FLOAT_EQ(c.sizeCv, 1.0f);
    EXPECT_FLOAT_EQ(c.pitchCv, -1.0f);
    EXPECT_FLOAT_EQ(c.densityCv, 2.0f);
    EXPECT_FLOAT_EQ(c.freeze, 1.0f);
    EXPECT_FLOAT_EQ(c.pitch, -24.0f);
    EXPECT_FLOAT_EQ(c.timeSpread, -0.3f);
}

// Only trigger, clock and reset signals are scaled. Pitch, slope, rate and steps CVs stay in
// volts, so a change to the gate scaling must not spread to them.
TEST(EngineRecords, TidalAndChanceScaleTheirGateInputsByATenth)
{
    Inputs tidal;
    tidal.set(0, 5.0f).set(1, 10.0f).set(2, 1.5f).set(3, -2.0f);
    const TidalFunctionControls t = tidalFunctionControls(tidal.in, defaults(ModuleType::tidalFunction));
    EXPECT_FLOAT_EQ(t.trigger, 0.5f);
    EXPECT_FLOAT_EQ(t.clock, 1.0f);
    EXPECT_FLOAT_EQ(t.pitch, 1.5f);
    EXPECT_FLOAT_EQ(t.slopeCv, -2.0f);
    EXPECT_EQ(t.triggerPatched, 1);
    EXPECT_EQ(t.clockPatched, 1);
    EXPECT_FLOAT_EQ(t.rate, 1.0f);

    Inputs chance;
    chance.set(1, 5.0f).set(2, 10.0f).set(3, 0.5f).set(7, -1.0f);
    const ChanceGardenControls c = chanceGardenControls(chance.in, defaults(ModuleType::chanceGarden));
    // Port 0 is left empty here, so the first clock reads 0 with its flag at 0 while its
    // neighbours are set.
    EXPECT_FLOAT_EQ(c.tClock, 0.0f);
    EXPECT_FLOAT_EQ(c.xClock, 0.5f);
    EXPECT_FLOAT_EQ(c.reset, 1.0f);
    EXPECT_FLOAT_EQ(c.rateCv, 0.5f);
    EXPECT_FLOAT_EQ(c.stepsCv, -1.0f);
    EXPECT_EQ(c.tClockPatched, 0);
    EXPECT_EQ(c.xClockPatched, 1);
    EXPECT_EQ(c.resetPatched, 1);
}

// Every input and knob distinct: each field of the two records comes from its own port or parameter.
TEST(EngineRecords, TidalAndChanceFieldsEachTakeTheirOwnPortOrKnob)
{
    Inputs x;
    ModuleParameters p {};
    // The values name their source. Port i carries 100 + 10i volts, so port 2 gives 120 unscaled,
    // or 12 when taken as a gate. Knob i holds i + 0.25, so 4.25 can only be knob 4.
    for (std::size_t i = 0; i < 8; ++i)
        x.set(i, 100.0f + 10.0f * static_cast<float>(i)); // level CV 170 V: limited to 1
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = 0.25f + static_cast<float>(i);
    const TidalFunctionControls t = tidalFunctionControls(x.in, p);
    // Expected floats in the record's field order. 10 and 11 are ports 0 and 1 times a tenth, 120
    // is port 2 in volts, and the last entry is the level CV: 170 V becomes 17 and is limited to
    // 1.
    const float tidal[15] = { 10.0f, 11.0f, 120.0f, 4.25f, 130.0f, 5.25f, 140.0f, 6.25f, 150.0f, 7.25f, 160.0f, 3.25f,
                              8.25f, 10.25f, 1.0f };
    const ChanceGardenControls c = chanceGardenControls(x.in, p);
    const float chance[16] = { 10.0f, 11.0f, 12.0f, 2.25f, 130.0f, 3.25f, 140.0f, 4.25f, 150.0f, 5.25f, 6.25f, 160.0f,
                               7.25f, 170.0f, 8.25f, 11.25f };
    for (std::size_t i = 0; i < 15; ++i)
        EXPECT_FLOAT_EQ((&t.trigger)[i], tidal[i]) << "tidal float " << i;
    // Both loops walk the fields as consecutive floats from the first one, so the tables depend on
    // field order in the records. Adding, removing or moving a float there means changing the
    // matching table and its count.
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ((&c.tClock)[i], chance[i]) << "chance float " << i;
}

// The selectors of both records at halves, ends, signed zeros and non-finite knobs: as selectorOf of
// each knob alone (TIDAL FUNCTION's range: 1 when -1..2 rounds above 0).
TEST(EngineRecords, TidalAndChanceSelectorsMatchSelectorOfAtEveryKnobValue)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 0.49999997 is the largest float below one half; adding 0.5 to it in float arithmetic gives
    // 1.0, so a shortcut that adds a half and truncates can part from true rounding here. The
    // infinities and 1e30 need limiting before any integer conversion.
    for (const float v : { std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.0f, 0.0f, 0.49999997f, 0.5f, -0.5f,
                           -1.5f, -2.5f, 1.5f, 2.5f, 3.5f, 5.5f, 6.5f, 15.5f, 16.5f, 17.0f, 2.9999998f, 1e30f, -1e30f })
    {
        ModuleParameters p {};
        // Every knob gets the same value, so all selectors of both records are tried at each value
        // without naming their indices.
        p.fill(v);
        const TidalFunctionControls t = tidalFunctionControls({}, p);
        EXPECT_EQ(t.mode, selectorOf(v, 0, 2)) << v;
        EXPECT_EQ(t.outputMode, selectorOf(v, 0, 3)) << v;
        // The knob is rounded within -1 to 2 first and then reduced to a flag. For example 1.5
        // rounds to 2 and gives 1, while -1.5 rounds to -2, is limited to -1 and gives 0.
        EXPECT_EQ(t.range, selectorOf(v, -1, 2) > 0 ? 1 : 0) << v;
        EXPECT_EQ(t.clockRatio, selectorOf(v, 0, 16)) << v;
        const ChanceGardenControls c = chanceGardenControls({}, p);
        EXPECT_EQ(c.length, selectorOf(v, 1, 16)) << v;
        EXPECT_EQ(c.model, selectorOf(v, 0, 6)) << v;
        EXPECT_EQ(c.range, selectorOf(v, 0, 2)) << v;
        EXPECT_EQ(c.scale, selectorOf(v, 0, 5)) << v;
    }
}

// The knobs are added together in semitones, -5 + 0.75 = -4.25, while the pitch CV stays in its
// own field in volts and is not converted or added.
TEST(EngineRecords, VectorFoldPitchIsCoarsePlusFineAndCvInVolts)
{
    ModuleParameters p = defaults(ModuleType::vectorFold);
    p[5] = -5.0f;
    p[6] = 0.75f;
    Inputs x;
    x.set(4, 0.5f).set(2, 3.0f);
    const VectorFoldControls c = vectorFoldControls(x.in, p);
    EXPECT_FLOAT_EQ(c.pitch, -4.25f);
    EXPECT_FLOAT_EQ(c.pitchCv, 0.5f);
    EXPECT_FLOAT_EQ(c.algorithmCv, 3.0f);
}

TEST(EngineRecords, GranularFreezeIsTheLargerOfKnobAndFifthOfTheInput)
{
    ModuleParameters p = defaults(ModuleType::granularField);
    Inputs x;
    x.set(3, 5.0f).set(2, 7.0f);
    EXPECT_FLOAT_EQ(granularFieldControls(x.in, p).freeze, 1.0f);
    EXPECT_FLOAT_EQ(granularFieldControls(x.in, p).trigger, 7.0f) << "trigger goes in volts";
    EXPECT_FLOAT_EQ(granularFieldControls(x.in, p).outputGain, 1.0f);
    // 1 V counts as 0.2, so the knob at 0.6 wins. The result is the larger of the two and not
    // their sum, which would be 0.8.
    x.set(3, 1.0f);
    p[10] = 0.6f;
    EXPECT_FLOAT_EQ(granularFieldControls(x.in, p).freeze, 0.6f);
}

// The nine CVs sit on ports 8 to 16 and land in cv and patched at the port number less 8.
TEST(EngineRecords, GrainCitadelTakesItsNineCvsAndFlagsInOrder)
{
    Inputs x;
    // Only every other CV port is patched, so a value or flag shifted by one place fails. The
    // added 0.5 keeps the first CV from being 0, which would look like an unpatched port.
    for (std::size_t i = 0; i < 9; i += 2)
        x.set(8 + i, static_cast<float>(i) + 0.5f);
    x.set(7, -3.0f).set(6, 1.0f).set(5, 5.0f);
    const GrainCitadelInputs g = grainCitadelInputs(x.in);
    for (std::size_t i = 0; i < 9; ++i)
    {
        EXPECT_FLOAT_EQ(g.cv[i], i % 2 == 0 ? static_cast<float>(i) + 0.5f : 0.0f);
        EXPECT_EQ(g.patched[i], i % 2 == 0 ? 1 : 0);
    }
    EXPECT_FLOAT_EQ(g.aux, -3.0f);
    EXPECT_EQ(g.auxPatched, 1);
    EXPECT_FLOAT_EQ(g.vOct, 1.0f);
    EXPECT_FLOAT_EQ(g.trigger, 5.0f) << "unscaled volts";
}

// A GRAIN CITADEL pool that loads a bank when told to and records the parameters it was given.
struct FakeCitadelPool
{
    // The result the next call returns. The fixture sets it before each run.
    GrainCitadelOutput next {};
    // Copies of the parameters as they were at each call, so later edits by a test do not change
    // what was recorded.
    std::vector<ModuleParameters> given;
    GrainCitadelOutput process(std::uint32_t, const ModuleParameters& parameters, const GrainCitadelInputs&)
    {
        given.push_back(parameters);
        GrainCitadelOutput r = next;
        // A load is reported once: the returned copy still carries the flag, and further calls
        // without a new setting report none.
        next.bankLoaded = 0;
        return r;
    }
};

// Holds what has to last from one call to the next: the button memory in state, the parameters
// that a load rewrites, and the engine whose ring receives the notices. Calls to run() build on
// each other, so the order of calls and parameter edits within a test matters.
class GrainCitadelNotices : public ::testing::Test
{
protected:
    std::unique_ptr<RackEngine> engine = std::make_unique<RackEngine>();
    FakeCitadelPool pool;
    GrainCitadelState state;
    ModuleParameters parameters = defaults(ModuleType::grainCitadel);
    PortSignals out {};

    // Makes one module call with a chosen pool result. The ids 42 and 9 passed below come back as
    // the module id and bank generation of the notice, and the callback pushes each notice into
    // the engine's ring.
    void run(bool load, std::uint32_t mode = 2, std::uint32_t time = 3)
    {
        pool.next = GrainCitadelOutput { 0.5f, -0.25f, static_cast<std::uint8_t>(load ? 1 : 0), mode, time };
        runGrainCitadel(pool, state, 42, 9, PortSignals {}, parameters, out,
                        [this](const GrainRecall& r) { return engine->pushGrainRecall(r); });
    }
};

TEST_F(GrainCitadelNotices, ABankLoadSetsTimeModeAndHoldAndQueuesOneNotice)
{
    // Time, mode and hold start at values different from those of the coming load, so both the old
    // and the new half of the notice can be checked.
    parameters[20] = 1.0f;
    parameters[21] = 0.0f;
    parameters[22] = 0.0f;
    run(false);
    EXPECT_FLOAT_EQ(out[0].values[0], 0.5f);
    EXPECT_FLOAT_EQ(out[1].values[0], -0.25f);
    EXPECT_EQ(out[0].connected, 1);
    GrainRecall r;
    EXPECT_FALSE(engine->popGrainRecall(r)) << "no load, no notice";

    run(true, 2, 3);
    EXPECT_FLOAT_EQ(parameters[20], 3.0f);
    EXPECT_FLOAT_EQ(parameters[21], 2.0f);
    EXPECT_FLOAT_EQ(parameters[22], 1.0f);
    ASSERT_TRUE(engine->popGrainRecall(r));
    EXPECT_EQ(r.moduleId, 42u);
    EXPECT_EQ(r.bankGeneration, 9u);
    // The old values are those from before the load, so they have to be read before the parameters
    // are overwritten.
    EXPECT_FLOAT_EQ(r.oldTime, 1.0f);
    EXPECT_FLOAT_EQ(r.oldMode, 0.0f);
    EXPECT_FLOAT_EQ(r.oldHold, 0.0f);
    EXPECT_FLOAT_EQ(r.newTime, 3.0f);
    EXPECT_FLOAT_EQ(r.newMode, 2.0f);
    EXPECT_FLOAT_EQ(r.newHold, 1.0f);
    // One load queues exactly one notice, so the ring is empty after the first read.
    EXPECT_FALSE(engine->popGrainRecall(r));
}

TEST_F(GrainCitadelNotices, TheRingHoldsTwoHundredFiftyFiveAndDropsTheNextButItsParametersStay)
{
    // Fills the ring without reading it. The times cycle through 0 to 3, which lets the reading
    // loop below check the order.
    for (int i = 0; i < 255; ++i)
        run(true, 1, static_cast<std::uint32_t>(i % 4));
    // The 255th load left time at 254 % 4 = 2 and hold at 1, the very values the next load writes.
    // Clearing them first makes the writes of that load visible.
    parameters[20] = 0.0f;
    parameters[22] = 0.0f;
    run(true, 3, 2);
    EXPECT_FLOAT_EQ(parameters[20], 2.0f) << "the 256th load still changes the parameters";
    EXPECT_FLOAT_EQ(parameters[21], 3.0f);
    EXPECT_FLOAT_EQ(parameters[22], 1.0f);
    GrainRecall r;
    int count = 0;
    // The dropped notice had time 2, while position 255 would expect 255 % 4 = 3, so if it had got
    // in, both this order check and the count would fail.
    while (engine->popGrainRecall(r))
    {
        EXPECT_FLOAT_EQ(r.newTime, static_cast<float>(count % 4)) << "notices in order; the dropped one is the last";
        ++count;
    }
    EXPECT_EQ(count, 255);
    run(true, 0, 0);
    EXPECT_TRUE(engine->popGrainRecall(r)) << "room again once read";
}

// A button parameter is passed on as 0 until the runner has once seen it low; from then on its
// real value goes through. This keeps a high value found at the start from acting as a press. The
// tests follow the four buttons apart, since each has its own memory.
TEST_F(GrainCitadelNotices, ButtonsFoundHighReachThePoolAsZeroUntilSeenLow)
{
    constexpr std::array<std::size_t, 4> buttons { 23, 27, 28, 31 };
    for (std::size_t b : buttons)
        parameters[b] = 1.0f;
    parameters[28] = 0.0f; // reload low from the start
    // This call masks the three high buttons and also notes that reload is low, which is what lets
    // its rise pass in the next call.
    run(false);
    for (std::size_t b : buttons)
        EXPECT_FLOAT_EQ(pool.given.back()[b], 0.0f) << "parameter " << b;
    EXPECT_FLOAT_EQ(pool.given.back()[20], parameters[20]) << "other parameters pass as they are";

    parameters[28] = 1.0f; // a rise of a button seen low passes
    // One call with this button low is enough to release it; button 23 stays high throughout and
    // therefore stays masked.
    parameters[27] = 0.0f;
    run(false);
    EXPECT_FLOAT_EQ(pool.given.back()[28], 1.0f);
    EXPECT_FLOAT_EQ(pool.given.back()[23], 0.0f) << "still not seen low";
    parameters[27] = 1.0f;
    run(false);
    EXPECT_FLOAT_EQ(pool.given.back()[27], 1.0f) << "low once, then a real press";

    // Preparing forgets which buttons were seen low. Buttons 27 and 28 are still at 1 and passed a
    // moment ago, yet both read 0 on the next call.
    prepareGrainCitadel(state); // the pool's slot starts over: stored highs are no presses again
    run(false);
    EXPECT_FLOAT_EQ(pool.given.back()[27], 0.0f);
    EXPECT_FLOAT_EQ(pool.given.back()[28], 0.0f);
}

// Stands in for any pool that returns N outputs. Output i gets 0.5 * (i + 1), so the values differ
// and none is 0, which an output that was not written would show. The templated process takes any
// control record.
template <std::size_t N>
struct CountingPool
{
    std::uint32_t id = 0;
    int calls = 0;
    template <class Controls>
    std::array<float, N> process(std::uint32_t moduleId, const Controls&)
    {
        id = moduleId;
        ++calls;
        std::array<float, N> r {};
        for (std::size_t i = 0; i < N; ++i)
            r[i] = 0.5f * static_cast<float>(i + 1);
        return r;
    }
};

// Runs one record through runEnginePool and checks all eight ports, not just the first N. N is
// given by the caller and Controls is deduced from the argument.
template <std::size_t N, class Controls>
void expectOutputsInOrder(const Controls& controls, const char* name)
{
    CountingPool<N> pool;
    PortSignals out {};
    runEnginePool(pool, 77, controls, out);
    EXPECT_EQ(pool.id, 77u) << name;
    EXPECT_EQ(pool.calls, 1) << name;
    for (std::size_t o = 0; o < 8; ++o)
    {
        // With N = 2, outputs 0 and 1 hold 0.5 and 1.0 and are connected, while outputs 2 to 7
        // stay at 0 and unconnected.
        EXPECT_FLOAT_EQ(out[o].values[0], o < N ? 0.5f * static_cast<float>(o + 1) : 0.0f) << name << " out " << o;
        EXPECT_EQ(out[o].connected, o < N ? 1 : 0) << name << " out " << o;
        EXPECT_EQ(out[o].channelCount, 1) << name;
    }
}

TEST(EngineRecords, MonophonicTypesCopyEveryPoolResultToTheirOutputsInOrder)
{
    // The output counts are written out by hand here, because the counting pool returns as many
    // results as it is asked for and cannot tell what a type has.
    expectOutputsInOrder<2>(ResonantBodyControls {}, "RESONANT BODY");
    expectOutputsInOrder<2>(ParticleLoomControls {}, "PARTICLE LOOM");
    expectOutputsInOrder<4>(TidalFunctionControls {}, "TIDAL FUNCTION");
    expectOutputsInOrder<7>(ChanceGardenControls {}, "CHANCE GARDEN");
    expectOutputsInOrder<2>(VectorFoldControls {}, "VECTOR FOLD");
    expectOutputsInOrder<2>(GranularFieldControls {}, "GRANULAR FIELD");
}

// Every record built from NaN and infinite inputs equals the one built from the same inputs
// patched at 0 V.
TEST(EngineRecords, NonFiniteInputsReachTheRecordsAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Inputs bad;
    Inputs zero;
    // 17 ports reach GRAIN CITADEL's last CV on port 16. Both sets are patched on the same ports,
    // so patched flags and copied stereo inputs follow the same path and only the voltages differ.
    for (std::size_t i = 0; i < 17; ++i)
    {
        bad.set(i, i % 2 == 0 ? nan : -inf);
        zero.set(i, 0.0f);
    }
    // Compares the first count floats of two records, so the count must cover float fields only
    // and has to grow when a float is added, or the new field goes unchecked. NaN equals nothing,
    // itself included, so one that got through fails even if both records held it.
    const auto sameFloats = [](const auto& a, const auto& b, std::size_t count, const char* record) {
        const auto* fa = reinterpret_cast<const float*>(&a);
        const auto* fb = reinterpret_cast<const float*>(&b);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(fa[i], fb[i]) << record << " float " << i;
    };
    // Builds the record twice with the same function, once from the bad inputs and once from the
    // zeros. The knobs are the defaults both times, so any difference comes from the inputs.
    const auto check = [&](auto build, std::size_t count, const char* record) {
        sameFloats(build(bad.in), build(zero.in), count, record);
    };
    check([](const PortSignals& in) { return spectrumVoiceControls(in, defaults(ModuleType::spectrumVoice), 0); }, 18,
          "spectrum voice");
    check([](const PortSignals& in) { return resonantBodyControls(in, defaults(ModuleType::resonantBody)); }, 14,
          "resonant body");
    check([](const PortSignals& in) { return particleLoomControls(in, defaults(ModuleType::particleLoom)); }, 19,
          "particle loom");
    check([](const PortSignals& in) { return tidalFunctionControls(in, defaults(ModuleType::tidalFunction)); }, 15,
          "tidal function");
    check([](const PortSignals& in) { return chanceGardenControls(in, defaults(ModuleType::chanceGarden)); }, 16,
          "chance garden");
    check([](const PortSignals& in) { return vectorFoldControls(in, defaults(ModuleType::vectorFold)); }, 11,
          "vector fold");
    check([](const PortSignals& in) { return granularFieldControls(in, defaults(ModuleType::granularField)); }, 17,
          "granular field");
    check([](const PortSignals& in) { return grainCitadelInputs(in); }, 8, "grain citadel");
    // The CV array is compared as a whole, apart from the eight floats above.
    EXPECT_EQ(grainCitadelInputs(bad.in).cv, grainCitadelInputs(zero.in).cv);
    EXPECT_EQ(stereoEffectInputs(ModuleType::echoAtlas, bad.in).inputs,
              stereoEffectInputs(ModuleType::echoAtlas, zero.in).inputs);
    // Equality alone would also hold if both sides had the same wrong value, so the zero case is
    // checked against 0 itself.
    for (float v : stereoEffectInputs(ModuleType::echoAtlas, zero.in).inputs)
        EXPECT_EQ(v, 0.0f);
}

// Keeps the arguments of the last call and returns eight results whatever the type, so it is left
// to the runner to write only as many as the type has.
struct RecordingEffectPool
{
    ModuleType type {};
    std::uint32_t id = 0;
    ModuleParameters parameters {};
    PowerEffectInputs inputs {};
    std::array<float, 8> process(ModuleType t, std::uint32_t moduleId, const ModuleParameters& p, const PowerEffectInputs& in)
    {
        type = t;
        id = moduleId;
        parameters = p;
        inputs = in;
        return { 1, 2, 3, 4, 5, 6, 7, 8 };
    }
};

TEST(EngineRecords, StereoEffectsWriteTheirOutputsAndDisplayValues)
{
    // The counts are the type's own ports. ECHO ATLAS is the one whose display is converted, from
    // 0.375 s to 375; the others show the knob's value as it is.
    struct Case { ModuleType type; std::size_t outputs; std::size_t inputs; float display; };
    // Displays from the catalog defaults: ECHO ATLAS time 0.375 s, AETHER VAULT decay 4.5 s,
    // TRIAD FURNACE mid drive 0.35, modulation effects their rate.
    for (const Case& k : { Case { ModuleType::echoAtlas, 8, 8, 375.0f }, Case { ModuleType::aetherVault, 4, 7, 4.5f },
                           Case { ModuleType::triadFurnace, 5, 6, 0.35f }, Case { ModuleType::chromeCurrent, 5, 7, 0.18f },
                           Case { ModuleType::velvetChoir, 5, 7, 0.32f }, Case { ModuleType::driftEnsemble, 5, 7, 0.65f } })
    {
        const std::string name(moduleSpec(k.type).name);
        Inputs x;
        // All eight ports are patched for every type, so for AETHER VAULT, with seven inputs, port
        // 7 carries 7.5 V that must reach the pool as 0.
        for (std::size_t i = 0; i < 8; ++i)
            x.set(i, 0.5f + static_cast<float>(i)); // inputs past the type's own are stale signals
        // The right input keeps its 1.5 V but loses its connection. The pool has to get the flag
        // as 0 and, as the input loop below checks, the value unchanged, with no copy of the left
        // put in its place.
        x.in[1].connected = 0;
        PortSignals out {};
        // A count of 3 marks the outputs beforehand: those written go to 1, and those past the
        // type's own must still show 3.
        for (auto& o : out)
            o.channelCount = 3;
        RecordingEffectPool pool;
        const ModuleParameters p = defaults(k.type);
        const float display = runStereoEffect(pool, k.type, 31, x.in, p, out);
        EXPECT_EQ(pool.type, k.type);
        EXPECT_EQ(pool.id, 31u);
        EXPECT_EQ(pool.parameters, p);
        EXPECT_EQ(pool.inputs.rightConnected, 0) << name;
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(pool.inputs.inputs[i], i < k.inputs ? 0.5f + static_cast<float>(i) : 0.0f) << name << " in " << i;
        for (std::size_t o = 0; o < 8; ++o)
        {
            const bool written = o < k.outputs;
            // The pool's surplus results must not leak out: AETHER VAULT has four outputs, so the
            // pool's fifth value never appears and output 4 stays at 0.
            EXPECT_FLOAT_EQ(out[o].values[0], written ? static_cast<float>(o + 1) : 0.0f) << name << " out " << o;
            EXPECT_EQ(out[o].connected, written ? 1 : 0) << name << " out " << o;
            EXPECT_EQ(out[o].channelCount, written ? 1 : 3) << name << " out " << o;
        }
        EXPECT_NEAR(display, k.display, 1e-4f) << name;
        EXPECT_EQ(stereoEffectOutputCount(k.type), k.outputs);
    }
}

} // namespace
} // namespace kelto::morva
