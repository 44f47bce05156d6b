// The module reference as Markdown: a table of contents by family, then one section per module
// type with its face picture, what it does, its ports and its parameters (the editor's module help
// shows the same sections). Deterministic text from the catalog and the reference's own tables.
// Any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <string>

namespace kelto::morva::reference
{

// The picture's path relative to the reference: "faces/<type id>.png".
std::string facePicturePath(ModuleType type);

// One type's section, as the reference holds it: a blank line, its anchor, its heading, its picture,
// its description and notes, its ports table and its parameters table.
std::string moduleReferenceSection(ModuleType type);

std::string moduleReferenceMarkdown();

} // namespace kelto::morva::reference
