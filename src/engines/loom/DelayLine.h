// Circular recording of one medium, laid over three lent 262,144-byte segments: a stereo line of
// L frames or a mono line of L samples (the mean of both channels), stored as 16-bit, packed
// 12-bit or 8-bit G.711 mu-law entries. The write position counts down; entries L..L+3 repeat
// entries 0..3 so four consecutive entries read without wrapping. Reads are 4-point Hermite at a
// delay in entries (1 = the frame written last). A freeze stops the recording and captures up to
// 256 input frames in a splice area at the end of the third segment; on release the recording
// fades from the captured frames back to the live input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engines/dspkit/LaneForms.h"
#include "engines/loom/Codec.h"
#include "engines/loom/Frame.h"
#include "engines/loom/FrameLanes.h"

namespace loom {

inline constexpr size_t kSegmentSize = 262144;
inline constexpr size_t kSegmentCount = 3;
// The splice area: 256 float frames in the last 2,048 bytes of the third segment.
inline constexpr size_t kSpliceOffset = 260096;
inline constexpr size_t kSpliceFrames = 256;

template <Resolution resolution, size_t L, size_t channels>
class DelayLine {
  static_assert(channels == 1 || channels == 2);

 public:
  static constexpr size_t kLength = L;
  static constexpr bool kStereo = channels == 2;
  // Bytes per stored unit (a pair of samples for the 12-bit mono line) and units per segment.
  static constexpr size_t kUnitBytes =
      resolution == RESOLUTION_12_BIT ? 3 : (resolution == RESOLUTION_16_BIT ? 2 : 1) * channels;
  static constexpr size_t kCapacity = kSegmentSize / kUnitBytes;
  static constexpr bool kPairs = resolution == RESOLUTION_12_BIT && channels == 1;
  static constexpr size_t kUnits = kPairs ? (L + 4 + 1) / 2 : L + 4;
  static constexpr uint8_t kSilence = resolution == RESOLUTION_8_BIT_MULAW ? 255 : 0;
  // Bytes of each segment that hold samples (the 12-bit formats leave the last byte unused).
  static constexpr size_t kStorageBytes = kCapacity * kUnitBytes;

  static_assert((kUnits - 1) / kCapacity < kSegmentCount, "entries fit the three segments");
  static_assert((kUnits - 1) / kCapacity < kSegmentCount - 1 ||
                    ((kUnits - 1) % kCapacity + 1) * kUnitBytes <= kSpliceOffset,
                "entries stay clear of the splice area");

  void Init(uint8_t* const segments[kSegmentCount]) {
    for (size_t s = 0; s < kSegmentCount; ++s) {
      segments_[s] = segments[s];
    }
    Reset();
  }

  // Fills the sample storage with silence and zeroes the splice area.
  void Clear() {
    for (uint8_t* segment : segments_) {
      std::memset(segment, kSilence, kStorageBytes);
    }
    std::memset(segments_[kSegmentCount - 1] + kSpliceOffset, 0, kSegmentSize - kSpliceOffset);
    Reset();
  }

  // Position and splice state back to the start; the content stays.
  void Reset() {
    write_position_ = 0;
    splice_count_ = 0;
    splice_length_ = 0;
    frozen_ = false;
  }

  void Write(Frame<float> frame, bool freeze) { WriteLanes(FrameLanes(frame), freeze); }

  // Write of a frame in the two low lanes.
  void WriteLanes(dspkit::Lanes frame, bool freeze) {
    if (freeze) {
      const int32_t n = frozen_ ? splice_count_ : 0;
      if (n <= static_cast<int32_t>(kSpliceFrames) - 1) {
        StoreSplice(static_cast<size_t>(n), LanesFrame(frame));
        splice_count_ = n + 1;
      }
      frozen_ = true;
      return;
    }
    const int32_t n = splice_count_;
    if (frozen_ && n > 0) {
      splice_length_ = n;
    }
    if (n > 0) {
      const float t = static_cast<float>(n) / static_cast<float>(splice_length_);
      const float w = t * t * (3.0f - 2.0f * t);
      const dspkit::Lanes captured = FrameLanes(LoadSplice(static_cast<size_t>(splice_length_ - n)));
      frame = frame + (captured - frame) * w;
      splice_count_ = n - 1;
    }
    Store(static_cast<size_t>(write_position_), frame);
    if (write_position_ < 4) {
      Store(static_cast<size_t>(write_position_) + L, frame);
    }
    write_position_ = write_position_ == 0 ? static_cast<int32_t>(L) - 1 : write_position_ - 1;
    frozen_ = false;
  }

  // Hermite read at delay + fraction entries, left and right in the two low lanes (a mono line's
  // sample in both).
  dspkit::Lanes ReadLanes(int32_t delay, float fraction) const {
    const Quad x = LoadQuad(Entry(delay));
    return dspkit::InterpolateHermite(x.at[0], x.at[1], x.at[2], x.at[3], dspkit::Lanes(fraction));
  }

  Frame<float> Read(int32_t delay, float fraction) const { return LanesFrame(ReadLanes(delay, fraction)); }

  // Read at a delay in 1/1024 entry (whole part and fraction split from the fixed-point value).
  dspkit::Lanes ReadFixedLanes(int32_t delay) const {
    return ReadLanes(delay >> 10, static_cast<float>(delay & 1023) * (1.0f / 1024.0f));
  }

  Frame<float> ReadFixed(int32_t delay) const { return LanesFrame(ReadFixedLanes(delay)); }

  // Decoded entry i (0 .. L + 3).
  Frame<float> Load(size_t i) const {
    if constexpr (kPairs) {
      const uint32_t w = LoadWord24(i >> 1);
      const float v = Decode12((i & 1) ? (w & 0xFFFu) : (w >> 12));
      return {v, v};
    } else {
      return Decode(Address(i));
    }
  }

  // Encodes a frame in lanes into entry i (mono lines store the mean of both channels).
  void Store(size_t i, dspkit::Lanes lanes) {
    if constexpr (resolution == RESOLUTION_16_BIT && kStereo) {
      // Both samples in one four-byte store: the entries are little-endian, left first.
      static_assert(std::endian::native == std::endian::little);
      const uint32_t w = HeldSamplePair16(lanes);
      std::memcpy(Address(i), &w, sizeof(w));
      return;
    }
    const Frame<float> frame = LanesFrame(lanes);
    int32_t l;
    int32_t r = 0;
    if constexpr (kStereo) {
      l = ToSample16(frame.l);
      r = ToSample16(frame.r);
    } else {
      l = ToSample16(frame.l + frame.r, 16384.0f);
    }
    if constexpr (kPairs) {
      const size_t pair = i >> 1;
      uint32_t w = LoadWord24(pair);
      w = (i & 1) ? ((w & 0xFFF000u) | Encode12(l)) : ((w & 0x000FFFu) | (Encode12(l) << 12));
      StoreWord24(pair, w);
    } else if constexpr (resolution == RESOLUTION_12_BIT) {
      StoreWord24(i, Encode12(l) | (Encode12(r) << 12));
    } else if constexpr (resolution == RESOLUTION_16_BIT) {
      uint8_t* p = Address(i);
      p[0] = static_cast<uint8_t>(l & 0xFF);
      p[1] = static_cast<uint8_t>((l >> 8) & 0xFF);
      if constexpr (kStereo) {
        p[2] = static_cast<uint8_t>(r & 0xFF);
        p[3] = static_cast<uint8_t>((r >> 8) & 0xFF);
      }
    } else {
      uint8_t* p = Address(i);
      p[0] = EncodeMuLaw(l);
      if constexpr (kStereo) {
        p[1] = EncodeMuLaw(r);
      }
    }
  }

  int32_t length() const { return static_cast<int32_t>(L); }
  int32_t write_position() const { return write_position_; }
  int32_t splice_count() const { return splice_count_; }
  bool frozen() const { return frozen_; }
  const uint8_t* segment(size_t s) const { return segments_[s]; }

 private:
  // One stored entry (not a 12-bit mono pair) at p.
  static Frame<float> Decode(const uint8_t* p) {
    if constexpr (resolution == RESOLUTION_12_BIT) {
      const uint32_t w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                         (static_cast<uint32_t>(p[2]) << 16);
      return {Decode12(w & 0xFFFu), Decode12(w >> 12)};
    } else if constexpr (resolution == RESOLUTION_16_BIT) {
      const float l = Decode16(static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8))));
      if constexpr (kStereo) {
        return {l, Decode16(static_cast<int16_t>(static_cast<uint16_t>(p[2] | (p[3] << 8))))};
      } else {
        return {l, l};
      }
    } else {
      const float l = DecodeMuLaw(p[0]);
      if constexpr (kStereo) {
        return {l, DecodeMuLaw(p[1])};
      } else {
        return {l, l};
      }
    }
  }

  // Entry of a read at a delay: (write position + delay - 1) modulo L; a sum less than L outside
  // 0 .. L - 1 takes one step of L instead of a division.
  size_t Entry(int32_t delay) const {
    constexpr int64_t kL = static_cast<int64_t>(L);
    int64_t e = static_cast<int64_t>(write_position_) + delay - 1;
    if (e >= -kL && e < 2 * kL) [[likely]] {
      e += e < 0 ? kL : 0;
      return static_cast<size_t>(e >= kL ? e - kL : e);
    }
    e %= kL;
    return static_cast<size_t>(e < 0 ? e + kL : e);
  }

  // Entries i .. i + 3 as frames in lanes.
  struct Quad {
    dspkit::Lanes at[4];
  };

  // Entries i .. i + 3 (i <= L - 1), each fetched from its own segment; four 16-bit stereo
  // entries within one segment in one load.
  Quad LoadQuad(size_t i) const {
    Quad x;
    if constexpr (!kPairs) {
      const size_t offset = i % kCapacity;
      if (offset + 3 < kCapacity) [[likely]] {
        const uint8_t* p = segments_[i / kCapacity] + offset * kUnitBytes;
        if constexpr (resolution == RESOLUTION_16_BIT && kStereo) {
          const dspkit::IntLanePair s = dspkit::LoadInt16x8(reinterpret_cast<const int16_t*>(p));
          const dspkit::Lanes first = dspkit::ToFloat(s.low) * kSample16Step;
          const dspkit::Lanes second = dspkit::ToFloat(s.high) * kSample16Step;
          return {{first, dspkit::Swizzle<2, 3, 2, 3>(first), second, dspkit::Swizzle<2, 3, 2, 3>(second)}};
        }
        for (size_t k = 0; k < 4; ++k) {
          x.at[k] = FrameLanes(Decode(p + k * kUnitBytes));
        }
        return x;
      }
    }
    for (size_t k = 0; k < 4; ++k) {
      x.at[k] = FrameLanes(Load(i + k));
    }
    return x;
  }

  uint8_t* Address(size_t unit) const {
    return segments_[unit / kCapacity] + (unit % kCapacity) * kUnitBytes;
  }

  uint32_t LoadWord24(size_t unit) const {
    const uint8_t* p = Address(unit);
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
  }

  void StoreWord24(size_t unit, uint32_t w) {
    uint8_t* p = Address(unit);
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>((w >> 8) & 0xFF);
    p[2] = static_cast<uint8_t>((w >> 16) & 0xFF);
  }

  void StoreSplice(size_t n, Frame<float> frame) {
    std::memcpy(segments_[kSegmentCount - 1] + kSpliceOffset + n * sizeof(Frame<float>), &frame,
                sizeof(frame));
  }

  Frame<float> LoadSplice(size_t n) const {
    Frame<float> frame;
    std::memcpy(&frame, segments_[kSegmentCount - 1] + kSpliceOffset + n * sizeof(Frame<float>),
                sizeof(frame));
    return frame;
  }

  uint8_t* segments_[kSegmentCount];
  int32_t write_position_;
  int32_t splice_count_;
  int32_t splice_length_;
  bool frozen_;
};

}  // namespace loom
