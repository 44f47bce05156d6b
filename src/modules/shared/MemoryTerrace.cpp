/*
 * Keeps eight cells of up to sixteen channel voltages, writes the input into them through a moving
 * write head, and reads them back by interpolating round the ring. One call of step() makes one
 * sample: parameters and gates are settled first, then clear and reset act, then writing, so the
 * read that follows already sees the new cell values. The write window, gate levels, pulse
 * countdown and slew positions persist between calls, so step() must run once per sample and in
 * sequence.
 */
#include "modules/shared/MemoryTerrace.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE {
namespace {

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// Schmitt trigger: high at 1 V or more, low at 0.1 V or less. Returns true on a rising edge.
bool gate(std::uint8_t& high, float v)
{
    // A NaN or infinity counts as 0 V, so it closes an open gate instead of leaving it stuck.
    v = finiteOr(v, 0.0f);
    const std::uint8_t was = high;
    if (v >= 1.0f)
        high = 1;
    else if (v <= 0.1f)
        high = 0;
    return was == 0 && high != 0;
}

// std::round of a value in 0..8 without the library call: v less its whole part is exact.
float roundSmall(float v)
{
    // Adding 0.5 before truncating would itself round in float: 0.49999997 would become 1, where
    // comparing the fraction gives 0.
    const float whole = static_cast<float>(static_cast<int>(v));
    return v - whole >= 0.5f ? whole + 1.0f : whole;
}

// A cell's values for channels 0..count-1, each past the cell's `channels` holding its last channel.
const float* heldValues(const MemoryTerraceCell& cell, std::uint8_t channels, std::size_t count,
                        std::array<float, 16>& held)
{
    // A wide enough cell is read in place and `held` stays unfilled, so the result lasts only as
    // long as both arguments do.
    if (channels >= count)
        return cell.values.data();
    // Needs `channels` of at least 1. A two-channel cell read over four channels gives its values
    // 0, 1, 1, 1.
    for (std::size_t c = 0; c < count; ++c)
        held[c] = cell.values[std::min<std::size_t>(c, channels - 1u)];
    return held.data();
}

// READ of channels 0..count-1: a to b by t, times gain plus offset (a non-finite result as 0), limited
// to +-20 V and slewed by at most maxStep a sample. True when the limit changed a value. One pass
// without branches, so that several channels run at a time.
bool readHead(const float* a, const float* b, float t, float gain, float offset, double maxStep, std::size_t count,
              std::array<double, 16>& slew, std::array<float, 16>& readOut)
{
    bool clipped = false;
    for (std::size_t c = 0; c < count; ++c) {
        const float v = a[c] + (b[c] - a[c]) * t;
        const float out = finiteOr(v * gain + offset, 0.0f);
        const float limited = std::clamp(out, -20.0f, 20.0f);
        clipped |= limited != out;
        const double d = double(limited) - slew[c];
        // Within one step of the target the slew lands exactly on it, so it cannot overshoot or
        // hover. The position is kept in double because small steps near 20 V would lose accuracy
        // in float.
        slew[c] = std::abs(d) <= maxStep ? double(limited) : slew[c] + std::copysign(maxStep, d);
        readOut[c] = static_cast<float>(slew[c]);
    }
    return clipped;
}

} // namespace

void MemoryTerraceState::writeCell(std::size_t cell, const std::array<float, 16>& signal,
                                   std::uint8_t signalChannels)
{
    auto& c = cells[cell % 8];
    const int count = std::clamp<int>(signalChannels, 1, 16);
    // Channels past the count are zeroed so that nothing of an earlier, wider write remains.
    for (std::size_t k = 0; k < 16; ++k)
        c.values[k] = int(k) < count ? std::clamp(finiteOr(signal[k], 0.0f), -20.0f, 20.0f) : 0.0f;
    c.channels = std::uint8_t(count);
    writtenMask = std::uint8_t(writtenMask | (1u << (cell % 8)));
}

void MemoryTerraceState::conditionParameters(const std::array<float, 8>& rawParameters, int rampSamples)
{
    // Settled ramps with the stored values' bits unchanged leave every parameter as it is.
    const auto bits = std::bit_cast<std::array<std::uint32_t, 8>>(rawParameters);
    // Comparing bits rather than floats lets an unchanged NaN match itself; as a float it would
    // differ from itself on each call and the shortcut would not be taken.
    if (parametersSettled != 0 && bits == settledParameterBits)
        return;
    std::array<float, 8> raw {};
    for (std::size_t i = 0; i < 8; ++i)
        raw[i] = finiteOr(rawParameters[i], 0.0f);
    parameters[0] = ramps[0].advance(std::clamp(raw[0], 1.0f, 8.0f), rampSamples, false);
    // Window start, window length and write mode take whole values at once, while the other five
    // parameters glide through ramps. A non-finite value has become 0 by here and is then clamped,
    // so start and length fall to 1.
    parameters[1] = roundSmall(std::clamp(raw[1], 1.0f, 8.0f));
    parameters[2] = roundSmall(std::clamp(raw[2], 1.0f, 8.0f));
    parameters[3] = roundSmall(std::clamp(raw[3], 0.0f, 1.0f));
    parameters[4] = ramps[1].advance(std::clamp(raw[4], -2.0f, 2.0f), rampSamples, false);
    parameters[5] = ramps[2].advance(std::clamp(raw[5], 0.0f, 2.0f), rampSamples, false);
    parameters[6] = ramps[3].advance(std::clamp(raw[6], -2.0f, 2.0f), rampSamples, false);
    parameters[7] = ramps[4].advance(std::clamp(raw[7], -5.0f, 5.0f), rampSamples, false);
    settledParameterBits = bits;
    parametersSettled = std::all_of(ramps.begin(), ramps.end(), [](const ParameterRamp& r) { return r.remaining == 0; })
        ? 1 : 0;
}

void MemoryTerraceState::step(const std::array<float, 16>& signal, std::uint8_t signalChannels, float write,
                              float reset, float readCv, float freeze, float clear,
                              const std::array<float, 8>& rawParameters, double sampleRate, int rampSamples)
{
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        sampleRate = 48000.0;
    rampSamples = std::max(rampSamples, 1);

    // 1. Conditioned parameters.
    conditionParameters(rawParameters, rampSamples);
    const auto first = static_cast<std::uint32_t>(parameters[1]) - 1;
    const auto length = static_cast<std::int32_t>(parameters[2]);

    // 2. Window.
    if (first != lastFirst) {
        lastFirst = first;
        writeIndex = 0;
    }
    // A shortened window can leave the head outside it. Returning it here starts no wrap pulse,
    // unlike a wrap by the clock.
    if (writeIndex >= length || writeIndex < 0)
        writeIndex = 0;

    // 3. Gates.
    const bool clockRose = gate(clockHigh, write);
    const bool resetRose = gate(resetHigh, reset);
    gate(freezeHigh, freeze);
    const bool clearRose = gate(clearHigh, clear);

    // 4, 5. Clear and reset.
    if (clearRose) {
        cells = {};
        writeIndex = 0;
        wrapRemaining = 0;
        writtenMask = 0;
    }
    // Also cuts short a wrap pulse still running.
    if (resetRose) {
        writeIndex = 0;
        wrapRemaining = 0;
    }

    // 6. Writing.
    if (freezeHigh == 0 && clearHigh == 0) {
        // The window runs round the ring: first cell index 6 with length 4 visits 6, 7, 0, 1.
        const auto headCell = [&] { return std::size_t((lastFirst + std::uint32_t(writeIndex)) % 8); };
        const auto stepHead = [&] {
            if (++writeIndex >= length) {
                writeIndex = 0;
                // One millisecond rounded up, 45 samples at 44100 Hz. With a length of 1, each
                // advance wraps and restarts the pulse.
                wrapRemaining = std::max(static_cast<std::int32_t>(std::ceil(0.001 * sampleRate)), 1);
            }
        };
        // A clock edge on the same sample as a reset does not advance, so the head stays at the
        // window's start.
        const bool advanceHead = clockRose && !resetRose;
        if (parameters[3] < 0.5f) {
            if (advanceHead) {
                writeCell(headCell(), signal, signalChannels);
                stepHead();
            }
        } else {
            // In this mode the head's cell follows the input on each sample. On a clock edge the
            // old cell keeps this sample and the new one takes it too, so the new cell shows no
            // stale value.
            writeCell(headCell(), signal, signalChannels);
            if (advanceHead) {
                stepHead();
                writeCell(headCell(), signal, signalChannels);
            }
        }
    }

    // 7. Wrap pulse.
    wrapOut = wrapRemaining >= 1 ? 10.0f : 0.0f;
    if (wrapRemaining >= 1)
        --wrapRemaining;

    // 8. Read head.
    const double cv = std::clamp(finiteOr(readCv, 0.0f), -20.0f, 20.0f);
    const double pos = cv * double(parameters[4]) + (double(parameters[0]) - 1.0);
    // Wraps the position into the ring: -0.5 becomes 7.5, halfway between the last cell and the
    // first.
    double w = pos - 8.0 * std::floor(pos / 8.0);
    // A tiny negative position can round up to exactly 8 in the subtraction, which is the same
    // place as 0.
    if (!(w >= 0.0 && w < 8.0))
        w = 0.0;
    const auto i = std::min<std::size_t>(std::size_t(w), 7);
    const std::size_t j = (i + 1) % 8;
    const auto t = static_cast<float>(w - double(i));
    const MemoryTerraceCell& a = cells[i];
    const MemoryTerraceCell& b = cells[j];
    const std::uint8_t channelsA = std::clamp<std::uint8_t>(a.channels, 1, 16);
    const std::uint8_t channelsB = std::clamp<std::uint8_t>(b.channels, 1, 16);
    // Exactly on a cell the next one has no weight, so its channel count must not widen the
    // output.
    readChannels = t != 0.0f ? std::max(channelsA, channelsB) : channelsA;

    // 9, 10. Gain, offset, limit and slew.
    const double glide = parameters[5];
    // Glide is in seconds per 10 V. Without glide the step is 40 V, the whole span from -20 to 20,
    // so any target is reached in one sample.
    const double maxStep = glide > 0.0 ? 10.0 / (sampleRate * glide) : 40.0;
    std::array<float, 16> heldA;
    std::array<float, 16> heldB;
    const bool clipped = readHead(heldValues(a, channelsA, readChannels, heldA),
                                  heldValues(b, channelsB, readChannels, heldB), t, parameters[6],
                                  parameters[7], maxStep, readChannels, slew, readOut);
    // A channel that comes back later starts its slew from 0 V.
    for (std::size_t c = readChannels; c < 16; ++c) {
        slew[c] = 0.0;
        readOut[c] = 0.0f;
    }

    // 11. Monitor record.
    for (std::size_t k = 0; k < 8; ++k) {
        reading.cellValues[k] = cells[k].values[0];
        reading.cellChannels[k] = cells[k].channels;
    }
    reading.parameters = parameters;
    // A position just under 8 can round to 9 in float, so it is held at the largest float below 9.
    reading.headPosition = std::min(static_cast<float>(w + 1.0), std::nextafter(9.0f, 0.0f));
    reading.readValue = readOut[0];
    // Taken after writing, so following a clock step it names the cell the head has moved to.
    reading.writeCell = std::uint8_t((std::uint32_t(writeIndex) + lastFirst) % 8);
    reading.readChannels = readChannels;
    reading.writeLength = std::uint8_t(length);
    reading.writtenMask = writtenMask;
    reading.writeMode = parameters[3] >= 0.5f ? 1 : 0;
    reading.freeze = freezeHigh;
    reading.clear = clearHigh;
    reading.clipped = clipped ? 1 : 0;
    reading.valid = 1;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
