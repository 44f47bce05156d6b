#include "engines/crossmod/Modulator.h"

#include <cmath>
#include <cstdint>

#include "engines/crossmod/Helpers.h"
#include "engines/crossmod/Tables.h"
#include "engines/dspkit/Dsp.h"

namespace crossmod {

namespace {

// The algorithms below take one sample (float) or four side by side (Lanes).

// Fold table read at the centre plus x; the index is held inside the table.
template <class V>
inline V ReadFold(V x) {
  return ReadInterpolated(lut_bipolar_fold, kFoldCentre + x);
}

// `positive ? v : -v`; in lanes the sign bit flipped where the mask is clear.
inline float NegateUnless(bool positive, float v) { return positive ? v : -v; }
inline Lanes NegateUnless(LaneMask positive, Lanes v) { return v ^ xsimd::select(positive, Lanes(0.0f), Lanes(-0.0f)); }

template <class V>
inline V Diode(V x) {
  const V magnitude = Abs(x) - 0.667f;
  const V y = magnitude + Abs(magnitude);
  const V v = 0.04324766f * y * y;
  return NegateUnless(x > 0.0f, v);
}

template <XmodAlgorithm algorithm, class V>
inline V XmodOf(V m, V c, V p) {
  if constexpr (algorithm == ALGORITHM_CROSSFADE) {
    return ReadXfade(lut_xfade_in, p) * m + ReadXfade(lut_xfade_out, p) * c;
  } else if constexpr (algorithm == ALGORITHM_FOLD) {
    const V sum = m + c + 0.25f * m * c;
    return ReadFold((p + 0.02f) * sum * 892.3747f);
  } else if constexpr (algorithm == ALGORITHM_DIODE_RING) {
    const V ring = Diode(m + 2.0f * c) + Diode(m - 2.0f * c);
    return dspkit::SoftSaturate((4.0f + 24.0f * p) * ring);
  } else if constexpr (algorithm == ALGORITHM_PRODUCT_RING) {
    const V r = (1.0f + 8.0f * p) * 4.0f * m * c;
    return dspkit::Divide(r, 1.0f + Abs(r));
  } else if constexpr (algorithm == ALGORITHM_BIT_XOR) {
    const V q = 0.7f * (m + c);
    const auto mi = Truncate(Bound(m * 32768.0f, -32768.0f, 32767.0f, 0.0f));
    const auto ci = Truncate(Bound(c * 32768.0f, -32768.0f, 32767.0f, 0.0f));
    const V x = dspkit::Divide(ToFloat(Low16(mi ^ ci)), 32768.0f);
    return q + (x - q) * p;
  } else if constexpr (algorithm == ALGORITHM_COMPARE) {
    const auto m_louder = Abs(m) > Abs(c);
    const V t0 = Select(m < c, m, c);
    const V t1 = Select(c > 0.05f, c, m);
    const V t2 = Select(m_louder, m, c);
    const V t3 = Select(m_louder, Abs(m), -Abs(c));
    const V x = 2.995f * p;
    auto k = Truncate(x);
    k = Select(k < 0, 0, Select(k > 2, 2, k));
    // The segment 0, 1 or 2, exact as a float.
    const V segment = ToFloat(k);
    const V from = Select(segment == 0.0f, t0, Select(segment == 1.0f, t1, t2));
    const V to = Select(segment == 0.0f, t1, Select(segment == 1.0f, t2, t3));
    return from + (to - from) * (x - segment);
  } else {
    return m;
  }
}

}  // namespace

#define CROSSMOD_XMOD(algorithm)                                  \
  template <>                                                    \
  float Modulator::Xmod<algorithm>(float m, float c, float p) { \
    return XmodOf<algorithm>(m, c, p);                           \
  }
CROSSMOD_XMOD(ALGORITHM_CROSSFADE)
CROSSMOD_XMOD(ALGORITHM_FOLD)
CROSSMOD_XMOD(ALGORITHM_DIODE_RING)
CROSSMOD_XMOD(ALGORITHM_PRODUCT_RING)
CROSSMOD_XMOD(ALGORITHM_BIT_XOR)
CROSSMOD_XMOD(ALGORITHM_COMPARE)
CROSSMOD_XMOD(ALGORITHM_PASSTHROUGH)
#undef CROSSMOD_XMOD

namespace {

constexpr size_t kRampRun = 96;  // samples whose balance and parameter are listed at once

// Balance and parameter of one run of samples, side by side in pairs: entry i of row r at
// pairs[r][2 i] (balance) and pairs[r][2 i + 1] (parameter).
struct ListedRamp {
  const float* pairs;
  ListedRamp Row(size_t r) const { return {pairs + r * 2 * kRampRun}; }
  Lanes BalanceLanes(size_t i) const { return Split(i).even; }
  Lanes ParameterLanes(size_t i) const { return Split(i).odd; }
  float Balance(size_t i) const { return pairs[2 * i]; }
  float Parameter(size_t i) const { return pairs[2 * i + 1]; }
  dspkit::LanePairs Split(size_t i) const {
    return dspkit::Deinterleave(LoadLanes(pairs + 2 * i), LoadLanes(pairs + 2 * i + 4));
  }
};

// Lists n samples' balance and parameter by row, sample after sample across the rows (kRows of
// them, or `rows` when kRows is 0), from the running sums in the two low lanes of `sums`.
template <size_t kRows>
void ListRamp(Lanes& sums, Lanes steps, float (*pairs)[2 * kRampRun], size_t rows, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    for (size_t r = 0; r < (kRows != 0 ? kRows : rows); ++r) {
      dspkit::StoreHalf(&pairs[r][2 * i], sums);
      sums += steps;
    }
  }
}

// Balance and parameter the same for every sample.
struct HeldRamp {
  float balance;
  float parameter;
  HeldRamp Row(size_t) const { return *this; }
  Lanes BalanceLanes(size_t) const { return Lanes(balance); }
  Lanes ParameterLanes(size_t) const { return Lanes(parameter); }
  float Balance(size_t) const { return balance; }
  float Parameter(size_t) const { return parameter; }
};

// Row r of the rows from entry `from` on.
struct Row {
  const float* modulator;
  const float* carrier;
  float* out;
};
inline Row RowOf(const XmodRows& rows, size_t r, size_t from) {
  return {rows.modulator + r * rows.modulator_stride + from, rows.carrier + r * rows.carrier_stride + from,
          rows.out + r * rows.out_stride + from};
}

// Entries from..from + n of every row: four samples at a time in lanes, then the rest of each row
// one by one. ramp.Row(r) is row r's ramp from the first of these entries.
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2, class Ramp>
void XmodRun(const Ramp& ramp, const XmodRows& rows, size_t from, size_t n) {
  const size_t whole = n - n % 4;
  // Every row runs at least one group, so that the lane constants are set once for all rows.
  for (size_t r = 0; whole != 0 && r < rows.count; ++r) {
    const Row row = RowOf(rows, r, from);
    const Ramp row_ramp = ramp.Row(r);
    size_t i = 0;
    do {
      const Lanes m = LoadLanes(row.modulator + i);
      const Lanes c = LoadLanes(row.carrier + i);
      const Lanes p = row_ramp.ParameterLanes(i);
      const Lanes a = XmodOf<algorithm_1>(m, c, p);
      const Lanes b = XmodOf<algorithm_2>(m, c, p);
      StoreLanes(row.out + i, a + (b - a) * row_ramp.BalanceLanes(i));
      i += 4;
    } while (i < whole);
  }
  for (size_t r = 0; whole != n && r < rows.count; ++r) {
    const Row row = RowOf(rows, r, from);
    const Ramp row_ramp = ramp.Row(r);
    for (size_t i = whole; i < n; ++i) {
      const float m = row.modulator[i];
      const float c = row.carrier[i];
      const float a = XmodOf<algorithm_1>(m, c, row_ramp.Parameter(i));
      const float b = XmodOf<algorithm_2>(m, c, row_ramp.Parameter(i));
      row.out[i] = a + (b - a) * row_ramp.Balance(i);
    }
  }
}

// Every row with balance and parameter moving: listed a run at a time from the running sums in
// the two low lanes of `sums`, each lane adding as the scalar sum would. A function of its own,
// apart from the held case's loop.
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
[[gnu::noinline]] void XmodMovingRun(Lanes sums, Lanes steps, const XmodRows& rows) {
  for (size_t done = 0; done < rows.size; done += kRampRun) {
    const size_t n = rows.size - done < kRampRun ? rows.size - done : kRampRun;
    float pairs[kOversampling][2 * kRampRun];
    if (rows.count == kOversampling) {
      ListRamp<kOversampling>(sums, steps, pairs, rows.count, n);
    } else {
      ListRamp<0>(sums, steps, pairs, rows.count, n);
    }
    XmodRun<algorithm_1, algorithm_2>(ListedRamp{pairs[0]}, rows, done, n);
  }
}

// Output frames: main from `main`, the auxiliary output at half scale from `aux`; four frames at a
// time, each as one 32-bit word (l in the low half), the rest one by one.
void WriteFrames(const float* main, const float* aux, ShortFrame* out, size_t size) {
  static_assert(sizeof(ShortFrame) == 2 * sizeof(int16_t), "l then r, 16 bits each");
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const IntLanes l = ToShortLanes(LoadLanes(main + i));
    const IntLanes r = ToShortLanes(LoadLanes(aux + i) * 0.5f);
    dspkit::JoinShortFrames(l, r).store_unaligned(reinterpret_cast<int32_t*>(out + i));
  }
  for (; i < size; ++i) {
    out[i].l = ToShort(main[i]);
    out[i].r = ToShort(aux[i] * 0.5f);
  }
}

}  // namespace

// Balance and parameter advance sample by sample as a running sum. When neither moves (adding
// the increment changes no bit), every sample has the first sample's values.
template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void Modulator::ProcessXmodRows(float balance_start, float balance_end, float parameter_start,
                                float parameter_end, const XmodRows& rows) {
  const size_t total = rows.count * rows.size;
  if (total == 0) {
    return;
  }
  const float step = 1.0f / static_cast<float>(total);
  const float balance_increment = (balance_end - balance_start) * step;
  const float parameter_increment = (parameter_end - parameter_start) * step;
  if (SameBits(balance_start + balance_increment, balance_start) &&
      SameBits(parameter_start + parameter_increment, parameter_start)) {
    XmodRun<algorithm_1, algorithm_2>(HeldRamp{balance_start, parameter_start}, rows, 0, rows.size);
    return;
  }
  XmodMovingRun<algorithm_1, algorithm_2>(Lanes{balance_start, parameter_start, 0.0f, 0.0f},
                                           Lanes{balance_increment, parameter_increment, 0.0f, 0.0f}, rows);
}

template <XmodAlgorithm algorithm_1, XmodAlgorithm algorithm_2>
void Modulator::ProcessXmod(float balance_start, float balance_end, float parameter_start,
                            float parameter_end, const float* modulator, const float* carrier,
                            float* out, size_t size) {
  ProcessXmodRows<algorithm_1, algorithm_2>(balance_start, balance_end, parameter_start, parameter_end,
                                            XmodRows{modulator, 0, carrier, 0, out, 0, 1, size});
}

#define CROSSMOD_XMOD_PAIR(a, b)                                                                            \
  template void Modulator::ProcessXmod<a, b>(float, float, float, float, const float*, const float*, float*, \
                                             size_t);                                                       \
  template void Modulator::ProcessXmodRows<a, b>(float, float, float, float, const XmodRows&);
CROSSMOD_FOR_EACH_XMOD_PAIR(CROSSMOD_XMOD_PAIR)
#undef CROSSMOD_XMOD_PAIR

#define CROSSMOD_XMOD_ENTRY(a, b) &Modulator::ProcessXmodRows<a, b>,
const Modulator::XmodFn Modulator::xmod_table_[6] = {CROSSMOD_FOR_EACH_XMOD_PAIR(CROSSMOD_XMOD_ENTRY)};
#undef CROSSMOD_XMOD_ENTRY

void Modulator::Init(float sample_rate) {
  bypass_ = false;
  easter_egg_ = false;
  amplifier_[0].set_drive(0.0f);
  amplifier_[1].set_drive(0.0f);
  carrier_chain_.Init();
  modulator_chain_.Init();
  src_up_[0].Init();
  src_up_[1].Init();
  src_down_.Init();
  oscillator_[0].Init(sample_rate);
  oscillator_[1].Init(sample_rate);
  quadrature_oscillator_.Init(sample_rate);
  vocoder_.Init(sample_rate);
  previous_parameters_ = ModulatorParameters{};
  previous_parameters_.note = 48.0f;
  feedback_ = 0.0f;
}

ModulatorParameters Modulator::Sanitize(const ModulatorParameters& p) {
  ModulatorParameters s = p;
  s.drive[0] = Bound(p.drive[0], 0.0f, 1.0f, 0.0f);
  s.drive[1] = Bound(p.drive[1], 0.0f, 1.0f, 0.0f);
  s.algorithm = Bound(p.algorithm, 0.0f, 1.0f, 0.0f);
  s.timbre = Bound(p.timbre, 0.0f, 1.0f, 0.0f);
  s.shift_amount = Bound(p.shift_amount, 0.0f, 1.0f, 0.5f);
  s.shift_modulation = Bound(p.shift_modulation, -1.0f, 1.0f, 0.0f);
  s.phase_shift = Bound(p.phase_shift, -64.0f, 64.0f, 0.0f);
  s.note = Bound(p.note, -128.0f, 256.0f, 0.0f);
  s.carrier_shape = p.carrier_shape < 0 ? 0 : (p.carrier_shape > 3 ? 3 : p.carrier_shape);
  return s;
}

void Modulator::Process(const ShortFrame* in, ShortFrame* out, size_t size) {
  while (size) {
    const size_t n = size < kMaxBlockSize ? size : kMaxBlockSize;
    if (bypass_) {
      for (size_t i = 0; i < n; ++i) {
        out[i] = in[i];
      }
    } else if (easter_egg_) {
      ProcessEasterEgg(in, out, n);
    } else {
      ProcessBlock(in, out, n);
    }
    in += n;
    out += n;
    size -= n;
  }
}

void Modulator::ProcessBlock(const ShortFrame* in, ShortFrame* out, size_t size) {
  const ModulatorParameters p = Sanitize(parameters_);
  const ModulatorParameters& previous = previous_parameters_;
  const short* in_l = &in[0].l;
  const short* in_r = &in[0].r;

  const float xfade = dspkit::Clamp((p.algorithm - 0.7f) * 20.0f + 0.5f, 0.0f, 1.0f);
  const float limit = 1.0f - xfade;

  // Inputs.
  for (size_t i = 0; i < size; ++i) {
    aux_[i] = 0.0f;
  }
  if (p.carrier_shape == 0) {
    amplifier_[0].Process(p.drive[0], limit, in_l, carrier_, aux_, 2, size);
    amplifier_[1].Process(p.drive[1], limit, in_r, modulator_, aux_, 2, size);
  } else {
    amplifier_[1].Process(p.drive[1], limit, in_r, modulator_, aux_, 2, size);
    for (size_t i = 0; i < size; ++i) {
      carrier_in_[i] = static_cast<float>(in[i].l) / 32768.0f;
    }
    const OscillatorShape primary = static_cast<OscillatorShape>(p.carrier_shape - 1);
    const OscillatorShape secondary = static_cast<OscillatorShape>(p.carrier_shape + 1);
    if (xfade == 0.0f) {
      oscillator_[0].Render(primary, p.note, carrier_in_, aux_, size);
      for (size_t i = 0; i < size; ++i) {
        carrier_[i] = 0.5f * aux_[i];
      }
    } else if (xfade >= 0.5f) {
      const float g = oscillator_[1].Render(secondary, p.note, carrier_in_, aux_, size);
      for (size_t i = 0; i < size; ++i) {
        carrier_[i] = g * aux_[i];
      }
    } else {
      oscillator_[0].Render(primary, p.note, carrier_in_, carrier_, size);
      const float g = oscillator_[1].Render(secondary, p.note, carrier_in_, aux_, size);
      const float w = 2.0f * xfade;
      for (size_t i = 0; i < size; ++i) {
        const float c0 = carrier_[i];
        const float c1 = aux_[i];
        aux_[i] = c0 + (c1 - c0) * w;
        carrier_[i] = 0.5f * c0 + (g * c1 - 0.5f * c0) * w;
      }
    }
  }

  float w;
  if (xfade < 0.5f) {
    src_up_[0].ProcessPhases(carrier_, carrier_6x_, kHistoryEntries, size);
    src_up_[1].ProcessPhases(modulator_, modulator_6x_, 0, size);
    const float x = std::fmin(8.0f * p.algorithm, 5.999f);
    const float x_previous = std::fmin(8.0f * previous.algorithm, 5.999f);
    const int k = static_cast<int>(x);
    const int k_previous = static_cast<int>(x_previous);
    const float balance_end = x - static_cast<float>(k);
    const float balance_start =
        k_previous == k ? x_previous - static_cast<float>(k_previous) : balance_end;
    const float t_p = previous.timbre;
    const float a_p = previous.algorithm;
    const float parameter_start = t_p * (1.0f + (t_p - 1.0f) * a_p);
    const float parameter_end = p.timbre * (1.0f + (p.timbre - 1.0f) * p.algorithm);
    float* carrier_6x = &carrier_6x_[0][kHistoryEntries];
    const XmodRows rows{&modulator_6x_[0][0], kMaxBlockSize, carrier_6x, kPhaseRow, carrier_6x, kPhaseRow,
                        kOversampling, size};
    (*xmod_table_[k])(balance_start, balance_end, parameter_start, parameter_end, rows);
    src_down_.ProcessPhases(carrier_6x_, size, carrier_);
    w = 2.0f * xfade;
  } else {
    const float v = dspkit::Clamp((p.algorithm - 0.75f) * 4.0f, 0.0f, 1.0f);
    vocoder_.set_release(v * (2.0f - v));
    vocoder_.set_formant_shift(p.timbre);
    vocoder_.Process(modulator_, carrier_, carrier_, size);
    w = 2.0f * (1.0f - xfade);
  }

  // Through the plain modulator between the two ranges.
  if (w != 0.0f) {
    for (size_t i = 0; i < size; ++i) {
      carrier_[i] += (modulator_[i] - carrier_[i]) * w;
    }
  }

  WriteFrames(carrier_, aux_, out, size);
  previous_parameters_ = p;
}

}  // namespace crossmod
