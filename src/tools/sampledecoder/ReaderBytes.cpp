/*
 * Presents a file as a list of runs: pieces that lie end to end in what the readers see but point
 * into the caller's memory, so the file is not duplicated. The constructor finds the container's
 * layout, walks the chunks before the audio and builds runs around the empty ones; copy then maps
 * a position back to its run. The caller's bytes must stay alive as long as this object is read.
 */
#include "tools/sampledecoder/ReaderBytes.h"

#include <algorithm>
#include <cstring>

namespace kelto::morva
{

namespace
{
constexpr std::size_t chunkHeaderBytes = 8;
// A file with more separate stretches of empty chunks than this is read as it is.
constexpr std::size_t maxLeftOutStretches = 4096;

// Where a WAV or AIFF file keeps its container size and its chunks.
struct Layout
{
    const char* audioTag = nullptr; // null: not a chunked container
    bool bigEndian = false;
    std::size_t sizeAt = 0;
    std::size_t sizeBytes = 0;
    std::uint64_t declaredSize = 0;
    std::uint64_t firstChunk = 0;
    std::uint64_t end = 0;
};

bool tagAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t at, const char* tag) noexcept
{
    return at + 4 <= size && std::memcmp(bytes + at, tag, 4) == 0;
}

std::uint64_t readNumber(const std::uint8_t* bytes, std::size_t at, std::size_t count, bool bigEndian) noexcept
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * (bigEndian ? count - 1 - i : i));
    return value;
}

void writeNumber(std::uint8_t* destination, std::uint64_t value, std::size_t count, bool bigEndian) noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint8_t>(value >> (8 * (bigEndian ? count - 1 - i : i)));
}

Layout layoutOf(const std::uint8_t* b, std::size_t n, SampleContainer container) noexcept
{
    Layout l;
    if (container == SampleContainer::wav && tagAt(b, n, 0, "RIFF") && tagAt(b, n, 8, "WAVE"))
    {
        l = { "data", false, 4, 4, readNumber(b, 4, 4, false), 12, 0 };
    }
    else if (container == SampleContainer::wav && tagAt(b, n, 0, "RF64") && tagAt(b, n, 8, "WAVE")
             && tagAt(b, n, 12, "ds64") && n >= 28)
    {
        // The 64-bit sizes live in the ds64 chunk, which comes first.
        const std::uint64_t ds64 = readNumber(b, 16, 4, false);
        if (ds64 < 28)
            return {};
        // A ds64 body of 28 bytes puts the next chunk at 20 + 28 = 48; an odd length adds one
        // padding byte.
        l = { "data", false, 20, 8, readNumber(b, 20, 8, false), 20 + ds64 + (ds64 & 1u), 0 };
    }
    else if (container == SampleContainer::aiff && tagAt(b, n, 0, "FORM")
             && (tagAt(b, n, 8, "AIFF") || tagAt(b, n, 8, "AIFC")))
    {
        l = { "SSND", true, 4, 4, readNumber(b, 4, 4, true), 12, 0 };
    }
    else
        return {};
    // The declared size leaves out the first 8 bytes: in a 100-byte file, 92 ends at 100 and 40
    // ends at 48. A size above n is replaced before the 8 is added, so a huge 64-bit value cannot
    // wrap.
    l.end = std::min<std::uint64_t>(n, l.declaredSize > n ? n : 8 + l.declaredSize);
    return l;
}
} // namespace

ReaderBytes::ReaderBytes(const void* data, std::size_t size, SampleContainer container)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    leaveOutEmptyChunks(bytes, size, container);
    // No runs means nothing was left out, also when the walk gave up over too many gaps: the whole
    // file is then one run.
    if (runs_.empty())
        runs_.push_back({ 0, bytes, size });
    size_ = runs_.back().start + runs_.back().size;
}

void ReaderBytes::leaveOutEmptyChunks(const std::uint8_t* bytes, std::size_t size, SampleContainer container)
{
    const Layout l = layoutOf(bytes, size, container);
    if (l.audioTag == nullptr)
        return;

    // Stretches [first, second) of consecutive empty chunks before the audio chunk.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gaps;
    std::uint64_t leftOut = 0;
    for (std::uint64_t at = l.firstChunk; at + chunkHeaderBytes <= l.end && !tagAt(bytes, size, at, l.audioTag);)
    {
        const std::uint64_t length = readNumber(bytes, static_cast<std::size_t>(at) + 4, 4, l.bigEndian);
        if (length == 0)
        {
            // Neighbouring empty chunks share one gap: those at 36 and 44 become [36, 52).
            if (!gaps.empty() && gaps.back().second == at)
                gaps.back().second += chunkHeaderBytes;
            else if (gaps.size() == maxLeftOutStretches)
                return;
            else
                gaps.emplace_back(at, at + chunkHeaderBytes);
            leftOut += chunkHeaderBytes;
        }
        // Chunks are padded to an even length: a body of 5 bytes advances by 8 + 5 + 1 = 14.
        at += chunkHeaderBytes + length + (length & 1u);
    }
    if (gaps.empty())
        return;

    // Two empty chunks lower a declared 1,000 to 984; the subtraction stops at 0. A run will point
    // at this field inside the object, so a copied object would still refer to the old one.
    writeNumber(sizeField_.data(), l.declaredSize - std::min(l.declaredSize, leftOut), l.sizeBytes, l.bigEndian);
    runs_.reserve(2 * gaps.size() + 2);
    const auto add = [&](const std::uint8_t* from, std::uint64_t count) {
        if (count == 0)
            return;
        const std::uint64_t start = runs_.empty() ? 0 : runs_.back().start + runs_.back().size;
        runs_.push_back({ start, from, static_cast<std::size_t>(count) });
    };
    // With one gap [36, 44) in a RIFF file, the runs start at 0, 4, 8 and 36, the last one reading
    // the file from byte 44.
    add(bytes, l.sizeAt);
    add(sizeField_.data(), l.sizeBytes);
    std::uint64_t from = l.sizeAt + l.sizeBytes;
    for (const auto& [gapStart, gapEnd] : gaps)
    {
        add(bytes + from, gapStart - from);
        from = gapEnd;
    }
    add(bytes + from, size - from);
}

std::size_t ReaderBytes::copy(std::uint64_t position, void* destination, std::size_t count) const noexcept
{
    auto* out = static_cast<std::uint8_t*>(destination);
    std::size_t copied = 0;
    // Finds the first run starting after the position, then steps back to the one before: for
    // starts 0, 4, 8 and 36, position 10 gives the run at 8 with offset 2.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), position,
                                [](std::uint64_t p, const Run& r) { return p < r.start; });
    if (run == runs_.begin())
        return 0;
    for (--run; run != runs_.end() && copied < count; ++run)
    {
        const std::uint64_t offset = position + copied - run->start;
        if (offset >= run->size)
            continue;
        const std::size_t n = std::min<std::size_t>(count - copied, run->size - static_cast<std::size_t>(offset));
        std::memcpy(out + copied, run->data + offset, n);
        copied += n;
    }
    return copied;
}

} // namespace kelto::morva
