// Command rings and graph hand-over: the message thread queues patch commands and whole sequencer
// patterns and publishes whole-rack graphs; the audio thread takes them at block start in the order
// of one shared sequence counter. Also graph application and the performance morph and macros.
#include "dsp/ClampLanes.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelto::morva
{

// One entry of each ring stays unused to tell full from empty, so they hold at most 16383 commands
// and 15 patterns.
static_assert(commandRingSize == 16384 && patternRingSize == 16);

namespace
{

// Layout of graphSharedIndex_: the low two bits are a buffer number and this bit marks a graph not
// yet taken. A value of 6 means buffer 2 holds a new graph.
constexpr std::uint32_t newGraphBit = 4;
// Keep these in step with the switch in setParameterInSlot, which ties the same indices to the
// actions.
constexpr std::array<std::size_t, 4> grainCitadelActionParameters { 23, 27, 28, 31 }; // trigger, save, reload, save arm
// Works as a marker because the slot checks reject anything from rackSlotCount up, so
// rackSlotCount must not exceed 255.
constexpr std::uint8_t noPerformanceSlot = 255;

PatchCommand commandOf(PatchCommandKind kind) noexcept
{
    PatchCommand command {};
    command.kind = static_cast<std::uint8_t>(kind);
    return command;
}

float sanitisedPosition(float x) noexcept
{
    return fast::clampFiniteLanes(x, 0.0f, 1.0f);
}

// Raw parameter value of a position 0..1 within the parameter's catalog range.
float positionToRaw(const ParameterSpec& spec, float t) noexcept
{
    const float lo = spec.minimum;
    const float hi = spec.maximum;
    // Logarithmic ranges interpolate by ratio: 20 to 20000 at 0.5 gives 20 * sqrt(1000), about
    // 632, where the linear branch would give 10010. The ratio needs a minimum above 0; other
    // ranges fall back to linear.
    double raw = 0.0;
    // Any non-finite position, including positive infinity, gives the minimum. Positions 0 and 1
    // skip the arithmetic so the range ends are hit exactly.
    if (!std::isfinite(t) || t < 0.0f || std::min(t, 1.0f) == 0.0f)
        raw = lo;
    else if (std::min(t, 1.0f) == 1.0f)
        raw = hi;
    else if (spec.logarithmic != 0 && lo > 0.0f && hi > lo)
        raw = static_cast<double>(lo) * std::pow(static_cast<double>(hi) / static_cast<double>(lo), static_cast<double>(t));
    else
        raw = static_cast<double>(lo) + (static_cast<double>(hi) - static_cast<double>(lo)) * static_cast<double>(t);
    // Guards against a result just outside the range after rounding to float.
    return std::clamp(static_cast<float>(raw), lo, hi);
}

// Position 0..1 of a raw value within the parameter's catalog range.
float rawToPosition(const ParameterSpec& spec, float value) noexcept
{
    const double lo = spec.minimum;
    const double hi = spec.maximum;
    // An empty range would divide by zero below, in the linear and the logarithmic form alike.
    if (lo >= hi)
        return 0.0f;
    // A non-finite value falls back to the parameter's default here, whereas setParameterInSlot
    // uses 0.
    double v = std::isfinite(value) ? value : spec.defaultValue;
    v = std::clamp(v, lo, hi);
    // The inverse of positionToRaw: about 632 in a logarithmic range of 20 to 20000 gives
    // log(31.6) / log(1000), or 0.5.
    const double position = (lo > 0.0 && spec.logarithmic != 0) ? std::log(v / lo) / std::log(hi / lo)
                                                                 : (v - lo) / (hi - lo);
    return sanitisedPosition(static_cast<float>(position));
}

} // namespace

// ---- Message thread ----

bool RackEngine::enqueue(const PatchCommand& command) noexcept
{
    // The number is used up even if the ring turns out to be full. Gaps do no harm, as sequences
    // are only compared for order. The plain counter and the relaxed load of the write index
    // assume a single producing thread.
    const std::uint64_t s = ++sequenceCounter_;
    const std::uint64_t w = commandWrite_.load(std::memory_order_relaxed);
    const std::uint64_t next = (w + 1) % commandRingSize;
    // Full: the command is dropped and the caller is told. The acquire pairs with the release in
    // drainCommands, so an entry is reused only after it has been copied out.
    if (next == commandRead_.load(std::memory_order_acquire))
        return false;
    (*commandRing_)[w] = QueuedCommand { s, command };
    // The release makes the finished entry visible before the new index, so this must stay after
    // the write to the ring.
    commandWrite_.store(next, std::memory_order_release);
    return true;
}

// Works like enqueue on the pattern ring. Both draw on sequenceCounter_, which lets drainCommands
// merge the two rings in the order of the calls.
bool RackEngine::enqueueSequencerPattern(const SequencerPatternCommand& command) noexcept
{
    const std::uint64_t s = ++sequenceCounter_;
    const std::uint64_t w = patternWrite_.load(std::memory_order_relaxed);
    const std::uint64_t next = (w + 1) % patternRingSize;
    if (next == patternRead_.load(std::memory_order_acquire))
        return false;
    QueuedPatternCommand& slot = (*patternRing_)[w];
    slot.sequence = s;
    slot.command = command;
    patternWrite_.store(next, std::memory_order_release);
    return true;
}

void RackEngine::publishGraphUpdate(GraphUpdateKind kind) noexcept
{
    RackGraphState& buffer = (*graphBuffers_)[graphWriterIndex_];
    // Taken from the command counter, so commands queued earlier have smaller numbers and
    // drainCommands drops them once this graph is applied. With command 5, graph 6 and command 7,
    // only the graph and command 7 take effect.
    const std::uint64_t g = ++sequenceCounter_;
    buffer.generation = g;
    buffer.updateKind = kind;
    // Edits carry the number of the latest full replacement. If that replacement is overtaken by
    // an edit before the audio thread takes it, applyGraph sees a number it has not applied and
    // still does a full reset.
    if (kind == GraphUpdateKind::fullReplacement)
        ++structureGenerationCounter_;
    buffer.structureGeneration = structureGenerationCounter_;
    // Hands over the filled buffer and receives the one that was shared, either returned by the
    // audio thread or holding a graph never taken, which this one supersedes. Acquire and release
    // order the buffer contents in both directions.
    const std::uint32_t old = graphSharedIndex_.exchange(graphWriterIndex_ | newGraphBit, std::memory_order_acq_rel);
    graphWriterIndex_ = old & 3u;
}

// ---- Audio thread ----

void RackEngine::takeGraph() noexcept
{
    // Without a new graph the exchange must not happen, as it would trade the reader's buffer for
    // an older one.
    if ((graphSharedIndex_.load(std::memory_order_acquire) & newGraphBit) == 0)
        return;
    // The reader index goes in without newGraphBit, so the same graph is not taken twice.
    const std::uint32_t old = graphSharedIndex_.exchange(graphReaderIndex_, std::memory_order_acq_rel);
    graphReaderIndex_ = old & 3u;
    if (!graphBuffers_)
        return;
    const RackGraphState& graph = (*graphBuffers_)[graphReaderIndex_];
    applyGraph(graph);
    // Updated after applyGraph, which compares the incoming structure generation with the previous
    // one to choose its mode.
    lastAppliedGeneration_ = graph.generation;
    lastAppliedStructureGeneration_ = graph.structureGeneration;
    acknowledgedGeneration_.store(graph.generation, std::memory_order_release);
}

// Takes a waiting graph and leaves both rings as they are.
void RackEngine::applyPendingGraph() noexcept
{
    takeGraph();
}

// Holds at most one entry from each ring and applies the older first, until both rings are empty.
// It returns only with nothing held, so no popped entry is carried over to a later call.
void RackEngine::drainCommands() noexcept
{
    takeGraph();
    bool havePatch = false;
    bool havePattern = false;
    for (;;)
    {
        if (!havePatch)
        {
            const std::uint64_t r = commandRead_.load(std::memory_order_relaxed);
            if (commandWrite_.load(std::memory_order_acquire) != r)
            {
                // Copied out before the read index moves on, because the message thread may then
                // overwrite the entry.
                pendingCommand_ = (*commandRing_)[r];
                commandRead_.store((r + 1) % commandRingSize, std::memory_order_release);
                havePatch = true;
            }
        }
        if (!havePattern)
        {
            const std::uint64_t r = patternRead_.load(std::memory_order_relaxed);
            if (patternWrite_.load(std::memory_order_acquire) != r)
            {
                pendingPattern_ = (*patternRing_)[r];
                patternRead_.store((r + 1) % patternRingSize, std::memory_order_release);
                havePattern = true;
            }
        }
        if (!havePatch && !havePattern)
            return;
        // A graph published before a command just popped is applied before that command.
        takeGraph();
        // With command 12 and pattern 9 both held, the pattern goes first and the command waits
        // for the next round.
        if (havePatch && (!havePattern || pendingCommand_.sequence < pendingPattern_.sequence))
        {
            havePatch = false;
            // Skips commands older than the last applied graph, since that graph replaces whatever
            // they would have changed.
            if (pendingCommand_.sequence > lastAppliedGeneration_)
                apply(pendingCommand_.command);
        }
        else
        {
            havePattern = false;
            if (pendingPattern_.sequence > lastAppliedGeneration_)
                apply(pendingPattern_.command);
        }
    }
}

void RackEngine::apply(const SequencerPatternCommand& command) noexcept
{
    const std::uint32_t s = findModuleSlot(command.moduleId);
    // A pattern number above 7 is refused here, while editSequencer takes it to mean the selected
    // pattern.
    if (s == noSlot || command.pattern > 7)
        return;
    const ModuleSlot& slot = slots_[s];
    if (slot.type != ModuleType::matrixSequencer || slot.bankIndex >= engineBankCount || bankInUse_[slot.bankIndex] != 1)
        return;
    banks_[slot.bankIndex].patterns[command.pattern] = command.sequencerPattern;
    touchBank(slot.bankIndex);
}

void RackEngine::applyGraph(const RackGraphState& graph) noexcept
{
    const std::size_t moduleCount = std::min<std::uint64_t>(graph.moduleCount, rackSlotCount);
    const std::size_t cableCount = std::min<std::uint64_t>(graph.cableCount, rackCableCount);
    const std::size_t bankCount = std::min<std::uint64_t>(graph.bankCount, engineBankCount);
    // Edit mode keeps matching modules running. It needs both an edit update and the same
    // structure generation; otherwise the rack is reset and built from the graph.
    const bool editMode = graph.updateKind != GraphUpdateKind::fullReplacement
        && graph.structureGeneration == lastAppliedStructureGeneration_;

    // The first valid record of each id counts; later ones with the same id are skipped.
    std::array<std::uint8_t, rackSlotCount> counts {};
    for (std::size_t i = 0; i < moduleCount; ++i)
    {
        const RackGraphModule& m = graph.modules[i];
        if (m.moduleId == 0 || static_cast<std::uint8_t>(m.type) >= moduleTypeCount)
            continue;
        bool first = true;
        for (std::size_t j = 0; j < i && first; ++j)
            if (counts[j] == 1 && graph.modules[j].moduleId == m.moduleId)
                first = false;
        counts[i] = first ? 1 : 0;
    }
    // Looks only at records marked in counts, so invalid and duplicate ones are not found.
    const auto firstRecordOf = [&](std::uint32_t id) -> const RackGraphModule* {
        for (std::size_t i = 0; i < moduleCount; ++i)
            if (counts[i] == 1 && graph.modules[i].moduleId == id)
                return &graph.modules[i];
        return nullptr;
    };

    // While set, rebuildRouting returns early, so the many commands below do not each rebuild the
    // lists.
    replayingGraph_ = true;
    if (!editMode)
        resetRuntime();
    else
    {
        for (std::size_t s = 0; s < rackSlotCount; ++s)
        {
            if (slots_[s].active != 1)
                continue;
            const RackGraphModule* record = firstRecordOf(slots_[s].moduleId);
            // A module whose type changed is removed as well and comes back as a new one in the
            // loop below.
            if (record != nullptr && record->type == slots_[s].type)
                continue;
            PatchCommand remove = commandOf(PatchCommandKind::removeModule);
            remove.moduleId = slots_[s].moduleId;
            apply(remove);
        }
        // All cables are dropped and reconnected from the graph, so cables absent from it need no
        // search.
        cables_.fill(CableRecord {});
        routingCounts_.fill(0);
    }

    // Modules, parameters, grain banks and sequencer banks.
    for (std::size_t i = 0; i < moduleCount; ++i)
    {
        if (counts[i] != 1)
            continue;
        const RackGraphModule& m = graph.modules[i];
        // Must be read before the add command, after which the module is found either way.
        const bool isNew = findModuleSlot(m.moduleId) == noSlot;
        PatchCommand add = commandOf(PatchCommandKind::addModule);
        add.moduleId = m.moduleId;
        add.moduleType = m.type;
        apply(add);
        const std::uint32_t s = findModuleSlot(m.moduleId);
        // The add can fail when the rack is full or no bank or pool entry is free. Such a module
        // is skipped, and its cables fail in connect.
        if (s == noSlot)
            continue;

        const std::size_t parameterCount = std::min<std::size_t>(moduleSpec(m.type).parameters.size(), 32);
        if (isNew && m.type == ModuleType::grainCitadel)
        {
            // A new module takes its stored button positions as they are: replaying a saved patch
            // must not press SAVE, RELOAD, TRIGGER or SAVE ARM (a save would overwrite the restored banks).
            for (const std::size_t button : grainCitadelActionParameters)
                if (const ParameterSpec* spec = parameterSpec(m.type, button))
                    slots_[s].parameters[button] = std::clamp(
                        std::isfinite(m.parameters[button]) ? m.parameters[button] : 0.0f, spec->minimum, spec->maximum);
        }
        PatchCommand set = commandOf(PatchCommandKind::setParameter);
        set.moduleId = m.moduleId;
        quietGrainActions_ = isNew; // stored button values are no presses
        // For a module that was already present, a stored button value rising through 0.5 still
        // counts as a press.
        for (std::size_t p = 0; p < parameterCount; ++p)
        {
            set.index = static_cast<std::uint8_t>(p);
            set.value = m.parameters[p];
            setParameterInSlot(s, set); // the setParameter command, slot already found
        }
        // Cleared at once so that later live commands can trigger actions again.
        quietGrainActions_ = false;

        if (m.type == ModuleType::grainCitadel)
        {
            std::uint64_t& remembered = slots_[s].grainBankGeneration;
            // Live grain banks stay only if the module was already there, the graph does not flag
            // a change and the generation matches the one last restored. Failing any of these,
            // they are loaded from the graph.
            const bool keep = editMode && !isNew && (m.grainBanksChanged & 1u) == 0
                && remembered == m.grainBankGeneration;
            if (!keep)
            {
                remembered = m.grainBankGeneration;
                pools_.grainCitadel.restoreBanks(m.moduleId, m.grainBanks, m.grainBankGeneration);
            }
        }

        if (m.type == ModuleType::matrixSequencer)
        {
            // This index is into the engine's banks_, while m.bankIndex is into the graph's own
            // bank table; the two need not agree. An existing sequencer in edit mode keeps its
            // live bank unless reloadSequencer is 1, and an identical bank is neither copied nor
            // touched.
            const std::uint8_t bank = slots_[s].bankIndex;
            if (bank < engineBankCount && (!editMode || isNew || m.reloadSequencer == 1) && m.bankIndex < bankCount
                && !(banks_[bank] == graph.banks[m.bankIndex]))
            {
                banks_[bank] = graph.banks[m.bankIndex];
                touchBank(bank);
            }
        }
    }

    // Cables, in record order.
    PatchCommand connect = commandOf(PatchCommandKind::connectStack);
    // Stacking matters here: the replacing form would remove earlier cables of the graph that
    // share an input.
    for (std::size_t c = 0; c < cableCount; ++c)
    {
        const RackGraphCable& cable = graph.cables[c];
        // connect stores port numbers as given, so they are checked before the command is built.
        if (cable.sourcePort >= modulePortCount || cable.destinationPort >= modulePortCount)
            continue;
        connect.moduleId = cable.sourceModuleId;
        connect.destinationModuleId = cable.destinationModuleId;
        connect.cableId = cable.cableId;
        connect.index = cable.sourcePort;
        connect.destinationPort = cable.destinationPort;
        apply(connect);
    }

    // Must be cleared before the call, or rebuildRouting would return early and leave the lists
    // unbuilt.
    replayingGraph_ = false;
    rebuildRouting();

    // Performance block.
    std::array<std::uint8_t, 8> targetedBefore {};
    // Notes which macros had targets until now. This and morphWasEnabled must be read before
    // performance_ is overwritten.
    const std::size_t previousTargets = std::min<std::uint64_t>(performance_.targetCount, performanceTargetCount);
    for (std::size_t t = 0; t < previousTargets; ++t)
        if (performance_.targets[t].macro < 8)
            targetedBefore[performance_.targets[t].macro] = 1;
    const std::uint8_t morphWasEnabled = performance_.morphEnabled;
    performance_ = graph.performance;
    performance_.targetCount = std::min<std::uint64_t>(performance_.targetCount, performanceTargetCount);
    performance_.sceneRecordCount = std::min<std::uint64_t>(performance_.sceneRecordCount, performanceSceneRecordCount);
    // Macros that were not driving anything start at the graph's value, from host slots 56 to 63.
    // The others keep their current value and glide on from there, which avoids a jump.
    for (std::size_t j = 0; j < 8; ++j)
        if (targetedBefore[j] == 0)
            macroValues_[j] = graph.hostControls[56 + j].binding.value;
    // When morph has just been switched on, the position starts from the graph's host value
    // instead of gliding from an old one.
    if ((morphWasEnabled & 1u) == 0 && performance_.morphEnabled == 1)
        morphPosition_ = graph.hostControls[55].binding.value;

    // Finds the slot once per graph so that updatePerformance need not search by id. A wrong type
    // or a parameter not allowed for performance control yields noPerformanceSlot, and the entry
    // is then passed over.
    const auto resolve = [&](std::uint32_t moduleId, ModuleType type, std::uint8_t parameter) -> std::uint8_t {
        const std::uint32_t s = findModuleSlot(moduleId);
        if (s == noSlot || slots_[s].type != type || static_cast<std::uint8_t>(type) >= moduleTypeCount
            || parameter >= 32 || performanceAllowed_[static_cast<std::uint8_t>(type)][parameter] == 0)
            return noPerformanceSlot;
        return static_cast<std::uint8_t>(s);
    };
    for (std::size_t t = 0; t < performance_.targetCount; ++t)
    {
        PerformanceGraphTarget& target = performance_.targets[t];
        target.slot = target.macro <= 7 ? resolve(target.moduleId, target.type, target.parameter) : noPerformanceSlot;
    }
    for (std::size_t r = 0; r < performance_.sceneRecordCount; ++r)
    {
        PerformanceGraphRecord& record = performance_.sceneRecords[r];
        record.slot = resolve(record.moduleId, record.type, record.parameter);
        if (record.slot == noPerformanceSlot)
            continue;
        const ParameterSpec* spec = parameterSpec(record.type, record.parameter);
        // Converts raw scene values to positions, so the morph runs along the parameter's own
        // scale. On a logarithmic range of 20 to 20000, halfway between the ends is then about
        // 632.
        record.valueA = rawToPosition(*spec, record.valueA);
        record.valueB = rawToPosition(*spec, record.valueB);
    }
    const std::uint32_t source = findModuleSlot(performance_.morphSourceModuleId);
    performance_.morphSourceSlot = source == noSlot ? noPerformanceSlot : static_cast<std::uint8_t>(source);
    // After a full replacement nothing should glide from the previous rack's values, so a snap is
    // requested.
    if (!editMode)
    {
        performanceCounter_ = 0;
        performanceSnap_ = 1;
    }

    // Host controls: values the graph carries are not applied again.
    for (std::size_t h = 0; h < hostControlCount; ++h)
    {
        hostRecords_[h] = HostControlRecord { graph.hostControls[h].binding, graph.hostControls[h].valueWord };
        lastAppliedHostWords_[h] = graph.hostControls[h].valueWord;
    }
    midiLearn_.take(graph.midiLearn);
}

// ---- Performance morph and macros ----

float RackEngine::hostPosition(const HostControlValues* hostValues, std::size_t h, float current) const noexcept
{
    if (hostValues == nullptr)
        return hostRecords_[h].binding.value;
    const auto& source = hostValues->slots[h];
    const std::uint64_t g = source.generation.load(std::memory_order_acquire);
    // The host value belongs to a different binding than the one held here, so the current
    // position is kept.
    if (g != hostRecords_[h].binding.generation)
        return current;
    const std::uint64_t word = source.word.load(std::memory_order_acquire);
    // The generation is read again after the word. If it changed in between, the word may belong
    // to the new binding and is discarded.
    if (source.generation.load(std::memory_order_acquire) != g)
        return current;
    float value = 0.0f;
    // The low 32 bits hold the bits of a float, so 0x3F000000 reads as 0.5. memcpy reinterprets
    // them without breaking aliasing rules.
    const auto bitsOfValue = static_cast<std::uint32_t>(word);
    std::memcpy(&value, &bitsOfValue, sizeof value);
    return value;
}

const PolySignal* RackEngine::morphSource() const noexcept
{
    // noPerformanceSlot also ends here, so an unset or missing source simply adds no CV.
    if (performance_.morphSourceSlot >= rackSlotCount || performance_.morphSourcePort >= modulePortCount)
        return nullptr;
    return &outputs_[performance_.morphSourceSlot][performance_.morphSourcePort];
}

void RackEngine::updatePerformance(const HostControlValues* hostValues, bool snap) noexcept
{
    // Share of the remaining distance covered per call: 16 over the samples in 20 ms. At 48 kHz
    // that is 16 / 960, about 0.0167; the limit of 1 prevents overshoot at very low rates.
    const float k = std::min(16.0f / (0.02f * static_cast<float>(sampleRate_)), 1.0f);

    // Morph position: host slot 55 plus an optional CV, always limited to 0..1 so that a
    // non-finite host value or CV never latches.
    float morphTarget = hostPosition(hostValues, 55, morphPosition_);
    // With a depth of 1, a CV of 5 adds 0.5 to the position. The sum is limited afterwards, so
    // host value and CV together stay in range.
    if (const PolySignal* source = morphSource())
        morphTarget += 0.1f * performance_.morphDepth * source->values[0];
    morphTarget = sanitisedPosition(morphTarget);
    morphPosition_ = snap ? morphTarget : morphPosition_ + (morphTarget - morphPosition_) * k;

    for (std::size_t j = 0; j < 8; ++j)
    {
        float target = 0.0f;
        // With morph on, macros follow the two scenes at the smoothed position and their host
        // slots are not read.
        if (performance_.morphEnabled == 1)
            target = performance_.sceneAMacros[j]
                + (performance_.sceneBMacros[j] - performance_.sceneAMacros[j]) * morphPosition_;
        else
            target = hostPosition(hostValues, 56 + j, macroValues_[j]);
        target = sanitisedPosition(target);
        macroValues_[j] = snap ? target : macroValues_[j] + (target - macroValues_[j]) * k;
    }

    // Slots were resolved when the graph was applied, but later commands may have removed the
    // module or put another in its place. Comparing the id keeps writes away from the wrong
    // module.
    const auto slotOf = [&](std::uint8_t slot, std::uint32_t moduleId) -> ModuleSlot* {
        if (slot >= rackSlotCount)
            return nullptr;
        ModuleSlot& s = slots_[slot];
        return s.active == 1 && s.moduleId == moduleId ? &s : nullptr;
    };

    // Runs before the macro targets, so a target on the same parameter overwrites the scene value.
    // Both write the parameter directly and bypass the button actions of setParameterInSlot.
    for (std::size_t r = 0; r < performance_.sceneRecordCount; ++r)
    {
        const PerformanceGraphRecord& record = performance_.sceneRecords[r];
        ModuleSlot* s = slotOf(record.slot, record.moduleId);
        const ParameterSpec* spec = s != nullptr ? parameterSpec(s->type, record.parameter) : nullptr;
        if (spec == nullptr || record.parameter >= 32)
            continue;
        const float t = record.valueA + (record.valueB - record.valueA) * morphPosition_;
        s->parameters[record.parameter] = positionToRaw(*spec, t);
    }

    for (std::size_t t = 0; t < performance_.targetCount; ++t)
    {
        const PerformanceGraphTarget& target = performance_.targets[t];
        ModuleSlot* s = slotOf(target.slot, target.moduleId);
        const ParameterSpec* spec = s != nullptr ? parameterSpec(s->type, target.parameter) : nullptr;
        if (spec == nullptr || target.parameter >= 32 || target.macro > 7)
            continue;
        const float x = sanitisedPosition(macroValues_[target.macro]);
        // The curve bends the macro before it is scaled, and NaN counts as 1, a straight line.
        // With macro 0.5, curve 2, low 0.2 and high 0.6, the position is 0.2 + 0.4 * 0.25 = 0.3. A
        // low above high inverts the control.
        const float c = std::clamp(std::isnan(target.curve) ? 1.0f : target.curve, 0.25f, 4.0f);
        const float v = target.low + (target.high - target.low) * static_cast<float>(std::pow(x, c));
        s->parameters[target.parameter] = positionToRaw(*spec, v);
    }

    // A snap request lasts for one update; later ones glide again.
    performanceSnap_ = 0;
}

} // namespace kelto::morva
