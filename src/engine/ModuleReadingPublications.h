// The sequence-counted publications of the per-type readings (one of each per slot in the engine),
// with the packing of the MEMORY TERRACE and VOLTAGE CAROUSEL records. publish: audio thread;
// read: any thread (three attempts, then an empty optional).
#pragma once

#include "engine/ModuleReadings.h"
#include "engine/RealtimeSnapshot.h"
#include "modules/sequencing/VoltageCarousel.h"
#include "modules/shared/MemoryTerrace.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace kelto::morva
{

std::array<std::uint64_t, 11> packMemoryTerrace(const MemoryTerraceReading& r, std::uint32_t moduleId) noexcept;
MemoryTerraceReading unpackMemoryTerrace(const std::array<std::uint64_t, 11>& w) noexcept;
std::array<std::uint64_t, 4> packCarousel(const CarouselReading& r, std::uint32_t moduleId) noexcept;
CarouselReading unpackCarousel(const std::array<std::uint64_t, 4>& w) noexcept;

// A publication without an id check: read gives the record or nothing.
template <typename Record, std::size_t N, auto Unpack>
struct PlainPublication : RealtimeSnapshot<N>
{
    std::optional<Record> read() const noexcept
    {
        std::array<std::uint64_t, N> words {};
        if (!RealtimeSnapshot<N>::read(words))
            return std::nullopt;
        return Unpack(words);
    }
};

// A publication with the module id in bits 32-63 of word IdWord (the last word unless said): a
// consistent read published for another module gives the record's default.
template <typename Record, std::size_t N, auto Unpack, std::size_t IdWord = N - 1>
struct IdentifiedPublication : RealtimeSnapshot<N>
{
    std::optional<Record> read(std::uint32_t moduleId) const noexcept
    {
        std::array<std::uint64_t, N> words {};
        if (!RealtimeSnapshot<N>::read(words))
            return std::nullopt;
        if (moduleId == 0 || static_cast<std::uint32_t>(words[IdWord] >> 32) != moduleId)
            return Record {};
        return Unpack(words);
    }
};

using LadderResponsePublication = PlainPublication<LadderResponseReading, 4, unpackLadderResponse>;
using DiodeResponsePublication = PlainPublication<DiodeResponseReading, 4, unpackDiodeResponse>;
using TwinResponsePublication = PlainPublication<TwinResponseReading, 5, unpackTwinResponse>;
using FormantResponsePublication = PlainPublication<FormantResponseReading, 6, unpackFormantResponse>;
using SpectralResponsePublication = PlainPublication<SpectralResponseReading, 6, unpackSpectralResponse>;
using ToneResponsePublication = PlainPublication<ToneResponseReading, 7, unpackToneResponse>;
using PhaseCanopyPublication = PlainPublication<PhaseCanopyReading, 8, unpackPhaseCanopy>;
using SidebandPublication = IdentifiedPublication<SidebandReading, 14, unpackSideband>;
using PrismPublication = IdentifiedPublication<PrismReading, 10, unpackPrism>;
using HarmonicPublication = IdentifiedPublication<HarmonicReading, 13, unpackHarmonic>;
using CarouselPublication = IdentifiedPublication<CarouselReading, 4, unpackCarousel, 0>; // id in word 1

struct MemoryTerracePublication : IdentifiedPublication<MemoryTerraceReading, 11, unpackMemoryTerrace>
{
    // Audio thread.
    void publish(std::uint32_t moduleId, const MemoryTerraceReading& reading) noexcept
    {
        RealtimeSnapshot<11>::publish(packMemoryTerrace(reading, moduleId));
    }
    using RealtimeSnapshot<11>::publish;
};

// Everything one slot publishes beyond its output readings.
struct SlotReadings
{
    std::array<std::atomic<std::uint64_t>, 4> envelopeWords {};
    std::array<std::atomic<std::uint64_t>, 2> contourWords {};
    std::atomic<std::uint64_t> cascadeWord { 0 };
    LadderResponsePublication ladder;
    DiodeResponsePublication diode;
    TwinResponsePublication twin;
    FormantResponsePublication formant;
    SpectralResponsePublication spectral;
    ToneResponsePublication tone;
    PhaseCanopyPublication phaseCanopy;
    HarmonicPublication harmonic;
    PrismPublication prism;
    MemoryTerracePublication memoryTerrace;
    SidebandPublication sideband;
    CarouselPublication carousel;

    // Audio thread (or prepare): zeroes the packed words; republishes as zero the record of `type`
    // (every record when `all`).
    void clear(ModuleType type, bool all) noexcept;
};

} // namespace kelto::morva
