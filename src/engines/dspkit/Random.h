// Shared pseudo-random source of the sound engines: one linear congruential state for the whole
// program, and a per-thread override that redirects every draw made on that thread to a private
// state (a RandomScope installs one). Never draw from two threads at once without an override.
#pragma once

#include <cstdint>

// The override lives in the static TLS block (initial-exec model), which the loader sets up with
// each thread, and for a library opened later with the threads already running: reading it never
// allocates. Under the default model a dlopen'ed plug-in's block is malloc'ed per thread the first
// time that thread touches it, which is the audio thread. The loader places such a library's whole
// block in a small reserve it keeps for them. Builds without DSPKIT_STATIC_TLS_MODEL, and compilers
// without the attribute, keep the default model.
#if defined(__GNUC__) && defined(DSPKIT_STATIC_TLS_MODEL)
#define DSPKIT_STATIC_TLS __attribute__((tls_model("initial-exec")))
#else
#define DSPKIT_STATIC_TLS
#endif

namespace dspkit {

class Random {
 public:
  Random() = delete;

  // Advances the active state (the override's target when set on this thread) and returns it.
  static inline uint32_t NextWord() {
    uint32_t* state = override_ != nullptr ? override_ : &rng_state_;
    *state = *state * 1664525u + 1013904223u;
    return *state;
  }

  // The new state as an unsigned 32-bit fraction in [0, 1] (exactly 1.0 from 2^32 - 128 up).
  static inline float NextFloat() {
    return static_cast<float>(NextWord()) / 4294967296.0f;
  }

  // The upper 16 bits of the new state as a signed sample.
  static inline int16_t NextSample() {
    return static_cast<int16_t>(static_cast<int32_t>(NextWord()) >> 16);
  }

  // The shared state at program load.
  static constexpr uint32_t kInitialState = 33;

  // Shared state, never reseeded here.
  static inline uint32_t rng_state_ = kInitialState;
  // When non-null, draws made on this thread advance the state it points to instead. Read on the
  // audio thread: DSPKIT_STATIC_TLS (initial-exec) keeps the loader from allocating it there.
  static inline thread_local uint32_t* override_ DSPKIT_STATIC_TLS = nullptr;  // initial-exec
};

// While it lives, the draws made on this thread advance `state`; the override it replaced comes
// back when it ends, so scopes nest (an engine's private state inside its owner's).
class RandomScope {
 public:
  explicit RandomScope(uint32_t* state) : previous_(Random::override_) { Random::override_ = state; }
  ~RandomScope() { Random::override_ = previous_; }
  RandomScope(const RandomScope&) = delete;
  RandomScope& operator=(const RandomScope&) = delete;

 private:
  uint32_t* previous_;
};

}  // namespace dspkit
