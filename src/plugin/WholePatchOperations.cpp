// The edits that change the patch as a whole: paste a module with its cables, take over AUTO
// PATCH's wiring, replace the workshop, map a macro target. Each records its own undo step.
// Message thread only.
#include "dsp/ClampLanes.h"
#include "plugin/MorvaProcessor.h"
#include "engine/HostControlMapping.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelto::morva
{

namespace
{
// Port indices count per direction, so an input 0 and an output 0 are different ports and both
// values must match.
bool hasPort(ModuleType type, std::uint8_t direction, std::uint8_t index)
{
    const auto& ports = moduleSpec(type).ports;
    return std::any_of(ports.begin(), ports.end(),
                       [&](const PortSpec& p) { return p.direction == direction && p.index == index; });
}

// Compares every field listed here, colour included, so a cable that was merely recoloured counts
// as changed.
bool sameCable(const CablePlacement& a, const CablePlacement& b)
{
    return a.id == b.id && a.source == b.source && a.sourcePort == b.sourcePort && a.target == b.target
        && a.targetPort == b.targetPort && a.colour == b.colour;
}

// The checks an auto-patch plan must pass against the live patch before it is taken over.
bool planFits(const PatchSnapshot& current, const PatchSnapshot& plan, const std::vector<CablePlacement>& planned)
{
    // The subtraction is unsigned and would wrap for a shorter list, so it runs only when the
    // planner returned more cables. With 10 cables in the plan and 12 planned, added is 2.
    const std::size_t added = planned.size() > plan.cables.size() ? planned.size() - plan.cables.size() : 0;
    if (planned.size() <= plan.cables.size() || added == 0)
        return false;
    // Equal sizes let the loops below compare by index, and an equal nextCableId is what makes the
    // planner's new cable ids still free.
    if (current.modules.size() != plan.modules.size() || current.cables.size() != plan.cables.size()
        || current.nextCableId != plan.nextCableId)
        return false;
    // The sum is widened to 64 bits so that it cannot wrap before the comparison. With nextCableId
    // at 4294967294 and two cables added, it gives 4294967296 and the plan is refused, because the
    // counter could not hold the next id.
    if (current.cables.size() + added > patchMaxCables
        || std::uint64_t { current.nextCableId } + added > std::numeric_limits<std::uint32_t>::max())
        return false;
    // Only identity, type and position are compared, so a parameter turned while the plan was
    // being made does not reject it. A changed module order does.
    for (std::size_t i = 0; i < plan.modules.size(); ++i)
    {
        const ModulePlacement& a = current.modules[i];
        const ModulePlacement& b = plan.modules[i];
        if (a.id != b.id || a.type != b.type || a.xHp != b.xHp || a.row != b.row)
            return false;
    }
    for (std::size_t i = 0; i < plan.cables.size(); ++i)
        if (!sameCable(current.cables[i], plan.cables[i]))
            return false;
    for (std::size_t k = 0; k < added; ++k)
    {
        // The additions are read from behind the cables the plan started with; autoPatch() copies
        // exactly this tail.
        const std::size_t index = plan.cables.size() + k;
        const CablePlacement& c = planned[index];
        // New ids must run on without a gap: with nextCableId at 40 and three additions they are
        // 40, 41 and 42. autoPatch() relies on this when it raises the counter by the number
        // added.
        if (c.id != current.nextCableId + k || c.source == c.target)
            return false;
        const ModulePlacement* from = current.findModule(c.source);
        const ModulePlacement* to = current.findModule(c.target);
        if (from == nullptr || to == nullptr || !hasPort(from->type, portDirectionOutput, c.sourcePort)
            || !hasPort(to->type, portDirectionInput, c.targetPort))
            return false;
        const auto endsHere = [&](const CablePlacement& other) {
            return other.target == c.target && other.targetPort == c.targetPort;
        };
        // An added cable needs an input that is free in the live patch and not taken by an earlier
        // addition. The second range stops before index, so the cable does not collide with
        // itself.
        if (std::any_of(current.cables.begin(), current.cables.end(), endsHere)
            || std::any_of(planned.begin() + static_cast<std::ptrdiff_t>(plan.cables.size()),
                           planned.begin() + static_cast<std::ptrdiff_t>(index), endsHere))
            return false;
    }
    return true;
}
} // namespace

// Builds the paste on a copy of the patch and returns the new module's id, or nullopt when a limit
// or the apply step kept it out. No undo step is recorded in that case.
std::optional<std::uint32_t> MorvaProcessor::pasteModuleCopy(const ModulePlacement& module,
                                                             const std::vector<CablePlacement>& cables, int column,
                                                             int row, bool withCables)
{
    PatchSnapshot before = projectHistorySnapshot();
    const auto typeIndex = static_cast<std::size_t>(module.type);
    // The type is range-checked here before the instance limit is looked up for it.
    if (before.modules.size() >= patchMaxModules || typeIndex >= moduleTypeCount)
        return std::nullopt;
    const auto sameType = std::count_if(before.modules.begin(), before.modules.end(),
                                        [&](const ModulePlacement& m) { return m.type == module.type; });
    if (sameType >= moduleInstanceLimit(module.type))
        return std::nullopt;

    PatchSnapshot working = before;
    ModulePlacement copy = module;
    copy.id = working.nextModuleId++;
    copy.xHp = std::max(column, 0);
    // A row outside the rack lands on the nearest one: with 2 rows, row 5 becomes 1. A row count
    // of 0 is treated as 1, which keeps the clamp's upper bound from falling below its lower.
    copy.row = std::clamp(row, 0, std::max(working.rows, 1) - 1);
    const std::uint32_t newId = copy.id;
    working.modules.push_back(std::move(copy));

    if (withCables)
        for (const CablePlacement& c : cables)
        {
            // At the cable limit the paste goes on with the cables added so far.
            if (working.cables.size() >= patchMaxCables)
                break;
            CablePlacement added = c;
            if (c.source == module.id)
            {
                // If module 7 is pasted as 12, its cable 7 to 3 becomes 12 to 3, 3 to 7 becomes 3
                // to 12, and a cable from 7 to itself becomes 12 to 12, not a link back to the
                // original.
                added.source = newId;
                added.target = c.target == module.id ? newId : c.target;
            }
            else if (c.target == module.id)
                added.target = newId;
            else
                continue;
            // A far end that is no longer in the rack would leave a dangling cable: drop it.
            if (working.findModule(added.source) == nullptr || working.findModule(added.target) == nullptr)
                continue;
            // The id is drawn only after the far-end check, so dropped cables use up no numbers.
            added.id = working.nextCableId++;
            working.cables.push_back(added);
        }

    applyPatchSnapshot(std::move(working), GraphUpdateKind::edit, true);
    // The live patch is asked whether the module arrived, and only then is the undo step kept.
    if (model.snapshot().findModule(newId) == nullptr)
        return std::nullopt;
    rememberProjectEdit(std::move(before));
    return newId;
}

// Plans on a copy with neither mutex held here, then checks under the locks that the live patch
// still matches before adding the cables. When it does not, the patch and the undo history stay as
// they were and the result says so.
PatchAssistanceResult MorvaProcessor::autoPatch()
{
    PatchSnapshot before = projectHistorySnapshot();
    const PatchSnapshot plan = patchSnapshot();
    PatchAssistanceResult r = planAutoPatch(plan);
    if (!r.changed)
        return r;

    bool taken = false;
    {
        // Taken before model.mutex and kept through the rebuild, while model.mutex is released
        // ahead of it. Code that takes both should keep this order, or the two can deadlock.
        std::unique_lock requestLock(sampleRequestMutex);
        {
            std::lock_guard lock(model.mutex);
            PatchSnapshot& current = model.current;
            if (planFits(current, plan, r.patch.cables))
            {
                const std::size_t added = r.patch.cables.size() - plan.cables.size();
                // Only the new cables and the guide are copied, not the whole planned patch, so
                // parameter edits made since the plan survive.
                current.cables.insert(current.cables.end(),
                                      r.patch.cables.begin() + static_cast<std::ptrdiff_t>(plan.cables.size()),
                                      r.patch.cables.end());
                current.nextCableId += static_cast<std::uint32_t>(added);
                current.guide = r.patch.guide;
                model.bumpRevision();
                taken = true;
            }
        }
        if (taken)
            rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    }

    if (taken)
        rememberProjectEdit(std::move(before));
    else
    {
        // The planner had already filled in a success, which has to be withdrawn.
        r.changed = false;
        r.connectionsAdded = 0;
        r.message = "Rack routing changed. Try Auto Patch again.";
    }
    // The caller gets the live patch in both cases, not the planner's copy.
    r.patch = patchSnapshot();
    return r;
}

void MorvaProcessor::updateWorkshop(PatchWorkshopState workshop)
{
    PatchSnapshot before = projectHistorySnapshot();
    PatchSnapshot next = patchSnapshot();
    next.workshop = std::move(workshop);
    normaliseWorkshop(next);
    rememberProjectEdit(std::move(before));
    applyPatchSnapshot(std::move(next), GraphUpdateKind::edit, false);
}

// Works on a copy, and each refusal returns before anything is recorded or applied. Mapping a
// parameter that this macro already holds replaces that target in place.
bool MorvaProcessor::mapPerformanceTarget(std::size_t macro, PerformanceTarget target, std::string name)
{
    if (macro >= workshopMacroCount || !performanceParameter(target.type, target.parameter) || !std::isfinite(target.low)
        || !std::isfinite(target.high) || !std::isfinite(target.curve) || target.curve < 0.25f || target.curve > 4.0f)
        return false;

    PatchSnapshot before = projectHistorySnapshot();
    PatchSnapshot next = patchSnapshot();
    const std::size_t macroSlot = firstMacroHostControlSlot + macro;
    // A module id of 0 marks a free binding. A macro slot already bound to a module is refused.
    if (next.hostControls[macroSlot].module != 0)
        return false;
    // Id and type must both match, since the parameter was checked above against the type the
    // caller gave.
    const auto moduleIt = std::find_if(next.modules.begin(), next.modules.end(), [&](const ModulePlacement& m) {
        return m.id == target.module && m.type == target.type;
    });
    if (moduleIt == next.modules.end())
        return false;

    std::vector<PerformanceTarget>& targets = next.workshop.macros[macro].targets;
    const auto matches = [&](const PerformanceTarget& t) {
        return t.module == target.module && t.parameter == target.parameter;
    };
    const auto existing = std::find_if(targets.begin(), targets.end(), matches);
    const bool hasExisting = existing != targets.end();
    const std::ptrdiff_t existingIndex = existing - targets.begin();
    // The limit applies to new targets only, so a full macro can still have an existing one
    // changed.
    if (!hasExisting && targets.size() >= macroTargetLimit)
        return false;

    // The parameter leaves direct automation and every other macro.
    for (HostControlBinding& b : next.hostControls)
        if (b.module == target.module && b.parameter == target.parameter)
            b.module = 0;
    // This macro is skipped, which keeps existingIndex valid for the replacement below.
    for (std::size_t k = 0; k < workshopMacroCount; ++k)
        if (k != macro)
            std::erase_if(next.workshop.macros[k].targets, matches);

    if (!hasExisting)
    {
        // Only the first target may set the macro's value, as moving it later would shift the
        // targets already mapped. Equal ends would divide by zero.
        if (targets.empty() && target.high != target.low)
            if (const ParameterSpec* spec = parameterSpec(target.type, target.parameter))
            {
                // Start the macro where it reproduces the parameter's present value.
                const float h = rawToHostControl(*spec, moduleIt->parameters[target.parameter]);
                // With low 0.2, high 0.8, curve 2 and h 0.35, t is 0.25 and the macro starts at
                // 0.5. A reversed range works too, as both differences change sign. The clamp
                // keeps pow from a negative base, which would give NaN for a fractional exponent.
                const float t = fast::clampLanes((h - target.low) / (target.high - target.low), 0.0f, 1.0f);
                next.hostControls[macroSlot].value = std::pow(t, 1.0f / target.curve);
            }
        targets.push_back(target);
    }
    else
        targets[static_cast<std::size_t>(existingIndex)] = target;
    next.workshop.macros[macro].name = std::move(name);

    normaliseWorkshop(next);
    rememberProjectEdit(std::move(before));
    applyPatchSnapshot(std::move(next), GraphUpdateKind::edit, false);
    return true;
}

} // namespace kelto::morva
