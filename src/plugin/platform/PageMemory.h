// Zero-filled memory pages mapped for one buffer alone and unmapped when dropped, so that freeing
// the buffer gives its memory back to the system whatever the allocator's arenas and mapping
// thresholds would have kept. Move-only.
#pragma once

#include <cstddef>
#include <utility>

namespace kelto::morva::platform
{

class PageMemory
{
public:
    PageMemory() = default;
    // `bytes` of zeroes; none (a null `data`) when they cannot be mapped or `bytes` is 0.
    explicit PageMemory(std::size_t bytes) noexcept;
    ~PageMemory();
    PageMemory(PageMemory&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
    {
    }
    PageMemory& operator=(PageMemory&& other) noexcept;
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    void* data() const noexcept { return data_; }

private:
    void* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace kelto::morva::platform
