// One module in a headless rack, stepped sample by sample through RackEngine::processModule with
// inputs the test sets directly. The family rigs derive from it and add their measurements.
#pragma once

#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace kelto::morva::test
{

// One rack per sample rate for the whole test program: building an engine costs far more than the
// measurements, and each rig replaces the module under test, so it starts from a fresh slot.
inline RackHarness& sharedRack(double sampleRate)
{
    static std::map<double, std::unique_ptr<RackHarness>> racks;
    std::unique_ptr<RackHarness>& rack = racks[sampleRate];
    if (!rack)
        rack = std::make_unique<RackHarness>(sampleRate);
    return *rack;
}

class SlotRig
{
public:
    SlotRig(ModuleType type, std::uint32_t moduleId, double sampleRate) : rack_(sharedRack(sampleRate)), id_(moduleId)
    {
        if (rack_.engine().findModuleSlot(id_) != noSlot)
            rack_.remove(id_);
        rack_.add(id_, type);
        slotIndex_ = rack_.engine().findModuleSlot(id_);
    }

    RackEngine& engine() { return rack_.engine(); }
    RackHarness& rack() { return rack_; }
    ModuleSlot& slot() { return rack_.engine().slot(slotIndex_); }
    double rate() const { return rack_.sampleRate(); }
    template <typename Record>
    const Record& reading() { return slot().reading<Record>(); }
    float display() const { return rack_.engine().moduleDisplayValue(id_); }

    // Through the patch command (limited to the catalog range).
    void set(std::uint8_t parameter, float value) { rack_.setParameter(id_, parameter, value); }
    // Straight into the slot, bypassing the command's limits.
    void setRaw(std::uint8_t parameter, float value) { slot().parameters[parameter] = value; }

    // A connected input holding `value` on one channel.
    void feed(std::size_t port, float value)
    {
        in_[port].values.fill(value);
        in_[port].channelCount = 1;
        in_[port].connected = 1;
    }
    void feedChannels(std::size_t port, const std::vector<float>& values)
    {
        for (std::size_t c = 0; c < values.size(); ++c)
            in_[port].values[c] = values[c];
        in_[port].channelCount = static_cast<std::uint8_t>(values.size());
        in_[port].connected = 1;
    }
    void unplug(std::size_t port) { in_[port] = PolySignal {}; }

    void step()
    {
        if (beforeStep)
            beforeStep(slot());
        for (PolySignal& s : out_)
            s = PolySignal {};
        rack_.engine().processModule(slotIndex_, in_, out_);
    }
    void run(std::size_t samples)
    {
        for (std::size_t n = 0; n < samples; ++n)
            step();
    }
    // Called before every sample (tests that pin a state field, such as an LFO phase).
    std::function<void(ModuleSlot&)> beforeStep;

    const PolySignal& output(std::size_t port) const { return out_[port]; }
    float value(std::size_t port, std::size_t channel = 0) const { return out_[port].values[channel]; }
    int channels(std::size_t port) const { return out_[port].channelCount; }

private:
    RackHarness& rack_;
    std::uint32_t id_;
    std::size_t slotIndex_ = 0;
    PortSignals in_ {};
    PortSignals out_ {};
};

// Magnitude (volts) of the component at f: single-bin DFT with a Hann window.
inline double componentAt(const std::vector<float>& y, double f, double sampleRate)
{
    const std::size_t n = y.size();
    std::complex<double> acc {};
    const double w = 2.0 * std::numbers::pi * f / sampleRate;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n));
        acc += double(y[i]) * window * std::polar(1.0, -w * double(i));
    }
    return 4.0 * std::abs(acc) / double(n);
}

// Hann-windowed magnitude spectrum of the first power-of-two samples (bin k at k sr / size).
inline std::vector<double> magnitudeSpectrum(const std::vector<float>& y)
{
    std::size_t n = 1;
    while (n * 2 <= y.size())
        n *= 2;
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < n; ++i)
        a[i] = double(y[i]) * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * std::numbers::pi / double(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k)
            {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    std::vector<double> m(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        m[k] = std::abs(a[k]);
    return m;
}

} // namespace kelto::morva::test
