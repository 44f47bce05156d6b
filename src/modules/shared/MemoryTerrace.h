// MEMORY TERRACE's eight-cell polyphonic CV memory. A write head stores the SIGNAL input into the
// cells of a window (on WRITE edges, or continuously into the head cell in track mode); a read
// head interpolates between two neighbouring cells, applies gain and offset, limits to +-20 V and
// slews. Audio thread only; plain data sized at construction, no allocation.
#pragma once

#include "dsp/LaneNamespace.h"
#include "modules/shared/ModuleControls.h"

#include <array>
#include <cstdint>

namespace kelto::morva {

// One cell: the layout of a polyphonic signal (16 values, channel count 1..16, connected flag 0).
struct MemoryTerraceCell {
    std::array<float, 16> values {};
    std::uint8_t channels = 1;
    std::uint8_t connected = 0;
};

// The monitor record, rewritten whole at the end of every sample. Held by the engine, shared by both
// builds.
struct MemoryTerraceReading {
    std::array<float, 8> cellValues {};   // channel 0 of each cell
    std::array<float, 8> parameters {};   // conditioned parameters
    std::array<std::uint8_t, 8> cellChannels {};
    float headPosition = 0.0f;            // wrapped read position + 1, 1 <= h < 9
    float readValue = 0.0f;               // READ channel 0
    std::uint8_t writeCell = 0;
    std::uint8_t readChannels = 0;
    std::uint8_t writeLength = 0;
    std::uint8_t writtenMask = 0;
    std::uint8_t writeMode = 0;           // 1: track mode
    std::uint8_t freeze = 0;
    std::uint8_t clear = 0;
    std::uint8_t clipped = 0;             // the +-20 V limit changed a read value this sample
    std::uint8_t valid = 0;
};

} // namespace kelto::morva

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {

struct MemoryTerraceState {
    std::array<MemoryTerraceCell, 8> cells {};
    std::array<float, 16> readOut {};
    std::array<double, 16> slew {};
    std::array<ParameterRamp, 5> ramps {}; // parameters 0, 4, 5, 6, 7
    std::array<float, 8> parameters {};
    std::array<std::uint32_t, 8> settledParameterBits {}; // the stored values the parameters last came from
    std::uint8_t parametersSettled = 0;                   // 1: no ramp runs
    std::uint8_t clockHigh = 0;
    std::uint8_t resetHigh = 0;
    std::uint8_t freezeHigh = 0;
    std::uint8_t clearHigh = 0;
    MemoryTerraceReading reading {};
    std::uint32_t lastFirst = 0;
    std::int32_t writeIndex = 0;
    std::int32_t wrapRemaining = 0;
    std::uint8_t writtenMask = 0;
    std::uint8_t readChannels = 0;
    float wrapOut = 0.0f;

    // One sample. reader(i) (or reader[i]) gives the stored value of parameter i (0..7: readPosition, writeFirst,
    // writeLength, writeMode, readCvDepth, glide, readGain, readOffset).
    template <typename Reader>
    void next(const std::array<float, 16>& signal, std::uint8_t signalChannels, float write, float reset,
              float readCv, float freeze, float clear, Reader&& reader, double sampleRate, int rampSamples)
    {
        std::array<float, 8> raw {};
        for (std::size_t i = 0; i < raw.size(); ++i)
            raw[i] = readParameter(reader, i);
        step(signal, signalChannels, write, reset, readCv, freeze, clear, raw, sampleRate, rampSamples);
    }

    // The same with the eight stored parameter values given directly.
    void step(const std::array<float, 16>& signal, std::uint8_t signalChannels, float write, float reset,
              float readCv, float freeze, float clear, const std::array<float, 8>& rawParameters,
              double sampleRate, int rampSamples);

private:
    void conditionParameters(const std::array<float, 8>& rawParameters, int rampSamples);
    void writeCell(std::size_t cell, const std::array<float, 16>& signal, std::uint8_t signalChannels);
};

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
