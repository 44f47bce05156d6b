/*
 * Runs the cable planner on generated racks and checks rules that must hold whatever the rack
 * looks like. Each seed builds a rack, plans it and compares input with result in checkPlan. The
 * same rack is then planned again with its module list shuffled, and the cables, message and tips
 * must match. One run uses loop-free racks, the other lets the generator make loops. Expected
 * values are worked out from the input and the output, so no stored results need updating.
 */
#include "workshop/assistance/AutoPatchPlanner.h"

#include "RackBuilder.h"
#include "RandomPatch.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kelto::morva
{
namespace
{

using test::hasCycle;
using test::portCount;
using test::randomPatch;

bool sameCable(const CablePlacement& a, const CablePlacement& b)
{
    return a.id == b.id && a.source == b.source && a.sourcePort == b.sourcePort && a.target == b.target &&
           a.targetPort == b.targetPort && a.colour == b.colour;
}

// Old and new cables count alike, so a count of 1 for a newly added cable shows that its input was
// free before.
std::size_t cablesInto(const PatchSnapshot& patch, std::uint32_t module, std::uint8_t port)
{
    std::size_t n = 0;
    for (const auto& c : patch.cables)
        n += c.target == module && c.targetPort == port ? 1 : 0;
    return n;
}

// A failed ASSERT leaves only this function, so the caller has to look for a fatal failure itself.
// The old cables must come first and in order, because every index from `before` on is treated as
// new.
void checkPlan(const PatchSnapshot& input, const PatchAssistanceResult& result)
{
    const auto& out = result.patch;
    const auto before = input.cables.size();

    // Only cables are appended; the rest stays.
    ASSERT_GE(out.cables.size(), before);
    for (std::size_t i = 0; i < before; ++i)
        ASSERT_TRUE(sameCable(input.cables[i], out.cables[i])) << i;
    ASSERT_EQ(out.modules.size(), input.modules.size());
    for (std::size_t i = 0; i < input.modules.size(); ++i)
    {
        EXPECT_EQ(out.modules[i].id, input.modules[i].id);
        EXPECT_EQ(out.modules[i].type, input.modules[i].type);
        EXPECT_EQ(out.modules[i].parameters, input.modules[i].parameters);
        EXPECT_EQ(out.modules[i].xHp, input.modules[i].xHp);
        EXPECT_EQ(out.modules[i].row, input.modules[i].row);
    }
    EXPECT_EQ(out.hostControls, input.hostControls);
    EXPECT_EQ(out.nextModuleId, input.nextModuleId);

    const auto added = out.cables.size() - before;
    // A rack already over the limit may stay there but gain nothing, since the larger value is
    // then `before` itself.
    EXPECT_LE(out.cables.size(), std::max<std::size_t>(before, patchMaxCables));
    EXPECT_EQ(result.connectionsAdded, added);
    EXPECT_EQ(result.changed, added != 0);
    EXPECT_EQ(out.nextCableId, input.nextCableId + static_cast<std::uint32_t>(added));

    for (std::size_t i = before; i < out.cables.size(); ++i)
    {
        const auto& c = out.cables[i];
        // Ids run on without gaps: with nextCableId 12 and ten old cables, indexes 10 and 11 carry
        // 12 and 13, and the counter ends at 14.
        EXPECT_EQ(c.id, input.nextCableId + static_cast<std::uint32_t>(i - before));
        EXPECT_NE(c.id, 0u);
        EXPECT_NE(c.id, 0xFFFFFFFFu);
        EXPECT_NE(c.source, c.target);
        const auto* source = out.findModule(c.source);
        const auto* target = out.findModule(c.target);
        ASSERT_NE(source, nullptr);
        ASSERT_NE(target, nullptr);
        EXPECT_LT(c.sourcePort, portCount(source->type, portDirectionOutput));
        EXPECT_LT(c.targetPort, portCount(target->type, portDirectionInput));
        // A new cable never doubles an input.
        EXPECT_EQ(cablesInto(out, c.target, c.targetPort), 1u) << test::describe(out, c);
    }
    // Old cables stay, so a loop in the input survives. Only a loop-free input can show that the
    // new cables closed none.
    if (!hasCycle(input))
    {
        EXPECT_FALSE(hasCycle(out));
    }

    // Counts, message and guide agree with what was added.
    std::uint64_t left = 0;
    // A module counts as left when no cable, old or new, touches either its inputs or its outputs.
    for (const auto& m : out.modules)
    {
        const bool cabled = std::any_of(out.cables.begin(), out.cables.end(),
                                        [&](const auto& c) { return c.source == m.id || c.target == m.id; });
        left += cabled ? 0 : 1;
    }
    // A refused plan is recognised by its message. It then reports all modules as left, even those
    // that have cables.
    const bool failed = result.message.find("then try Auto Patch.") != std::string::npos;
    EXPECT_EQ(result.modulesLeft, failed ? input.modules.size() : left);
    if (!failed)
    {
        // Calling rfind with position 0 can match only at the start, so this is a prefix test.
        const std::string lead = added != 0 ? std::to_string(added) + " connections added. " : "No safe missing connections. ";
        EXPECT_EQ(result.message.rfind(lead, 0), 0u) << result.message;
        const std::string tail = " " + std::to_string(left) + " modules left for manual exploration.";
        if (left != 0)
            EXPECT_TRUE(result.message.ends_with(tail)) << result.message;
        else
            EXPECT_EQ(result.message.find("modules left"), std::string::npos);
    }
    // The guide is rewritten only when cables were added; otherwise the input's title and route
    // must survive.
    if (result.changed)
    {
        EXPECT_EQ(out.guide.title, "Auto Patch");
        EXPECT_EQ(out.guide.route, "Existing cables and settings kept. " + result.message);
    }
    else
    {
        EXPECT_EQ(out.guide.title, input.guide.title);
        EXPECT_EQ(out.guide.route, input.guide.route);
    }
}

class AutoPatchProperties : public ::testing::TestWithParam<bool>
{
};

TEST_P(AutoPatchProperties, HoldOverManyGeneratedRacks)
{
    const bool acyclic = GetParam();
    std::size_t changedCount = 0;
    for (std::uint64_t seed = 1; seed <= 150; ++seed)
    {
        SCOPED_TRACE(seed);
        // The two runs never share a generator seed: seed 2 gives 15838 for loop-free racks and
        // 15839 for the others.
        auto input = randomPatch(seed * 7919 + (acyclic ? 0 : 1), { acyclic });
        input.guide.title = "Old";
        if (acyclic)
        {
            ASSERT_FALSE(hasCycle(input));
        }
        const auto result = planAutoPatch(input);
        checkPlan(input, result);
        changedCount += result.changed ? 1 : 0;
        // Stops before the second plan, since the comparison would add only noise after a broken
        // first one.
        if (::testing::Test::HasFatalFailure())
            return;

        // The module list's order does not matter.
        auto shuffled = input;
        std::mt19937_64 random(seed);
        // Only the list order changes; ids, positions and cables stay, so a planner that breaks
        // ties by list index would fail below.
        std::shuffle(shuffled.modules.begin(), shuffled.modules.end(), random);
        const auto other = planAutoPatch(shuffled);
        EXPECT_EQ(other.message, result.message);
        EXPECT_EQ(other.modulesLeft, result.modulesLeft);
        EXPECT_EQ(other.patch.guide.tips, result.patch.guide.tips);
        // Fatal on purpose, because the loop uses one index for both cable lists.
        ASSERT_EQ(other.patch.cables.size(), result.patch.cables.size());
        for (std::size_t i = 0; i < result.patch.cables.size(); ++i)
            EXPECT_TRUE(sameCable(other.patch.cables[i], result.patch.cables[i])) << i;
    }
    // Guards against an empty success: if nearly all plans added nothing, the checks on new cables
    // would hardly run.
    EXPECT_GT(changedCount, 30u) << "the generator should give the planner work";
}

INSTANTIATE_TEST_SUITE_P(Racks, AutoPatchProperties, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Acyclic" : "WithLoops"; });

} // namespace
} // namespace kelto::morva
