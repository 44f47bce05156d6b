// The dynamic linker names the object holding this code; the main program it names by its argv[0]
// (perhaps a bare name), so for that one /proc/self/exe is exact.
#include "plugin/platform/BinaryLocation.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace kelto::morva::platform
{

namespace
{
std::string absolute(const char* path)
{
    if (path[0] == '/')
        return path;
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder == nullptr ? std::string() : std::string(folder.get()) + "/" + path;
}
} // namespace

std::string binaryHoldingThisCode()
{
    Dl_info info {};
    link_map* object = nullptr;
    void* self = reinterpret_cast<void*>(&binaryHoldingThisCode);
    if (::dladdr1(self, &info, reinterpret_cast<void**>(&object), RTLD_DL_LINKMAP) == 0 || object == nullptr)
        return {};
    if (object->l_name != nullptr && object->l_name[0] != '\0')
        return info.dli_fname == nullptr ? std::string() : absolute(info.dli_fname);
    char program[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    return length > 0 ? std::string(program, static_cast<std::size_t>(length)) : std::string();
}

} // namespace kelto::morva::platform
