// Cross-modulation processor: combines a carrier and a modulator (16-bit frames at 96 kHz,
// carrier in l, modulator in r) by a continuum of algorithms (crossfade, fold, diode ring,
// product ring, XOR, comparator) run 6x oversampled, through a pass-through of the modulator
// into a 20-band vocoder. The carrier is the carrier input or an internal oscillator. A second
// mode is a single-sideband frequency shifter with feedback. Output frames: main in l, the
// auxiliary output (at half scale) in r. Blocks of at most 96 frames per inner step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engines/crossmod/FrequencyShifter.h"
#include "engines/crossmod/Oscillator.h"
#include "engines/crossmod/SampleRateConverter.h"
#include "engines/crossmod/SaturatingAmplifier.h"
#include "engines/crossmod/Vocoder.h"

namespace crossmod {

struct ShortFrame {
  short l;
  short r;
};
static_assert(sizeof(ShortFrame) == 4, "two 16-bit samples");

struct ModulatorParameters {
  float drive[2];          // carrier, modulator input drive, 0..1
  float algorithm;         // 0..0.7 cross-modulation, above 0.7 vocoder
  float timbre;            // 0..1
  float shift_amount;      // frequency shifter: 0..1, centre 0.5
  float shift_modulation;  // frequency shifter
  float phase_shift;       // frequency shifter, turns
  float note;              // internal oscillator, semitones, 69 = 440 Hz
  int32_t carrier_shape;   // 0 external carrier; 1..3 internal sine, triangle, saw
};

enum XmodAlgorithm {
  ALGORITHM_CROSSFADE = 0,
  ALGORITHM_FOLD = 1,
  ALGORITHM_DIODE_RING = 2,
  ALGORITHM_PRODUCT_RING = 3,
  ALGORITHM_BIT_XOR = 4,
  ALGORITHM_COMPARE = 5,
  ALGORITHM_PASSTHROUGH = 6,
};

constexpr size_t kMaxBlockSize = 96;
constexpr size_t kOversampling = 6;

// Oversampled samples in rows: sample i * count + r at entry i of row r, for count rows (at most
// kOversampling) of size entries each; one row holds the samples in order. out may be carrier.
struct XmodRows {
  const float* modulator;
  size_t modulator_stride;
  const float* carrier;
  size_t carrier_stride;
  float* out;
  size_t out_stride;
  size_t count;
  size_t size;
};

class Modulator {
 public:
  void Init(float sample_rate);

  // Audio thread. `in` and `out` must not overlap; any size (processed 96 frames at a time).
  void Process(const ShortFrame* in, ShortFrame* out, size_t size);

  ModulatorParameters* EditableParameters() { return &parameters_; }

  void set_bypass(bool bypass) { bypass_ = bypass; }
  void set_easter_egg(bool easter_egg) { easter_egg_ = easter_egg; }
  bool bypass() const { return bypass_; }
  bool easter_egg() const { return easter_egg_; }

  // Renders algorithms a and b per sample and crossfades them by the balance; balance and
  // parameter move linearly from start to end over the block. out may be the carrier buffer;
  // size a multiple of 3. Stateless.
  template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
  static void ProcessXmod(float balance_start, float balance_end, float parameter_start,
                          float parameter_end, const float* modulator, const float* carrier,
                          float* out, size_t size);
  // The same over samples in rows.
  template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
  static void ProcessXmodRows(float balance_start, float balance_end, float parameter_start,
                              float parameter_end, const XmodRows& rows);

  // One sample of one algorithm (m modulator, c carrier, p parameter 0..1).
  template <XmodAlgorithm algorithm>
  static float Xmod(float m, float c, float p);

  typedef void (*XmodFn)(float, float, float, float, const XmodRows&);
  static const XmodFn xmod_table_[6];

 private:
  void ProcessBlock(const ShortFrame* in, ShortFrame* out, size_t size);
  void ProcessEasterEgg(const ShortFrame* in, ShortFrame* out, size_t size);
  static ModulatorParameters Sanitize(const ModulatorParameters& p);

  bool bypass_;
  bool easter_egg_;
  ModulatorParameters parameters_;
  ModulatorParameters previous_parameters_;
  SaturatingAmplifier amplifier_[2];
  Oscillator oscillator_[2];
  QuadratureOscillator quadrature_oscillator_;
  SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_UP, 6, 48> src_up_[2];
  using Decimator = SampleRateConverter<SAMPLE_RATE_CONVERSION_DIRECTION_DOWN, kOversampling, 48>;
  static constexpr size_t kHistoryEntries = Decimator::kRows;
  static constexpr size_t kPhaseRow = kHistoryEntries + kMaxBlockSize;
  Decimator src_down_;
  Vocoder vocoder_;

  AllPassChain carrier_chain_;
  AllPassChain modulator_chain_;
  float feedback_;

  float carrier_in_[kMaxBlockSize];
  float carrier_[kMaxBlockSize];
  float modulator_[kMaxBlockSize];
  float aux_[kMaxBlockSize];
  // Oversampled by output phase (row j holds samples 6 m + j): the carrier's rows start with the
  // decimator's history.
  float carrier_6x_[kOversampling][kPhaseRow];
  float modulator_6x_[kOversampling][kMaxBlockSize];
};

template <> float Modulator::Xmod<ALGORITHM_CROSSFADE>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_FOLD>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_DIODE_RING>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_PRODUCT_RING>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_BIT_XOR>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_COMPARE>(float m, float c, float p);
template <> float Modulator::Xmod<ALGORITHM_PASSTHROUGH>(float m, float c, float p);

// Every pair of neighbouring algorithms that the cross-modulation blends between, as X(a, b).
#define CROSSMOD_FOR_EACH_XMOD_PAIR(X)                 \
  X(ALGORITHM_CROSSFADE, ALGORITHM_FOLD)               \
  X(ALGORITHM_FOLD, ALGORITHM_DIODE_RING)              \
  X(ALGORITHM_DIODE_RING, ALGORITHM_PRODUCT_RING)      \
  X(ALGORITHM_PRODUCT_RING, ALGORITHM_BIT_XOR)         \
  X(ALGORITHM_BIT_XOR, ALGORITHM_COMPARE)              \
  X(ALGORITHM_COMPARE, ALGORITHM_PASSTHROUGH)

#define CROSSMOD_XMOD_PAIR(a, b)                                                            \
  extern template void Modulator::ProcessXmod<a, b>(float, float, float, float, const float*, \
                                                    const float*, float*, size_t);           \
  extern template void Modulator::ProcessXmodRows<a, b>(float, float, float, float, const XmodRows&);
CROSSMOD_FOR_EACH_XMOD_PAIR(CROSSMOD_XMOD_PAIR)
#undef CROSSMOD_XMOD_PAIR

}  // namespace crossmod
