// The values of the LV2 plug-in's control input ports, kept in step between the host and the
// plug-in's parameters. The host owns each port's value: one it changes moves the parameter in the
// next block. A value the plug-in changes itself reaches the host through the UI, which writes it to
// the port, one write per port at a time; when a block reads that value back (its echo), the
// parameter stays where it is, so a move made after the write is not undone by it. Each record has
// one writer: the audio thread writes what the host knows, the UI thread what it wrote.
// Compiled into JUCE's LV2 client; no JUCE, no allocation after construction.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kelto::morva
{

class Lv2ControlPortValues
{
public:
    // valueOf(index): each parameter's plain value at the start, which the host's ports hold then.
    template <typename ValueOf>
    Lv2ControlPortValues(std::size_t count, ValueOf&& valueOf) : count_(count), controls_(new Control[count])
    {
        for (std::size_t i = 0; i < count_; ++i)
        {
            controls_[i].lastRead = valueOf(i);
            controls_[i].known.store(controls_[i].lastRead);
        }
    }

    std::size_t size() const noexcept { return count_; }

    // Audio thread, at the start of every block, for every connected port. apply(value) moves the
    // parameter to a value the host set and returns the plain value the parameter took.
    template <typename Apply>
    void readFromHost(std::size_t index, float portValue, Apply&& apply) noexcept
    {
        Control& c = controls_[index];
        const std::uint32_t writes = c.writes.load(std::memory_order_acquire);
        if (writes != c.settledWrites.load(std::memory_order_relaxed))
        {
            if (portValue == c.written.load(std::memory_order_relaxed))
            {
                c.lastRead = portValue;
                c.known.store(portValue, std::memory_order_release);
                c.settledWrites.store(writes, std::memory_order_release);
                return;
            }
            // The write reached the host before the last block: the port holds what the host set since.
            if (c.deliveredBeforeBlock == writes)
                c.settledWrites.store(writes, std::memory_order_release);
        }
        c.deliveredBeforeBlock = c.deliveredWrites.load(std::memory_order_acquire);
        if (portValue == c.lastRead || !std::isfinite(portValue))
            return;
        c.lastRead = portValue;
        c.known.store(apply(portValue), std::memory_order_release);
    }

    // UI thread, on every idle call: write(index, value) writes to the port each parameter value
    // the host does not know; valueOf(index) reads the parameter's plain value.
    template <typename ValueOf, typename Write>
    void writeUnknownValues(ValueOf&& valueOf, Write&& write)
    {
        for (std::size_t i = 0; i < count_; ++i)
        {
            Control& c = controls_[i];
            const std::uint32_t writes = c.writes.load(std::memory_order_relaxed);
            if (writes != c.settledWrites.load(std::memory_order_acquire))
                continue;
            const float value = valueOf(i);
            if (value == c.known.load(std::memory_order_acquire) || !std::isfinite(value))
                continue;
            c.written.store(value, std::memory_order_relaxed);
            c.writes.store(writes + 1, std::memory_order_release);
            write(i, value);
            c.deliveredWrites.store(writes + 1, std::memory_order_release);
        }
    }

private:
    struct Control
    {
        // Audio thread.
        float lastRead = 0.0f;
        std::uint32_t deliveredBeforeBlock = 0;
        std::atomic<float> known { 0.0f };              // the value the host holds
        std::atomic<std::uint32_t> settledWrites { 0 }; // writes echoed or replaced by the host
        // UI thread.
        std::atomic<float> written { 0.0f };
        std::atomic<std::uint32_t> writes { 0 };          // writes begun
        std::atomic<std::uint32_t> deliveredWrites { 0 }; // writes the host has taken
    };

    std::size_t count_;
    std::unique_ptr<Control[]> controls_;
};

} // namespace kelto::morva
