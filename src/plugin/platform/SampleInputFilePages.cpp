// The memory a written input file takes: both OS layers keep it in whole pages.
#include "plugin/platform/SampleInputFile.h"

#include <unistd.h>

namespace kelto::morva::platform
{

std::size_t SampleInputFile::heldBytes(std::size_t size) noexcept
{
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    return (size + unit - 1) / unit * unit;
}

} // namespace kelto::morva::platform
