// K double vectors taken as one value: each operation runs on the K in turn, so that K independent
// chains of dependent steps overlap. Each lane gives the bits of the plain double steps. The parts
// are written out by index (no loops), so that a block is held as its values. Audio thread.
#pragma once

#include "dsp/CompilerHints.h"
#include "dsp/LaneNamespace.h"

#include <xsimd/xsimd.hpp>

#include <array>
#include <cstddef>
#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
{

template <typename D, std::size_t K>
struct DoubleBlock;

template <typename D, std::size_t K, typename F, std::size_t... k>
MORVA_ALWAYS_INLINE inline DoubleBlock<D, K> generateParts(F& f, std::index_sequence<k...>) noexcept
{
    return { { f(std::integral_constant<std::size_t, k> {})... } };
}

template <typename F, std::size_t... k>
MORVA_ALWAYS_INLINE inline void forEachPart(F&& f, std::index_sequence<k...>) noexcept
{
    (f(std::integral_constant<std::size_t, k> {}), ...);
}

template <typename D, std::size_t K>
struct DoubleBlock
{
    static constexpr std::size_t parts = K;
    static constexpr std::size_t size = D::size * K;

    std::array<D, K> part;

    // Each part made by f(k), k a compile-time index.
    template <typename F>
    MORVA_ALWAYS_INLINE static DoubleBlock generate(F&& f) noexcept
    {
        return generateParts<D, K>(f, std::make_index_sequence<K> {});
    }
    MORVA_ALWAYS_INLINE static DoubleBlock splat(double x) noexcept
    {
        return generate([x](auto) MORVA_ALWAYS_INLINE { return D(x); });
    }
    MORVA_ALWAYS_INLINE static DoubleBlock load(const double* p) noexcept
    {
        return generate([p](auto k) MORVA_ALWAYS_INLINE { return D::load_unaligned(p + k * D::size); });
    }
    MORVA_ALWAYS_INLINE void store(double* p) const noexcept
    {
        forEachPart([&](auto k) MORVA_ALWAYS_INLINE { part[k].store_unaligned(p + k * D::size); },
                    std::make_index_sequence<K> {});
    }
};

// f applied part by part: f(a.part[k], rest.part[k]...).
template <typename F, typename D, std::size_t K, typename... Rest>
MORVA_ALWAYS_INLINE inline DoubleBlock<D, K> lanewise(F&& f, const DoubleBlock<D, K>& a, const Rest&... rest) noexcept
{
    return DoubleBlock<D, K>::generate([&](auto k) MORVA_ALWAYS_INLINE { return f(a.part[k], rest.part[k]...); });
}

template <typename D, std::size_t K>
MORVA_ALWAYS_INLINE inline DoubleBlock<D, K> operator+(const DoubleBlock<D, K>& a, const DoubleBlock<D, K>& b) noexcept
{
    return lanewise([](const D& x, const D& y) MORVA_ALWAYS_INLINE { return x + y; }, a, b);
}
template <typename D, std::size_t K>
MORVA_ALWAYS_INLINE inline DoubleBlock<D, K> operator-(const DoubleBlock<D, K>& a, const DoubleBlock<D, K>& b) noexcept
{
    return lanewise([](const D& x, const D& y) MORVA_ALWAYS_INLINE { return x - y; }, a, b);
}
template <typename D, std::size_t K>
MORVA_ALWAYS_INLINE inline DoubleBlock<D, K> operator*(const DoubleBlock<D, K>& a, const DoubleBlock<D, K>& b) noexcept
{
    return lanewise([](const D& x, const D& y) MORVA_ALWAYS_INLINE { return x * y; }, a, b);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE::fast
