/*
 * Checks how normaliseWorkshop repairs a patch's workshop state in place, and what
 * performanceGraph and sceneOwnsParameter then derive from it. Tests start from a small set of
 * modules, attach macro targets, scene values, locks or a morph source by module id, normalise,
 * and read the same snapshot back. Ids and types must agree with the modules present, or
 * normalisation drops the entry. Some tests then change an already normalised snapshot, so that a
 * single condition accounts for the new result.
 */
#include "plugin/patch/WorkshopState.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelto::morva;

namespace
{
// VCO 1, VCF 2, VCA 3, LFO 4 (an output of kind CV), CASCADE VCF 5.
PatchSnapshot rack()
{
    PatchSnapshot s;
    const ModuleType types[] = { ModuleType::vco, ModuleType::vcf, ModuleType::vca, ModuleType::lfo, ModuleType::vcf };
    // Ids count from 1; 0 is what a refused morph source is reset to.
    std::uint32_t id = 1;
    for (ModuleType t : types)
    {
        ModulePlacement m {};
        m.id = id++;
        m.type = t;
        s.modules.push_back(m);
    }
    return s;
}

// Range and curve keep their defaults, so a test that needs them sets them afterwards. A type that
// differs from the module's own makes the target invalid.
PerformanceTarget target(std::uint32_t module, ModuleType type, std::uint8_t parameter)
{
    PerformanceTarget t;
    t.module = module;
    t.type = type;
    t.parameter = parameter;
    return t;
}

SceneValue value(std::uint32_t module, ModuleType type, std::uint8_t parameter, float raw)
{
    return { module, type, parameter, raw };
}
} // namespace

TEST(WorkshopRules, ScalarsAndLocksAreClampedAndSorted)
{
    PatchSnapshot s = rack();
    s.workshop.a = 7;
    s.workshop.b = -1;
    // NaN compares false with both limits, so a plain clamp would let it through. It becomes 1,
    // whereas the 5.0 further down is clamped to 2.
    s.workshop.depth = std::numeric_limits<float>::quiet_NaN();
    // The second 5 is a duplicate and 9 names no module, which leaves 3 and 5 in ascending order.
    s.workshop.locks = { 5, 3, 5, 9 };
    s.workshop.macros[0].name = std::string(60, 'm');
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.a, 3);
    EXPECT_EQ(s.workshop.b, 0);
    EXPECT_EQ(s.workshop.depth, 1.0f);
    EXPECT_EQ(s.workshop.locks, (std::vector<std::uint32_t> { 3, 5 }));
    EXPECT_EQ(s.workshop.macros[0].name.size(), 48u);
    s.workshop.depth = 5.0f;
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.depth, 2.0f);
}

TEST(WorkshopRules, MacroTargetsFollowOwnershipAndLimits)
{
    PatchSnapshot s = rack();
    auto& macros = s.workshop.macros;
    PerformanceTarget curved = target(1, ModuleType::vco, 0);
    curved.curve = 10.0f;
    curved.low = -0.5f;
    macros[1].targets.push_back(curved);
    macros[4].targets.push_back(target(1, ModuleType::vco, 0)); // already macro 1's
    PerformanceTarget nan = target(2, ModuleType::vcf, 0);
    // A NaN bound drops the whole target instead of being repaired, unlike the out-of-range low
    // and curve above, which are clamped.
    nan.high = std::numeric_limits<float>::quiet_NaN();
    macros[4].targets.push_back(nan);
    macros[4].targets.push_back(target(3, ModuleType::vcf, 0)); // wrong type
    macros[4].targets.push_back(target(3, ModuleType::vca, 0));
    s.hostControls[0].module = 5; // host control owns module 5 parameter 0
    macros[5].targets.push_back(target(5, ModuleType::vcf, 0));
    // With this control bound to a module, macro 2 is expected to lose its targets but keep its
    // name. Macro 4 then keeps module 3 parameter 0, although macro 2 comes earlier.
    s.hostControls[58].module = 2;
    s.hostControls[58].parameter = 7;
    macros[2].name = "kept";
    macros[2].targets.push_back(target(3, ModuleType::vca, 0));
    normaliseWorkshop(s);
    ASSERT_EQ(macros[1].targets.size(), 1u);
    EXPECT_EQ(macros[1].targets[0].curve, 4.0f);
    EXPECT_EQ(macros[1].targets[0].low, 0.0f);
    ASSERT_EQ(macros[4].targets.size(), 1u);
    EXPECT_EQ(macros[4].targets[0].module, 3u);
    EXPECT_TRUE(macros[5].targets.empty());
    EXPECT_TRUE(macros[2].targets.empty());
    EXPECT_EQ(macros[2].name, "kept");
}

TEST(WorkshopRules, MacroKeepsItsFirstEightValidTargets)
{
    PatchSnapshot s;
    for (std::uint32_t id = 1; id <= 10; ++id)
    {
        ModulePlacement m {};
        m.id = id;
        m.type = ModuleType::vca;
        s.modules.push_back(m);
        // Targets 1 to 3 have the wrong type, so 7 of 10 remain. Cutting the list to eight before
        // checking would leave just 5, modules 4 to 8.
        s.workshop.macros[0].targets.push_back(target(id, id <= 3 ? ModuleType::vco : ModuleType::vca, 0));
    }
    // Copied first because normaliseWorkshop edits its argument.
    PatchSnapshot ten = s;
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.macros[0].targets.size(), 7u);
    for (auto& t : ten.workshop.macros[0].targets)
        t.type = ModuleType::vca;
    normaliseWorkshop(ten);
    ASSERT_EQ(ten.workshop.macros[0].targets.size(), 8u);
    EXPECT_EQ(ten.workshop.macros[0].targets[7].module, 8u);
}

TEST(WorkshopRules, SceneValuesClampAndMorphNeedsSharedValues)
{
    PatchSnapshot s = rack();
    auto& w = s.workshop;
    // The first value for a parameter wins: 25000 is clamped to 20000 and the later 30 is dropped.
    w.scenes[0].values = { value(2, ModuleType::vcf, 0, 25000.0f), value(2, ModuleType::vcf, 0, 30.0f) };
    w.scenes[0].macros[3] = 7.0f;
    w.scenes[0].macros[4] = std::numeric_limits<float>::quiet_NaN();
    w.scenes[1].values = { value(2, ModuleType::vcf, 0, 100.0f) };
    w.enabled = true;
    normaliseWorkshop(s);
    ASSERT_EQ(w.scenes[0].values.size(), 1u);
    EXPECT_EQ(w.scenes[0].values[0].raw, 20000.0f);
    EXPECT_EQ(w.scenes[0].macros[3], 1.0f);
    EXPECT_EQ(w.scenes[0].macros[4], 0.0f);
    EXPECT_TRUE(w.enabled);
    EXPECT_TRUE(sceneOwnsParameter(w, 2, 0));

    PatchSnapshot same = s;
    // Both ends now name scene 0, whose values pair with themselves, so the morph stays enabled.
    same.workshop.b = 0;
    normaliseWorkshop(same);
    EXPECT_TRUE(same.workshop.enabled);

    PatchSnapshot bound = s;
    // Binding this host control to a module turns the morph off, though the scenes still share a
    // parameter.
    bound.hostControls[55].module = 1;
    normaliseWorkshop(bound);
    EXPECT_FALSE(bound.workshop.enabled);

    PatchSnapshot apart = s;
    apart.workshop.scenes[1].values = { value(1, ModuleType::vco, 0, 1.0f) };
    normaliseWorkshop(apart);
    EXPECT_FALSE(apart.workshop.enabled);
    apart.workshop.enabled = true; // even forced on, different parameters give no pairs
    EXPECT_EQ(performanceGraph(apart).sceneRecordCount, 0u);
}

TEST(WorkshopRules, MorphCvSourceMustBeACvOutput)
{
    PatchSnapshot s = rack();
    std::uint8_t cvPort = 255;
    std::uint8_t otherPort = 255;
    // The conditional picks which variable is assigned, so cvPort receives the index of a CV
    // output. It stays 255 if there is none, which the assertion below rejects.
    for (const PortSpec& p : moduleSpec(ModuleType::lfo).ports)
        if (p.direction == portDirectionOutput)
            (p.kind == SignalKind::cv ? cvPort : otherPort) = p.index;
    ASSERT_NE(cvPort, 255);
    s.workshop.cv = 4;
    s.workshop.port = cvPort;
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.cv, 4u);
    // A bad port clears the source module but is itself left as it was.
    s.workshop.port = 37;
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.cv, 0u);
    EXPECT_EQ(s.workshop.port, 37);
    s.workshop.cv = 99;
    // The valid port is restored so that the absent module 99 is the sole reason for refusal.
    s.workshop.port = cvPort;
    normaliseWorkshop(s);
    EXPECT_EQ(s.workshop.cv, 0u);
}

TEST(WorkshopRules, NormalisationIsIdempotent)
{
    PatchSnapshot s = rack();
    s.workshop.macros[0].targets = { target(1, ModuleType::vco, 0), target(1, ModuleType::vco, 0) };
    s.workshop.scenes[2].values = { value(3, ModuleType::vca, 0, 5.0f) };
    s.workshop.locks = { 4, 1, 4 };
    normaliseWorkshop(s);
    PatchSnapshot again = s;
    normaliseWorkshop(again);
    EXPECT_EQ(again.workshop.macros[0].targets.size(), s.workshop.macros[0].targets.size());
    EXPECT_EQ(again.workshop.scenes[2].values[0].raw, s.workshop.scenes[2].values[0].raw);
    EXPECT_EQ(again.workshop.locks, s.workshop.locks);
}

TEST(WorkshopRules, SceneOwnershipNeedsEnabledMorphOrMacro)
{
    PatchWorkshopState w;
    // The state is not normalised here; sceneOwnsParameter reads it as it stands.
    w.scenes[0].values = { value(2, ModuleType::vcf, 0, 1.0f) };
    w.macros[3].targets = { target(3, ModuleType::vca, 0) };
    EXPECT_FALSE(sceneOwnsParameter(w, 3, 0));
    w.enabled = true;
    EXPECT_TRUE(sceneOwnsParameter(w, 3, 0));
    EXPECT_FALSE(sceneOwnsParameter(w, 2, 0)); // only in scene A
}

TEST(PerformanceGraph, FlattensTargetsPairsAndMacroPositions)
{
    PatchSnapshot s = rack();
    auto& w = s.workshop;
    PerformanceTarget t = target(3, ModuleType::vca, 0);
    t.low = 0.2f;
    t.high = 0.8f;
    t.curve = 2.0f;
    w.macros[6].targets = { t };
    w.scenes[0].macros[2] = 0.25f;
    w.scenes[1].macros[2] = 0.75f;
    w.scenes[0].values = { value(2, ModuleType::vcf, 0, 100.0f), value(1, ModuleType::vco, 0, 3.0f) };
    // Listed in the opposite order to scene A, so values must be paired by module and parameter:
    // 100 goes with 900. Pairing by position would join 100 with -3.
    w.scenes[1].values = { value(1, ModuleType::vco, 0, -3.0f), value(2, ModuleType::vcf, 0, 900.0f) };
    w.enabled = true;
    normaliseWorkshop(s);
    PerformanceGraph g = performanceGraph(s);
    ASSERT_EQ(g.targetCount, 1u);
    EXPECT_EQ(g.targets[0].macro, 6);
    // The slot is expected to stay 255 even though module 3 is in the snapshot.
    EXPECT_EQ(g.targets[0].slot, 255);
    EXPECT_EQ(g.targets[0].curve, 2.0f);
    EXPECT_EQ(g.targets[1].high, 1.0f); // empty record
    ASSERT_EQ(g.sceneRecordCount, 2u);
    EXPECT_EQ(g.sceneRecords[0].moduleId, 2u); // scene A's order
    EXPECT_EQ(g.sceneRecords[0].valueA, 100.0f);
    EXPECT_EQ(g.sceneRecords[0].valueB, 900.0f);
    EXPECT_EQ(g.morphEnabled, 1);
    EXPECT_EQ(g.morphSourceSlot, 255);
    EXPECT_EQ(g.sceneAMacros[2], 0.25f);
    EXPECT_EQ(g.sceneBMacros[2], 0.75f);

    w.enabled = false;
    g = performanceGraph(s);
    EXPECT_EQ(g.sceneRecordCount, 0u);
    EXPECT_EQ(g.sceneBMacros[2], 0.75f); // a disabled morph still carries positions
}

