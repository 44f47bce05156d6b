/*
 * Turns a workshop into a WORKSHOP node with LOCK, MACRO and SCENE children, and back again. The
 * writer leaves out whatever equals its default and stores a slot index with each macro and scene
 * it writes, so the reader can put a sparse list back into the right slots. The reader checks
 * slots, types, parameters and list limits as it goes, skips a bad entry and carries on with the
 * next. It adds to the lists it is handed, so a caller that wants the node's content alone must
 * pass a fresh workshop.
 */
#include "plugin/WorkshopStateTree.h"

#include "dsp/ClampLanes.h"
#include "plugin/StateReading.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cmath>

namespace kelto::morva
{

namespace
{
namespace sr = state_reading;

// Both limits apply to the whole list when reading, entries held before the call included. The
// writer does not apply them, so entries past a limit are written but do not come back.
constexpr std::size_t lockLimit = 64;
constexpr std::size_t sceneValueLimit = 2048;

// The size is passed as a byte count, so the text needs no terminator, and characters outside
// ASCII are decoded as UTF-8.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

// A 32-bit unsigned id does not fit a signed int: 4294967295 would be stored as -1. As a 64-bit
// value it keeps its number.
juce::int64 widened(std::uint32_t value)
{
    return static_cast<juce::int64>(value);
}

// Negative zero equals 0.0f in a plain comparison, so the sign bit is tested too; a scene holding
// -0.0 counts as changed and is written.
bool defaultScene(const PatchScene& scene)
{
    return scene.name.empty() && scene.values.empty()
        && std::all_of(scene.macros.begin(), scene.macros.end(), [](float m) { return m == 0.0f && !std::signbit(m); });
}

// A workshop equal to the default one; anything else is written so no setting is lost on save.
bool defaultWorkshop(const PatchWorkshopState& w)
{
    // Comparing with a fresh object keeps this test in step with the struct's own defaults when
    // those change.
    const PatchWorkshopState fresh;
    // Depth is compared by its bits, because == would treat 0.0 and -0.0 as the same value and a
    // NaN as different from itself.
    return std::all_of(w.macros.begin(), w.macros.end(), [](const PerformanceMacro& m) { return m.name.empty() && m.targets.empty(); })
        && std::all_of(w.scenes.begin(), w.scenes.end(), defaultScene) && w.locks.empty() && w.a == fresh.a && w.b == fresh.b
        && w.enabled == fresh.enabled && w.cv == fresh.cv && w.port == fresh.port
        && std::bit_cast<std::uint32_t>(w.depth) == std::bit_cast<std::uint32_t>(fresh.depth);
}

// Keeps a stored macro position within 0 to 1; a stored 1.7 becomes 1.0.
float sceneMacroPosition(double stored)
{
    return fast::clampFiniteLanes(static_cast<float>(stored), 0.0f, 1.0f);
}
} // namespace

void writeWorkshop(juce::ValueTree& root, const PatchWorkshopState& workshop)
{
    if (defaultWorkshop(workshop))
        return;

    juce::ValueTree node("WORKSHOP");
    // The reader accepts no version but 1, so a new number here needs a matching change there.
    node.setProperty("version", 1, nullptr);
    node.setProperty("a", static_cast<int>(workshop.a), nullptr);
    node.setProperty("b", static_cast<int>(workshop.b), nullptr);
    node.setProperty("enabled", workshop.enabled, nullptr);
    node.setProperty("cv", widened(workshop.cv), nullptr);
    node.setProperty("port", static_cast<int>(workshop.port), nullptr);
    // Each float is stored as a double, which holds it exactly, so the cast back on reading gives
    // the same value.
    node.setProperty("depth", static_cast<double>(workshop.depth), nullptr);

    for (std::uint32_t id : workshop.locks)
    {
        juce::ValueTree lock("LOCK");
        lock.setProperty("id", widened(id), nullptr);
        node.addChild(lock, -1, nullptr);
    }

    for (std::size_t i = 0; i < workshop.macros.size(); ++i)
    {
        const PerformanceMacro& macro = workshop.macros[i];
        // An unused slot is skipped, and the index property keeps the others in place: with just
        // slot 2 in use, one MACRO with index 2 is written.
        if (macro.name.empty() && macro.targets.empty())
            continue;
        juce::ValueTree m("MACRO");
        m.setProperty("index", static_cast<int>(i), nullptr);
        m.setProperty("name", utf8(macro.name), nullptr);
        for (const PerformanceTarget& t : macro.targets)
        {
            juce::ValueTree target("TARGET");
            target.setProperty("module", widened(t.module), nullptr);
            target.setProperty("type", static_cast<int>(t.type), nullptr);
            target.setProperty("parameter", static_cast<int>(t.parameter), nullptr);
            target.setProperty("low", static_cast<double>(t.low), nullptr);
            target.setProperty("high", static_cast<double>(t.high), nullptr);
            target.setProperty("curve", static_cast<double>(t.curve), nullptr);
            m.addChild(target, -1, nullptr);
        }
        node.addChild(m, -1, nullptr);
    }

    for (std::size_t s = 0; s < workshop.scenes.size(); ++s)
    {
        const PatchScene& scene = workshop.scenes[s];
        if (defaultScene(scene))
            continue;
        juce::ValueTree n("SCENE");
        n.setProperty("index", static_cast<int>(s), nullptr);
        n.setProperty("name", utf8(scene.name), nullptr);
        // Once a scene is written, all its macro positions go with it, zeros included.
        for (std::size_t k = 0; k < scene.macros.size(); ++k)
            n.setProperty(sr::indexedName("macro", static_cast<int>(k)), static_cast<double>(scene.macros[k]), nullptr);
        for (const SceneValue& v : scene.values)
        {
            juce::ValueTree value("VALUE");
            value.setProperty("module", widened(v.module), nullptr);
            value.setProperty("type", static_cast<int>(v.type), nullptr);
            value.setProperty("parameter", static_cast<int>(v.parameter), nullptr);
            value.setProperty("raw", static_cast<double>(v.raw), nullptr);
            n.addChild(value, -1, nullptr);
        }
        node.addChild(n, -1, nullptr);
    }

    // Attached last, when the node is complete. An existing WORKSHOP child is not looked for, so a
    // second call on the same root adds a second node.
    root.addChild(node, -1, nullptr);
}

void readWorkshop(const juce::ValueTree& node, PatchWorkshopState& workshop)
{
    // A missing version reads as 0 and is turned away here, before any field is touched.
    if (sr::readInt(node, "version", 0) != 1)
        return;

    // A missing property gives the fallback, and a number outside 0 to 3 moves to the nearer end:
    // 7 becomes 3.
    workshop.a = std::clamp(sr::readInt(node, "a", 0), 0, 3);
    workshop.b = std::clamp(sr::readInt(node, "b", 1), 0, 3);
    workshop.enabled = sr::readBool(node, "enabled", false);
    workshop.cv = sr::readU32(node, "cv", 0);
    // Clamped before the cast, since a cast alone would wrap: 256 would become 0 instead of 255.
    workshop.port = static_cast<std::uint8_t>(std::clamp(sr::readInt(node, "port", 0), 0, 255));
    workshop.depth = static_cast<float>(sr::readDouble(node, "depth", 1.0));

    // Marks the slots this node has already filled, so the first MACRO or SCENE for an index wins
    // and later ones are skipped whole.
    std::bitset<workshopMacroCount> macroSeen;
    std::bitset<workshopSceneCount> sceneSeen;
    static const juce::Identifier lockType("LOCK"), macroType("MACRO"), sceneType("SCENE"), targetType("TARGET"),
        valueType("VALUE");

    for (const juce::ValueTree& child : node)
    {
        if (child.hasType(lockType))
        {
            if (workshop.locks.size() < lockLimit)
                workshop.locks.push_back(sr::readU32(child, "id", 0));
            continue;
        }
        // A missing index reads as -1, which the range checks below reject.
        const int index = sr::readInt(child, "index", -1);
        if (child.hasType(macroType))
        {
            // The range is tested before the bitset and the array are indexed, so the order of
            // these conditions matters.
            if (index < 0 || index >= static_cast<int>(workshopMacroCount) || macroSeen[static_cast<std::size_t>(index)])
                continue;
            macroSeen.set(static_cast<std::size_t>(index));
            PerformanceMacro& macro = workshop.macros[static_cast<std::size_t>(index)];
            macro.name = sr::readText(child, "name", static_cast<int>(workshopNameLimit));
            for (const juce::ValueTree& t : child)
            {
                // The limit counts targets the macro held before this call as well as those added
                // from the node.
                if (!t.hasType(targetType) || macro.targets.size() >= macroTargetLimit)
                    continue;
                // Both are checked as ints before they are narrowed: parameter 256 cast straight
                // to 8 bits would pass as 0. A bad target is dropped alone; its macro stays.
                const int type = sr::readInt(t, "type", -1);
                const int parameter = sr::readInt(t, "parameter", -1);
                if (type < 0 || type >= static_cast<int>(moduleTypeCount) || parameter < 0
                    || parameter >= static_cast<int>(maxModuleParameters))
                    continue;
                PerformanceTarget target;
                target.module = sr::readU32(t, "module", 0);
                target.type = static_cast<ModuleType>(type);
                target.parameter = static_cast<std::uint8_t>(parameter);
                target.low = static_cast<float>(sr::readDouble(t, "low", 0.0));
                target.high = static_cast<float>(sr::readDouble(t, "high", 1.0));
                target.curve = static_cast<float>(sr::readDouble(t, "curve", 1.0));
                macro.targets.push_back(target);
            }
        }
        else if (child.hasType(sceneType))
        {
            if (index < 0 || index >= static_cast<int>(workshopSceneCount) || sceneSeen[static_cast<std::size_t>(index)])
                continue;
            sceneSeen.set(static_cast<std::size_t>(index));
            PatchScene& scene = workshop.scenes[static_cast<std::size_t>(index)];
            scene.name = sr::readText(child, "name", static_cast<int>(workshopNameLimit));
            // A position the node lacks becomes 0, so old positions in a scene that is read do not
            // survive.
            for (std::size_t k = 0; k < scene.macros.size(); ++k)
                scene.macros[k] = sceneMacroPosition(sr::readDouble(child, sr::indexedName("macro", static_cast<int>(k)), 0.0));
            for (const juce::ValueTree& v : child)
            {
                if (!v.hasType(valueType) || scene.values.size() >= sceneValueLimit)
                    continue;
                // The same checks as for macro targets: a missing type or parameter reads as -1
                // and drops this value, not the scene.
                const int type = sr::readInt(v, "type", -1);
                const int parameter = sr::readInt(v, "parameter", -1);
                if (type < 0 || type >= static_cast<int>(moduleTypeCount) || parameter < 0
                    || parameter >= static_cast<int>(maxModuleParameters))
                    continue;
                SceneValue value;
                value.module = sr::readU32(v, "module", 0);
                value.type = static_cast<ModuleType>(type);
                value.parameter = static_cast<std::uint8_t>(parameter);
                value.raw = static_cast<float>(sr::readDouble(v, "raw", 0.0));
                scene.values.push_back(value);
            }
        }
    }
}

} // namespace kelto::morva
