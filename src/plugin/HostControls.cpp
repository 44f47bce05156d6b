// The processor's side of the 64 rack controls: capturing live host values into a patch copy,
// pushing a patch's bindings to the parameters and the value block, finding and clearing bindings.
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
float clampUnit(float x)
{
    return fast::clampFiniteLanes(x, 0.0f, 1.0f);
}

// raw is stored as given, so callers convert to the parameter's own units first. An unknown module
// id or an index past the parameter array writes nothing.
void writeParameterOfEveryModule(PatchSnapshot& s, std::uint32_t moduleId, std::uint8_t parameter, float raw)
{
    for (ModulePlacement& m : s.modules)
        if (m.id == moduleId && parameter < maxModuleParameters)
            m.parameters[parameter] = raw;
}

bool onMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace

MorvaProcessor::CapturedHostControls MorvaProcessor::captureHostControls() const
{
    return captureHostControls(model.snapshot());
}

// Works on its own copy and leaves the model alone. The order matters: bound slots are settled
// first, then the morph position that reads one of them, then the scene pairs, and last the macro
// targets, which overwrite a scene value for the same parameter.
MorvaProcessor::CapturedHostControls MorvaProcessor::captureHostControls(PatchSnapshot patch) const
{
    CapturedHostControls result;
    PatchSnapshot& s = result.patch;
    s = std::move(patch);

    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        const HostControlValues::Slot& values = hostControlValues.slots[slot];
        // The generation is read before the word and again in the check below. The word is used
        // only if both readings equal the binding's own generation; otherwise it may belong to
        // another binding, and the module's stored parameter supplies the value.
        const std::uint64_t g = values.generation.load(std::memory_order_acquire);
        const std::uint64_t w = values.word.load(std::memory_order_acquire);
        result.words[slot] = w;
        HostControlBinding& b = s.hostControls[slot];
        if (b.module == 0)
        {
            b.value = hostWordValue(w);
            continue;
        }
        ModulePlacement* m = s.findModule(b.module);
        const ParameterSpec* spec = m != nullptr && m->type == b.type ? parameterSpec(b.type, b.parameter) : nullptr;
        if (spec == nullptr)
        {
            // The module is gone, has another type, or lacks this parameter: the copy's slot is
            // freed and keeps the value it came with.
            b.module = 0;
            continue;
        }
        if (g == b.generation && values.generation.load(std::memory_order_acquire) == g)
        {
            b.value = hostWordValue(w);
            m->parameters[b.parameter] = hostControlToRaw(*spec, b.value);
        }
        else
            b.value = rawToHostControl(*spec, m->parameters[b.parameter]);
    }

    const auto graph = std::make_unique<PerformanceGraph>();
    fillPerformanceGraph(s, *graph);
    float cv = 0.0f;
    if (graph->morphSourceModuleId != 0)
        cv = engine->outputReading(graph->morphSourceModuleId, graph->morphSourcePort).value * 0.1f;
    // A source reading of 5 becomes 0.5; with depth 0.5 it adds 0.25, so a slot at 0.9 reaches
    // 1.15 and is held at 1. Without a source module the slot alone decides.
    const float morph = clampUnit(std::fma(cv, graph->morphDepth, s.hostControls[morphHostControlSlot].value));

    for (std::size_t i = 0; i < graph->sceneRecordCount; ++i)
    {
        const PerformanceGraphRecord& pair = graph->sceneRecords[i];
        const ParameterSpec* spec = parameterSpec(pair.type, pair.parameter);
        if (spec == nullptr)
            continue;
        // Scenes are mixed on the host control scale, not in raw units, so the blend follows the
        // parameter's own mapping. With a = 0.2, b = 0.6 and morph 0.25 the result is 0.3.
        const float a = rawToHostControl(*spec, pair.valueA);
        const float b = rawToHostControl(*spec, pair.valueB);
        writeParameterOfEveryModule(s, pair.moduleId, pair.parameter, hostControlToRaw(*spec, std::fma(b - a, morph, a)));
    }

    const auto macroPosition = [&](std::size_t k) {
        const float a = graph->sceneAMacros[k];
        return std::fma(graph->sceneBMacros[k] - a, morph, a);
    };
    for (std::size_t i = 0; i < graph->targetCount; ++i)
    {
        const PerformanceGraphTarget& t = graph->targets[i];
        const ParameterSpec* spec = parameterSpec(t.type, t.parameter);
        if (spec == nullptr)
            continue;
        // A macro number past the end falls to the last macro, which keeps the array reads below
        // in bounds.
        const std::size_t k = std::min<std::size_t>(t.macro, workshopMacroCount - 1);
        // With morphing on, the macro's position comes from the two scenes and its slot's value is
        // not used.
        const float x = graph->morphEnabled != 0 ? macroPosition(k) : s.hostControls[firstMacroHostControlSlot + k].value;
        // Position 0.5 with curve 2 gives 0.25; between low 0.2 and high 0.6 that lands on 0.3. A
        // high below low runs the target downwards. If two targets share a parameter, the later
        // one wins.
        const float shaped = std::pow(clampUnit(x), std::clamp(t.curve, 0.25f, 4.0f));
        const float y = std::fma(t.high - t.low, shaped, t.low);
        writeParameterOfEveryModule(s, t.moduleId, t.parameter, hostControlToRaw(*spec, y));
    }

    // A macro slot that the user bound to a module parameter keeps that parameter's value.
    if (s.workshop.enabled)
        for (std::size_t k = 0; k < workshopMacroCount; ++k)
            if (HostControlBinding& b = s.hostControls[firstMacroHostControlSlot + k]; b.module == 0)
                b.value = macroPosition(k);
    return result;
}

void MorvaProcessor::consumeEndHostGesturesRequest()
{
    // The exchange takes the request and clears it in one step, so overlapping calls cannot both
    // act on it.
    if (!endHostGesturesRequested.exchange(false, std::memory_order_acq_rel))
        return;
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
        if (hostGestureOpen[slot] != 0)
        {
            // Cleared before the call, because ending a gesture runs listeners, and one that comes
            // back here must find it closed.
            hostGestureOpen[slot] = 0;
            hostParameters[slot]->endChangeGesture();
        }
}

void MorvaProcessor::announceHostValues()
{
    if (hostNotifyMask.load(std::memory_order_acquire) == 0)
        return;
    if (!onMessageThread())
    {
        // The mask is left untouched, so its bits wait for a call on the message thread.
        triggerAsyncUpdate();
        return;
    }
    // Bits set after this exchange stay for the next call. A slot marked several times before it
    // is announced once, with its value at that moment. The mask has one bit per slot, so it has
    // room for 64 slots.
    const std::uint64_t pending = hostNotifyMask.exchange(0, std::memory_order_acq_rel);
    for (std::size_t s = 0; s < patchHostControlCount; ++s)
        if ((pending >> s) & 1u)
            hostParameters[s]->sendValueChangedMessageToListeners(hostParameters[s]->getValue());
}

// Brings the parameters, slot generations and module values into line with the model's patch.
// Without previous, each slot counts as rebound and takes the patch's value. With it, a slot bound
// to the same target keeps its generation, and keepLiveValues lets it keep its live value too.
void MorvaProcessor::restoreHostControls(const PatchSnapshot* previous, bool keepLiveValues, HostValueNotice notice)
{
    if (previous == nullptr)
    {
        endHostGesturesRequested.store(true, std::memory_order_release);
        if (onMessageThread())
            consumeEndHostGesturesRequest();
    }

    const PatchSnapshot s = model.snapshot();
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        const HostControlBinding& b = s.hostControls[slot];
        HostControlParameter& parameter = *hostParameters[slot];
        HostControlValues::Slot& values = hostControlValues.slots[slot];
        // Value and generation are not compared: the same target with a new value still counts as
        // unchanged.
        const bool unchanged = previous != nullptr && previous->hostControls[slot].module == b.module
            && previous->hostControls[slot].type == b.type && previous->hostControls[slot].parameter == b.parameter;
        const bool live = unchanged && keepLiveValues;
        const float v = live ? parameter.getValue() : b.value;

        if (b.module != 0 && s.findModule(b.module) != nullptr)
            if (const ParameterSpec* spec = parameterSpec(b.type, b.parameter))
            {
                const float raw = hostControlToRaw(*spec, v);
                std::lock_guard lock(model.mutex);
                // Looked up again under the lock, because s is a copy and the model may have
                // changed since it was taken.
                ModulePlacement* m = model.current.findModule(b.module);
                if (m != nullptr)
                    if (const ParameterSpec* target = parameterSpec(m->type, b.parameter))
                    {
                        // Replaced before the clamp, which cannot be relied on to bring a NaN into
                        // range.
                        float stored = std::isfinite(raw) ? raw : target->defaultValue;
                        stored = std::clamp(stored, target->minimum, target->maximum);
                        m->parameters[b.parameter] = stored;
                        model.bumpRevision();
                    }
            }

        std::uint64_t generation = 0;
        if (unchanged)
            generation = values.generation.load(std::memory_order_acquire);
        else
        {
            if (previous != nullptr && hostGestureOpen[slot] != 0)
            {
                hostGestureOpen[slot] = 0;
                parameter.endChangeGesture();
            }
            // fetch_add returns the old number: 7 becomes 8, and 8 is stored with the binding
            // below. A copy still holding 7 then fails the check in captureHostControls.
            generation = values.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
        }

        // Skipping an equal value avoids a needless write count and host notice.
        if (!live && parameter.getValue() != v)
        {
            parameter.setValue(v);
            // Only marks the slot; announceHostValues tells the host later.
            if (notice == HostValueNotice::announce)
                hostNotifyMask.fetch_or(std::uint64_t { 1 } << slot, std::memory_order_acq_rel);
        }

        HostControlBinding stored = b;
        stored.value = v;
        stored.generation = generation;
        model.setHostControl(slot, stored);
    }
}

// A direct binding is preferred over a macro target, and the first match wins. Module 0 marks a
// free slot, so it is refused before it can match one.
std::optional<std::size_t> MorvaProcessor::hostControlFor(std::uint32_t moduleId, std::uint8_t parameterIndex) const
{
    if (moduleId == 0)
        return std::nullopt;
    const PatchSnapshot s = model.snapshot();
    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
        if (s.hostControls[slot].module == moduleId && s.hostControls[slot].parameter == parameterIndex)
            return slot;
    for (std::size_t k = 0; k < workshopMacroCount; ++k)
        for (const PerformanceTarget& t : s.workshop.macros[k].targets)
            if (t.module == moduleId && t.parameter == parameterIndex)
                return firstMacroHostControlSlot + k;
    return std::nullopt;
}

// Frees a slot while its module keeps the parameter value it has. Returns false if the slot is out
// of range or already free.
bool MorvaProcessor::clearHostControlInternal(std::size_t slot)
{
    if (slot >= patchHostControlCount)
        return false;
    const PatchSnapshot s = patchSnapshot();
    const HostControlBinding b = s.hostControls[slot];
    if (b.module == 0)
        return false;
    HostControlValues::Slot& values = hostControlValues.slots[slot];
    // Raised before the binding is replaced, so a capture in between sees a mismatch and uses the
    // module's stored parameter instead of the slot's word.
    const std::uint64_t generation = values.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (hostGestureOpen[slot] != 0)
    {
        hostGestureOpen[slot] = 0;
        hostParameters[slot]->endChangeGesture();
    }
    if (const ModulePlacement* m = s.findModule(b.module))
    {
        const float raw = m->parameters[std::min<std::size_t>(b.parameter, maxModuleParameters - 1)];
        model.setParameter(b.module, b.parameter, raw);
        PatchCommand command {};
        command.kind = static_cast<std::uint8_t>(PatchCommandKind::setParameter);
        command.moduleId = b.module;
        command.index = b.parameter;
        command.value = raw;
        // The model already holds the value, so a rebuild from the patch carries it when the
        // command is not accepted.
        if (!sendEngineCommand(command))
            rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    }
    HostControlBinding cleared = b;
    // Module 0 is what frees the slot; the old type, parameter and value stay in the record.
    cleared.module = 0;
    cleared.reserved = true;
    cleared.generation = generation;
    model.setHostControl(slot, cleared);
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(PatchCommandKind::bindHostControl);
    command.index = static_cast<std::uint8_t>(slot);
    command.hostBinding = cleared;
    command.hostValueWord = values.word.load(std::memory_order_acquire);
    if (!sendEngineCommand(command))
        rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    return true;
}

} // namespace kelto::morva
