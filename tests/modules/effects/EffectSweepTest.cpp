// All six effects over a sweep of settings (defaults, every minimum, every maximum, random
// settings and CVs) with loud noise and a few non-finite samples: outputs stay finite and within
// their limits, memory clears back to silence or decays, runs repeat exactly, nothing allocates.
#include "EffectRig.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kelto::morva::test
{
namespace
{

// The sweeps draw their random settings from one generator while walking this list, so changing
// the order changes the settings each later type gets.
constexpr std::array<ModuleType, 6> effectTypes{ModuleType::echoAtlas,     ModuleType::aetherVault,
                                                ModuleType::triadFurnace,  ModuleType::chromeCurrent,
                                                ModuleType::velvetChoir,   ModuleType::driftEnsemble};

// One point of the sweep. The CVs use the same indices as the module's inputs, so slots 0 and 1
// stay unused.
struct Setting
{
    std::string name;
    EffectParameters parameters{};
    std::array<float, 8> cvs{}; // inputs 2..7 (0 and 1 carry the noise)
};

std::vector<Setting> settingsFor(ModuleType type, Noise& random)
{
    // The order of the result is relied on by index: 0 is the defaults, 1 the minimum, 2 the
    // maximum, and 3 to 10 are random. The tests below pick 1, 2 and 3 directly.
    const auto& spec = moduleSpec(type);
    std::vector<Setting> settings;
    Setting defaults{"defaults", defaultParameters(type), {}};
    settings.push_back(defaults);
    Setting lowest{"minimum", {}, {}};
    Setting highest{"maximum", {}, {}};
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
    {
        lowest.parameters[i] = spec.parameters[i].minimum;
        highest.parameters[i] = spec.parameters[i].maximum;
    }
    for (std::size_t i = 2; i < 8; ++i)
    {
        lowest.cvs[i] = -10.0f;
        highest.cvs[i] = 10.0f;
    }
    settings.push_back(lowest);
    settings.push_back(highest);
    for (int k = 0; k < 8; ++k)
    {
        Setting s{"random " + std::to_string(k), {}, {}};
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        {
            // The noise in -1..1 becomes a position in 0..1, so 0 gives 0.5, and the catalog's own
            // mapping turns that into a value for the parameter.
            const double position = 0.5 * (random.next() + 1.0);
            s.parameters[i] = static_cast<float>(parameterValueAt(spec.parameters[i], position));
        }
        for (std::size_t i = 2; i < 8; ++i)
            s.cvs[i] = 10.0f * random.next();
        settings.push_back(s);
    }
    return settings;
}

bool withinLimits(ModuleType type, const EffectResults& out)
{
    // Checked first and for every slot, so that NaN and infinity are refused whatever the type.
    for (float x : out)
        if (!std::isfinite(x))
            return false;
    switch (type)
    {
        // Slots a type does not use must be exactly zero, not just small. Here the two audio
        // outputs may reach 12, three further outputs stay within 0..10, and the last three are
        // unused.
        case ModuleType::triadFurnace:
            return std::fabs(out[0]) <= 12.0f && std::fabs(out[1]) <= 12.0f && out[2] >= 0.0f && out[2] <= 10.0f &&
                   out[3] >= 0.0f && out[3] <= 10.0f && out[4] >= 0.0f && out[4] <= 10.0f && out[5] == 0.0f &&
                   out[6] == 0.0f && out[7] == 0.0f;
        case ModuleType::aetherVault:
            return std::all_of(out.begin(), out.begin() + 4, [](float x) { return std::fabs(x) <= 20.0f; }) &&
                   std::all_of(out.begin() + 4, out.end(), [](float x) { return x == 0.0f; });
        case ModuleType::echoAtlas:
            return std::all_of(out.begin(), out.end(), [](float x) { return std::fabs(x) <= 20.0f; });
        // The three modulation effects share one layout: four outputs within 20, one within 5, and
        // three unused.
        default:
            return std::all_of(out.begin(), out.begin() + 4, [](float x) { return std::fabs(x) <= 20.0f; }) &&
                   std::fabs(out[4]) <= 5.0f && out[5] == 0.0f && out[6] == 0.0f && out[7] == 0.0f;
    }
}

// Index of the clear gate, or 8 when the type has none.
std::size_t clearInput(ModuleType type)
{
    // The 8 returned at the end is one past the last input, so callers test for a clear gate with
    // `< 8` before using the index.
    if (type == ModuleType::echoAtlas)
        return 7;
    if (type == ModuleType::aetherVault)
        return 6;
    return 8;
}

struct RunSummary
{
    std::vector<float> trace; // left out of every sample
    bool limitsHeld = true;
    double noiseLevel = 0.0;
    double endLevel = 0.0;
};

// Noise (with a few NaN and infinite samples) under the setting, parameters moved halfway toward
// the defaults midway, then silence: the clear gate for the two types with long memory, plain
// waiting for the others. `seconds` scales the run.
RunSummary runSetting(EffectRig& rig, const Setting& s, double sampleRate, double seconds = 1.0)
{
    // Releasing and binding again restarts the module, so one rig can run many settings in turn
    // without preparing its pool again and without sound from one setting reaching the next.
    if (rig.power)
    {
        rig.power->release(rig.moduleId);
        rig.power->activate(rig.type, rig.moduleId);
    }
    else
    {
        rig.modulation->release(rig.moduleId);
        rig.modulation->activate(rig.type, rig.moduleId);
    }
    rig.parameters = s.parameters;
    rig.inputs = {};
    rig.inputs.rightConnected = 1;
    const std::size_t clear = clearInput(rig.type);
    // The seed is fixed and separate from the generator that makes the settings, so each run hears
    // the same noise. The test for exact repeats depends on it.
    Noise noise(0xC0FFEEu);
    RunSummary summary;
    const EffectParameters defaults = defaultParameters(rig.type);
    // At 48 kHz and a scale of 1 this is 9,600 samples of noise, then 2,400 of silence for types
    // with a clear gate or 24,000 for those that must decay by themselves.
    const auto noiseSamples = static_cast<std::size_t>(0.2 * seconds * sampleRate);
    const auto silentSamples = static_cast<std::size_t>((clear < 8 ? 0.05 : 0.5) * seconds * sampleRate);
    std::vector<float> noiseOut;
    for (std::size_t n = 0; n < noiseSamples + silentSamples; ++n)
    {
        if (n < noiseSamples)
        {
            rig.inputs.inputs[0] = 10.0f * noise.next();
            rig.inputs.inputs[1] = 10.0f * noise.next();
            // The remainders place the bad samples at 5, 1,002 and so on in the left input, and at
            // 7, 1,506 and so on in the right, so the module has time to show whether it recovers
            // between them.
            if (n % 997 == 5)
                rig.inputs.inputs[0] = std::numeric_limits<float>::quiet_NaN();
            if (n % 1499 == 7)
                rig.inputs.inputs[1] = -std::numeric_limits<float>::infinity();
            // The CVs jump every 2,400 samples between their full value and minus half of it, for
            // example from 10 to -5. Inputs that act as gates therefore see edges while the noise
            // is running.
            for (std::size_t i = 2; i < 8; ++i)
                rig.inputs.inputs[i] = s.cvs[i] * (n % 4800 < 2400 ? 1.0f : -0.5f);
            // A single jump of the first 16 parameters, without smoothing, tests how the effect
            // copes with a sudden change while its memory is full.
            if (n == noiseSamples / 2)
                for (std::size_t i = 0; i < 16; ++i)
                    rig.parameters[i] = 0.5f * (s.parameters[i] + defaults[i]);
        }
        else
        {
            rig.inputs.inputs = {};
            // The gate stays low for the first silent sample. The CVs may have left it high, and
            // without a low sample in between there would be no rising edge and no clear.
            if (clear < 8 && n > noiseSamples)
                rig.inputs.inputs[clear] = 5.0f;
        }
        const auto out = rig.step();
        summary.limitsHeld = summary.limitsHeld && withinLimits(rig.type, out);
        summary.trace.push_back(out[0]);
        if (n < noiseSamples)
            noiseOut.push_back(out[0]);
    }
    // Measured over the second half of the noise, after the parameter jump, so it matches the
    // settings in force when the silence begins.
    summary.noiseLevel = rms(noiseOut, noiseSamples / 2);
    // Covers the last 20 ms, 960 samples at 48 kHz. With a clear gate that window starts 1,440
    // samples into the silence.
    summary.endLevel = rms(summary.trace, summary.trace.size() - static_cast<std::size_t>(0.02 * seconds * sampleRate));
    return summary;
}

} // namespace

TEST(EffectSweep, NoiseUnderEverySettingStaysFiniteBoundedAndSettles)
{
    Noise random(0x5EEDu);
    for (ModuleType type : effectTypes)
    {
        EffectRig rig(type, 48000.0);
        const std::string name{moduleSpec(type).name};
        for (const Setting& s : settingsFor(type, random))
        {
            const RunSummary r = runSetting(rig, s, 48000.0);
            EXPECT_TRUE(r.limitsHeld) << name << ", " << s.name;
            // Under the clamps the memory never runs away: cleared or left alone it goes quiet.
            if (clearInput(type) < 8)
            {
                // Exact zero is expected because a clear empties the memory; the types without a
                // gate only have to fall below 5% of their noise level.
                EXPECT_EQ(r.endLevel, 0.0) << name << ", " << s.name << ": silent after a clear";
            }
            else
            {
                // The small constant lets a setting that was silent from the start pass, since
                // both levels are then zero.
                EXPECT_LT(r.endLevel, 0.05 * r.noiseLevel + 1e-6) << name << ", " << s.name << ": decays";
            }
        }
    }
}

TEST(EffectSweep, ExtremeRatesKeepEveryEffectFiniteWithinItsRings)
{
    Noise random(0xBEEFu);
    for (double sampleRate : {8000.0, 384000.0})
        for (ModuleType type : effectTypes)
        {
            EffectRig rig(type, sampleRate);
            const auto settings = settingsFor(type, random);
            // Only the minimum and maximum settings are run, as they push delays and depths to the
            // ends of their ranges.
            for (std::size_t k : {1u, 2u})
            {
                // At 384 kHz the run is cut to a tenth, which is still 7,680 samples of noise.
                // Only the limits are checked here, not the settling.
                const RunSummary r = runSetting(rig, settings[k], sampleRate, sampleRate > 48000.0 ? 0.1 : 1.0);
                EXPECT_TRUE(r.limitsHeld) << moduleSpec(type).name << " at " << sampleRate << ", " << settings[k].name;
            }
        }
}

TEST(EffectSweep, RunsRepeatExactlyAndAllocateNothing)
{
    Noise random(0xABCDu);
    for (ModuleType type : effectTypes)
    {
        // Both runs use the first random setting, number 3 in the list.
        const auto settings = settingsFor(type, random);
        EffectRig first(type, 48000.0);
        EffectRig second(type, 48000.0);
        const RunSummary a = runSetting(first, settings[3], 48000.0);
        std::size_t allocations = 0;
        RunSummary b;
        {
            // Only the steps are counted. runSetting() grows vectors of its own, so it has to stay
            // outside this scope.
            AllocationCounter counter;
            for (std::size_t n = 0; n < 4800; ++n)
                second.step();
            allocations = counter.allocations();
        }
        b = runSetting(second, settings[3], 48000.0);
        EXPECT_EQ(allocations, 0u) << moduleSpec(type).name;
        // The second rig has already run 4,800 steps with its defaults, so equal traces also show
        // that binding again leaves nothing behind from earlier use. The comparison is exact,
        // sample by sample.
        EXPECT_EQ(a.trace, b.trace) << moduleSpec(type).name;
    }
}

TEST(EffectSweep, UnsizedMemoryOrUnboundIdsGiveSilence)
{
    for (ModuleType type : effectTypes)
    {
        EffectParameters parameters = defaultParameters(type);
        PowerEffectInputs inputs;
        // Strong values on all inputs, so that a zero result cannot simply come from silent input.
        inputs.inputs = {5.0f, 5.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        const EffectResults zeros{};
        if (isPowerEffect(type))
        {
            // Two separate ways to get silence: first a bound id in a pool without memory, then a
            // prepared pool asked for id 4 when only id 3 was bound. Both must return all zeros.
            PowerEffectPool pool; // never prepared
            ASSERT_TRUE(pool.activate(type, 3));
            EXPECT_EQ(pool.process(type, 3, parameters, inputs), zeros);
            pool.prepare(48000.0);
            EXPECT_EQ(pool.process(type, 4, parameters, inputs), zeros) << "unbound id";
        }
        else
        {
            ModulationEffectPool pool;
            ASSERT_TRUE(pool.activate(type, 3));
            EXPECT_EQ(pool.process(type, 3, parameters, inputs), zeros);
            pool.prepare(48000.0);
            EXPECT_EQ(pool.process(type, 4, parameters, inputs), zeros) << "unbound id";
        }
    }
}

} // namespace kelto::morva::test
