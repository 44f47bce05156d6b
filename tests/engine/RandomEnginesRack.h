// A rack whose sound rests on the engines' random draws: MIDI POLY CV plays RESONANT BODY (pitch and
// strum), whose pickups feed PARTICLE LOOM, whose grains feed GRANULAR FIELD (triggered by the same
// gates) into MAIN OUTPUT. Played from a fixed run of MIDI notes, its output bits tell whether the
// random sequence the rack saw was its own.
#pragma once

#include "support/RackHarness.h"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace kelto::morva::test
{

inline constexpr std::size_t randomRackBlockSize = 128;

inline void buildRandomEnginesRack(RackHarness& rack)
{
    constexpr std::uint32_t keys = 1, body = 2, loom = 3, field = 4, output = 5;
    rack.add(keys, ModuleType::midiCv);
    rack.add(body, ModuleType::resonantBody);
    rack.add(loom, ModuleType::particleLoom);
    rack.add(field, ModuleType::granularField);
    rack.add(output, ModuleType::audioOutput);
    rack.setParameter(body, 0, 2.0f); // a string model, whose dispersion draws noise
    rack.connect(1, keys, 0, body, 1);   // pitch
    rack.connect(2, keys, 1, body, 3);   // gate -> strum
    rack.connect(3, keys, 1, field, 2);  // gate -> trigger
    rack.connect(4, body, 0, loom, 0);   // odd -> in L
    rack.connect(5, body, 1, loom, 1);   // even -> in R
    rack.connect(6, loom, 0, field, 0);  // out L -> left
    rack.connect(7, loom, 1, field, 1);  // out R -> right
    rack.connect(8, field, 0, output, 0);
    rack.connect(9, field, 1, output, 1);
}

// Renders `blocks` blocks with a note starting every eight blocks and held for five, and returns an
// FNV-1a hash of the left and right output bits.
inline std::uint64_t playRandomEnginesRack(RackHarness& rack, std::size_t blocks)
{
    constexpr std::uint8_t notes[] = { 48, 55, 60, 63, 67, 52 };
    rack.clearOutput();
    for (std::size_t b = 0; b < blocks; ++b)
    {
        const std::uint8_t note = notes[(b / 8) % std::size(notes)];
        if (b % 8 == 0)
            rack.noteOn(note, 0.9f, static_cast<std::int32_t>(b % 3) * 17);
        if (b % 8 == 5)
            rack.noteOff(note, 40);
        rack.render(randomRackBlockSize, randomRackBlockSize);
    }
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (std::size_t i = 0; i < rack.left().size(); ++i)
        for (const float v : { rack.left()[i], rack.right()[i] })
            hash = (hash ^ std::bit_cast<std::uint32_t>(v)) * 0x100000001B3ull;
    return hash;
}

} // namespace kelto::morva::test
