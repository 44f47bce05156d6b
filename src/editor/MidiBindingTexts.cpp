/*
 * Turns MIDI learn data into display strings without keeping any state. Target names are looked up
 * in the patch snapshot passed in, so a text is only as current as that snapshot. The waiting and
 * outcome lines are built from the controller and target texts.
 */
#include "editor/MidiBindingTexts.h"

#include "editor/HostControlMenus.h"

namespace kelto::morva
{

namespace
{
juce::String text(std::string_view s) { return juce::String::fromUTF8(s.data(), static_cast<int>(s.size())); }
} // namespace

juce::String midiControllerText(const MidiLearnBinding& binding)
{
    // Channels are stored from 0 and shown from 1: channel 0 with controller 74 reads "CC 74 ch
    // 1".
    return "CC " + juce::String(binding.controller) + " ch " + juce::String(binding.channel + 1);
}

juce::String midiTargetText(const PatchSnapshot& patch, MidiLearnTarget target)
{
    // Module 0 stands for the rack's own controls, where index is a slot; it must be handled
    // before the module lookup.
    if (target.module == 0)
        return "Rack Control " + hostControlSlotText(target.index);
    const ModulePlacement* module = patch.findModule(target.module);
    const ParameterSpec* parameter = module != nullptr ? parameterSpec(module->type, target.index) : nullptr;
    // Covers both a module that is not in the patch and an index without a parameter.
    if (parameter == nullptr)
        return "Unassigned";
    return text(moduleSpec(module->type).name) + " " + text(parameter->label);
}

juce::String midiLearnWaitingText(const PatchSnapshot& patch, MidiLearnTarget target)
{
    return "MIDI learn: move a controller for " + midiTargetText(patch, target) + " (Escape cancels)";
}

juce::String midiLearnOutcomeText(const PatchSnapshot& patch, const MorvaProcessor::MidiLearnEvent& event)
{
    switch (event.outcome)
    {
        case MidiLearnOutcome::bound:
            // midiControllerText reads just the channel and controller, so the other two fields
            // are filler.
            return midiControllerText({ event.controller.channel, event.controller.controller, 0, {} })
                 + juce::String(juce::CharPointer_UTF8(" \xe2\x86\x92 ")) + midiTargetText(patch, event.target);
        case MidiLearnOutcome::limitReached:
            return "MIDI learn: the rack holds " + juce::String(static_cast<int>(midiLearnBindingLimit))
                 + " bindings already; forget one first.";
        case MidiLearnOutcome::notLearnable:
            return "MIDI learn: controllers 120-127 are channel-mode messages and cannot be learned.";
        case MidiLearnOutcome::noTarget:
        default:
            return "MIDI learn: the control is no longer in the rack.";
    }
}

} // namespace kelto::morva
