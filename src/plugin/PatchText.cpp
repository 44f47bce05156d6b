/*
 * Turns the plug-in state tree into readable JSON text and reads such text back into a tree of the
 * same shape. Writing maps the tree to an ordered JSON document, with module types, parameters and
 * ports given by their catalogue ids, and the Writer class then lays that document out. Reading
 * parses the text, and TreeReader turns the ids back into numbers, stopping at the first refused
 * field with a sentence for the user. Both directions follow the childGroups table, where modules
 * stand before cables because a port id can be resolved only once the type of its module is known.
 * The save function takes its tree from the processor's state bytes and hands the finished text to
 * replaceFileWith.
 */
#include "plugin/PatchText.h"

#include "engine/catalog/ModuleCatalog.h"
#include "plugin/JsonWithLines.h"
#include "plugin/MorvaProcessor.h"
#include "plugin/PatchFile.h"
#include "plugin/PluginStateTree.h"

#include <array>
#include <charconv>
#include <cmath>
#include <map>

namespace kelto::morva
{

namespace
{

using Json = nlohmann::ordered_json;

// TreeReader::read compares this literally, so changing it makes the texts already saved under it
// unreadable.
constexpr const char* formatName = "Kelto Redivad Morva patch";
// A build reads texts numbered up to its own value. Raising it makes builds that still hold the
// lower number refuse the new texts.
constexpr int textVersion = 1;
constexpr std::size_t stringLimit = 1u << 20; // the longest Base64 value a patch holds is 175 KB
// Written by nodeObject and matched by plainNode and typedChild, as is nodeKey below; the two
// directions share these constants so that they cannot drift apart.
constexpr const char* childrenKey = "children";
constexpr const char* nodeKey = "node";

// The root's children as the text names them, in the order the tree keeps them.
struct ChildGroup
{
    const char* type;
    const char* key;
    // True writes an array, present even when it is empty. False writes the first child of the
    // type as a single object and leaves the key out when there is none.
    bool list;
    Json (*write)(const juce::ValueTree&); // null for cables, which need the module types
};

// Makes an owned string from a catalogue view, for building JSON values and for joining into
// sentences.
std::string name(std::string_view view) { return std::string(view); }

// ---- Values ----

// A double the tree holds as a float's value reads as that float's shortest digits, others as the
// double's; a whole value keeps ".0" so that it reads back as a number with a fraction.
std::string decimalText(double value)
{
    // JSON has no spelling for NaN or infinity, so both are written as 0.0.
    if (!std::isfinite(value))
        value = 0.0;
    std::array<char, 64> buffer {};
    const auto asFloat = static_cast<float>(value);
    // The float 0.1 held in a double is 0.10000000149011612. It survives the trip to float and
    // back, so the float overload writes "0.1", which still gives the same float when narrowed
    // after reading. A double that a float cannot hold exactly keeps the digits of the double.
    const auto result = static_cast<double>(asFloat) == value
                            ? std::to_chars(buffer.data(), buffer.data() + buffer.size(), asFloat)
                            : std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    // 440 becomes "440.0", while "0.5" and "1e+20" already read as fractions and stay as they are.
    // Without the suffix, TreeReader::property would store a whole-valued double as an integer.
    if (text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// Maps a tree property to the JSON kind that TreeReader::property maps back. Both integer widths
// become a 64-bit number, and binary data is wrapped in an object so that the reader can tell it
// from ordinary text. What is left, an unset value included, goes through toString.
Json valueOf(const juce::var& value)
{
    if (value.isBool())
        return Json(static_cast<bool>(value));
    if (value.isInt() || value.isInt64())
        return Json(static_cast<std::int64_t>(static_cast<juce::int64>(value)));
    if (value.isDouble())
        return Json(static_cast<double>(value));
    if (const auto* block = value.getBinaryData())
        return Json::object({ { "base64", block->toBase64Encoding().toStdString() } });
    // The binary test has to come before this line, because a block that reached it would be
    // written through toString and not as Base64.
    return Json(value.toString().toStdString());
}

// ---- Writing: fixed layout, two spaces of indent, one module to a block ----

// An object that fits on a line of this width stays on one line (a module always opens its block);
// others open a line per member.
constexpr std::size_t lineWidth = 120;

// Lays out a JSON value by recursion: write chooses the form, and writeMembers and writeItems call
// it again one level deeper. The result gathers in text, and the caller adds the final line break.
class Writer
{
public:
    std::string text;

    void write(const Json& value, int depth)
    {
        if (value.is_object() && !value.empty())
        {
            // An object with a "parameters" member is a module and skips the one-line form however
            // short it is. For others the length of the object's own text plus its indent decides:
            // at depth 2 the indent is 4, so 116 characters still fit and 117 open a block.
            const auto compact = value.contains("parameters") ? std::nullopt : oneLine(value);
            if (compact && compact->size() + static_cast<std::size_t>(2 * depth) <= lineWidth)
                text += *compact;
            else
                writeMembers(value, depth);
        }
        else if (value.is_array() && !value.empty())
            writeItems(value, depth);
        else
            text += scalar(value);
    }

private:
    static std::string scalar(const Json& value)
    {
        // dump would print a float's value with the digits of the double, so fractions go through
        // decimalText.
        if (value.is_number_float())
            return decimalText(value.get<double>());
        // The replace handler puts a substitute character in place of bytes that are not valid
        // UTF-8; the default handler would throw and end the save. Empty objects and arrays also
        // arrive here and come out as "{}" and "[]".
        return value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    // The object on one line, or nothing when it holds a list.
    static std::optional<std::string> oneLine(const Json& value)
    {
        // A list with items has no one-line form. The empty result passes up through the enclosing
        // calls, so an object with such a list at any depth below it opens a block.
        if (value.is_array())
            return value.empty() ? std::optional<std::string>("[]") : std::nullopt;
        if (!value.is_object())
            return scalar(value);
        if (value.empty())
            return "{}";
        std::string line = "{ ";
        for (const auto& [key, member] : value.items())
        {
            const auto inner = oneLine(member);
            if (!inner)
                return std::nullopt;
            // The line starts as the two characters "{ ", so a length above 2 means that a member
            // is already there and a comma is due.
            line += (line.size() > 2 ? ", " : "") + Json(key).dump() + ": " + *inner;
        }
        return line + " }";
    }

    void indent(int depth) { text.append(static_cast<std::size_t>(2 * depth), ' '); }

    void writeMembers(const Json& value, int depth)
    {
        text += "{\n";
        std::size_t left = value.size();
        for (const auto& [key, member] : value.items())
        {
            indent(depth + 1);
            text += Json(key).dump() + ": ";
            write(member, depth + 1);
            // left counts the members still to come, this one included. The last one brings it to
            // 0 and gets no comma, since JSON allows none before the closing brace.
            text += --left > 0 ? ",\n" : "\n";
        }
        indent(depth);
        text += "}";
    }

    void writeItems(const Json& value, int depth)
    {
        text += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            indent(depth + 1);
            write(value[i], depth + 1);
            text += i + 1 < value.size() ? ",\n" : "\n";
        }
        indent(depth);
        text += "]";
    }
};

// ---- Tree to text ----

std::optional<ModuleType> typeOfNumber(const juce::var& value)
{
    if (!(value.isInt() || value.isInt64()))
        return std::nullopt;
    const auto number = static_cast<juce::int64>(value);
    // The range is checked before the cast, so the enum never holds a number outside the
    // catalogue. With no result, namedTarget and moduleObject keep the stored number of the type.
    if (number < 0 || number >= static_cast<juce::int64>(moduleTypeCount))
        return std::nullopt;
    return static_cast<ModuleType>(number);
}

// Direction and index must both match, so an output's index is looked up among outputs alone. A
// null result makes cableEnd write the bare number.
const PortSpec* portAt(ModuleType type, std::uint8_t direction, juce::int64 index)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == direction && port.index == index)
            return &port;
    return nullptr;
}

// A parameter's id when the index is one of the type's, else the number.
Json parameterName(std::optional<ModuleType> type, const juce::var& index)
{
    if (type && (index.isInt() || index.isInt64()))
    {
        const auto number = static_cast<juce::int64>(index);
        const auto parameters = moduleSpec(*type).parameters;
        // The test against zero comes before the cast to size_t, which would turn a negative index
        // into a huge one.
        if (number >= 0 && number < static_cast<juce::int64>(parameters.size()))
            return name(parameters[static_cast<std::size_t>(number)].id);
    }
    return valueOf(index);
}

using ChildMapper = Json (*)(const juce::ValueTree&);

// Properties in the tree's order, then the children (each through mapChild, or as plain nodes that
// carry their type under "node").
Json nodeObject(const juce::ValueTree& node, bool withType, ChildMapper mapChild = nullptr)
{
    Json object = Json::object();
    if (withType)
        object[nodeKey] = node.getType().toString().toStdString();
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto property = node.getPropertyName(i);
        object[property.toString().toStdString()] = valueOf(node.getProperty(property));
    }
    if (node.getNumChildren() > 0)
    {
        Json children = Json::array();
        // Without a mapper the children go through nodeObject again with their type attached, so
        // whole subtrees are written. With a mapper, the mapper decides how deeper levels are
        // handled.
        for (const auto& child : node)
            children.push_back(mapChild != nullptr ? mapChild(child) : nodeObject(child, true));
        object[childrenKey] = std::move(children);
    }
    return object;
}

// Host controls and workshop targets name their module type and parameter.
Json namedTarget(const juce::ValueTree& node, bool withType)
{
    // The node is first written in full with its raw numbers, then type and parameter are
    // overwritten. The ordered JSON keeps an existing key in its place, so the order of the
    // properties stays that of the tree.
    Json object = nodeObject(node, withType);
    const auto type = typeOfNumber(node.getProperty("type"));
    if (type && object.contains("type"))
        object["type"] = name(moduleSpec(*type).id);
    // When the type is not known the parameter stays a number too, because an id means something
    // only within its module type.
    if (object.contains("parameter"))
        object["parameter"] = parameterName(type, node.getProperty("parameter"));
    return object;
}

Json workshopChild(const juce::ValueTree& node)
{
    if (node.hasType("TARGET") || node.hasType("VALUE"))
        return namedTarget(node, true);
    // Passes itself as the mapper, so TARGET and VALUE nodes are found at any depth beneath the
    // other nodes.
    return nodeObject(node, true, workshopChild);
}

// These three write children of the root or of a module without "node", since the key they are
// stored under already tells their type.
Json hostControlObject(const juce::ValueTree& node) { return namedTarget(node, false); }
Json workshopObject(const juce::ValueTree& node) { return nodeObject(node, false, workshopChild); }
Json plainObject(const juce::ValueTree& node) { return nodeObject(node, false); }

Json moduleObject(const juce::ValueTree& node)
{
    const auto type = typeOfNumber(node.getProperty("type"));
    Json object = Json::object();
    Json parameters = Json::object();
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto property = node.getPropertyName(i);
        const auto key = property.toString().toStdString();
        const auto& value = node.getProperty(property);
        // A number in p properties and in "type" means a position in the catalogue; writing the id
        // instead lets a reader of the text recognise it. The property "p3", for example, is
        // stored under the id of the parameter at index 3.
        if (key == "type" && type)
            object["type"] = name(moduleSpec(*type).id);
        else if (key.size() > 1 && key[0] == 'p' && std::isdigit(static_cast<unsigned char>(key[1])))
            parameters[parameterName(type, std::stoi(key.substr(1))).get<std::string>()] = valueOf(value);
        else if (const auto* block = value.getBinaryData())
            object[key] = block->toBase64Encoding().toStdString();
        else
            object[key] = valueOf(value);
    }
    // Added even when empty, because this member is what makes the Writer open a block for the
    // module.
    object["parameters"] = std::move(parameters);
    Json samples = Json::array(), bindings = Json::array();
    for (const auto& child : node)
    {
        if (child.hasType("SAMPLE_ASSET"))
            samples.push_back(plainObject(child));
        else
        {
            // Children that are not SAMPLE_ASSET are taken as MIDI bindings. The raw parameter
            // number written by plainObject is then replaced by the id from the module's type.
            Json binding = plainObject(child);
            binding["parameter"] = parameterName(type, child.getProperty("parameter"));
            bindings.push_back(std::move(binding));
        }
    }
    if (!samples.empty())
        object["samples"] = std::move(samples);
    if (!bindings.empty())
        object["midiBindings"] = std::move(bindings);
    return object;
}

// Writes one end as a module id and a port. The port is named when the module's type is in types
// and has such a port; otherwise its index is written, a form the reader also accepts.
Json cableEnd(const juce::ValueTree& cable, const char* moduleKey, const char* portKey, std::uint8_t direction,
              const std::map<juce::int64, ModuleType>& types)
{
    const auto module = static_cast<juce::int64>(cable.getProperty(moduleKey));
    const auto index = static_cast<juce::int64>(cable.getProperty(portKey));
    Json end = Json::object({ { "module", module } });
    const auto found = types.find(module);
    const PortSpec* port = found != types.end() ? portAt(found->second, direction, index) : nullptr;
    end["port"] = port != nullptr ? Json(name(port->id)) : Json(index);
    return end;
}

// Picks out four properties and nests the two ends, where the tree keeps source, sourcePort,
// target and targetPort side by side. A property added to cables must be added here and in
// readCable.
Json cableObject(const juce::ValueTree& node, const std::map<juce::int64, ModuleType>& types)
{
    return Json::object({ { "id", valueOf(node.getProperty("id")) },
                          { "from", cableEnd(node, "source", "sourcePort", portDirectionOutput, types) },
                          { "to", cableEnd(node, "target", "targetPort", portDirectionInput, types) },
                          { "colour", valueOf(node.getProperty("colour")) } });
}

// The order counts when reading too: TreeReader goes through this table and not through the text,
// so cables find their modules even when the text lists cables first. A null writer is allowed for
// CABLE alone, which patchTextOfTree handles itself; another null entry would be called.
const std::array<ChildGroup, 6> childGroups { {
    { "PATCH_GUIDE", "guide", false, plainObject },
    { "WORKSHOP", "workshop", false, workshopObject },
    { "MODULE", "modules", true, moduleObject },
    { "HOST_CONTROL", "hostControls", true, hostControlObject },
    { "RACK_CONTROL_MIDI_BINDING", "rackControlMidiBindings", true, plainObject },
    { "CABLE", "cables", true, nullptr },
} };

} // namespace

// Puts format and version first, then the root's properties, then the child groups in table order.
std::string patchTextOfTree(const juce::ValueTree& tree)
{
    Json root = Json::object({ { "format", formatName }, { "version", textVersion } });
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto property = tree.getPropertyName(i);
        root[property.toString().toStdString()] = valueOf(tree.getProperty(property));
    }
    // Gathered in a pass of its own before any group is written, because cableObject needs the
    // types of both its modules.
    std::map<juce::int64, ModuleType> types;
    for (const auto& child : tree)
        if (child.hasType("MODULE"))
            if (const auto type = typeOfNumber(child.getProperty("type")))
                types[static_cast<juce::int64>(child.getProperty("id"))] = *type;
    for (const auto& group : childGroups)
    {
        Json list = Json::array();
        for (const auto& child : tree)
        {
            if (!child.hasType(group.type))
                continue;
            // The string_view makes this a comparison of characters; two plain const char pointers
            // would be compared by address.
            Json object = group.type == std::string_view("CABLE") ? cableObject(child, types) : group.write(child);
            if (!group.list)
            {
                root[group.key] = std::move(object);
                break;
            }
            list.push_back(std::move(object));
        }
        if (group.list)
            root[group.key] = std::move(list);
    }
    Writer writer;
    writer.write(root, 0);
    writer.text += "\n";
    return writer.text;
}

namespace
{

// Returns the type recorded in the entry, so the result does not depend on the order of the
// catalogue. The match is exact, with case counted.
std::optional<ModuleType> typeOfId(const std::string& id)
{
    for (const auto& spec : moduleCatalog())
        if (spec.id == id)
            return spec.type;
    return std::nullopt;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Reads the text's document into the tree snapshotToValueTree would write; the first refused field
// ends the reading with a sentence that names its line.
class TreeReader
{
public:
    // Keeps a reference, so the parsed document must outlive the reader.
    explicit TreeReader(const JsonWithLines& parsed) : document(parsed) {}

    std::optional<juce::ValueTree> read()
    {
        const auto& root = document.root;
        // The object test comes first because value() throws on other kinds of JSON. A missing
        // format reads as null, which differs from the name and is refused with the same sentence.
        if (!root.is_object() || root.value("format", Json()) != formatName)
            return refuse("", "This is not a Kelto Redivad Morva patch text.");
        if (!root["version"].is_number_integer() || root["version"].get<std::int64_t>() > textVersion)
            return refuse("version", "version: this patch text needs a newer Kelto Redivad Morva.");
        juce::ValueTree tree(pluginStateRootType);
        for (const auto& [key, value] : root.items())
        {
            // Groups are left for the loop below, which takes them in table order. A root key that
            // is neither a group nor one of the two header fields becomes a property of the tree.
            if (key == "format" || key == "version" || isGroupKey(key))
                continue;
            if (!property(tree, key, value, key))
                return std::nullopt;
        }
        for (const auto& group : childGroups)
            if (root.contains(group.key) && !readGroup(tree, group))
                return std::nullopt;
        return tree;
    }

    // Stays empty until a field is refused, and every refusal fills it. readModule relies on this
    // to tell whether a sentence has already been given.
    std::string error;

private:
    // path spells the way to the field as the text nests it, for example cables[4].from.port, and
    // lineOf turns it into the line number. An empty path leaves the line out, for faults of the
    // whole document.
    std::nullopt_t refuse(const std::string& path, const std::string& sentence)
    {
        error = path.empty() ? sentence : "Line " + std::to_string(document.lineOf(path)) + ": " + sentence;
        return std::nullopt;
    }
    // The same refusal for the functions that return bool, so that they can record the sentence
    // and leave in one statement.
    bool fail(const std::string& path, const std::string& sentence)
    {
        refuse(path, sentence);
        return false;
    }

    static bool isGroupKey(const std::string& key)
    {
        for (const auto& group : childGroups)
            if (key == group.key)
                return true;
        return false;
    }

    // A plain value: number, true/false, text, or { "base64": … } for binary data.
    bool property(juce::ValueTree& node, const std::string& key, const Json& value, const std::string& path)
    {
        // The spelling of a number decides its type: 1 becomes a 64-bit integer and 1.0 a double.
        // Null, lists and objects other than a lone "base64" text are refused.
        juce::var converted;
        if (value.is_boolean())
            converted = value.get<bool>();
        else if (value.is_number_integer())
            converted = static_cast<juce::int64>(value.get<std::int64_t>());
        else if (value.is_number_float())
            converted = value.get<double>();
        else if (value.is_string())
            converted = juce::String::fromUTF8(value.get_ref<const std::string&>().c_str());
        else if (value.is_object() && value.size() == 1 && value.contains("base64") && value["base64"].is_string())
        {
            juce::MemoryBlock block;
            if (!block.fromBase64Encoding(value["base64"].get<std::string>()))
                return fail(path, path + " is not valid Base64.");
            converted = std::move(block);
        }
        else
            return fail(path, path + " must be a number, true or false, or text.");
        // A JUCE Identifier must not be empty, so an empty key is stored as "_".
        node.setProperty(juce::Identifier(juce::String(key).isEmpty() ? "_" : key), converted, nullptr);
        return true;
    }

    bool wholeNumber(const Json& object, const char* key, const std::string& path, std::int64_t& out)
    {
        // A missing key reads as null and is refused like a value of the wrong kind. 3.0 is
        // refused as well, since it parses as a fraction. out is written only on success.
        const auto& value = object.contains(key) ? object[key] : Json();
        if (!value.is_number_integer())
            return fail(path + "." + key, path + "." + key + " must be a whole number.");
        out = value.get<std::int64_t>();
        return true;
    }

    bool moduleType(const Json& value, const std::string& path, ModuleType& type)
    {
        // Numbers are not accepted for a type, unlike parameters and ports, which may be given
        // either way.
        if (!value.is_string())
            return fail(path, path + " must name a module type, such as \"vcf\".");
        const auto found = typeOfId(value.get<std::string>());
        if (!found)
            return fail(path, path + " " + quoted(value.get<std::string>()) + " is not a module type of this build.");
        type = *found;
        return true;
    }

    // A parameter named by its id (or given by its number) as its index.
    bool parameterIndex(ModuleType type, const Json& value, const std::string& path, juce::int64& index)
    {
        const auto& spec = moduleSpec(type);
        // A number passes through without a range check here, so a caller that wants to index the
        // parameter list with the result must pass text, as readParameters does.
        if (value.is_number_integer())
        {
            index = value.get<std::int64_t>();
            return true;
        }
        if (value.is_string())
            for (std::size_t i = 0; i < spec.parameters.size(); ++i)
                if (spec.parameters[i].id == value.get<std::string>())
                {
                    index = static_cast<juce::int64>(i);
                    return true;
                }
        return fail(path, path + ": " + name(spec.name) + " has no parameter " + (value.is_string() ? quoted(value.get<std::string>()) : value.dump()) + ".");
    }

    // Fills node from the members of object. typedChildren says that the object carries its own
    // "node" name, which typedChild has already used and which must not become a property.
    bool plainNode(juce::ValueTree& node, const Json& object, const std::string& path, bool typedChildren)
    {
        if (!object.is_object())
            return fail(path, path + " must be an object in braces.");
        for (const auto& [key, value] : object.items())
        {
            const auto at = path + "." + key;
            if (key == nodeKey && typedChildren)
                continue;
            // Only a list is read as child nodes; under any other kind of value the key is an
            // ordinary property.
            if (key == childrenKey && value.is_array())
            {
                for (std::size_t i = 0; i < value.size(); ++i)
                    if (!typedChild(node, value[i], at + "[" + std::to_string(i) + "]"))
                        return false;
                continue;
            }
            if (!property(node, key, value, at))
                return false;
        }
        return true;
    }

    bool typedChild(juce::ValueTree& parent, const Json& object, const std::string& path)
    {
        // The name comes from the text, so it is checked before a tree type is made from it.
        if (!object.is_object() || !object.contains(nodeKey) || !object[nodeKey].is_string()
            || !juce::Identifier::isValidIdentifier(object[nodeKey].get<std::string>()))
            return fail(path, path + " must be an object with a \"node\" name.");
        juce::ValueTree child(juce::Identifier(object[nodeKey].get<std::string>()));
        // The order matters: plainNode first stores type and parameter as the text spells them,
        // then nameTarget overwrites them with numbers. Reversed, the text would win. The child
        // joins its parent only after both have succeeded.
        if (!plainNode(child, object, path, true) || !nameTarget(child, object, path))
            return false;
        parent.addChild(child, -1, nullptr);
        return true;
    }

    // Where a node names its module type and parameter, the tree holds their numbers.
    bool nameTarget(juce::ValueTree& node, const Json& object, const std::string& path)
    {
        // A type that is absent or already a number leaves the node as plainNode filled it, which
        // takes back what namedTarget writes for a type it does not know.
        if (!object.contains("type") || !object["type"].is_string())
            return true;
        ModuleType type {};
        if (!moduleType(object["type"], path + ".type", type))
            return false;
        node.setProperty("type", static_cast<int>(type), nullptr);
        if (!object.contains("parameter"))
            return true;
        juce::int64 index = 0;
        if (!parameterIndex(type, object["parameter"], path + ".parameter", index))
            return false;
        node.setProperty("parameter", index, nullptr);
        return true;
    }

    bool readParameters(juce::ValueTree& node, ModuleType type, const Json& parameters, const std::string& path)
    {
        if (!parameters.is_object())
            return fail(path, path + " must be an object of parameter values.");
        const auto& spec = moduleSpec(type);
        for (const auto& [key, value] : parameters.items())
        {
            const auto at = path + "." + key;
            juce::int64 index = 0;
            // The key is passed as text, so even "3" is looked up as an id. An index that comes
            // back is therefore a position inside spec.parameters, which the lookup below depends
            // on.
            if (!parameterIndex(type, Json(key), path, index))
                return false;
            if (!value.is_number())
                return fail(at, at + " must be a number.");
            const auto& parameter = spec.parameters[static_cast<std::size_t>(index)];
            const double number = value.get<double>();
            // Both ends belong to the range: with 0 to 1, 1.0 passes and 1.01 is refused. The
            // negated form also refuses a value that compares false with everything, such as NaN.
            if (!(number >= parameter.minimum && number <= parameter.maximum))
                return fail(at, at + " is " + decimalText(number) + ", outside " + name(spec.name) + " " + name(parameter.label)
                                    + "'s range " + decimalText(parameter.minimum) + " to " + decimalText(parameter.maximum) + ".");
            // Stored as a double even when the text has a whole number, under the name
            // moduleObject takes apart: index 3 becomes "p3".
            node.setProperty(juce::Identifier("p" + juce::String(index)), number, nullptr);
        }
        return true;
    }

    bool readModule(juce::ValueTree& tree, const Json& object, const std::string& path)
    {
        if (!object.is_object())
            return fail(path, path + " must be an object in braces.");
        std::int64_t id = 0;
        ModuleType type {};
        // Both are read ahead of the loop because the members may come in any order, and
        // parameters and bindings cannot be resolved before the type is known.
        if (!wholeNumber(object, "id", path, id) || !moduleType(object.value("type", Json()), path + ".type", type))
            return false;
        juce::ValueTree node("MODULE");
        for (const auto& [key, value] : object.items())
        {
            const auto at = path + "." + key;
            if (key == "type")
                node.setProperty("type", static_cast<int>(type), nullptr);
            else if (key == "parameters")
            {
                if (!readParameters(node, type, value, at))
                    return false;
            }
            else if (key == "samples" || key == "midiBindings")
            {
                if (!value.is_array())
                    return fail(at, at + " must be a list in brackets.");
                for (std::size_t i = 0; i < value.size(); ++i)
                {
                    const auto item = at + "[" + std::to_string(i) + "]";
                    juce::ValueTree child(key == "samples" ? "SAMPLE_ASSET" : "MIDI_BINDING");
                    if (!plainNode(child, value[i], item, false))
                        return false;
                    juce::int64 index = 0;
                    // plainNode has already made sure that the item is an object, so contains can
                    // be asked. It also stored the parameter as spelled in the text, which the
                    // index replaces below.
                    if (key == "midiBindings"
                        && !(value[i].contains("parameter") && parameterIndex(type, value[i]["parameter"], item + ".parameter", index)))
                        return error.empty() ? fail(item, item + " must name its parameter.") : false;
                    if (key == "midiBindings")
                        child.setProperty("parameter", index, nullptr);
                    node.addChild(child, -1, nullptr);
                }
            }
            else if (value.is_string() && (key == "sequence" || key.rfind("grainBank", 0) == 0))
            {
                juce::MemoryBlock block;
                if (!block.fromBase64Encoding(value.get<std::string>()))
                    return fail(at, at + " is not valid Base64.");
                node.setProperty(juce::Identifier(key), std::move(block), nullptr);
            }
            else if (!property(node, key, value, at))
                return false;
        }
        // Entered once the module has been read in full, for cableEnd to look up. If an id occurs
        // twice, the later type replaces the earlier one.
        types[id] = type;
        tree.addChild(node, -1, nullptr);
        return true;
    }

    bool cableEnd(juce::ValueTree& node, const Json& cable, const char* end, const char* moduleKey, const char* portKey,
                  std::uint8_t direction, const std::string& path)
    {
        const auto at = path + "." + end;
        // A missing end has no line of its own, so the sentence points to the line of the cable.
        if (!cable.contains(end) || !cable[end].is_object())
            return fail(path, at + " must be an object with a module and a port.");
        std::int64_t module = 0;
        if (!wholeNumber(cable[end], "module", at, module))
            return false;
        const auto found = types.find(module);
        if (found == types.end())
            return fail(at + ".module", at + ".module " + std::to_string(module) + " is not a module of this patch.");
        // A missing port reads as null, which matches no candidate and ends in the refusal below.
        const auto& port = cable[end].value("port", Json());
        const auto& spec = moduleSpec(found->second);
        const char* side = direction == portDirectionInput ? "input" : "output";
        std::optional<int> index;
        for (const auto& candidate : spec.ports)
            if (candidate.direction == direction
                && ((port.is_string() && candidate.id == port.get<std::string>())
                    || (port.is_number_integer() && candidate.index == port.get<std::int64_t>())))
                index = candidate.index;
        if (!index)
            return fail(at + ".port", at + ".port: " + name(spec.name) + " has no " + side + " " + port.dump() + ".");
        node.setProperty(moduleKey, static_cast<juce::int64>(module), nullptr);
        node.setProperty(portKey, *index, nullptr);
        return true;
    }

    // Takes the known members one by one, so further members of a cable are neither stored nor
    // refused. A missing colour becomes 0.
    bool readCable(juce::ValueTree& tree, const Json& object, const std::string& path)
    {
        if (!object.is_object())
            return fail(path, path + " must be an object in braces.");
        juce::ValueTree node("CABLE");
        std::int64_t id = 0, colour = 0;
        if (!wholeNumber(object, "id", path, id))
            return false;
        node.setProperty("id", static_cast<juce::int64>(id), nullptr);
        if (!cableEnd(node, object, "from", "source", "sourcePort", portDirectionOutput, path)
            || !cableEnd(node, object, "to", "target", "targetPort", portDirectionInput, path))
            return false;
        if (object.contains("colour") && !wholeNumber(object, "colour", path, colour))
            return false;
        node.setProperty("colour", static_cast<int>(colour), nullptr);
        tree.addChild(node, -1, nullptr);
        return true;
    }

    bool readGroup(juce::ValueTree& tree, const ChildGroup& group)
    {
        // read() has checked that the key is there; the document is const, so this lookup cannot
        // add it.
        const auto& value = document.root[group.key];
        const std::string path = group.key;
        if (!group.list)
        {
            juce::ValueTree node(group.type);
            if (!plainNode(node, value, path, false))
                return false;
            tree.addChild(node, -1, nullptr);
            return true;
        }
        if (!value.is_array())
            return fail(path, path + " must be a list in brackets.");
        for (std::size_t i = 0; i < value.size(); ++i)
        {
            const auto item = path + "[" + std::to_string(i) + "]";
            const std::string_view type = group.type;
            bool read = false;
            if (type == "MODULE")
                read = readModule(tree, value[i], item);
            else if (type == "CABLE")
                read = readCable(tree, value[i], item);
            else
            {
                // Host controls and rack bindings are plain nodes whose type and parameter, where
                // given as text, are turned into numbers afterwards, in the same order as in
                // typedChild.
                juce::ValueTree node(group.type);
                read = plainNode(node, value[i], item, false) && nameTarget(node, value[i], item);
                if (read)
                    tree.addChild(node, -1, nullptr);
            }
            if (!read)
                return false;
        }
        return true;
    }

    const JsonWithLines& document;
    std::map<std::int64_t, ModuleType> types;
};

} // namespace

// Gives either a tree or a sentence. The size is checked before parsing, so an oversized text
// costs no parse, and the string limit is handed to the parser. This covers the form of the text
// and its names; the checks of a decoded state tree are those of readPatchTree.
PatchTextReading treeOfPatchText(std::string_view text)
{
    if (text.size() > patchTextByteLimit)
        return { std::nullopt, "The file is larger than any patch text (128 MB)." };
    const auto document = parseJsonWithLines(text, stringLimit);
    if (!document.error.empty())
        return { std::nullopt, document.error };
    TreeReader reader(document);
    auto tree = reader.read();
    return { std::move(tree), reader.error };
}

// Goes through the state bytes and back to a tree, so the text is made from what
// getStateInformation delivers. An invalid tree returns before target is touched; otherwise the
// result is that of replaceFileWith, empty on success.
juce::String savePatchText(MorvaProcessor& processor, const juce::File& target)
{
    juce::MemoryBlock payload;
    processor.getStateInformation(payload);
    const auto tree = readPluginStateTree(payload.getData(), payload.getSize());
    if (!tree.isValid())
        return "The rack could not be written as text.";
    const auto text = patchTextOfTree(tree);
    return replaceFileWith(target, text.data(), text.size());
}

// Decides by the first byte that is not JSON white space. A binary patch file begins with the K of
// its magic and gives false, as do an empty or blank file and one that cannot be opened, so false
// does not prove that the file is a binary patch.
bool looksLikePatchText(const juce::File& file)
{
    juce::FileInputStream in(file);
    if (in.failedToOpen())
        return false;
    char c = 0;
    while (in.read(&c, 1) == 1)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            return c == '{';
    return false;
}

} // namespace kelto::morva
