// How many channels each port of a module type carries, for the module reference: which inputs
// set the module's voice count and what each output's channel count follows, as the module runs
// with its default settings. Plain constant data; any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <cstdint>
#include <string>

namespace kelto::morva::reference
{

enum class ChannelRule : std::uint8_t
{
    followsInputs, // the most channels among `inputs`
    mono,          // always one channel
    fixedCount,    // always `count` channels
    voicesKnob,    // the VOICES knob's value, rounded
    asWritten,     // the channels of what the module stored from `inputs`; one before anything is
    busCopy,       // an exact copy of its bus's input (`inputs`: that bus and the ones it falls back to)
};

struct PortChannels
{
    ChannelRule rule = ChannelRule::mono;
    std::uint64_t inputs = 0; // bit k: the input with port index k
    std::uint8_t count = 1;
};

// The rule of an output port of a type.
PortChannels outputChannels(ModuleType type, const PortSpec& output);

// True when an input's channel count decides how many channels some output carries.
bool inputSetsChannels(ModuleType type, const PortSpec& input);

// The reference's text for a port: "poly", "mono" or "poly (mixed down)" for inputs; for outputs
// "poly", "poly (from IN A, RESET)" when it follows some of the inputs, "mono", "16 channels",
// "VOICES knob", "as written", "copy of its bus".
std::string channelText(ModuleType type, const PortSpec& port);

} // namespace kelto::morva::reference
