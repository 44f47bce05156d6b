// The namespace of everything built twice. The module processing and the engine's slot loop are built
// once for the baseline CPU and once more, for AVX2, into the same program (the engine picks the AVX2
// build on a CPU that has it). Every function the modules and the lane maths define, inline and
// template ones too, lives in kelto::morva::MORVA_LANE_NAMESPACE (or a namespace nested in it):
// fourLanes in the baseline build, eightLanes in the AVX2 build. The two builds thus share no
// function, and the linker can never let an AVX2 copy of an inline function stand in for the
// baseline's. Data types the engine holds (ModuleContext, the pools, the readings) stay outside; code
// that uses them and is not per-sample lane code belongs to files of the baseline build alone.
// cmake/CheckLaneNamespace.cmake (a test) checks the AVX2 build's symbols.
#pragma once

#ifdef MORVA_WIDE_BUILD
#define MORVA_EIGHT_LANES 1
#define MORVA_LANE_NAMESPACE eightLanes
#else
#define MORVA_LANE_NAMESPACE fourLanes
#endif
