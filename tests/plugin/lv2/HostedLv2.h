// The built LV2 bundle loaded through JUCE's own LV2 hosting, as a host loads it, beside the built
// VST3; the plug-in's own state bytes inside each format's host state.
#pragma once

#include "plugin/hosting/HostedBundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace kelto::morva::test
{

// JUCE's LV2 hosting that sees the built bundle's folder and the system's folders, but no
// ~/.lv2: an installed copy of the same URI, found first, would stand in for the built bundle.
class BuiltLv2Host
{
public:
    BuiltLv2Host()
    {
        const char* home = std::getenv("HOME");
        const std::string saved = home != nullptr ? home : "";
        ::setenv("HOME", emptyHome.getFile().getFullPathName().toRawUTF8(), 1);
        format = std::make_unique<juce::LV2PluginFormat>();
        if (home != nullptr)
            ::setenv("HOME", saved.c_str(), 1);
        else
            ::unsetenv("HOME");
        const juce::File bundleFolder = juce::File(MORVA_LV2_BUNDLE).getParentDirectory();
        format->searchPathsForPlugins(juce::FileSearchPath(bundleFolder.getFullPathName()), false, false);
        format->findAllTypesForFile(types, MORVA_LV2_URI);
    }

    int typeCount() const { return types.size(); }
    const juce::PluginDescription& description() const { return *types[0]; }

    // A new instance of the bundle, or null.
    std::unique_ptr<juce::AudioPluginInstance> load(double rate, int blockSize)
    {
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        return format->createInstanceFromDescription(*types[0], rate, blockSize, error);
    }

private:
    juce::TemporaryFile emptyHome;
    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

using RackControls = std::array<juce::AudioProcessorParameter*, 64>;

// The rack controls by name: JUCE's LV2 host lists the plug-in's enabled port ("Bypass") first.
inline RackControls rackControlsOf(juce::AudioPluginInstance& instance)
{
    RackControls found {};
    for (auto* p : instance.getParameters())
        for (std::size_t i = 0; i < found.size(); ++i)
            if (p->getName(100) == "Rack Control " + juce::String(static_cast<int>(i) + 1).paddedLeft('0', 2))
                found[i] = p;
    return found;
}

// JUCE's VST3 client follows the plug-in's bytes with data of its own: a zero word, a tree, that
// tree's size and the text "JUCEPrivateData".
inline juce::MemoryBlock withoutVst3PrivateData(const juce::MemoryBlock& component)
{
    const juce::String magic = "JUCEPrivateData";
    const auto magicSize = static_cast<std::size_t>(magic.length());
    const auto* bytes = static_cast<const char*>(component.getData());
    const std::size_t size = component.getSize();
    if (size < magicSize + 2 * sizeof(juce::int64) || juce::String(bytes + size - magicSize, magicSize) != magic)
        return component;
    juce::int64 treeSize = 0;
    std::memcpy(&treeSize, bytes + size - magicSize - sizeof treeSize, sizeof treeSize);
    const std::size_t trailer = magicSize + 2 * sizeof(juce::int64) + static_cast<std::size_t>(treeSize);
    return trailer <= size ? juce::MemoryBlock(bytes, size - trailer) : component;
}

// The plug-in's bytes in JUCE's VST3 host state: its own XML holding the component's state as
// base64 text.
inline std::optional<juce::MemoryBlock> vst3PluginBytes(const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    const juce::XmlElement* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || !bytes.fromBase64Encoding(component->getAllSubText()))
        return std::nullopt;
    return withoutVst3PrivateData(bytes);
}

inline juce::MemoryBlock vst3HostState(const juce::MemoryBlock& pluginBytes)
{
    juce::XmlElement wrapper("VST3PluginState");
    wrapper.createNewChildElement("IComponent")->addTextElement(pluginBytes.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary(wrapper, state);
    return state;
}

// JUCE's LV2 host state: a Turtle text whose state-string property holds the plug-in's bytes in
// JUCE's base64 form.
inline juce::String lv2StateStringKey()
{
    return juce::String(MORVA_LV2_URI) + ":StateString> \"";
}

inline std::optional<juce::MemoryBlock> lv2PluginBytes(const juce::MemoryBlock& hostState)
{
    const juce::String text = hostState.toString();
    const int start = text.indexOf(lv2StateStringKey());
    if (start < 0)
        return std::nullopt;
    const int from = start + lv2StateStringKey().length();
    const int to = text.indexOfChar(from, '"');
    juce::MemoryBlock bytes;
    if (to < 0 || !bytes.fromBase64Encoding(text.substring(from, to)))
        return std::nullopt;
    return bytes;
}

// The host state `shape` (one the LV2 host saved) with the plug-in's bytes replaced.
inline juce::MemoryBlock lv2HostState(const juce::MemoryBlock& shape, const juce::MemoryBlock& pluginBytes)
{
    const juce::String text = shape.toString();
    const int from = text.indexOf(lv2StateStringKey()) + lv2StateStringKey().length();
    const int to = text.indexOfChar(from, '"');
    const juce::String replaced = text.substring(0, from) + pluginBytes.toBase64Encoding() + text.substring(to);
    return juce::MemoryBlock(replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

} // namespace kelto::morva::test
