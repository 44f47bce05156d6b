// TETRA FOUNDRY against its plain double-precision form with the library's exp2, pow and sine: eight
// channels with every knob away from its default, two seconds, each output within -90 dB of the
// signal's peak.
#include "modules/oscillators/ModuleRig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace kelto::morva
{
namespace
{

using test::ModuleRig;

// Port numbers for the feeds below. tetraSync and tetraLevelCv are never fed, so the comparison
// does not exercise them.
enum TetraIn : std::size_t { tetraPitch = 0, tetraSync, tetraFm, tetraSpanCv, tetraShapeCv, tetraFoldCv, tetraRotateCv, tetraLevelCv };
enum TetraParameter : std::uint8_t { tetraCoarse = 0, tetraFine, tetraSpan, tetraCurve, tetraShape, tetraFold, tetraRotate, tetraFmDepth, tetraLevel };

// Each case fills this by position, so reordering fields silently changes the cases.
struct Knobs
{
    float coarse, fine, span, curve, shape, fold, rotate, fmDepth, level;
};

struct Inputs
{
    float pitch, fm, spanCv, shapeCv, foldCv, rotateCv;
};

// At t = 1 it returns b itself, because a + (b - a) can round to a neighbouring value.
float lerp(float a, float b, float t) { return t == 1.0f ? b : a + (b - a) * t; }
// The finite test comes first because std::clamp would pass a NaN straight through.
float outputOf(float v) { return std::isfinite(v) ? std::clamp(v, -10.0f, 10.0f) : 0.0f; }

// One voice as written plainly: pitch and core frequencies in double with std::exp2, the curve by
// std::pow, every sine by std::sin. Outputs scan, sum, A, B, C, D.
class PlainVoice
{
public:
    // Advances the four phases by one sample, so it must run exactly once per rig step. The result
    // is indexed like the module's output ports.
    std::array<float, 6> step(const Knobs& k, const Inputs& in, double rate)
    {
        const double maxHz = 0.45 * rate;
        // Everything is summed in octaves: coarse 7 and fine 0.31 give 7.31 / 12 = 0.609, and 5 V
        // of FM at full depth adds 1.
        const double volts = static_cast<double>(in.pitch) + (static_cast<double>(k.coarse) + static_cast<double>(k.fine)) / 12.0
            + static_cast<double>(in.fm * (k.fmDepth * 0.2f));
        const double f0 = std::clamp(261.625565 * std::exp2(volts), 0.01, maxHz);
        // The CV moves the span by 3.6 semitones per volt, so 10 V covers 36.
        const float span = std::clamp(k.span + in.spanCv * 3.6f, 0.0f, 48.0f);
        const float exponent = std::exp2(std::clamp(k.curve, -1.0f, 1.0f));
        const float shape = std::clamp(k.shape + in.shapeCv * 0.1f, 0.0f, 1.0f);
        const float fold = std::clamp(k.fold + in.foldCv * 0.1f, 0.0f, 1.0f);
        const float rotation = k.rotate + in.rotateCv * 0.1f;
        // Subtracting the floor wraps in both directions: 1.13 becomes 0.13 and -0.2 becomes 0.8.
        const float fraction = rotation - std::floor(rotation);
        const float g = 5.0f * k.level;
        constexpr std::array<float, 4> positions { -1.0f, -1.0f / 3.0f, 1.0f / 3.0f, 1.0f };
        constexpr float pi = std::numbers::pi_v<float>;
        std::array<float, 4> core {};
        std::array<float, 6> out {};
        for (std::size_t c = 0; c < 4; ++c)
        {
            // The power is taken of the magnitude and the sign put back, since a negative base
            // with a fractional exponent gives NaN. With curve 1 the exponent is 2 and -1/3
            // becomes -1/9; the outer positions stay at -1 and 1.
            const float p = std::copysign(std::pow(std::fabs(positions[c]), exponent), positions[c]);
            // Dividing by 24 makes span the full distance between the outer cores: at 12 semitones
            // they sit half an octave either side of f0.
            const double fk = std::clamp(f0 * std::exp2(static_cast<double>(span) * static_cast<double>(p) / 24.0), 0.01, maxHz);
            const double dt = fk / rate;
            // The phase moves before it is read, so the first sample is at dt, not at zero.
            phase_[c] += dt;
            phase_[c] -= std::floor(phase_[c]);
            const auto phi = static_cast<float>(phase_[c]);
            // At the 0.01 Hz floor dt is about 2e-7, so the lower limit does take effect and
            // widens the correction zone.
            const float d = std::clamp(static_cast<float>(dt), 0.000001f, 0.5f);
            float correction = 0.0f;
            // Rounds off the sawtooth's jump within d of the wrap. At phi = 0 the correction is -1
            // and just below 1 it approaches 1, so both sides of the jump meet at zero.
            if (phi < d)
            {
                const float t = phi / d;
                correction = 2.0f * t - t * t - 1.0f;
            }
            else if (phi > 1.0f - d)
            {
                const float t = (phi - 1.0f) / d;
                correction = t * t + 2.0f * t + 1.0f;
            }
            const float w = lerp(std::sin(2.0f * pi * phi), 2.0f * phi - 1.0f - correction, shape);
            // The sine's drive grows from half pi to three pi, but at fold 0 the blend passes w
            // unchanged.
            core[c] = lerp(w, std::sin(pi * w * (0.5f + 2.5f * fold)), fold);
            out[2 + c] = outputOf(g * core[c]);
        }
        // Scan crossfades neighbouring cores in a ring: fraction 0.72 gives 2.88, which is core 2
        // blended 0.88 towards core 3. The mask also covers a fraction that rounds up to 1, which
        // lands on core 0.
        const float position = 4.0f * fraction;
        const float whole = std::floor(position);
        const auto i = static_cast<std::size_t>(whole) & 3u;
        out[0] = outputOf(g * lerp(core[i], core[(i + 1) & 3u], position - whole));
        out[1] = outputOf(g * (core[0] + core[1] + core[2] + core[3]) / 4.0f);
        return out;
    }

private:
    // In cycles, kept between steps. Each case builds new voices beside a new rig, so both start
    // together.
    std::array<double, 4> phase_ {};
};

TEST(TetraFoundry, EightSpreadChannelsStayWithinMinus90DbOfThePlainLibraryForm)
{
    constexpr std::size_t voices = 8;
    constexpr double rate = 48000.0;
    constexpr int samples = 96000;
    struct Case { const char* name; Knobs knobs; bool movingFm; };
    const Case cases[] = {
        { "defaults", { 0.0f, 0.0f, 12.0f, 0.0f, 0.35f, 0.15f, 0.0f, 0.0f, 0.8f }, false },
        { "spread knobs", { 7.0f, 0.31f, 31.0f, 0.62f, 0.6f, 0.55f, 0.3f, 0.4f, 0.9f }, false },
        { "spread knobs, moving FM", { -5.0f, -0.27f, 35.0f, -0.8f, 0.8f, 0.9f, 0.71f, 1.0f, 0.6f }, true },
    };
    for (const Case& c : cases)
    {
        ModuleRig rig(ModuleType::tetraFoundry, rate);
        const Knobs& k = c.knobs;
        const std::array<std::pair<std::uint8_t, float>, 9> knobs { { { tetraCoarse, k.coarse }, { tetraFine, k.fine }, { tetraSpan, k.span },
                                                                     { tetraCurve, k.curve }, { tetraShape, k.shape }, { tetraFold, k.fold },
                                                                     { tetraRotate, k.rotate }, { tetraFmDepth, k.fmDepth }, { tetraLevel, k.level } } };
        for (const auto& [index, value] : knobs)
            rig.set(index, value);
        std::array<PlainVoice, voices> plain;
        double largest = 0.0, peak = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            std::array<Inputs, voices> in {};
            for (std::size_t v = 0; v < voices; ++v)
            {
                const auto lane = static_cast<float>(v);
                // The moving FM is a sine of about 5.3 Hz, offset by one radian per channel;
                // otherwise each channel holds a fixed voltage.
                const float fm = c.movingFm ? std::sin(0.0007f * static_cast<float>(n) + lane) : 0.2f * lane - 0.7f;
                in[v] = { 0.37f * lane - 1.1f, fm, 0.4f * lane - 1.5f, 0.9f * lane - 3.0f, 1.3f - 0.5f * lane, 0.6f * lane };
            }
            // Gathers one field across the eight voices into one polyphonic port. It reads the
            // array by reference, so the array must be filled first.
            auto feed = [&](std::size_t port, float Inputs::*field) {
                std::vector<float> values(voices);
                for (std::size_t v = 0; v < voices; ++v)
                    values[v] = in[v].*field;
                rig.feedChannels(port, values);
            };
            feed(tetraPitch, &Inputs::pitch);
            feed(tetraFm, &Inputs::fm);
            feed(tetraSpanCv, &Inputs::spanCv);
            feed(tetraShapeCv, &Inputs::shapeCv);
            feed(tetraFoldCv, &Inputs::foldCv);
            feed(tetraRotateCv, &Inputs::rotateCv);
            rig.step();
            for (std::size_t v = 0; v < voices; ++v)
            {
                const auto expected = plain[v].step(k, in[v], rate);
                for (std::size_t port = 0; port < expected.size(); ++port)
                {
                    // One worst error and one peak cover all voices, outputs and samples of a
                    // case, so quiet outputs are judged against the loudest.
                    largest = std::max(largest, std::fabs(static_cast<double>(rig.value(port, v)) - expected[port]));
                    peak = std::max(peak, std::fabs(static_cast<double>(expected[port])));
                }
            }
        }
        // A silent reference would leave the ratio below without meaning, so the case stops here.
        ASSERT_GT(peak, 1.0) << c.name;
        // The tiny floor keeps an exact match from taking the logarithm of zero. -90 dB is a ratio
        // of about 3.2e-5, or 0.13 mV against a 4 V peak.
        const double db = 20.0 * std::log10(std::max(largest, 1e-30) / peak);
        EXPECT_LT(db, -90.0) << c.name;
    }
}

} // namespace
} // namespace kelto::morva
