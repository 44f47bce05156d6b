// The most channels each module output of a patch can carry, worked out from the catalog's channel
// records: a VOICES knob gives its rounded value, an output that follows inputs the most channels
// that their cables bring. For the patch doctor; pure; message thread; no lock.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <array>
#include <cstdint>
#include <map>

namespace kelto::morva
{

class PatchChannels
{
public:
    explicit PatchChannels(const PatchSnapshot& patch);

    // Most channels at the output `port` of module `moduleId`; 1 for a port or module the patch lacks.
    int output(std::uint32_t moduleId, std::uint8_t port) const noexcept;
    // Most channels that the cables into the input `port` of module `moduleId` bring; 1 with none.
    int input(std::uint32_t moduleId, std::uint8_t port) const noexcept;

private:
    int byRecord(const ModulePlacement& module, const PortSpec& output) const noexcept;

    const PatchSnapshot& patch_;
    std::map<std::uint32_t, std::array<std::uint8_t, maxModuleOutputs>> outputs_;
};

} // namespace kelto::morva
