// HARMONY GRID. Notes are semitones (60 = 0 V); a note is in the scale when the bit of its pitch class
// above the root is set in the twelve-bit degree mask.
#include "modules/sequencing/HarmonyGrid.h"

#include "dsp/SignalMath.h"
#include "engine/RackEngine.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
// Turns four pitch voltages into scale notes and plays them back as smoothed voltages. Each sample
// first decides whether to requantize, then moves the outputs towards their targets and runs down
// the change gates. The two halves meet only in the module state: quantizing writes the held note,
// target voltage and gate count, and the output loop reads them. Between sample edges the notes
// therefore stay frozen while glide and gates carry on.
enum GridIn { gridPitchA = 0, gridSample = 4, gridTransposeCv = 5 };
enum GridOut { gridQuantizedA = 0, gridChangeA = 4, gridChord = 8 };
enum GridParameter { gridRoot = 0, gridTranspose = 1, gridMode = 2, gridGlide = 3, gridHysteresis = 4,
                     gridGateLength = 5, gridDegree1 = 6 };

// Adding 1200 keeps the remainder non-negative for notes below the root: note 60 over root 2 gives
// 1258 % 12 = 10, so bit 10 decides.
bool inScale(int note, int root, unsigned mask) noexcept
{
    return ((mask >> static_cast<unsigned>((note - root + 1200) % 12)) & 1u) != 0;
}

// Direction 1 searches downwards from the floor, 2 upwards from the ceiling, and any other value
// outwards from the nearest note. The 24 candidates cover each pitch class, so the fallback to
// nearest needs an empty mask.
int quantize(float x, int direction, int root, unsigned mask) noexcept
{
    const int nearest = static_cast<int>(std::lround(x));
    if (direction == 1)
    {
        const int start = static_cast<int>(std::floor(x));
        for (int i = 0; i <= 23; ++i)
            if (inScale(start - i, root, mask))
                return start - i;
        return nearest;
    }
    if (direction == 2)
    {
        const int start = static_cast<int>(std::ceil(x));
        for (int i = 0; i <= 23; ++i)
            if (inScale(start + i, root, mask))
                return start + i;
        return nearest;
    }
    if (inScale(nearest, root, mask))
        return nearest;
    // The lower note is tried first, so ties resolve downwards: in a major scale on root 0, 61.2
    // rounds to 61, which is out, and becomes 60 rather than 62.
    for (int i = 1; i <= 23; ++i)
    {
        if (inScale(nearest - i, root, mask))
            return nearest - i;
        if (inScale(nearest + i, root, mask))
            return nearest + i;
    }
    return nearest;
}

// A sample edge (or every sample while unpatched): the pitches quantized to the scale from the knobs,
// and a changed note held with its change gate (out of line: the gliding path stays small).
[[gnu::noinline]] void quantizePitches(const ModuleContext& x, HarmonyGridState& state) noexcept
{
    const int direction = roundClamped(x.parameter(gridMode), 0, 2);
    const std::uint32_t gate = pulseSamples(x.engine.sampleRate(), x.parameter(gridGateLength));
    unsigned mask = 0;
    for (unsigned k = 0; k < 12; ++k)
        if (x.parameter(gridDegree1 + k) >= 0.5f)
            mask |= 1u << k;
    // With no degree on, or just the first, the scale is the root alone, so the mask is never
    // empty.
    if ((mask & ~1u) == 0)
        mask = 1u;
    const int root = roundClamped(x.parameter(gridRoot), 0, 11);
    const float shift = 60.0f + x.parameter(gridTranspose) + x.input(gridTransposeCv, 0) * 12.0f;
    const float hysteresis = x.parameter(gridHysteresis) * 12.0f + 0.5f;
    for (std::size_t k = 0; k < 4; ++k)
    {
        const float note = x.input(gridPitchA + k, 0) * 12.0f + shift;
        const int n = quantize(note, direction, root, mask);
        const std::int32_t held = state.held[k];
        // The first note is taken at once; later ones must lie at least half a semitone plus the
        // hysteresis from the held note, which stops chatter at a boundary.
        if (n != held && (held < 0 || std::fabs(note - static_cast<float>(held)) >= hysteresis))
        {
            state.held[k] = n;
            state.target[k] = static_cast<float>(n - 60) / 12.0f;
            state.changeCountdown[k] = gate;
        }
    }
}
} // namespace

void processHarmonyGrid(ModuleContext& x) noexcept
{
    HarmonyGridState& state = x.slot.state<HarmonyGridState>();
    x.out[gridChord].channelCount = 4;

    const float sample = x.input(gridSample, 0);
    const bool edge = sample >= 1.0f && state.previousSample < 1.0f;
    state.previousSample = sample;
    const bool quantizeNow = x.in[gridSample].connected == 1 ? edge : true;

    if (quantizeNow)
        quantizePitches(x, state);

    const float glide = x.parameter(gridGlide);
    // One-pole smoothing covers about 63% of the remaining distance in the glide time.
    const float coefficient = glide > 0.0f ? 1.0f - std::exp(-x.engine.samplePeriod() / std::max(glide, 0.001f)) : 1.0f;
    for (std::size_t k = 0; k < 4; ++k)
    {
        if (glide > 0.0f)
            state.current[k] += (state.target[k] - state.current[k]) * coefficient;
        else
            state.current[k] = state.target[k];
        x.out[gridQuantizedA + k].values[0] = state.current[k];
        x.out[gridChord].values[k] = state.current[k];
        if (state.changeCountdown[k] != 0)
        {
            x.out[gridChangeA + k].values[0] = 10.0f;
            --state.changeCountdown[k];
        }
    }
    x.engine.setDisplayValue(x.slotIndex, static_cast<float>(state.held[0]));
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
