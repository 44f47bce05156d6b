#include "engine/catalog/reference/ReferenceText.h"

#include "engine/catalog/reference/ModuleNotes.h"
#include "engine/catalog/reference/ChannelTexts.h"

#include <charconv>

namespace kelto::morva::reference
{
namespace
{

constexpr std::string_view introduction =
    "# Module reference\n"
    "\n"
    "Every module type of the rack: its family, its width, its ports and its parameters, what it does and\n"
    "how it is typically patched. Generated from the module catalog by `scripts/module-reference.sh`;\n"
    "do not edit by hand.\n"
    "\n"
    "Every cable carries up to 16 channels, in volts. In the port tables, an input marked *poly* decides\n"
    "how many channels (voices) the module runs: the most channels among its poly inputs. A *mono* input\n"
    "does not change the number of voices (where other inputs bring more, it may still be read per\n"
    "voice); *mixed down* inputs are summed into one. A *first channel* input takes only the first\n"
    "channel of what arrives, so of a polyphonic signal it hears one voice: sum the voices before it\n"
    "(build them apart and add them in a QUAD MIX) or give it one voice. A *displayed* input's channels\n"
    "are each drawn on the module's screen. An output marked *poly* carries\n"
    "as many channels as the module runs voices (\"from\" names the inputs it follows when they are not\n"
    "all of them); *mono* outputs carry one channel. Channel counts are those of the default settings.\n";

// Shortest text that reads back as the same float, without an exponent.
std::string number(float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed);
    std::string s(text, result.ptr);
    return s == "-0" ? "0" : s;
}

std::string withUnit(float value, std::string_view unit)
{
    std::string s = number(value);
    if (!unit.empty())
        s.append(" ").append(unit);
    return s;
}

// A catalog text inside a table cell: vertical bars escaped.
std::string cell(std::string_view text)
{
    std::string s;
    for (const char c : text)
    {
        if (c == '|')
            s += '\\';
        s += c;
    }
    return s;
}

std::string portsTable(const ModuleSpec& spec)
{
    if (spec.ports.empty())
        return "No ports.\n";
    std::string s = "| Port | Direction | Signal | Channels |\n| --- | --- | --- | --- |\n";
    for (const auto& port : spec.ports)
        s.append("| ")
            .append(cell(port.label))
            .append(port.direction == portDirectionInput ? " | in | " : " | out | ")
            .append(signalKindName(port.kind))
            .append(" | ")
            .append(channelText(spec.type, port))
            .append(" |\n");
    return s;
}

std::string parametersTable(const ModuleSpec& spec)
{
    if (spec.parameters.empty())
        return "No parameters.\n";
    std::string s = "| Parameter | Range | Default | Scale |\n| --- | --- | --- | --- |\n";
    for (const auto& p : spec.parameters)
        s.append("| ")
            .append(cell(p.label))
            .append(" | ")
            .append(number(p.minimum))
            .append("–")
            .append(withUnit(p.maximum, p.unit))
            .append(" | ")
            .append(withUnit(p.defaultValue, p.unit))
            .append(p.logarithmic != 0 && p.minimum > 0.0f ? " | log |\n" : " | linear |\n");
    return s;
}

std::string contents()
{
    std::string s = "## Contents\n";
    for (const auto category : moduleCategories())
    {
        s.append("\n**").append(category).append("**:");
        bool first = true;
        for (const auto& spec : moduleCatalog())
            if (spec.category == category)
            {
                s.append(first ? " " : ", ").append("[").append(spec.name).append("](#").append(spec.id).append(")");
                first = false;
            }
        s.append("\n");
    }
    return s;
}

} // namespace

std::string facePicturePath(ModuleType type)
{
    return "faces/" + std::string(moduleSpec(type).id) + ".png";
}

std::string moduleReferenceSection(ModuleType type)
{
    const ModuleSpec& spec = moduleSpec(type);
    std::string s;
    s.append("\n<a id=\"").append(spec.id).append("\"></a>\n\n### ").append(spec.name).append("\n\n");
    s.append("![").append(spec.name).append("](").append(facePicturePath(spec.type)).append(")\n\n");
    s.append("*").append(spec.description).append("* — ").append(spec.category).append(", ")
        .append(std::to_string(spec.widthHp)).append(" HP, type ")
        .append(std::to_string(static_cast<int>(spec.type))).append(" (`").append(spec.id).append("`).\n\n");
    s.append(moduleNotes(spec.type)).append("\n\n");
    s.append(portsTable(spec)).append("\n").append(parametersTable(spec));
    return s;
}

std::string moduleReferenceMarkdown()
{
    std::string s(introduction);
    s.append("\n").append(contents());
    for (const auto category : moduleCategories())
    {
        s.append("\n## ").append(category).append("\n");
        for (const auto& spec : moduleCatalog())
            if (spec.category == category)
                s.append(moduleReferenceSection(spec.type));
    }
    return s;
}

} // namespace kelto::morva::reference
