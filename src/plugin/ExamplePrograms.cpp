#include "plugin/ExamplePrograms.h"

namespace kelto::morva
{

const ExamplePatchEntry* ExamplePrograms::example(int index)
{
    std::call_once(listed, [this] { examples = examplePatchEntries(installedExamplesFolder()); });
    const bool listedIndex = index >= 1 && static_cast<std::size_t>(index) <= examples.size();
    return listedIndex ? &examples[static_cast<std::size_t>(index - 1)] : nullptr;
}

int ExamplePrograms::count()
{
    (void) example(0);
    return 1 + static_cast<int>(examples.size());
}

juce::String ExamplePrograms::name(int index)
{
    if (index == 0)
        return currentRackProgramName;
    const ExamplePatchEntry* entry = example(index);
    return entry != nullptr ? entry->name : juce::String();
}

std::optional<juce::File> ExamplePrograms::file(int index)
{
    const ExamplePatchEntry* entry = example(index);
    return entry != nullptr ? std::optional<juce::File>(entry->file) : std::nullopt;
}

} // namespace kelto::morva
