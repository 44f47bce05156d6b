// Drives the random gate and voltage generators one sample at a time, as the CHANCE GARDEN
// pool does, and records gates, master ramp and voltages.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engines/chance/TGenerator.h"
#include "engines/chance/XYGenerator.h"

namespace chance_test {

struct Frame {
  bool t1, t3;
  float master;
  std::array<float, 4> xy;
};

struct Garden {
  uint32_t state;
  chance::RandomStream stream;
  chance::TGenerator gates;
  chance::XYGenerator voltages;
  chance::GroupSettings x{};
  chance::GroupSettings y{};
  chance::ClockSource source = chance::CLOCK_SOURCE_T1_T2_T3;
  bool preconfigured = false;  // Step leaves x and y to the owner's voltages.Configure
  bool one_sample = false;     // Step runs the generators' ProcessOne (voltages preconfigured)

  explicit Garden(uint32_t seed, float rate = 8000.0f) : state(seed) {
    stream.Init(&state);
    gates.Init(&stream, rate);
    voltages.Init(&stream, rate);
    gates.range = 2;
    gates.rate = 48.0f;  // 128 Hz: 62.5 samples per master tick at 8 kHz
    gates.pulse_width_mean = 0.5f;
    x = {chance::CONTROL_MODE_IDENTICAL, 2, false, 0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0, 8, {1, 1}};
    y = x;
    y.length = 1;
    y.ratio = {1, 2};
  }

  Frame Step(bool reset_edge = false, uint8_t t_clock = 0, bool t_external = false,
             uint8_t x_clock = 0) {
    float external = 0.0f, master = 0.0f, slave1 = 0.0f, slave2 = 0.0f;
    const chance::Ramps ramps{&external, &master, {&slave1, &slave2}};
    bool reset = reset_edge;
    bool g[2] = {false, false};
    if (one_sample) {
      gates.ProcessOne(t_external, &reset, &t_clock, ramps, g);
    } else {
      gates.Process(t_external, &reset, &t_clock, ramps, g, 1);
    }
    Frame f{g[0], g[1], master, {}};
    if (one_sample) {
      voltages.ProcessOne(source, &reset, &x_clock, ramps, f.xy.data());
    } else if (preconfigured) {
      voltages.Process(source, &reset, &x_clock, ramps, f.xy.data(), 1);
    } else {
      voltages.Process(source, x, y, &reset, &x_clock, ramps, f.xy.data(), 1);
    }
    return f;
  }

  std::vector<Frame> Run(int samples) {
    std::vector<Frame> out;
    out.reserve(samples);
    for (int i = 0; i < samples; ++i) out.push_back(Step());
    return out;
  }
};

inline int CountRising(const std::vector<Frame>& frames, bool Frame::*gate) {
  int n = 0;
  for (size_t i = 1; i < frames.size(); ++i) n += !(frames[i - 1].*gate) && frames[i].*gate;
  return n;
}

inline int CountTicks(const std::vector<Frame>& frames) {
  int n = 0;
  for (size_t i = 1; i < frames.size(); ++i) n += frames[i].master < frames[i - 1].master;
  return n;
}

}  // namespace chance_test
