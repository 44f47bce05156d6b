// Bytes of sample memory reserved from a store's budget (SharedSampleStore): a decoded buffer, or
// the copy of a file's bytes held for the decoder while a load runs. The bytes count from the
// reservation until the ticket is dropped, which gives them back to the store that granted them; a
// decoded asset holds its ticket, so its bytes count for as long as the asset lives. Move-only.
#pragma once

#include <cstdint>
#include <utility>

namespace kelto::morva
{

class SharedSampleStore;

// What a reservation holds: a load's input copy, or a decoded buffer.
enum class SampleMemoryUse : std::uint8_t
{
    input,
    buffer,
};

class SampleMemoryTicket
{
public:
    SampleMemoryTicket() = default;
    ~SampleMemoryTicket();
    SampleMemoryTicket(SampleMemoryTicket&& other) noexcept
        : store(std::exchange(other.store, nullptr)), reserved(std::exchange(other.reserved, 0)), use(other.use)
    {
    }
    SampleMemoryTicket& operator=(SampleMemoryTicket&& other) noexcept;
    SampleMemoryTicket(const SampleMemoryTicket&) = delete;
    SampleMemoryTicket& operator=(const SampleMemoryTicket&) = delete;

    std::uint64_t bytes() const noexcept { return reserved; }

private:
    friend class SharedSampleStore;
    SampleMemoryTicket(SharedSampleStore& granting, std::uint64_t bytes, SampleMemoryUse kind) noexcept
        : store(&granting), reserved(bytes), use(kind)
    {
    }
    void giveBack() noexcept;

    SharedSampleStore* store = nullptr;
    std::uint64_t reserved = 0;
    SampleMemoryUse use = SampleMemoryUse::buffer;
};

} // namespace kelto::morva
