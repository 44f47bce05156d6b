// Anonymous private mappings: both OS layers have them.
#include "plugin/platform/PageMemory.h"

#include <sys/mman.h>

namespace kelto::morva::platform
{

PageMemory::PageMemory(std::size_t bytes) noexcept
{
    // mmap rejects a zero length, so an empty request stops here with data_ null and size_ 0.
    if (bytes == 0)
        return;
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return;
    data_ = mapped;
    size_ = bytes;
}

PageMemory::~PageMemory()
{
    if (data_ != nullptr)
        ::munmap(data_, size_);
}

PageMemory& PageMemory::operator=(PageMemory&& other) noexcept
{
    if (this != &other)
    {
        // The old mapping must go before its address is overwritten, or nothing could unmap it.
        if (data_ != nullptr)
            ::munmap(data_, size_);
        // Emptying the source keeps its destructor from unmapping the pages now held here.
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

} // namespace kelto::morva::platform
