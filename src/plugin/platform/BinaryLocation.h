// Where the binary that holds this code lives: the plug-in's shared library, the Standalone
// executable or a test executable. Its neighbours (the sample decoder) are found from here.
#pragma once

#include <string>

namespace kelto::morva::platform
{

// The absolute path of that binary, or "" when the system cannot tell.
std::string binaryHoldingThisCode();

} // namespace kelto::morva::platform
