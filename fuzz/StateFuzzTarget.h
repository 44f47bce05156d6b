// One fuzz input through both readers of untrusted bytes: as plug-in state, as a patch file, and as
// the payload of a patch file with a correct header (so the tree checks behind the checksum run).
#pragma once

#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"

#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

inline void stateFuzzOneInput(const std::uint8_t* data, std::size_t size)
{
    (void) readPluginState(data, size);

    juce::MemoryInputStream asFile(data, size, false);
    (void) readPatchFileStream(asFile, static_cast<juce::int64>(size));

    if (size > 0 && size <= patchFilePayloadLimit)
    {
        const juce::MemoryBlock file = patchFileBytes(juce::MemoryBlock(data, size));
        juce::MemoryInputStream wrapped(file, false);
        (void) readPatchFileStream(wrapped, static_cast<juce::int64>(file.getSize()));
    }
}

} // namespace kelto::morva
