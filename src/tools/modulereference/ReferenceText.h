// The module reference as Markdown: a table of contents by family, then one section per module
// type with its face picture, what it does, its ports and its parameters. Deterministic text from
// the catalog and the reference's own tables.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <string>

namespace kelto::morva::reference
{

// The picture's path relative to the reference: "faces/<type id>.png".
std::string facePicturePath(ModuleType type);

std::string moduleReferenceMarkdown();

} // namespace kelto::morva::reference
