/*
 * Plans whole racks for many combinations of goal, complexity, mode and seed, and checks the rules
 * that each result must keep. The test passes in a patch with only its id counters set, and
 * checkPlan derives the expected ids from those same counters. From there it checks modules,
 * layout, cables and rack controls, then whether the rack can sound and whether its texts fit the
 * mode. No exact patch is expected here, only limits and agreement between the parts.
 */
#include "workshop/assistance/InspirationPlanner.h"
#include "workshop/assistance/PatchDiagnosis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace kelto::morva
{
namespace
{

// Breadth-first search along cables from source to target, ignoring ports. An id enters the queue
// only on its first insertion into `seen`, so the search ends even when the rack has feedback
// loops. Equal `from` and `to` give true at once.
bool reaches(const PatchSnapshot& patch, std::uint32_t from, std::uint32_t to)
{
    std::set<std::uint32_t> seen { from };
    std::deque<std::uint32_t> queue { from };
    while (!queue.empty())
    {
        const auto id = queue.front();
        queue.pop_front();
        if (id == to)
            return true;
        for (const auto& c : patch.cables)
            if (c.source == id && seen.insert(c.target).second)
                queue.push_back(c.target);
    }
    return false;
}

// `firstModule` and `firstCable` are the counters as they stood before planning, so they are also
// the first ids the plan hands out.
void checkPlan(const PatchAssistanceResult& result, InspireOptions options, std::uint64_t seed, std::uint32_t firstModule,
               std::uint32_t firstCable)
{
    const auto& p = result.patch;
    ASSERT_TRUE(result.changed);

    // Module and instance limits, consecutive ids.
    ASSERT_GE(p.modules.size(), 7u);
    ASSERT_LE(p.modules.size(), 9u);
    std::map<ModuleType, int> perType;
    for (std::size_t i = 0; i < p.modules.size(); ++i)
    {
        const auto& m = p.modules[i];
        EXPECT_EQ(m.id, firstModule + i);
        // The count is raised before the comparison, so the first module of a type is tested as 1,
        // the second as 2.
        EXPECT_LE(++perType[m.type], moduleInstanceLimit(m.type));
        EXPECT_FALSE(m.sequencer);
        EXPECT_FALSE(m.grainBanks);
        const auto parameters = moduleSpec(m.type).parameters;
        for (std::size_t k = 0; k < m.parameters.size(); ++k)
        {
            const float v = m.parameters[k];
            // The parameter array can be longer than the type's own list; the slots beyond that
            // list have no range and must hold zero.
            if (k >= parameters.size())
            {
                EXPECT_EQ(v, 0.0f);
                continue;
            }
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, parameters[k].minimum) << moduleSpec(m.type).name << " " << parameters[k].id;
            EXPECT_LE(v, parameters[k].maximum) << moduleSpec(m.type).name << " " << parameters[k].id;
        }
    }
    EXPECT_EQ(p.nextModuleId, firstModule + p.modules.size());

    // Layout: rows packed from column 0, columns cover every row plus 2 HP.
    std::map<std::int32_t, std::int32_t> rowEnds;
    // A row missing from the map starts at 0, so its first module must stand there. With widths of
    // 10 and 8, the second module must stand at 10 and the row then ends at 18. This also needs
    // each row's modules to be listed from left to right.
    for (const auto& m : p.modules)
    {
        EXPECT_EQ(m.xHp, rowEnds[m.row]) << moduleSpec(m.type).name;
        rowEnds[m.row] = m.xHp + moduleSpec(m.type).widthHp;
    }
    // 42 is the floor for the widest row: if all rows end before it, the rack still has 44
    // columns.
    std::int32_t widest = 42;
    for (const auto& [row, end] : rowEnds)
        widest = std::max(widest, end);
    EXPECT_EQ(p.columns, widest + 2);
    EXPECT_EQ(p.rows, options.selfPlaying ? 3 : 2);

    // Cables: consecutive ids, within the rack's limit, never doubling an input.
    ASSERT_LE(p.cables.size(), patchMaxCables);
    // Holds pairs of target module and port; a failed insertion means two cables share one input.
    std::set<std::pair<std::uint32_t, std::uint8_t>> inputs;
    for (std::size_t i = 0; i < p.cables.size(); ++i)
    {
        EXPECT_EQ(p.cables[i].id, firstCable + i);
        EXPECT_TRUE(inputs.emplace(p.cables[i].target, p.cables[i].targetPort).second);
    }
    EXPECT_EQ(p.nextCableId, firstCable + p.cables.size());
    EXPECT_LE(result.connectionsAdded, p.cables.size());
    // The reported number may be at most two below the cable count, so 12 cables allow 10, 11 or
    // 12. Adding 2 on the left avoids an unsigned subtraction that could wrap.
    EXPECT_GE(result.connectionsAdded + 2, p.cables.size());

    // Rack controls 01..06 carry the normalised final values; the rest stay empty.
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        const auto& b = p.hostControls[slot];
        // Slot 0 carries the voice's coarse tuning, which the impact voice does not offer, so that
        // slot stays empty there.
        if (slot >= 6 || (slot == 0 && p.modules[1].type == ModuleType::impactVoice))
        {
            EXPECT_EQ(b, HostControlBinding {}) << slot;
            continue;
        }
        ASSERT_NE(b.module, 0u) << slot;
        const auto* m = p.findModule(b.module);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(b.type, m->type);
        EXPECT_TRUE(b.reserved);
        EXPECT_EQ(b.generation, 0u);
        const auto* spec = parameterSpec(m->type, b.parameter);
        ASSERT_NE(spec, nullptr);
        // The control holds a position from 0 to 1 rather than the parameter's own unit. Comparing
        // it with the final module value catches a binding made before a later change to that
        // parameter.
        EXPECT_NEAR(b.value, parameterPositionOf(*spec, m->parameters[b.parameter]), 1e-6) << slot << " " << spec->id;
        EXPECT_GE(b.value, 0.0f);
        EXPECT_LE(b.value, 1.0f);
    }
    // Only entries 0, 4 and 5 are read, as the loop skips the slots whose parameter depends on the
    // chosen modules.
    const std::string_view boundIds[] { "coarse", "", "", "", "rate", "level" };
    for (std::size_t slot : { 0u, 4u, 5u })
    {
        if (p.hostControls[slot].module != 0)
        {
            EXPECT_EQ(parameterSpec(p.hostControls[slot].type, p.hostControls[slot].parameter)->id, boundIds[slot]);
        }
    }

    // The patch plays: the voice reaches MAIN OUTPUT, and the doctor finds no blocker.
    const auto& voice = p.modules[1];
    const auto output = std::find_if(p.modules.begin(), p.modules.end(),
                                      [](const auto& m) { return m.type == ModuleType::audioOutput; });
    // Must be fatal, as the iterator is dereferenced in the next check.
    ASSERT_NE(output, p.modules.end());
    EXPECT_TRUE(reaches(p, voice.id, output->id)) << p.guide.route;
    const auto findings = diagnosePatch(p, {});
    // The diagnosis must report something even for a good rack; only its first finding is tested
    // for being a blocker.
    ASSERT_FALSE(findings.empty());
    EXPECT_FALSE(findings.front().blocking) << findings.front().title << ": " << findings.front().detail;

    // Guide and message.
    EXPECT_TRUE(p.guide.inspired);
    EXPECT_EQ(p.guide.seed, seed);
    EXPECT_EQ(p.guide.selfPlaying, options.selfPlaying);
    EXPECT_TRUE(p.guide.title.ends_with(options.selfPlaying ? " / Self-playing" : " / MIDI keys"));
    EXPECT_TRUE(p.guide.route.ends_with(" > MAIN OUTPUT"));
    EXPECT_EQ(result.message,
              p.guide.title + (options.selfPlaying ? " - playing now." : " - play your MIDI keyboard."));
    EXPECT_TRUE(p.workshop.locks.empty());
    EXPECT_FALSE(p.workshop.enabled);
}

// Covers 7 goals, 4 complexities, 2 modes and 24 seeds each, 1344 plans in all. Complexity 3 lies
// outside the named levels and must still give a valid rack.
TEST(InspirationInvariants, HoldForEveryGoalComplexityModeAndSeed)
{
    std::uint64_t seed = 0x5EEDull;
    for (std::int32_t goal = 0; goal < 7; ++goal)
        for (const std::int32_t complexity : { 0, 1, 2, 3 })
            for (const bool selfPlaying : { false, true })
                for (int n = 0; n < 24; ++n)
                {
                    // Each seed is computed from the one before, and unsigned overflow simply
                    // wraps. Changing the loops therefore changes the seeds of later cases, and
                    // the trace prints the seed needed to repeat one.
                    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                    InspireOptions options;
                    options.selfPlaying = selfPlaying;
                    options.goal = goal;
                    options.complexity = complexity;
                    PatchSnapshot current;
                    // Both counters fall between 1 and 5000, never 0, which the planner refuses.
                    // The shift takes the cable counter from other bits, so the two usually differ
                    // and mixed-up ids show.
                    current.nextModuleId = 1 + static_cast<std::uint32_t>(seed % 5000);
                    current.nextCableId = 1 + static_cast<std::uint32_t>((seed >> 20) % 5000);
                    SCOPED_TRACE(::testing::Message() << "goal " << goal << " complexity " << complexity << " self "
                                                      << selfPlaying << " seed " << seed);
                    checkPlan(planInspiration(current, options, seed), options, seed, current.nextModuleId,
                              current.nextCableId);
                    // Ends all four loops at the first failing case, including failures of the
                    // non-fatal kind.
                    if (::testing::Test::HasFailure())
                        return;
                }
}

} // namespace
} // namespace kelto::morva
