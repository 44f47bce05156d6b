// The checked real path both OS layers share: the file is opened by its joined path first, then
// its real path must lie inside the folder's and name the very file opened, so a link swapped
// between the two steps is refused as well.
#include "plugin/platform/SampleSourceFile.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace kelto::morva::platform
{

namespace
{
struct FreeText
{
    void operator()(char* text) const noexcept { std::free(text); }
};
using RealPath = std::unique_ptr<char, FreeText>;

bool inside(const std::string& file, std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return file.size() > folder.size() && file.compare(0, folder.size(), folder) == 0;
}
} // namespace

SampleSourceFile openCheckedBeneath(const char* folder, const char* relative) noexcept
{
    SampleSourceFile file;
    try
    {
        const std::string joined = std::string(folder) + "/" + relative;
        file = openSampleSourceFile(joined.c_str());
        if (file.error != 0)
            return file;
        const RealPath realFolder(::realpath(folder, nullptr));
        const RealPath realFile(::realpath(joined.c_str(), nullptr));
        struct stat named {};
        if (realFolder == nullptr || realFile == nullptr || !inside(realFile.get(), realFolder.get())
            || ::stat(realFile.get(), &named) != 0 || named.st_dev != file.info.st_dev || named.st_ino != file.info.st_ino)
        {
            file = SampleSourceFile {};
            file.error = EXDEV;
        }
    }
    catch (...)
    {
        file = SampleSourceFile {};
        file.error = ENOMEM;
    }
    return file;
}

} // namespace kelto::morva::platform
