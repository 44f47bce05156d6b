#include "plugin/ExampleFolder.h"

#include "plugin/platform/BinaryLocation.h"

namespace kelto::morva
{

juce::File installedExamplesFolder()
{
    const std::string binary = platform::binaryHoldingThisCode();
    return binary.empty() ? juce::File() : juce::File(binary).getSiblingFile("examples");
}

} // namespace kelto::morva
