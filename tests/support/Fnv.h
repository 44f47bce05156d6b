// FNV-1a over the bytes of a value sequence, for compact expectations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelto::morva::test
{

struct Fnv
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof v);
    }
    void text(std::string_view s)
    {
        value(s.size());
        bytes(s.data(), s.size());
    }
};

} // namespace kelto::morva::test
