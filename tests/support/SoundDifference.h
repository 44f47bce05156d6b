// How far a rendered signal lies from an exact one: the largest sample difference over the exact peak,
// the RMS level, the spectrum where it is within 60 dB of its top, and the strongest bin, for the tests
// that hold a module's sound against its arithmetic worked out exactly.
#pragma once

#include "support/ModuleRig.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kelto::morva::test
{

struct SoundDifference
{
    double peakDb = -400.0;  // largest sample difference over the exact peak
    double levelDb = 0.0;    // RMS level against the exact one
    double spectrumDb = 0.0; // largest bin difference where the exact spectrum is within 60 dB of its top
    bool samePitch = true;   // the strongest bin the same
};

inline SoundDifference soundDifference(const std::vector<float>& got, const std::vector<double>& exact)
{
    const auto decibels = [](double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-300)); };
    SoundDifference d;
    double peak = 0.0, error = 0.0, gotPower = 0.0, exactPower = 0.0;
    std::vector<float> exactFloat(exact.size());
    for (std::size_t n = 0; n < exact.size(); ++n)
    {
        peak = std::max(peak, std::abs(exact[n]));
        error = std::max(error, std::abs(double(got[n]) - exact[n]));
        gotPower += double(got[n]) * double(got[n]);
        exactPower += exact[n] * exact[n];
        exactFloat[n] = static_cast<float>(exact[n]);
    }
    d.peakDb = decibels(error / peak);
    d.levelDb = 10.0 * std::log10(gotPower / exactPower);
    const std::vector<double> a = magnitudeSpectrum(got);
    const std::vector<double> b = magnitudeSpectrum(exactFloat);
    const double top = *std::max_element(b.begin(), b.end());
    d.samePitch = std::max_element(a.begin(), a.end()) - a.begin() == std::max_element(b.begin(), b.end()) - b.begin();
    for (std::size_t k = 0; k < b.size(); ++k)
        if (b[k] > top * 1e-3)
            d.spectrumDb = std::max(d.spectrumDb, std::abs(decibels(a[k] / b[k])));
    return d;
}

} // namespace kelto::morva::test
