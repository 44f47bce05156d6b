// Block processing: hand-over at block start, the per-sample loop with polyphonic cable gathering,
// host controls, host audio in and out, transport, the block peaks of the outputs and the block-end
// readings and meters.
#include "engine/RackEngine.h"
#include "dsp/CompilerHints.h"
#include "dsp/SignalMath.h"
#include "engines/dspkit/Random.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <type_traits>


namespace kelto::morva
{

namespace
{


constexpr float meterDecayPerSample = 0.9995f;

void processNothing(ModuleContext&) noexcept {}

// A type's processing in the chosen build, an empty one for a type that has none.
ModuleProcess processOrNothing(ModuleType type, bool wide) noexcept
{
#if MORVA_WIDE_LANES
    const ModuleProcess process = wide ? wideModuleProcess(type) : moduleProcess(type);
#else
    const ModuleProcess process = moduleProcess(type);
#endif
    return process != nullptr ? process : processNothing;
}

} // namespace

// An active cable whose ports and source slot lie within the rack.
bool RackEngine::feedsAnInput(const CableRecord& cable) noexcept
{
    return cable.active == 1 && cable.sourceOutput < modulePortCount && cable.destinationInput < modulePortCount
           && cable.sourceSlot < rackSlotCount;
}

std::uint8_t moduleOutputWidth(ModuleType type) noexcept
{
    int width = 0;
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput)
            width = std::max(width, port.index + 1);
    if (type == ModuleType::audioOutput)
        width = std::max(width, 2); // MAIN OUTPUT writes its meters to outputs 0 and 1
    return static_cast<std::uint8_t>(std::min<int>(width, modulePortCount));
}

void RackEngine::setHostTransport(double bpm, bool playing, double ppqPosition, bool ppqValid) noexcept
{
    const double t = std::isfinite(bpm) ? bpm : 120.0;
    tempo_ = std::clamp(t, 20.0, 300.0);
    playing_ = playing ? 1 : 0;
    songPosition_ = std::isfinite(ppqPosition) ? ppqPosition : 0.0;
    positionValid_ = ppqValid ? 1 : 0;
}

bool RackEngine::setSamplePlaybackView(std::uint32_t moduleId, std::uint8_t sampleSlot,
                                       SamplePlaybackView view) noexcept
{
    if (sampleSlot >= moduleSampleSlotCount)
        return false;
    const std::uint32_t s = findModuleSlot(moduleId);
    if (s == noSlot)
        return false;
    const bool valid = view.channel0 != nullptr && view.frames >= 2 && std::isfinite(view.sampleRate)
        && view.sampleRate > 0.0 && (view.channels == 1 || view.channels == 2);
    if (!valid)
        view = SamplePlaybackView {};
    SamplePlaybackView& stored = slots_[s].sampleViews[sampleSlot];
    const bool changed = stored.generation != view.generation || stored.channel0 != view.channel0
        || stored.channel1 != view.channel1 || stored.frames != view.frames
        || stored.sampleRate != view.sampleRate;
    stored = view;
    if (changed)
        samplePlaybackChanged(slots_[s], sampleSlot);
    return true;
}

void RackEngine::applyHostControls(const HostControlValues& values) noexcept
{
    for (std::size_t s = 0; s < hostControlCount; ++s)
    {
        const HostControlRecord& record = hostRecords_[s];
        if (record.binding.module == 0)
            continue;
        const auto& source = values.slots[s];
        if (source.generation.load(std::memory_order_acquire) != record.binding.generation)
            continue;
        const std::uint64_t word = source.word.load(std::memory_order_acquire);
        if (word == lastAppliedHostWords_[s])
            continue;
        if (source.generation.load(std::memory_order_acquire) != record.binding.generation)
            continue;

        const std::uint32_t slotIndex = findModuleSlot(record.binding.module);
        const ParameterSpec* spec = nullptr;
        if (slotIndex != noSlot && slots_[slotIndex].type == record.binding.type)
            spec = parameterSpec(record.binding.type, record.binding.parameter);
        if (spec == nullptr || record.binding.parameter >= 32)
        {
            lastAppliedHostWords_[s] = word;
            continue;
        }

        const auto bits = static_cast<std::uint32_t>(word);
        float v = 0.0f;
        std::memcpy(&v, &bits, sizeof v);
        const float lo = spec->minimum;
        const float hi = spec->maximum;
        double value = 0.0;
        if (!std::isfinite(v) || v <= 0.0f)
            value = lo;
        else if (v >= 1.0f)
            value = hi;
        else if (spec->logarithmic != 0 && lo > 0.0f && hi > lo)
            value = static_cast<double>(lo) * std::pow(static_cast<double>(hi) / static_cast<double>(lo),
                                                       static_cast<double>(v));
        else
            value = static_cast<double>(hi - lo) * static_cast<double>(v) + static_cast<double>(lo);
        slots_[slotIndex].parameters[record.binding.parameter] =
            std::clamp(static_cast<float>(value), lo, hi);
        lastAppliedHostWords_[s] = word;
    }
}

void RackEngine::buildGatherPlan() noexcept
{
    GatherTarget* target = gatherTargets_.data();
    const PolySignal** source = gatherSources_.data();
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
    {
        SlotStep& step = steps_[a];
        const std::size_t k = step.slot;
        const std::span<const std::uint16_t> list(routing_[k].data(), routingCounts_[k]);
        // The fed inputs in first-cable order, with their cable counts.
        std::array<std::uint16_t, modulePortCount> cablesInto {};
        std::array<std::uint8_t, modulePortCount> fed {};
        std::size_t fedCount = 0;
        for (const std::uint16_t record : list)
        {
            const CableRecord& cable = cables_[record];
            if (feedsAnInput(cable) && cablesInto[cable.destinationInput]++ == 0)
                fed[fedCount++] = cable.destinationInput;
        }
        // Inputs fed by one cable first, each group in first-cable order; each input's cables take the
        // next places in gatherSources_.
        std::array<const PolySignal**, modulePortCount> nextSource {};
        GatherTarget* const firstTarget = target;
        step.firstTarget = firstTarget;
        for (const bool stacked : { false, true })
        {
            if (stacked)
                step.firstStacked = target;
            for (std::size_t f = 0; f < fedCount; ++f)
            {
                const std::uint8_t port = fed[f];
                if ((cablesInto[port] > 1) != stacked)
                    continue;
                PolySignal& input = slotInputs_[k][port];
                input.connected = 1;
                *target++ = GatherTarget { &input, nullptr, source, source + cablesInto[port] };
                nextSource[port] = source;
                source += cablesInto[port];
            }
        }
        step.endTarget = target;
        // Each input's cables in routing-list order.
        for (const std::uint16_t record : list)
        {
            const CableRecord& cable = cables_[record];
            if (feedsAnInput(cable))
                *nextSource[cable.destinationInput]++ = &outputs_[cable.sourceSlot][cable.sourceOutput];
        }
        for (GatherTarget* t = firstTarget; t != target; ++t)
            t->source = *t->firstSource;
    }
}

bool cpuHasWideLanes() noexcept
{
#if MORVA_WIDE_LANES && (defined(__x86_64__) || defined(_M_X64))
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void RackEngine::useWideLanes(bool wide) noexcept
{
    wideLanes_ = wide && cpuHasWideLanes();
    gatherPlanStale_ = true;
}

void RackEngine::planSteps() noexcept
{
    // The last plan's fed inputs start clear: the new routing may feed other inputs.
    clearGatheredInputs();
    activeSlotCount_ = 0;
    for (std::size_t k = 0; k < rackSlotCount; ++k)
    {
        if (slots_[k].active != 1)
            continue;
        // The outputs past the metered ones stay clear: adding or removing a module clears all of its
        // outputs, and no type writes past its own.
        ModuleContext& context = stepContexts_[activeSlotCount_].emplace(
            ModuleContext { *this, slots_[k], k, slotInputs_[k], outputs_[k] });
        const std::uint8_t width = moduleOutputWidth(slots_[k].type);
        steps_[activeSlotCount_++] = SlotStep { processOrNothing(slots_[k].type, wideLanes_), &context, nullptr,
                                                nullptr, nullptr, outputs_[k].data(), blockPeaks_[k].data(),
                                                static_cast<std::uint8_t>(k), width };
    }
    buildGatherPlan();
    listReadOutputs();
    planRuns();
    gatherPlanStale_ = false;
}

// Every reader of outputs within a block counts here: the cables and the morph CV.
void RackEngine::listReadOutputs() noexcept
{
    std::array<std::uint64_t, rackSlotCount> cabled {}; // per slot, a bit per output that a cable reads
    for (const CableRecord& cable : cables_)
        if (feedsAnInput(cable))
            cabled[cable.sourceSlot] |= std::uint64_t { 1 } << cable.sourceOutput;
    const PolySignal* const morph = morphSource();
    PolySignal** next = readOutputs_.data();
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
    {
        SlotStep& step = steps_[a];
        PolySignal** const first = next;
        for (std::size_t port = 0; port < step.width; ++port)
        {
            PolySignal& output = outputs_[step.slot][port];
            if ((cabled[step.slot] >> port & 1) != 0 || &output == morph)
                *next++ = &output;
        }
        step.firstRead = static_cast<std::uint16_t>(first - readOutputs_.data());
        step.readCount = static_cast<std::uint8_t>(next - first);
    }
}

void RackEngine::clearGatheredInputs() noexcept
{
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
        for (const GatherTarget* t = steps_[a].firstTarget; t != steps_[a].endTarget; ++t)
            clearSignal(*t->input);
}

RackEngine::SlotLoop RackEngine::slotLoop(OutputWork work) const noexcept
{
    const auto loop = [work](auto wide) -> SlotLoop {
        constexpr bool inWideBuild = decltype(wide)::value;
        switch (work)
        {
            case OutputWork::clearAll: return &RackEngine::runSlots<OutputWork::clearAll, inWideBuild>;
            case OutputWork::foldAndClear: return &RackEngine::runSlots<OutputWork::foldAndClear, inWideBuild>;
            case OutputWork::clearRead: return &RackEngine::runSlots<OutputWork::clearRead, inWideBuild>;
            case OutputWork::foldMetered: break;
        }
        return &RackEngine::runSlots<OutputWork::foldMetered, inWideBuild>;
    };
#if MORVA_WIDE_LANES
    if (wideLanes_)
        return loop(std::true_type {});
#endif
    return loop(std::false_type {});
}

RackEngine::Metering RackEngine::takeMetering() noexcept
{
    const bool metering = metering_.load(std::memory_order_relaxed);
    // Meters that stop read 0 rather than a level from long ago when they start again.
    if (!metering && meteredLastBlock_)
        for (auto& meters : activity_)
            for (std::atomic<float>& meter : meters)
                meter.store(0.0f, std::memory_order_relaxed);
    meteredLastBlock_ = metering;
    if (!metering)
        return Metering::off;
    std::size_t metered = 0;
    for (SlotStep* step = steps_.data(); step != steps_.data() + activeSlotCount_; ++step)
    {
        const std::uint32_t unmetered = unmeteredIds_[step->slot].load(std::memory_order_relaxed);
        step->metered = unmetered != slots_[step->slot].moduleId ? 1 : 0;
        metered += step->metered;
    }
    return metered == activeSlotCount_ ? Metering::all : metered == 0 ? Metering::none : Metering::some;
}

// A metered slot's outputs are cleared and, but on the first sample (whose values the last block end
// folded), folded into the peaks first. Unmetered, only the outputs read within a block are cleared, except
// on the first and last samples: the block end publishes every output. While the others are metered,
// an unmetered slot's last sample folds what it wrote over the first sample's clearing, which its
// metered run would have folded too.
RackEngine::OutputWork RackEngine::sampleWork(Metering metering, bool first, bool last) noexcept
{
    switch (metering)
    {
        case Metering::all: return first ? OutputWork::clearAll : OutputWork::foldAndClear;
        case Metering::some:
        case Metering::none:
            if (first)
                return OutputWork::clearAll;
            if (last)
                return OutputWork::foldAndClear;
            return metering == Metering::some ? OutputWork::foldMetered : OutputWork::clearRead;
        case Metering::off: break;
    }
    return last ? OutputWork::clearAll : OutputWork::clearRead;
}

void RackEngine::publishMeters(std::size_t k, std::size_t width, float decay) noexcept
{
    const auto& peaks = blockPeaks_[k];
    auto& meters = activity_[k];
    for (std::size_t i = 0; i < width; ++i)
    {
        // No lane holds a non-number (a fold never keeps one): the largest by plain comparisons, one
        // maximum a lane.
        const auto& lanes = peaks[i].lanes;
        float peak = lanes[0];
        for (std::size_t lane = 1; lane < lanes.size(); ++lane)
            peak = std::max(peak, lanes[lane]);
        // 0.1 x the block's largest |value| is the largest 0.1 x |value| (rounding keeps the order).
        std::atomic<float>& meter = meters[i];
        const float decayed = meter.load(std::memory_order_relaxed) * decay;
        meter.store(std::clamp(std::max(0.1f * peak, decayed), 0.0f, 1.0f), std::memory_order_relaxed);
    }
}

void RackEngine::publishSlotReadings(std::size_t k) noexcept
{
    const ModuleSlot& slot = slots_[k];
    // VOLTAGE CAROUSEL keeps its pending reset in its own state.
    const std::uint8_t pending = slot.type == ModuleType::voltageCarousel
        ? static_cast<std::uint8_t>(slot.resetPending | slot.state<VoltageCarouselState>().resetPending)
        : slot.resetPending;
    resetFlags_[k].store(pending != 0 ? 1 : 0, std::memory_order_relaxed);
    publishModuleReading(k);
    for (const PortSpec& port : moduleSpec(slot.type).ports)
    {
        if (port.direction != portDirectionOutput || port.index >= modulePortCount)
            continue;
        const PolySignal& signal = outputs_[k][port.index];
        outputReadings_[k][port.index].store(packOutputReading(sanitiseVolts(signal.values[0], 20.0f), signal.channelCount),
                                             std::memory_order_relaxed);
    }
}

// Sample i of every slot, one after another, and its share of the host output.
MORVA_ALWAYS_INLINE inline void RackEngine::runSample(int i, int numSamples, SlotLoop firstLoop, SlotLoop middleLoop,
                                                      SlotLoop lastLoop, float* outLeft, float* outRight) noexcept
{
    // Slots change only at block start, so the block's list of occupied slots holds.
    rackOutLeft_ = 0.0f;
    rackOutRight_ = 0.0f;
    (this->*(i == 0 ? firstLoop : i + 1 != numSamples ? middleLoop : lastLoop))();

    if (outLeft != nullptr)
        outLeft[i] = sanitiseVolts(rackOutLeft_, 8.0f);
    if (outRight != nullptr)
        outRight[i] = sanitiseVolts(rackOutRight_, 8.0f);

    if (playing_ == 1 && positionValid_ == 1)
        songPosition_ += tempo_ / (60.0 * sampleRate_);
}

void RackEngine::process(float* outLeft, float* outRight, int numSamples, std::span<const RackMidiEvent> midi,
                         const HostControlValues* hostControls, std::span<const SamplePlaybackUpdate> sampleViews,
                         const float* inLeft, const float* inRight) noexcept
{
    // Every random draw of the block, commands included, comes from this rack's own state.
    dspkit::RandomScope random(&randomState_);
    // Block start: published graph and queued commands first.
    drainCommands();
    for (const SamplePlaybackUpdate& update : sampleViews)
        (void) setSamplePlaybackView(update.moduleId, update.sampleSlot, update.view);
    if (hostControls != nullptr)
        applyHostControls(*hostControls);

    if (gatherPlanStale_)
        planSteps();
    const Metering metering = takeMetering();
    for (const SlotStep* step = steps_.data(); step != steps_.data() + activeSlotCount_; ++step)
    {
        ModuleSlot& module = step->context->slot;
        if (module.type == ModuleType::sidebandWeave)
            module.reading<SidebandReading>().peaks.fill(0.0f); // published peaks are block maxima
        beginModuleBlock(module, metering != Metering::off && step->metered != 0);
        std::fill_n(step->peaks, step->width, PeakLanes {});
    }
    pools_.beginBlock();

    samplesInRuns_ = 0;
    if (numSamples >= 1)
    {
        const SlotLoop firstLoop = slotLoop(sampleWork(metering, true, numSamples == 1));
        const SlotLoop middleLoop = slotLoop(sampleWork(metering, false, false));
        const SlotLoop lastLoop = slotLoop(sampleWork(metering, false, true));
        std::size_t nextEvent = 0;
        // The work of sample i before its slots run; whether MIDI events fell on it.
        const auto beginSample = [&](int i) {
            if (performance_.targetCount != 0 || performance_.sceneRecordCount != 0)
            {
                const std::uint32_t c = performanceCounter_++;
                if (c % 16 == 0)
                    updatePerformance(hostControls, performanceSnap_ == 1);
            }
            midi_.clockPulse = midi_.startPulse = midi_.stopPulse = midi_.continuePulse = 0;

            float left = inLeft != nullptr ? sanitiseVolts(inLeft[i], 8.0f) : 0.0f;
            float right = inRight != nullptr ? sanitiseVolts(inRight[i], 8.0f) : left;
            hostInLeft_ = left;
            hostInRight_ = right;

            const std::size_t eventsBefore = nextEvent;
            while (nextEvent < midi.size() && midi[nextEvent].sampleOffset <= i)
                handleMidi(midi[nextEvent++]);

            if (midi_.clockSeen == 1 && midi_.samplesSinceClock != UINT64_MAX)
                ++midi_.samplesSinceClock;
            return nextEvent != eventsBefore;
        };
        int i = 0;
        // Runs while every module fits them; the rest of the block, once one does not, sample by sample.
        if (runsServe(metering))
        {
            prepareRunInputs();
            while (i < numSamples)
            {
                const bool events = beginSample(i);
                if (!runsFit())
                {
                    runSample(i, numSamples, firstLoop, middleLoop, lastLoop, outLeft, outRight);
                    ++i;
                    break;
                }
                const int end = runEnd(i, numSamples, midi, nextEvent, events);
                runMono(i, end - i, metering == Metering::all, outLeft, outRight);
                advanceRunSamples(i, end - i, inLeft, inRight);
                samplesInRuns_ += static_cast<std::size_t>(end - i);
                i = end;
            }
        }
        for (; i < numSamples; ++i)
        {
            beginSample(i);
            runSample(i, numSamples, firstLoop, middleLoop, lastLoop, outLeft, outRight);
        }

        // Meters decay once per block by the per-sample factor raised to the block's length. An
        // unmetered slot's peaks hold only the block's last two samples.
        const auto decay = static_cast<float>(std::pow(static_cast<double>(meterDecayPerSample), numSamples));
        for (std::size_t a = 0; a < activeSlotCount_; ++a)
        {
            if (metering != Metering::off)
            {
                trackOutputPeaks(steps_[a].slot, steps_[a].width);
                publishMeters(steps_[a].slot, steps_[a].width, decay);
            }
            publishSlotReadings(steps_[a].slot);
        }
    }
    pools_.endBlock();
}

} // namespace kelto::morva
