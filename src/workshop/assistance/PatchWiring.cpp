/*
 * Edits a working copy of a patch by adding audio and control cables without closing loops it can
 * find or doubling up an input. The connect method does the one actual insertion, after checking
 * ports, limits and reachability; feed builds on it to wire a mono or stereo signal into a module,
 * and terminal walks an existing chain, calling feed at each hop until it finds the free end. They
 * share patch_, whose cable list may grow during a call, so pointers to cables do not outlive an
 * insertion.
 */
#include "workshop/assistance/PatchWiring.h"

#include <algorithm>
#include <array>

namespace kelto::morva::planning
{

namespace
{

constexpr std::size_t searchLimit = 64;
constexpr std::uint32_t lastCableId = 0xFFFFFFFFu;

const PortSpec* outputPort(ModuleType type, std::uint32_t index) noexcept
{
    // The type is range-checked before it is used to look up a spec, so a module with an unknown
    // type simply has no ports.
    if (static_cast<std::size_t>(type) >= moduleTypeCount)
        return nullptr;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && port.index == index)
            return &port;
    return nullptr;
}

bool hasInput(ModuleType type, std::uint32_t index) noexcept
{
    if (static_cast<std::size_t>(type) >= moduleTypeCount)
        return false;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput && port.index == index)
            return true;
    return false;
}

// Decides which modules terminal may walk through. A cable into a module of another role does not
// count as the chain going on, so the signal still ends at the output before it.
bool carriesAudioChain(PatchRole role) noexcept
{
    switch (role)
    {
        case PatchRole::soundSource:
        case PatchRole::samplePlayer:
        case PatchRole::filter:
        case PatchRole::amplifier:
        case PatchRole::mixer:
        case PatchRole::effect:
        case PatchRole::mainOutput:
            return true;
        default:
            return false;
    }
}

bool sameEnd(const CablePlacement& cable, End source) noexcept
{
    return cable.source == source.module && cable.sourcePort == source.port;
}

} // namespace

End inputEnd(const ModulePlacement& module, std::string_view id) noexcept
{
    return { module.id, resolveProfilePort(module.type, id, portDirectionInput) };
}

End outputEnd(const ModulePlacement& module, std::string_view id) noexcept
{
    return { module.id, resolveProfilePort(module.type, id, portDirectionOutput) };
}

std::uint8_t cableColour(SignalKind kind) noexcept
{
    switch (kind)
    {
        case SignalKind::audio: return 0;
        case SignalKind::pitch: return 3;
        case SignalKind::gate: return 4;
        default: return 2;
    }
}

// The queue doubles as the visited list. With cables 1 to 2 and 2 to 3, reaches(1, 3) queues 1, 2,
// 3 and returns true at the third entry. A start equal to sought is true even without cables.
bool Wiring::reaches(std::uint32_t start, std::uint32_t sought) const
{
    std::array<std::uint32_t, searchLimit> queue {};
    std::size_t size = 0;
    queue[size++] = start;
    for (std::size_t next = 0; next < size; ++next)
    {
        const auto id = queue[next];
        if (id == sought)
            return true;
        for (const auto& cable : patch_.cables)
        {
            // Once the queue is full no more modules are added, but those already queued are still
            // compared with sought.
            if (cable.source != id || size == searchLimit)
                continue;
            // Queuing each module once keeps the search finite when the patch already contains a
            // loop.
            if (std::find(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(size), cable.target) ==
                queue.begin() + static_cast<std::ptrdiff_t>(size))
                queue[size++] = cable.target;
        }
    }
    return false;
}

std::size_t Wiring::cablesInto(End input) const noexcept
{
    return static_cast<std::size_t>(std::count_if(patch_.cables.begin(), patch_.cables.end(), [&](const auto& c) {
        return c.target == input.module && c.targetPort == input.port;
    }));
}

// Null means either no cable or several, so feed first checks that the count is not zero. The
// pointer refers into patch_.cables and is good only until a cable is added.
const CablePlacement* Wiring::onlyCableInto(End input) const noexcept
{
    const CablePlacement* found = nullptr;
    for (const auto& cable : patch_.cables)
    {
        if (cable.target != input.module || cable.targetPort != input.port)
            continue;
        if (found != nullptr)
            return nullptr;
        found = &cable;
    }
    return found;
}

// Every check comes before the first change, so a refusal leaves both the cable list and
// nextCableId as they were.
bool Wiring::connect(End from, End to)
{
    if (!from.usable() || from.module == to.module || !to.usable())
        return false;
    // An input takes a single cable; an occupied one is refused, not replaced.
    if (cablesInto(to) != 0)
        return false;
    if (patch_.cables.size() >= patchMaxCables)
        return false;
    // Refusing the highest id as well as 0 means the increment below can never wrap round to 0.
    if (patch_.nextCableId == 0 || patch_.nextCableId == lastCableId)
        return false;
    // If the target already leads to the source, this cable would close a loop.
    if (reaches(to.module, from.module))
        return false;
    const auto* source = patch_.findModule(from.module);
    const auto* port = source != nullptr ? outputPort(source->type, from.port) : nullptr;
    if (port == nullptr)
        return false;
    // Callers resolve `to` from the catalog; a target that is not an input of a present module is refused too.
    const auto* target = patch_.findModule(to.module);
    if (target == nullptr || !hasInput(target->type, to.port))
        return false;

    CablePlacement cable;
    cable.id = patch_.nextCableId++;
    cable.source = from.module;
    cable.sourcePort = static_cast<std::uint8_t>(from.port);
    cable.target = to.module;
    cable.targetPort = static_cast<std::uint8_t>(to.port);
    cable.colour = cableColour(port->kind);
    patch_.cables.push_back(cable);
    return true;
}

Signal Wiring::output(const ModulePlacement& module) const noexcept
{
    const auto profile = modulePatchProfile(module.type);
    return { outputEnd(module, profile.audioOutLeft), outputEnd(module, profile.audioOutRight),
             outputEnd(module, profile.audioOutMono) };
}

// Returns true only when there was something to add: a destination already fully wired from this
// signal gives false, as a conflict does. Right-hand wiring depends on the destination's profile
// having a right input.
bool Wiring::feed(Signal signal, const ModulePlacement& destination, std::string_view leftInput,
                  std::string_view /*rightInput*/)
{
    const auto profile = modulePatchProfile(destination.type);
    const End leftIn = inputEnd(destination, leftInput.empty() ? profile.audioInLeft : leftInput);
    const End rightIn = inputEnd(destination, profile.audioInRight);
    const bool stereoIn = rightIn.hasPort();

    // A stereo signal going into a mono input must use the module's mono output; taking the left
    // side alone would lose the right channel, so without a mono output the feed is refused.
    if (signal.right.usable() && !stereoIn)
    {
        if (!signal.mono.usable())
            return false;
        signal.left = signal.mono;
        signal.right = End {};
    }
    if (!signal.left.usable() || !leftIn.hasPort())
        return false;
    // A signal with no right side drives both inputs of a stereo destination from its left output.
    const End rightSource = signal.right.usable() && stereoIn ? signal.right : signal.left;

    // An occupied input is acceptable only if its sole cable already comes from the wanted output.
    // That lets a half-wired stereo pair be completed without touching foreign cables.
    const auto leftCables = cablesInto(leftIn);
    if (leftCables != 0)
    {
        const auto* only = onlyCableInto(leftIn);
        if (only == nullptr || !sameEnd(*only, signal.left))
            return false;
    }
    const auto rightCables = stereoIn ? cablesInto(rightIn) : 0;
    if (rightCables != 0)
    {
        const auto* only = onlyCableInto(rightIn);
        if (only == nullptr || !sameEnd(*only, rightSource))
            return false;
    }

    if (reaches(destination.id, signal.left.module))
        return false;
    if (signal.right.usable() && reaches(destination.id, signal.right.module))
        return false;

    // Room and ids for all missing cables are checked together, so a limit cannot leave half a
    // pair. With both inputs empty needed is 2, and a patch one cable short of patchMaxCables is
    // refused.
    const std::uint32_t needed = (leftCables == 0 ? 1u : 0u) + (stereoIn && rightCables == 0 ? 1u : 0u);
    if (needed == 0 || patch_.cables.size() + needed > patchMaxCables || patch_.nextCableId >= lastCableId - needed)
        return false;

    if (leftCables == 0)
        connect(signal.left, leftIn);
    // Counted afresh because leftInput may name the same port as the right input, in which case
    // the cable just added has filled it.
    if (stereoIn && cablesInto(rightIn) == 0)
        connect(rightSource, rightIn);
    return true;
}

// An invalid result means there is no free end to continue from, for example because the chain
// already runs into the main output.
Signal Wiring::terminal(Signal signal)
{
    std::array<std::uint32_t, patchMaxModules + 1> visited {};
    std::size_t visitedCount = 0;
    for (;;)
    {
        if (!signal.left.usable())
            return signal;
        const auto module = signal.left.module;
        // Meeting a module again means the existing cables form a loop, so the walk stops there.
        if (std::find(visited.begin(), visited.begin() + static_cast<std::ptrdiff_t>(visitedCount), module) !=
            visited.begin() + static_cast<std::ptrdiff_t>(visitedCount))
            return signal;
        if (visitedCount == visited.size())
            return signal;
        visited[visitedCount++] = module;

        const auto* source = patch_.findModule(module);
        if (source == nullptr)
            return signal;
        const CablePlacement* chain = nullptr;
        const ModulePlacement* next = nullptr;
        // Where the output is split, the first matching cable in list order decides the path.
        for (const auto& cable : patch_.cables)
        {
            if (cable.source != module)
                continue;
            const auto* port = outputPort(source->type, cable.sourcePort);
            if (port == nullptr || port->kind != SignalKind::audio)
                continue;
            const auto* target = patch_.findModule(cable.target);
            if (target == nullptr)
                continue;
            const auto profile = modulePatchProfile(target->type);
            if (!carriesAudioChain(profile.role))
                continue;
            const End left = inputEnd(*target, profile.audioInLeft);
            const End right = inputEnd(*target, profile.audioInRight);
            // Only the profile's main audio inputs continue the chain; a cable into another input
            // of the same module is passed over.
            if ((left.hasPort() && cable.targetPort == left.port) || (right.hasPort() && cable.targetPort == right.port))
            {
                chain = &cable;
                next = target;
                break;
            }
        }
        if (chain == nullptr)
            return signal;

        // The port is copied out now because feed may grow the cable list and invalidate chain.
        // The target stays valid, since feed adds no modules.
        const std::uint32_t sourcePort = chain->sourcePort;
        // When the chain leaves by a port that is neither left nor right of the signal, such as
        // the mono output, that port becomes the whole signal, so feed compares against the cable
        // really there.
        if (sourcePort != signal.left.port && !(signal.right.module != 0 && sourcePort == signal.right.port))
            signal = { End { module, sourcePort }, End {}, End {} };

        const ModulePlacement& target = *next;
        if (modulePatchProfile(target.type).role == PatchRole::mainOutput)
        {
            feed(signal, target, {}, {});
            return {};
        }
        // The result is ignored on purpose: false is the normal answer for a hop that is already
        // complete, and the walk goes on either way.
        feed(signal, target, {}, {});
        signal = output(target);
    }
}

// The pointers refer into patch_.modules, so they hold only while that list is not resized or
// reordered. Row outranks column: row 0 at xHp 20 comes before row 1 at xHp 4.
std::vector<const ModulePlacement*> Wiring::sorted() const
{
    std::vector<const ModulePlacement*> order;
    order.reserve(patch_.modules.size());
    for (const auto& module : patch_.modules)
        order.push_back(&module);
    std::stable_sort(order.begin(), order.end(), [](const ModulePlacement* a, const ModulePlacement* b) {
        if (a->row != b->row)
            return a->row < b->row;
        if (a->xHp != b->xHp)
            return a->xHp < b->xHp;
        return a->id < b->id;
    });
    return order;
}

} // namespace kelto::morva::planning
