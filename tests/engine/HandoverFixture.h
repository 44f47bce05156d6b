// Building whole-rack graphs in the engine's write buffer for the hand-over tests.
#pragma once

#include "engine/RackEngine.h"

#include <cstdint>
#include <memory>

namespace kelto::morva::test
{

inline const RackGraphState& blankGraph()
{
    static const std::unique_ptr<const RackGraphState> blank = std::make_unique<const RackGraphState>();
    return *blank;
}

// The engine's write buffer, reset to the default graph.
inline RackGraphState& freshGraph(RackEngine& engine)
{
    RackGraphState& graph = engine.graphWriteBuffer();
    graph = blankGraph();
    return graph;
}

// Appends a module record with the catalog's default parameters.
inline RackGraphModule& addRecord(RackGraphState& graph, std::uint32_t id, ModuleType type)
{
    RackGraphModule& m = graph.modules[graph.moduleCount++];
    m.moduleId = id;
    m.type = type;
    m.parameters = {};
    const auto parameters = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < parameters.size() && i < 32; ++i)
        m.parameters[i] = parameters[i].defaultValue;
    m.grainBanksChanged = 0;
    m.reloadSequencer = 0;
    return m;
}

inline void addCableRecord(RackGraphState& graph, std::uint32_t id, std::uint32_t from, std::uint8_t output,
                           std::uint32_t to, std::uint8_t input)
{
    graph.cables[graph.cableCount++] = RackGraphCable { id, from, to, output, input };
}

// Runs one block on the engine directly (0 samples: only the hand-over and host controls).
inline void runBlock(RackEngine& engine, int samples = 0, const HostControlValues* host = nullptr)
{
    engine.process(nullptr, nullptr, samples, {}, host, {}, nullptr, nullptr);
}

// Publishes an empty graph as a full replacement and lets the engine take it: the rack is reset as
// loading a patch resets it before replaying the patch's records.
inline void replaceWithEmptyRack(RackEngine& engine)
{
    freshGraph(engine);
    engine.publishGraphUpdate(GraphUpdateKind::fullReplacement);
    runBlock(engine);
}

} // namespace kelto::morva::test
