// One of the engine's 64 module slots.
//
// Per-type state pattern: every slot carries `moduleStateBytes` of aligned raw storage that belongs
// to the slot's module type. A family declares its own state struct in its own header (trivially
// copyable, start values as member initialisers), checks it with MORVA_MODULE_STATE(State), reads it
// with `slot.state<State>()`, and adds one case to initialiseModuleState (and, if prepare restores part
// of it, to prepareModuleState) in modules/ModuleStateInit.cpp. All-zero storage is the empty slot;
// an added module's storage is zeroed and then constructed as State{}.
#pragma once

#include "engine/SamplePlayback.h"
#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace kelto::morva
{

inline constexpr std::size_t rackSlotCount = 64;
inline constexpr std::size_t moduleStateBytes = 32768;
inline constexpr std::size_t moduleStateAlign = 16;
inline constexpr std::size_t moduleReadingBytes = 160;
inline constexpr std::uint32_t slotRandomSeed = 0x9E3779B9u;
inline constexpr std::uint8_t noSequencerBank = 255;

// Per-polyphony-channel running state of the voice types.
struct ChannelState
{
    float level = 0.0f;     // CONTOUR envelope level 0..1 (channel 0, for its reading)
    float smoothed = 0.0f;  // MAIN OUTPUT meters (channels 0 and 1)
    std::uint8_t stage = 0; // CONTOUR: 0 idle, 1 attack, 2 decay, 3 sustain, 4 release

    bool operator==(const ChannelState&) const = default;
};

struct alignas(moduleStateAlign) ModuleStateStorage
{
    std::byte bytes[moduleStateBytes] {};
};

// The reading fields a type's processing leaves for the block-end publication (engine/ModuleReadings.h).
struct alignas(moduleStateAlign) ModuleReadingStorage
{
    std::byte bytes[moduleReadingBytes] {};
};

template <typename Record>
inline constexpr bool moduleReadingFits = sizeof(Record) <= moduleReadingBytes
    && alignof(Record) <= moduleStateAlign && std::is_trivially_copyable_v<Record>;

template <typename State>
inline constexpr bool moduleStateFits = sizeof(State) <= moduleStateBytes
    && alignof(State) <= moduleStateAlign && std::is_trivially_copyable_v<State>
    && std::is_trivially_destructible_v<State>;

#define MORVA_MODULE_STATE(State)                                                              \
    static_assert(::kelto::morva::moduleStateFits<State>,                                      \
                  #State " must be trivially copyable and fit the slot's per-type storage")

struct ModuleSlot
{
    std::uint8_t active = 0; // 1 = in use
    std::uint32_t moduleId = 0;
    ModuleType type = ModuleType::midiCv;
    std::array<float, 32> parameters {}; // raw values in catalog order

    std::array<ChannelState, 16> channels {};
    std::uint32_t randomState = slotRandomSeed; // xorshift32
    std::uint8_t resetPending = 0;
    std::uint8_t bankIndex = noSequencerBank; // MATRIX SEQUENCER engine bank 0..3
    std::uint64_t sequencerTick = 0;          // MATRIX SEQUENCER clock position (read by the recorder)
    double sequencerTickPhase = 0.0;
    std::array<SamplePlaybackView, moduleSampleSlotCount> sampleViews {};
    std::uint64_t grainBankGeneration = 0;    // GRAIN CITADEL: generation of the banks last restored

    ModuleReadingStorage readingFields {}; // all zero when a module is added
    ModuleStateStorage typeState {};

    // The slot's reading record of type Record (one of engine/ModuleReadings.h), written by the
    // type's processing and packed at block end.
    template <typename Record>
    Record& reading() noexcept
    {
        static_assert(moduleReadingFits<Record>);
        return *std::launder(reinterpret_cast<Record*>(readingFields.bytes));
    }
    template <typename Record>
    const Record& reading() const noexcept
    {
        static_assert(moduleReadingFits<Record>);
        return *std::launder(reinterpret_cast<const Record*>(readingFields.bytes));
    }

    template <typename State>
    State& state() noexcept
    {
        static_assert(moduleStateFits<State>);
        return *std::launder(reinterpret_cast<State*>(typeState.bytes));
    }
    template <typename State>
    const State& state() const noexcept
    {
        static_assert(moduleStateFits<State>);
        return *std::launder(reinterpret_cast<const State*>(typeState.bytes));
    }
    template <typename State>
    State& emplaceState() noexcept
    {
        static_assert(moduleStateFits<State>);
        return *::new (static_cast<void*>(typeState.bytes)) State {};
    }
};

// Constructs the per-type state of a slot whose type has just been set (modules/ModuleStateInit.cpp).
void initialiseModuleState(ModuleSlot& slot) noexcept;
// Restores the part of the per-type state that RackEngine::prepare resets.
void prepareModuleState(ModuleSlot& slot) noexcept;
// Block start, for every occupied slot: types that keep per-block values (block maxima) reset them;
// `shown`: the editor meters the module this block (SCOPE captures only then).
void beginModuleBlock(ModuleSlot& slot, bool shown) noexcept;
// A changed sample view of sample slot `sampleSlot`: the sampler types restart their playback.
void samplePlaybackChanged(ModuleSlot& slot, std::uint8_t sampleSlot) noexcept;

// xorshift32 draw; the new word is stored and returned.
inline std::uint32_t nextRandom(std::uint32_t& state) noexcept
{
    std::uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// A draw mapped to [-1, 1).
inline float nextBipolar(std::uint32_t& state) noexcept
{
    return static_cast<float>(static_cast<double>(nextRandom(state)) * (1.0 / 4294967296.0) * 2.0 - 1.0);
}

} // namespace kelto::morva
