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

} // namespace kelto::morva::platform
