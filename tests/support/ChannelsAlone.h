// One module run on several channels beside one module per channel run alone on that channel's
// inputs: how far each poly channel's outputs are from its module alone, and whether the poly
// outputs stay 0 past their channel count.
#pragma once

#include "support/ModuleRig.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kelto::morva::test
{

struct AloneComparison
{
    double largest = 0.0;  // largest |poly channel - channel alone| of any output
    double peak = 0.0;     // largest |output| of the modules alone
    int spareNonZero = 0;  // poly output values past the channel count that are not +0
};

// Input of port at sample n on channel c, and the channel count (1 or more) of every input port at
// sample n: a port with fewer channels reads as the engine reads it (a mono port gives every module
// alone its channel 0). Modules alone run on the channels below the widest count, so every group of
// ports a module counts its channels over needs one port at that count.
using AloneInput = std::function<float(const PortSpec& port, std::size_t c, int n)>;
using AloneCount = std::function<std::size_t(const PortSpec& port, int n)>;

inline AloneComparison compareChannelsAlone(ModuleType type, const std::vector<std::pair<std::uint8_t, float>>& parameters,
                                            std::size_t channels, int samples, const AloneInput& input, const AloneCount& count)
{
    std::vector<std::unique_ptr<SlotRig>> rigs;
    for (std::uint32_t id = 0; id <= channels; ++id)
    {
        rigs.push_back(std::make_unique<SlotRig>(type, 900 + id, 48000.0));
        for (const auto& [index, value] : parameters)
            rigs.back()->set(index, value);
    }
    SlotRig& poly = *rigs[channels];
    const ModuleSpec& spec = moduleSpec(type);
    AloneComparison result;
    for (int n = 0; n < samples; ++n)
    {
        std::size_t widest = 1;
        PortSignals in {};
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionInput)
            {
                std::vector<float> values(count(port, n));
                for (std::size_t c = 0; c < values.size(); ++c)
                    values[c] = input(port, c, n);
                poly.feedChannels(port.index, values);
                in[port.index] = PolySignal { static_cast<std::uint8_t>(values.size()), 1, {} };
                std::copy(values.begin(), values.end(), in[port.index].values.begin());
                widest = std::max(widest, values.size());
            }
        poly.step();
        for (std::size_t c = 0; c < widest; ++c)
        {
            SlotRig& alone = *rigs[c];
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionInput)
                    alone.feed(port.index, readChannel(in[port.index], c));
            alone.step();
            for (const PortSpec& port : spec.ports)
                if (port.direction == portDirectionOutput)
                {
                    const double a = alone.value(port.index);
                    result.largest = std::max(result.largest, std::fabs(double(poly.value(port.index, c)) - a));
                    result.peak = std::max(result.peak, std::fabs(a));
                }
        }
        for (const PortSpec& port : spec.ports)
            if (port.direction == portDirectionOutput)
                for (std::size_t c = static_cast<std::size_t>(poly.channels(port.index)); c < polyChannelCount; ++c)
                    result.spareNonZero += std::bit_cast<std::uint32_t>(poly.value(port.index, c)) != 0u;
    }
    return result;
}

} // namespace kelto::morva::test
