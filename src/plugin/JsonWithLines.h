// Parses JSON text into a document that remembers the line of every value, so that a reader can
// name the line of a field it refuses. Message thread (or any thread but the audio thread).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace kelto::morva
{

struct JsonWithLines
{
    nlohmann::ordered_json root;
    std::map<std::string, int> lines; // field path ("modules[2].parameters.cutoff") → its line
    std::string error;                // empty when the text parsed, else one sentence

    // The line of a field, or of the nearest enclosing field that has one (1 when none has).
    int lineOf(const std::string& path) const;
};

// Parses text; a string longer than stringLimit bytes stops the parse with an error naming its
// line and field. Never throws.
JsonWithLines parseJsonWithLines(std::string_view text, std::size_t stringLimit);

} // namespace kelto::morva
