// A note recorded into a MATRIX SEQUENCER pattern on the audio thread, carried to the editor.
#pragma once

#include "engine/SequencerBank.h"

#include <cstdint>

namespace kelto::morva
{

struct RecordedSequencerEvent
{
    std::uint32_t moduleId = 0;
    std::uint8_t pattern = 0;
    std::uint8_t track = 0;
    std::uint8_t step = 0;
    SequencerStep sequencerStep {};

    bool operator==(const RecordedSequencerEvent&) const = default;
};

inline constexpr std::size_t recordedEventRingSize = 512;

} // namespace kelto::morva
