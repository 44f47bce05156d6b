// Test helper: Hann-windowed magnitude spectrum by a radix-2 FFT, and level readings in dB.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace kelto::morva::test {

// Bin b stands for b * sampleRate / n, and the n / 2 bins below half the sample rate are returned.
// The length must be a power of two, as the reordering and the doubling passes both rely on it.
inline std::vector<double> magnitudeSpectrum(const std::vector<double>& signal)
{
    const std::size_t n = signal.size(); // a power of two
    std::vector<std::complex<double>> a(n);
    const double pi = 3.141592653589793;
    for (std::size_t i = 0; i < n; ++i)
        a[i] = signal[i] * (0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(n)));
    // Puts the samples in bit-reversed order. j counts up from its top bit, so for n = 8 index 1
    // pairs with 4 and 3 with 6; i < j swaps each pair once.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2.0 * pi / double(len));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wk *= w;
            }
        }
    }
    // A sine splits over positive and negative frequency and the window averages 0.5, so its peak
    // is n / 4 before scaling.
    std::vector<double> mag(n / 2);
    for (std::size_t i = 0; i < n / 2; ++i)
        mag[i] = std::abs(a[i]) * 4.0 / double(n); // a full-scale sine reads about 1
    return mag;
}

// Peak magnitude within +-width bins of a frequency.
inline double levelAt(const std::vector<double>& mag, double frequency, double sampleRate, int width = 3)
{
    const double binHz = sampleRate / double(mag.size() * 2);
    // Signed, so that bins below 0 can be skipped instead of wrapping round.
    const auto centre = static_cast<long>(std::lround(frequency / binHz));
    double peak = 0.0;
    for (long b = centre - width; b <= centre + width; ++b)
        if (b >= 0 && b < long(mag.size()))
            peak = std::max(peak, mag[std::size_t(b)]);
    return peak;
}

inline double peakFrequency(const std::vector<double>& mag, double sampleRate)
{
    // Starting at bin 1 keeps a DC offset from being taken for the peak.
    std::size_t best = 1;
    for (std::size_t b = 1; b < mag.size(); ++b)
        if (mag[b] > mag[best])
            best = b;
    return double(best) * sampleRate / double(mag.size() * 2);
}

// The floor turns a zero ratio into -600 dB instead of minus infinity.
inline double decibels(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-30)); }

} // namespace kelto::morva::test
