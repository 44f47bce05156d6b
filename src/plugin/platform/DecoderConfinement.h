// What the sample decoder process does to itself: limits first, before it touches untrusted bytes,
// and confinement once it holds its input and output.
#pragma once

#include <cstdint>

namespace kelto::morva::platform
{

// Caps CPU time, forbids core dumps and file writes, and caps the address space at
// `addressSpaceBytes` (0: no cap) where the system enforces that cap.
void limitDecoderResources(std::uint64_t addressSpaceBytes) noexcept;

// Leaves the decoder nothing but its standard descriptors: descriptors the spawn could not close
// are closed, no privilege can be gained, and where the kernel offers a system-call filter only
// reading, writing, memory management, time and exiting remain, so that a decoder that opens a
// file or starts a process is killed. True when that filter is in place.
bool confineDecoderToItsDescriptors() noexcept;

// Whether this build's decoder installs that filter on this system.
bool decoderSystemCallFilterAvailable() noexcept;

} // namespace kelto::morva::platform
