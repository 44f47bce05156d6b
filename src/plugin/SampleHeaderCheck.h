// Our own structural check of an untrusted sample file's bytes, run before any third-party
// decoder sees them: the container must match the extension by content, every chunk, block or
// page must lie within the file, the sample format must be one the decoder really reads (bits,
// channels, rate, byte rate and block align consistent), and metadata that the decoder would
// parse is bounded. Pure, allocation-free, any thread.
#pragma once

#include "plugin/SampleDecoderProtocol.h"
#include "plugin/SampleFileReader.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace kelto::morva
{

// Metadata chunks that the decoder reads into memory are refused above this size.
inline constexpr std::uint32_t maxSampleMetadataChunkBytes = 1u << 20;

// The container a lower-case file extension (with its dot) names, if any.
std::optional<SampleContainer> sampleContainerForExtension(std::string_view extension) noexcept;

// A failure number (0 when the bytes pass) for the bytes of a file claimed by `container`. `stop` is
// asked every so many chunks, blocks or pages walked; once it answers true the check ends early
// with a failure that means nothing, and the caller sees the stop itself.
SampleDecodeFailure checkSampleHeader(const std::uint8_t* data, std::size_t size, SampleContainer container,
                                      const SampleDecodeLimits& limits, const std::function<bool()>& stop = {});

} // namespace kelto::morva
