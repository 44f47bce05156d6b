// The small edits the canvas, the module panels and the workshop panel make: one value, step,
// pattern, cable or module, and the binding of rack controls. Each changes the model and makes the
// engine follow by a command (a whole graph when the ring is full) or by a rebuild.
// Message thread only; the model mutex is never held while the engine or the host is called.
#include "dsp/ClampLanes.h"
#include "plugin/MorvaProcessor.h"
#include "engine/HostControlMapping.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
// Value-initialised, so whatever a caller leaves unset holds its default and not leftover memory.
PatchCommand commandOfKind(PatchCommandKind kind)
{
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(kind);
    return command;
}
} // namespace

// An edit takes one of three ways. It is dropped when a scene owns the parameter, turned into a
// macro move when a macro targets it, or else written to the model, then to a bound host control,
// then to the engine. On the macro way neither the model's parameter nor an engine command is
// written here.
void MorvaProcessor::setModuleParameter(std::uint32_t moduleId, std::uint8_t parameter, float value)
{
    // Comes first because the gesture counts read further down decide whether a change gets its
    // own begin and end.
    consumeEndHostGesturesRequest();
    const PatchSnapshot copy = model.snapshot();
    if (sceneOwnsParameter(copy.workshop, moduleId, parameter))
        return;

    for (std::size_t k = 0; k < workshopMacroCount; ++k)
        for (const PerformanceTarget& t : copy.workshop.macros[k].targets)
        {
            if (t.module != moduleId || t.parameter != parameter)
                continue;
            // The parameter follows the macro: move the macro to where it gives this value.
            const ParameterSpec* spec = parameterSpec(t.type, parameter);
            // Equal ends would make the division below one by zero. No macro position could give
            // another value anyway, so the edit is dropped.
            if (spec == nullptr || t.low == t.high)
                return;
            const float n = rawToHostControl(*spec, value);
            // Inverts the target's range: low 0.2, high 0.8 and n 0.5 give 0.5. A reversed range
            // works too: low 0.8, high 0.2 and n 0.65 give -0.15 / -0.6 = 0.25.
            float position = (n - t.low) / (t.high - t.low);
            // Written as a negation so that NaN, which fails every comparison, also ends up at 0.
            if (!(position >= 0.0f))
                position = 0.0f;
            else if (position > 1.0f)
                position = 1.0f;
            // The root undoes the target's curve: at curve 2 a position of 0.25 puts the macro at
            // 0.5. The first matching target decides, and the call records an undo step when no
            // gesture is open.
            setPerformanceValue(firstMacroHostControlSlot + k, std::pow(position, 1.0f / t.curve));
            return;
        }

    if (!model.setParameter(moduleId, parameter, value))
        return;

    if (const auto slot = hostControlFor(moduleId, parameter))
    {
        const HostControlBinding binding = model.snapshot().hostControls[*slot];
        if (const ParameterSpec* spec = parameterSpec(binding.type, binding.parameter))
        {
            const float v = rawToHostControl(*spec, value);
            HostControlParameter& host = *hostParameters[*slot];
            // A lone change needs its own begin and end for the host to see a whole gesture.
            // Inside an open gesture a second begin would nest, so only the value goes out.
            if (hostGestureOpen[*slot] == 0)
            {
                host.beginChangeGesture();
                host.setValueNotifyingHost(v);
                host.endChangeGesture();
            }
            else
                host.setValueNotifyingHost(v);
        }
    }

    PatchCommand command = commandOfKind(PatchCommandKind::setParameter);
    command.moduleId = moduleId;
    command.index = parameter;
    command.value = value;
    enqueueEngineEdit(command);
}

// False means that the slot is no performance slot or is bound to a module parameter. A value the
// control already has counts as success but records no step and tells the host nothing.
bool MorvaProcessor::setPerformanceValue(std::size_t slot, float value)
{
    if (slot < morphHostControlSlot || slot >= patchHostControlCount)
        return false;
    if (model.snapshot().hostControls[slot].module != 0)
        return false;
    const float v = fast::clampFiniteLanes(value, 0.0f, 1.0f);
    HostControlParameter& host = *hostParameters[slot];
    if (host.getValue() == v)
        return true;
    // Moves within an open gesture record nothing, so a drag does not fill the history with a step
    // per move.
    if (hostGestureOpen[slot] != 0)
    {
        host.setValueNotifyingHost(v);
        return true;
    }
    // Taken before the host parameter changes, otherwise the undo step would hold the new value.
    rememberProjectEdit(projectHistorySnapshot());
    host.beginChangeGesture();
    host.setValueNotifyingHost(v);
    host.endChangeGesture();
    return true;
}

void MorvaProcessor::setSequencerStep(std::uint32_t moduleId, std::uint8_t track, std::uint8_t step, SequencerStep value)
{
    // Both numbers index the pattern's fixed arrays below, so they are checked before anything is
    // touched.
    if (track >= sequencerTrackCount || step >= sequencerStepCount)
        return;
    // Done once up front so that the model and the engine command carry the same step.
    normaliseSequencerStep(value);
    {
        std::lock_guard lock(model.mutex);
        ModulePlacement* m = model.current.findModule(moduleId);
        if (m == nullptr || m->type != ModuleType::matrixSequencer)
            return;
        // Copy on write: the old bank may be shared with the engine's graph, a history step or a snapshot.
        auto bank = std::make_shared<SequencerBank>(m->sequencer ? *m->sequencer : makeDefaultSequencerBank());
        // Keeps the index inside the pattern array even if the bank's selection lies past its end.
        const std::size_t pattern = std::min<std::size_t>(bank->selectedPattern, sequencerPatternCount - 1);
        bank->patterns[pattern].steps[track][step] = value;
        m->sequencer = std::move(bank);
        model.bumpRevision();
    }

    PatchCommand command = commandOfKind(PatchCommandKind::setStep);
    command.moduleId = moduleId;
    command.track = track;
    command.step = step;
    command.sequencerStep = value;
    command.pattern = 0;
    {
        std::lock_guard lock(model.mutex);
        const ModulePlacement* m = model.current.findModule(moduleId);
        if (m != nullptr && m->type == ModuleType::matrixSequencer && m->sequencer)
            command.pattern = m->sequencer->selectedPattern;
    }
    enqueueEngineEdit(command);
}

// True once the model holds the pattern, whether the engine got it by command or by rebuild. False
// leaves the model as it was: index out of range, no such module, or a module that is no matrix
// sequencer.
bool MorvaProcessor::replaceSequencerPattern(std::uint32_t moduleId, std::uint8_t patternIndex, SequencerPattern pattern)
{
    if (patternIndex >= sequencerPatternCount)
        return false;
    normalisePatternValues(pattern);
    {
        std::lock_guard lock(model.mutex);
        ModulePlacement* m = model.current.findModule(moduleId);
        if (m == nullptr || m->type != ModuleType::matrixSequencer)
            return false;
        // Copied like the bank in setSequencerStep, so its other holders keep their content. A
        // module without a bank starts from the default one, and only the one pattern is replaced.
        auto bank = std::make_shared<SequencerBank>(m->sequencer ? *m->sequencer : makeDefaultSequencerBank());
        bank->patterns[patternIndex] = pattern;
        m->sequencer = std::move(bank);
        model.bumpRevision();
    }

    const auto command = std::make_unique<SequencerPatternCommand>();
    bool found = false;
    {
        std::lock_guard lock(model.mutex);
        const ModulePlacement* m = model.current.findModule(moduleId);
        if (m != nullptr && m->sequencer)
        {
            command->moduleId = moduleId;
            command->pattern = patternIndex;
            command->sequencerPattern = m->sequencer->patterns[patternIndex];
            found = true;
        }
    }
    // The model holds the pattern either way; a module that vanished meanwhile reached the engine
    // through whatever removed it.
    bool sent = false;
    if (found)
    {
        // Host-state loads on other threads feed the engine too, so the enqueue needs this mutex.
        // The model mutex has already been released here.
        std::lock_guard graphLock(graphMutex);
        sent = engine->enqueueSequencerPattern(*command);
    }
    // Stands outside the scope of graphLock because a graph also goes in under graphMutex, which
    // cannot be locked twice by one thread.
    if (found && !sent)
        rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, moduleId);
    return true;
}

// An unknown cable id returns false without a new revision or an engine command.
bool MorvaProcessor::disconnect(std::uint32_t cableId)
{
    {
        std::lock_guard lock(model.mutex);
        if (std::erase_if(model.current.cables, [&](const CablePlacement& c) { return c.id == cableId; }) == 0)
            return false;
        model.bumpRevision();
    }
    PatchCommand command = commandOfKind(PatchCommandKind::disconnect);
    command.cableId = cableId;
    enqueueEngineEdit(command);
    return true;
}

bool MorvaProcessor::removeModule(std::uint32_t moduleId)
{
    const PatchSnapshot copy = model.snapshot();
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        if (copy.hostControls[slot].module != moduleId)
            continue;
        // Values written for the old binding stop counting.
        hostControlValues.slots[slot].generation.fetch_add(1, std::memory_order_acq_rel);
        if (hostGestureOpen[slot] != 0)
        {
            // Zeroed before the call, so that anything the host triggers in return finds the
            // gesture closed.
            hostGestureOpen[slot] = 0;
            hostParameters[slot]->endChangeGesture();
        }
    }

    // Held until the function returns, through the rebuild as well, so nothing called from here on
    // may lock it again.
    std::lock_guard requestLock(sampleRequestMutex);
    std::erase_if(sampleRequests, [&](const auto& entry) { return entry.first.first == moduleId; });
    {
        std::lock_guard lock(model.mutex);
        PatchSnapshot& s = model.current;
        if (std::erase_if(s.modules, [&](const ModulePlacement& m) { return m.id == moduleId; }) == 0)
            return false;
        for (HostControlBinding& b : s.hostControls)
            if (b.module == moduleId)
            {
                b.module = 0;
                b.reserved = true;
            }
        // A cable goes if either end was the module; one left behind would name an id that no
        // longer exists.
        std::erase_if(s.cables, [&](const CablePlacement& c) { return c.source == moduleId || c.target == moduleId; });
        // Runs after the module, its bindings and its cables are gone, so that the workshop is
        // normalised against the patch that remains.
        normaliseWorkshop(s);
        model.bumpRevision();
    }
    rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    return true;
}

// The slot is checked before the history is touched, so clearing an unbound one leaves no empty
// undo step.
void MorvaProcessor::clearHostControl(std::size_t slot)
{
    if (slot >= patchHostControlCount || model.snapshot().hostControls[slot].module == 0)
        return;
    rememberProjectEdit(projectHistorySnapshot());
    clearHostControlInternal(slot);
}

// The checks up to the comparison with the slot's present binding all come before the undo step is
// recorded, so an assignment they refuse leaves no trace in the history.
void MorvaProcessor::assignHostControl(std::size_t slot, std::uint32_t moduleId, std::uint8_t parameterIndex)
{
    if (slot >= patchHostControlCount)
        return;
    const PatchSnapshot s = patchSnapshot();
    const ModulePlacement* m = s.findModule(moduleId);
    if (m == nullptr || parameterIndex >= moduleSpec(m->type).parameters.size())
        return;
    if (slot >= firstMacroHostControlSlot && !s.workshop.macros[slot - firstMacroHostControlSlot].targets.empty())
        return;
    if (slot == morphHostControlSlot && s.workshop.enabled)
        return;
    // A parameter that a macro moves cannot have a slot as well, since setModuleParameter would
    // hand its edits to the macro and never reach the slot.
    for (const PerformanceMacro& macro : s.workshop.macros)
        for (const PerformanceTarget& t : macro.targets)
            if (t.module == moduleId && t.parameter == parameterIndex)
                return;
    if (s.hostControls[slot].module == moduleId && s.hostControls[slot].parameter == parameterIndex)
        return;

    rememberProjectEdit(projectHistorySnapshot());
    // Keeps a parameter on one slot at most: if it sits on slot 3 and is assigned to slot 7, slot
    // 3 is cleared first.
    if (const auto other = hostControlFor(moduleId, parameterIndex); other && *other != slot)
        clearHostControlInternal(*other);
    clearHostControlInternal(slot);

    // fetch_add returns the count from before, hence the + 1: a count of 4 becomes 5 and the
    // binding carries 5. Values written for an earlier binding then no longer match.
    const std::uint64_t generation = hostControlValues.slots[slot].generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    const ModuleType type = m->type;
    // m points into the local snapshot s, so it outlives the changes made to the model above. The
    // value includes what live host controls had set.
    const float raw = m->parameters[parameterIndex];
    const float v = rawToHostControl(*parameterSpec(type, parameterIndex), raw);
    // Stores the sounding value in the patch itself, because the slot that may have supplied it
    // was cleared just above.
    model.setParameter(moduleId, parameterIndex, raw);

    HostControlBinding binding;
    binding.module = moduleId;
    binding.type = type;
    binding.parameter = parameterIndex;
    binding.reserved = true;
    binding.value = v;
    binding.generation = generation;
    if (!model.setHostControl(slot, binding))
        return;
    HostControlParameter& host = *hostParameters[slot];
    host.beginChangeGesture();
    host.setValueNotifyingHost(v);
    host.endChangeGesture();

    PatchCommand command = commandOfKind(PatchCommandKind::bindHostControl);
    command.index = static_cast<std::uint8_t>(slot);
    command.hostBinding = binding;
    command.hostValueWord = 0;
    enqueueEngineEdit(command);
}

} // namespace kelto::morva
