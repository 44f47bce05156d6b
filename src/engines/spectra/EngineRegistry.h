// The 24 engine slots of a macro-oscillator voice: which engine serves each slot, its output
// gains and whether it envelopes itself. A slot whose engine has not landed names SilentEngine
// and renders silence.
//
// Adding an engine: its file pair, its include below and its SlotEngine line. An engine that
// needs user data on selection gives its SlotEngine a static UserData() returning it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engines/spectra/AdditiveEngine.h"
#include "engines/spectra/BassDrumEngine.h"
#include "engines/spectra/ChiptuneEngine.h"
#include "engines/spectra/ChordEngine.h"
#include "engines/spectra/Engine.h"
#include "engines/spectra/FmBanks.h"
#include "engines/spectra/FmEngine.h"
#include "engines/spectra/GrainEngine.h"
#include "engines/spectra/HiHatEngine.h"
#include "engines/spectra/ModalEngine.h"
#include "engines/spectra/NoiseEngine.h"
#include "engines/spectra/ParticleEngine.h"
#include "engines/spectra/PhaseDistortionEngine.h"
#include "engines/spectra/SixOpEngine.h"
#include "engines/spectra/SnareDrumEngine.h"
#include "engines/spectra/SpeechEngine.h"
#include "engines/spectra/StringEngine.h"
#include "engines/spectra/StringMachineEngine.h"
#include "engines/spectra/SwarmEngine.h"
#include "engines/spectra/VirtualAnalogEngine.h"
#include "engines/spectra/VirtualAnalogVcfEngine.h"
#include "engines/spectra/WaveTerrainEngine.h"
#include "engines/spectra/WaveshapingEngine.h"
#include "engines/spectra/WavetableEngine.h"

namespace spectra {

inline constexpr size_t kNumEngineSlots = 24;

// Stand-in for an engine that has not landed: both outputs silent.
class SilentEngine : public Engine {
 public:
  void Init(dspkit::BufferAllocator*) override {}
  void Reset() override {}
  void Render(const EngineParameters&, float* out, float* aux, size_t size, bool*) override {
    for (size_t i = 0; i < size; ++i) {
      out[i] = 0.0f;
      aux[i] = 0.0f;
    }
  }
};

// A slot served by the engine object of an earlier slot.
template <size_t kOwnerSlot>
struct SharedWith {};

// Engine type of each slot.
template <size_t kSlot>
struct SlotEngine {
  using Type = SilentEngine;
};
template <> struct SlotEngine<0> { using Type = VirtualAnalogVCFEngine; };
template <> struct SlotEngine<1> { using Type = PhaseDistortionEngine; };
template <> struct SlotEngine<2> {  // six-operator FM, first bank
  using Type = SixOpEngine;
  static const uint8_t* UserData() { return fm_patches_table[0]; }
};
template <> struct SlotEngine<3> {  // second six-operator bank
  using Type = SharedWith<2>;
  static const uint8_t* UserData() { return fm_patches_table[1]; }
};
template <> struct SlotEngine<4> {  // third six-operator bank
  using Type = SharedWith<2>;
  static const uint8_t* UserData() { return fm_patches_table[2]; }
};
template <> struct SlotEngine<5> { using Type = WaveTerrainEngine; };
template <> struct SlotEngine<6> { using Type = StringMachineEngine; };
template <> struct SlotEngine<7> { using Type = ChiptuneEngine; };
template <> struct SlotEngine<8> { using Type = VirtualAnalogEngine; };
template <> struct SlotEngine<9> { using Type = WaveshapingEngine; };
template <> struct SlotEngine<10> { using Type = FMEngine; };
template <> struct SlotEngine<11> { using Type = GrainEngine; };
template <> struct SlotEngine<12> { using Type = AdditiveEngine; };
template <> struct SlotEngine<13> { using Type = WavetableEngine; };
template <> struct SlotEngine<14> { using Type = ChordEngine; };
template <> struct SlotEngine<15> { using Type = SpeechEngine; };
template <> struct SlotEngine<16> { using Type = SwarmEngine; };
template <> struct SlotEngine<17> { using Type = NoiseEngine; };
template <> struct SlotEngine<18> { using Type = ParticleEngine; };
template <> struct SlotEngine<19> { using Type = StringEngine; };
template <> struct SlotEngine<20> { using Type = ModalEngine; };
template <> struct SlotEngine<21> { using Type = BassDrumEngine; };
template <> struct SlotEngine<22> { using Type = SnareDrumEngine; };
template <> struct SlotEngine<23> { using Type = HiHatEngine; };

struct EngineSlotSettings {
  float outGain;  // negative: the output stage limits this engine
  float auxGain;
  bool alreadyEnveloped;
};

inline constexpr EngineSlotSettings kEngineSlotSettings[kNumEngineSlots] = {
    {1.0f, 1.0f, false},   // 0 virtual analog filter
    {0.7f, 0.7f, false},   // 1 phase distortion
    {1.0f, 1.0f, true},    // 2 six-operator FM, first bank
    {1.0f, 1.0f, true},    // 3 six-operator FM, second bank
    {1.0f, 1.0f, true},    // 4 six-operator FM, third bank
    {0.7f, 0.7f, false},   // 5 wave terrain
    {0.8f, 0.8f, false},   // 6 string machine
    {0.5f, 0.5f, false},   // 7 chiptune
    {0.8f, 0.8f, false},   // 8 virtual analog
    {0.7f, 0.6f, false},   // 9 waveshaping
    {0.6f, 0.6f, false},   // 10 two-operator FM
    {0.7f, 0.6f, false},   // 11 grain
    {0.8f, 0.8f, false},   // 12 additive
    {0.6f, 0.6f, false},   // 13 wavetable
    {0.8f, 0.8f, false},   // 14 chord
    {-0.7f, 0.8f, false},  // 15 speech
    {-3.0f, 1.0f, false},  // 16 swarm
    {-1.0f, -1.0f, false}, // 17 filtered noise
    {-2.0f, 1.0f, false},  // 18 particle
    {-1.0f, 0.8f, true},   // 19 string
    {-1.0f, 0.8f, true},   // 20 modal
    {0.8f, 0.8f, true},    // 21 bass drum
    {0.8f, 0.8f, true},    // 22 snare drum
    {0.8f, 0.8f, true},    // 23 hi-hat
};

namespace registry_detail {

template <typename T>
struct Shared : std::false_type {};
template <size_t kOwner>
struct Shared<SharedWith<kOwner>> : std::true_type {
  static constexpr size_t kOwnerSlot = kOwner;
};

struct NoObject {};

template <typename T>
using Stored = std::conditional_t<Shared<T>::value, NoObject, T>;

template <typename Sequence>
class EngineBankOf;

// One object per slot that owns its engine; shared slots store nothing.
template <size_t... kSlots>
class EngineBankOf<std::index_sequence<kSlots...>> {
 public:
  template <size_t kSlot>
  auto& Get() {
    using T = typename SlotEngine<kSlot>::Type;
    if constexpr (Shared<T>::value) {
      static_assert(!Shared<typename SlotEngine<Shared<T>::kOwnerSlot>::Type>::value,
                    "a shared slot names the slot that owns the object");
      return Get<Shared<T>::kOwnerSlot>();
    } else {
      return std::get<kSlot>(objects_);
    }
  }

  void FillRegistry(Engine** registry, const uint8_t** user_data) {
    ((registry[kSlots] = &Get<kSlots>()), ...);
    ((user_data[kSlots] = UserData<kSlots>()), ...);
  }

 private:
  template <size_t kSlot>
  static const uint8_t* UserData() {
    if constexpr (requires { SlotEngine<kSlot>::UserData(); }) {
      return SlotEngine<kSlot>::UserData();
    } else {
      return nullptr;
    }
  }

  std::tuple<Stored<typename SlotEngine<kSlots>::Type>...> objects_;
};

}  // namespace registry_detail

using EngineBank = registry_detail::EngineBankOf<std::make_index_sequence<kNumEngineSlots>>;

}  // namespace spectra
