// A prepared processor with a MATRIX SEQUENCER in its patch, a listener that counts what the host
// hears, and helpers to render a block and read the plug-in state bytes.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"
#include "support/DefaultPlacement.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace history_test
{
using namespace kelto::morva;

// The constructor adds its two modules under these ids, so tests can look them up in any snapshot.
inline constexpr std::uint32_t sequencerId = 9;
inline constexpr std::uint32_t looseVcoId = 10;

// Tallies callbacks by parameter index, so a test can tell which Rack Control moved as well as how
// often.
struct HostListener : juce::AudioProcessorListener
{
    std::array<int, 64> gestureBegins {};
    std::array<int, 64> gestureEnds {};
    std::array<int, 64> valueChanges {};
    int stateChanges = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
    {
        // An index outside the 64 counters is dropped, since it would write past the array.
        if (index >= 0 && index < 64)
            ++valueChanges[static_cast<std::size_t>(index)];
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        // Other kinds of change, such as latency or parameter info, are left out. The property
        // test reads a rise in this counter as the sign that an edit was recorded.
        if (details.nonParameterStateChanged)
            ++stateChanges;
    }
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override
    {
        ++gestureBegins[static_cast<std::size_t>(index)];
    }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override
    {
        ++gestureEnds[static_cast<std::size_t>(index)];
    }
    int totalBegins() const
    {
        int n = 0;
        for (int b : gestureBegins)
            n += b;
        return n;
    }
    int totalEnds() const
    {
        int n = 0;
        for (int e : gestureEnds)
            n += e;
        return n;
    }
    void reset()
    {
        gestureBegins = {};
        gestureEnds = {};
        valueChanges = {};
        stateChanges = 0;
    }
};

inline ModulePlacement placement(std::uint32_t id, ModuleType type, int xHp, int row)
{
    ModulePlacement m = test_support::defaultPlacement(id, type, xHp, row);
    PatchModel::normaliseSequencer(m);
    return m;
}

// A prepared processor (sample rate 48 kHz, one block rendered) with the listener attached.
class Rig
{
public:
    Rig()
    {
        // The extended patch is applied before prepareToPlay and the first block, and the listener
        // is attached last. Nothing the setup announces is counted, so each test starts with all
        // counters at zero.
        PatchSnapshot s = p.model.snapshot();
        s.rows = 3;
        s.modules.push_back(placement(sequencerId, ModuleType::matrixSequencer, 0, 2));
        s.modules.push_back(placement(looseVcoId, ModuleType::vco, 60, 2));
        p.applyPatchSnapshot(std::move(s), GraphUpdateKind::fullReplacement, false);
        p.prepareToPlay(48000.0, 64);
        render();
        p.addListener(&host);
    }
    // The host member is destroyed before p, so the processor must drop its pointer to it here.
    ~Rig() { p.removeListener(&host); }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    void render()
    {
        // Two channels of 64 frames, the block size given to prepareToPlay.
        juce::AudioBuffer<float> buffer(2, 64);
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock(buffer, midi);
    }

    std::string stateBytes() const
    {
        const juce::MemoryBlock bytes = writePluginStateBytes(p.patchSnapshot());
        // The size is passed explicitly because the bytes may contain zeros, which would otherwise
        // cut the string short.
        return std::string(static_cast<const char*>(bytes.getData()), bytes.getSize());
    }

    const ModuleSlot* engineModuleOf(std::uint32_t id) const
    {
        const std::uint32_t slot = p.engine->findModuleSlot(id);
        return slot == noSlot ? nullptr : &p.engine->slot(slot);
    }

    // Fills the command ring with commands the engine ignores.
    void fillCommandRing()
    {
        PatchCommand junk {};
        junk.kind = 200;
        while (p.engine->enqueue(junk))
        {
        }
    }
    // Like fillCommandRing, this stops at the first refused command, so no block should be
    // rendered at the same time.
    void fillPatternRing()
    {
        SequencerPatternCommand junk {};
        junk.moduleId = 0;
        while (p.engine->enqueueSequencerPattern(junk))
        {
        }
    }

    MorvaProcessor p;
    HostListener host;
};

// GoogleTest builds a new Rig for each TEST_F, so no history carries over between tests.
class HistoryFixture : public ::testing::Test, public Rig
{
};

} // namespace history_test
