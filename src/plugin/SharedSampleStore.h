// The decoded sample buffers of the whole host process, every processor instance together: one
// immutable asset per content (the SHA-256 of the file's bytes), however many slots name it, and
// one memory budget that bounds them all. A decode reserves its bytes before its buffer is
// allocated and is refused when they would pass the budget. The store holds only weak references:
// an asset lives as long as a publication or a decode holds it, and gives its bytes back when it
// is destroyed. Any thread but the audio thread; one mutex, taken with no other lock inside it.
#pragma once

#include "plugin/DecodedSampleAsset.h"
#include "plugin/SampleMemoryTicket.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kelto::morva
{

// A reservation: the ticket when granted, else the refusal message with the sizes.
struct SampleMemoryReservation
{
    SampleMemoryTicket ticket;
    std::string refusal; // empty when granted
};

class SharedSampleStore
{
public:
    static SharedSampleStore& instance();

    // The budget when nothing sets one: 2 GiB, or a quarter of physical memory when that is less.
    static std::uint64_t defaultBudget();
    // What a decoded asset of this shape holds: its frames as floats and the asset record itself.
    static std::uint64_t assetBytes(int channels, std::int64_t frames) noexcept;

    // Reserves `bytes` when they fit within the budget beside what is reserved already.
    SampleMemoryReservation reserve(std::uint64_t bytes);

    // The live asset decoded from this content, or null.
    std::shared_ptr<const DecodedSampleAsset> find(const std::string& hash);
    // Enters a freshly decoded asset under its hash; when another decode of the same content got
    // there first, that one is returned and this one is dropped (giving its bytes back).
    std::shared_ptr<const DecodedSampleAsset> adopt(std::shared_ptr<const DecodedSampleAsset> asset);

    void setBudget(std::uint64_t bytes);
    std::uint64_t budget() const;
    std::uint64_t bytesInUse() const;

private:
    friend class SampleMemoryTicket;
    SharedSampleStore();
    void giveBack(std::uint64_t bytes) noexcept;
    void pruneLocked();

    mutable std::mutex mutex;
    std::uint64_t limit;
    std::uint64_t used = 0;
    std::unordered_map<std::string, std::weak_ptr<const DecodedSampleAsset>> assets;
};

// "Not enough sample memory: 88 MB needed, 41 MB of 2048 MB left". MB here is 2^20 bytes; the
// need is rounded up and what is left and the budget down, so the need always reads above it.
std::string sampleMemoryMessage(std::uint64_t needed, std::uint64_t left, std::uint64_t budget);

} // namespace kelto::morva
