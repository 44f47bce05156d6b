#include "plugin/SharedSampleStore.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace kelto::morva
{

namespace
{
constexpr std::uint64_t mebibyte = 1ull << 20;
constexpr std::uint64_t budgetCeiling = 2048 * mebibyte; // 2 GiB
} // namespace

SampleMemoryTicket::~SampleMemoryTicket()
{
    if (reserved != 0)
        SharedSampleStore::instance().giveBack(reserved);
}

SampleMemoryTicket& SampleMemoryTicket::operator=(SampleMemoryTicket&& other) noexcept
{
    if (this != &other)
    {
        if (reserved != 0)
            SharedSampleStore::instance().giveBack(reserved);
        reserved = std::exchange(other.reserved, 0);
    }
    return *this;
}

SharedSampleStore& SharedSampleStore::instance()
{
    // Destroyed with the plug-in's other statics, after every processor and so every asset is gone;
    // a store on the heap would outlive an unloaded bundle and leak the records it still names.
    static SharedSampleStore store;
    return store;
}

SharedSampleStore::SharedSampleStore() : limit(defaultBudget()) {}

std::uint64_t SharedSampleStore::defaultBudget()
{
    const int physicalMiB = juce::SystemStats::getMemorySizeInMegabytes();
    if (physicalMiB <= 0)
        return budgetCeiling;
    return std::min(budgetCeiling, static_cast<std::uint64_t>(physicalMiB) * mebibyte / 4);
}

std::uint64_t SharedSampleStore::assetBytes(int channels, std::int64_t frames) noexcept
{
    const auto samples = static_cast<std::uint64_t>(std::max(channels, 0))
        * static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
    return samples * sizeof(float) + sizeof(DecodedSampleAsset);
}

SampleMemoryReservation SharedSampleStore::reserve(std::uint64_t bytes)
{
    SampleMemoryReservation reservation;
    std::lock_guard lock(mutex);
    const std::uint64_t left = limit > used ? limit - used : 0;
    if (bytes > left)
    {
        reservation.refusal = sampleMemoryMessage(bytes, left, limit);
        return reservation;
    }
    used += bytes;
    reservation.ticket = SampleMemoryTicket(bytes);
    return reservation;
}

std::shared_ptr<const DecodedSampleAsset> SharedSampleStore::find(const std::string& hash)
{
    std::lock_guard lock(mutex);
    pruneLocked();
    const auto entry = assets.find(hash);
    return entry != assets.end() ? entry->second.lock() : nullptr;
}

std::shared_ptr<const DecodedSampleAsset> SharedSampleStore::adopt(std::shared_ptr<const DecodedSampleAsset> asset)
{
    if (asset == nullptr)
        return asset;
    std::shared_ptr<const DecodedSampleAsset> first;
    {
        std::lock_guard lock(mutex);
        pruneLocked();
        std::weak_ptr<const DecodedSampleAsset>& entry = assets[asset->hash];
        first = entry.lock();
        if (first == nullptr)
            entry = asset;
    }
    // A duplicate is dropped here, outside the lock its ticket takes.
    return first != nullptr ? first : asset;
}

void SharedSampleStore::setBudget(std::uint64_t bytes)
{
    std::lock_guard lock(mutex);
    limit = bytes;
}

std::uint64_t SharedSampleStore::budget() const
{
    std::lock_guard lock(mutex);
    return limit;
}

std::uint64_t SharedSampleStore::bytesInUse() const
{
    std::lock_guard lock(mutex);
    return used;
}

void SharedSampleStore::giveBack(std::uint64_t bytes) noexcept
{
    std::lock_guard lock(mutex);
    used -= std::min(used, bytes);
}

void SharedSampleStore::pruneLocked()
{
    std::erase_if(assets, [](const auto& entry) { return entry.second.expired(); });
}

std::string sampleMemoryMessage(std::uint64_t needed, std::uint64_t left, std::uint64_t budget)
{
    const std::uint64_t neededMiB = (needed + mebibyte - 1) / mebibyte;
    return "Not enough sample memory: " + std::to_string(neededMiB) + " MB needed, " + std::to_string(left / mebibyte)
        + " MB of " + std::to_string(budget / mebibyte) + " MB left";
}

} // namespace kelto::morva
