// Module patch profiles: the part each module type plays in a conventional voice and the catalog
// port ids through which the workshop's planners wire that part. Constant data; any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <cstdint>
#include <string_view>

namespace kelto::morva
{

enum class PatchRole : std::uint8_t
{
    manual = 0,        // left to the user; names no port, carries manualNote
    midiSource = 1,    // MIDI to pitch and gate
    soundSource = 2,   // makes sound by itself
    samplePlayer = 3,  // a sound source only while a sample slot holds a file
    filter = 4,
    amplifier = 5,
    mixer = 6,
    effect = 7,        // processes audio after the amplifiers
    envelope = 8,
    lfo = 9,
    sequencer = 10,    // makes pitch and gate by itself
    pitchProcessor = 11,
    envelopeFollower = 12,
    mainOutput = 13,
};

// Port ids are catalog port ids (empty = no such port); each field has a fixed direction.
struct ModulePatchProfile
{
    PatchRole role = PatchRole::manual;
    std::string_view audioInLeft;    // input
    std::string_view audioInRight;   // input; empty for a mono audio input
    std::string_view audioOutLeft;   // output
    std::string_view audioOutRight;  // output; empty for a mono output
    std::string_view audioOutMono;   // output; a summed mono / mid output beside a stereo pair
    std::string_view pitchIn;        // input
    std::string_view pitchOut;       // output
    std::string_view gateIn;         // input
    std::string_view gateOut;        // output
    std::string_view levelCvIn;      // input
    std::string_view modulationCvIn; // input
    std::string_view modulationOut;  // output
    std::string_view manualNote;     // non-empty exactly for PatchRole::manual
};

// The profile of a type; numbers from moduleTypeCount on give a manual profile with an "Unknown module" note.
ModulePatchProfile modulePatchProfile(ModuleType type) noexcept;

inline constexpr std::uint32_t noProfilePort = 0xFFFFFFFFu;

// Index within its direction of the first catalog port of type with exactly this id and direction
// (portDirectionInput / portDirectionOutput); noProfilePort for an empty or unknown id.
std::uint32_t resolveProfilePort(ModuleType type, std::string_view id, std::uint8_t direction) noexcept;

} // namespace kelto::morva
