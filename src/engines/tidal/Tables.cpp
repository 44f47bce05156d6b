// Generates the slope generator's wavetable and fold curves. Each wavetable row is an analytic
// shape plus a smooth monotone-cubic correction that passes exactly through the row's reference
// samples; the fold curves are cosine and sine folds of a smoothly interpolated phase.
#include "engines/tidal/Tables.h"

#include <algorithm>
#include <cmath>

#include "engines/dspkit/MonotoneCubic.h"

namespace tidal {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Reference samples of every row at these indices.
constexpr int kRefIndex[7] = {0, 128, 256, 512, 768, 896, 1024};
constexpr double kRefValue[12][7] = {
    {0, 13892, 15230, 16384, 17537, 18875, 30553},
    {0, 7538, 10922, 16384, 21845, 25229, 32115},
    {0, 4096, 8192, 16384, 24575, 28671, 32735},
    {0, 1247, 4799, 16383, 27968, 31520, 32767},
    {0, 2454, 8990, 24861, 28018, 11327, 1},
    {0, 1870, 4498, 32767, 28294, 23864, 1708},
    {0, 1870, 4498, 32767, 4498, 1870, 0},
    {0, 10922, 16384, 32767, 16424, 10969, 922},
    {0, 8192, 16384, 32767, 16447, 8256, 64},
    {0, 4799, 16383, 32767, 16484, 4870, 0},
    {0, 23539, 30283, 32767, 30283, 23539, 0},
    {0, 23539, 30283, 32767, 2510, 559, 0},
};

// Segment shapes over r in 0..1 with s(0) = 0 and s(1) = 1.
double Exponential(double r) { return r / (1.0 + 5.3 * (1.0 - r)); }
double Logarithmic(double r) { return 1.0 - Exponential(1.0 - r); }
double Linear(double r) { return r; }
double RaisedCosine(double r) { return 0.5 - 0.5 * std::cos(kPi * r); }

double RiseFall(double x, double (*rise)(double), double (*fall)(double)) {
  return x <= 0.5 ? rise(2.0 * x) : fall(2.0 * (1.0 - x));
}

// Analytic shape of a row at x in 0..1, in units of full scale (1.0 = 32,768).
double RowShape(int row, double x) {
  const double y = 2.0 * x - 1.0;
  const double sign = y < 0.0 ? -1.0 : 1.0;
  switch (row) {
    case 0: return 0.5 + 0.5 * sign * std::pow(std::asin(std::fabs(y)) / (0.5 * kPi), 3.0);
    case 1: return 0.5 + std::asin(y) / kPi;
    case 2: return x;
    case 3: return RaisedCosine(x);
    case 4: return std::max(0.0, std::sin(kPi * std::pow(x, 1.6)));
    case 5: return RiseFall(x, Exponential, Logarithmic);
    case 6: return RiseFall(x, Exponential, Exponential);
    case 7: return RiseFall(x, Linear, Linear);
    case 8: return RiseFall(x, Linear, Linear);
    case 9: return RiseFall(x, RaisedCosine, RaisedCosine);
    case 10: return RiseFall(x, Logarithmic, Logarithmic);
    default: return RiseFall(x, Logarithmic, Exponential);
  }
}

void GenerateWavetable(int16_t* table) {
  for (int row = 0; row < static_cast<int>(kWavetableRows); ++row) {
    const double full = row >= 5 ? 32767.0 : 32768.0;
    double xs[7], residual[7];
    for (int k = 0; k < 7; ++k) {
      xs[k] = kRefIndex[k];
      residual[k] = kRefValue[row][k] - full * RowShape(row, kRefIndex[k] / 1024.0);
    }
    int16_t* out = table + row * kWavetableRowSize;
    for (int i = 0; i < static_cast<int>(kWavetableRowSize); ++i) {
      double v = full * RowShape(row, i / 1024.0) + dspkit::MonotoneCubic(xs, residual, 7, i);
      v = std::clamp(std::round(v), -32768.0, 32767.0);
      out[i] = static_cast<int16_t>(v);
    }
  }
}

// 0.49 - 0.48 cos(phi(x)): swings between 0.01 and 0.97, starting at 0 and ending at 1.
void GenerateUnipolarFold(float* table) {
  const double xs[5] = {0.0, 1.0 / 32.0, 3.0 / 32.0, 0.5, 1.0};
  const double phis[5] = {0.0, std::acos((0.49 - 0.3783) / 0.48),
                          2.0 * kPi - std::acos((0.49 - 0.0148) / 0.48),
                          4.0 * kPi + std::acos((0.49 - 0.925426) / 0.48), 7.0 * kPi};
  table[0] = 0.0f;
  for (int i = 1; i <= 1024; ++i) {
    const double phi = dspkit::MonotoneCubic(xs, phis, 5, i / 1024.0);
    table[i] = static_cast<float>(0.49 - 0.48 * std::cos(phi));
  }
  for (size_t i = 1025; i < kFoldTableSize; ++i) table[i] = 1.0f;
}

// sin(phi(|y|)) with the sign of y, y = (index - 512) / 512.
void GenerateBipolarFold(float* table) {
  const double xs[4] = {0.0, 0.0625, 0.1875, 1.0};
  const double phis[4] = {0.0, std::asin(0.78), kPi + std::asin(0.5034),
                          4.0 * kPi + std::asin(0.999021)};
  auto value = [&](double y) {
    const double a = std::fabs(y);
    double phi = dspkit::MonotoneCubic(xs, phis, 4, a);
    if (a > 1.0) {
      const double end_slope = (phis[3] - dspkit::MonotoneCubic(xs, phis, 4, 1.0 - 1e-6)) / 1e-6;
      phi = phis[3] + end_slope * (a - 1.0);
    }
    const double v = std::sin(phi);
    return y < 0.0 ? -v : v;
  };
  for (int i = 0; i <= 1025; ++i) table[i] = static_cast<float>(value((i - 512) / 512.0));
  table[512] = 0.0f;
  table[1026] = 1.0f;
  table[1027] = 1.0f;
}

struct Generated {
  Luts luts;
  Generated() {
    GenerateWavetable(luts.lut_wavetable);
    GenerateUnipolarFold(luts.lut_unipolar_fold);
    GenerateBipolarFold(luts.lut_bipolar_fold);
  }
};

}  // namespace

const Luts& GetLuts() {
  static const Generated generated;
  return generated.luts;
}

}  // namespace tidal
