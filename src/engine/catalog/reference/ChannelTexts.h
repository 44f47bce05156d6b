// How many channels each port of a module type carries, as the module reference writes it, from
// the channel records of the catalog's ports. Any thread.
#pragma once

#include "engine/catalog/ChannelRecords.h"

#include <string>

namespace kelto::morva::reference
{

// True when an input's channel count decides how many channels some output carries.
bool inputSetsChannels(ModuleType type, const PortSpec& input);

// The reference's text for a port: "poly", "mono", "poly (mixed down)" or "first channel" for
// inputs; for outputs "poly", "poly (from IN A, RESET)" when it follows some of the inputs, "mono",
// "16 channels", "VOICES knob", "as written", "copy of its bus".
std::string channelText(ModuleType type, const PortSpec& port);

} // namespace kelto::morva::reference
