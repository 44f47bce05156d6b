// Whole-rack images handed from the message thread to the engine through a triple buffer, and
// the whole-pattern command of the sequencer-pattern ring.
#pragma once

#include "engine/PerformanceGraph.h"
#include "engine/catalog/ModuleCatalog.h"
#include "engine/HostControlBinding.h"
#include "engine/MidiLearn.h"
#include "engine/SequencerBank.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelto::morva
{

enum class GraphUpdateKind : std::uint8_t
{
    fullReplacement = 0, // the engine resets and replays the whole graph
    edit = 1,            // modules that keep id and type keep their running state
};

struct RackGraphModule
{
    std::uint32_t moduleId = 0; // 0 = record not valid
    ModuleType type = ModuleType::midiCv;
    std::array<float, 32> parameters {};
    std::uint8_t bankIndex = 255;
    std::uint8_t reloadSequencer = 1;
    // Patch-owned; read only while the audio thread applies this graph (the pool copies the banks).
    // The publisher keeps them alive while the buffer holding this record is away from it: a buffer
    // comes back from publishGraphUpdate only once the engine took a newer graph or discarded this
    // one untaken, so releasing the banks a buffer retained when refilling that buffer is safe.
    // RackEngine::acknowledgedGraphGeneration tells which generation the engine applied last.
    const std::array<std::vector<std::uint32_t>, 4>* grainBanks = nullptr;
    std::uint64_t grainBankGeneration = 0;
    std::uint8_t grainBanksChanged = 1;
};

struct RackGraphCable
{
    std::uint32_t cableId = 0;
    std::uint32_t sourceModuleId = 0;
    std::uint32_t destinationModuleId = 0;
    std::uint8_t sourcePort = 0;
    std::uint8_t destinationPort = 0;
};

struct RackGraphHostControl
{
    HostControlBinding binding {};
    std::uint64_t valueWord = 0;
};

struct RackGraphState
{
    PerformanceGraph performance {};
    std::uint64_t generation = 0;
    std::uint64_t structureGeneration = 0;
    GraphUpdateKind updateKind = GraphUpdateKind::fullReplacement;
    std::uint64_t moduleCount = 0;
    std::uint64_t cableCount = 0;
    std::uint64_t bankCount = 0;
    std::array<RackGraphModule, 64> modules {};
    std::array<RackGraphCable, 256> cables {};
    std::array<SequencerBank, 4> banks {};
    std::array<RackGraphHostControl, 64> hostControls {};
    MidiLearnTable midiLearn {};
};

struct SequencerPatternCommand
{
    std::uint32_t moduleId = 0;
    std::uint8_t pattern = 0; // 0..7
    SequencerPattern sequencerPattern {};
};

} // namespace kelto::morva
