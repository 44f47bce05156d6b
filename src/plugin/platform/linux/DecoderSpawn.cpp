/*
 * Adds a spawn action closing descriptors 3 and up; dup2 actions from those must precede it.
 */
#include "plugin/platform/DecoderSpawn.h"

#include <unistd.h>

namespace kelto::morva::platform
{

void closeInheritedDescriptors(posix_spawn_file_actions_t& actions) noexcept
{
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
}

} // namespace kelto::morva::platform
