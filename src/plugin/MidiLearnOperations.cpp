// The processor's side of MIDI learn: arming a knob or Rack Control, binding the controller the
// audio thread saw next, forgetting, and folding the values the engine applied into the patch.
#include "plugin/MorvaProcessor.h"

#include <bitset>

namespace kelto::morva
{

namespace
{
using LearnCounts = std::array<std::uint32_t, midiChannelCount * midiControllerCount>;

// Writes into modules the values the engine applied to their learned controllers since counts took
// them, and moves counts on; true when a value changed. Each controller's word is read once, so
// every knob it drives takes the same value.
bool foldLearned(std::vector<ModulePlacement>& modules, const MidiLearnState& learn, LearnCounts& counts)
{
    LearnCounts words {};
    std::bitset<midiChannelCount * midiControllerCount> read;
    bool changed = false;
    for (ModulePlacement& m : modules)
        for (const MidiLearnBinding& b : m.midiBindings)
        {
            const std::size_t key = midiControllerKey(b.channel, b.controller);
            if (!read[key])
            {
                words[key] = learn.appliedWord(b.channel, b.controller);
                read.set(key);
            }
            const ParameterSpec* spec = parameterSpec(m.type, b.target);
            if ((words[key] >> 8) == counts[key] || spec == nullptr)
                continue;
            m.parameters[b.target] = learnedParameterValue(*spec, b.scale, static_cast<std::uint8_t>(words[key] & 0xFFu));
            changed = true;
        }
    for (std::size_t key = 0; key < words.size(); ++key)
        if (read[key])
            counts[key] = words[key] >> 8;
    return changed;
}
} // namespace

void MorvaProcessor::armMidiLearn(MidiLearnTarget target, MidiLearnScale scale)
{
    if (armedLearnTarget == target)
    {
        cancelMidiLearn();
        return;
    }
    // Controllers that arrived before arming do not count.
    SeenController stale {};
    while (engine->midiLearn().popSeen(stale))
    {
    }
    armedLearnTarget = target;
    armedLearnScale = target.module == 0 ? MidiLearnScale::linear : scale;
}

void MorvaProcessor::cancelMidiLearn()
{
    armedLearnTarget.reset();
}

std::optional<MorvaProcessor::MidiLearnEvent> MorvaProcessor::serviceMidiLearn()
{
    std::optional<MidiLearnEvent> result;
    SeenController seen {};
    while (engine->midiLearn().popSeen(seen))
    {
        if (!armedLearnTarget)
            continue;
        // A channel-mode controller is reported, unless a learnable one follows; the target waits on.
        if (!learnableController(seen.controller))
        {
            if (!result)
                result = MidiLearnEvent { MidiLearnOutcome::notLearnable, *armedLearnTarget, seen };
            continue;
        }
        const MidiLearnTarget target = *armedLearnTarget;
        armedLearnTarget.reset();
        result = MidiLearnEvent { learnMidiController(target, seen.channel, seen.controller, armedLearnScale), target, seen };
    }
    return result;
}

MidiLearnOutcome MorvaProcessor::learnMidiController(MidiLearnTarget target, std::uint8_t channel,
                                                     std::uint8_t controller, MidiLearnScale scale)
{
    foldLearnedValues();
    PatchSnapshot before = projectHistorySnapshot();
    if (const MidiLearnBinding* existing = findMidiBinding(before, target);
        existing != nullptr && existing->channel == channel && existing->controller == controller && existing->scale == scale)
        return MidiLearnOutcome::bound;
    MidiLearnOutcome outcome = MidiLearnOutcome::noTarget;
    {
        std::lock_guard foldLock(midiLearnFoldMutex);
        std::lock_guard lock(model.mutex);
        outcome = bindMidiController(model.current, target, channel, controller, scale);
        if (outcome != MidiLearnOutcome::bound)
            return outcome;
        // Values applied before the binding existed are not the knob's.
        foldedLearnCounts[midiControllerKey(channel, controller)] = engine->midiLearn().appliedWord(channel, controller) >> 8;
        model.bumpRevision();
    }
    rememberProjectEdit(std::move(before));
    rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    return outcome;
}

bool MorvaProcessor::forgetMidiController(MidiLearnTarget target)
{
    foldLearnedValues();
    PatchSnapshot before = projectHistorySnapshot();
    {
        std::lock_guard lock(model.mutex);
        if (!forgetMidiBinding(model.current, target))
            return false;
        model.bumpRevision();
    }
    rememberProjectEdit(std::move(before));
    rebuildEngineFromPatch(GraphUpdateKind::edit, nullptr, 0);
    return true;
}

void MorvaProcessor::foldLearnedValues()
{
    if (engine == nullptr)
        return;
    std::lock_guard foldLock(midiLearnFoldMutex);
    std::lock_guard lock(model.mutex);
    if (foldLearned(model.current.modules, engine->midiLearn(), foldedLearnCounts))
        model.bumpRevision();
}

PatchSnapshot MorvaProcessor::learnedPatch() const
{
    std::lock_guard foldLock(midiLearnFoldMutex);
    PatchSnapshot s = model.snapshot();
    if (engine != nullptr)
    {
        LearnCounts counts = foldedLearnCounts;
        foldLearned(s.modules, engine->midiLearn(), counts);
    }
    return s;
}

} // namespace kelto::morva
