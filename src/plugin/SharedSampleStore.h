// The decoded sample buffers of the whole host process, every processor instance together (or of
// the processors a test gives a store of its own): one
// immutable asset per content (the SHA-256 of the file's bytes) and container, however many slots
// name it, and one memory budget that bounds them all together with the copies of the files that
// loads hold for the decoder. A decode reserves its bytes before its buffer is allocated; a
// reservation that finds the budget short first has every holder release what its audio thread no
// longer plays and waits, bounded, for the releases still waiting on an audio thread and for the
// copies of loads under way, and is refused only when what stays live fills the budget. Content
// that one load decodes is decoded by no other load at the same time: the others wait and share.
// The store holds only weak references: an asset lives as long as a publication or a decode holds
// it, and gives its bytes back when it is destroyed. Any thread but the audio thread; one mutex for
// the budget and the assets, taken with no other lock inside it, and one for the holders.
#pragma once

#include "plugin/DecodedSampleAsset.h"
#include "plugin/SampleDecoderProtocol.h"
#include "plugin/SampleMemoryHolder.h"
#include "plugin/SampleMemoryTicket.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace kelto::morva
{

// A reservation: the ticket when granted, else the refusal message with the sizes.
struct SampleMemoryReservation
{
    SampleMemoryTicket ticket;
    std::string refusal; // empty when granted
};

// The right to decode one content: while it is held, other loads of that content wait for it.
class SampleDecodeClaim
{
public:
    SampleDecodeClaim() = default;
    ~SampleDecodeClaim();
    SampleDecodeClaim(SampleDecodeClaim&& other) noexcept
        : store(std::exchange(other.store, nullptr)), key(std::move(other.key)), held(std::exchange(other.held, false))
    {
    }
    SampleDecodeClaim& operator=(SampleDecodeClaim&&) = delete;
    SampleDecodeClaim(const SampleDecodeClaim&) = delete;
    SampleDecodeClaim& operator=(const SampleDecodeClaim&) = delete;

    bool holds() const noexcept { return held; }

private:
    friend class SharedSampleStore;
    SampleDecodeClaim(SharedSampleStore& claimed, std::string content)
        : store(&claimed), key(std::move(content)), held(true)
    {
    }

    SharedSampleStore* store = nullptr;
    std::string key;
    bool held = false;
};

// What a load finds for its content: the live asset, else the claim to decode it, else neither
// (another load decodes it now).
struct SampleContentLookup
{
    std::shared_ptr<const DecodedSampleAsset> asset;
    SampleDecodeClaim claim;
};

class SharedSampleStore
{
public:
    // The store of the host process, which the plug-in's processors share.
    static SharedSampleStore& instance();
    // A store of its own, with `budget` bytes; it outlives every asset, ticket and processor that
    // uses it.
    explicit SharedSampleStore(std::uint64_t budget = defaultBudget());
    SharedSampleStore(const SharedSampleStore&) = delete;
    SharedSampleStore& operator=(const SharedSampleStore&) = delete;

    // The budget when nothing sets one: 2 GiB, or a quarter of physical memory when that is less.
    static std::uint64_t defaultBudget();
    // What a decoded asset of this shape holds: its frames as floats and the asset record itself.
    static std::uint64_t assetBytes(int channels, std::int64_t frames) noexcept;
    // The key under which content read as a container is shared.
    static std::string contentKey(const std::string& hash, SampleContainer container);

    // Reserves `bytes` when they fit within the budget beside what is reserved already, waiting
    // while releases or other loads' copies can still make room; a buffer's reservation is made
    // by a load that holds its input copy of `heldCopy` bytes. `stop` ends a wait with a refusal.
    // A refusal names the input copy when that is what does not fit.
    SampleMemoryReservation reserve(std::uint64_t bytes, SampleMemoryUse use, const std::function<bool()>& stop = {},
                                    std::uint64_t heldCopy = 0);

    SampleContentLookup findOrClaim(const std::string& key);
    // Waits until no load decodes this content any more, or `stop` answers true.
    void awaitDecode(const std::string& key, const std::function<bool()>& stop);
    // Enters a freshly decoded asset under its key; when another decode of the same content got
    // there first, that one is returned and this one is dropped (giving its bytes back).
    std::shared_ptr<const DecodedSampleAsset> adopt(const std::string& key, std::shared_ptr<const DecodedSampleAsset> asset);

    void addHolder(SampleMemoryHolder& holder);
    void removeHolder(SampleMemoryHolder& holder);
    // Has every holder release what may go now; true while replaced buffers wait for an audio thread.
    bool releaseHeldSamples();

    void setBudget(std::uint64_t bytes);
    std::uint64_t budget() const;
    // What is reserved once every holder released what may go.
    std::uint64_t bytesInUse();

private:
    friend class SampleMemoryTicket;
    friend class SampleDecodeClaim;
    void giveBack(std::uint64_t bytes, SampleMemoryUse use) noexcept;
    void endDecode(const std::string& key) noexcept;
    bool fitsLocked(std::uint64_t bytes) const noexcept { return bytes <= (limit > used ? limit - used : 0); }
    SampleMemoryTicket grantLocked(std::uint64_t bytes, SampleMemoryUse use) noexcept;
    std::string refusalLocked(std::uint64_t bytes, SampleMemoryUse use, std::uint64_t heldCopy) const;
    void pruneLocked();

    mutable std::mutex mutex;
    std::condition_variable changed; // bytes given back, a decode ended, a load began waiting
    std::uint64_t limit;
    std::uint64_t used = 0;
    std::uint64_t inputCopies = 0;   // input tickets alive
    std::uint64_t waitingCopies = 0; // of those, held by loads waiting here for memory
    std::unordered_map<std::string, std::weak_ptr<const DecodedSampleAsset>> assets;
    std::set<std::string> decoding;

    std::mutex holdersMutex;
    std::vector<SampleMemoryHolder*> holders;
};

// "Not enough sample memory: 88 MB needed, 41 MB of 2048 MB left". MB here is 2^20 bytes; the
// need is rounded up and what is left and the budget down, so the need always reads above it.
std::string sampleMemoryMessage(std::uint64_t needed, std::uint64_t left, std::uint64_t budget);
// The same naming the decoder's input copy: "Not enough sample memory: the decoder needs 512 MB to
// read the file, 41 MB of 2048 MB left", with " and 88 MB for the decoded sample" after "file" when
// the buffer is refused beside the copy.
std::string sampleCopyMemoryMessage(std::uint64_t copy, std::uint64_t buffer, std::uint64_t left, std::uint64_t budget);

} // namespace kelto::morva
