// The patch's MIDI learn bindings: what a knob or Rack Control is bound to, binding and forgetting
// under the rack's limit of 128, the repair of stored bindings and the table the engine applies.
// Pure functions on patch values; message thread.
#pragma once

#include "engine/MidiLearn.h"
#include "plugin/patch/PatchSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto::morva
{

// A module parameter (module != 0, index = parameter) or a Rack Control (module 0, index = slot).
struct MidiLearnTarget
{
    std::uint32_t module = 0;
    std::uint8_t index = 0;

    bool operator==(const MidiLearnTarget&) const = default;
};

enum class MidiLearnOutcome
{
    bound,
    limitReached,  // the rack holds 128 bindings already
    notLearnable,  // a channel-mode controller (120..127) or a channel past 16
    noTarget,      // no such module, parameter or Rack Control
};

// One binding with its target, in the order the patch lists them: Rack Controls, then modules.
struct ListedMidiBinding
{
    MidiLearnTarget target;
    MidiLearnBinding binding;

    bool operator==(const ListedMidiBinding&) const = default;
};

std::size_t midiBindingCount(const PatchSnapshot& patch);
const MidiLearnBinding* findMidiBinding(const PatchSnapshot& patch, MidiLearnTarget target);
std::vector<ListedMidiBinding> listMidiBindings(const PatchSnapshot& patch);

// Binds (or rebinds) the target; anything but `bound` changes nothing.
MidiLearnOutcome bindMidiController(PatchSnapshot& patch, MidiLearnTarget target, std::uint8_t channel,
                                    std::uint8_t controller, MidiLearnScale scale);
// False when the target had no binding.
bool forgetMidiBinding(PatchSnapshot& patch, MidiLearnTarget target);

// Drops bindings that are not learnable, point nowhere or repeat a target, beyond the first 128.
void normaliseMidiBindings(PatchSnapshot& patch);

void fillMidiLearnTable(const PatchSnapshot& patch, MidiLearnTable& table);

} // namespace kelto::morva
