/*
 * Keeps the performance layer in step with the modules and host controls of its patch, and
 * flattens it for the engine. Normalisation filters macro targets and scene values against the
 * rack first, then judges from the filtered scenes whether the workshop may stay enabled.
 * Flattening relies on that result: it copies the macro targets and joins the values that both
 * selected scenes hold into records with two end points. The ownership test uses the same rule of
 * both scenes, so it agrees with what the morph moves.
 */
#include "plugin/patch/WorkshopState.h"

#include "dsp/ClampLanes.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace kelto::morva
{

namespace
{
// The pointer leads into patch.modules and holds only while that vector is unchanged.
const ModulePlacement* moduleById(const PatchSnapshot& patch, std::uint32_t id)
{
    for (const ModulePlacement& m : patch.modules)
        if (m.id == id)
            return &m;
    return nullptr;
}

bool hostControlBinds(const PatchSnapshot& patch, std::uint32_t module, std::uint8_t parameter)
{
    for (const HostControlBinding& b : patch.hostControls)
        if (b.module == module && b.parameter == parameter)
            return true;
    return false;
}

// The limit counts bytes, not characters.
void cutName(std::string& name)
{
    if (name.size() > workshopNameLimit)
        name.resize(workshopNameLimit);
}

bool cvOutputExists(ModuleType type, std::uint8_t port)
{
    // Matches the index the port carries, not its position in the list, which also contains
    // inputs.
    for (const PortSpec& p : moduleSpec(type).ports)
        if (p.direction == portDirectionOutput && p.kind == SignalKind::cv && p.index == port)
            return true;
    return false;
}
} // namespace

bool sceneOwnsParameter(const PatchWorkshopState& workshop, std::uint32_t module, std::uint8_t parameter)
{
    if (!workshop.enabled)
        return false;
    for (const PerformanceMacro& macro : workshop.macros)
        for (const PerformanceTarget& t : macro.targets)
            if (t.module == module && t.parameter == parameter)
                return true;
    // A value held by only one of the two scenes has no second end point to morph to, so it stays
    // open to direct edits.
    const auto holds = [&](const PatchScene& scene) {
        return std::any_of(scene.values.begin(), scene.values.end(),
                           [&](const SceneValue& v) { return v.module == module && v.parameter == parameter; });
    };
    // Clamped again because the workshop passed in may not be normalised; 3 is the last scene
    // index.
    const PatchScene& sceneA = workshop.scenes[static_cast<std::size_t>(std::clamp(workshop.a, 0, 3))];
    const PatchScene& sceneB = workshop.scenes[static_cast<std::size_t>(std::clamp(workshop.b, 0, 3))];
    return holds(sceneA) && holds(sceneB);
}

void normaliseWorkshop(PatchSnapshot& patch)
{
    PatchWorkshopState& w = patch.workshop;
    w.a = std::clamp(w.a, 0, 3);
    w.b = std::clamp(w.b, 0, 3);
    // Tested before the clamp, which would let a NaN through.
    if (!std::isfinite(w.depth))
        w.depth = 1.0f;
    w.depth = std::clamp(w.depth, -2.0f, 2.0f);

    // Sorting must precede unique, which merges only neighbours: 7, 3, 7 becomes 3, 7.
    std::erase_if(w.locks, [&](std::uint32_t id) { return moduleById(patch, id) == nullptr; });
    std::sort(w.locks.begin(), w.locks.end());
    w.locks.erase(std::unique(w.locks.begin(), w.locks.end()), w.locks.end());

    // Shared by all macros, so a parameter belongs to at most one: the first macro in order that
    // validly targets it.
    std::set<std::pair<std::uint32_t, std::uint8_t>> keptTargets;
    for (std::size_t i = 0; i < workshopMacroCount; ++i)
    {
        PerformanceMacro& macro = w.macros[i];
        cutName(macro.name);
        // Macro i answers to host control slot 56 + i, up to 63 for the last. A slot bound to a
        // module takes the macro's place, and its targets go.
        if (patch.hostControls[firstMacroHostControlSlot + i].module != 0)
        {
            macro.targets.clear();
            continue;
        }
        std::vector<PerformanceTarget> kept;
        for (PerformanceTarget t : macro.targets)
        {
            const ModulePlacement* m = moduleById(patch, t.module);
            if (m == nullptr || m->type != t.type || !performanceParameter(t.type, t.parameter))
                continue;
            if (!std::isfinite(t.low) || !std::isfinite(t.high) || !std::isfinite(t.curve))
                continue;
            if (hostControlBinds(patch, t.module, t.parameter))
                continue;
            // Comes after the other checks, so a refused target does not claim the parameter from
            // a later valid one.
            if (!keptTargets.insert({ t.module, t.parameter }).second)
                continue;
            t.low = fast::clampLanes(t.low, 0.0f, 1.0f);
            t.high = fast::clampLanes(t.high, 0.0f, 1.0f);
            t.curve = std::clamp(t.curve, 0.25f, 4.0f);
            kept.push_back(t);
        }
        // Cut after filtering, so refused entries use up none of the eight places.
        if (kept.size() > macroTargetLimit)
            kept.resize(macroTargetLimit);
        macro.targets = std::move(kept);
    }

    for (PatchScene& scene : w.scenes)
    {
        for (float& position : scene.macros)
            position = std::isfinite(position) ? std::clamp(position, 0.0f, 1.0f) : 0.0f;
        cutName(scene.name);
        // A fresh set for each scene, unlike the macro targets: two scenes must be able to hold
        // the same parameter for a morph to exist. Within one scene the first value wins.
        std::set<std::pair<std::uint32_t, std::uint8_t>> keptValues;
        std::vector<SceneValue> kept;
        for (SceneValue v : scene.values)
        {
            const ModulePlacement* m = moduleById(patch, v.module);
            if (m == nullptr || m->type != v.type)
                continue;
            const ParameterSpec* spec = parameterSpec(v.type, v.parameter);
            if (spec == nullptr || !performanceParameter(v.type, v.parameter) || !std::isfinite(v.raw))
                continue;
            if (!keptValues.insert({ v.module, v.parameter }).second)
                continue;
            // Scene values are raw, so they are held to the parameter's own range and not to 0..1.
            if (v.raw < spec->minimum)
                v.raw = spec->minimum;
            else if (v.raw > spec->maximum)
                v.raw = spec->maximum;
            kept.push_back(v);
        }
        scene.values = std::move(kept);
    }

    // Runs after the scene loop because filtering may have removed the last shared value. It can
    // only switch the workshop off; a binding on the morph's host control slot does so too.
    if (w.enabled)
    {
        const PatchScene& sa = w.scenes[static_cast<std::size_t>(w.a)];
        const PatchScene& sb = w.scenes[static_cast<std::size_t>(w.b)];
        bool shared = false;
        for (const SceneValue& x : sa.values)
        {
            for (const SceneValue& y : sb.values)
                if (x.module == y.module && x.type == y.type && x.parameter == y.parameter)
                {
                    shared = true;
                    break;
                }
            if (shared)
                break;
        }
        if (sa.values.empty() || sb.values.empty() || !shared || patch.hostControls[morphHostControlSlot].module != 0)
            w.enabled = false;
    }

    // Checked even when the workshop is disabled. Only the module id is cleared; port and depth
    // keep their values.
    if (w.cv != 0)
    {
        const ModulePlacement* m = moduleById(patch, w.cv);
        if (m == nullptr || !cvOutputExists(m->type, w.port))
            w.cv = 0;
    }
}

void fillPerformanceGraph(const PatchSnapshot& patch, PerformanceGraph& graph) noexcept
{
    const PatchWorkshopState& w = patch.workshop;
    // Clearing the tables first keeps entries of an earlier, longer patch from remaining behind
    // the new counts.
    graph.targets.fill(PerformanceGraphTarget {});
    graph.sceneRecords.fill(PerformanceGraphRecord {});
    graph.targetCount = 0;
    graph.sceneRecordCount = 0;
    graph.morphEnabled = w.enabled ? 1 : 0;
    graph.morphSourceModuleId = w.cv;
    graph.morphSourcePort = w.port;
    graph.morphSourceSlot = 255;
    graph.morphDepth = w.depth;

    for (std::size_t i = 0; i < workshopMacroCount; ++i)
        for (const PerformanceTarget& t : w.macros[i].targets)
        {
            // Leaves only the inner loop, but the count stays full, so later macros add nothing
            // either.
            if (graph.targetCount >= performanceTargetCount)
                break;
            PerformanceGraphTarget& r = graph.targets[graph.targetCount++];
            r.moduleId = t.module;
            r.type = t.type;
            r.parameter = t.parameter;
            r.low = t.low;
            r.high = t.high;
            r.curve = t.curve;
            r.macro = static_cast<std::uint8_t>(i);
            r.slot = 255;
        }

    const PatchScene& sa = w.scenes[static_cast<std::size_t>(std::clamp(w.a, 0, 3))];
    const PatchScene& sb = w.scenes[static_cast<std::size_t>(std::clamp(w.b, 0, 3))];
    std::copy(sa.macros.begin(), sa.macros.end(), graph.sceneAMacros.begin());
    std::copy(sb.macros.begin(), sb.macros.end(), graph.sceneBMacros.begin());

    // Macro targets are already written at this point, even for a disabled workshop; only the
    // scene records depend on it.
    if (!w.enabled || sa.values.empty() || sb.values.empty())
        return;
    // Records follow scene A's order. If A holds 0.2 for a parameter and B holds 0.8, one record
    // gets valueA 0.2 and valueB 0.8; a parameter in A alone gets none.
    for (const SceneValue& x : sa.values)
        for (const SceneValue& y : sb.values)
        {
            if (x.module != y.module || x.type != y.type || x.parameter != y.parameter)
                continue;
            if (graph.sceneRecordCount >= performanceSceneRecordCount)
                return;
            PerformanceGraphRecord& r = graph.sceneRecords[graph.sceneRecordCount++];
            r.moduleId = x.module;
            r.type = x.type;
            r.parameter = x.parameter;
            r.slot = 255;
            r.valueA = x.raw;
            r.valueB = y.raw;
        }
}

PerformanceGraph performanceGraph(const PatchSnapshot& patch) noexcept
{
    PerformanceGraph graph;
    fillPerformanceGraph(patch, graph);
    return graph;
}

} // namespace kelto::morva
