// The processor's calls into the rack engine's hand-over API (graph triple buffer, command rings,
// GRAIN CITADEL bank readings). Message thread only.
#pragma once

#include "engine/RackEngine.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <vector>

namespace kelto::morva::engine_access
{

// The wrappers in this header ask at compile time what the engine type offers, so they also build
// against an engine without a given function. Here either name for the back buffer will do,
// graphBackBuffer being preferred; null means the type has neither, so callers have to test it.
template <typename Engine>
RackGraphState* graphBackBuffer(Engine& engine)
{
    if constexpr (requires { { engine.graphBackBuffer() } -> std::convertible_to<RackGraphState&>; })
        return &engine.graphBackBuffer();
    else if constexpr (requires { { engine.graphWriteBuffer() } -> std::convertible_to<RackGraphState&>; })
        return &engine.graphWriteBuffer();
    else
        return nullptr;
}

template <typename Engine>
void publishGraphUpdate(Engine& engine, GraphUpdateKind kind)
{
    // For an engine type without this function the call compiles to nothing, and the caller is not
    // told.
    if constexpr (requires { engine.publishGraphUpdate(kind); })
        engine.publishGraphUpdate(kind);
}

// False covers both a command the engine did not take and an engine type with no such queue.
template <typename Engine>
bool enqueue(Engine& engine, const PatchCommand& command)
{
    if constexpr (requires { { engine.enqueue(command) } -> std::convertible_to<bool>; })
        return engine.enqueue(command);
    else
        return false;
}

template <typename Engine>
bool enqueueSequencerPattern(Engine& engine, const SequencerPatternCommand& command)
{
    if constexpr (requires { { engine.enqueueSequencerPattern(command) } -> std::convertible_to<bool>; })
        return engine.enqueueSequencerPattern(command);
    else
        return false;
}

// Made for a loop that runs until false; recall is written only by the engine's own function.
template <typename Engine>
bool popGrainRecall(Engine& engine, GrainRecall& recall)
{
    if constexpr (requires { { engine.popGrainRecall(recall) } -> std::convertible_to<bool>; })
        return engine.popGrainRecall(recall);
    else
        return false;
}

// Owns its bank data, so it stays usable after the pool's snapshot is gone.
struct GrainBankReading
{
    std::array<std::vector<std::uint32_t>, 4> banks;
    std::uint64_t revision = 0;
};

// The four banks the engine's GRAIN CITADEL pool published for a module under generation, when
// their revision differs from lastRevision.
template <typename Engine>
std::optional<GrainBankReading> grainBanks(Engine& engine, std::uint32_t moduleId, std::uint64_t generation,
                                           std::uint64_t lastRevision)
{
    // These expressions are only checked for validity, not run. The braces around the revision
    // also reject a type that would narrow to 64 unsigned bits.
    if constexpr (requires {
                      engine.grainCitadelPool().banks(moduleId, generation, lastRevision)->banks[0].data();
                      std::uint64_t { engine.grainCitadelPool().banks(moduleId, generation, lastRevision)->revision };
                  })
    {
        auto snapshot = engine.grainCitadelPool().banks(moduleId, generation, lastRevision);
        if (!snapshot)
            return std::nullopt;
        GrainBankReading reading;
        // The snapshot is a local about to end, so its vectors are handed over instead of copied.
        for (std::size_t i = 0; i < 4; ++i)
            reading.banks[i] = std::move(snapshot->banks[i]);
        reading.revision = snapshot->revision;
        return reading;
    }
    else
        return std::nullopt;
}

} // namespace kelto::morva::engine_access
