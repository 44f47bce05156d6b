// Test rig for MATRIX SEQUENCER: one sequencer (id 10) with POLARIZER voltage sources on its clock,
// reset, run and transpose inputs when asked, direct access to its engine bank, host-locked
// positioning (the host song position sets tick and phase exactly) and one-sample stepping.
#pragma once

#include "engine/RackEngine.h"
#include "modules/sequencer/MatrixSequencerState.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace kelto::morva::test
{

class SequencerRig : public ::testing::Test
{
public:
    static constexpr std::uint32_t seq = 10;
    static constexpr std::uint32_t clockSource = 1, resetSource = 2, runSource = 3, transposeSource = 4;

    // The sources sit in slots before the sequencer, so it reads their value of the same sample.
    explicit SequencerRig(double rate = 48000.0) : rack(rate)
    {
        for (std::uint32_t id : { clockSource, resetSource, runSource, transposeSource })
            rack.add(id, ModuleType::attenuverter);
        rack.add(seq, ModuleType::matrixSequencer);
    }

    RackHarness rack;
    RackEngine& engine = rack.engine();
    std::uint32_t nextCable = 1;

    ModuleSlot& slot() { return engine.slot(engine.findModuleSlot(seq)); }
    MatrixSequencerState& state() { return slot().state<MatrixSequencerState>(); }
    SequencerBank& bank() { return engine.bank(slot().bankIndex); }
    SequencerPattern& pattern(std::size_t p = 0) { return bank().patterns[p]; }
    // Pattern 0 read without the writable access that counts as an edit.
    const SequencerPattern& playingPattern() const
    {
        const RackEngine& e = engine;
        return e.bank(e.slot(e.findModuleSlot(seq)).bankIndex).patterns[0];
    }
    // An empty pattern: no gates, default steps and tracks.
    void clearPattern(std::size_t p = 0) { bank().patterns[p] = SequencerPattern {}; }

    void param(std::uint8_t index, float value) { rack.setParameter(seq, index, value); }
    // Source `id` (a POLARIZER whose output is its offset parameter) patched into `input`.
    std::uint32_t source(std::uint32_t id, std::uint8_t input, float volts = 0.0f)
    {
        rack.setParameter(id, 1, volts);
        const std::uint32_t cable = nextCable++;
        rack.connect(cable, id, 0, seq, input);
        return cable;
    }
    void set(std::uint32_t id, float volts) { rack.setParameter(id, 1, volts); }

    void step(std::size_t samples = 1)
    {
        for (std::size_t i = 0; i < samples; ++i)
            rack.renderBlock(1);
    }
    void run(std::size_t samples)
    {
        for (; samples >= 64; samples -= 64)
            rack.renderBlock(64);
        step(samples);
    }
    // One high sample on a source (stepped), then low.
    void pulse(std::uint32_t id)
    {
        set(id, 5.0f);
        step();
        set(id, 0.0f);
    }

    // Host-locked positioning: clock mode host, transport playing at tick position x.
    void hostLock() { param(matrix::pClockMode, 1.0f); }
    void at(double x, bool playing = true)
    {
        rack.transport(120.0, playing, x / 4.0, true);
        step();
    }

    float out(std::size_t port, std::size_t channel = 0) const { return rack.output(seq, port).values[channel]; }
    int channels(std::size_t port) const { return rack.output(seq, port).channelCount; }
    float gate(std::size_t track) const { return out(matrix::outGate + track); }
    float pitch(std::size_t track) const { return out(matrix::outPitch + track); }
    float velocity(std::size_t track) const { return out(matrix::outVelocity, track); }
    float lane(std::size_t l) const { return out(matrix::outMod + l); }
    std::uint32_t playhead(std::size_t track) const { return engine.sequencerPlayhead(seq, track); }
    std::uint64_t tick() { return slot().sequencerTick; }
    double phase() { return slot().sequencerTickPhase; }
    float display() const { return engine.moduleDisplayValue(seq); }
};

inline float volts(int note) { return static_cast<float>(note - 60) / 12.0f; }

} // namespace kelto::morva::test
