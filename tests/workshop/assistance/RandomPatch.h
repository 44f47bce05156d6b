// Random rack generator for property tests: module sets within the instance limits, random existing
// cables (acyclic or not), cable counts and next ids near their limits. Deterministic per seed.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

namespace kelto::morva::test
{

// Counts the ports of one direction; randomPatch uses the result as the exclusive bound when it
// draws a port index.
inline std::size_t portCount(ModuleType type, std::uint8_t direction)
{
    std::size_t n = 0;
    for (const auto& port : moduleSpec(type).ports)
        n += port.direction == direction ? 1 : 0;
    return n;
}

struct RandomPatchOptions
{
    // False merely leaves cables in the direction drawn, so a cycle may appear but is not
    // guaranteed.
    bool acyclic = true;
};

inline PatchSnapshot randomPatch(std::uint64_t seed, RandomPatchOptions options = {})
{
    std::mt19937_64 random(seed);
    // Gives 0 to n - 1. For n == 0 it returns 0 without dividing by zero or advancing the
    // generator.
    auto below = [&](std::uint64_t n) { return n == 0 ? 0 : random() % n; };
    PatchSnapshot patch;

    // Bias towards the voice types so that planning has something to do.
    static constexpr ModuleType common[] { ModuleType::midiCv, ModuleType::vco,  ModuleType::vcf,
                                           ModuleType::vca,    ModuleType::adsr, ModuleType::audioOutput,
                                           ModuleType::mixer,  ModuleType::lfo,  ModuleType::echoAtlas };
    // One patch in four is forced to 64 modules; the rest draw 0 to 64, so empty and single-module
    // racks occur too.
    const auto moduleCount = below(4) == 0 ? 64 : below(65);
    std::vector<int> perType(moduleTypeCount, 0);
    std::uint32_t id = static_cast<std::uint32_t>(1 + below(1000));
    while (patch.modules.size() < moduleCount)
    {
        const auto type = below(3) == 0 ? common[below(std::size(common))] : static_cast<ModuleType>(below(moduleTypeCount));
        const auto t = static_cast<std::size_t>(type);
        // A type at its limit is drawn again, so the loop ends only if the limits together leave
        // room for moduleCount modules.
        if (perType[t] >= moduleInstanceLimit(type))
            continue;
        ++perType[t];
        ModulePlacement module;
        module.id = id;
        // Steps of 1 to 3 keep ids unique but leave gaps, so an id cannot stand in for a position
        // in the vector.
        id += static_cast<std::uint32_t>(1 + below(3));
        module.type = type;
        // Rows run from 0 to 3, and one draw in twenty shifts the row down by one, which can give
        // -1.
        module.row = static_cast<std::int32_t>(below(4)) - (below(20) == 0 ? 1 : 0);
        module.xHp = static_cast<std::int32_t>(below(120));
        const auto parameters = moduleSpec(type).parameters;
        for (std::size_t i = 0; i < parameters.size(); ++i)
            module.parameters[i] = parameters[i].defaultValue;
        if (below(2) == 0)
            module.samples[below(moduleSampleSlots)].location = "a.wav";
        patch.modules.push_back(module);
    }
    // Breaks the link between id order and vector order. It has to come before the cables, since
    // rank is indexed by vector position.
    std::shuffle(patch.modules.begin(), patch.modules.end(), random);
    patch.nextModuleId = id;

    // Existing cables; acyclic ones only run forward in a random ranking of the modules.
    std::vector<std::size_t> rank(patch.modules.size());
    std::iota(rank.begin(), rank.end(), 0);
    std::shuffle(rank.begin(), rank.end(), random);
    // One patch in five aims for 240 to 256 cables, the others for 0 to 39.
    const auto cableTarget = below(5) == 0 ? 240 + below(17) : below(40);
    const auto nextId = below(6);
    patch.nextCableId = nextId == 0   ? static_cast<std::uint32_t>(0xFFFFFFFFu - below(12))
                        : nextId == 1 ? 0u
                                      : static_cast<std::uint32_t>(1 + below(100000));
    std::uint32_t cableId = 1;
    // Rejected pairs use up attempts as well, so the cap ends the loop even when no pair can be
    // wired, and the patch may hold fewer cables than the target. With fewer than two modules the
    // pair could never differ.
    for (std::size_t attempt = 0; patch.cables.size() < cableTarget && attempt < 4000 && patch.modules.size() >= 2;
         ++attempt)
    {
        auto a = below(patch.modules.size());
        auto b = below(patch.modules.size());
        if (a == b)
            continue;
        // With ranks 5 for a and 2 for b the ends are swapped and the cable runs from rank 2 to
        // rank 5. As rank rises along each cable, no path can return to its start.
        if (options.acyclic && rank[a] > rank[b])
            std::swap(a, b);
        const auto& from = patch.modules[a];
        const auto& to = patch.modules[b];
        const auto outputs = portCount(from.type, portDirectionOutput);
        const auto inputs = portCount(to.type, portDirectionInput);
        // Checked after the swap, because that decides which module must offer an output and which
        // an input.
        if (outputs == 0 || inputs == 0)
            continue;
        CablePlacement cable;
        cable.id = cableId++;
        cable.source = from.id;
        cable.sourcePort = static_cast<std::uint8_t>(below(outputs));
        cable.target = to.id;
        cable.targetPort = static_cast<std::uint8_t>(below(inputs));
        cable.colour = static_cast<std::uint8_t>(below(6));
        // Nothing compares the new cable with earlier ones, so several may share an input or join
        // the same two ports.
        patch.cables.push_back(cable);
    }
    return patch;
}

// True when the cables of the patch form a directed cycle among its modules.
inline bool hasCycle(const PatchSnapshot& patch)
{
    const auto n = patch.modules.size();
    auto indexOf = [&](std::uint32_t id) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < n; ++i)
            if (patch.modules[i].id == id)
                return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    std::vector<std::vector<std::size_t>> next(n);
    std::vector<int> incoming(n, 0);
    for (const auto& c : patch.cables)
    {
        const auto s = indexOf(c.source), t = indexOf(c.target);
        // A cable with an end outside the patch cannot close a cycle, and -1 must not be used as
        // an index.
        if (s < 0 || t < 0)
            continue;
        if (s == t)
            return true;
        // Parallel cables are entered once each here and in incoming, so the two stay balanced
        // when the counts are taken down.
        next[static_cast<std::size_t>(s)].push_back(static_cast<std::size_t>(t));
        ++incoming[static_cast<std::size_t>(t)];
    }
    std::vector<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (incoming[i] == 0)
            ready.push_back(i);
    std::size_t seen = 0;
    while (!ready.empty())
    {
        const auto i = ready.back();
        ready.pop_back();
        ++seen;
        for (const auto j : next[i])
            if (--incoming[j] == 0)
                ready.push_back(j);
    }
    // For cables 1>2, 2>3 and 3>2, only module 1 starts ready; removing it lowers module 2 from 2
    // to 1, so seen is 1 of 3 and the result is true. An empty patch compares 0 with 0 and gives
    // false.
    return seen != n;
}

} // namespace kelto::morva::test
