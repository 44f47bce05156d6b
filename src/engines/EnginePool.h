// Engine pool frame: what the eight engine pools share.
//
// A pool owns a fixed table of slots; each slot binds one rack module id to one adapter, which
// turns one host sample of the module into what its engine wants (own rate, blocks, 16-bit or
// float frames) and back. The block engines reach the host rate through the resampling frame
// below: input linearly interpolated into engine blocks, rendered output pushed into a ring,
// ring read back by linear interpolation. Everything here is plain data sized at compile time;
// no function allocates, locks or waits.
#pragma once

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engines/dspkit/LaneForms.h"

#if XSIMD_WITH_SSE2
#include <emmintrin.h>
#endif

namespace kelto::morva
{

inline constexpr double minimumHostRate = 8000.0;
inline constexpr double maximumHostRate = 384000.0;
inline constexpr double defaultHostRate = 48000.0;

// Host rate as the pools keep it: limited to 8,000..384,000 Hz; a non-finite rate gives 48,000.
inline double clampHostRate(double rate) noexcept
{
    if (!std::isfinite(rate))
        return defaultHostRate;
    return std::clamp(rate, minimumHostRate, maximumHostRate);
}

// Round to nearest, halves away from zero, for a float below 2^23 or a double below 2^30 in
// magnitude: the whole part and the exact remainder decide it.
template <class Real>
inline std::int32_t roundSmall(Real value) noexcept
{
    const auto whole = static_cast<std::int32_t>(value);
    const Real remainder = value - static_cast<Real>(whole);
    return whole + (remainder >= Real(0.5) ? 1 : 0) - (remainder <= Real(-0.5) ? 1 : 0);
}

// Round to nearest, halves away from zero, as a 32-bit integer (lround beyond 2^30).
inline std::int32_t roundToInt(double value) noexcept
{
    constexpr double inlineLimit = 1073741824.0;
    if (!(std::fabs(value) < inlineLimit))
        return static_cast<std::int32_t>(std::lround(value));
    return roundSmall(value);
}

// k when a resampling step is k or 1/k for k = 1, 2, 4 or 8 (times that add up exactly), else 0.
inline std::uint8_t wholeStepCount(double step) noexcept
{
    for (std::uint8_t k = 1; k <= 8; k = static_cast<std::uint8_t>(2 * k))
        if (step == k || step * k == 1.0)
            return k;
    return 0;
}

// A non-finite value becomes 0.
inline float finiteOrZero(float value) noexcept
{
    return std::isfinite(value) ? value : 0.0f;
}

// finiteOrZero of four values.
inline dspkit::Lanes finiteOrZeroLanes(dspkit::Lanes values) noexcept
{
    return xsimd::select(xsimd::abs(values) <= dspkit::Lanes(FLT_MAX), values, dspkit::Lanes(0.0f));
}


// Volts to a 16-bit engine sample: +-5 V is full scale (non-finite counts as 0).
inline std::int16_t voltsToSample16(float volts) noexcept
{
    const double v = std::clamp(static_cast<double>(finiteOrZero(volts)), -5.0, 5.0);
    return static_cast<std::int16_t>(roundSmall(v * 6553.4));
}

// voltsToSample16 of a run of two-channel frames (an even count), values interleaved as the
// frames hold them. On x86-64 two frames at a time, each value in a double lane of its own
// (xsimd has no float to double lanes); elsewhere value by value.
inline void voltsToSamples16(const float* volts, std::int16_t* samples, std::size_t frames) noexcept
{
#if XSIMD_WITH_SSE2
    // Limited, scaled and rounded in double lanes; 32-bit results in lanes 0 and 1. A half with the
    // value's sign added, then truncation, rounds halves away from zero as roundSmall does: tried on
    // every finite float, since the sum can round where it crosses a power of two.
    const auto rounded = [](__m128 finite) {
        const __m128d value =
            _mm_mul_pd(_mm_min_pd(_mm_max_pd(_mm_cvtps_pd(finite), _mm_set1_pd(-5.0)), _mm_set1_pd(5.0)), _mm_set1_pd(6553.4));
        const __m128d half = _mm_or_pd(_mm_and_pd(value, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
        return _mm_cvttpd_epi32(_mm_add_pd(value, half));
    };
    for (std::size_t i = 0; i < 2 * frames; i += 4)
    {
        const __m128 finite = finiteOrZeroLanes(dspkit::LoadLanes(volts + i));
        const __m128i whole = _mm_unpacklo_epi64(rounded(finite), rounded(_mm_movehl_ps(finite, finite)));
        dspkit::StoreSaturatedInt16(samples + i, whole);
    }
#else
    for (std::size_t i = 0; i < 2 * frames; ++i)
        samples[i] = voltsToSample16(volts[i]);
#endif
}

// A 16-bit engine sample to volts (x 5/32768).
inline float sample16ToVolts(std::int16_t sample) noexcept
{
    return static_cast<float>(sample) * 0.00015258789f;
}

// sample16ToVolts of a run of samples, eight at a time; a tail short of eight one by one.
inline void samples16ToVolts(const std::int16_t* samples, float* volts, std::size_t count) noexcept
{
    const dspkit::Lanes scale(sample16ToVolts(1));
    const std::size_t whole = count - count % 8;
    for (std::size_t i = 0; i < whole; i += 8)
    {
        const dspkit::IntLanePair shorts = dspkit::LoadInt16x8(samples + i);
        dspkit::StoreLanes(volts + i, dspkit::ToFloat(shorts.low) * scale);
        dspkit::StoreLanes(volts + i + 4, dspkit::ToFloat(shorts.high) * scale);
    }
    for (std::size_t i = whole; i < count; ++i)
        volts[i] = sample16ToVolts(samples[i]);
}

// One-byte gate flags of a gate input: bit 0 high, bit 1 rising (with bit 0), bit 2 falling.
inline constexpr std::uint8_t gateFlagHigh = 1;
inline constexpr std::uint8_t gateFlagRising = 2;
inline constexpr std::uint8_t gateFlagFalling = 4;

// Next flag byte of a gate input that arrives multiplied by 0.1 (1 V at the jack is 0.1).
inline std::uint8_t nextGateFlags(std::uint8_t previous, float scaledInput) noexcept
{
    const bool wasHigh = (previous & gateFlagHigh) != 0;
    if (scaledInput >= 0.1f)
        return wasHigh ? gateFlagHigh : static_cast<std::uint8_t>(gateFlagHigh | gateFlagRising);
    return wasHigh ? gateFlagFalling : 0;
}

// Controls built on demand: a pool calls build(context) only when its engine renders a block.
template <class Controls>
struct ControlSource
{
    const void* context = nullptr;
    Controls (*build)(const void* context) = nullptr;
};

// Two float channels of one frame (left/right, main/aux, odd/even).
struct StereoFrame
{
    float first = 0.0f;
    float second = 0.0f;

    friend bool operator==(const StereoFrame&, const StereoFrame&) = default;
};

namespace detail
{

// Ring of output frames between an engine block and the host rate. Pushing into a full ring
// drops the oldest frame, so the producer never blocks. The indices run on; a frame's place is
// its index modulo Size.
template <std::size_t Size>
struct OutputRing
{
    static_assert(Size >= 2 && (Size & (Size - 1)) == 0);

    std::array<StereoFrame, Size> frames{};
    std::uint64_t readIndex = 0;
    std::uint64_t writeIndex = 0;

    std::uint64_t count() const noexcept { return writeIndex - readIndex; }

    void clear() noexcept
    {
        readIndex = writeIndex = 0;
    }

    void push(StereoFrame frame) noexcept
    {
        if (count() == Size)
            ++readIndex;
        frames[static_cast<std::size_t>(writeIndex % Size)] = frame;
        ++writeIndex;
    }

    // n frames (at most Size) pushed in order, as n single pushes would.
    void push(const StereoFrame* block, std::size_t n) noexcept
    {
        const auto at = static_cast<std::size_t>(writeIndex % Size);
        const std::size_t head = std::min(n, Size - at);
        std::copy_n(block, head, frames.begin() + at);
        std::copy_n(block + head, n - head, frames.begin());
        writeIndex += n;
        if (count() > Size)
            readIndex = writeIndex - Size;
    }

    // The frame n places after the next one to pop (n < count()).
    const StereoFrame& ahead(std::uint64_t n) const noexcept { return frames[static_cast<std::size_t>((readIndex + n) % Size)]; }

    bool pop(StereoFrame& frame) noexcept
    {
        if (readIndex == writeIndex)
            return false;
        frame = frames[static_cast<std::size_t>(readIndex % Size)];
        ++readIndex;
        return true;
    }
};

// Host-side input of a block engine: turns host samples into engine samples at engine rate by
// linear interpolation between the last and the current host sample.
template <std::size_t Channels>
struct InputResampler
{
    using Sample = std::array<float, Channels>;

    double inputStep = 1.0; // host samples per engine sample
    double hostTime = 0.0;
    double nextEngineTime = 0.0;
    Sample lastInput{};
    std::uint8_t inputPrimed = 0;
    std::uint8_t samplesPerHost = 0; // k at a step of 1/k host samples (k = 1, 2, 4, 8), else 0

    void initialise(double step) noexcept
    {
        inputStep = step;
        hostTime = 0.0;
        nextEngineTime = 0.0;
        lastInput = {};
        inputPrimed = 0;
        samplesPerHost = step <= 1.0 ? wholeStepCount(step) : 0;
    }

    // Primed and at a step of one, where each host sample brings one engine sample.
    bool passesOneForOne() const noexcept { return inputPrimed == 1 && samplesPerHost == 1; }

    // One host sample at a step of one once primed: its engine sample, the interpolation at 1.
    template <class Append>
    void passOn(const Sample& input, Append&& append)
    {
        append(interpolate(input, 1.0));
        lastInput = input;
    }

    // Primed and at a step of 1/k for k up to MostSteps.
    template <std::uint8_t MostSteps>
    bool passesWholeSteps() const noexcept { return inputPrimed == 1 && samplesPerHost - 1u < MostSteps; }

    // One host sample at a step of 1/k once primed: its k engine samples, due at fractions
    // 1/k .. 1 of the way from the last host sample, exactly, so the times need no keeping.
    template <class Append>
    void passOnWholeSteps(const Sample& input, Append&& append)
    {
        double fraction = inputStep;
        for (std::uint8_t j = 0; j < samplesPerHost; ++j, fraction += inputStep)
            append(interpolate(input, fraction));
        lastInput = input;
    }

    // Feeds one host sample; calls append(const Sample&) once per engine sample that falls due.
    // Steps of 1/k for k up to MostSteps take the whole-step path; one-for-one takes it always.
    template <std::uint8_t MostSteps = 1, class Append>
    void feed(const Sample& input, Append&& append)
    {
        if (inputPrimed == 0) [[unlikely]]
        {
            inputPrimed = 1;
            lastInput = input;
            append(input);
            nextEngineTime = inputStep;
            hostTime = 1.0;
            return;
        }
        // At a step of 1/k, each host sample brings k engine samples due at fractions 1/k .. 1 of
        // the way from the last host sample, exactly, and the times need no keeping.
        if (samplesPerHost - 1u < MostSteps) [[likely]]
        {
            if constexpr (MostSteps == 1)
                passOn(input, append);
            else
                passOnWholeSteps(input, append);
            return;
        }
        while (nextEngineTime <= hostTime + 1e-9)
        {
            const double fraction = std::clamp(nextEngineTime - (hostTime - 1.0), 0.0, 1.0);
            append(interpolate(input, fraction));
            nextEngineTime += inputStep;
        }
        lastInput = input;
        hostTime += 1.0;
    }

private:
    // lastInput + (input - lastInput) x fraction in double, per channel.
    Sample interpolate(const Sample& input, double fraction) const noexcept
    {
        Sample sample;
        for (std::size_t c = 0; c < Channels; ++c)
        {
            const double a = lastInput[c];
            sample[c] = static_cast<float>(a + (static_cast<double>(input[c]) - a) * fraction);
        }
        return sample;
    }
};

// Host-side output: reads engine frames and interpolates them to the host rate.
struct OutputInterpolator
{
    double outputStep = 1.0; // engine samples per host sample
    double outputPhase = 0.0;
    StereoFrame previousFrame{};
    StereoFrame nextFrame{};
    std::uint8_t outputPrimed = 0;
    std::uint8_t framesPerHost = 0; // k at a step of k engine samples (k = 1, 2, 4, 8), else 0

    void initialise(double step) noexcept
    {
        outputStep = step;
        outputPhase = 0.0;
        previousFrame = {};
        nextFrame = {};
        outputPrimed = 0;
        framesPerHost = step >= 1.0 ? wholeStepCount(step) : 0;
    }

    StereoFrame interpolated() const noexcept
    {
        const double t = outputPhase;
        return {static_cast<float>(previousFrame.first + (static_cast<double>(nextFrame.first) - previousFrame.first) * t),
                static_cast<float>(previousFrame.second + (static_cast<double>(nextFrame.second) - previousFrame.second) * t)};
    }

    // One host sample read from a ring; silence until the ring has held two frames. Steps of k
    // up to MostSteps take the whole-step path; one-for-one takes it always.
    template <std::uint8_t MostSteps = 1, std::size_t Size>
    StereoFrame next(OutputRing<Size>& ring) noexcept
    {
        if (outputPrimed == 0 && !prime(ring)) [[unlikely]]
            return {};
        return nextPrimed<MostSteps>(ring);
    }

    // next() once primed.
    template <std::uint8_t MostSteps = 1, std::size_t Size>
    StereoFrame nextPrimed(OutputRing<Size>& ring) noexcept
    {
        // At a step of k the phase stays 0 and each host sample takes the next k frames. The
        // interpolation at 0, worked in float, gives the double form's bits for finite frames.
        if (framesPerHost - 1u < MostSteps) [[likely]]
        {
            if constexpr (MostSteps == 1)
                return passOnFrom(ring);
            return passOnWholeSteps(ring);
        }
        const StereoFrame result = interpolated();
        outputPhase += outputStep;
        while (outputPhase >= 1.0)
        {
            advance(ring);
            outputPhase -= 1.0;
        }
        return result;
    }

    // One host sample read from a ring at a step of one once primed: the earlier frame, as the
    // interpolation at 0 gives it.
    template <std::size_t Size>
    StereoFrame passOnFrom(OutputRing<Size>& ring) noexcept
    {
        const StereoFrame result = atZero();
        advance(ring);
        return result;
    }

    // One host sample read from a ring at a step of k once primed: the earlier frame, as the
    // interpolation at 0 gives it, then the next k frames taken. A ring holding them all moves on
    // by k at once, to the last two frames that k advances leave.
    template <std::size_t Size>
    StereoFrame passOnWholeSteps(OutputRing<Size>& ring) noexcept
    {
        const StereoFrame result = atZero();
        if (ring.count() >= framesPerHost) [[likely]]
        {
            previousFrame = framesPerHost > 1 ? ring.ahead(framesPerHost - 2u) : nextFrame;
            nextFrame = ring.ahead(framesPerHost - 1u);
            ring.readIndex += framesPerHost;
            return result;
        }
        for (std::uint8_t j = 0; j < framesPerHost; ++j)
            advance(ring);
        return result;
    }

    // Primed and at a step of k for k up to MostSteps.
    template <std::uint8_t MostSteps>
    bool passesWholeSteps() const noexcept { return outputPrimed == 1 && framesPerHost - 1u < MostSteps; }

    // Primed and at a step of one, where each host sample passes on one frame as it is.
    bool passesOneForOne() const noexcept { return outputPrimed == 1 && framesPerHost == 1; }

    // One host sample at a step of one once primed; newest is the source's next frame.
    StereoFrame passOn(StereoFrame newest) noexcept
    {
        const StereoFrame result = previousFrame;
        previousFrame = nextFrame;
        nextFrame = newest;
        return result;
    }

    // One host sample read from a source that always has a next engine sample. At a step of one the
    // phase stays 0, where the interpolation gives the earlier frame as it is (the source's 16-bit
    // frames are finite and never -0): that frame is passed on without it.
    template <class Source>
    StereoFrame nextFromSource(Source&& consume)
    {
        if (outputPrimed == 0) [[unlikely]]
        {
            previousFrame = consume();
            nextFrame = consume();
            outputPrimed = 1;
        }
        if (framesPerHost == 1) [[likely]]
            return passOn(consume());
        const StereoFrame result = interpolated();
        outputPhase += outputStep;
        while (outputPhase >= 1.0)
        {
            previousFrame = nextFrame;
            nextFrame = consume();
            outputPhase -= 1.0;
        }
        return result;
    }

private:
    // The interpolation at phase 0, worked in float: the double form's bits for finite frames.
    StereoFrame atZero() const noexcept
    {
        return {previousFrame.first + (nextFrame.first - previousFrame.first) * 0.0f,
                previousFrame.second + (nextFrame.second - previousFrame.second) * 0.0f};
    }

    // The next frame taken from the ring; an empty ring leaves nextFrame as it is.
    template <std::size_t Size>
    void advance(OutputRing<Size>& ring) noexcept
    {
        previousFrame = nextFrame;
        ring.pop(nextFrame);
    }

    // Takes the first two frames once the ring holds them; false while it does not.
    template <std::size_t Size>
    [[gnu::noinline]] bool prime(OutputRing<Size>& ring) noexcept
    {
        if (ring.count() < 2)
            return false;
        ring.pop(previousFrame);
        ring.pop(nextFrame);
        outputPrimed = 1;
        return true;
    }
};

// The resampling frame of one block engine: Channels host input channels collected into blocks
// of BlockSize engine samples of type BlockSample, output through a ring of RingSize frames.
// Rates whose ratio is a power of two up to MostSteps skip the time keeping.
template <std::size_t Channels, class BlockSample, std::size_t BlockSize, std::size_t RingSize,
          std::uint8_t MostSteps = 1>
struct ResamplingFrame
{
    using Input = std::array<float, Channels>;
    using Block = std::array<BlockSample, BlockSize>;
    using Ring = OutputRing<RingSize>;

    double hostRate = defaultHostRate;
    double engineRate = defaultHostRate;
    InputResampler<Channels> input{};
    Block block{};
    std::uint64_t inputCount = 0;
    Ring ring{};
    OutputInterpolator output{};

    // Clears the resampler state for a host rate (clamped) and the engine's fixed rate.
    void initialise(double rate, double fixedEngineRate) noexcept
    {
        hostRate = clampHostRate(rate);
        engineRate = fixedEngineRate;
        input.initialise(hostRate / engineRate);
        output.initialise(engineRate / hostRate);
        inputCount = 0;
        ring.clear();
    }

    // Whether the next host sample runs at whole steps both ways (one for one when MostSteps is 1)
    // and leaves the block short of full, so that it renders nothing.
    bool passesWithinBlock() const noexcept
    {
        if constexpr (MostSteps == 1)
            return input.passesOneForOne() && output.passesOneForOne() && inputCount + 1 < BlockSize;
        return input.template passesWholeSteps<MostSteps>() && output.template passesWholeSteps<MostSteps>() &&
               inputCount + input.samplesPerHost < BlockSize;
    }

    // One host sample when passesWithinBlock(): its engine samples into the block, one frame out.
    template <class Convert>
    StereoFrame passWithinBlock(const Input& in, Convert&& convert)
    {
        const auto append = [&](const Input& sample) { block[static_cast<std::size_t>(inputCount++)] = convert(sample); };
        if constexpr (MostSteps == 1)
        {
            input.passOn(in, append);
            return output.passOnFrom(ring);
        }
        input.passOnWholeSteps(in, append);
        return output.passOnWholeSteps(ring);
    }

    // Whether the next host sample renders nothing and reads a primed output: at a host rate of at
    // least the engine's it brings at most one engine sample, and the block has room for it.
    bool feedsWithinBlock() const noexcept
    {
        return input.inputStep >= 1.0 && inputCount + 1 < BlockSize && output.outputPrimed == 1;
    }

    // One host sample when feedsWithinBlock(): its engine sample, if one falls due, into the block;
    // one frame out.
    template <class Convert>
    StereoFrame feedWithinBlock(const Input& in, Convert&& convert)
    {
        input.template feed<MostSteps>(in, [&](const Input& sample) {
            block[static_cast<std::size_t>(inputCount++)] = convert(sample);
        });
        return output.template nextPrimed<MostSteps>(ring);
    }

    // One host sample: convert(const Input&) -> BlockSample for each engine sample due;
    // render(const Block&, Ring&) when a block is full (it pushes the block's output frames).
    template <class Convert, class Render>
    StereoFrame process(const Input& in, Convert&& convert, Render&& render)
    {
        input.template feed<MostSteps>(in, [&](const Input& sample) {
            block[static_cast<std::size_t>(inputCount)] = convert(sample);
            if (++inputCount == BlockSize) [[unlikely]]
            {
                inputCount = 0;
                render(static_cast<const Block&>(block), ring);
            }
        });
        return output.template next<MostSteps>(ring);
    }
};

// One slot of a pool: binding plus the pool's adapter state.
template <class Adapter>
struct PoolSlot
{
    std::uint8_t active = 0;     // 1 while bound; every test compares with 1
    std::uint32_t moduleId = 0;  // 0 when free
    Adapter adapter{};
};

// Slot bookkeeping shared by the pools. Adapter provides initialise(double rate, u32 moduleId)
// (binding) and prepare(double rate, u32 moduleId) (rate change of a bound slot).
template <class Adapter, std::size_t SlotCount>
struct PoolCore
{
    std::array<PoolSlot<Adapter>, SlotCount> slots{};
    PoolSlot<Adapter>* lastFound = slots.data(); // the slot find() returned last; checked first
    double hostRate = defaultHostRate;

    PoolCore() = default;
    PoolCore(const PoolCore&) = delete; // lastFound points into the table
    PoolCore& operator=(const PoolCore&) = delete;

    // The slot bound to moduleId, or nullptr.
    PoolSlot<Adapter>* find(std::uint32_t moduleId) noexcept
    {
        if (lastFound->active == 1 && lastFound->moduleId == moduleId) [[likely]]
            return lastFound;
        return search(moduleId);
    }

    [[gnu::noinline]] PoolSlot<Adapter>* search(std::uint32_t moduleId) noexcept
    {
        for (auto& slot : slots)
        {
            if (slot.active == 1 && slot.moduleId == moduleId)
            {
                lastFound = &slot;
                return &slot;
            }
        }
        return nullptr;
    }

    PoolSlot<Adapter>* bind(std::uint32_t moduleId) noexcept
    {
        if (auto* bound = find(moduleId))
            return bound;
        for (auto& slot : slots)
        {
            if (slot.active != 1)
            {
                slot.active = 1;
                slot.moduleId = moduleId;
                // Taken again, a slot starts as a new one: nothing of the module it held stays.
                std::destroy_at(&slot.adapter);
                std::construct_at(&slot.adapter);
                slot.adapter.initialise(hostRate, moduleId);
                return &slot;
            }
        }
        return nullptr;
    }

    bool activate(std::uint32_t moduleId) noexcept
    {
        return bind(moduleId) != nullptr;
    }

    void release(std::uint32_t moduleId) noexcept
    {
        if (auto* slot = find(moduleId))
        {
            slot->active = 0;
            slot->moduleId = 0;
        }
    }

    void reset() noexcept
    {
        for (auto& slot : slots)
        {
            slot.active = 0;
            slot.moduleId = 0;
        }
    }

    void prepare(double rate) noexcept
    {
        hostRate = clampHostRate(rate);
        for (auto& slot : slots)
            if (slot.active == 1)
                slot.adapter.prepare(hostRate, slot.moduleId);
    }

    std::uint32_t slotModuleId(std::size_t index) const noexcept
    {
        return index < SlotCount && slots[index].active == 1 ? slots[index].moduleId : 0;
    }

    std::size_t boundCount() const noexcept
    {
        std::size_t n = 0;
        for (const auto& slot : slots)
            n += slot.active == 1 ? 1 : 0;
        return n;
    }
};


// A pool's slot table, defined in the pool's .cpp as a PoolCore of its adapter.
template <class Pool>
struct PoolImpl;

// What every pool class shares: the slot table behind a pointer and the calls that only forward
// to it. A pool derives from PoolFrame<itself>, adds its process(), declares
// `extern template class detail::PoolFrame<ItsPool>;` and instantiates it in its .cpp.
template <class Pool>
class PoolFrame
{
public:
    PoolFrame(const PoolFrame&) = delete;
    PoolFrame& operator=(const PoolFrame&) = delete;

    void prepare(double sampleRate); // preparing thread; allocates nothing
    void reset();                    // audio thread from here on; no allocation, no lock
    bool activate(std::uint32_t moduleId);
    void release(std::uint32_t moduleId);

    double hostRate() const;
    std::uint32_t slotModuleId(std::size_t slot) const; // 0 for a free slot
    std::size_t boundSlotCount() const;

protected:
    PoolFrame(); // allocates every slot once
    ~PoolFrame();

    std::unique_ptr<PoolImpl<Pool>> impl;
};

template <class Pool>
PoolFrame<Pool>::PoolFrame() : impl(std::make_unique<PoolImpl<Pool>>())
{
}

template <class Pool>
PoolFrame<Pool>::~PoolFrame() = default;

template <class Pool>
void PoolFrame<Pool>::prepare(double sampleRate)
{
    impl->prepare(sampleRate);
}

template <class Pool>
void PoolFrame<Pool>::reset()
{
    impl->reset();
}

template <class Pool>
bool PoolFrame<Pool>::activate(std::uint32_t moduleId)
{
    return impl->activate(moduleId);
}

template <class Pool>
void PoolFrame<Pool>::release(std::uint32_t moduleId)
{
    impl->release(moduleId);
}

template <class Pool>
double PoolFrame<Pool>::hostRate() const
{
    return impl->hostRate;
}

template <class Pool>
std::uint32_t PoolFrame<Pool>::slotModuleId(std::size_t slot) const
{
    return impl->slotModuleId(slot);
}

template <class Pool>
std::size_t PoolFrame<Pool>::boundSlotCount() const
{
    return impl->boundCount();
}

} // namespace detail
} // namespace kelto::morva
