/*
 * Leaves the spawn actions untouched, so the child starts with whatever descriptors it inherits.
 */
#include "plugin/platform/DecoderSpawn.h"

namespace kelto::morva::platform
{

void closeInheritedDescriptors(posix_spawn_file_actions_t&) noexcept {}

} // namespace kelto::morva::platform
