// Chooses which MIDI events to keep when more arrive than there is room for, in two passes over the
// same events. Kept first: releases (note off, all notes off), then transport (clock, start,
// continue, stop, song position), then note ons, then sustain (controller 64: the last value per
// channel, then the earlier changes), then the last value of each other controller per channel and
// of pitch bend and pressure per channel; their earlier values are dropped. Within a rank the
// earliest are kept; the kept ones stay in their order.
// Plain data sized in advance: no allocation, no lock (audio and JACK process threads).
#pragma once

#include "engine/MidiLearn.h"
#include "engine/RackMidiEvent.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelto::morva
{

class MidiFloodSelection
{
public:
    // Keeps at most room events, all when they fit. forEach(visit), run twice, calls visit(event, item)
    // for every event in order and stops when it returns false; kept(item) gets the kept ones in order.
    template <class ForEach, class Kept>
    void choose(std::size_t room, ForEach&& forEach, Kept&& kept) noexcept
    {
        start();
        forEach([this](const RackMidiEvent& event, const auto&) {
            see(event);
            return true;
        });
        plan(room);
        forEach([&](const RackMidiEvent& event, const auto& item) {
            if (keep(event))
                kept(item);
            return true;
        });
    }

private:
    // First pass: forgets the last choice, then sees every event in order.
    void start() noexcept;
    void see(const RackMidiEvent& event) noexcept;
    void plan(std::size_t room) noexcept;
    // Second pass, over the same events in the same order: whether this one is kept.
    bool keep(const RackMidiEvent& event) noexcept;

    enum Rank : std::uint8_t
    {
        release,
        transport,
        noteOn,
        sustainLast,
        sustainEarlier,
        lastValue,
        superseded, // earlier values of the other controllers, and unknown kinds
        rankCount
    };
    // Controllers per channel and controller, then pitch bend and pressure per channel.
    static constexpr std::size_t valueKeyCount = midiChannelCount * (midiControllerCount + 2);
    static constexpr std::size_t noValueKey = valueKeyCount;

    static std::size_t valueKeyOf(const RackMidiEvent& event) noexcept;
    static Rank fixedRankOf(const RackMidiEvent& event) noexcept;
    static Rank valueRankOf(const RackMidiEvent& event, bool last) noexcept;

    std::array<std::uint32_t, valueKeyCount> lastSeen {}; // 1 + the ordinal of the key's last value, 0 none
    std::array<std::size_t, rankCount> ranked {};
    std::array<std::size_t, rankCount> quota {};
    std::uint32_t ordinal = 0;
};

} // namespace kelto::morva
