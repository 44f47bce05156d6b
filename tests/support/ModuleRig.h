// One module in a headless rack, stepped sample by sample through RackEngine::processModule with
// inputs the test sets directly. The family rigs derive from it and add their measurements.
#pragma once

#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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

} // namespace kelto::morva::test
