/*
 * Decides whether one parameter of one module type may take part in scenes and macros, purely from
 * its arguments and constant tables. Six module types are judged by index range. For the others
 * the catalogue entry supplies an id, which must pass an exclusion list and three excluded
 * prefixes and then appear in the accepted list. An id found in neither list is refused, so a new
 * parameter of those types stays out until it is listed. The engine's constructor asks once per
 * type and index and keeps the answers.
 */
#include "engine/PerformanceParameter.h"

#include <algorithm>

namespace kelto::morva
{

const std::array<std::string_view, 34> nonPerformanceParameterIds {
    "voices", "mode",  "engine", "quality", "run",   "reset",     "trigger", "freeze", "hold",
    "mute",   "muteIn", "muteOut", "save",  "reload", "arm",      "bank",    "record", "pattern",
    "direction", "length", "first", "range", "polarity", "division", "sync", "link",   "order",
    "scale",  "root",  "gate",   "clear",   "algorithm", "wave",  "shapeMode",
};

const std::array<std::string_view, 88> performanceParameterIds {
    "coarse",   "fine",      "cutoff",    "resonance", "drive",     "cvDepth",   "level",
    "bias",     "response",  "rate",      "depth",     "attack",    "decay",     "sustain",
    "release",  "attackA",   "decayA",    "sustainA",  "releaseA",  "attackB",   "decayB",
    "sustainB", "releaseB",  "attackC",   "decayC",    "sustainC",  "releaseC",  "attackD",
    "decayD",   "sustainD",  "releaseD",  "index",     "fold",      "x",         "y",
    "terrain",  "colour",    "tilt",      "span",      "vowel",     "mix",       "feedback",
    "space",    "position",  "size",      "density",   "pitch",     "spread",    "texture",
    "harmonics", "timbre",   "morph",     "fmAmount",  "timbreMod", "morphMod",  "focus",
    "stretch",  "balance",   "detune",    "pulseWidth", "fmDepth",  "ratio",     "curve",
    "rotate",   "damping",   "structure", "brightness", "masterRate", "level1",  "level2",
    "level3",   "level4",    "softClip",  "amount",    "offset",    "rise",      "fall",
    "speed",    "wet",       "gain",      "decayTime", "tune",      "tone",      "body",
    "noise",    "impact",    "inharmonicity", "material",
};

namespace
{
bool listed(std::string_view id, std::span<const std::string_view> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}
} // namespace

bool performanceParameter(ModuleType type, std::size_t index) noexcept
{
    switch (type)
    {
        // These three types are answered before the catalogue lookup, so their indexes are not
        // checked against it. For velvetChoir 0 to 10 pass, except 3.
        case ModuleType::driftEnsemble: return index < 10;
        case ModuleType::velvetChoir: return index < 11 && index != 3;
        case ModuleType::chromeCurrent: return index < 11 && index != 9;
        default: break;
    }
    const ParameterSpec* spec = parameterSpec(type, index);
    if (spec == nullptr)
        return false;
    switch (type)
    {
        // The index is known to exist here, and ids play no part for these types.
        case ModuleType::echoAtlas: return index < 14;
        case ModuleType::aetherVault: return index < 11;
        case ModuleType::triadFurnace: return index < 12;
        default: break;
    }
    const std::string_view id = spec->id;
    if (listed(id, nonPerformanceParameterIds))
        return false;
    // Prefixes also catch numbered ids such as "gate3", which the exact comparison above would
    // miss.
    if (id.starts_with("gate") || id.starts_with("step") || id.starts_with("mute"))
        return false;
    return listed(id, performanceParameterIds);
}

} // namespace kelto::morva
