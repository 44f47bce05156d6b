/*
 * Maps host program numbers to installed examples. Lookups above index 0 go through example(),
 * whose first call fills two parallel lists that later calls only read.
 */
#include "plugin/ExamplePrograms.h"

#include "plugin/ExampleFolder.h"

namespace kelto::morva
{

std::optional<std::size_t> ExamplePrograms::example(int index)
{
    std::call_once(listed, [this] {
        for (const ExamplePatchEntry& entry : examplePatchEntries(installedExamplesFolder()))
        {
            files.push_back(entry.file);
            names.push_back(entry.name);
        }
    });
    // With 3 files, programs 1 to 3 give positions 0 to 2, while 0 and 4 give none.
    if (index < 1 || static_cast<std::size_t>(index) > files.size())
        return std::nullopt;
    return static_cast<std::size_t>(index - 1);
}

// example(0) yields no position; it is called to fill the lists before their size is read.
int ExamplePrograms::count()
{
    (void) example(0);
    return 1 + static_cast<int>(files.size());
}

juce::String ExamplePrograms::name(int index)
{
    if (index == 0)
        return currentRackProgramName;
    const auto position = example(index);
    return position ? names[*position] : juce::String();
}

std::optional<juce::File> ExamplePrograms::file(int index)
{
    const auto position = example(index);
    return position ? std::optional<juce::File>(files[*position]) : std::nullopt;
}

} // namespace kelto::morva
