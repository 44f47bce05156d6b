// The MATRIX SEQUENCER bank as one byte blob: written in version 15 (22,087 bytes), read in
// versions 1 to 15, each of one exact size. Pure functions, any thread; nothing is clamped.
#pragma once

#include "engine/SequencerBank.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelto::morva
{

inline constexpr std::uint8_t sequencerBlobVersion = 15;
inline constexpr std::size_t sequencerBlobSize = 22087;

// Total size of a blob of version 1..15, or 0 for any other version.
std::size_t sequencerBlobSizeOfVersion(int version) noexcept;

// Version-15 blob of the bank, exactly sequencerBlobSize bytes.
std::vector<std::uint8_t> encodeSequencerBytes(const SequencerBank& bank);

// The bank a blob holds, or nothing for an empty blob, an unknown version or a wrong size.
std::optional<SequencerBank> decodeSequencerBytes(std::span<const std::uint8_t> blob);

} // namespace kelto::morva
