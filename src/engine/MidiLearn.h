// MIDI learn: the bindings of controller numbers to module parameters and Rack Controls, the
// scale a controller's 0..127 covers, the table the engine applies on the audio thread, the ring of
// the controllers it saw (read by the editor while it learns) and the last learned values it applied
// (read by the processor, which folds them into the patch).
#pragma once

#include "engine/RackMidiEvent.h"
#include "engine/SpscRing.h"
#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kelto::morva
{

inline constexpr std::size_t midiLearnBindingLimit = 128;
inline constexpr std::size_t midiChannelCount = 16;
inline constexpr std::size_t midiControllerCount = 128;
// Controllers 120..127 are the channel-mode messages: never learned.
inline constexpr std::uint8_t firstChannelModeController = 120;
inline constexpr std::size_t seenControllerRingSize = 256;

inline constexpr bool learnableController(std::uint8_t controller) noexcept
{
    return controller < firstChannelModeController;
}

// How 0..127 covers a parameter's range: evenly, geometrically, or in equal shares of its steps.
enum class MidiLearnScale : std::uint8_t
{
    linear = 0,
    logarithmic = 1,
    stepped = 2,
};

// One binding as the patch stores it. For a module binding `target` is the parameter index, for a
// Rack Control binding the control's slot 0..63.
struct MidiLearnBinding
{
    std::uint8_t channel = 0;    // 0..15
    std::uint8_t controller = 0; // 0..119
    std::uint8_t target = 0;
    MidiLearnScale scale = MidiLearnScale::linear;

    bool operator==(const MidiLearnBinding&) const = default;
};

inline constexpr std::uint8_t noRackControl = 255;

// One binding as the engine applies it. A module parameter that a Rack Control drives moves with
// that control's position, so the two never disagree.
struct MidiLearnEntry
{
    std::uint32_t moduleId = 0; // 0: a Rack Control binding
    ModuleType type = ModuleType::midiCv;
    MidiLearnBinding binding {};
};

struct MidiLearnTable
{
    std::array<MidiLearnEntry, midiLearnBindingLimit> entries {};
    std::uint32_t count = 0;
};

static_assert(std::is_trivially_copyable_v<MidiLearnTable>);

// The parameter value for a controller value 0..127 on the binding's scale (clamped to the range).
// Pure; audio-thread safe.
float learnedParameterValue(const ParameterSpec& spec, MidiLearnScale scale, std::uint8_t value) noexcept;
// The scale a parameter's knob turns on: stepped for a knob that moves in whole steps.
MidiLearnScale parameterLearnScale(const ParameterSpec& spec, bool wholeSteps) noexcept;

inline constexpr std::size_t midiControllerKey(std::uint8_t channel, std::uint8_t controller) noexcept
{
    return (static_cast<std::size_t>(channel & 15u) << 7) | (controller & 127u);
}

// A controller message the audio thread saw.
struct SeenController
{
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
};

// The channel, number and 0..127 value of a controller event.
SeenController seenControllerOf(const RackMidiEvent& event) noexcept;

// Where a learned controller writes a Rack Control's position 0..1 so that the host and the editor
// read it (the processor's parameter). Called on the audio thread: no lock, no allocation.
struct RackControlWriter
{
    void (*write)(void* context, std::size_t slot, float position) noexcept = nullptr;
    void* context = nullptr;
};

// The audio-thread side of MIDI learn: the published table, the seen-controller ring (one producer,
// the audio thread; one consumer, the message thread) and per channel and controller the last value
// a learned module binding applied, with a count of such applications.
class MidiLearnState
{
public:
    // Message thread, before processing.
    void setRackControlWriter(RackControlWriter writer) noexcept { writer_ = writer; }

    // Audio thread.
    void take(const MidiLearnTable& table) noexcept { table_ = table; }
    void writeRackControl(std::size_t slot, float position) const noexcept
    {
        if (writer_.write != nullptr)
            writer_.write(writer_.context, slot, position);
    }
    const MidiLearnTable& table() const noexcept { return table_; }
    bool hasBindings() const noexcept { return table_.count != 0; }
    // A full ring drops the controller.
    void saw(const SeenController& seen) noexcept;
    void applied(std::uint8_t channel, std::uint8_t controller, std::uint8_t value) noexcept;

    // Message thread.
    bool popSeen(SeenController& seen) noexcept;
    // High 24 bits: the count of applications; low 8 bits: the last value.
    std::uint32_t appliedWord(std::uint8_t channel, std::uint8_t controller) const noexcept
    {
        return appliedWords_[midiControllerKey(channel, controller)].load(std::memory_order_acquire);
    }

private:
    MidiLearnTable table_ {};
    RackControlWriter writer_ {};
    SpscRing<SeenController, seenControllerRingSize> seen_;
    std::array<std::atomic<std::uint32_t>, midiChannelCount * midiControllerCount> appliedWords_ {};
};

} // namespace kelto::morva
