// Four float lanes for side-by-side loops of the engines, with the scalar counterparts of each
// helper, so that one template serves one value or four; every lane computes exactly what the
// scalar code computes for its value.
#pragma once

#include <cmath>
#include <cstdint>

namespace dspkit {

using Lanes = float __attribute__((vector_size(16)));
using IntLanes = int32_t __attribute__((vector_size(16)));

inline Lanes LoadLanes(const float* p) {
  Lanes v;
  __builtin_memcpy(&v, p, sizeof(v));
  return v;
}

inline void StoreLanes(float* p, Lanes v) { __builtin_memcpy(p, &v, sizeof(v)); }

inline float Abs(float x) { return std::fabs(x); }
inline Lanes Abs(Lanes x) { return reinterpret_cast<Lanes>(reinterpret_cast<IntLanes>(x) & 0x7fffffff); }

// Truncation toward zero, as static_cast<int32_t>.
inline int32_t Truncate(float x) { return static_cast<int32_t>(x); }
inline IntLanes Truncate(Lanes x) { return __builtin_convertvector(x, IntLanes); }

inline float ToFloat(int32_t i) { return static_cast<float>(i); }
inline Lanes ToFloat(IntLanes i) { return __builtin_convertvector(i, Lanes); }

// The low 16 bits as a signed value.
inline int32_t Low16(int32_t i) { return static_cast<int16_t>(static_cast<uint16_t>(i)); }
inline IntLanes Low16(IntLanes i) { return (i << 16) >> 16; }

inline float Read(const float* table, int32_t i) { return table[i]; }
inline Lanes Read(const float* table, IntLanes i) {
  return Lanes{table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
}
inline int32_t Read(const int16_t* table, int32_t i) { return table[i]; }
inline IntLanes Read(const int16_t* table, IntLanes i) {
  return IntLanes{table[i[0]], table[i[1]], table[i[2]], table[i[3]]};
}

}  // namespace dspkit
