// Patches, grain banks and comparisons shared by the plug-in state tests.
#pragma once

#include "plugin/MorvaProcessor.h"
#include "plugin/PluginStateTree.h"
#include "plugin/patch/PatchSnapshot.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <vector>

namespace kelto::morva::state_test
{

// A well-formed grain-bank record: mono (29,707 words) or stereo (32,717 words).
inline std::vector<std::uint32_t> grainBank(bool mono, std::uint32_t fill)
{
    const std::uint32_t time = mono ? 1u : 0u;
    const std::uint32_t s = mono ? 118784u : 65408u;
    const std::size_t n = mono ? 29707u : 32717u;
    std::vector<std::uint32_t> w(n, fill);
    w[0] = 0x4B434742u;
    w[1] = 0x00010000u + time;
    w[2] = static_cast<std::uint32_t>(n - 4);
    w[3] = 0;
    w[4] = 0x74617473u;
    w[5] = 12;
    w[6] = 100;
    w[7] = mono ? 0xdeadbeefu : 200u;
    w[8] = time;
    w[9] = 0x66667562u;
    w[10] = s;
    if (!mono)
    {
        w[11 + s / 4] = 0x66667562u;
        w[12 + s / 4] = s;
    }
    return w;
}

// One patch with every node kind: guide, workshop (lock, macro with target, scene with value),
// modules with samples, a sequencer bank and a grain bank, host controls and cables.
inline PatchSnapshot everyNodeKindPatch()
{
    PatchSnapshot p;
    p.columns = 96;
    p.rows = 3;
    p.nextModuleId = 4000000000u;
    p.nextCableId = 7;
    p.guide.title = "Glass Harbour \xc3\xa9t\xc3\xa9";
    p.guide.route = "VCO into VCF";
    p.guide.tips = { "Turn the cutoff", "", "Play low" };
    p.guide.seed = 0x1f2e3d4c5b6a7988ull;
    p.guide.inspired = true;
    p.guide.selfPlaying = false;

    p.workshop.a = 0;
    p.workshop.b = 2;
    p.workshop.enabled = true;
    p.workshop.cv = 3999999999u;
    p.workshop.port = 2;
    p.workshop.depth = 0.75f;
    p.workshop.locks = { 11, 12 };
    p.workshop.macros[1].name = "Bright";
    p.workshop.macros[1].targets.push_back({ 11, ModuleType::matrixSequencer, 3, 0.125f, 0.875f, 2.0f });
    p.workshop.macros[4].name = "Empty macro";
    p.workshop.scenes[2].name = "Calm";
    p.workshop.scenes[2].macros = { 0.5f, 0, 0, 0, 0, 0, 0, 1.0f };
    p.workshop.scenes[2].values.push_back({ 12, ModuleType::grainCitadel, 5, 0.3f });

    ModulePlacement sequencer {};
    sequencer.id = 11;
    sequencer.type = ModuleType::matrixSequencer;
    sequencer.xHp = 4;
    sequencer.row = 0;
    for (std::size_t i = 0; i < moduleSpec(sequencer.type).parameters.size(); ++i)
        sequencer.parameters[i] = moduleSpec(sequencer.type).parameters[i].defaultValue;
    SequencerBank bank = makeDefaultSequencerBank();
    bank.chainLength = 3;
    bank.chainMutes[0] = 0x0102;
    bank.patterns[1].steps[2][3].timingOffset = -45;
    sequencer.sequencer = std::make_shared<const SequencerBank>(bank);
    sequencer.samples[5].location = "/tmp/kick.wav";
    sequencer.samples[5].hash = std::string(64, 'a');
    sequencer.samples[5].name = "kick";
    sequencer.samples[5].frames = 44100;
    sequencer.samples[5].sampleRate = 44100;
    sequencer.samples[5].channels = 2;
    p.modules.push_back(sequencer);

    ModulePlacement citadel {};
    citadel.id = 12;
    citadel.type = ModuleType::grainCitadel;
    citadel.xHp = -2;
    citadel.row = 1;
    for (std::size_t i = 0; i < 32; ++i)
        citadel.parameters[i] = 0.03125f * static_cast<float>(i);
    GrainBankArray banks;
    banks[1] = grainBank(true, 0x01020304u);
    citadel.grainBanks = std::make_shared<const GrainBankArray>(banks);
    p.modules.push_back(citadel);

    ModulePlacement multiple {};
    multiple.id = 4000000000u;
    multiple.type = ModuleType::multiple;
    p.modules.push_back(multiple);

    p.hostControls[0] = { 11, ModuleType::matrixSequencer, 2, true, 0.25f, 5 };
    p.hostControls[9] = { 0, ModuleType::midiCv, 0, false, 0.5f, 1 };
    p.hostControls[63] = { 0, ModuleType::midiCv, 0, true, 0.0f, 1 };

    p.cables.push_back({ 1, 11, 0, 12, 1, 3 });
    p.cables.push_back({ 4000000001u, 12, 2, 11, 0, 9 });
    return p;
}

inline juce::MemoryBlock stateBytes(const juce::ValueTree& tree)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out(bytes, false);
        tree.writeToStream(out);
    }
    return bytes;
}

// Two snapshots hold the same patch when their state bytes agree and the fields the tree does not
// carry (binding generations) are ignored; the bytes carry every other field.
inline bool samePatch(const PatchSnapshot& a, const PatchSnapshot& b)
{
    return writePluginStateBytes(a) == writePluginStateBytes(b);
}

// Runs the processor for some blocks of 64 silent frames without MIDI.
inline void render(MorvaProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
    }
}

} // namespace kelto::morva::state_test

namespace kelto::morva::state_test
{
// A folder of this test tree (golden bytes, fuzz corpus): found from the source path, the working
// folder or the executable's ancestors.
inline juce::File sourceTreeFolder(const char* relative)
{
    const juce::String here(__FILE__);
    if (juce::File::isAbsolutePath(here))
    {
        const juce::File root = juce::File(here).getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
        if (root.getChildFile(relative).isDirectory())
            return root.getChildFile(relative);
    }
    juce::File dir = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getParentDirectory();
    for (int i = 0; i < 6 && dir.exists(); ++i, dir = dir.getParentDirectory())
        if (dir.getChildFile(relative).isDirectory())
            return dir.getChildFile(relative);
    return juce::File::getCurrentWorkingDirectory().getChildFile(relative);
}
} // namespace kelto::morva::state_test
