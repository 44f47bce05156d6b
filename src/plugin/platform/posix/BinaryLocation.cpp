#include "plugin/platform/BinaryLocation.h"

#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <unistd.h>

namespace kelto::morva::platform
{

std::string binaryHoldingThisCode()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void*>(&binaryHoldingThisCode), &info) == 0 || info.dli_fname == nullptr
        || info.dli_fname[0] == '\0')
        return {};
    if (info.dli_fname[0] == '/')
        return info.dli_fname;
    // A relative name is taken from the working directory the program started in.
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder == nullptr ? std::string() : std::string(folder.get()) + "/" + info.dli_fname;
}

} // namespace kelto::morva::platform
