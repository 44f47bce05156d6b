// The whole patch as one copyable value: guide, workshop, rack size, modules, cables, the 64
// host-control bindings and the MIDI learn bindings. Plain value classes; the rules that make a
// snapshot valid are applied when it is installed (PatchModel::replace). Message-thread data: the
// audio thread never sees it.
#pragma once

#include "engine/catalog/ModuleCatalog.h"
#include "engine/HostControlBinding.h"
#include "engine/MidiLearn.h"
#include "engine/SequencerBank.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelto::morva
{

inline constexpr std::size_t patchHostControlCount = 64;
inline constexpr std::size_t moduleSampleSlots = 8;
inline constexpr std::size_t patchMaxModules = 64;
inline constexpr std::size_t patchMaxCables = 256;
inline constexpr std::size_t workshopMacroCount = 8;
inline constexpr std::size_t workshopSceneCount = 4;
inline constexpr std::size_t macroTargetLimit = 8;

// Text of a generated patch.
struct PatchGuide
{
    std::string title;
    std::string route;
    std::array<std::string, 3> tips;
    std::uint64_t seed = 0;
    bool inspired = false;
    bool selfPlaying = false;
};

// One parameter a macro moves; low and high are normalised positions 0..1 of the parameter's range.
struct PerformanceTarget
{
    std::uint32_t module = 0;
    ModuleType type = ModuleType::midiCv;
    std::uint8_t parameter = 0;
    float low = 0.0f;
    float high = 1.0f;
    float curve = 1.0f; // 0.25..4
};

struct PerformanceMacro
{
    std::string name;
    std::vector<PerformanceTarget> targets; // at most 8 once normalised
};

struct SceneValue
{
    std::uint32_t module = 0;
    ModuleType type = ModuleType::midiCv;
    std::uint8_t parameter = 0;
    float raw = 0.0f; // raw parameter value
};

struct PatchScene
{
    std::string name;
    std::vector<SceneValue> values;
    std::array<float, workshopMacroCount> macros {};
};

// The performance layer: macros, scenes, locks and the A/B morph.
struct PatchWorkshopState
{
    std::array<PerformanceMacro, workshopMacroCount> macros;
    std::array<PatchScene, workshopSceneCount> scenes;
    std::vector<std::uint32_t> locks;
    std::int32_t a = 0;
    std::int32_t b = 1;
    bool enabled = false;
    std::uint32_t cv = 0;   // module whose output drives the morph; 0 = none
    std::uint8_t port = 0;  // its output index
    float depth = 1.0f;
};

// Where a saved sample location points: a file path of its own, or a relative path inside a
// managed folder (the installed examples folder).
enum class SampleStorage : std::uint8_t
{
    linked = 0,
    managed = 1,
};

// Saved reference to one audio sample file.
struct SampleAssetReference
{
    SampleStorage storage = SampleStorage::linked;
    std::string location;      // "/" separators; empty = empty slot
    std::string hash;          // SHA-256 as 64 lower-case hex digits, or empty
    std::string name;
    std::uint64_t frames = 0;
    std::uint32_t sampleRate = 0;
    std::uint8_t channels = 0;

    bool operator==(const SampleAssetReference&) const = default;
};

using GrainBankArray = std::array<std::vector<std::uint32_t>, 4>;

// One module of the rack. Value-initialise a new one, then fill it.
struct ModulePlacement
{
    std::uint32_t id = 0;
    ModuleType type = ModuleType::midiCv;
    std::int32_t xHp = 0;
    std::int32_t row = 0;
    std::array<float, maxModuleParameters> parameters {};
    std::array<SampleAssetReference, moduleSampleSlots> samples;
    std::shared_ptr<const SequencerBank> sequencer;   // MATRIX SEQUENCER only; shared, copy on write
    std::shared_ptr<const GrainBankArray> grainBanks; // GRAIN CITADEL only; replaced whole
    std::vector<MidiLearnBinding> midiBindings;       // target = parameter index; one per parameter
};

struct CablePlacement
{
    std::uint32_t id = 0;
    std::uint32_t source = 0;
    std::uint8_t sourcePort = 0; // index among the source type's outputs
    std::uint32_t target = 0;
    std::uint8_t targetPort = 0; // index among the target type's inputs
    std::uint8_t colour = 0;     // 0..5
};

struct PatchSnapshot
{
    PatchGuide guide;
    PatchWorkshopState workshop;
    std::int32_t columns = 84;
    std::int32_t rows = 2;
    std::uint32_t nextModuleId = 1;
    std::uint32_t nextCableId = 1;
    std::vector<ModulePlacement> modules;
    std::vector<CablePlacement> cables;
    std::array<HostControlBinding, patchHostControlCount> hostControls {};
    std::vector<MidiLearnBinding> rackControlMidiBindings; // target = Rack Control slot; one per slot

    PatchSnapshot() = default;
    PatchSnapshot(const PatchSnapshot&) = default;
    PatchSnapshot(PatchSnapshot&&) = default;
    PatchSnapshot& operator=(const PatchSnapshot&) = default;
    PatchSnapshot& operator=(PatchSnapshot&&) = default;
    ~PatchSnapshot() = default;

    // First module with this id, or null.
    const ModulePlacement* findModule(std::uint32_t moduleId) const noexcept;
    ModulePlacement* findModule(std::uint32_t moduleId) noexcept;
};

} // namespace kelto::morva
