// Runs of mono samples: where every signal of the rack has one channel and no cable closes a loop,
// each slot runs over a run of samples in turn, in an order where it comes after every slot it hears,
// and gives the bits of the sample-by-sample loop. Runs end where that loop applies something at a
// sample: MIDI events, performance updates, the block's end.
#include "engine/RackEngine.h"
#include "dsp/ClampLanes.h"
#include "dsp/SignalMath.h"
#include "dsp/SimdLanes.h"
#include "modules/ModuleContext.h"
#include "modules/ModuleRun.h"
#include "modules/shared/RunLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kelto::morva
{

namespace
{

constexpr float connectedLimit = 20.0f;

// A source's value as a cable delivers it: 0 when not finite, else within +-20 V, a -0 made +0 (the
// sample loop's gathering, lane by lane).
template <typename V>
V cableValue(V v) noexcept
{
    return fast::clampFiniteLanes(v + V(0.0f), connectedLimit);
}

// The largest |value| of a run joined to `peak`. A non-number never wins, as in the sample loop's
// fold (a maximum gives its second operand for one); the largest of numbers does not depend on the
// order they join in.
float runPeak(const float* values, std::size_t length, float peak) noexcept
{
    using Float = fast::Lanes<float>;
    fast::FloatLanes lanes(peak);
    std::size_t n = 0;
    for (; n + fast::laneCount <= length; n += fast::laneCount)
        lanes = fast::maxLanes(xsimd::abs(fast::loadLanes(values + n)), lanes);
    alignas(32) std::array<float, fast::laneCount> each {};
    lanes.store_aligned(each.data());
    for (; n < length; ++n)
        peak = Float::max(std::fabs(values[n]), peak);
    for (const float lane : each)
        peak = Float::max(lane, peak);
    return peak;
}

ModuleRunForm runFormOf(ModuleType type, [[maybe_unused]] bool wide) noexcept
{
#if MORVA_WIDE_LANES
    if (wide)
        return wideModuleRunForm(type);
#endif
    return moduleRunForm(type);
}

} // namespace

void RackEngine::useRuns(bool on) noexcept
{
    runsOn_ = on;
}

// Made with the steps: the run order (Kahn's, the lowest slot first among those ready), each slot's
// fed inputs and the outputs read the sample before.
void RackEngine::planRuns() noexcept
{
    RunPlan& plan = runs_;
    plan.usable = false;
    plan.stepCount = 0;
    plan.delayedCount = 0;
    plan.rackOutputCount = 0;
    std::array<std::uint8_t, rackSlotCount> stepOfSlot {};
    stepOfSlot.fill(0xFF);
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
    {
        stepOfSlot[steps_[a].slot] = static_cast<std::uint8_t>(a);
        if (runFormOf(slots_[steps_[a].slot].type, wideLanes_).run == nullptr)
            return;
    }
    // Per step: the steps it hears, as bits, and its fed inputs' cables.
    std::array<std::uint64_t, rackSlotCount> hears {};
    std::array<std::array<std::uint16_t, modulePortCount>, rackSlotCount> cablesInto {};
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
    {
        const std::size_t k = steps_[a].slot;
        for (const std::uint16_t record : routingList(k))
        {
            const CableRecord& cable = cables_[record];
            if (!feedsAnInput(cable))
                continue;
            const std::uint8_t source = stepOfSlot[cable.sourceSlot];
            if (cable.sourceSlot == k || source == 0xFF)
                return;
            ++cablesInto[a][cable.destinationInput];
            hears[a] |= std::uint64_t { 1 } << source;
        }
    }
    std::uint64_t placed = 0;
    std::size_t inputCount = 0;
    for (std::size_t n = 0; n < activeSlotCount_; ++n)
    {
        std::size_t next = activeSlotCount_;
        for (std::size_t a = 0; a < activeSlotCount_ && next == activeSlotCount_; ++a)
            if ((placed >> a & 1) == 0 && (hears[a] & ~placed) == 0)
                next = a;
        if (next == activeSlotCount_)
            return; // a loop
        placed |= std::uint64_t { 1 } << next;
        const std::size_t k = steps_[next].slot;
        RunStep& step = plan.order[plan.stepCount++];
        step.form = runFormOf(slots_[k].type, wideLanes_);
        step.step = static_cast<std::uint8_t>(next);
        step.firstInput = static_cast<std::uint16_t>(inputCount);
        // Each fed input's cables together, in routing-list order (the order its sum takes them).
        std::array<std::uint16_t, modulePortCount> placedCables {};
        for (const std::uint16_t first : routingList(k))
        {
            const std::uint8_t port = cables_[first].destinationInput;
            if (!feedsAnInput(cables_[first]) || placedCables[port]++ != 0)
                continue;
            for (const std::uint16_t record : routingList(k))
            {
                const CableRecord& cable = cables_[record];
                if (!feedsAnInput(cable) || cable.destinationInput != port)
                    continue;
                const bool before = cable.sourceSlot > k;
                RunLine& line = plan.lines[cable.sourceSlot][cable.sourceOutput];
                plan.inputs[inputCount++] = RunInput { line.run() - (before ? 1 : 0), port, cablesInto[next][port] };
                if (before)
                    plan.delayed[plan.delayedCount++] = RunDelayedOutput { cable.sourceSlot, cable.sourceOutput };
            }
        }
        step.endInput = static_cast<std::uint16_t>(inputCount);
    }
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
        if (slots_[steps_[a].slot].type == ModuleType::audioOutput)
            plan.rackOutputs[plan.rackOutputCount++] = steps_[a].slot;
    plan.usable = true;
}

// At block start: runs serve a planned rack whose every output has one channel, metered in full or
// not at all.
bool RackEngine::runsServe(Metering metering) const noexcept
{
    if (!runsOn_ || !runs_.usable || (metering != Metering::all && metering != Metering::off))
        return false;
    for (std::size_t a = 0; a < activeSlotCount_; ++a)
    {
        const SlotStep& step = steps_[a];
        for (std::size_t port = 0; port < step.width; ++port)
            if (step.outputs[port].channelCount != 1)
                return false;
    }
    return true;
}

void RackEngine::prepareRunInputs() noexcept
{
    const RunPlan& plan = runs_;
    for (std::size_t r = 0; r < plan.stepCount; ++r)
    {
        const RunStep& step = plan.order[r];
        for (std::size_t i = step.firstInput; i != step.endInput; ++i)
        {
            PolySignal& input = slotInputs_[steps_[step.step].slot][plan.inputs[i].port];
            const float first = input.values[0];
            input.values.fill(0.0f);
            input.values[0] = first;
            input.channelCount = 1;
        }
    }
}

bool RackEngine::runsFit() const noexcept
{
    const RunPlan& plan = runs_;
    for (std::size_t r = 0; r < plan.stepCount; ++r)
        if (!plan.order[r].form.fits(*steps_[plan.order[r].step].context))
            return false;
    return true;
}

int RackEngine::runEnd(int first, int numSamples, std::span<const RackMidiEvent> midi, std::size_t nextEvent,
                       bool eventsAtFirst) const noexcept
{
    if (eventsAtFirst)
        return first + 1;
    int end = std::min(numSamples, first + static_cast<int>(monoRunCapacity));
    if (nextEvent < midi.size())
        end = std::min(end, std::max(midi[nextEvent].sampleOffset, first + 1));
    if (performance_.targetCount != 0 || performance_.sceneRecordCount != 0)
    {
        // The counter already counts the first sample: the next update falls where it is a multiple of 16.
        const std::uint32_t toUpdate = (16u - performanceCounter_ % 16u) % 16u;
        end = std::min(end, first + 1 + static_cast<int>(toUpdate));
    }
    return end;
}

void RackEngine::gatherRunInputs(const RunStep& step, std::size_t length) noexcept
{
    RunPlan& plan = runs_;
    for (std::size_t i = step.firstInput; i != step.endInput; i += plan.inputs[i].cables)
    {
        const RunInput* const cables = &plan.inputs[i];
        float* const to = plan.gathered[cables->port].run();
        if (cables->cables == 1)
        {
            forRunLanes(length, [&](std::size_t n, auto tag) { fast::store(cableValue(fast::load(cables->source + n, tag)), to + n); });
            continue;
        }
        // Several cables: their sum from +0 in order, then limited, as one sample's gathering sums them.
        forRunLanes(length, [&](std::size_t n, auto tag) {
            using V = typename decltype(tag)::type;
            V sum = V(0.0f);
            for (std::size_t c = 0; c < cables->cables; ++c)
                sum = sum + fast::load(cables[c].source + n, tag);
            fast::store(cableValue(sum), to + n);
        });
    }
}

void RackEngine::advanceRunSamples(int first, int length, const float* inLeft, const float* inRight) noexcept
{
    if (length < 2)
        return;
    if (performance_.targetCount != 0 || performance_.sceneRecordCount != 0)
        performanceCounter_ += static_cast<std::uint32_t>(length - 1);
    for (int i = 1; i < length; ++i)
        if (midi_.clockSeen == 1 && midi_.samplesSinceClock != UINT64_MAX)
            ++midi_.samplesSinceClock;
    const int last = first + length - 1;
    hostInLeft_ = inLeft != nullptr ? sanitiseVolts(inLeft[last], 8.0f) : 0.0f;
    hostInRight_ = inRight != nullptr ? sanitiseVolts(inRight[last], 8.0f) : hostInLeft_;
}

// Samples first..first+length-1 of every slot in run order; the first sample's per-sample work is
// done. Each output joins its block peaks when `fold`.
void RackEngine::runMono(int first, int length, bool fold, float* outLeft, float* outRight) noexcept
{
    RunPlan& plan = runs_;
    const auto samples = static_cast<std::size_t>(length);
    for (std::size_t d = 0; d < plan.delayedCount; ++d)
    {
        const RunDelayedOutput& output = plan.delayed[d];
        plan.lines[output.slot][output.port].before() = outputs_[output.slot][output.port].values[0];
    }
    for (std::size_t r = 0; r < plan.stepCount; ++r)
    {
        const RunStep& step = plan.order[r];
        const SlotStep& slotStep = steps_[step.step];
        const std::size_t k = slotStep.slot;
        gatherRunInputs(step, samples);
        MonoRun run;
        run.length = samples;
        run.in.fill(plan.zeros.run());
        for (std::size_t i = step.firstInput; i != step.endInput; ++i)
            run.in[plan.inputs[i].port] = plan.gathered[plan.inputs[i].port].run();
        for (std::size_t port = 0; port < slotStep.width; ++port)
            run.out[port] = plan.lines[k][port].run();
        run.rackLeft = plan.rackLines[k][0].run();
        run.rackRight = plan.rackLines[k][1].run();
        step.form.run(*slotStep.context, run);
        finishMonoRun(outputs_[k], run, slotStep.width);
        // The gathered inputs keep the run's last sample, as the sample loop keeps each input's last.
        for (std::size_t i = step.firstInput; i != step.endInput; ++i)
            slotInputs_[k][plan.inputs[i].port].values[0] = plan.gathered[plan.inputs[i].port].run()[samples - 1];
        if (fold)
            for (std::size_t port = 0; port < slotStep.width; ++port)
            {
                float& peak = slotStep.peaks[port].lanes[0];
                peak = runPeak(run.out[port], samples, peak);
            }
    }
    for (std::size_t n = 0; n < samples; ++n)
    {
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t o = 0; o < plan.rackOutputCount; ++o)
        {
            left += plan.rackLines[plan.rackOutputs[o]][0].run()[n];
            right += plan.rackLines[plan.rackOutputs[o]][1].run()[n];
        }
        rackOutLeft_ = left;
        rackOutRight_ = right;
        if (outLeft != nullptr)
            outLeft[first + static_cast<int>(n)] = sanitiseVolts(left, 8.0f);
        if (outRight != nullptr)
            outRight[first + static_cast<int>(n)] = sanitiseVolts(right, 8.0f);
        if (playing_ == 1 && positionValid_ == 1)
            songPosition_ += tempo_ / (60.0 * sampleRate_);
    }
}

} // namespace kelto::morva
