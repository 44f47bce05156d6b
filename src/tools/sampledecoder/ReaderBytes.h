// The bytes JUCE's readers are given for a sample file: a WAV or AIFF file without the zero-length
// chunks that stand before its audio chunk, with the container size lowered to match. JUCE's WAV
// reader ends its chunk walk at an empty chunk (and its AIFF reader at an empty FVER), which would
// leave such a legal file without audio. Any other file is given to the readers byte for byte.
#pragma once

#include "plugin/SampleDecoderProtocol.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelto::morva
{

class ReaderBytes
{
public:
    ReaderBytes(const void* data, std::size_t size, SampleContainer container);
    ReaderBytes(const ReaderBytes&) = delete;
    ReaderBytes& operator=(const ReaderBytes&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    // Copies up to `count` bytes from `position` on; returns how many there were.
    std::size_t copy(std::uint64_t position, void* destination, std::size_t count) const noexcept;

private:
    struct Run
    {
        std::uint64_t start; // where the run begins in the bytes the readers see
        const std::uint8_t* data;
        std::size_t size;
    };

    void leaveOutEmptyChunks(const std::uint8_t* bytes, std::size_t size, SampleContainer container);

    std::vector<Run> runs_;
    std::uint64_t size_ = 0;
    std::array<std::uint8_t, 8> sizeField_ {}; // the container's size field, lowered
};

} // namespace kelto::morva
