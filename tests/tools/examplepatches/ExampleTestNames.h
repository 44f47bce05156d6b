// The name of a test of one example, from its file name: "Example01_velvet_poly_saws".
#pragma once

#include "tools/examplepatches/ExamplePatches.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace kelto::morva::examples
{

inline std::string exampleTestName(const ::testing::TestParamInfo<std::size_t>& param)
{
    std::string name(examplePatches().at(param.param).fileName);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c == '-')
            c = '_';
    return "Example" + name;
}

} // namespace kelto::morva::examples
