// The working copy the workshop's planners wire: safe cable connection, audio signals at a module's
// profile outputs, feeding a signal into a module's audio inputs and following existing chains.
// Internal to the planners; a Wiring lives for one plan.
#pragma once

#include "plugin/patch/PatchSnapshot.h"
#include "workshop/assistance/ModulePatchProfiles.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelto::morva::planning
{

// One end of a planned cable: a module and a port index within its inputs or outputs.
struct End
{
    std::uint32_t module = 0;           // 0 = no module
    std::uint32_t port = noProfilePort; // negative as int32 = no port

    bool hasPort() const noexcept { return static_cast<std::int32_t>(port) >= 0; }
    bool usable() const noexcept { return module != 0 && hasPort(); }
};

// An audio signal at a module's outputs; valid when left is usable.
struct Signal
{
    End left;
    End right;
    End mono;

    bool valid() const noexcept { return left.usable(); }
};

// End of a profile port id resolved among the module's inputs or outputs (always carries the id).
End inputEnd(const ModulePlacement& module, std::string_view id) noexcept;
End outputEnd(const ModulePlacement& module, std::string_view id) noexcept;

// Cable colour index for a source port's signal kind.
std::uint8_t cableColour(SignalKind kind) noexcept;

class Wiring
{
public:
    explicit Wiring(PatchSnapshot patch) : patch_(std::move(patch)) {}

    PatchSnapshot& patch() noexcept { return patch_; }
    const PatchSnapshot& patch() const noexcept { return patch_; }

    // Adds one cable from output `from` to input `to` when safe; false (nothing changed) otherwise.
    bool connect(End from, End to);
    // The signal at the module's profile audio outputs.
    Signal output(const ModulePlacement& module) const noexcept;
    // The signal at the end of the audio chain that already leaves the signal's module; completes
    // that chain on the way (may add cables).
    Signal terminal(Signal signal);
    // Wires the signal into the destination's audio inputs; leftInput overrides its profile left input.
    bool feed(Signal signal, const ModulePlacement& destination, std::string_view leftInput,
              std::string_view rightInput);
    // Modules in rack order: row, then column, then id.
    std::vector<const ModulePlacement*> sorted() const;

    // Breadth-first search over the cables (at most 64 modules) from start; true when it meets sought.
    bool reaches(std::uint32_t start, std::uint32_t sought) const;
    // Number of cables ending at the input.
    std::size_t cablesInto(End input) const noexcept;

private:
    const CablePlacement* onlyCableInto(End input) const noexcept;

    PatchSnapshot patch_;
};

} // namespace kelto::morva::planning
