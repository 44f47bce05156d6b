/*
 * Returns one fixed text for every module type, ignoring the argument.
 */
#include "tools/modulereference/ModuleNotes.h"

namespace kelto::morva::reference
{
std::string_view moduleNotes(ModuleType) noexcept { return "TODO"; }
}
