// Flushes denormal inputs and results to zero while in scope, as the plug-in's audio callback does
// around each block: the x86-64 MXCSR flush-to-zero and denormals-are-zero bits, or the arm64 FPCR
// flush-to-zero bit. The previous mode comes back at the end of the scope.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
#include <xmmintrin.h>
#elif !defined(__aarch64__)
#error "flushing denormals is written for x86-64 and arm64"
#endif

namespace kelto::morva::test
{

class ScopedFlushDenormals
{
public:
    ScopedFlushDenormals() noexcept : saved_(read()) { write(saved_ | flushBits); }
    ~ScopedFlushDenormals() { write(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
#if defined(__x86_64__)
    static constexpr std::uint64_t flushBits = 0x8040;  // FTZ (bit 15) and DAZ (bit 6)
    static std::uint64_t read() noexcept { return _mm_getcsr(); }
    static void write(std::uint64_t mode) noexcept { _mm_setcsr(static_cast<unsigned int>(mode)); }
#else
    static constexpr std::uint64_t flushBits = std::uint64_t{1} << 24;  // FZ
    static std::uint64_t read() noexcept
    {
        std::uint64_t mode;
        asm volatile("mrs %0, fpcr" : "=r"(mode));
        return mode;
    }
    static void write(std::uint64_t mode) noexcept { asm volatile("msr fpcr, %0" : : "r"(mode)); }
#endif

    std::uint64_t saved_;
};

} // namespace kelto::morva::test
