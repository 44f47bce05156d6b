// The host's programs: "Current Rack" (the rack as it is) first, then the installed example patches
// by title. Listed once, on first use: a host keeps the count it was given.
#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <optional>
#include <vector>

namespace kelto::morva
{

inline constexpr const char* currentRackProgramName = "Current Rack";

class ExamplePrograms
{
public:
    int count();
    // The program's name; empty for an index out of range.
    juce::String name(int index);
    // The example file program index loads; none for "Current Rack" and for indices out of range.
    std::optional<juce::File> file(int index);

private:
    // Lists the examples on the first call; the position of program index in the lists, or none.
    std::optional<std::size_t> example(int index);

    std::once_flag listed;
    std::vector<juce::File> files;
    std::vector<juce::String> names;
};

} // namespace kelto::morva
