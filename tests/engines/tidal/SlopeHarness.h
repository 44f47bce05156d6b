// One-sample driver for the slope generator, as the TIDAL FUNCTION pool drives it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engines/tidal/PolySlopeGenerator.h"

namespace tidal_test {

// A plain aggregate whose defaults already form a complete looping setup, so a test changes just
// the fields it is about.
struct Settings {
  tidal::RampMode ramp = tidal::RAMP_MODE_LOOPING;
  tidal::OutputMode output = tidal::OUTPUT_MODE_GATES;
  tidal::Range range = tidal::RANGE_CONTROL;
  float frequency = 0.01f;
  float pw = 0.5f;
  float shape = 0.5f;
  float smoothness = 0.5f;
  float shift = 1.0f;
};

// Run calls Step on the one generator held here, and Init happens only in the constructor, so a
// second Run continues with that generator instead of starting afresh.
struct Slope {
  tidal::PolySlopeGenerator generator;

  Slope() { generator.Init(); }

  // Renders a block of one sample. The address of the by-value flags serves as a one-element gate
  // buffer, so a non-null ramp needs just one readable float.
  std::array<float, 4> Step(const Settings& s, uint8_t flags = 0, const float* ramp = nullptr) {
    tidal::PolySlopeGenerator::OutputSample out{};
    generator.Render(s.ramp, s.output, s.range, s.frequency, s.pw, s.shape, s.smoothness, s.shift,
                     &flags, ramp, &out, 1);
    return {out.channel[0], out.channel[1], out.channel[2], out.channel[3]};
  }

  std::vector<std::array<float, 4>> Run(const Settings& s, int samples) {
    std::vector<std::array<float, 4>> out;
    out.reserve(samples);
    for (int i = 0; i < samples; ++i) out.push_back(Step(s));
    return out;
  }
};

// Upward crossings of a level on one channel.
inline int CountUpwardCrossings(const std::vector<std::array<float, 4>>& out, int channel,
                                float level) {
  int n = 0;
  // Starts at 1 because each test needs a predecessor, so empty or one-sample runs give 0. With
  // level 0.5, the values 0.4, 0.5, 0.6, 0.5 count once: reaching the level counts, staying on it
  // does not.
  for (size_t i = 1; i < out.size(); ++i) {
    if (out[i - 1][channel] < level && out[i][channel] >= level) ++n;
  }
  return n;
}

}  // namespace tidal_test
