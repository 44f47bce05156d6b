// The module library's search: which types a query finds and in what order. A query matches a
// type when each of its words is found in the type's name, tags, function label, category or
// description (or the whole query is contained in their text); names weigh most, then tags,
// labels, categories and descriptions, a whole word more than its beginning, and the weights of
// every field a word is found in add up.
// Pure functions of constant data; callable from any thread.
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelto::morva
{

// How well a type matches a query; 0 when it does not. The query is compared without regard to
// case and to white space at its ends.
int moduleSearchScore(ModuleType type, std::string_view query);

// The types a query finds, best match first, catalog order among equal scores. An empty query
// finds every type in catalog order.
std::vector<ModuleType> rankedModuleTypes(std::string_view query);

// The tag nearest to a query in spelling (fewest letters to change), for a query that found
// nothing.
std::string_view nearestModuleTag(std::string_view query);

} // namespace kelto::morva
