// Generation of the cross-modulation engine's lookup tables (run once at static
// initialisation) and the constant band and all-pass records.
#include "engines/crossmod/Tables.h"

#include <cmath>

namespace crossmod {

namespace {

constexpr double kPi = 3.14159265358979323846;

// All zero until table_filler runs at the end of this namespace; other files read them only
// through the const references below.
float xfade_in_[kXfadeSize];
float xfade_out_[kXfadeSize];
float bipolar_fold_[kFoldSize];
float midi_to_f_high_[256];
float midi_to_f_low_[256];
float sin_[kSinSize];
float sine_i_[kWaveSize];
float sine_q_[kWaveSize];
float harmonics_i_[kWaveSize];
float harmonics_q_[kWaveSize];
float buzzy_i_[kWaveSize];
float buzzy_q_[kWaveSize];

// Knots of the folding curve (position in table steps from the centre, value). The positive
// half follows the landmark extrema and zero crossings; the negative half mirrors it with the
// opposite sign and folds a little further out.
struct Knot {
  double x;
  double y;
};
// Positions must rise strictly from -2048 to 2048, because FillFold divides by each gap and
// samples the curve over exactly that span.
constexpr Knot kFoldKnots[] = {
    {-2048, -0.8678}, {-1500, -0.85}, {-1000, -0.82}, {-381, 0.0},  {-318, 0.51},
    {-258, 0.0},      {-180, -0.624}, {-137, 0.0},    {-111, 0.565}, {-84, 0.0},
    {-57, -0.611},    {-34, 0.0},     {-17, 0.598},   {0, 0.0048},   {16, -0.595},
    {33, 0.0},        {55, 0.614},    {82, 0.0},      {108, -0.560}, {134, 0.0},
    {176, 0.628},     {253, 0.0},     {312, -0.506},  {375, 0.0},    {1000, 0.82},
    {1500, 0.85},     {2048, 0.8677},
};
constexpr size_t kNumFoldKnots = sizeof(kFoldKnots) / sizeof(kFoldKnots[0]);

// Monotone piecewise-cubic (Fritsch-Carlson) interpolation through the knots: smooth, with
// flat tops exactly at the extrema and no overshoot between knots.
void FillFold() {
  double slope[kNumFoldKnots - 1];
  double tangent[kNumFoldKnots];
  for (size_t k = 0; k + 1 < kNumFoldKnots; ++k) {
    slope[k] = (kFoldKnots[k + 1].y - kFoldKnots[k].y) / (kFoldKnots[k + 1].x - kFoldKnots[k].x);
  }
  // An end knot has only one neighbouring interval, so it takes that interval's slope.
  tangent[0] = slope[0];
  tangent[kNumFoldKnots - 1] = slope[kNumFoldKnots - 2];
  for (size_t k = 1; k + 1 < kNumFoldKnots; ++k) {
    const double s0 = slope[k - 1];
    const double s1 = slope[k];
    // A sign change or flat side makes the knot a level extremum, and also keeps zero slopes out
    // of the divisions below. At x = 16 the slopes are about -0.037 and +0.035, so the curve turns
    // exactly at -0.595.
    if (s0 * s1 <= 0.0) {
      tangent[k] = 0.0;
    } else {
      // Weighted harmonic mean of the two slopes, which leans towards the flatter one and so
      // prevents overshoot. At x = 33 the gaps are 17 and 22, the weights 61 and 56, and slopes
      // 0.0350 and 0.0279 give a tangent of about 0.0312.
      const double h0 = kFoldKnots[k].x - kFoldKnots[k - 1].x;
      const double h1 = kFoldKnots[k + 1].x - kFoldKnots[k].x;
      const double w0 = 2.0 * h1 + h0;
      const double w1 = h1 + 2.0 * h0;
      tangent[k] = (w0 + w1) / (w0 / s0 + w1 / s1);
    }
  }
  size_t k = 0;
  for (size_t i = 0; i < kFoldSize; ++i) {
    const double x = static_cast<double>(i) - 2048.0;
    // x only rises, so k carries over from entry to entry. The bound on k keeps knot k + 1 valid,
    // and a position exactly on an inner knot is evaluated at t = 1 of the interval before it.
    while (k + 2 < kNumFoldKnots && x > kFoldKnots[k + 1].x) {
      ++k;
    }
    const double h = kFoldKnots[k + 1].x - kFoldKnots[k].x;
    const double t = (x - kFoldKnots[k].x) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    // Cubic Hermite basis; h converts tangents per table step to the 0..1 range of t. At i = 2064,
    // x is 16 and t is 1, so only the third term remains and yields -0.595.
    const double y = (2.0 * t3 - 3.0 * t2 + 1.0) * kFoldKnots[k].y +
                     (t3 - 2.0 * t2 + t) * h * tangent[k] +
                     (-2.0 * t3 + 3.0 * t2) * kFoldKnots[k + 1].y + (t3 - t2) * h * tangent[k + 1];
    bipolar_fold_[i] = static_cast<float>(y);
  }
}

void FillXfade() {
  for (size_t i = 0; i < kXfadeSize; ++i) {
    // The slight stretch makes both ends flat after clamping: entries 0 to 4 have u = 0 and
    // entries 253 to 256 have u = 1, so a control near its end stop fades one side out fully.
    double u = 1.04 * static_cast<double>(i) / 257.0 - 0.02;
    u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    const double theta = 0.5 * kPi * u;
    // The squares of the pair sum to 1/2 at every entry, and both gains are close to 0.5 in the
    // middle.
    xfade_in_[i] = static_cast<float>(std::sin(theta) / std::sqrt(2.0));
    xfade_out_[i] = static_cast<float>(std::cos(theta) / std::sqrt(2.0));
  }
}

void FillPitch() {
  for (int i = 0; i < 256; ++i) {
    // Entry 117 is 440 Hz, so entry i is MIDI note i - 48. Entry 174 gives about 0.1233 cycles per
    // sample; the next semitone would pass 0.125, so the rest are held there.
    midi_to_f_high_[i] =
        i <= 174 ? static_cast<float>(440.0 * std::pow(2.0, (i - 117) / 12.0) / 96000.0) : 0.125f;
    // 3072 is 12 x 256, so entry 255 is a factor of about 1.0592, just short of the next semitone.
    midi_to_f_low_[i] = static_cast<float>(std::pow(2.0, i / 3072.0));
  }
  for (size_t i = 0; i < kSinSize; ++i) {
    // A cosine is read 256 entries further on, so step 1024 lands on the last entry, 1280.
    sin_[i] = static_cast<float>(std::sin(2.0 * kPi * static_cast<double>(i) / 1024.0));
  }
}

void FillWaves() {
  // Row k - 2 holds the sine and cosine amplitudes of harmonic k; there is no fundamental.
  static const double kBuzzy[6][2] = {
      {0.15874, 0.253873},   {-0.113526, 0.233107}, {0.074471, -0.007893},
      {0.199853, 0.255187},  {-0.070106, 0.193489}, {0.142677, -0.030587},
  };
  for (size_t i = 0; i < kWaveSize; ++i) {
    const double theta = 2.0 * kPi * static_cast<double>(i) / 1024.0;
    // Each quadrature wave is its partner with every harmonic advanced by 90 degrees. Reading the
    // in-phase table a quarter period ahead would not do for the richer waves, since that turns
    // harmonic 2 by 180 degrees.
    sine_i_[i] = static_cast<float>(-std::sin(theta));
    sine_q_[i] = static_cast<float>(-std::cos(theta));
    harmonics_i_[i] = static_cast<float>(-0.55958 * std::sin(theta) - 0.27979 * std::sin(2.0 * theta) +
                                         0.27979 * std::sin(5.0 * theta));
    harmonics_q_[i] = static_cast<float>(-0.55958 * std::cos(theta) - 0.27979 * std::cos(2.0 * theta) +
                                         0.27979 * std::cos(5.0 * theta));
    double bi = 0.0;
    double bq = 0.0;
    for (int k = 2; k <= 7; ++k) {
      const double a = kBuzzy[k - 2][0];
      const double b = kBuzzy[k - 2][1];
      bi += a * std::sin(k * theta) + b * std::cos(k * theta);
      // Advancing by 90 degrees turns sin into cos and cos into -sin, hence the minus; a plus
      // would make the b part rotate the opposite way.
      bq += a * std::cos(k * theta) - b * std::sin(k * theta);
    }
    buzzy_i_[i] = static_cast<float>(bi);
    buzzy_q_[i] = static_cast<float>(bq);
  }
}

struct TableFiller {
  TableFiller() {
    FillXfade();
    FillFold();
    FillPitch();
    FillWaves();
  }
};
// Construction order against static objects in other source files is not fixed, so their
// constructors must not rely on table contents.
const TableFiller table_filler;

}  // namespace

const float (&lut_xfade_in)[kXfadeSize] = xfade_in_;
const float (&lut_xfade_out)[kXfadeSize] = xfade_out_;
const float (&lut_bipolar_fold)[kFoldSize] = bipolar_fold_;
const float (&lut_midi_to_f_high)[256] = midi_to_f_high_;
const float (&lut_midi_to_f_low)[256] = midi_to_f_low_;
const float (&lut_sin)[kSinSize] = sin_;
const float (&wav_sine_i)[kWaveSize] = sine_i_;
const float (&wav_sine_q)[kWaveSize] = sine_q_;
const float (&wav_harmonics_i)[kWaveSize] = harmonics_i_;
const float (&wav_harmonics_q)[kWaveSize] = harmonics_q_;
const float (&wav_buzzy_i)[kWaveSize] = buzzy_i_;
const float (&wav_buzzy_q)[kWaveSize] = buzzy_q_;
const float* const wav_table[6] = {sine_i_, sine_q_, harmonics_i_, harmonics_q_, buzzy_i_, buzzy_q_};

// Each pole must stay strictly between -1 and 1 for its recursive stage to be stable.
const float lut_ap_poles[kAllPassStages] = {
    0.99991745f, 0.99971604f, 0.99938977f, 0.99879527f, 0.99767184f, 0.99552798f,
    0.99143153f, 0.98361999f, 0.96880168f, 0.94097668f, 0.88971472f, 0.79847848f,
    0.64546841f, 0.41181087f, 0.09725667f, -0.27753863f, -0.71763569f,
};

const float fb__87_8000[kBandRecordSize] = {12, 110, 1.0f, -0.07027766f, 0.023742331f, -0.040362764f, 0.056418207f};
const float fb_110_8000[kBandRecordSize] = {12, 306, 0.25f, -0.09339148f, 0.01518494f, -0.07931045f, 0.012906812f};
const float fb_139_8000[kBandRecordSize] = {12, 243, 0.25f, -0.11752539f, 0.019091874f, -0.09982608f, 0.01623626f};
const float fb_175_8000[kBandRecordSize] = {12, 192, 0.25f, -0.1478403f, 0.023990199f, -0.12561026f, 0.02041717f};
const float fb_220_8000[kBandRecordSize] = {12, 153, 0.25f, -0.1858796f, 0.030122815f, -0.15798903f, 0.025663596f};
const float fb_277_8000[kBandRecordSize] = {12, 121, 0.25f, -0.23354158f, 0.037786484f, -0.19860178f, 0.032241847f};
const float fb_349_8000[kBandRecordSize] = {12, 96, 0.25f, -0.2931359f, 0.0473398f, -0.24945857f, 0.040482987f};
const float fb_440_8000[kBandRecordSize] = {12, 76, 0.25f, -0.3674252f, 0.059209146f, -0.3129924f, 0.05079874f};
const float fb_554_8000[kBandRecordSize] = {12, 60, 0.25f, -0.4596235f, 0.07388912f, -0.3920878f, 0.063702755f};
const float fb_698_8000[kBandRecordSize] = {12, 48, 0.25f, -0.5732942f, 0.09193058f, -0.49004713f, 0.0798411f};
const float fb_880_8000[kBandRecordSize] = {12, 38, 0.25f, -0.7120398f, 0.11390254f, -0.6104159f, 0.10004081f};
const float fb_1109_8000[kBandRecordSize] = {12, 30, 0.25f, -0.8787817f, 0.14029862f, -0.7565126f, 0.12539756f};
const float fb_1397_8000[kBandRecordSize] = {12, 24, 0.25f, -0.9303629f, 0.1574589f, -1.0742832f, 0.17131753f};
// From here to fb_5588_32000 the records repeat the coefficients of fb_440_8000 to fb_1397_8000
// with decimation 3 instead of 12: at four times the rate, the same filter sits four times higher.
const float fb_1760_32000[kBandRecordSize] = {3, 76, 0.25f, -0.3674252f, 0.059209146f, -0.3129924f, 0.05079874f};
const float fb_2217_32000[kBandRecordSize] = {3, 60, 0.25f, -0.4596235f, 0.07388912f, -0.3920878f, 0.063702755f};
const float fb_2794_32000[kBandRecordSize] = {3, 48, 0.25f, -0.5732942f, 0.09193058f, -0.49004713f, 0.0798411f};
const float fb_3520_32000[kBandRecordSize] = {3, 38, 0.25f, -0.7120398f, 0.11390254f, -0.6104159f, 0.10004081f};
const float fb_4435_32000[kBandRecordSize] = {3, 30, 0.25f, -0.8787817f, 0.14029862f, -0.7565126f, 0.12539756f};
const float fb_5588_32000[kBandRecordSize] = {3, 24, 0.25f, -0.9303629f, 0.1574589f, -1.0742832f, 0.17131753f};
const float fb_7040_96000[kBandRecordSize] = {1, 6, 3.08f, -0.40881357f, 0.15143111f, -0.54147226f, 0.64134634f};

// Kept in ascending order, about a third of an octave apart, which is the spacing Vocoder::Init
// assumes when it raises 1.2599 to the band index.
const float* const filter_bank_table[kNumBands] = {
    fb__87_8000,   fb_110_8000,   fb_139_8000,   fb_175_8000,   fb_220_8000,
    fb_277_8000,   fb_349_8000,   fb_440_8000,   fb_554_8000,   fb_698_8000,
    fb_880_8000,   fb_1109_8000,  fb_1397_8000,  fb_1760_32000, fb_2217_32000,
    fb_2794_32000, fb_3520_32000, fb_4435_32000, fb_5588_32000, fb_7040_96000,
};

}  // namespace crossmod
