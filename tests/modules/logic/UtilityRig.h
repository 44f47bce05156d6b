// Test rig for the clock, logic, random and step utilities: POLARIZER modules as per-sample settable
// voltage sources, MIDI POLY CV gates as per-channel gate sources, and one-sample stepping with
// traces of any output channel.
#pragma once

#include "engine/RackEngine.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelto::morva::test
{

class UtilityRig : public ::testing::Test
{
public:
    explicit UtilityRig(double rate = 48000.0) : rack(rate) {}

    RackHarness rack;
    RackEngine& engine = rack.engine();
    std::uint32_t nextCable = 1;

    // A constant source (POLARIZER with no input: out = offset).
    void source(std::uint32_t id, float volts = 0.0f)
    {
        rack.add(id, ModuleType::attenuverter);
        rack.setParameter(id, 1, volts);
    }
    void set(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }
    void param(std::uint32_t id, std::uint8_t index, float value) { rack.setParameter(id, index, value); }
    void patch(std::uint32_t from, std::uint8_t output, std::uint32_t to, std::uint8_t input)
    {
        rack.connect(nextCable++, from, output, to, input);
    }
    // A MIDI POLY CV with `voices` channels; its gate output (port 1) is high on voices holding a note.
    void gates(std::uint32_t id, int voices)
    {
        rack.add(id, ModuleType::midiCv);
        rack.setParameter(id, 0, static_cast<float>(voices));
    }
    void noteOn(std::uint8_t note) { engine.handleMidi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::NoteOn), note, 1.0f, 0 }); }
    void noteOff(std::uint8_t note) { engine.handleMidi(RackMidiEvent { 0, static_cast<std::uint8_t>(RackMidiEventKind::NoteOff), note, 0.0f, 0 }); }

    void step(std::size_t samples = 1)
    {
        for (std::size_t i = 0; i < samples; ++i)
            rack.renderBlock(1);
    }
    // Runs `samples` in 64-sample blocks when no per-sample reading is needed.
    void run(std::size_t samples)
    {
        while (samples >= 64)
        {
            rack.renderBlock(64);
            samples -= 64;
        }
        step(samples);
    }
    float value(std::uint32_t id, std::size_t port, std::size_t channel = 0) const
    {
        return rack.output(id, port).values[channel];
    }
    int channels(std::uint32_t id, std::size_t port) const { return rack.output(id, port).channelCount; }
    bool high(std::uint32_t id, std::size_t port, std::size_t channel = 0) const { return value(id, port, channel) >= 1.0f; }

    // One sample per entry, stepping first.
    std::vector<float> trace(std::uint32_t id, std::size_t port, std::size_t samples, std::size_t channel = 0)
    {
        std::vector<float> out;
        out.reserve(samples);
        for (std::size_t i = 0; i < samples; ++i)
        {
            step();
            out.push_back(value(id, port, channel));
        }
        return out;
    }
    // Source high for one sample (stepped), then low.
    void tick(std::uint32_t id, float volts = 5.0f)
    {
        set(id, volts);
        step();
        set(id, 0.0f);
    }
    float display(std::uint32_t id) const { return engine.moduleDisplayValue(id); }

    static int risingEdges(const std::vector<float>& values)
    {
        int edges = 0;
        float previous = 0.0f;
        for (float v : values)
        {
            edges += v >= 1.0f && previous < 1.0f ? 1 : 0;
            previous = v;
        }
        return edges;
    }
    static int highCount(const std::vector<float>& values)
    {
        int count = 0;
        for (float v : values)
            count += v >= 1.0f ? 1 : 0;
        return count;
    }
};

// xorshift32 from a module's add-time seed, for predicting a module's random stream.
inline std::uint32_t seedFor(std::uint32_t moduleId) { return 0x9E3779B9u ^ (moduleId * 0x85EBCA6Bu); }
inline std::uint32_t xorshift(std::uint32_t& x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

} // namespace kelto::morva::test
