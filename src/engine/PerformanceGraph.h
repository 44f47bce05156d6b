// The flattened scenes, macros and morph settings that travel inside every published graph.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <cstdint>

namespace kelto::morva
{

inline constexpr std::size_t performanceTargetCount = 64;
inline constexpr std::size_t performanceSceneRecordCount = 2048;

struct PerformanceGraphTarget
{
    std::uint32_t moduleId = 0;
    ModuleType type = ModuleType::midiCv;
    std::uint8_t parameter = 0;
    float low = 0.0f;  // positions 0..1 within the parameter's range
    float high = 1.0f;
    float curve = 1.0f; // exponent applied to the macro position
    std::uint8_t macro = 0;
    std::uint8_t slot = 255; // resolved by the engine; 255 = none
};

struct PerformanceGraphRecord
{
    std::uint32_t moduleId = 0;
    ModuleType type = ModuleType::midiCv;
    std::uint8_t parameter = 0;
    std::uint8_t slot = 255;
    float valueA = 0.0f;
    float valueB = 0.0f;
};

struct PerformanceGraph
{
    std::array<PerformanceGraphTarget, performanceTargetCount> targets {};
    std::array<PerformanceGraphRecord, performanceSceneRecordCount> sceneRecords {};
    std::uint64_t targetCount = 0;
    std::uint64_t sceneRecordCount = 0;
    std::uint32_t morphSourceModuleId = 0;
    std::uint8_t morphSourcePort = 0;
    std::uint8_t morphSourceSlot = 255;
    float morphDepth = 1.0f;
    std::array<float, 8> sceneAMacros {};
    std::array<float, 8> sceneBMacros {};
    std::uint8_t morphEnabled = 0;
};

} // namespace kelto::morva
