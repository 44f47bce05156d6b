// An unlinked temporary file: written through one handle, read by the decoder through a second,
// read-only handle opened before the name is removed. Once the writable handle is closed nothing
// can change the bytes.
#include "plugin/platform/SampleInputFile.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <fcntl.h>

namespace kelto::morva::platform
{

namespace
{
std::string temporaryPattern()
{
    const char* folder = std::getenv("TMPDIR");
    std::string pattern = folder != nullptr && folder[0] == '/' ? folder : "/tmp";
    if (pattern.back() != '/')
        pattern += '/';
    return pattern + "morva-sample-XXXXXX";
}
} // namespace

SampleInputFile::SampleInputFile(std::size_t size)
{
    std::string path = temporaryPattern();
    Descriptor writable(::mkstemp(path.data()));
    if (!writable.valid())
        return;
    Descriptor readable(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    ::unlink(path.c_str());
    if (!readable.valid() || ::fcntl(writable.fd(), F_SETFD, FD_CLOEXEC) != 0
        || ::ftruncate(writable.fd(), static_cast<off_t>(size)) != 0)
        return;
    writable_ = std::move(writable);
    readable_ = std::move(readable);
}

int SampleInputFile::finishWriting() noexcept
{
    if (!writable_.valid())
        return -1;
    writable_.reset();
    return readable_.fd();
}

} // namespace kelto::morva::platform
