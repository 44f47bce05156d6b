// Generated tables of the granular texture engine.
#include "engines/grainfield/Tables.h"

#include <array>
#include <cmath>

namespace grainfield {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Entry i becomes f(i). The tables that need run-time maths are filled during static
// initialization, so static constructors in other source files must not rely on them.
template <typename T, int N, typename F>
std::array<T, N> Generate(F f) {
  std::array<T, N> a{};
  for (int i = 0; i < N; ++i) {
    a[static_cast<size_t>(i)] = f(i);
  }
  return a;
}

// Codes are stored inverted, and the bias 0x84 is added before the segment shift and removed after
// it. Code 0x80 gives u = 0x7F, t = 252 << 7 = 32256 and the result 32124; 0xFF and 0x7F both give
// 0.
int16_t DecodeULaw(uint8_t code) {
  const int u = (~code) & 0xFF;
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  return static_cast<int16_t>((u & 0x80) != 0 ? (0x84 - t) : (t - 0x84));
}

}  // namespace

const std::array<int16_t, 256> lut_ulaw = Generate<int16_t, 256>([](int i) { return DecodeULaw(static_cast<uint8_t>(i)); });
// The extra quarter lets a cosine be read at m + 256 without wrapping.
const std::array<float, 1281> lut_sin = Generate<float, 1281>(
    [](int m) { return static_cast<float>(std::sin(2.0 * kPi * m / 1024.0)); });
const std::array<float, 4097> lut_window = Generate<float, 4097>(
    [](int j) { return static_cast<float>((1.0 - std::cos(kPi * j / 4096.0)) / 2.0); });
// Runs exponentially from 1,024 at index 0 through 4,096 at 128 to 16,384 at 256.
const std::array<float, 257> lut_grain_size = Generate<float, 257>(
    [](int k) { return static_cast<float>(std::floor(1024.0 * std::pow(16.0, k / 256.0))); });

static double XfadeT(int i) {
  // The 1.04 stretch about the middle overshoots at both ends, -0.02 and 1.02, so the clamp makes
  // the end entries exactly 0 and 1.
  const double t = (i / 16.0 - 0.5) * 1.04 + 0.5;
  return t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
}
// With lut_xfade_out the squares add up to 1/2 at each index; both gains are 0.5 in the middle.
const std::array<float, 17> lut_xfade_in = Generate<float, 17>(
    [](int i) { return static_cast<float>(std::sin(XfadeT(i) * kPi / 2.0) / std::sqrt(2.0)); });
const std::array<float, 17> lut_xfade_out = Generate<float, 17>(
    [](int i) { return static_cast<float>(std::cos(XfadeT(i) * kPi / 2.0) / std::sqrt(2.0)); });

// w[n] = sin(pi/2 g(x)) over the rising half, x = n / 2048, g(x) + g(1 - x) = 1 and
// g ~ x^1.25 near 0: symmetric and power complementary at half a frame.
static double SineWindow(int n) {
  // The falling half mirrors the rising one, so half a frame later x becomes 1 - x, the sine
  // becomes a cosine, and the squares add up to 1.
  if (n > 2048) {
    n = 4096 - n;
  }
  const double x = n / 2048.0;
  const double a = std::pow(x, 1.25);
  const double b = std::pow(1.0 - x, 1.25);
  const double g = a + b > 0.0 ? a / (a + b) : 0.0;
  return std::sin(kPi / 2.0 * g);
}
const std::array<float, 4097> lut_sine_window_4096 = Generate<float, 4097>([](int n) { return static_cast<float>(SineWindow(n)); });

// Symmetric about tap 22, which gives a constant delay of 22 taps.
const float src_filter_1x_2_45[45] = {
    -0.000692860689f, -0.00589468284f, 0.000439390395f, 0.00535201002f, 0.00183357554f,
    -0.00710385293f,  -0.00527557777f, 0.00799905974f,  0.0102987969f,  -0.00719112577f,
    -0.0167576335f,   0.00362826604f,  0.0242374931f,   0.00402032677f, -0.0320882276f,
    -0.0177551694f,   0.0394741222f,   0.0420061089f,   -0.0455367863f, -0.0927061811f,
    0.0495244227f,    0.315786928f,    0.452803224f,    0.315786928f,   0.0495244227f,
    -0.0927061811f,   -0.0455367863f,  0.0420061089f,   0.0394741222f,  -0.0177551694f,
    -0.0320882276f,   0.00402032677f,  0.0242374931f,   0.00362826604f, -0.0167576335f,
    -0.00719112577f,  0.0102987969f,   0.00799905974f,  -0.00527557777f, -0.00710385293f,
    0.00183357554f,   0.00535201002f,  0.000439390395f, -0.00589468284f, -0.000692860689f,
};

const float kWarpPolynomials[6][4] = {
    {10.5882f, -14.8824f, 5.29412f, 0.0f},    {-7.3333f, 9.0f, -1.79167f, 0.125f},
    {0.0f, 0.0f, 1.0f, 0.0f},                 {0.0f, 0.5f, 0.5f, 0.0f},
    {-7.3333f, 9.5f, -2.416667f, 0.25f},      {-7.3333f, 9.5f, -2.416667f, 0.25f},
};

// Finds the segment by magnitude and keeps the four bits below its leading one. Sample 1000 gives
// 250 + 33 = 283, segment 3, value 0x31 and code 0xCE, which decodes to 988.
uint8_t EncodeULaw(int16_t sample) {
  int pcm = static_cast<int>(sample) >> 2;
  int mask = 0xFF;
  if (pcm < 0) {
    pcm = -pcm;
    mask = 0x7F;
  }
  if (pcm > 8159) {
    pcm = 8159;
  }
  pcm += 33;
  static constexpr int kSegmentEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
  int segment = 0;
  while (segment < 8 && pcm > kSegmentEnd[segment]) {
    ++segment;
  }
  // Reached only by a magnitude limited to 8159, since the bias makes it 8192; the result is the
  // extreme code, 0x80 or 0x00.
  if (segment >= 8) {
    return static_cast<uint8_t>(0x7F ^ mask);
  }
  const int value = (segment << 4) | ((pcm >> (segment + 1)) & 0x0F);
  return static_cast<uint8_t>(value ^ mask);
}

}  // namespace grainfield
