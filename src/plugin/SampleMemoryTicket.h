// Bytes of decoded sample memory reserved from the process-wide budget (SharedSampleStore). The
// bytes count from the reservation until the ticket is dropped, which gives them back; a decoded
// asset holds its ticket, so its bytes count for as long as the asset lives. Move-only.
#pragma once

#include <cstdint>
#include <utility>

namespace kelto::morva
{

class SampleMemoryTicket
{
public:
    SampleMemoryTicket() = default;
    ~SampleMemoryTicket();
    SampleMemoryTicket(SampleMemoryTicket&& other) noexcept : reserved(std::exchange(other.reserved, 0)) {}
    SampleMemoryTicket& operator=(SampleMemoryTicket&& other) noexcept;
    SampleMemoryTicket(const SampleMemoryTicket&) = delete;
    SampleMemoryTicket& operator=(const SampleMemoryTicket&) = delete;

    std::uint64_t bytes() const noexcept { return reserved; }

private:
    friend class SharedSampleStore;
    explicit SampleMemoryTicket(std::uint64_t bytes) noexcept : reserved(bytes) {}

    std::uint64_t reserved = 0;
};

} // namespace kelto::morva
