// The per-sample run of the occupied slots: each slot's fed inputs gathered from their cables (one
// cable copied and limited, several summed), its outputs folded into the block peaks and cleared, then
// its processing. Built twice, like the module processing: channels four to a vector in the baseline
// build, eight in the AVX2 build, with the same bits.
#include "dsp/ClampLanes.h"
#include "dsp/CompilerHints.h"
#include "dsp/LaneShuffles.h"
#include "dsp/QuadLanes.h"
#include "dsp/SimdLanes.h"
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"
#include "modules/shared/ChannelLoads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include <xsimd/xsimd.hpp>

namespace kelto::morva
{

namespace
{

#ifdef MORVA_WIDE_BUILD
constexpr bool wideBuild = true;
using ChannelLanes = xsimd::batch<float, xsimd::avx2>;
#else
constexpr bool wideBuild = false;
using ChannelLanes = fast::QuadLanes;
#endif
constexpr std::size_t laneWidth = ChannelLanes::size;
// Channels 0..7, which hold every value of a signal of up to eight channels: one lane group in the AVX2
// build, two in the baseline. The block peaks of an output are stored in as many lanes: lane i holds
// the largest of channels i and i + 8.
constexpr std::size_t headChannels = 8;

constexpr float connectedLimit = 20.0f;

// The connected limits in lanes, read from memory: a broadcast of each in every call would cost two
// instructions.
constexpr std::array<float, laneWidth> everyLane(float value)
{
    std::array<float, laneWidth> lanes {};
    lanes.fill(value);
    return lanes;
}
alignas(32) constexpr auto lowerLimits = everyLane(-connectedLimit);
alignas(32) constexpr auto upperLimits = everyLane(connectedLimit);

// Connected values made 0 when not finite (v - v is 0 only for a finite v), then limited to +-20 V.
ChannelLanes limitLanes(ChannelLanes v) noexcept
{
    const auto finite = (v - v) == ChannelLanes(0.0f);
    const ChannelLanes limited = fast::minLanes(fast::maxLanes(v, ChannelLanes::load_aligned(lowerLimits.data())),
                                                ChannelLanes::load_aligned(upperLimits.data()));
    return fast::Lanes<ChannelLanes>::keep(finite, limited);
}

// Channels first..first+7 limited, as a sum: a negative zero becomes a positive one.
void limitEight(const PolySignal& from, PolySignal& to, std::size_t first) noexcept
{
    for (std::size_t c = first; c < first + headChannels; c += laneWidth)
        limitLanes(ChannelLanes::load_aligned(&from.values[c]) + ChannelLanes(0.0f)).store_aligned(&to.values[c]);
}

// Channels 0..7 of a source of two or more channels limited, as a sum. The AVX2 build reads a source of
// up to four channels in four lanes, the others being 0 as the source holds them: its module may have
// written those four lanes alone, and an eight-lane load over a narrower store waits for the store to
// reach the cache.
void limitHead(const PolySignal& from, PolySignal& to, [[maybe_unused]] std::size_t count) noexcept
{
#ifdef MORVA_WIDE_BUILD
    if (count <= fast::QuadLanes::size)
    {
        const ChannelLanes four = fast::zeroExtended(fast::QuadLanes::load_aligned(from.values.data()));
        limitLanes(four + ChannelLanes(0.0f)).store_aligned(to.values.data());
        return;
    }
#endif
    limitEight(from, to, 0);
}

// Channels 0..7 of a source of at most one channel limited, as a sum: its channel 0 is read and
// limited alone and the others are 0, as the source holds them. Its module has just written that
// channel alone, and a wide load of a narrow store would wait for the store to reach the cache. A
// finite value's limits do not depend on how a maximum treats a non-number, so the plain float's
// steps give the lanes' bits. The channels are zeroed and channel 0 is then stored alone, as the
// reading module loads it.
void limitFirst(const PolySignal& from, PolySignal& to) noexcept
{
    // A nonzero value within the limits is finite and stays as it is, by a predicted branch off the
    // sample's chain: only a zero (made +0), one beyond the limits or a non-number takes the steps.
    float limited = from.values[0];
    const float magnitude = std::fabs(limited);
    if (!(magnitude < connectedLimit && magnitude > 0.0f)) [[unlikely]]
        limited = fast::clampFiniteLanes(limited + 0.0f, connectedLimit);
    for (std::size_t c = 0; c < headChannels; c += laneWidth)
        ChannelLanes(0.0f).store_aligned(&to.values[c]);
    to.values[0] = limited;
}

// Channels first..first+7 zeroed.
void zeroEight(PolySignal& signal, std::size_t first) noexcept
{
    for (std::size_t c = first; c < first + headChannels; c += laneWidth)
        ChannelLanes(0.0f).store_aligned(&signal.values[c]);
}

// The lane-wise largest of the peaks and the |values| of channels first..first+7, then, when `Clear`,
// those channels zeroed. A lane maximum gives its second operand for a NaN, so a NaN never wins and
// the largest of a set of values does not depend on the order they join in.
template <bool Fold, bool Clear>
void foldEight(PolySignal& signal, std::size_t first, float* peaks) noexcept
{
    for (std::size_t c = 0; c < headChannels; c += laneWidth)
    {
        float* const values = &signal.values[first + c];
        if constexpr (Fold)
            fast::maxLanes(xsimd::abs(ChannelLanes::load_aligned(values)), ChannelLanes::load_aligned(peaks + c))
                .store_aligned(peaks + c);
        if constexpr (Clear)
            ChannelLanes(0.0f).store_aligned(values);
    }
}

// A signal's values folded into its peaks and, when `Clear`, zeroed. A signal holds no value past
// its channel count, so channels 8..15 are looked at only for a count above eight.
template <bool Fold, bool Clear>
void foldChannels(PolySignal& signal, float* peaks) noexcept
{
    foldEight<Fold, Clear>(signal, 0, peaks);
    if (signal.channelCount > headChannels) [[unlikely]]
        foldEight<Fold, Clear>(signal, headChannels, peaks);
}

// An output made a cleared one, its values first joining `peaks` when `Fold`.
template <bool Fold>
void foldAndClear(PolySignal& signal, float* peaks) noexcept
{
    foldChannels<Fold, true>(signal, peaks);
    signal.channelCount = 1;
    signal.connected = 0;
}

// The first `width` outputs made cleared ones, each joining its eight peak lanes (from `peaks` on,
// output after output) first when `Fold`: one step per output in port order, each behind a test of
// the width, with no loop to count.
template <bool Fold, std::size_t... Port>
MORVA_ALWAYS_INLINE inline void foldAndClearFirst(PolySignal* outputs, float* peaks, std::size_t width,
                                                  std::index_sequence<Port...>) noexcept
{
    static_cast<void>(((Port < width && (foldAndClear<Fold>(outputs[Port], peaks + Port * headChannels), true)) && ...));
}

constexpr std::size_t eightGroups = headChannels / laneWidth;
using EightSums = std::array<ChannelLanes, eightGroups>;

// Lane group g of a source of 2..15 channels spread over channels g * laneWidth onwards: channels
// past its count take its last one. Out of line: its constants would otherwise be rebuilt after every
// slot's call.
[[gnu::noinline, gnu::cold]] ChannelLanes spreadShortLanes(const PolySignal& source, std::size_t g) noexcept
{
    return fast::loadPastCount(source, g * laneWidth);
}

// Adds a source of `count` channels to the sums of channels First..First+7. Channel c takes the
// source's channel c; a mono source feeds every channel with its only one, a shorter source the
// channels past its count with its last one.
template <std::size_t First>
void addEight(EightSums& sums, const PolySignal& source, std::size_t count) noexcept
{
    if (count < 2)
    {
        const ChannelLanes v(source.values[0]);
        for (ChannelLanes& sum : sums)
            sum += v;
    }
    else if (count >= First + headChannels)
    {
        for (std::size_t g = 0; g < eightGroups; ++g)
            sums[g] += ChannelLanes::load_aligned(&source.values[First + g * laneWidth]);
    }
    else
    {
        for (std::size_t g = 0; g < eightGroups; ++g)
            sums[g] += spreadShortLanes(source, First / laneWidth + g);
    }
}

// Lane group g of an input of `count` channels: `limited` where a channel lies below the count, 0
// past it. Out of line, like spreadShortLanes.
[[gnu::noinline, gnu::cold]] ChannelLanes keepCountedLanes(ChannelLanes limited, std::size_t count,
                                                           std::size_t g) noexcept
{
    return fast::Lanes<ChannelLanes>::keep(fast::channelsBelow(g * laneWidth, count), limited);
}

// The sums of channels First..First+7 limited into an input of `count` channels, 0 past the count.
template <std::size_t First>
void storeEight(const EightSums& sums, std::size_t count, PolySignal& input) noexcept
{
    if (count >= First + headChannels) [[likely]]
    {
        for (std::size_t g = 0; g < eightGroups; ++g)
            limitLanes(sums[g]).store_aligned(&input.values[First + g * laneWidth]);
        return;
    }
    for (std::size_t g = 0; g < eightGroups; ++g)
        keepCountedLanes(limitLanes(sums[g]), count, First / laneWidth + g)
            .store_aligned(&input.values[First + g * laneWidth]);
}

// The sum of an input's sources in cable order over channels First..First+7, limited into the input.
template <std::size_t First>
void sumEight(const PolySignal* const* first, const PolySignal* const* end, std::size_t count,
              PolySignal& input) noexcept
{
    EightSums sums;
    sums.fill(ChannelLanes(0.0f));
    for (const PolySignal* const* s = first; s != end; ++s)
        addEight<First>(sums, **s, (*s)->channelCount);
    storeEight<First>(sums, count, input);
}

// Whether an input's channels 8..15 need work, given its new and its last channel count: when either
// is above eight. Both are at most 16, so (count | before) is then above eight too; it is above eight
// with neither only while the count changes.
bool highChannelsInUse(std::uint8_t count, std::uint8_t before) noexcept
{
    return (count | before) > headChannels;
}

// Channels 8..15 of a stacked input, which hold 0 past the count: summed for a count above eight,
// zeroed when the input held more than eight.
void gatherStackedHigh(const PolySignal* const* first, const PolySignal* const* end, std::size_t count,
                       PolySignal& input) noexcept
{
    if (count > headChannels)
        sumEight<headChannels>(first, end, count, input);
    else
        zeroEight(input, headChannels);
}

// An input fed by one cable made its source, limited. Both hold 0 past their counts, so channels 8..15
// are copied only when either count may be above eight.
void gatherSingle(PolySignal& input, const PolySignal& source) noexcept
{
    const std::uint8_t before = input.channelCount;
    const std::uint8_t sourceCount = source.channelCount;
    const auto count = static_cast<std::uint8_t>(sourceCount + (sourceCount == 0)); // at least one
    input.channelCount = count;
    if (count == 1)
        limitFirst(source, input);
    else
        limitHead(source, input, count);
    if (highChannelsInUse(count, before)) [[unlikely]]
        limitEight(source, input, headChannels);
}

// An input fed by several cables made their sum: the channel count and channels 0..7 in one pass.
void gatherStacked(PolySignal& input, const PolySignal* const* first, const PolySignal* const* end) noexcept
{
    const std::uint8_t before = input.channelCount;
    std::uint8_t count = 1;
    EightSums sums;
    sums.fill(ChannelLanes(0.0f));
    const PolySignal* const* s = first;
    do // two cables at least
    {
        const PolySignal& source = **s;
        const std::uint8_t sourceCount = source.channelCount;
        if (sourceCount >= 2) // a mono source leaves the count as it is
            count = std::max(count, sourceCount);
        addEight<0>(sums, source, sourceCount);
    } while (++s != end);
    input.channelCount = count;
    storeEight<0>(sums, count, input);
    if (highChannelsInUse(count, before)) [[unlikely]]
        gatherStackedHigh(first, end, count, input);
}

// Fills a step's fed inputs from their cables. A template in this unnamed namespace, so that each
// build keeps its own copy and no AVX2 copy can stand in for the baseline's. Inlined into the slot
// loop: called on its own for every slot, it would save and restore registers each time.
template <typename Step>
MORVA_ALWAYS_INLINE inline void gatherInputs(const Step& step) noexcept
{
    // A fed input holds the last sample's values in its first channelCount channels (the rest are 0).
    // The step's bounds read once: by their types, the inputs written below could be the step itself.
    const auto* const firstStacked = step.firstStacked;
    const auto* const end = step.endTarget;
    for (const auto* target = step.firstTarget; target != firstStacked; ++target)
        gatherSingle(*target->input, *target->source);
    // Most slots have no stacked inputs: they leave before the summing loop's set-up.
    if (firstStacked == end)
        return;
    const auto* target = firstStacked;
    do
        gatherStacked(*target->input, target->firstSource, target->endSource);
    while (++target != end);
}

} // namespace

// Defined by the baseline build alone: the AVX2 build defines only its slot loops.
#ifndef MORVA_WIDE_BUILD
void RackEngine::trackOutputPeaks(std::size_t k, std::size_t width) noexcept
{
    PortSignals& outputs = outputs_[k];
    auto& peaks = blockPeaks_[k];
    for (std::size_t i = 0; i < width; ++i)
        foldChannels<true, false>(outputs[i], peaks[i].lanes.data());
}
#endif

// One sample of every occupied slot in order. A slot gathers its inputs before its own outputs are
// cleared (a cable from itself hears the last sample); nobody reads its outputs between the clearing
// and its run. An output that is not cleared is read by nothing within the block: it holds what the
// slot wrote over the last clearing, and the next clearing of every output makes it right again.
template <RackEngine::OutputWork Work, bool Wide>
void RackEngine::runSlots() noexcept
{
    constexpr bool mixed = Work == OutputWork::foldMetered;
    const auto clearRead = [this](const SlotStep& step) MORVA_ALWAYS_INLINE {
        PolySignal* const* const read = readOutputs_.data() + step.firstRead;
        for (std::size_t o = 0, count = step.readCount; o != count; ++o)
            foldAndClear<false>(*read[o], nullptr);
    };
    const auto clearEvery = [](const SlotStep& step, auto fold) MORVA_ALWAYS_INLINE {
        // Read once: by its type, a byte-wide channel count written below could be any of the step's fields.
        static_assert(sizeof(PeakLanes) == headChannels * sizeof(float));
        foldAndClearFirst<decltype(fold)::value>(step.outputs, step.peaks->lanes.data(), step.width,
                                                 std::make_index_sequence<modulePortCount> {});
    };
    const SlotStep* const end = steps_.data() + activeSlotCount_;
    for (const SlotStep* step = steps_.data(); step != end; ++step)
    {
        gatherInputs(*step);
        if constexpr (Work == OutputWork::clearRead)
            clearRead(*step);
        else if constexpr (!mixed)
            clearEvery(*step, std::bool_constant<Work == OutputWork::foldAndClear> {});
        else if (step->metered != 0)
            clearEvery(*step, std::true_type {});
        else
            clearRead(*step);
        step->process(*step->context);
    }
}

template void RackEngine::runSlots<RackEngine::OutputWork::clearAll, wideBuild>() noexcept;
template void RackEngine::runSlots<RackEngine::OutputWork::foldAndClear, wideBuild>() noexcept;
template void RackEngine::runSlots<RackEngine::OutputWork::clearRead, wideBuild>() noexcept;
template void RackEngine::runSlots<RackEngine::OutputWork::foldMetered, wideBuild>() noexcept;

} // namespace kelto::morva
