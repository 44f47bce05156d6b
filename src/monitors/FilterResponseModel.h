// Small-signal magnitude response of the seven filter modules, for their panels' response plots.
// The model holds one filter reading (the engine's, or one built from the panel's knobs) and answers
// linear magnitudes of up to four curves at a frequency, and a plot-ready set of sample frequencies.
// Coefficients are made in single precision from the reading's floats; transfer functions are
// evaluated in double precision. A value type built and dropped within one paint; no allocation.
#pragma once

#include "engine/ModuleReadings.h"
#include "engine/catalog/ModuleCatalog.h"

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

namespace kelto::morva
{

// Trapezoidal state-variable filter coefficients for a frequency, sample rate and damping k = 1/Q.
struct CascadeCoefficients
{
    float g = 0.0f, k = 0.0f, a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
};

CascadeCoefficients cascadeCoefficients(float frequency, float sampleRate, float damping) noexcept;

// {LP, BP, HP} responses of the state-variable filter at a frequency in Hz.
std::array<std::complex<double>, 3> cascadeTransfer(CascadeCoefficients c, double sampleRate, double frequency) noexcept;

// The ladder's largest stable feedback gain for one-pole coefficient g (0 < g < 1).
double ladderCriticalGain(double g) noexcept;
// Feedback gain of the ladder: 0.92 x resonance x (1 + 7 x drive).
double ladderFeedbackGain(const LadderResponseReading& r) noexcept;
bool ladderStable(const LadderResponseReading& r) noexcept;

// {LP 2, LP 4, SAT} magnitudes of the ladder; all 0 unless stable and the sample rate is at least 8 kHz.
std::array<double, 3> ladderMagnitude(const LadderResponseReading& r, double frequency) noexcept;

class FilterResponseModel
{
public:
    using Reading = std::variant<CascadeResponseReading, LadderResponseReading, DiodeResponseReading,
                                 TwinResponseReading, FormantResponseReading, SpectralResponseReading,
                                 ToneResponseReading>;

    static constexpr std::size_t sampleCapacity = 192;

    struct Samples
    {
        std::array<double, sampleCapacity> frequencies {};
        std::array<std::array<double, 4>, sampleCapacity> magnitudes {};
        std::size_t count = 0;
    };

    explicit FilterResponseModel(Reading reading) noexcept;

    // Variant index of a module type: 80..83, 73 and 79 select 1..6, every other type 0 (cascade).
    static std::size_t alternativeFor(ModuleType type) noexcept;

    // The reading a panel shows without an engine reading: from its knob values (catalog order) at a
    // sample rate (48,000 Hz when not above 0); valid, 0 channels.
    static Reading readingFromParameters(ModuleType type, std::span<const float> parameters, double sampleRate) noexcept;

    // The reading with every non-finite float replaced by 0.
    static Reading sanitised(Reading reading) noexcept;

    std::array<double, 4> magnitude(double frequency) const noexcept;
    Samples samples(double maxFrequency) const noexcept;
    void addMinimumSamples(Samples& samples, std::size_t curve, double low, double high) const noexcept;

    float sampleRate() const noexcept;
    float cutoff() const noexcept;
    std::uint8_t channels() const noexcept;
    bool stable() const noexcept;
    std::size_t curveCount() const noexcept { return index() >= 5 ? 4u : 3u; }
    std::array<const char*, 4> curveNames() const noexcept;

    std::size_t index() const noexcept { return reading_.index(); }
    const Reading& reading() const noexcept { return reading_; }

private:
    Reading reading_;
};

} // namespace kelto::morva
