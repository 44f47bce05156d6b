/*
 * Holds the current patch behind a mutex and lets in only values that have been repaired or
 * checked. A whole patch goes through normalise, which rebuilds the module list first, because
 * controls, cables, the workshop and MIDI bindings are then tested against the modules that
 * remain. Single edits check their target under the lock, return false without a change when it
 * does not fit, and otherwise raise the revision. Sequencer banks are replaced rather than edited,
 * so copies of the patch taken earlier keep their content.
 */
#include "plugin/patch/PatchModel.h"

#include "engines/GrainCitadelPool.h"
#include "engine/HostControlMapping.h"
#include "plugin/patch/MidiBindings.h"
#include "plugin/patch/RackGrid.h"
#include "plugin/patch/WorkshopState.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace kelto::morva
{

namespace
{
// 2 to the power 48, or 281474976710656 frames.
constexpr std::uint64_t maxSampleFrames = std::uint64_t { 1 } << 48;

float repairParameter(const ParameterSpec& spec, float value)
{
    // NaN has to be caught first: it compares false with both limits and would pass through the
    // clamp. Infinity also gives the default, not the nearest limit.
    if (!std::isfinite(value))
        value = spec.defaultValue;
    if (value < spec.minimum)
        value = spec.minimum;
    else if (value > spec.maximum)
        value = spec.maximum;
    return value;
}

bool hasPort(ModuleType type, std::uint8_t direction, std::uint8_t index)
{
    for (const PortSpec& p : moduleSpec(type).ports)
        if (p.direction == direction && p.index == index)
            return true;
    return false;
}

// Positive infinity becomes 0, not 1, because any value that is not finite is treated as unusable.
float clampBindingValue(float v)
{
    if (!std::isfinite(v) || v < 0.0f)
        return 0.0f;
    return std::min(v, 1.0f);
}

// Looks for a segment that is exactly two dots: "a/../b" matches, "a..b/c" does not.
bool hasParentSegment(const std::string& path)
{
    std::size_t start = 0;
    // Running up to and including the size tests the last segment too. In "x/.." the second pass
    // starts at 2, ends at 4 and finds the dots.
    while (start <= path.size())
    {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (path.compare(start, end - start, "..") == 0 && end - start == 2)
            return true;
        start = end + 1;
    }
    return false;
}

ModulePlacement* findIn(std::vector<ModulePlacement>& modules, std::uint32_t id)
{
    for (ModulePlacement& m : modules)
        if (m.id == id)
            return &m;
    return nullptr;
}
} // namespace

const ModulePlacement* PatchSnapshot::findModule(std::uint32_t moduleId) const noexcept
{
    for (const ModulePlacement& m : modules)
        if (m.id == moduleId)
            return &m;
    return nullptr;
}

ModulePlacement* PatchSnapshot::findModule(std::uint32_t moduleId) noexcept
{
    return findIn(modules, moduleId);
}

// Quantities move to the nearest limit, so note 200 becomes 127 and ratchet 0 becomes 1. The
// condition selects a case, so an unknown one falls back to 0 instead.
void normaliseSequencerStep(SequencerStep& step) noexcept
{
    step.note = std::min<std::uint8_t>(step.note, 127);
    step.gateLength = std::clamp<std::uint8_t>(step.gateLength, 1, 100);
    step.velocity = std::min<std::uint8_t>(step.velocity, 127);
    step.probability = std::min<std::uint8_t>(step.probability, 100);
    step.ratchet = std::clamp<std::uint8_t>(step.ratchet, 1, 8);
    step.timingOffset = std::clamp<std::int8_t>(step.timingOffset, -45, 45);
    if (step.condition >= 8)
        step.condition = 0;
}

// Start is a position from 0 to 15, while length and division count from 1, so a zero there
// becomes 1. Directions and curves outside their range return to 0, like a step's condition.
void normalisePatternValues(SequencerPattern& pattern) noexcept
{
    for (SequencerTrackSettings& t : pattern.tracks)
    {
        t.start = std::min<std::uint8_t>(t.start, 15);
        t.length = std::clamp<std::uint8_t>(t.length, 1, 16);
        t.division = std::clamp<std::uint8_t>(t.division, 1, 16);
        if (t.direction >= 4)
            t.direction = 0;
    }
    for (auto& track : pattern.steps)
        for (SequencerStep& step : track)
            normaliseSequencerStep(step);
    for (auto& lane : pattern.laneValues)
        for (std::uint8_t& v : lane)
            v = std::min<std::uint8_t>(v, 127);
    for (std::size_t i = 0; i < sequencerLaneCount; ++i)
    {
        pattern.laneLength[i] = std::clamp<std::uint8_t>(pattern.laneLength[i], 1, 16);
        pattern.laneDivision[i] = std::clamp<std::uint8_t>(pattern.laneDivision[i], 1, 16);
        if (pattern.laneCurve[i] >= 3)
            pattern.laneCurve[i] = 0;
        if (pattern.laneDirection[i] >= 4)
            pattern.laneDirection[i] = 0;
    }
}

void PatchModel::normaliseSequencer(ModulePlacement& module)
{
    if (module.type != ModuleType::matrixSequencer)
    {
        // A bank on any other module type is dropped.
        module.sequencer.reset();
        return;
    }
    // Works on a new copy because the bank may be shared with other copies of the patch. A
    // sequencer without a bank gets the default one, so after this call it always has one.
    auto bank = std::make_shared<SequencerBank>(module.sequencer ? *module.sequencer : makeDefaultSequencerBank());
    bank->selectedPattern = std::min<std::uint8_t>(bank->selectedPattern, 7);
    bank->chainLength = std::clamp<std::uint8_t>(bank->chainLength, 1, 8);
    bank->recordTrack = std::min<std::uint8_t>(bank->recordTrack, 15);
    // Replace mode is kept only while the lowest bit of recordEnabled is set.
    if ((bank->recordEnabled & 1u) == 0)
        bank->recordReplace = 0;
    for (std::uint8_t& p : bank->chainPatterns)
        p = std::min<std::uint8_t>(p, 7);
    for (std::uint8_t& r : bank->patternRepeats)
        r = std::clamp<std::uint8_t>(r, 1, 16);
    for (SequencerPattern& pattern : bank->patterns)
        normalisePatternValues(pattern);
    module.sequencer = std::move(bank);
}

SampleAssetReference normaliseSampleAssetReference(SampleAssetReference r)
{
    // Settled first, since the managed path rules further down depend on the storage kind.
    if (static_cast<std::uint8_t>(r.storage) > static_cast<std::uint8_t>(SampleStorage::managed))
        r.storage = SampleStorage::linked;
    // Separators must be unified before the path is tested, or "..\x" would be seen as one segment
    // and pass the parent check.
    std::replace(r.location.begin(), r.location.end(), '\\', '/');
    // A cut path would name another file: a location past the limit empties the reference.
    if (r.location.size() > 4096)
        r.location.clear();
    if (r.name.size() > 512)
    {
        // Cut before the character that crosses the limit (a UTF-8 character spans at most 4 bytes).
        std::size_t cut = 512;
        // The byte at cut is the first one dropped; while it is a continuation byte the cut falls
        // inside a character. For a three-byte character at 511 to 513, one step back gives 511
        // and the whole character goes.
        for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(r.name[cut]) & 0xC0u) == 0x80u; ++back)
            --cut;
        if ((static_cast<unsigned char>(r.name[cut]) & 0xC0u) == 0x80u)
            cut = 512; // not UTF-8 here: keep the byte limit
        r.name.resize(cut);
    }
    if (!r.hash.empty())
    {
        // A hash is 64 hex digits or nothing. It is stored in lower case so equal hashes also
        // compare equal as text; a malformed one is cleared without losing the rest of the
        // reference.
        const bool hex = r.hash.size() == 64
            && std::all_of(r.hash.begin(), r.hash.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
        if (hex)
            std::transform(r.hash.begin(), r.hash.end(), r.hash.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        else
            r.hash.clear();
    }
    if (r.storage == SampleStorage::managed)
    {
        // A managed location must be relative: no leading slash, no colon as in a drive letter,
        // and no segment that climbs out of its folder. Linked files may lie anywhere, so this is
        // not asked of them.
        const bool relative = !r.location.empty() && r.location.front() != '/'
            && r.location.find(':') == std::string::npos && !hasParentSegment(r.location);
        if (!relative)
            r.location.clear();
    }
    r.frames = std::min(r.frames, maxSampleFrames);
    // A rate outside 4000 to 768000 is stored as 0 rather than clamped, since the nearest limit
    // would be a made-up rate.
    if (r.sampleRate < 4000 || r.sampleRate > 768000)
        r.sampleRate = 0;
    if (r.channels >= 3)
        r.channels = 0;
    // Without a location the other fields describe no file, so the whole reference returns to its
    // default. This comes last because several steps above may have cleared the path.
    if (r.location.empty())
        return SampleAssetReference {};
    return r;
}

void PatchModel::normalise(PatchSnapshot& s)
{
    // The grid size is settled before any module is placed on it.
    s.columns = std::clamp(s.columns, rackMinColumns, rackMaxColumns);
    s.rows = std::clamp(s.rows, rackMinRows, rackMaxRows);

    // Modules are moved out and let back in one at a time, so limits and repeats are judged
    // against those already accepted, and earlier modules win.
    std::vector<ModulePlacement> old = std::move(s.modules);
    s.modules.clear();
    s.modules.reserve(patchMaxModules);
    std::array<int, moduleTypeCount> typeCounts {};
    std::uint32_t largestModuleId = 0;
    for (ModulePlacement& m : old)
    {
        const auto typeIndex = static_cast<std::size_t>(m.type);
        // The type index is tested before it is used on typeCounts; the order of the conditions
        // prevents a read past the array.
        if (s.modules.size() >= patchMaxModules || m.id == 0 || typeIndex >= moduleTypeCount
            || typeCounts[typeIndex] >= moduleInstanceLimit(m.type) || findIn(s.modules, m.id) != nullptr)
            continue;
        ++typeCounts[typeIndex];
        largestModuleId = std::max(largestModuleId, m.id);

        const ModuleSpec& spec = moduleSpec(m.type);
        // Stops at the shorter of the two lists, so neither the spec nor the stored values are
        // read past their end.
        for (std::size_t p = 0; p < spec.parameters.size() && p < m.parameters.size(); ++p)
            m.parameters[p] = repairParameter(spec.parameters[p], m.parameters[p]);
        for (SampleAssetReference& ref : m.samples)
            ref = normaliseSampleAssetReference(std::move(ref));

        // Banks stay only on this module type, and only if each one is valid; a single bad bank
        // drops the whole set.
        bool keepBanks = m.type == ModuleType::grainCitadel;
        if (keepBanks && m.grainBanks)
            for (const auto& bank : *m.grainBanks)
                keepBanks = keepBanks && validGrainCitadelBank(bank);
        if (!keepBanks)
            m.grainBanks.reset();

        normaliseSequencer(m);

        // The module is placed while it is still outside s.modules, so the list holds just the
        // modules accepted before it.
        placeOnRackGrid(s, m);
        s.modules.push_back(std::move(m));
    }

    for (std::size_t slot = 0; slot < patchHostControlCount; ++slot)
    {
        HostControlBinding& b = s.hostControls[slot];
        b.value = clampBindingValue(b.value);
        // Module 0 marks a slot bound to nothing; its value is still clamped above.
        if (b.module == 0)
            continue;
        b.reserved = true;
        const ModulePlacement* m = s.findModule(b.module);
        bool keep = m != nullptr && m->type == b.type && b.parameter < moduleSpec(b.type).parameters.size();
        // Two slots may not drive the same parameter, and the lower one wins: if slots 0 and 3
        // both name module 7, parameter 0, slot 3 is released. A slot released earlier holds
        // module 0 and so cannot match.
        for (std::size_t lower = 0; keep && lower < slot; ++lower)
            if (s.hostControls[lower].module == b.module && s.hostControls[lower].parameter == b.parameter)
                keep = false;
        // Only the module is cleared; the value and the reserved flag stay with the slot.
        if (!keep)
            b.module = 0;
    }

    std::vector<CablePlacement> oldCables = std::move(s.cables);
    s.cables.clear();
    s.cables.reserve(patchMaxCables);
    std::uint32_t largestCableId = 0;
    for (CablePlacement c : oldCables)
    {
        if (s.cables.size() >= patchMaxCables || c.id == 0)
            continue;
        if (std::any_of(s.cables.begin(), s.cables.end(), [&](const CablePlacement& k) { return k.id == c.id; }))
            continue;
        const ModulePlacement* from = s.findModule(c.source);
        const ModulePlacement* to = s.findModule(c.target);
        // A cable must run from an existing output to an existing input. Both modules are known to
        // be present by then, so their types can be used for the port search.
        if (from == nullptr || to == nullptr || !hasPort(from->type, portDirectionOutput, c.sourcePort)
            || !hasPort(to->type, portDirectionInput, c.targetPort))
            continue;
        // Wraps instead of clamping: colour 7 becomes 1.
        c.colour = static_cast<std::uint8_t>(c.colour % 6);
        largestCableId = std::max(largestCableId, c.id);
        s.cables.push_back(c);
    }

    // These two look at modules as well, so they have to follow the rebuild of the module list.
    normaliseWorkshop(s);
    normaliseMidiBindings(s);

    // A new id must lie above those in use, and a higher stored counter is kept: with largest id
    // 9, a stored 5 becomes 10 and a stored 20 stays 20.
    s.nextModuleId = std::max(s.nextModuleId, largestModuleId + 1);
    s.nextCableId = std::max(s.nextCableId, largestCableId + 1);
}

PatchModel::PatchModel()
{
    // The default patch takes the same route as any other, so it is normalised too.
    replace(createDefaultPatch());
}

PatchSnapshot PatchModel::snapshot() const
{
    // The copy is made under the lock, so a caller never sees a half-finished edit and can then
    // read its copy without locking.
    std::lock_guard lock(mutex);
    return current;
}

void PatchModel::replace(PatchSnapshot snapshot)
{
    // Repair works on the caller's own copy and can take its time outside the lock, which is held
    // just for the move. The revision rises once the new patch is in place.
    normalise(snapshot);
    {
        std::lock_guard lock(mutex);
        current = std::move(snapshot);
    }
    bumpRevision();
}

bool PatchModel::setHostControl(std::uint64_t slot, HostControlBinding binding)
{
    if (slot >= patchHostControlCount)
        return false;
    std::lock_guard lock(mutex);
    if (binding.module != 0)
    {
        const ModulePlacement* m = current.findModule(binding.module);
        if (m == nullptr || m->type != binding.type || binding.parameter >= moduleSpec(m->type).parameters.size())
            return false;
        // A parameter already bound to another slot is refused here, whereas normalise would
        // release one of the two. The slot itself is left out, so binding it again to the same
        // parameter works.
        for (std::size_t other = 0; other < patchHostControlCount; ++other)
            if (other != slot && current.hostControls[other].module == binding.module
                && current.hostControls[other].parameter == binding.parameter)
                return false;
        binding.reserved = true;
    }
    binding.value = clampBindingValue(binding.value);
    // A binding with module 0 skips the checks and frees the slot, while its clamped value is
    // kept.
    current.hostControls[slot] = binding;
    bumpRevision();
    return true;
}

bool PatchModel::setParameter(std::uint32_t moduleId, std::uint8_t parameter, float value)
{
    std::lock_guard lock(mutex);
    ModulePlacement* m = current.findModule(moduleId);
    if (m == nullptr)
        return false;
    const ParameterSpec* spec = parameterSpec(m->type, parameter);
    if (spec == nullptr)
        return false;
    // The value is repaired, not refused: one above the maximum is stored as the maximum, and NaN
    // as the default. The call still returns true.
    m->parameters[parameter] = repairParameter(*spec, value);
    bumpRevision();
    return true;
}

bool PatchModel::setSequencerStepInPattern(std::uint32_t moduleId, std::uint8_t pattern, std::uint8_t track,
                                           std::uint8_t step, SequencerStep value)
{
    // The indices go straight into fixed arrays below, so they are checked first; this needs no
    // lock.
    if (pattern >= sequencerPatternCount || track >= sequencerTrackCount || step >= sequencerStepCount)
        return false;
    std::lock_guard lock(mutex);
    ModulePlacement* m = current.findModule(moduleId);
    if (m == nullptr || m->type != ModuleType::matrixSequencer)
        return false;
    normaliseSequencerStep(value);
    // The bank is copied, changed and swapped in, since snapshots may share the old one. Editing
    // it in place would alter them and could race with a reader that no longer holds the lock.
    auto bank = std::make_shared<SequencerBank>(m->sequencer ? *m->sequencer : makeDefaultSequencerBank());
    bank->patterns[pattern].steps[track][step] = value;
    m->sequencer = std::move(bank);
    bumpRevision();
    return true;
}

PatchSnapshot PatchModel::createDefaultPatch()
{
    struct Place
    {
        std::uint32_t id;
        ModuleType type;
        std::int32_t xHp;
        std::int32_t row;
    };
    constexpr Place places[] = {
        { 1, ModuleType::midiCv, 0, 0 },  { 2, ModuleType::vco, 10, 0 },        { 3, ModuleType::vcf, 26, 0 },
        { 4, ModuleType::vca, 44, 0 },    { 5, ModuleType::audioOutput, 40, 1 }, { 6, ModuleType::adsr, 0, 1 },
        { 7, ModuleType::lfo, 12, 1 },    { 8, ModuleType::mixer, 24, 1 },
    };
    // The fields are listed in the order of the rows below. { 3, 2, 1, 3, 0, 0 } is cable 3, from
    // output 1 of module 2, the VCO, to input 0 of module 3, the VCF, in colour 0.
    struct Wire
    {
        std::uint32_t id, source;
        std::uint8_t sourcePort;
        std::uint32_t target;
        std::uint8_t targetPort, colour;
    };
    constexpr Wire wires[] = {
        { 1, 1, 0, 2, 0, 3 }, { 2, 1, 1, 6, 0, 4 }, { 3, 2, 1, 3, 0, 0 }, { 4, 7, 0, 3, 1, 2 },
        { 5, 3, 0, 4, 0, 0 }, { 6, 6, 0, 4, 1, 1 }, { 7, 4, 0, 5, 0, 0 }, { 8, 4, 0, 5, 1, 0 },
    };

    PatchSnapshot patch;
    patch.columns = 56;
    patch.rows = 2;
    // Modules and cables both use ids 1 to 8, so 9 is the next free one for each. A row added to
    // either table has to raise its counter.
    patch.nextModuleId = 9;
    patch.nextCableId = 9;
    for (const Place& p : places)
    {
        ModulePlacement m {};
        m.id = p.id;
        m.type = p.type;
        m.xHp = p.xHp;
        m.row = p.row;
        const ModuleSpec& spec = moduleSpec(p.type);
        for (std::size_t i = 0; i < spec.parameters.size(); ++i)
            m.parameters[i] = spec.parameters[i].defaultValue;
        normaliseSequencer(m);
        patch.modules.push_back(std::move(m));
    }
    for (const Wire& w : wires)
        patch.cables.push_back({ w.id, w.source, w.sourcePort, w.target, w.targetPort, w.colour });

    // Rack controls 1..4: VCO coarse, VCF cutoff, VCA gain, output level.
    constexpr ModuleType bound[] = { ModuleType::vco, ModuleType::vcf, ModuleType::vca, ModuleType::audioOutput };
    for (std::size_t slot = 0; slot < 4; ++slot)
    {
        const ModulePlacement* m = nullptr;
        for (const ModulePlacement& candidate : patch.modules)
            if (candidate.type == bound[slot])
            {
                m = &candidate;
                break;
            }
        // Each bound type also appears in the places table, so the search above finds a module.
        // Removing one of these types there would leave m null here.
        const ParameterSpec* spec = parameterSpec(m->type, 0);
        HostControlBinding& b = patch.hostControls[slot];
        b.module = m->id;
        b.type = m->type;
        b.parameter = 0;
        b.reserved = true;
        b.generation = 0;
        // The control starts at the position that matches the parameter's default, so the two
        // agree from the outset.
        b.value = rawToHostControl(*spec, m->parameters[0]);
    }
    return patch;
}

} // namespace kelto::morva
