// A private, unnamed file that holds one sample file's bytes: written by the reader, then handed to
// the decoder process as its standard input, which maps it from offset 0.
#pragma once

#include "plugin/platform/Descriptor.h"

#include <cstddef>

namespace kelto::morva::platform
{

class SampleInputFile
{
public:
    // A file of `size` zero bytes, or an invalid one when it cannot be made.
    explicit SampleInputFile(std::size_t size);
    // The memory such a file takes once written: its size in whole pages.
    static std::size_t heldBytes(std::size_t size) noexcept;

    bool valid() const noexcept { return writable_.valid(); }
    // Maps and writes the bytes; valid until `finishWriting`.
    int writable() const noexcept { return writable_.fd(); }
    // Ends writing once no writable mapping remains: from then on no handle can change the bytes or
    // the size. Returns the handle the decoder reads (-1 on failure).
    int finishWriting() noexcept;

private:
    Descriptor writable_;
    Descriptor readable_;
};

} // namespace kelto::morva::platform
