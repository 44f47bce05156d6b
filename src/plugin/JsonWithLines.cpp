/*
 * Feeds text through nlohmann's event parser so that each value lands in the document together
 * with the line it was read on. The iterators count lines as the parser consumes characters, and
 * LineRecorder reads that count through a reference whenever an event arrives. It keeps a stack of
 * the open containers, which gives both the place to insert the next value and its path. A refusal
 * writes one sentence to error and returns false, which stops the parser.
 */
#include "plugin/JsonWithLines.h"

#include <iterator>
#include <vector>

namespace kelto::morva
{

namespace
{

using Json = nlohmann::ordered_json;

// A character iterator that counts the lines it passes. `line` is the line of the character last
// passed, which ends the token the parser has just read (numbers end on the character after them).
struct LineCountingIterator
{
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The counters are pointers because the parser copies its iterators: every copy must advance
    // the same two counts, which therefore have to outlive the parse.
    const char* at = nullptr;
    int* nextLine = nullptr; // line of the character at `at`
    int* line = nullptr;

    reference operator*() const { return *at; }
    LineCountingIterator& operator++()
    {
        *line = *nextLine;
        // A newline still belongs to the line it ends. In "5\n" the number ends on the newline,
        // yet is recorded on the line of the 5.
        if (*at == '\n')
            ++*nextLine;
        ++at;
        return *this;
    }
    LineCountingIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const LineCountingIterator& other) const { return at == other.at; }
    bool operator!=(const LineCountingIterator& other) const { return at != other.at; }
};

// Builds the document from the parser's events, with the path and line of each value.
class LineRecorder : public nlohmann::json_sax<Json>
{
public:
    LineRecorder(JsonWithLines& into, const int& currentLine, std::size_t longestString)
        : document(into), line(currentLine), stringLimit(longestString)
    {
    }

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool value) override { return put(Json(value)); }
    bool number_integer(number_integer_t value) override { return put(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(Json(value)); }
    bool string(string_t& value) override
    {
        if (value.size() > stringLimit)
        {
            // Returning false from an event ends the parse without a call to parse_error, so the
            // message has to be set here. A string of exactly stringLimit bytes passes.
            document.error = "Line " + std::to_string(line) + ": the text of " + describe(nextPath())
                             + " is longer than any patch needs (" + std::to_string(value.size()) + " bytes).";
            return false;
        }
        return put(Json(std::move(value)));
    }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool key(string_t& name) override
    {
        pendingKey = name;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& exception) override
    {
        // The library's text opens with its exception id and position; cutting after the first ":
        // " leaves the reason, and our own line number replaces the position.
        std::string reason = exception.what();
        if (const auto colon = reason.find(": "); colon != std::string::npos)
            reason = reason.substr(colon + 2);
        document.error = "Line " + std::to_string(line) + " is not valid JSON: " + reason + ".";
        return false;
    }

private:
    // The pointers stay valid although containers reallocate as they grow: only the innermost open
    // container receives values, and nothing on the stack lies inside its elements.
    struct Open
    {
        Json* value;
        std::string path;
    };

    static std::string describe(const std::string& path) { return path.empty() ? "the patch" : path; }

    // Path of the value about to be inserted, so it must be asked for before insert(): an array's
    // present size is the next index. With two elements in "modules" the next one is "modules[2]",
    // and its key "type" gives "modules[2].type". The root's path is empty.
    std::string nextPath() const
    {
        if (stack.empty())
            return {};
        const auto& parent = stack.back();
        if (parent.value->is_array())
            return parent.path + "[" + std::to_string(parent.value->size()) + "]";
        return parent.path.empty() ? pendingKey : parent.path + "." + pendingKey;
    }

    Json* insert(Json value)
    {
        if (stack.empty())
        {
            document.root = std::move(value);
            return &document.root;
        }
        auto& parent = *stack.back().value;
        if (parent.is_array())
        {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        // A repeated key finds its existing slot, so the last value wins, as does its line in
        // put() and open().
        auto& slot = parent[pendingKey];
        slot = std::move(value);
        return &slot;
    }

    bool put(Json value)
    {
        document.lines[nextPath()] = line;
        insert(std::move(value));
        return true;
    }

    bool open(Json value)
    {
        // Taken before the insertion changes the array size, and before keys inside this container
        // overwrite pendingKey. The recorded line is that of the opening bracket.
        const auto path = nextPath();
        document.lines[path] = line;
        stack.push_back({ insert(std::move(value)), path });
        return true;
    }

    bool close()
    {
        stack.pop_back();
        return true;
    }

    JsonWithLines& document;
    const int& line;
    std::size_t stringLimit;
    std::vector<Open> stack;
    std::string pendingKey;
};

} // namespace

int JsonWithLines::lineOf(const std::string& path) const
{
    for (auto probe = path;;)
    {
        if (const auto found = lines.find(probe); found != lines.end())
            return found->second;
        // Cuts one step at a time: "modules[2].parameters.cutoff" tries "modules[2].parameters",
        // then "modules[2]", then "modules". The cut removes the separator too, so each probe has
        // the form nextPath() builds.
        const auto cut = probe.find_last_of(".[");
        if (cut == std::string::npos)
            return 1;
        probe.resize(cut);
    }
}

JsonWithLines parseJsonWithLines(std::string_view text, std::size_t stringLimit)
{
    JsonWithLines document;
    int nextLine = 1;
    int line = 1;
    LineRecorder recorder(document, line, stringLimit);
    const LineCountingIterator first { text.data(), &nextLine, &line };
    const LineCountingIterator last { text.data() + text.size(), &nextLine, &line };
    try
    {
        // The general message only fills in where the recorder stopped the parse without giving a
        // reason; a more exact one is kept.
        if (!Json::sax_parse(first, last, &recorder) && document.error.empty())
            document.error = "The patch text could not be read.";
    }
    catch (const std::exception&)
    {
        document.error = "The patch text could not be read.";
    }
    // A failed parse leaves the values read so far in root; clearing them keeps a caller from
    // taking half a patch for a whole one.
    if (!document.error.empty())
        document.root = nullptr;
    return document;
}

} // namespace kelto::morva
