// Auto patch: completes a half-wired rack into a playable voice by appending only safe missing
// cables. Pure function over a copy of the patch; takes no lock, any thread.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstdint>
#include <string>

namespace kelto::morva
{

// Result of auto-patching and of the inspiration planner; callers install patch only when changed.
struct PatchAssistanceResult
{
    PatchSnapshot patch;
    std::uint64_t connectionsAdded = 0;
    std::uint64_t modulesLeft = 0; // modules with no cable at either end (after a failure: all modules)
    std::string message;
    bool changed = false;
};

PatchAssistanceResult planAutoPatch(const PatchSnapshot& patch);

} // namespace kelto::morva
