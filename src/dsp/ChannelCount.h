// The most channels a poly signal carries, and so the most a channel loop runs.
#pragma once

#include <cstddef>

namespace kelto::morva
{

inline constexpr std::size_t polyChannelCount = 16;

} // namespace kelto::morva
