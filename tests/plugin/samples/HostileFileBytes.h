// Byte-level builders for hostile sample files: RIFF/RF64 WAV with chosen fmt fields and chunks,
// in-place patches of files JUCE's writers made, and memory files holding raw bytes for the
// decoder process.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace samples_test
{

using Bytes = std::vector<std::uint8_t>;

inline void putLe(Bytes& b, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Byte by byte: GCC 12 misreads a range insert into an empty vector as an overflow.
inline void putTag(Bytes& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(tag[i]));
}

// A chunk header with a declared size, followed by `body` (which may be shorter than declared).
inline void putChunk(Bytes& b, const char* tag, std::uint32_t declared, const Bytes& body = {})
{
    putTag(b, tag);
    putLe(b, declared, 4);
    b.insert(b.end(), body.begin(), body.end());
}

struct WavFmt
{
    std::uint16_t tag = 1, channels = 1;
    std::uint32_t rate = 48000, byteRate = 96000;
    std::uint16_t blockAlign = 2, bits = 16;
};

inline Bytes fmtBody(const WavFmt& f)
{
    Bytes b;
    putLe(b, f.tag, 2);
    putLe(b, f.channels, 2);
    putLe(b, f.rate, 4);
    putLe(b, f.byteRate, 4);
    putLe(b, f.blockAlign, 2);
    putLe(b, f.bits, 2);
    return b;
}

// "RIFF" <size of everything after it> "WAVE" fmt, then `tail` (further chunks), then data.
inline Bytes wavFile(const WavFmt& f, std::uint32_t dataBytes, const Bytes& tail = {})
{
    Bytes b;
    putTag(b, "RIFF");
    putLe(b, 0, 4);
    putTag(b, "WAVE");
    putChunk(b, "fmt ", 16, fmtBody(f));
    putChunk(b, "data", dataBytes, Bytes(dataBytes, 0x10));
    b.insert(b.end(), tail.begin(), tail.end());
    const auto riff = static_cast<std::uint32_t>(b.size() - 8);
    std::memcpy(b.data() + 4, &riff, 4);
    return b;
}

// An RF64 file whose ds64 chunk claims `dataBytes` of data while holding 64.
inline Bytes rf64File(std::uint64_t dataBytes)
{
    Bytes b;
    putTag(b, "RF64");
    putLe(b, 0xffffffffu, 4);
    putTag(b, "WAVE");
    Bytes ds64;
    putLe(ds64, dataBytes + 100, 8);
    putLe(ds64, dataBytes, 8);
    putLe(ds64, 0, 8);
    putLe(ds64, 0, 4);
    putChunk(b, "ds64", 28, ds64);
    putChunk(b, "fmt ", 16, fmtBody({}));
    putChunk(b, "data", 0xffffffffu, Bytes(64, 0x10));
    return b;
}

inline Bytes loadBytes(const juce::File& file)
{
    juce::MemoryBlock m;
    file.loadFileAsData(m);
    const auto* p = static_cast<const std::uint8_t*>(m.getData());
    return Bytes(p, p + m.getSize());
}

inline void saveBytes(const juce::File& file, const Bytes& bytes) { file.replaceWithData(bytes.data(), bytes.size()); }

// The offset of the first `tag` at or after `from`.
inline std::size_t findTag(const Bytes& b, const char* tag, std::size_t from = 0)
{
    for (std::size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(b.data() + i, tag, 4) == 0)
            return i;
    return std::string::npos;
}

// A memory file holding the bytes, for handing straight to the decoder process.
struct MemoryFile
{
    explicit MemoryFile(const Bytes& bytes) : fd(::memfd_create("test-sample", MFD_CLOEXEC))
    {
        if (fd >= 0 && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        {
            ::close(fd);
            fd = -1;
        }
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    int fd;
};

} // namespace samples_test
