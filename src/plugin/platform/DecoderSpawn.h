// The one spawn option that differs between systems: which descriptors the decoder process
// inherits.
#pragma once

#include <spawn.h>

namespace kelto::morva::platform
{

// Closes every descriptor above standard error in the child where the spawn can do that; the
// decoder closes them itself elsewhere (`confineDecoderToItsDescriptors`).
void closeInheritedDescriptors(posix_spawn_file_actions_t& actions) noexcept;

} // namespace kelto::morva::platform
