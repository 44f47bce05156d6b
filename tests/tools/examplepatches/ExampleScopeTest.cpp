// An example that shows a SCOPE plays, bit for bit, as the same patch without it: the scope captures
// frames (the meters are on, as with the editor open; its screen made short and free running, so
// that it captures many within the render) and changes nothing that is heard. The patch without it
// holds only the types that were there before the scope.
#include "plugin/MorvaProcessor.h"
#include "tools/examplepatches/ExamplePatches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kelto::morva;
using namespace kelto::morva::examples;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int renderBlocks = 200; // 2.1 s

bool isScope(const ModulePlacement& module) { return module.type == ModuleType::scope; }

PatchSnapshot withFastScopes(PatchSnapshot patch)
{
    for (auto& module : patch.modules)
        if (isScope(module))
        {
            module.parameters[0] = 0.002f; // TIME
            module.parameters[6] = 0.0f;   // free running
        }
    return patch;
}

PatchSnapshot withoutScopes(PatchSnapshot patch)
{
    std::vector<std::uint32_t> scopes;
    for (const auto& module : patch.modules)
        if (isScope(module))
            scopes.push_back(module.id);
    const auto touchesScope = [&scopes](const CablePlacement& c) {
        return std::find(scopes.begin(), scopes.end(), c.source) != scopes.end()
               || std::find(scopes.begin(), scopes.end(), c.target) != scopes.end();
    };
    std::erase_if(patch.cables, touchesScope);
    std::erase_if(patch.modules, isScope);
    return patch;
}

// Both channels of every block, a held chord played from the first.
std::vector<float> rendered(MorvaProcessor& processor, const PatchSnapshot& patch)
{
    processor.prepareToPlay(sampleRate, blockSize);
    processor.applyPatchSnapshot(patch, GraphUpdateKind::fullReplacement, false);
    processor.engine->setMetering(true);
    std::vector<float> out;
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (int block = 0; block < renderBlocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            for (const int note : { 48, 55, 60, 64 })
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), 0);
        buffer.clear();
        processor.processBlock(buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.insert(out.end(), buffer.getReadPointer(channel), buffer.getReadPointer(channel) + blockSize);
    }
    return out;
}
} // namespace

TEST(ExampleScope, AnExampleShowingAScopePlaysTheBitsOfItsPatchWithoutIt)
{
    int shown = 0;
    for (const ExamplePatch& example : examplePatches())
    {
        const auto scope = std::find_if(example.patch.modules.begin(), example.patch.modules.end(), isScope);
        if (scope == example.patch.modules.end())
            continue;
        SCOPED_TRACE(std::string(example.fileName));
        ++shown;
        MorvaProcessor with, without;
        const auto heard = rendered(with, withFastScopes(example.patch));
        EXPECT_GT(with.engine->scopeFrame(scope->id).value_or(ScopeFrame {}).number, 100u) << "the scope captured";
        EXPECT_TRUE(heard == rendered(without, withoutScopes(example.patch)));
        EXPECT_GT(*std::max_element(heard.begin(), heard.end()), 0.01f) << "the example is heard";
    }
    EXPECT_GE(shown, 1) << "at least one example shows a scope";
}
