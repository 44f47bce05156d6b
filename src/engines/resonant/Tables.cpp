// Generates the resonator's lookup tables at program load (double precision, rounded to float).
#include "engines/resonant/Tables.h"

#include <cmath>

namespace resonant {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Both ends are inclusive. Plateaus must ascend without overlap, start at entry 0 and end at the
// table's last entry, 128, because the fill loop writes only the plateaus and the gaps between
// them.
struct Plateau {
  int first;
  int last;
  double semitones;
};

// Plateaus of the FM ratio quantizer; entries between two plateaus ramp linearly.
constexpr Plateau kFmPlateaus[] = {
    {0, 2, -12.0},        {3, 5, -11.84},       {13, 15, -6.0},       {19, 21, -4.182046},
    {29, 31, 0.0},        {32, 34, 0.16},       {42, 44, 6.0},        {48, 50, 7.817954},
    {54, 56, 9.688259},   {60, 62, 12.0},       {63, 65, 12.16},      {69, 71, 14.0391},
    {75, 77, 17.51318},   {78, 80, 18.0},       {82, 84, 19.01955},   {85, 87, 19.81795},
    {89, 91, 21.50978},   {95, 97, 24.0},       {99, 101, 25.01955},  {105, 107, 26.8375},
    {109, 111, 27.86314}, {115, 117, 30.0},     {125, 128, 36.0},
};
static_assert(sizeof(kFmPlateaus) / sizeof(kFmPlateaus[0]) == 23);

// Holds the table storage itself. The constructor fills every array through to its closing entry,
// which InterpolateAt needs because it reads entry i + 1 as well as i.
struct TableStore {
  float four_decades[kLut4DecadesSize];
  float stiffness[kLutStiffnessSize];
  float svf_shift[kLutSvfShiftSize];
  float sine[kLutSineSize];
  float fm_quantizer[kLutFmFrequencyQuantizerSize];

  TableStore() {
    for (int i = 0; i < kLut4DecadesSize; ++i) {
      four_decades[i] = static_cast<float>(std::pow(10.0, 4.0 * i / 256.0));
    }
    for (int i = 0; i < kLutStiffnessSize; ++i) {
      double g = i / 256.0;
      double v;
      // The last two entries are pinned to 2.0, the limit of the cosine segment below, so the
      // curve ends flat.
      if (i >= 255) {
        v = 2.0;
      } else if (g < 0.25) {
        // Rises from -0.0625 at entry 0 to just under zero at entry 63, meeting the flat zero
        // stretch that covers entries 64 to 76.
        v = (i - 64) / 1024.0;
      } else if (g < 0.3) {
        v = 0.0;
      } else if (g < 0.9) {
        // Subtracting 0.01 makes the exponential start at exactly 0 at g = 0.3. It reaches about
        // 1.0 at g = 0.9, where the cosine segment takes over from 1.0.
        v = 0.01 * std::pow(10.0, 2.005 * (g - 0.3) / 0.6) - 0.01;
      } else {
        double u = (g - 0.9) / 0.1;
        u *= u;
        v = 1.5 - std::cos(kPi * u) / 2.0;
      }
      stiffness[i] = static_cast<float>(v);
    }
    for (int i = 0; i < kLutSvfShiftSize; ++i) {
      // Entry 0 is atan(1) / pi = 0.25, a quarter period; entry 12, an octave up, is atan(0.5) /
      // pi, about 0.148.
      svf_shift[i] = static_cast<float>(std::atan(std::pow(2.0, -i / 12.0)) / kPi);
    }
    for (int i = 0; i < kLutSineSize; ++i) {
      // The extra quarter turn lets a reader get a cosine by adding 1024 to an index below 4096
      // without wrapping.
      sine[i] = static_cast<float>(std::sin(2.0 * kPi * i / 4096.0));
    }
    const int plateaus = static_cast<int>(sizeof(kFmPlateaus) / sizeof(kFmPlateaus[0]));
    for (int p = 0; p < plateaus; ++p) {
      const Plateau& a = kFmPlateaus[p];
      for (int i = a.first; i <= a.last; ++i) fm_quantizer[i] = static_cast<float>(a.semitones);
      if (p + 1 < plateaus) {
        const Plateau& b = kFmPlateaus[p + 1];
        for (int i = a.last + 1; i < b.first; ++i) {
          // t stays strictly between 0 and 1, so neither plateau value is repeated. Entry 9 lies
          // between -11.84 (ending at 5) and -6 (starting at 13): t = 4 / 8, giving -8.92.
          // Touching plateaus such as 0-2 and 3-5 skip this loop.
          double t = static_cast<double>(i - a.last) / (b.first - a.last);
          fm_quantizer[i] = static_cast<float>(a.semitones + (b.semitones - a.semitones) * t);
        }
      }
    }
  }
};

const TableStore store;

}  // namespace

// These addresses are valid before the store's constructor has run, but the tables read as zeros
// until then, so static initialisers in other files must not depend on their contents.
const float* const lut_4_decades = store.four_decades;
const float* const lut_stiffness = store.stiffness;
const float* const lut_svf_shift = store.svf_shift;
const float* const lut_sine = store.sine;
const float* const lut_fm_frequency_quantizer = store.fm_quantizer;

// Rows with fewer than eight listed intervals are padded with zeros by the language. Offsets of
// 0.01 semitone are one cent, which keeps doubled notes slightly apart.
const float chords[4][kNumChords][8] = {
    {
        {-12.0f, -0.01f, 0.0f, 0.01f, 0.02f, 11.98f, 11.99f, 12.0f},
        {-12.0f, -5.0f, 0.0f, 6.99f, 7.0f, 11.99f, 12.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 5.0f, 7.0f, 11.99f, 12.0f, 17.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 12.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 10.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 14.0f, 3.01f, 10.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 3.0f, 7.0f, 3.01f, 10.0f, 17.0f},
        {-12.0f, -5.0f, 0.0f, 2.0f, 7.0f, 9.0f, 16.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f, 14.0f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.0f, 10.99f, 19.0f},
        {-12.0f, -5.0f, 0.0f, 4.0f, 7.0f, 11.99f, 12.0f, 19.0f},
    },
    {
        {-12.0f, 0.0f, 0.01f, 12.0f},
        {-12.0f, 6.99f, 7.0f, 12.0f},
        {-12.0f, 5.0f, 7.0f, 12.0f},
        {-12.0f, 3.0f, 11.99f, 12.0f},
        {-12.0f, 3.0f, 10.0f, 12.0f},
        {-12.0f, 3.0f, 10.0f, 14.0f},
        {-12.0f, 3.0f, 10.0f, 17.0f},
        {-12.0f, 2.0f, 9.0f, 16.0f},
        {-12.0f, 4.0f, 11.0f, 14.0f},
        {-12.0f, 4.0f, 7.0f, 11.0f},
        {-12.0f, 4.0f, 7.0f, 12.0f},
    },
    {
        {0.0f, -12.0f}, {0.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 4.0f}, {0.0f, 5.0f}, {0.0f, 7.0f},
        {0.0f, 9.0f},   {0.0f, 10.0f}, {0.0f, 11.0f}, {0.0f, 12.0f}, {-12.0f, 12.0f},
    },
    {
        {0.0f, -12.0f}, {0.0f, 2.0f}, {0.0f, 3.0f}, {0.0f, 4.0f}, {0.0f, 5.0f}, {0.0f, 7.0f},
        {0.0f, 9.0f},   {0.0f, 10.0f}, {0.0f, 11.0f}, {0.0f, 12.0f}, {-12.0f, 12.0f},
    },
};

}  // namespace resonant
