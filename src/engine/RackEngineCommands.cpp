// Patch commands: module addition and removal, cables, parameters, sequencer edits and host-control
// bindings, applied on the audio thread between blocks. Commands that cannot be carried out change nothing.
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{
// Compile-time initialised, so copying it on the audio thread needs no first-use set-up.
// removeModule and a failed addModule copy it over a slot to empty it.
constinit const ModuleSlot emptySlot {};
constexpr std::uint8_t matrixSequencerType = static_cast<std::uint8_t>(ModuleType::matrixSequencer);
} // namespace

// Takes the lowest free slot, so a slot just vacated can be reused by the next addModule. A full
// rack gives -1 rather than noSlot, which is why addModule tests for a negative value.
int RackEngine::findFreeModuleSlot() const noexcept
{
    for (std::size_t s = 0; s < rackSlotCount; ++s)
        if (slots_[s].active != 1)
            return static_cast<int>(s);
    return -1;
}

// The active test comes first so that a cleared record cannot match by its leftover or default id.
std::uint32_t RackEngine::findCableSlot(std::uint32_t cableId) const noexcept
{
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (cables_[c].active == 1 && cables_[c].cableId == cableId)
            return static_cast<std::uint32_t>(c);
    return noSlot;
}

std::uint32_t RackEngine::findFreeCableSlot() const noexcept
{
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if ((cables_[c].active & 1) == 0)
            return static_cast<std::uint32_t>(c);
    return noSlot;
}

// Rebuilds the per-destination lists of cable record numbers from cables_. If records 2 and 5 both
// feed slot 3, routingCounts_[3] becomes 2 and routing_[3] starts with 2, 5. Call it after a
// change to cables_, since the lists hold record numbers and go out of date.
void RackEngine::rebuildRouting() noexcept
{
    // Set before the early return, so the plan is marked stale during a graph replay as well.
    gatherPlanStale_ = true;
    if (replayingGraph_)
        return; // graph application rebuilds once, after its last command
    publishCounts();
    // Only the counts are reset. Entries of routing_ at or beyond a slot's count are leftovers and
    // must not be read.
    routingCounts_.fill(0);
    for (std::size_t i = 0; i < rackCableCount; ++i)
    {
        const CableRecord& cable = cables_[i];
        if (cable.active != 1 || cable.destinationSlot >= rackSlotCount)
            continue;
        std::uint16_t& count = routingCounts_[cable.destinationSlot];
        if (count < rackCableCount)
            routing_[cable.destinationSlot][count++] = static_cast<std::uint16_t>(i);
    }
}

// Clears the record but leaves the routing lists alone. The caller must run rebuildRouting once
// its removals are done.
void RackEngine::removeCable(std::size_t record) noexcept
{
    cables_[record] = CableRecord {};
}

// Puts the values published for slot s back to their idle state. The stores are relaxed, so a
// reader on another thread may see some of them reset before others.
void RackEngine::resetPublishedSlot(std::size_t s) noexcept
{
    for (auto& head : playheads_[s])
        head.store(0xFFFFFFFFu, std::memory_order_relaxed);
    activePatterns_[s].store(0xFFFFFFFFu, std::memory_order_relaxed);
    displayValues_[s].store(0.0f, std::memory_order_relaxed);
    for (auto& meter : activity_[s])
        meter.store(0.0f, std::memory_order_relaxed);
    for (auto& word : outputReadings_[s])
        word.store(0, std::memory_order_relaxed);
    resetFlags_[s].store(0, std::memory_order_relaxed);
    // Needs the type of the outgoing module, so this method must run before the slot is
    // overwritten with emptySlot.
    readings_[s].clear(slots_[s].type, false);
}

// Sends a command to its handler. The kind is a raw byte, and a value without a case falls through
// to default and is ignored.
void RackEngine::apply(const PatchCommand& command) noexcept
{
    switch (command.kind)
    {
        case static_cast<std::uint8_t>(PatchCommandKind::reset): resetRuntime(); break;
        case static_cast<std::uint8_t>(PatchCommandKind::addModule): addModule(command); break;
        case static_cast<std::uint8_t>(PatchCommandKind::removeModule): removeModule(command.moduleId); break;
        case static_cast<std::uint8_t>(PatchCommandKind::connectReplace): connect(command, true); break;
        case static_cast<std::uint8_t>(PatchCommandKind::connectStack): connect(command, false); break;
        case static_cast<std::uint8_t>(PatchCommandKind::disconnect):
        {
            const std::uint32_t c = findCableSlot(command.cableId);
            // An unknown cable id returns before the rebuild, leaving the routing as it was.
            if (c == noSlot)
                return;
            removeCable(c);
            rebuildRouting();
            break;
        }
        case static_cast<std::uint8_t>(PatchCommandKind::setParameter): setParameter(command); break;
        case static_cast<std::uint8_t>(PatchCommandKind::setStep):
        case static_cast<std::uint8_t>(PatchCommandKind::setLaneValue):
        case static_cast<std::uint8_t>(PatchCommandKind::setTrackSettings): editSequencer(command); break;
        case static_cast<std::uint8_t>(PatchCommandKind::setBankSettings): setBankSettings(command); break;
        case static_cast<std::uint8_t>(PatchCommandKind::bindHostControl):
            if (command.index < hostControlCount)
            {
                hostRecords_[command.index] = HostControlRecord { command.hostBinding, command.hostValueWord };
                // Records the word as already applied, just as applyGraph does for the values a
                // graph carries.
                lastAppliedHostWords_[command.index] = command.hostValueWord;
            }
            break;
        default: break;
    }
}

// Claims a slot, fills in defaults, then binds a sequencer bank or a pool entry. The id is
// published only after the binding has succeeded.
void RackEngine::addModule(const PatchCommand& command) noexcept
{
    const std::uint32_t id = command.moduleId;
    const ModuleType type = command.moduleType;
    // Id 0 means no module. The duplicate test also matters to applyGraph, which sends addModule
    // for modules already in the rack and relies on it doing nothing.
    if (id == 0 || static_cast<std::uint8_t>(type) >= moduleTypeCount || findModuleSlot(id) != noSlot)
        return;
    const int free = findFreeModuleSlot();
    if (free < 0)
        return;
    const auto s = static_cast<std::size_t>(free);
    clearSignalHistory(s);

    ModuleSlot& slot = slots_[s];
    // A pristine slot already equals emptySlot, so the copy can be skipped. Code that writes to a
    // slot must clear the flag, or the next module would inherit old state.
    if (slotPristine_[s] != 1)
        slot = emptySlot;
    slotPristine_[s] = 0;
    slot.active = 1;
    slot.moduleId = id;
    slot.type = type;
    // Gives each id its own repeatable random start. The multiplier is odd, so different ids give
    // different products modulo 2^32: id 1 mixes in 0x85EBCA6B, id 2 wraps to 0x0BD794D6.
    slot.randomState ^= id * 0x85EBCA6Bu;
    const auto parameters = moduleSpec(type).parameters;
    for (std::size_t i = 0; i < std::min<std::size_t>(parameters.size(), 32); ++i)
        slot.parameters[i] = parameters[i].defaultValue;
    // Runs after the type and the default parameters are in place, so the state set-up sees both.
    initialiseModuleState(slot);

    bool bound = true;
    if (type == ModuleType::matrixSequencer)
    {
        // Stays false unless a free bank turns up, so a sequencer without a bank is rolled back
        // below.
        bound = false;
        for (std::size_t b = 0; b < engineBankCount; ++b)
            if (bankInUse_[b] == 0)
            {
                bankInUse_[b] = 1;
                banks_[b] = makeDefaultSequencerBank();
                touchBank(b);
                slot.bankIndex = static_cast<std::uint8_t>(b);
                bound = true;
                break;
            }
    }
    else
    {
        bound = pools_.activate(type, id);
    }
    // No bank or pool entry was available. The slot goes back to emptySlot and is marked pristine,
    // so it counts as free again, and nothing has been published.
    if (!bound)
    {
        slot = emptySlot;
        slotPristine_[s] = 1;
        return;
    }
    publishedIds_[s].store(id, std::memory_order_relaxed);
    rebuildRouting();
}

// Gives back the pool entry and bank, clears what was published, empties the slot and drops its
// cables.
void RackEngine::removeModule(std::uint32_t moduleId) noexcept
{
    const std::uint32_t found = findModuleSlot(moduleId);
    if (found == noSlot)
        return;
    const std::size_t s = found;
    pools_.release(moduleId);
    const std::uint8_t bank = slots_[s].bankIndex;
    // This range check alone decides whether a bank is freed. A module that owns no bank must
    // therefore carry an out-of-range bankIndex, or removing it would free a bank in use
    // elsewhere.
    if (bank < engineBankCount)
    {
        bankInUse_[bank] = 0;
        banks_[bank] = SequencerBank {};
        touchBank(bank);
        clearHeldNotes(bank);
    }
    publishedIds_[s].store(0, std::memory_order_relaxed);
    clearSignalHistory(s);
    resetPublishedSlot(s);
    slots_[s] = emptySlot;
    slotPristine_[s] = 1;
    // Cables refer to slots by number. Any left behind at either end would attach themselves to
    // the next module placed in slot s.
    for (std::size_t c = 0; c < rackCableCount; ++c)
        if (cables_[c].active == 1 && (cables_[c].sourceSlot == s || cables_[c].destinationSlot == s))
            removeCable(c);
    rebuildRouting();
}

// Both ends are looked up before anything is removed, so a command naming a missing module leaves
// the existing cables in place.
void RackEngine::connect(const PatchCommand& command, bool replace) noexcept
{
    const std::uint32_t src = findModuleSlot(command.moduleId);
    const std::uint32_t dst = findModuleSlot(command.destinationModuleId);
    if (src == noSlot || dst == noSlot)
        return;
    if (replace)
        for (std::size_t c = 0; c < rackCableCount; ++c)
            if (cables_[c].active == 1 && cables_[c].destinationSlot == dst
                && cables_[c].destinationInput == command.destinationPort)
                removeCable(c);
    // An id already in use gets its record overwritten, which moves that cable instead of
    // duplicating it. Otherwise the lowest free record is taken.
    std::uint32_t record = findCableSlot(command.cableId);
    if (record == noSlot)
        for (std::size_t c = 0; c < rackCableCount; ++c)
            if (cables_[c].active != 1)
            {
                record = static_cast<std::uint32_t>(c);
                break;
            }
    // Reached only when the table is full. A cable removed by the replace step would have left a
    // free record, so nothing has changed here and no rebuild is needed.
    if (record == noSlot)
        return;
    cables_[record] = CableRecord { 1, command.cableId, static_cast<std::uint8_t>(src), command.index,
                                    static_cast<std::uint8_t>(dst), command.destinationPort };
    rebuildRouting();
}

void RackEngine::setParameter(const PatchCommand& command) noexcept
{
    const std::uint32_t s = findModuleSlot(command.moduleId);
    if (s == noSlot)
        return;
    setParameterInSlot(s, command);
}

// The setParameter command for the module in slot s (found by the caller).
void RackEngine::setParameterInSlot(std::size_t s, const PatchCommand& command) noexcept
{
    // The same limit of 32 as in addModule, protecting the index into slot.parameters.
    if (command.index >= 32)
        return;
    ModuleSlot& slot = slots_[s];
    const ParameterSpec* spec = parameterSpec(slot.type, command.index);
    if (spec == nullptr)
        return;
    // NaN would pass both comparisons below unchanged, so non-finite input becomes 0 first and is
    // then limited: with a minimum of 20 it ends up as 20.
    float v = std::isfinite(command.value) ? command.value : 0.0f;
    if (v < spec->minimum)
        v = spec->minimum;
    else if (v > spec->maximum)
        v = spec->maximum;
    // Buttons act on the rising edge through 0.5. Going from 0.2 to 0.9 requests the action, while
    // 0.9 to 1.0 does not. quietGrainActions_ suppresses this while a graph loads a new module.
    if (slot.type == ModuleType::grainCitadel && !quietGrainActions_ && v >= 0.5f && slot.parameters[command.index] < 0.5f)
    {
        switch (command.index)
        {
            case 23: pools_.grainCitadel.request(command.moduleId, GrainCitadelAction::trigger); break;
            case 27: pools_.grainCitadel.request(command.moduleId, GrainCitadelAction::save); break;
            case 28: pools_.grainCitadel.request(command.moduleId, GrainCitadelAction::reload); break;
            case 31: pools_.grainCitadel.request(command.moduleId, GrainCitadelAction::saveArm); break;
            default: break;
        }
    }
    // Stored last, because the edge test above compares against the previous value.
    slot.parameters[command.index] = v;
}

void RackEngine::editSequencer(const PatchCommand& command) noexcept
{
    const std::uint32_t s = findModuleSlot(command.moduleId);
    if (s == noSlot)
        return;
    const auto kind = static_cast<PatchCommandKind>(command.kind);
    // Checks the indices each kind uses: 16 tracks by 16 steps, 4 lanes by 16 steps, or a track
    // alone. They index the pattern arrays directly below.
    const bool inRange = kind == PatchCommandKind::setStep ? (command.track <= 15 && command.step <= 15)
        : kind == PatchCommandKind::setLaneValue         ? (command.track <= 3 && command.step <= 15)
                                                         : command.track <= 15;
    if (!inRange)
        return;
    const ModuleSlot& slot = slots_[s];
    if (static_cast<std::uint8_t>(slot.type) != matrixSequencerType || slot.bankIndex >= engineBankCount
        || bankInUse_[slot.bankIndex] != 1)
        return;
    touchBank(slot.bankIndex);
    SequencerBank& bank = banks_[slot.bankIndex];
    // A pattern number of 8 or more means the bank's selected pattern: 255 with pattern 3 selected
    // edits pattern 3.
    const std::size_t p = command.pattern < 8 ? command.pattern : std::min<std::uint8_t>(bank.selectedPattern, 7);
    SequencerPattern& pattern = bank.patterns[p];
    switch (kind)
    {
        case PatchCommandKind::setStep: pattern.steps[command.track][command.step] = command.sequencerStep; break;
        case PatchCommandKind::setLaneValue:
        {
            // Limited before rounding because lround has no defined result for values outside
            // long. Positive infinity becomes 127, NaN and negative infinity 0; 63.5 rounds to 64,
            // and 127.8 rounds to 128 and is cut to 127.
            const float v = std::isfinite(command.value) ? std::clamp(command.value, -1.0f, 128.0f)
                : (command.value > 0.0f ? 127.0f : 0.0f);
            pattern.laneValues[command.track][command.step] =
                static_cast<std::uint8_t>(std::clamp<long>(std::lround(v), 0, 127));
            break;
        }
        default: pattern.tracks[command.track] = command.trackSettings; break;
    }
}

// Replaces the bank's settings as a whole and leaves its patterns untouched. Numbers are limited
// on the way in: pattern numbers to 7, the record track to 15.
void RackEngine::setBankSettings(const PatchCommand& command) noexcept
{
    const std::uint32_t s = findModuleSlot(command.moduleId);
    if (s == noSlot)
        return;
    const ModuleSlot& slot = slots_[s];
    if (static_cast<std::uint8_t>(slot.type) != matrixSequencerType || slot.bankIndex >= engineBankCount
        || bankInUse_[slot.bankIndex] != 1)
        return;
    touchBank(slot.bankIndex);
    SequencerBank& bank = banks_[slot.bankIndex];
    bank.selectedPattern = std::min<std::uint8_t>(command.pattern, 7);
    // A chain has at least one entry: 0 becomes 1 and 20 becomes 8. The repeat counts below follow
    // the same scheme with a ceiling of 16.
    bank.chainLength = command.chainLength == 0 ? 1 : std::min<std::uint8_t>(command.chainLength, 8);
    bank.chainEnabled = command.chainEnabled;
    for (std::size_t i = 0; i < 8; ++i)
    {
        const std::uint8_t repeats = command.patternRepeats[i];
        bank.patternRepeats[i] = repeats == 0 ? 1 : std::min<std::uint8_t>(repeats, 16);
        bank.chainPatterns[i] = std::min<std::uint8_t>(command.chainEntries[i], 7);
    }
    bank.chainMutes = command.chainMuteScenes;
    bank.recordEnabled = command.recordEnabled;
    bank.recordReplace = command.recordReplace;
    bank.recordTrack = std::min<std::uint8_t>(command.recordTrack, 15);
    bank.fillMask = command.performanceFillMask;
    // Notes held by the recorder are dropped once recording is off, as removeModule also does when
    // the bank goes away.
    if ((command.recordEnabled & 1) == 0)
        clearHeldNotes(slot.bankIndex);
}

} // namespace kelto::morva
