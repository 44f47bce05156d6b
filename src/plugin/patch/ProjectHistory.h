// The JUCE-free parts of the project history: the bound on both stacks, the bounded push, and the
// private sequencer banks a stored step gets. Message thread.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace kelto::morva
{

inline constexpr std::size_t projectHistoryLimit = 64;

// Appends an entry; when the stack already holds the limit, its oldest (first) entry goes first.
template <typename Entry>
void pushProjectHistory(std::vector<Entry>& stack, Entry entry)
{
    if (stack.size() >= projectHistoryLimit)
        stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(stack.size() - projectHistoryLimit + 1));
    stack.push_back(std::move(entry));
}

// Gives every module with a sequencer bank a private copy of it without a performance fill, so the
// stored step shares no bank with the live patch.
void detachSequencerBanks(PatchSnapshot& snapshot);

} // namespace kelto::morva
