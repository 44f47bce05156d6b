// The built VST3 bundle loaded through JUCE's own VST3 hosting, as a host loads it, and the host's
// side of a call made from a thread of its own.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace kelto::morva::test
{

struct HostPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

// A new instance of the bundle, or null.
inline std::unique_ptr<juce::AudioPluginInstance> loadHostedBundle(double rate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, MORVA_VST3_BUNDLE);
    if (types.size() != 1)
        return nullptr;
    juce::String error;
    return format.createInstanceFromDescription(*types[0], rate, blockSize, error);
}

// Runs a call on a host thread that is not the message thread. The host side of JUCE's VST3
// hosting locks the message manager for state calls, so the message loop runs meanwhile.
template <typename Call>
void onHostThread(Call&& call)
{
    std::atomic<bool> done { false };
    std::thread host([&] {
        call();
        done.store(true);
    });
    while (!done.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    host.join();
}

} // namespace kelto::morva::test
