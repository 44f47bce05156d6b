// EMBER GATE, gate A for all its voices, then gate B. Each gate counts its voices from its own
// three inputs. The decay is applied after the outputs, so the striking sample is fully open.
#include "modules/dynamics/EmberGate.h"

#include "engine/RackEngine.h"
#include "modules/oscillators/OscillatorMath.h"
#include "modules/utilities/SignalMath.h"

#include <cmath>

namespace kelto::morva
{

using osc::limit;

namespace
{
// Per gate: inputs audio, cv, strike; outputs audio, envelope; parameters tone, decay, contour, level.
constexpr std::size_t portsPerGate = 3;
constexpr std::size_t outputsPerGate = 2;
constexpr std::size_t parametersPerGate = 4;
constexpr float damping = 0.78f;
} // namespace

void processEmberGate(ModuleContext& x) noexcept
{
    const double sampleRate = x.engine.sampleRate();
    const auto maxCutoff = static_cast<float>(0.42 * sampleRate);
    const float period = x.engine.samplePeriod();
    auto& gates = x.slot.state<EmberGateState>().gates;
    for (std::size_t gate = 0; gate < 2; ++gate)
    {
        const std::size_t audioIn = gate * portsPerGate, cvIn = audioIn + 1, strikeIn = audioIn + 2;
        const std::size_t audioOut = gate * outputsPerGate, envelopeOut = audioOut + 1;
        const std::size_t parameter = gate * parametersPerGate;
        const std::size_t n = channelsOf(x.in, audioIn, cvIn, strikeIn);
        setChannels(x.out, audioOut, outputsPerGate, n);

        const float tone = x.parameter(parameter);
        const double decaySeconds = limit(x.parameter(parameter + 1), 0.005f, 3.0f);
        const auto decay = static_cast<float>(std::exp(-1.0 / (sampleRate * decaySeconds)));
        const float exponent = 2.2f - 1.6f * limit(x.parameter(parameter + 2), 0.0f, 1.0f);
        const float level = limit(x.parameter(parameter + 3), 0.0f, 1.0f);
        for (std::size_t v = 0; v < n; ++v)
        {
            EmberGateVoice& voice = gates[gate][v];
            if (risingEdge(x.input(strikeIn, v), voice.previousStrike))
                voice.envelope = 1.0f;
            const float opening = limit(voice.envelope + limit(x.input(cvIn, v) * 0.1f, 0.0f, 1.0f), 0.0f, 1.0f);
            const float h = std::pow(opening, exponent);
            const float cutoff = limit(tone * std::exp2(4.0f * h), 20.0f, maxCutoff);
            const float g = std::tan(osc::pi * cutoff * period);
            const float low = osc::svfStep(x.input(audioIn, v), g, damping, voice.low, voice.band).low;

            x.out[audioOut].values[v] = osc::safe(level * h * low, 20.0f);
            x.out[envelopeOut].values[v] = 10.0f * h;
            voice.envelope *= decay;
        }
    }
}

} // namespace kelto::morva
