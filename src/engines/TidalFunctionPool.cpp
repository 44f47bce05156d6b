// TIDAL FUNCTION pool: gate flags, internal or clocked frequency, output scaling around one
// sample of the slope generator per call.
#include "engines/TidalFunctionPool.h"

#include "dsp/OscillatorLanes.h"
#include "engines/EnginePool.h"
#include "engines/UnitPairLanes.h"
#include "engines/dspkit/Lanes.h"
#include "engines/tidal/PolySlopeGenerator.h"
#include "engines/tidal/RampExtractor.h"
#include "engines/tidal/Tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kelto::morva
{

const std::array<TidalClockRatio, 17> tidalClockRatios = {{
    {0.0625f, 16},
    {0.125f, 8},
    {0.1666666f, 6},
    {0.25f, 4},
    {0.3333333f, 3},
    {0.5f, 2},
    {0.6666666f, 3},
    {0.75f, 4},
    {1.0f, 1},
    {1.3333333f, 3},
    {1.5f, 2},
    {2.0f, 1},
    {3.0f, 1},
    {4.0f, 1},
    {6.0f, 1},
    {8.0f, 1},
    {16.0f, 1},
}};

namespace
{

// What one sample of the slope generator gets, after the pool's clamping.
struct SlopeRequest
{
    std::int32_t rampMode = 0;   // 0..2
    std::int32_t outputMode = 0; // 0..3
    bool audioRange = false;
    float frequency = 0.0f;      // cycles per sample
    float pulseWidth = 0.0f;     // 0..1
    float shape = 0.0f;          // 0..1
    float smoothness = 0.0f;     // 0..1
    float shift = 0.0f;          // 0..1
    std::uint8_t gateFlags = 0;  // trigger flags when TRIGGER is patched, else 0
    bool useExternalRamp = false; // CLOCK patched and TRIGGER not
};

// The slot's engines: tidal::PolySlopeGenerator and tidal::RampExtractor, one sample per call.
// The generator speaks volts: 0..8 V contours and gates in the AD and AR ramp modes, +-5 V
// contours in the looping mode. render() normalises them so that each mode's full contour maps
// onto the module's +-5 V output without clipping: AD and AR divide by 8 (0..5 V at the jack),
// looping divides by 5 (+-5 V; its 8 V gates reach the 5 V limit).
struct SlopeEngine
{
    tidal::PolySlopeGenerator generator;
    tidal::RampExtractor extractor;
    float ramp = 0.0f; // the extracted clock ramp of the current sample

    void init(float sampleRate) noexcept
    {
        generator.Init();
        extractor.Init(sampleRate, 40.0f / sampleRate);
        ramp = 0.0f;
    }

    void resetExtractor() noexcept { extractor.Reset(); }

    float extractFrequency(bool audioRange, bool quantizePeriod, TidalClockRatio ratio,
                           std::uint8_t clockFlags) noexcept
    {
        return extractor.ProcessOne(audioRange, quantizePeriod, tidal::Ratio{ratio.ratio, ratio.denominator},
                                    clockFlags, &ramp);
    }

    void clearFilterState() noexcept { generator.ClearFilterState(); }

    dspkit::Lanes render(const SlopeRequest& request) noexcept
    {
        tidal::PolySlopeGenerator::OutputSample out; // every mode writes all four channels
        generator.RenderOne(static_cast<tidal::RampMode>(request.rampMode),
                            static_cast<tidal::OutputMode>(request.outputMode),
                            request.audioRange ? tidal::RANGE_AUDIO : tidal::RANGE_CONTROL, request.frequency,
                            request.pulseWidth, request.shape, request.smoothness, request.shift,
                            request.gateFlags, request.useExternalRamp ? &ramp : nullptr, &out);
        const float toUnit = request.rampMode == tidal::RAMP_MODE_LOOPING ? 0.2f : 0.125f;
        return dspkit::LoadLanes(out.channel) * toUnit;
    }
};

static_assert(offsetof(TidalFunctionControls, shiftCv) - offsetof(TidalFunctionControls, slope) == 7 * sizeof(float),
              "knob and CV pairs of SLOPE, SHAPE, SMOOTHNESS and SHIFT lie side by side");

struct TidalAdapter
{
    SlopeEngine engine{};
    float sampleRate = static_cast<float>(defaultHostRate);
    std::uint8_t triggerFlags = 0;
    std::uint8_t clockFlags = 0;
    std::int32_t lastOutputMode = 2;
    std::uint8_t resetExtractor = 1;
    float lastExponent = 0.0f; // 2^lastExponent = lastFactor, recomputed when the exponent moves
    float lastFactor = 1.0f;

    void initialise(double rate, std::uint32_t) noexcept
    {
        sampleRate = static_cast<float>(clampHostRate(rate));
        engine = SlopeEngine{};
        engine.init(sampleRate);
        triggerFlags = 0;
        clockFlags = 0;
        lastOutputMode = 2;
        resetExtractor = 1;
    }

    void prepare(double rate, std::uint32_t moduleId) noexcept { initialise(rate, moduleId); }

    // Internal frequency in cycles per sample: rate x 2^(V/OCT x amount), exponent within
    // +-10, frequency within 0.001 Hz..0.24 x the rate.
    float internalFrequency(const TidalFunctionControls& c) noexcept
    {
        float e = finiteOrZero(c.pitch * c.pitchAmount);
        e = std::clamp(e, -10.0f, 10.0f);
        if (e != lastExponent)
        {
            lastExponent = e;
            lastFactor = std::exp2(e);
        }
        float f = finiteOrZero(c.rate) * lastFactor;
        f = std::clamp(f, 0.001f, 0.24f * sampleRate);
        return f / sampleRate;
    }

    std::array<float, 4> process(const TidalFunctionControls& c) noexcept
    {
        triggerFlags = nextGateFlags(triggerFlags, c.trigger);
        clockFlags = nextGateFlags(clockFlags, c.clock);

        // mode 0..2, output mode 0..3, range (unused: only its being 0 counts), clock ratio 0..16
        const std::array<std::int32_t, 4> selectors =
            clampedSelectors(&c.mode, dspkit::Lanes(0.0f), dspkit::Lanes{2.0f, 3.0f, 1.0f, 16.0f});
        SlopeRequest request;
        request.rampMode = selectors[0];
        request.outputMode = selectors[1];
        request.audioRange = c.range != 0;
        const TidalClockRatio ratio = tidalClockRatios[static_cast<std::size_t>(selectors[3])];

        if (c.clockPatched != 0)
        {
            if (resetExtractor != 0)
                engine.resetExtractor();
            request.frequency =
                engine.extractFrequency(request.audioRange, request.rampMode == 2 && request.audioRange, ratio, clockFlags);
            resetExtractor = 0;
        }
        else
        {
            request.frequency = internalFrequency(c);
            resetExtractor = 1;
        }

        if (request.outputMode != lastOutputMode)
        {
            engine.clearFilterState();
            lastOutputMode = request.outputMode;
        }

        float unit[4];
        dspkit::StoreLanes(unit, unitPairLanes(&c.slope, &c.smoothness)); // slope, shape, smoothness, shift
        request.pulseWidth = unit[0];
        request.shape = unit[1];
        request.smoothness = unit[2];
        request.shift = unit[3];
        request.gateFlags = c.triggerPatched != 0 ? triggerFlags : 0;
        request.useExternalRamp = c.clockPatched != 0 && c.triggerPatched == 0;

        const dspkit::Lanes raw = engine.render(request);

        float levels[4]; // level, level CV as 0..1
        dspkit::StoreLanes(levels, unitLanes(dspkit::Lanes{c.level, c.levelCv, 0.0f, 0.0f}));
        float gain = levels[0];
        if (c.levelPatched != 0)
            gain *= levels[1];
        std::array<float, 4> out;
        dspkit::StoreLanes(out.data(), fast::clampFiniteLanes(raw, 1.0f) * 5.0f * gain);
        return out;
    }
};

} // namespace

template <>
struct detail::PoolImpl<TidalFunctionPool> : detail::PoolCore<TidalAdapter, TidalFunctionPool::slotCount>
{
};

TidalFunctionPool::TidalFunctionPool()
{
    tidal::GetLuts(); // build the shared tables here, not at the first activation on the audio thread
}

std::array<float, 4> TidalFunctionPool::process(std::uint32_t moduleId, const TidalFunctionControls& controls)
{
    auto* slot = impl->find(moduleId);
    if (slot == nullptr)
        return {};
    return slot->adapter.process(controls);
}

template class detail::PoolFrame<TidalFunctionPool>;

} // namespace kelto::morva
