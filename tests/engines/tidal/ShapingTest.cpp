// Contour shaping in lanes: each of four lanes gives, bit for bit, what the one-channel form
// gives for its values, across slopes at and beyond the ends, phases on both sides of the
// slope, shapes between and at the table rows, and folds off and on.
#include <gtest/gtest.h>

#include <cstring>

#include "engines/tidal/Shaping.h"

namespace {

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

}  // namespace

TEST(TidalShaping, LanesGiveWhatOneChannelGives) {
  const tidal::Luts& luts = tidal::GetLuts();
  const float phases[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.5000001f, 0.75f, 0.999f, 1.0f};
  const float slopes[] = {0.0f, 0.02f, 0.3f, 0.5f, 0.97f, 1.0f};
  const float frequencies[] = {0.0f, 0.001f, -0.003f, 0.2f};
  const float shapes[] = {0.0f, 3.3f, 5.0f, 7.77f, 10.9999f};
  const float folds[] = {0.0f, 0.4f, 1.0f};
  for (float shape : shapes) {
    for (float fold : folds) {
      for (float p : slopes) {
        for (float g : frequencies) {
          for (size_t first = 0; first + 4 <= std::size(phases); first += 2) {
            const tidal::Lanes x = {phases[first], phases[first + 1], phases[first + 2], phases[first + 3]};
            const tidal::Lanes gs = {g, -g, 0.5f * g, 2.0f * g};
            const tidal::Lanes q = tidal::SlopeClamp(tidal::Lanes{p, p, p, p}, gs);
            const tidal::Lanes warped = tidal::SlopeWarp(x, q);
            const tidal::Lanes out = tidal::BipolarFold(luts, tidal::Wavetable(luts.lut_wavetable, shape, warped), fold);
            for (int l = 0; l < 4; ++l) {
              const float ql = tidal::SlopeClamp(p, gs.get(l));
              const float wl = tidal::SlopeWarp(x.get(l), ql);
              const float ol = tidal::BipolarFold(luts, tidal::Wavetable(luts.lut_wavetable, shape, wl), fold);
              ASSERT_TRUE(SameBits(q.get(l), ql)) << "slope " << p << ", frequency " << gs.get(l);
              ASSERT_TRUE(SameBits(warped.get(l), wl)) << "phase " << x.get(l) << ", slope " << ql;
              ASSERT_TRUE(SameBits(out.get(l), ol)) << "shape " << shape << ", fold " << fold << ", warp " << wl;
            }
          }
        }
      }
    }
  }
}
