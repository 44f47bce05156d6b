// Opening the sample file a path names: the path is resolved once, what it names is examined, and
// a handle for reading is given only for a regular file, so the file examined is the file read
// whatever the path names a moment later. Nothing waits on a FIFO; the Linux layer does not even
// open a FIFO, device or socket for I/O.
#pragma once

#include "plugin/platform/Descriptor.h"

#include <sys/stat.h>

namespace kelto::morva::platform
{

struct SampleSourceFile
{
    int error = 0;       // errno when the path names nothing that could be opened and examined
    struct stat info {}; // what the path named, when `error` is 0
    Descriptor readable; // read-only and non-blocking; for a regular file only
};

SampleSourceFile openSampleSourceFile(const char* path) noexcept;

// The same for `relative` inside `folder`, resolved beneath it: a ".." or a symbolic link that
// leads out of the folder is refused with EXDEV (the Linux layer resolves it in the kernel where the
// kernel can, else as openCheckedBeneath does).
SampleSourceFile openSampleSourceFileBeneath(const char* folder, const char* relative) noexcept;

// The portable form: the joined path is opened, and kept only when the real paths of the folder and
// of the file opened place the file inside the folder.
SampleSourceFile openCheckedBeneath(const char* folder, const char* relative) noexcept;

} // namespace kelto::morva::platform
