// The per-sample run of the occupied slots: each slot's fed inputs gathered from their cables (one
// cable copied and limited, several summed), its outputs folded into the block peaks and cleared, then
// its processing. Built twice, like the module processing: channels four to a vector in the baseline
// build, eight in the AVX2 build, with the same bits.
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"

#include <algorithm>
#include <array>

#include <immintrin.h>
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
using ChannelLanes = xsimd::batch<float, xsimd::sse2>;
#endif
// The block peaks of an output as stored: lane i holds the largest of channels i, i + 4, i + 8, i + 12.
using PeakQuad = xsimd::batch<float, xsimd::sse2>;
constexpr std::size_t laneWidth = ChannelLanes::size;

constexpr float connectedLimit = 20.0f;

// The end of the lane groups that hold channels 0..count-1.
constexpr std::size_t laneEnd(std::size_t count) noexcept
{
    return std::min<std::size_t>((count + laneWidth - 1) / laneWidth * laneWidth, polyChannelCount);
}

// The connected limits in lanes, read from memory: a broadcast of each in every call would cost two
// instructions.
template <float Value>
constexpr std::array<float, laneWidth> everyLane = [] {
    std::array<float, laneWidth> lanes {};
    lanes.fill(Value);
    return lanes;
}();
alignas(32) constexpr auto lowerLimits = everyLane<-connectedLimit>;
alignas(32) constexpr auto upperLimits = everyLane<connectedLimit>;

// Connected values made 0 when not finite (v - v is 0 only for a finite v), then limited to +-20 V.
ChannelLanes limitLanes(ChannelLanes v) noexcept
{
    const auto finite = (v - v) == ChannelLanes(0.0f);
    const ChannelLanes limited = xsimd::min(xsimd::max(v, ChannelLanes::load_aligned(lowerLimits.data())),
                                            ChannelLanes::load_aligned(upperLimits.data()));
    return xsimd::select(finite, limited, ChannelLanes(0.0f));
}

// One connected value limited as limitLanes does, without a branch.
float limitValue(float v) noexcept
{
    const PeakQuad q(_mm_set_ss(v));
    const auto finite = (q - q) == PeakQuad(0.0f);
    const PeakQuad limited = xsimd::min(xsimd::max(q, PeakQuad(-connectedLimit)), PeakQuad(connectedLimit));
    return _mm_cvtss_f32(xsimd::select(finite, limited, PeakQuad(0.0f)));
}

// Channels 0..count-1 (in lane groups) limited. Channels past a signal's count hold 0 in both signals
// and stay 0.
void limitChannels(const PolySignal& from, PolySignal& to, std::size_t count) noexcept
{
    // As a sum: a negative zero becomes a positive one.
    for (std::size_t c = 0; c < laneEnd(count); c += laneWidth)
        limitLanes(ChannelLanes::load_unaligned(&from.values[c]) + ChannelLanes(0.0f)).store_unaligned(&to.values[c]);
}

// One past the last channel that a signal of `count` channels may hold a value in: channel 0 of a mono
// signal, the lane groups of a poly one.
std::size_t heldEnd(std::size_t count) noexcept
{
    return count < 2 ? 1 : laneEnd(count);
}

// After a signal that held `before` channels was rewritten in channels 0..written-1: zeroes what is
// left of the old values.
void clearLeftChannels(PolySignal& signal, std::size_t written, std::size_t before) noexcept
{
    for (std::size_t c = written; c < heldEnd(before); ++c)
        signal.values[c] = 0.0f;
}

// The lane-wise largest of `peaks` and the |values| of one lane group starting at `values`, four
// channels at a time. A lane maximum gives its second operand for a NaN, so a NaN never wins and the
// largest of a set of values does not depend on the order they join in.
PeakQuad foldGroup(const float* values, const PeakQuad& peaks) noexcept
{
    PeakQuad largest = peaks;
    for (std::size_t q = 0; q < laneWidth; q += PeakQuad::size)
        largest = xsimd::max(xsimd::abs(PeakQuad::load_unaligned(values + q)), largest);
    return largest;
}

// The peaks of a mono signal: its channel 0 alone.
PeakQuad monoPeaks(const PolySignal& signal, const PeakQuad& peaks) noexcept
{
    return xsimd::max(xsimd::abs(PeakQuad(_mm_load_ss(&signal.values[0]))), peaks);
}

// The lane-wise largest of `peaks` and a signal's |values| (a mono signal's channel 0 only; a poly
// signal's channels past the count hold 0).
PeakQuad channelPeaks(const PolySignal& signal, const PeakQuad& peaks) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count < 2)
        return monoPeaks(signal, peaks);
    PeakQuad largest = peaks;
    for (std::size_t c = 0; c < laneEnd(count); c += laneWidth)
        largest = foldGroup(&signal.values[c], largest);
    return largest;
}

// An output made a cleared one, its values first joining `peaks` when `Fold`. An output holds no
// value past its channel count, so only the channels it holds are zeroed.
template <bool Fold>
void foldAndClear(PolySignal& signal, float* peaks) noexcept
{
    const std::size_t count = signal.channelCount;
    if (count < 2)
    {
        if constexpr (Fold)
            monoPeaks(signal, PeakQuad::load_aligned(peaks)).store_aligned(peaks);
        signal.values[0] = 0.0f;
    }
    else
    {
        PeakQuad largest = PeakQuad::load_aligned(peaks);
        for (std::size_t c = 0; c < laneEnd(count); c += laneWidth)
        {
            if constexpr (Fold)
                largest = foldGroup(&signal.values[c], largest);
            ChannelLanes(0.0f).store_unaligned(&signal.values[c]);
        }
        if constexpr (Fold)
            largest.store_aligned(peaks);
    }
    signal.channelCount = 1;
    signal.connected = 0;
}

// A poly input's sum of its sources in cable order over `Groups` lane groups: channel c takes each
// source's channel c (a mono source's only one, a shorter source's last one past its count). The sums
// are limited into the input; lanes past `channels` are masked to 0 at the end.
// With `Matching`, every source holds `channels` channels.
template <std::size_t Groups, bool Matching>
void sumStacked(const PolySignal* const* first, const PolySignal* const* end, std::size_t channels,
                PolySignal& input) noexcept
{
    alignas(32) static constexpr std::array<float, polyChannelCount> channelIndex { 0, 1, 2, 3, 4, 5, 6, 7,
                                                                                    8, 9, 10, 11, 12, 13, 14, 15 };
    const auto lane = [](std::size_t g) { return ChannelLanes::load_aligned(&channelIndex[g * laneWidth]); };
    std::array<ChannelLanes, Groups> sums;
    sums.fill(ChannelLanes(0.0f));
    for (const PolySignal* const* s = first; s != end; ++s)
    {
        const PolySignal& source = **s;
        const std::size_t sourceChannels = std::min<std::size_t>(source.channelCount, polyChannelCount);
        if (Matching || sourceChannels == channels)
        {
            // An output holds 0 past its channel count.
            for (std::size_t g = 0; g < Groups; ++g)
                sums[g] += ChannelLanes::load_unaligned(&source.values[g * laneWidth]);
        }
        else if (sourceChannels < 2)
        {
            const ChannelLanes v(source.values[0]);
            for (std::size_t g = 0; g < Groups; ++g)
                sums[g] += v;
        }
        else
        {
            const ChannelLanes own(static_cast<float>(sourceChannels));
            const ChannelLanes last(source.values[sourceChannels - 1]);
            for (std::size_t g = 0; g < Groups; ++g)
                sums[g] += xsimd::select(lane(g) < own, ChannelLanes::load_unaligned(&source.values[g * laneWidth]), last);
        }
    }
    // Only the last group can hold lanes past the count.
    for (std::size_t g = 0; g + 1 < Groups; ++g)
        limitLanes(sums[g]).store_unaligned(&input.values[g * laneWidth]);
    constexpr std::size_t last = Groups - 1;
    if (channels == Groups * laneWidth)
        limitLanes(sums[last]).store_unaligned(&input.values[last * laneWidth]);
    else
        xsimd::select(lane(last) < ChannelLanes(static_cast<float>(channels)), limitLanes(sums[last]),
                      ChannelLanes(0.0f))
            .store_unaligned(&input.values[last * laneWidth]);
}

// The sum over as many lane groups as `channels` needs.
template <bool Matching>
void sumGroups(const PolySignal* const* first, const PolySignal* const* end, std::size_t channels,
               PolySignal& input) noexcept
{
    const std::size_t groups = laneEnd(channels) / laneWidth;
    if constexpr (wideBuild)
    {
        if (groups == 1)
            sumStacked<1, Matching>(first, end, channels, input);
        else
            sumStacked<2, Matching>(first, end, channels, input);
    }
    else
    {
        switch (groups)
        {
        case 1: sumStacked<1, Matching>(first, end, channels, input); break;
        case 2: sumStacked<2, Matching>(first, end, channels, input); break;
        case 3: sumStacked<3, Matching>(first, end, channels, input); break;
        default: sumStacked<4, Matching>(first, end, channels, input); break;
        }
    }
}

} // namespace

void RackEngine::gatherStacked(PolySignal& input, const GatherTarget& target) noexcept
{
    const PolySignal* const* const first = gatherSources_.data() + target.first;
    const PolySignal* const* const end = first + target.count;
    const std::uint8_t before = input.channelCount;

    // The channel count, whether every source holds it, and, for a mono input, the sum in one pass:
    // while every source is mono, each feeds channel 0 with its channel 0.
    std::uint8_t count = 1;
    std::uint8_t least = UINT8_MAX;
    float sum = 0.0f;
    for (const PolySignal* const* s = first; s != end; ++s)
    {
        const PolySignal& source = **s;
        count = std::max(count, source.channelCount);
        least = std::min(least, source.channelCount);
        sum += source.values[0];
    }
    input.channelCount = count;

    if (count < 2)
    {
        input.values[0] = limitValue(sum);
        if (before > 1)
            clearLeftChannels(input, 1, before);
        return;
    }

    const std::size_t channels = std::min<std::size_t>(count, polyChannelCount);
    if (least == count)
        sumGroups<true>(first, end, channels, input);
    else
        sumGroups<false>(first, end, channels, input);
    const std::size_t held = laneEnd(channels);
    if (before > held)
        clearLeftChannels(input, held, before);
}

inline void RackEngine::gatherInputs(const SlotStep& step) noexcept
{
    // A fed input holds the last sample's values in its first channelCount channels (the rest are 0).
    const GatherTarget* const end = gatherTargets_.data() + step.endTarget;
    const PolySignal* const* const sources = gatherSources_.data();
    for (const GatherTarget* target = gatherTargets_.data() + step.firstTarget; target != end; ++target)
    {
        PolySignal& input = *target->input;
        if (target->count != 1)
        {
            gatherStacked(input, *target);
            continue;
        }
        // One cable: the input is its source, limited (0 + v keeps the sum's zero sign).
        const PolySignal& source = *sources[target->first];
        const std::uint8_t before = input.channelCount;
        const std::uint8_t count = std::max<std::uint8_t>(source.channelCount, 1);
        input.channelCount = count;
        if (count < 2)
            input.values[0] = limitValue(0.0f + source.values[0]);
        else
            limitChannels(source, input, count);
        if (count != before)
            clearLeftChannels(input, heldEnd(count), before);
    }
}

void RackEngine::trackOutputPeaks(std::size_t k, std::size_t width) noexcept
{
    const PortSignals& outputs = outputs_[k];
    auto& peaks = blockPeaks_[k];
    for (std::size_t i = 0; i < width; ++i)
    {
        float* const lanes = peaks[i].lanes.data();
        channelPeaks(outputs[i], PeakQuad::load_aligned(lanes)).store_aligned(lanes);
    }
}

// One sample of every occupied slot in order. A slot gathers its inputs before its own outputs are
// cleared (a cable from itself hears the last sample); nobody reads its outputs between the clearing
// and its run. The cleared values join the block's peaks unless they are the last block's.
template <bool FoldLastSample, bool Wide>
void RackEngine::runSlots() noexcept
{
    const SlotStep* const end = steps_.data() + activeSlotCount_;
    for (const SlotStep* step = steps_.data(); step != end; ++step)
    {
        gatherInputs(*step);
        // Locals: the byte-wide channel count stores would otherwise make the compiler reload them.
        PolySignal* output = step->outputs->data();
        PolySignal* const lastOutput = output + step->width;
        PeakLanes* peaks = step->peaks;
        for (; output != lastOutput; ++output, ++peaks)
            foldAndClear<FoldLastSample>(*output, peaks->lanes.data());
        ModuleContext context { *this, *step->module, step->slot, *step->inputs, *step->outputs };
        step->process(context);
    }
}

template void RackEngine::runSlots<false, wideBuild>() noexcept;
template void RackEngine::runSlots<true, wideBuild>() noexcept;

} // namespace kelto::morva
