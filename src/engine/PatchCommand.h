// The small edit record by which the message thread changes the running rack one step at a time.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "engine/HostControlBinding.h"
#include "engine/SequencerBank.h"

#include <array>
#include <cstdint>
#include <type_traits>

namespace kelto::morva
{

enum class PatchCommandKind : std::uint8_t
{
    reset = 0,
    addModule = 1,
    removeModule = 2,
    connectReplace = 3, // replaces every cable into the destination input
    disconnect = 4,
    setParameter = 5,
    setStep = 6,
    setLaneValue = 7,
    setTrackSettings = 8,
    setBankSettings = 9,
    bindHostControl = 10,
    connectStack = 11, // adds beside the cables already in the destination input
};

struct PatchCommand
{
    std::uint8_t kind = 0; // PatchCommandKind; above 11 is ignored
    std::uint32_t moduleId = 0;            // connect kinds: the source module
    std::uint32_t destinationModuleId = 0; // connect kinds
    std::uint32_t cableId = 0;
    ModuleType moduleType = ModuleType::midiCv; // addModule
    std::uint8_t index = 0;           // source output, parameter index or host-control slot
    std::uint8_t destinationPort = 0; // connect kinds: destination input index
    float value = 0.0f;               // setParameter raw value; setLaneValue 0..127
    std::uint8_t track = 0;           // setStep, setTrackSettings: track; setLaneValue: lane
    std::uint8_t step = 0;
    SequencerStep sequencerStep {};
    SequencerTrackSettings trackSettings {};
    std::uint8_t pattern = 255; // 0..7, 8 or more = the bank's selected pattern; bank settings: new selection
    std::uint8_t chainLength = 1;
    std::uint8_t chainEnabled = 0;
    std::array<std::uint8_t, 8> chainEntries {};
    std::array<std::uint8_t, 8> patternRepeats {};
    std::array<std::uint16_t, 8> chainMuteScenes {};
    std::uint8_t recordEnabled = 0;
    std::uint8_t recordReplace = 0;
    std::uint8_t recordTrack = 0;
    std::uint16_t performanceFillMask = 0;
    HostControlBinding hostBinding {};
    std::uint64_t hostValueWord = 0; // layout of one HostControlValues value word
};

static_assert(std::is_trivially_copyable_v<PatchCommand>);

} // namespace kelto::morva
