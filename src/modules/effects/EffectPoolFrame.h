// What the power and modulation effect pools share: the input record and published reading,
// the per-parameter smoothing ramp, the float delay rings sized in prepare, and the slot
// header with its sequence-counted publication.
#pragma once

#include "engine/RealtimeSnapshot.h"
#include "engine/catalog/ModuleCatalog.h"
#include "engines/EnginePool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <optional>

namespace kelto::morva
{

// Inputs of one effect module for one sample (channel 0 of inputs 0..7, volts).
struct PowerEffectInputs
{
    std::array<float, 8> inputs{};
    std::uint8_t rightConnected = 0; // connected flag of input 1 (right)
};

// One published effect slot as the message thread reads it.
struct PowerEffectReading
{
    std::uint32_t moduleId = 0;
    std::uint8_t type = 0;   // ModuleType 91..96
    std::uint32_t flags = 0; // low 24 bits of the slot's flags
    std::array<float, 14> values{};
};

inline constexpr double defaultEffectRate = 44100.0;

// Effect rate rule: non-finite gives 44,100; otherwise limited to 8,000..384,000 Hz.
inline double clampEffectRate(double rate) noexcept
{
    if (!std::isfinite(rate))
        return defaultEffectRate;
    return std::clamp(rate, minimumHostRate, maximumHostRate);
}

namespace detail
{

// Linear ramp of one smoothed parameter; no ramp on the first sample after activation.
struct EffectSmoother
{
    double current = 0.0;
    double step = 0.0;
    float target = 0.0f;
    float value = 0.0f;
    std::int32_t remaining = 0;
    std::uint8_t initialised = 0;

    float next(float parameter, std::int32_t length) noexcept
    {
        if (initialised == 0)
        {
            current = parameter;
            target = parameter;
            value = parameter;
            initialised = 1;
            return value;
        }
        if (parameter != target)
        {
            target = parameter;
            remaining = length;
            step = (static_cast<double>(parameter) - current) / length;
        }
        if (remaining >= 1)
        {
            current += step;
            if (--remaining == 0)
                current = target;
        }
        value = static_cast<float>(current);
        return value;
    }
};

// Ramp length in samples for a ramp time in seconds: max(1, trunc(seconds x rate)).
inline std::int32_t rampLength(double seconds, double rate) noexcept
{
    return std::max<std::int32_t>(1, static_cast<std::int32_t>(seconds * rate));
}

// Float delay ring: memory sized by prepare and kept for the pool's lifetime; clearing only
// resets the write position and the fill count (reads beyond the fill give silence).
struct EffectRing
{
    std::unique_ptr<float[]> data;
    std::size_t length = 0;
    std::size_t position = 0; // next write
    std::size_t fill = 0;     // samples written since the last clear, at most length

    // Preparing thread: allocates when the length changes. False when the memory could not be
    // had; the ring is then unsized (length 0) and its effect stays silent.
    bool resize(std::size_t newLength) noexcept
    {
        if (newLength != length || data == nullptr)
        {
            data.reset();
            length = 0;
            if (newLength > 0)
                data.reset(new (std::nothrow) float[newLength]());
            if (data != nullptr)
                length = newLength;
        }
        clear();
        return data != nullptr;
    }

    void release() noexcept
    {
        data.reset();
        length = 0;
        clear();
    }

    void clear() noexcept
    {
        position = 0;
        fill = 0;
    }

    bool sized() const noexcept { return length > 0; }
    std::size_t bytes() const noexcept { return length * sizeof(float); }

    void write(float x) noexcept
    {
        data[position] = x;
        if (++position == length)
            position = 0;
        if (fill < length)
            ++fill;
    }

    // The sample written k samples ago (k >= 1); 0 beyond the fill (never more than the length).
    float read(std::size_t k) const noexcept
    {
        if (k == 0 || k > fill)
            return 0.0f;
        return data[position >= k ? position - k : position + length - k];
    }

    // Linear read at a real distance d >= 1: (1 - f) x read(floor d) + f x read(floor d + 1),
    // rounded to f32.
    float readLinear(double d) const noexcept
    {
        const double whole = std::floor(d);
        const double f = d - whole;
        const auto k = static_cast<std::size_t>(whole);
        return static_cast<float>((1.0 - f) * read(k) + f * read(k + 1));
    }
};

// A value worked out from one input and kept while the input keeps its value: a curve of a control
// that rarely moves, taken from the library once per change instead of once per sample.
struct KeyedValue
{
    double key = std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;

    template <typename Curve>
    double of(double x, Curve&& curve) noexcept
    {
        if (!(x == key))
        {
            key = x;
            value = curve(x);
        }
        return value;
    }
};

// A read distance limited to lo..hi (a non-finite or too small value gives lo).
inline double limitDistance(double d, double lo, double hi) noexcept
{
    if (!(d >= lo))
        return lo;
    return d > hi ? hi : d;
}

// Result limit of the effects: non-finite gives 0, otherwise limited to -20..20.
inline float limit20(double x) noexcept
{
    if (!std::isfinite(x))
        return 0.0f;
    return static_cast<float>(std::clamp(x, -20.0, 20.0));
}

// Gate edge detector of the effects: a value of at least 1 V while armed is an edge and disarms;
// 0.1 V or less re-arms.
inline bool armedEdge(bool& armed, float value) noexcept
{
    if (value <= 0.1f)
    {
        armed = true;
        return false;
    }
    if (value >= 1.0f && armed)
    {
        armed = false;
        return true;
    }
    return false;
}

// The clear fade of the delay effects: an edge while idle starts a 5 ms fade out (state 1); at silence
// empty() clears the memory and a 5 ms fade in follows (state 2), back to idle (0) at full gain.
template <typename Empty>
void advanceClearFade(std::uint32_t& state, double& gain, bool edge, double sampleRate, Empty&& empty) noexcept
{
    if (edge && state == 0)
        state = 1;
    const double step = 1.0 / (0.005 * sampleRate);
    if (state == 1)
    {
        gain = std::max(0.0, gain - step);
        if (gain <= 0.0)
        {
            empty();
            state = 2;
        }
    }
    else if (state == 2)
    {
        gain = std::min(1.0, gain + step);
        if (gain >= 1.0)
            state = 0;
    }
}

// Round to nearest with halves away from zero, limited to lo..hi (a non-finite value gives lo).
inline int roundedSelector(float value, int lo, int hi) noexcept
{
    if (!std::isfinite(value))
        return lo;
    const double r = std::round(static_cast<double>(value));
    return static_cast<int>(std::clamp(r, static_cast<double>(lo), static_cast<double>(hi)));
}

// Header every effect slot starts with.
template <std::size_t SmoothedCount>
struct EffectSlotHeader
{
    std::uint32_t moduleId = 0; // 0 = free
    std::array<EffectSmoother, SmoothedCount> smoothing{};
    std::array<float, 16> values{};
    std::uint32_t flags = 0;
    std::array<float, 14> readingFields{};

    void clear() noexcept
    {
        moduleId = 0;
        clearRunningState();
    }

    // Smoothing uninitialised, values, flags and reading fields 0; binding kept.
    void clearRunningState() noexcept
    {
        smoothing = {};
        values = {};
        flags = 0;
        readingFields = {};
    }

    bool processedOnce() const noexcept { return smoothing[0].initialised != 0; }

    void smooth(const std::array<float, 32>& parameters, std::size_t count, std::int32_t length) noexcept
    {
        for (std::size_t k = 0; k < count && k < SmoothedCount; ++k)
            values[k] = smoothing[k].next(parameters[k], length);
    }
};

using EffectPublication = RealtimeSnapshot<8>;

// Publishes a slot record: word 1 id | type << 32 | flags << 40, words 2..8 the reading fields.
inline void publishEffectRecord(EffectPublication& publication, std::uint32_t moduleId, ModuleType type,
                                std::uint32_t flags, const std::array<float, 14>& fields) noexcept
{
    std::array<std::uint64_t, 8> words{};
    words[0] = static_cast<std::uint64_t>(moduleId) | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(type)) << 32) |
               (static_cast<std::uint64_t>(flags & 0xFFFFFFu) << 40);
    for (std::size_t i = 0; i < 7; ++i)
        words[1 + i] = packFloatPair(fields[2 * i], fields[2 * i + 1]);
    publication.publish(words);
}

inline void publishZeroRecord(EffectPublication& publication) noexcept
{
    publication.publish({});
}

// Reads a slot record; a reading only when the read succeeds and carries the (non-zero) id.
inline std::optional<PowerEffectReading> readEffectRecord(const EffectPublication& publication,
                                                          std::uint32_t moduleId) noexcept
{
    std::array<std::uint64_t, 8> words{};
    if (moduleId == 0 || !publication.read(words))
        return std::nullopt;
    if (static_cast<std::uint32_t>(words[0]) != moduleId)
        return std::nullopt;
    PowerEffectReading reading;
    reading.moduleId = moduleId;
    reading.type = static_cast<std::uint8_t>((words[0] >> 32) & 0xFFu);
    reading.flags = static_cast<std::uint32_t>(words[0] >> 40);
    for (std::size_t i = 0; i < 7; ++i)
    {
        reading.values[2 * i] = lowHalfFloat(words[1 + i]);
        reading.values[2 * i + 1] = highHalfFloat(words[1 + i]);
    }
    return reading;
}

// Inputs as the effects take them: non-finite 0, limited to +-20 V; the right input falls back
// to the left one when input 1 is not connected.
inline std::array<float, 8> sanitiseEffectInputs(const PowerEffectInputs& in) noexcept
{
    std::array<float, 8> out{};
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = std::clamp(finiteOrZero(in.inputs[i]), -20.0f, 20.0f);
    if (in.rightConnected == 0)
        out[1] = out[0];
    return out;
}

} // namespace detail
} // namespace kelto::morva
