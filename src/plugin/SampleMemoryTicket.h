// Bytes of sample memory reserved from the process-wide budget (SharedSampleStore): a decoded
// buffer, or the copy of a file's bytes held for the decoder while a load runs. The bytes count
// from the reservation until the ticket is dropped, which gives them back; a decoded asset holds
// its ticket, so its bytes count for as long as the asset lives. Move-only.
#pragma once

#include <cstdint>
#include <utility>

namespace kelto::morva
{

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
        : reserved(std::exchange(other.reserved, 0)), use(other.use)
    {
    }
    SampleMemoryTicket& operator=(SampleMemoryTicket&& other) noexcept;
    SampleMemoryTicket(const SampleMemoryTicket&) = delete;
    SampleMemoryTicket& operator=(const SampleMemoryTicket&) = delete;

    std::uint64_t bytes() const noexcept { return reserved; }

private:
    friend class SharedSampleStore;
    SampleMemoryTicket(std::uint64_t bytes, SampleMemoryUse kind) noexcept : reserved(bytes), use(kind) {}

    std::uint64_t reserved = 0;
    SampleMemoryUse use = SampleMemoryUse::buffer;
};

} // namespace kelto::morva
