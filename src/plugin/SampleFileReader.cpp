/*
 * Turns a path into a shared decoded asset, or into a numbered refusal or a stopped result.
 * decodeSampleFile opens and vets the source once, then repeats loadOnce on that one handle until
 * an attempt settles. Each attempt reserves budget, copies and hashes the file, compares the hash,
 * and asks the store whether to share, wait or decode. Decoding works on the private copy alone:
 * our header check runs first, then the decoder process, then assetFrom and adopt. The order
 * matters, because later steps rely on the size, hash and container fixed by earlier ones.
 */
#include "plugin/SampleFileReader.h"

#include "plugin/ContentHash.h"
#include "plugin/SampleDecoderProcess.h"
#include "plugin/SampleHeaderCheck.h"
#include "plugin/SharedSampleStore.h"
#include "plugin/platform/Descriptor.h"
#include "plugin/platform/SampleInputFile.h"
#include "plugin/platform/SampleSourceFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelto::morva
{

namespace
{
using platform::Descriptor;

// A read-only view of the written input file for our header check. Only the pages the check
// touches are mapped, so dropping it stays cheap for a well-formed file.
class Mapping
{
public:
    // mmap rejects a length of 0, so this relies on kindFailure having refused empty files.
    // MAP_SHARED makes the view show what pwrite put into the same file.
    Mapping(int fd, std::size_t size) : size_(size), data_(::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0)) {}
    ~Mapping()
    {
        if (valid())
            ::munmap(data_, size_);
    }
    // A copy would unmap the same range a second time, possibly after something else had been
    // mapped there.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    // mmap reports failure as MAP_FAILED, which is not null, so a null test would miss it.
    bool valid() const noexcept { return data_ != MAP_FAILED; }
    const std::uint8_t* bytes() const noexcept { return static_cast<const std::uint8_t*>(data_); }

private:
    std::size_t size_;
    void* data_;
};

SampleDecodeResult fail(SampleDecodeFailure failure)
{
    SampleDecodeResult r;
    r.failure = static_cast<std::uint8_t>(failure);
    r.message = sampleDecodeMessage(failure);
    return r;
}

// failure stays 0 and asset stays null here, so a caller has to look at stopped before it reads 0
// as success.
SampleDecodeResult stoppedResult()
{
    SampleDecodeResult r;
    r.stopped = true;
    return r;
}

// Maps the errno of the failed open. ENOTDIR counts as a missing file because a parent in the path
// is not a folder; anything else, such as EACCES, becomes unreadable.
SampleDecodeFailure pathFailure(int error) noexcept
{
    if (error == EISDIR)
        return SampleDecodeFailure::notRegular;
    return error == ENOENT || error == ENOTDIR ? SampleDecodeFailure::noFile : SampleDecodeFailure::unreadable;
}

// What a stat result says about a path that should name a sample file.
SampleDecodeFailure kindFailure(const struct stat& info, const SampleDecodeLimits& limits) noexcept
{
    if (!S_ISREG(info.st_mode))
        return SampleDecodeFailure::notRegular;
    // The sign is tested before the cast, which would turn a negative size into a huge one. The
    // limit is inclusive: with the default, 536870912 bytes pass and 536870913 are refused.
    if (info.st_size < 1 || static_cast<std::uint64_t>(info.st_size) > limits.maxFileBytes)
        return SampleDecodeFailure::size;
    return SampleDecodeFailure::none;
}

// Copies exactly `size` bytes from the open handle, from its start, to the input file and hashes
// them, a chunk at a time through `chunk`, polling `stop` before each chunk.
enum class ReadOutcome
{
    done,
    failed,
    stopped
};

// Loops because pwrite may take fewer bytes than asked: if 4 of 10 bytes at offset 100 are
// written, the next call writes the remaining 6 at offset 104. The explicit offset leaves the
// descriptor's file position alone.
bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size, std::size_t offset)
{
    while (size > 0)
    {
        const ssize_t n = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 counts as failure too; retrying it could loop forever without progress.
        if (n <= 0)
            return false;
        bytes += n;
        offset += static_cast<std::size_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ReadOutcome copyAndHash(int from, int to, std::size_t size, std::vector<std::uint8_t>& chunk, ContentHash& hash,
                        const std::function<bool()>& stop)
{
    std::size_t done = 0;
    while (done < size)
    {
        if (stop())
            return ReadOutcome::stopped;
        // Reads at an explicit offset, so a repeated attempt on the same handle starts from byte 0
        // without a seek. The request is capped at what remains, so bytes appended after the stat
        // are never copied.
        const ssize_t n = ::pread(from, chunk.data(), std::min(size - done, chunk.size()), static_cast<off_t>(done));
        // Going round again passes the stop poll, so a read that keeps being interrupted can still
        // be cancelled.
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 means the file ended before the size taken from the stat, so it shrank meanwhile; a
        // partial copy is never accepted.
        if (n <= 0)
            return ReadOutcome::failed;
        const auto got = static_cast<std::size_t>(n);
        if (!writeAll(to, chunk.data(), got, done))
            return ReadOutcome::failed;
        // The hash takes the same buffer that was just written, so it describes the copy that is
        // decoded later, even if the source changes during the read.
        hash.add(chunk.data(), got);
        done += got;
    }
    return ReadOutcome::done;
}

// A shared asset serves a caller only within the caller's own limits.
bool withinLimits(const DecodedSampleAsset& asset, const SampleDecodeLimits& limits) noexcept
{
    // Needed because a shared asset may have been decoded under another caller's wider limits. All
    // three bounds are inclusive.
    return asset.buffer.getNumSamples() <= limits.maxFrames && asset.sampleRate >= limits.minSampleRate
        && asset.sampleRate <= limits.maxSampleRate;
}

SampleDecodeResult decoderFailure(const SampleDecoderOutcome& outcome)
{
    if (outcome.status == SampleDecoderOutcome::Status::refused)
    {
        SampleDecodeResult r = fail(outcome.failure);
        if (!outcome.message.empty())
            r.message = outcome.message;
        return r;
    }
    // What is left besides notStarted is reported as unsafe. loadOnce's path handles stopped and
    // decoded before calling this, so neither may be passed in.
    if (outcome.status != SampleDecoderOutcome::Status::notStarted)
        return fail(SampleDecodeFailure::unsafe);
    SampleDecodeResult r = fail(SampleDecodeFailure::decoderNotStarted);
    // With startError 2 the text after the executable's name reads (No such file or directory) on
    // Linux.
    r.message += ": " + outcome.executable + " (" + std::generic_category().message(outcome.startError) + ")";
    return r;
}

// Borrows the store, limits, expected hash and descriptor, so it must not outlive the
// decodeSampleFile call that owns or received them.
struct LoadRequest
{
    SharedSampleStore& store;
    int fd; // the opened file, read from offset 0
    std::size_t size;
    SampleContainer container;
    std::string name;
    const SampleDecodeLimits& limits;
    const std::string& expectedHash;
};

// When decodedElsewhere is not empty, result carries no verdict and must not be returned to the
// caller.
struct LoadAttempt
{
    SampleDecodeResult result;
    std::string decodedElsewhere; // the content key another load decodes now; the result is empty
};

SampleDecodeResult memoryRefusal(std::string message)
{
    SampleDecodeResult r = fail(SampleDecodeFailure::memory);
    r.message = std::move(message);
    return r;
}

std::shared_ptr<DecodedSampleAsset> assetFrom(SampleDecoderOutcome decoded, std::string hash, std::string name)
{
    auto asset = std::make_shared<DecodedSampleAsset>();
    // The buffer only refers to the pages in frames, so the ticket, the pages and the buffer move
    // together and share the asset's lifetime.
    asset->memory = std::move(decoded.memory);
    asset->frames = std::move(decoded.frames);
    asset->buffer = std::move(decoded.buffer);
    for (int c = 0; c < asset->buffer.getNumChannels(); ++c)
    {
        float* samples = asset->buffer.getWritePointer(c);
        // Replaces NaN and infinities with silence while the asset is still private to this load,
        // and before buildOverview reads the samples.
        std::replace_if(samples, samples + asset->buffer.getNumSamples(), [](float s) { return !std::isfinite(s); }, 0.0f);
    }
    asset->sampleRate = decoded.sampleRate;
    asset->hash = std::move(hash);
    asset->name = std::move(name);
    buildOverview(*asset);
    return asset;
}

// Checks the written copy by our own header rules, then decodes those same bytes.
SampleDecodeResult decodeCopy(const LoadRequest& request, platform::SampleInputFile& input, std::string hash,
                              const std::string& key, const std::function<bool()>& stop)
{
    {
        // The enclosing block unmaps this view before finishWriting is called on the same file.
        const Mapping bytes(input.writable(), request.size);
        if (!bytes.valid())
            return fail(SampleDecodeFailure::size);
        const SampleDecodeFailure header
            = checkSampleHeader(bytes.bytes(), request.size, request.container, request.limits, stop);
        // Asked before the check's answer is used, so a stop request wins over whatever an
        // interrupted check returned.
        if (stop())
            return stoppedResult();
        if (header != SampleDecodeFailure::none)
            return fail(header);
    }
    const int decoderInput = input.finishWriting();
    if (decoderInput < 0)
        return fail(SampleDecodeFailure::size);
    SampleDecoderOutcome decoded = runSampleDecoder(request.store, decoderInput, request.container, request.limits, stop);
    if (decoded.status == SampleDecoderOutcome::Status::stopped)
        return stoppedResult();
    if (decoded.status != SampleDecoderOutcome::Status::decoded)
        return decoderFailure(decoded);
    SampleDecodeResult result;
    // The result takes the pointer that adopt returns, not the one built here. The key is a
    // separate string, so moving the hash away leaves it intact.
    result.asset = request.store.adopt(key, assetFrom(std::move(decoded), std::move(hash), request.name));
    return result;
}

// One read of the opened file into an input copy counted in the budget: hashed as the bytes
// arrive and compared with the saved identity, then shared when the process holds this content
// read as this container, left to the load that decodes it now, or decoded here.
LoadAttempt loadOnce(const LoadRequest& request, const std::function<bool()>& stop)
{
    LoadAttempt attempt;
    SharedSampleStore& store = request.store;
    // Declared before the input file and therefore destroyed after it, so the reservation object
    // outlasts the copy it accounts for.
    SampleMemoryReservation copyMemory
        = store.reserve(platform::SampleInputFile::heldBytes(request.size), SampleMemoryUse::input, stop);
    if (!copyMemory.refusal.empty())
    {
        // The reservation is given the stop callback as well, so stop is asked first and a
        // cancelled load is not reported as a lack of memory.
        attempt.result = stop() ? stoppedResult() : memoryRefusal(std::move(copyMemory.refusal));
        return attempt;
    }
    platform::SampleInputFile input(request.size);
    if (!input.valid())
    {
        attempt.result = fail(SampleDecodeFailure::size);
        return attempt;
    }
    std::vector<std::uint8_t> chunk(std::min(request.size, sampleReadChunkBytes));
    ContentHash content;
    const ReadOutcome read = copyAndHash(request.fd, input.writable(), request.size, chunk, content, stop);
    if (read != ReadOutcome::done)
    {
        attempt.result = read == ReadOutcome::stopped ? stoppedResult() : fail(SampleDecodeFailure::unreadable);
        return attempt;
    }
    std::string hash = content.hex();
    // Compared before the store is asked, so a file with the wrong content neither claims a key
    // nor receives a shared asset.
    if (!request.expectedHash.empty() && request.expectedHash != hash)
    {
        attempt.result = fail(SampleDecodeFailure::differentContent);
        return attempt;
    }

    // The container is part of the key, so equal bytes read as two different containers do not
    // share one asset.
    const std::string key = SharedSampleStore::contentKey(hash, request.container);
    // The lookup, with any claim in it, stays alive until this function returns, which is after
    // decodeCopy has handed its asset to adopt. An asset outside this caller's limits falls
    // through to a decode under request.limits.
    SampleContentLookup found = store.findOrClaim(key);
    if (found.asset != nullptr && withinLimits(*found.asset, request.limits))
        attempt.result.asset = std::move(found.asset);
    else if (found.asset == nullptr && !found.claim.holds())
        attempt.decodedElsewhere = key; // the copy is given back before this load waits
    else
        attempt.result = decodeCopy(request, input, std::move(hash), key, stop);
    return attempt;
}
} // namespace

const char* sampleDecodeMessage(SampleDecodeFailure failure) noexcept
{
    switch (failure)
    {
        case SampleDecodeFailure::none: return "";
        case SampleDecodeFailure::noFile: return "Sample file does not exist";
        case SampleDecodeFailure::size: return "Encoded sample file is empty or exceeds the configured limit";
        case SampleDecodeFailure::format: return "Sample format is unsupported or the file is damaged";
        case SampleDecodeFailure::channels: return "Only bounded mono or stereo samples are supported";
        case SampleDecodeFailure::sampleRate: return "Sample rate is outside the supported range";
        case SampleDecodeFailure::frames: return "Decoded sample exceeds the configured frame limit";
        case SampleDecodeFailure::noFrames: return "Sample file holds no audio frames";
        case SampleDecodeFailure::incomplete: return "The sample decoder could not read all frames";
        case SampleDecodeFailure::notRegular: return "Sample path is not a regular file";
        case SampleDecodeFailure::unreadable: return "Sample file could not be read";
        case SampleDecodeFailure::differentContent: return "Content differs from the saved sample. Choose the original file.";
        case SampleDecodeFailure::unsafe: return "Sample file could not be decoded safely";
        case SampleDecodeFailure::decoderNotStarted: return "The sample decoder could not be started";
        case SampleDecodeFailure::memory: return "Not enough sample memory";
    }
    // Reached only for a value outside the enumeration, for example one cast from a stored number.
    return "";
}

std::string sha256Hex(const void* data, std::size_t size)
{
    ContentHash hash;
    hash.add(data, size);
    return hash.hex();
}

SampleDecodeResult decodeSampleFile(SharedSampleStore& store, const juce::File& file, const SampleDecodeLimits& limits,
                                    const std::function<bool()>& shouldStop, const std::string& expectedHash,
                                    const juce::File& folder)
{
    // Wraps the callback so that the helpers can call stop without testing for an empty function.
    const std::function<bool()> stop = [&] { return shouldStop && shouldStop(); };
    const juce::String path = file.getFullPathName();
    if (path.isEmpty())
        return fail(SampleDecodeFailure::noFile);

    // The path is opened once; the file examined is the file read, and only a regular file is
    // opened for reading (opening a FIFO or a device node can block or act).
    platform::SampleSourceFile source = folder != juce::File() && file.isAChildOf(folder)
        ? platform::openSampleSourceFileBeneath(folder.getFullPathName().toRawUTF8(),
                                                file.getRelativePathFrom(folder).toRawUTF8())
        : platform::openSampleSourceFile(path.toRawUTF8());
    if (source.error != 0)
        return fail(pathFailure(source.error));
    // Tested before the readable handle: a path that is not a regular file is not opened for
    // reading, and must be reported as notRegular rather than unreadable.
    if (const SampleDecodeFailure f = kindFailure(source.info, limits); f != SampleDecodeFailure::none)
        return fail(f);
    if (!source.readable.valid())
        return fail(SampleDecodeFailure::unreadable);
    // Owns the descriptor across all attempts; the request holds only its number.
    const Descriptor handle = std::move(source.readable);
    // The extension alone picks the container, in any letter case; checkSampleHeader later
    // receives that choice together with the bytes.
    const std::optional<SampleContainer> container
        = sampleContainerForExtension(file.getFileExtension().toLowerCase().toStdString());
    if (!container)
        return fail(SampleDecodeFailure::format);

    const LoadRequest request { store, handle.fd(), static_cast<std::size_t>(source.info.st_size), *container,
                                file.getFileNameWithoutExtension().toStdString(), limits, expectedHash };
    for (;;)
    {
        LoadAttempt attempt = loadOnce(request, stop);
        if (attempt.decodedElsewhere.empty())
            return std::move(attempt.result);
        // Another load decodes this content now: wait for it without a copy, then read again.
        store.awaitDecode(attempt.decodedElsewhere, stop);
        // The wait also receives stop, so its return does not show that the other decode finished.
        if (stop())
            return stoppedResult();
    }
}

void buildOverview(DecodedSampleAsset& asset) noexcept
{
    const int channels = asset.buffer.getNumChannels();
    const std::int64_t frames = asset.buffer.getNumSamples();
    if (channels < 1 || frames < 1)
        return;
    constexpr float high = 3.4028235e38f;
    const std::int64_t buckets = static_cast<std::int64_t>(asset.overview.size());
    for (std::int64_t b = 0; b < buckets; ++b)
    {
        const std::int64_t start = b * frames / buckets;
        // Forces at least one frame per bucket, so short samples reuse frames. With 512 buckets,
        // 1000 frames give bucket 1 the frames 1 and 2, while 3 frames give buckets 0 to 170 frame
        // 0 each. The products need 64 bits: 512 times 11520000 exceeds 32.
        const std::int64_t end = std::min(std::max((b + 1) * frames / buckets, start + 1), frames);
        float lo = high;
        float hi = -high;
        for (int c = 0; c < channels; ++c)
        {
            const float* samples = asset.buffer.getReadPointer(c);
            for (std::int64_t i = start; i < end; ++i)
            {
                lo = std::min(lo, samples[i]);
                hi = std::max(hi, samples[i]);
            }
        }
        // Comparisons with NaN are false, so a bucket holding nothing else leaves both starting
        // values untouched and is stored as 0 and 0.
        asset.overview[static_cast<std::size_t>(b)] = { lo == high ? 0.0f : lo, hi == -high ? 0.0f : hi };
    }
}

} // namespace kelto::morva
