// The sameness oracle of the engine: a rack rendered in blocks (in runs of samples where it can)
// against the same rack run one sample a block, sample by sample. Both must give the same bits: the
// host output at every sample and, at every block end, every module's knobs and outputs (and the state
// and reading of the types with run forms) and the morph position, while MIDI (notes, sustain, clock, bend, pressure, a learned controller)
// arrives, the morph and a macro move the parameters every 16th sample, and patch edits and graph
// hand-overs fall between blocks. Meters are left out: they decay once per block, by design.
#pragma once

#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "modules/ModuleRun.h"
#include "modules/coverage/TestSignalRig.h"
#include "support/Fnv.h"
#include "support/RackHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelto::morva::test
{


inline constexpr double oracleRate = 48000.0;
inline constexpr std::array<std::size_t, 3> blockSizes { 37, 64, 512 };
// Two blocks and a part of one, of each size.
inline constexpr std::size_t renderedSamples(std::size_t blockSize)
{
    return 2 * blockSize + 53;
}
inline constexpr std::uint8_t learnedController = 21;


// What the rack holds after a sample: every occupied slot's knobs, outputs and channel records (field
// by field: a record's padding holds no value), the state and reading of the types with run forms,
// the morph position and the engine's per-sample state.
inline std::uint64_t rackDigest(const RackEngine& engine)
{
    Fnv d;
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        const ModuleSlot& slot = engine.slot(s);
        if (slot.active != 1)
            continue;
        d.value(s);
        d.value(slot.parameters);
        d.value(slot.randomState);
        // The state and reading as bytes for the types whose processing runs differ in (they keep
        // no padding that a copy could fill from the stack); the others' show in their outputs.
        if (moduleRunForm(slot.type).run != nullptr)
        {
            d.bytes(slot.typeState.bytes, sizeof slot.typeState.bytes);
            d.bytes(slot.readingFields.bytes, sizeof slot.readingFields.bytes);
        }
        for (const ChannelState& channel : slot.channels)
        {
            d.value(channel.level);
            d.value(channel.smoothed);
            d.value(channel.stage);
        }
        for (const PolySignal& output : engine.currentOutputs(s))
        {
            d.value(output.channelCount);
            d.bytes(output.values.data(), output.channelCount * sizeof(float));
        }
    }
    d.value(engine.morphPosition());
    // The engine's own per-sample state: MIDI, transport, the host input, the performance counter.
    const MidiState& midi = engine.midiState();
    d.value(midi.samplesSinceClock);
    d.value(midi.clockPeriod);
    d.value(midi.tick);
    d.value(engine.songPosition());
    d.value(engine.hostInputLeft());
    d.value(engine.performanceCounter());
    return d.hash;
}

// The MIDI of one sample. Dense: something at every sample, so that events fall at every offset of
// every block size. Sparse: an event every few dozen samples, at offsets that still vary, so that runs
// of samples form between them.
inline std::vector<RackMidiEvent> eventsAt(std::size_t sample, bool dense)
{
    std::vector<RackMidiEvent> events;
    const auto send = [&](RackMidiEventKind kind, std::uint8_t number, float value) {
        events.push_back(RackMidiEvent { 0, static_cast<std::uint8_t>(kind), number, value, 0 });
    };
    const float wave = 0.5f + 0.5f * std::sin(0.013f * static_cast<float>(sample));
    if (sample == 0)
        send(RackMidiEventKind::Start, 0, 0.0f);
    if (sample % (dense ? 20 : 83) == 0)
        send(RackMidiEventKind::Clock, 0, 0.0f);
    const std::size_t every = dense ? 1 : 29;
    if (sample % every == 0)
        switch (sample / every % 5)
        {
            case 0: send(RackMidiEventKind::ControlChange, learnedController, wave); break;
            case 1: send(RackMidiEventKind::PitchBend, 0, 2.0f * wave - 1.0f); break;
            case 2: send(RackMidiEventKind::ChannelPressure, 0, wave); break;
            case 3: send(RackMidiEventKind::ControlChange, 1, 1.0f - wave); break;
            default: break;
        }
    // A note comes and goes; the sustain pedal holds some of its releases.
    if (sample % 89 == 7)
        send(RackMidiEventKind::NoteOn, static_cast<std::uint8_t>(60 + sample % 12), 0.8f);
    if (sample % 89 == 51)
        send(RackMidiEventKind::NoteOff, static_cast<std::uint8_t>(60 + (sample - 44) % 12), 0.0f);
    if (sample % 241 == 120)
        send(RackMidiEventKind::ControlChange, 64, sample % 482 == 120 ? 1.0f : 0.0f);
    return events;
}

// The rack as it stands published as an edit, with a learned controller on `learned`'s first
// parameter, a scene morph over its second and a macro over its third.
inline void publishPerformance(RackHarness& rack, std::uint32_t learned, float morph)
{
    RackEngine& engine = rack.engine();
    RackGraphState& graph = freshGraph(engine);
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (const ModuleSlot& slot = std::as_const(engine).slot(s); slot.active == 1)
            addRecord(graph, slot.moduleId, slot.type).parameters = slot.parameters;
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (const CableRecord& cable = engine.cable(c); cable.active == 1)
            addCableRecord(graph, cable.cableId, std::as_const(engine).slot(cable.sourceSlot).moduleId,
                                 cable.sourceOutput, std::as_const(engine).slot(cable.destinationSlot).moduleId,
                                 cable.destinationInput);
    const ModuleType type = std::as_const(engine).slot(engine.findModuleSlot(learned)).type;
    MidiLearnTable& learn = graph.midiLearn;
    learn.entries[learn.count++] =
        MidiLearnEntry { learned, type, MidiLearnBinding { 0, learnedController, 0, MidiLearnScale::linear } };
    PerformanceGraph& performance = graph.performance;
    performance.morphEnabled = 1;
    performance.morphSourceModuleId = rigSlowLfo;
    performance.morphSourcePort = 0;
    performance.morphDepth = 0.5f;
    graph.hostControls[55].binding.value = morph;
    performance.sceneRecords[performance.sceneRecordCount++] =
        PerformanceGraphRecord { learned, type, 1, 255, 0.1f, 0.9f };
    performance.sceneBMacros[0] = 1.0f;
    performance.targets[performance.targetCount++] =
        PerformanceGraphTarget { learned, type, 2, 0.2f, 0.8f, 1.5f, 0, 255 };
    engine.publishGraphUpdate(GraphUpdateKind::edit);
}

// A rack under test: how it is built, the module its performance drives, and the edits made
// between blocks at a given sample.
struct RackCase
{
    std::string name;
    bool denseMidi = true;
    std::function<void(RackHarness&)> build;
    std::uint32_t performed = 0;
    std::function<void(RackHarness&, int edit)> edit;
};

// Every occupied slot's output meters.
inline std::uint64_t meterDigest(const RackEngine& engine)
{
    Fnv d;
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (const ModuleSlot& slot = engine.slot(s); slot.active == 1)
            for (std::size_t port = 0; port < modulePortCount; ++port)
                d.value(engine.outputActivity(slot.moduleId, port));
    return d.hash;
}

struct Rendering
{
    std::vector<std::uint64_t> host; // the host output's bits, left then right
    std::map<std::size_t, std::uint64_t> digests; // by the sample count at a block end
    std::map<std::size_t, std::uint64_t> meters;
    std::size_t samplesInRuns = 0;
};

// Renders `samples` of the rack in blocks of `blockSize`, in runs where it can when `runs`; the edits
// fall before the samples of `editSamples`, which are block starts. Digests are kept at the block
// ends that `digestAt` names.
inline Rendering render(const RackCase& rackCase, std::size_t blockSize, bool runs, std::size_t samples,
                        const std::vector<std::size_t>& editSamples, const std::function<bool(std::size_t)>& digestAt)
{
    RackHarness rack(oracleRate);
    rack.engine().useRuns(runs);
    rackCase.build(rack);
    publishPerformance(rack, rackCase.performed, 0.25f);
    feedRigTransport(rack, samples, oracleRate);
    Rendering r;
    for (std::size_t done = 0; done < samples;)
    {
        for (std::size_t e = 0; e < editSamples.size(); ++e)
            if (editSamples[e] == done)
                rackCase.edit(rack, static_cast<int>(e));
        const std::size_t n = std::min(blockSize, samples - done);
        for (std::size_t i = 0; i < n; ++i)
            for (RackMidiEvent event : eventsAt(done + i, rackCase.denseMidi))
            {
                event.sampleOffset = static_cast<std::int32_t>(i);
                rack.midi(event);
            }
        rack.renderBlock(n);
        r.samplesInRuns += rack.engine().samplesInRunsLastBlock();
        for (std::size_t i = 0; i < n; ++i)
            r.host.push_back(std::uint64_t { std::bit_cast<std::uint32_t>(rack.blockLeft(n)[i]) } << 32
                             | std::bit_cast<std::uint32_t>(rack.blockRight(n)[i]));
        done += n;
        if (digestAt(done))
        {
            r.digests[done] = rackDigest(rack.engine());
            r.meters[done] = meterDigest(rack.engine());
        }
    }
    return r;
}

// Whether two renderings give the same host output and, where `subject` kept digests, the same rack
// (and meters, when `withMeters`); a failure names the rendering.
inline void expectSameRendering(const Rendering& reference, const Rendering& subject, bool withMeters,
                                const std::string& what)
{
    ASSERT_EQ(reference.host.size(), subject.host.size()) << what;
    const auto [differs, _] = std::mismatch(reference.host.begin(), reference.host.end(), subject.host.begin());
    EXPECT_EQ(differs, reference.host.end())
        << what << ": the host output differs first at sample " << (differs - reference.host.begin());
    for (const auto& [done, digest] : subject.digests)
        if (reference.digests.at(done) != digest || (withMeters && reference.meters.at(done) != subject.meters.at(done)))
        {
            ADD_FAILURE() << what << ": the rack " << (withMeters ? "or its meters " : "") << "differs after sample " << done;
            break;
        }
}

// The rack in each block size against the per-sample reference, with the edits at the second and
// third block starts of that size; a rack that ran in runs also against the same blocks sample by
// sample, meters included. Returns how many samples of the blocks ran in runs.
inline std::size_t expectSameAsPerSample(const RackCase& rackCase)
{
    std::size_t samplesInRuns = 0;
    for (const std::size_t blockSize : blockSizes)
    {
        const std::size_t samples = renderedSamples(blockSize);
        const std::vector<std::size_t> edits { blockSize, 2 * blockSize };
        const auto every = [](std::size_t) { return true; };
        const Rendering blocks = render(rackCase, blockSize, true, samples, edits, every);
        samplesInRuns += blocks.samplesInRuns;
        const Rendering reference = render(rackCase, 1, false, samples, edits, [&blocks](std::size_t done) {
            return blocks.digests.contains(done);
        });
        const std::string what = rackCase.name + ", blocks of " + std::to_string(blockSize);
        expectSameRendering(reference, blocks, false, what);
        if (blocks.samplesInRuns != 0)
            expectSameRendering(render(rackCase, blockSize, false, samples, edits, every), blocks, true,
                                what + " in runs");
    }
    return samplesInRuns;
}

// The first catalog port of a type in a direction, if it has one.
inline std::optional<std::uint8_t> firstPort(ModuleType type, std::uint8_t direction)
{
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == direction)
            return static_cast<std::uint8_t>(port.index);
    return std::nullopt;
}

// A module's first knob turned to 70 % of its range.
inline void turnFirstKnob(RackHarness& rack, const ModuleSlot& slot)
{
    const auto parameters = moduleSpec(slot.type).parameters;
    if (!parameters.empty())
        rack.setParameter(slot.moduleId, 0, 0.7f * parameters[0].maximum + 0.3f * parameters[0].minimum);
}

} // namespace kelto::morva::test
