// Test-signal rig shared by the all-types coverage test and the module benchmarks: four source
// modules that give polyphonic test signals of a chosen width (held MIDI notes for pitch, an LFO
// square for gates and triggers, an LFO sine for CVs, a saw for audio), and the wiring of every
// input of a module under test from the source that matches the port's signal kind.
#pragma once

#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace kelto::morva::test
{

inline constexpr std::uint32_t rigMidi = 1;
inline constexpr std::uint32_t rigLfo = 2;
inline constexpr std::uint32_t rigVco = 3;
inline constexpr std::uint32_t rigSlowLfo = 4;
inline constexpr std::uint32_t rigFirstFreeId = 10;

// Adds the three sources; `channels` notes are held from the first block.
inline void buildSignalRig(RackHarness& rack, int channels, std::uint32_t& cableId)
{
    rack.add(rigMidi, ModuleType::midiCv);
    rack.setParameter(rigMidi, 0, static_cast<float>(channels));
    for (int c = 0; c < channels; ++c)
        rack.noteOn(static_cast<std::uint8_t>(36 + 3 * c), 0.3f + 0.04f * static_cast<float>(c));
    rack.add(rigLfo, ModuleType::lfo);
    rack.setParameter(rigLfo, 0, 23.0f); // rate, Hz
    rack.setParameter(rigLfo, 1, 5.0f);  // depth, V
    rack.connect(cableId++, rigMidi, 0, rigLfo, 1);
    rack.add(rigVco, ModuleType::vco);
    rack.connect(cableId++, rigMidi, 0, rigVco, 0);
    rack.add(rigSlowLfo, ModuleType::lfo);
    rack.setParameter(rigSlowLfo, 0, 8.0f);
    rack.setParameter(rigSlowLfo, 1, 5.0f);
}

// The rig output that feeds an input: (module id, output index). Chokes take the saw (above 1 V
// late in each cycle), so they never coincide with the square's triggers; resets, clears and
// freezes take a slower saw (above 1 V from 75 to 125 ms of each 125 ms), so counters, memories and
// journeys get under way between them.
inline std::pair<std::uint32_t, std::uint8_t> rigSource(const PortSpec& port)
{
    for (std::string_view word : { "reset", "Reset", "clear", "freeze" })
        if (port.id.find(word) != std::string_view::npos)
            return { rigSlowLfo, 3 };
    if (port.id.find("choke") != std::string_view::npos)
        return { rigLfo, 3 };
    switch (port.kind)
    {
        case SignalKind::gate: return { rigLfo, 2 };   // +-5 V square, high in the first half
        case SignalKind::pitch: return { rigMidi, 0 }; // held notes
        case SignalKind::cv: return { rigLfo, 0 };     // +-5 V sine
        default: return { rigVco, 1 };                 // +-5 V saw
    }
}

// Patches every catalog input of module `id` from the rig.
inline void patchFromRig(RackHarness& rack, std::uint32_t id, ModuleType type, std::uint32_t& cableId)
{
    for (const PortSpec& port : moduleSpec(type).ports)
    {
        if (port.direction != portDirectionInput)
            continue;
        const auto [source, output] = rigSource(port);
        rack.connect(cableId++, source, output, id, port.index);
    }
}

// MIDI clock, controllers and bend for the next block, and a playing host transport with stereo input.
inline void feedRigTransport(RackHarness& rack, std::size_t samples, double sampleRate)
{
    rack.transport(128.0, true, 0.0, true);
    std::vector<float> left(samples), right(samples);
    for (std::size_t n = 0; n < samples; ++n)
    {
        const double t = static_cast<double>(n) / sampleRate;
        left[n] = static_cast<float>(0.8 * std::sin(2.0 * 3.141592653589793 * 220.0 * t));
        right[n] = static_cast<float>(0.5 * std::sin(2.0 * 3.141592653589793 * 330.0 * t));
    }
    rack.setHostInput(left, right);
}

inline void queueRigMidi(RackHarness& rack, std::size_t block, std::size_t blockSize)
{
    auto send = [&](RackMidiEventKind kind, std::uint8_t number, float value) {
        rack.midi(RackMidiEvent { 0, static_cast<std::uint8_t>(kind), number, value, 0 });
    };
    if (block == 0)
        send(RackMidiEventKind::Start, 0, 0.0f);
    send(RackMidiEventKind::Clock, 0, 0.0f);
    const float wave = 0.5f + 0.5f * std::sin(0.05f * static_cast<float>(block));
    send(RackMidiEventKind::ControlChange, static_cast<std::uint8_t>(1 + block % 80), wave);
    send(RackMidiEventKind::PitchBend, 0, 2.0f * wave - 1.0f);
    send(RackMidiEventKind::ChannelPressure, 0, wave);
    (void) blockSize;
}

} // namespace kelto::morva::test
