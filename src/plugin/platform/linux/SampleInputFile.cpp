// A sealed memory file: one handle, sealed against writes, growth and shrinking once written.
#include "plugin/platform/SampleInputFile.h"

#include <utility>

#include <fcntl.h>
#include <sys/mman.h>

namespace kelto::morva::platform
{

SampleInputFile::SampleInputFile(std::size_t size)
    : writable_(::memfd_create("morva-sample", MFD_CLOEXEC | MFD_ALLOW_SEALING))
{
    if (writable_.valid() && ::ftruncate(writable_.fd(), static_cast<off_t>(size)) != 0)
        writable_.reset();
}

int SampleInputFile::finishWriting() noexcept
{
    if (!writable_.valid()
        || ::fcntl(writable_.fd(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return -1;
    readable_ = std::move(writable_);
    return readable_.fd();
}

} // namespace kelto::morva::platform
