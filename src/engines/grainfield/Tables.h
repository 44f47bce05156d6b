// Lookup tables of the granular texture engine, generated once at program start: mu-law
// decoding, sine, grain window, grain sizes, dry/wet crossfade, the spectral analysis window,
// the half-rate converter taps and the spectral warp polynomials.
#pragma once

#include <array>
#include <cstdint>

namespace grainfield {

extern const std::array<int16_t, 256> lut_ulaw;          // G.711 mu-law decoding of each code
extern const std::array<float, 1281> lut_sin;            // sin(2 pi m / 1024), a period plus a quarter
extern const std::array<float, 4097> lut_window;         // (1 - cos(pi j / 4096)) / 2
extern const std::array<float, 257> lut_grain_size;      // floor(1024 * 16^(k / 256))
extern const std::array<float, 17> lut_xfade_in;
extern const std::array<float, 17> lut_xfade_out;
extern const std::array<float, 4097> lut_sine_window_4096;  // power-complementary analysis/synthesis window
extern const float src_filter_1x_2_45[45];
extern const float kWarpPolynomials[6][4];

// G.711 mu-law code of a 16-bit sample.
uint8_t EncodeULaw(int16_t sample);

}  // namespace grainfield
