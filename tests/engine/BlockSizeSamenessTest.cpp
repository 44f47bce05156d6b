// A block of one sample runs every module one sample at a time in slot order: the per-sample
// reference. A rack rendered in longer blocks must give its bits: the host output at every sample and,
// at every block end, every module's outputs, state and reading and the morph position, while MIDI
// (notes, sustain, clock, bend, pressure, a learned controller) arrives at every offset, the morph and
// a macro move the parameters every 16th sample, and patch edits and graph hand-overs fall between
// blocks. Every type runs on its own in the test-signal rig with a cable from itself, and the stress
// rack (every sounding type, cables forwards, backwards, to themselves and stacked) at 1 and 16 voices.
// Meters are left out: they decay once per block, by design.
#include "engine/HandoverFixture.h"
#include "engine/RackEngine.h"
#include "modules/coverage/StressRack.h"
#include "modules/coverage/TestSignalRig.h"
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

namespace kelto::morva
{
namespace
{

constexpr double sampleRate = 48000.0;
constexpr std::array<std::size_t, 3> blockSizes { 37, 64, 512 };
// Two blocks and a part of one, of each size.
constexpr std::size_t renderedSamples(std::size_t blockSize)
{
    return 2 * blockSize + 53;
}
constexpr std::uint8_t learnedController = 21;

// FNV-1a over 64-bit words, then the tail bytes.
struct Digest
{
    std::uint64_t value = 14695981039346656037ull;

    void add(const void* data, std::size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
    template <typename T>
    void addValue(const T& v)
    {
        add(&v, sizeof v);
    }
};

// A module's state, where a word that points into the state itself counts as its offset: a state
// may keep a pointer to a part of itself, and two racks hold their states at other addresses.
void addState(Digest& d, const ModuleStateStorage& state)
{
    const auto base = reinterpret_cast<std::uintptr_t>(state.bytes);
    for (std::size_t at = 0; at < sizeof state.bytes; at += sizeof(std::uintptr_t))
    {
        std::uintptr_t word = 0;
        std::memcpy(&word, state.bytes + at, sizeof word);
        if (word >= base && word < base + sizeof state.bytes)
            word -= base;
        d.addValue(word);
    }
}

// What the rack holds after a sample: every occupied slot's outputs, state, reading and channel
// records, and the morph position.
std::uint64_t rackDigest(const RackEngine& engine)
{
    Digest d;
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        const ModuleSlot& slot = engine.slot(s);
        if (slot.active != 1)
            continue;
        d.addValue(s);
        d.addValue(slot.parameters);
        d.addValue(slot.randomState);
        addState(d, slot.typeState);
        // SIDEBAND WEAVE's reading holds block maxima, by design.
        if (slot.type != ModuleType::sidebandWeave)
            d.add(slot.readingFields.bytes, sizeof slot.readingFields.bytes);
        for (const ChannelState& channel : slot.channels)
            d.addValue(channel);
        for (const PolySignal& output : engine.currentOutputs(s))
        {
            d.addValue(output.channelCount);
            d.add(output.values.data(), output.channelCount * sizeof(float));
        }
    }
    d.addValue(engine.morphPosition());
    return d.value;
}

// The MIDI of one sample: something at every sample, so that events fall at every offset of every
// block size.
std::vector<RackMidiEvent> eventsAt(std::size_t sample)
{
    std::vector<RackMidiEvent> events;
    const auto send = [&](RackMidiEventKind kind, std::uint8_t number, float value) {
        events.push_back(RackMidiEvent { 0, static_cast<std::uint8_t>(kind), number, value, 0 });
    };
    const float wave = 0.5f + 0.5f * std::sin(0.013f * static_cast<float>(sample));
    if (sample == 0)
        send(RackMidiEventKind::Start, 0, 0.0f);
    if (sample % 20 == 0)
        send(RackMidiEventKind::Clock, 0, 0.0f);
    switch (sample % 5)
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
void publishPerformance(test::RackHarness& rack, std::uint32_t learned, float morph)
{
    RackEngine& engine = rack.engine();
    RackGraphState& graph = test::freshGraph(engine);
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (const ModuleSlot& slot = std::as_const(engine).slot(s); slot.active == 1)
            test::addRecord(graph, slot.moduleId, slot.type).parameters = slot.parameters;
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (const CableRecord& cable = engine.cable(c); cable.active == 1)
            test::addCableRecord(graph, cable.cableId, std::as_const(engine).slot(cable.sourceSlot).moduleId,
                                 cable.sourceOutput, std::as_const(engine).slot(cable.destinationSlot).moduleId,
                                 cable.destinationInput);
    const ModuleType type = std::as_const(engine).slot(engine.findModuleSlot(learned)).type;
    MidiLearnTable& learn = graph.midiLearn;
    learn.entries[learn.count++] =
        MidiLearnEntry { learned, type, MidiLearnBinding { 0, learnedController, 0, MidiLearnScale::linear } };
    PerformanceGraph& performance = graph.performance;
    performance.morphEnabled = 1;
    performance.morphSourceModuleId = test::rigSlowLfo;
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
    std::function<void(test::RackHarness&)> build;
    std::uint32_t performed = 0;
    std::function<void(test::RackHarness&, int edit)> edit;
};

struct Rendering
{
    std::vector<std::uint64_t> host; // the host output's bits, left then right
    std::map<std::size_t, std::uint64_t> digests; // by the sample count at a block end
};

// Renders `samples` of the rack in blocks of `blockSize`; the edits fall before the samples of
// `editSamples`, which are block starts. Digests are kept at the block ends that `digestAt` names.
Rendering render(const RackCase& rackCase, std::size_t blockSize, std::size_t samples,
                 const std::vector<std::size_t>& editSamples, const std::function<bool(std::size_t)>& digestAt)
{
    test::RackHarness rack(sampleRate);
    rackCase.build(rack);
    publishPerformance(rack, rackCase.performed, 0.25f);
    test::feedRigTransport(rack, samples, sampleRate);
    Rendering r;
    for (std::size_t done = 0; done < samples;)
    {
        for (std::size_t e = 0; e < editSamples.size(); ++e)
            if (editSamples[e] == done)
                rackCase.edit(rack, static_cast<int>(e));
        const std::size_t n = std::min(blockSize, samples - done);
        for (std::size_t i = 0; i < n; ++i)
            for (RackMidiEvent event : eventsAt(done + i))
            {
                event.sampleOffset = static_cast<std::int32_t>(i);
                rack.midi(event);
            }
        rack.renderBlock(n);
        for (std::size_t i = 0; i < n; ++i)
            r.host.push_back(std::uint64_t { std::bit_cast<std::uint32_t>(rack.blockLeft(n)[i]) } << 32
                             | std::bit_cast<std::uint32_t>(rack.blockRight(n)[i]));
        done += n;
        if (digestAt(done))
            r.digests[done] = rackDigest(rack.engine());
    }
    return r;
}

// The rack in each block size against the per-sample reference, with the edits at the second and
// third block starts of that size.
void expectSameAsPerSample(const RackCase& rackCase)
{
    for (const std::size_t blockSize : blockSizes)
    {
        const std::size_t samples = renderedSamples(blockSize);
        const std::vector<std::size_t> edits { blockSize, 2 * blockSize };
        const Rendering blocks = render(rackCase, blockSize, samples, edits, [](std::size_t) { return true; });
        const Rendering reference = render(rackCase, 1, samples, edits, [&blocks](std::size_t done) {
            return blocks.digests.contains(done);
        });
        const auto [differs, _] = std::mismatch(reference.host.begin(), reference.host.end(), blocks.host.begin());
        EXPECT_EQ(differs, reference.host.end()) << rackCase.name << ", blocks of " << blockSize
                                                 << ": the host output differs first at sample "
                                                 << (differs - reference.host.begin());
        for (const auto& [done, digest] : blocks.digests)
            if (reference.digests.at(done) != digest)
            {
                ADD_FAILURE() << rackCase.name << ", blocks of " << blockSize << ": the rack differs after sample " << done;
                break;
            }
    }
}

constexpr std::uint32_t moduleId = test::rigFirstFreeId;
constexpr std::uint32_t sinkId = test::rigFirstFreeId + 1;

// The first catalog port of a type in a direction, if it has one.
std::optional<std::uint8_t> firstPort(ModuleType type, std::uint8_t direction)
{
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == direction)
            return static_cast<std::uint8_t>(port.index);
    return std::nullopt;
}

// A module's first knob turned to 70 % of its range.
void turnFirstKnob(test::RackHarness& rack, const ModuleSlot& slot)
{
    const auto parameters = moduleSpec(slot.type).parameters;
    if (!parameters.empty())
        rack.setParameter(slot.moduleId, 0, 0.7f * parameters[0].maximum + 0.3f * parameters[0].minimum);
}

// A type in the rig, heard through a MAIN OUTPUT, with a cable from its first output into its first
// input (stacked on the rig's cable there).
RackCase typeCase(const ModuleSpec& spec, int channels)
{
    RackCase c;
    c.name = std::string(spec.name) + " x" + std::to_string(channels);
    c.performed = moduleId;
    c.build = [&spec, channels](test::RackHarness& rack) {
        std::uint32_t cableId = 1;
        test::buildSignalRig(rack, channels, cableId);
        rack.add(moduleId, spec.type);
        test::patchFromRig(rack, moduleId, spec.type, cableId);
        rack.add(sinkId, ModuleType::audioOutput);
        const auto output = firstPort(spec.type, portDirectionOutput);
        const auto input = firstPort(spec.type, portDirectionInput);
        if (output)
            rack.connect(cableId++, moduleId, *output, sinkId, 0);
        if (output && input)
            rack.connect(cableId++, moduleId, *output, moduleId, *input);
    };
    c.edit = [](test::RackHarness& rack, int edit) {
        if (edit == 0)
            turnFirstKnob(rack, rack.engine().slot(rack.engine().findModuleSlot(moduleId)));
        else
            publishPerformance(rack, moduleId, 0.75f);
    };
    return c;
}

TEST(BlockSizeSameness, EveryTypeInBlocksGivesTheBitsOfOneSampleAtATime)
{
    for (const ModuleSpec& spec : moduleCatalog())
        for (const int channels : { 1, 16 })
            expectSameAsPerSample(typeCase(spec, channels));
}

// The stress rack: 60 modules of every sounding type, 256 cables among them. The edits turn the
// first knob of every module, then join a cable backwards and publish the performance anew.
constexpr std::uint32_t stressLate = test::rigFirstFreeId + 40;
constexpr std::uint32_t stressEarly = test::rigFirstFreeId + 5;

RackCase stressCase(const std::vector<ModuleType>& types, int channels)
{
    RackCase c;
    c.name = "the stress rack x" + std::to_string(channels);
    c.performed = test::rigFirstFreeId + 4;
    c.build = [&types, channels](test::RackHarness& rack) { test::buildStressRack(rack, types, channels); };
    c.edit = [](test::RackHarness& rack, int edit) {
        RackEngine& engine = rack.engine();
        if (edit == 0)
        {
            for (std::size_t s = 0; s < rackSlotCount; ++s)
                if (const ModuleSlot& slot = engine.slot(s); slot.active == 1)
                    turnFirstKnob(rack, slot);
            return;
        }
        const auto output = firstPort(engine.slot(engine.findModuleSlot(stressLate)).type, portDirectionOutput);
        const auto input = firstPort(engine.slot(engine.findModuleSlot(stressEarly)).type, portDirectionInput);
        if (output && input)
            rack.connect(1000, stressLate, *output, stressEarly, *input);
        publishPerformance(rack, test::rigFirstFreeId + 9, 0.6f);
    };
    return c;
}

TEST(BlockSizeSameness, TheStressRackInBlocksGivesTheBitsOfOneSampleAtATime)
{
    const std::vector<ModuleType> types = test::soundingTypes();
    for (const int channels : { 1, 16 })
    {
        const RackCase rackCase = stressCase(types, channels);
        // The rack holds every shape of patch: cables forwards, backwards and into themselves, inputs
        // fed by several cables.
        test::RackHarness rack(sampleRate);
        rackCase.build(rack);
        std::size_t forwards = 0, backwards = 0, selves = 0;
        std::map<std::pair<std::size_t, std::size_t>, int> into;
        for (std::size_t k = 0; k < rackCableCount; ++k)
            if (const CableRecord& cable = rack.engine().cable(k); cable.active == 1)
            {
                forwards += cable.sourceSlot < cable.destinationSlot;
                backwards += cable.sourceSlot > cable.destinationSlot;
                selves += cable.sourceSlot == cable.destinationSlot;
                ++into[{ cable.destinationSlot, cable.destinationInput }];
            }
        const auto stacked = std::count_if(into.begin(), into.end(), [](const auto& input) { return input.second > 1; });
        ASSERT_TRUE(forwards > 0 && backwards > 0 && selves > 0 && stacked > 0)
            << forwards << " " << backwards << " " << selves << " " << stacked;
        expectSameAsPerSample(rackCase);
    }
}

} // namespace
} // namespace kelto::morva
