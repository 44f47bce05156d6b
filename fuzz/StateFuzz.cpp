// libFuzzer entry for the plug-in state and patch-file readers.
#include "StateFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    kelto::morva::stateFuzzOneInput(data, size);
    return 0;
}
