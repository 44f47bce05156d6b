/*
 * Keeps decoded samples and load copies within one memory budget, and lets loads of the same
 * content share a single decode. A load asks findOrClaim for a live asset or the right to decode
 * it, reserves its bytes, and publishes the result through adopt; dropping the claim wakes those
 * in awaitDecode. Tickets return their bytes through giveBack, which takes `mutex`. So no asset,
 * ticket or claim may be dropped, and no holder called, while `mutex` is held. The holder list has
 * its own lock for that reason.
 */
#include "plugin/SharedSampleStore.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>

namespace kelto::morva
{

namespace
{
constexpr std::uint64_t mebibyte = 1ull << 20;
constexpr std::uint64_t budgetCeiling = 2048 * mebibyte; // 2 GiB
// How long a short reservation waits for buffers that an audio thread has still to let go of: a
// few blocks of the longest a host plays, and the time a quiet processor takes to release its own.
constexpr std::chrono::milliseconds releaseWait { 1000 };
constexpr std::chrono::milliseconds waitSlice { 2 };
} // namespace

void SampleMemoryTicket::giveBack() noexcept
{
    // A default or moved-from ticket has no store, so dropping it returns nothing and no bytes are
    // given back twice.
    if (store != nullptr && reserved != 0)
        store->giveBack(reserved, use);
}

SampleMemoryTicket::~SampleMemoryTicket()
{
    giveBack();
}

SampleMemoryTicket& SampleMemoryTicket::operator=(SampleMemoryTicket&& other) noexcept
{
    if (this != &other)
    {
        // The old reservation goes back first; overwriting it would leave its bytes counted for
        // good.
        giveBack();
        store = std::exchange(other.store, nullptr);
        reserved = std::exchange(other.reserved, 0);
        use = other.use;
    }
    return *this;
}

SampleDecodeClaim::~SampleDecodeClaim()
{
    // Runs also when the decode failed, so waiting loads are not held up by a key that nobody is
    // decoding any more.
    if (held && store != nullptr)
        store->endDecode(key);
}

SharedSampleStore& SharedSampleStore::instance()
{
    // Destroyed with the plug-in's other statics, after every processor and so every asset is gone;
    // a store on the heap would outlive an unloaded bundle and leak the records it still names.
    static SharedSampleStore store;
    return store;
}

SharedSampleStore::SharedSampleStore(std::uint64_t budget) : limit(budget) {}

std::uint64_t SharedSampleStore::defaultBudget()
{
    const int physicalMiB = juce::SystemStats::getMemorySizeInMegabytes();
    // A size that is not positive is taken as unknown.
    if (physicalMiB <= 0)
        return budgetCeiling;
    // A quarter of physical memory up to the ceiling: 4096 MB gives 1024 MB, and 8192 MB or more
    // gives 2048 MB.
    return std::min(budgetCeiling, static_cast<std::uint64_t>(physicalMiB) * mebibyte / 4);
}

std::uint64_t SharedSampleStore::assetBytes(int channels, std::int64_t frames) noexcept
{
    const auto samples = static_cast<std::uint64_t>(std::max(channels, 0))
        * static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
    // Two channels of 48000 frames take 96000 * 4 = 384000 bytes plus the asset object. Negative
    // arguments were clamped to 0 above.
    return samples * sizeof(float) + sizeof(DecodedSampleAsset);
}

std::string SharedSampleStore::contentKey(const std::string& hash, SampleContainer container)
{
    // The container is part of the key, so equal bytes read as two different containers do not
    // share an asset.
    return hash + "/" + std::to_string(static_cast<int>(container));
}

SampleMemoryTicket SharedSampleStore::grantLocked(std::uint64_t bytes, SampleMemoryUse use) noexcept
{
    // The caller holds `mutex` and has found that the bytes fit. Checking and counting under one
    // lock keeps two loads from being granted the same space.
    used += bytes;
    if (use == SampleMemoryUse::input)
        ++inputCopies;
    return SampleMemoryTicket(*this, bytes, use);
}

SampleMemoryReservation SharedSampleStore::reserve(std::uint64_t bytes, SampleMemoryUse use,
                                                   const std::function<bool()>& stop, std::uint64_t heldCopy)
{
    SampleMemoryReservation reservation;
    const auto deadline = std::chrono::steady_clock::now() + releaseWait;
    // A load reserving its buffer holds its own copy: while it waits here, that copy does not move.
    const bool holdsCopy = use == SampleMemoryUse::buffer;
    std::unique_lock lock(mutex);
    if (fitsLocked(bytes))
    {
        reservation.ticket = grantLocked(bytes, use);
        return reservation;
    }
    if (holdsCopy)
    {
        // If two loads both hold a copy and wait here for a buffer, inputCopies and waitingCopies
        // are both 2, so neither expects the other to give way and they are refused instead of
        // waiting on each other. The wake-up makes other waiters compare the counts again.
        ++waitingCopies;
        changed.notify_all();
    }
    for (;;)
    {
        // Holders drop assets whose tickets call giveBack, which needs this mutex.
        lock.unlock();
        const bool releasing = releaseHeldSamples();
        lock.lock();
        if (fitsLocked(bytes))
        {
            reservation.ticket = grantLocked(bytes, use);
            break;
        }
        // Copies held by loads that are not waiting here themselves are given back when they end.
        const bool copiesMove = inputCopies > waitingCopies;
        // The deadline limits the wait for audio threads only; while another load's copy can still
        // be given back, waiting goes on until `stop` answers true.
        const bool releaseDue = releasing && std::chrono::steady_clock::now() < deadline;
        if ((stop && stop()) || (!copiesMove && !releaseDue))
        {
            reservation.refusal = refusalLocked(bytes, use, heldCopy);
            break;
        }
        // Sleeps in short slices because an audio thread letting go of a buffer signals nothing
        // here: it shows when the holders are asked again, and `stop` has to be polled too.
        changed.wait_for(lock, waitSlice);
    }
    if (holdsCopy)
        --waitingCopies;
    return reservation;
}

SampleContentLookup SharedSampleStore::findOrClaim(const std::string& key)
{
    // Declared before the lock so that it is destroyed after the unlock; a last reference dropped
    // under the lock would enter giveBack on the same mutex.
    std::shared_ptr<const DecodedSampleAsset> asset;
    std::lock_guard lock(mutex);
    pruneLocked();
    if (const auto entry = assets.find(key); entry != assets.end())
        asset = entry->second.lock();
    // The insert succeeds for one caller per key, and that one gets the claim. When both parts of
    // the answer are empty, another load is decoding this content.
    if (asset == nullptr && decoding.insert(key).second)
        return SampleContentLookup { nullptr, SampleDecodeClaim(*this, key) };
    return SampleContentLookup { std::move(asset), SampleDecodeClaim() };
}

void SharedSampleStore::awaitDecode(const std::string& key, const std::function<bool()>& stop)
{
    std::unique_lock lock(mutex);
    // Returning says nothing about success: the decode may have failed or `stop` may have answered
    // true, so the caller has to look the key up again.
    while (decoding.contains(key) && !(stop && stop()))
        changed.wait_for(lock, waitSlice);
}

void SharedSampleStore::endDecode(const std::string& key) noexcept
{
    std::lock_guard lock(mutex);
    decoding.erase(key);
    changed.notify_all();
}

std::shared_ptr<const DecodedSampleAsset> SharedSampleStore::adopt(const std::string& key,
                                                                   std::shared_ptr<const DecodedSampleAsset> asset)
{
    if (asset == nullptr)
        return asset;
    std::shared_ptr<const DecodedSampleAsset> first;
    {
        std::lock_guard lock(mutex);
        pruneLocked();
        // A new key gets an empty entry, whose lock() gives null just as an expired one does, so
        // both cases store the new asset.
        std::weak_ptr<const DecodedSampleAsset>& entry = assets[key];
        first = entry.lock();
        if (first == nullptr)
            entry = asset;
    }
    // A duplicate is dropped here, outside the lock its ticket takes.
    return first != nullptr ? first : asset;
}

void SharedSampleStore::addHolder(SampleMemoryHolder& holder)
{
    std::lock_guard lock(holdersMutex);
    holders.push_back(&holder);
}

void SharedSampleStore::removeHolder(SampleMemoryHolder& holder)
{
    // Waits for a release pass in progress, so once this returns the store no longer calls the
    // holder.
    std::lock_guard lock(holdersMutex);
    std::erase(holders, &holder);
}

bool SharedSampleStore::releaseHeldSamples()
{
    std::lock_guard lock(holdersMutex);
    bool waiting = false;
    for (SampleMemoryHolder* holder : holders)
        waiting = holder->releaseReplacedSamples() || waiting;
    return waiting;
}

void SharedSampleStore::setBudget(std::uint64_t bytes)
{
    std::lock_guard lock(mutex);
    // A budget set below the bytes in use takes nothing back from tickets already granted.
    limit = bytes;
}

std::uint64_t SharedSampleStore::budget() const
{
    std::lock_guard lock(mutex);
    return limit;
}

std::uint64_t SharedSampleStore::bytesInUse()
{
    // Done before locking, and first, so that the figure leaves out buffers the holders could drop
    // at once.
    releaseHeldSamples();
    std::lock_guard lock(mutex);
    return used;
}

void SharedSampleStore::giveBack(std::uint64_t bytes, SampleMemoryUse use) noexcept
{
    std::lock_guard lock(mutex);
    used -= std::min(used, bytes);
    if (use == SampleMemoryUse::input && inputCopies > 0)
        --inputCopies;
    changed.notify_all();
}

std::string SharedSampleStore::refusalLocked(std::uint64_t bytes, SampleMemoryUse use, std::uint64_t heldCopy) const
{
    // The budget can have been lowered below the use, where a plain subtraction would wrap.
    const std::uint64_t left = limit > used ? limit - used : 0;
    if (use == SampleMemoryUse::input)
        return sampleCopyMemoryMessage(bytes, 0, left, limit);
    // The buffer alone would fit where this load's own copy is: the copy is what does not fit.
    if (heldCopy > 0 && bytes <= left + heldCopy)
        return sampleCopyMemoryMessage(heldCopy, bytes, left + heldCopy, limit);
    // Reached when the buffer would not fit even without the load's copy. With 100 MB left and a
    // 50 MB copy, a 120 MB buffer blames the copy above, while a 160 MB buffer ends here.
    return sampleMemoryMessage(bytes, left, limit);
}

void SharedSampleStore::pruneLocked()
{
    std::erase_if(assets, [](const auto& entry) { return entry.second.expired(); });
}

namespace
{
// Needs round up while leftOfBudget rounds down, so a narrow refusal does not read as if it
// fitted: 10.2 MB needed with 10.1 MB left shows as 11 and 10.
std::string roundedUpMiB(std::uint64_t bytes)
{
    return std::to_string((bytes + mebibyte - 1) / mebibyte) + " MB";
}

std::string leftOfBudget(std::uint64_t left, std::uint64_t budget)
{
    return std::to_string(left / mebibyte) + " MB of " + std::to_string(budget / mebibyte) + " MB left";
}
} // namespace

std::string sampleMemoryMessage(std::uint64_t needed, std::uint64_t left, std::uint64_t budget)
{
    return "Not enough sample memory: " + roundedUpMiB(needed) + " needed, " + leftOfBudget(left, budget);
}

std::string sampleCopyMemoryMessage(std::uint64_t copy, std::uint64_t buffer, std::uint64_t left, std::uint64_t budget)
{
    const std::string decoded = buffer > 0 ? " and " + roundedUpMiB(buffer) + " for the decoded sample" : "";
    return "Not enough sample memory: the decoder needs " + roundedUpMiB(copy) + " to read the file" + decoded + ", "
        + leftOfBudget(left, budget);
}

} // namespace kelto::morva
