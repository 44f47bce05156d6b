// Runs third-party audio decoding out of the host's process: the decoder executable that ships
// beside the plug-in binary is started with posix_spawn in a process group of its own, gets the
// file's bytes as a finished input file on its standard input, and writes the decoded frames to a
// pipe. This side reads at most the header and the frames the header announces (bounded by the
// frame limit and two channels), so the decoder cannot make it hold more. A crash, a time-out, an
// unexpected exit or output that breaks the protocol is a refusal; the whole group is killed
// (SIGKILL) on a time-out, whenever the caller asks to stop, and as soon as the decoder itself has
// exited, so that nothing it started can hold the output open or outlive it. The frames' memory is
// reserved from the process-wide budget before the buffer is allocated. Decode worker thread.
#pragma once

#include "plugin/SampleDecoderProtocol.h"
#include "plugin/SampleFileReader.h"
#include "plugin/SampleMemoryTicket.h"
#include "plugin/platform/PageMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <string>

namespace kelto::morva
{

class SharedSampleStore;

struct SampleDecoderOutcome
{
    enum class Status
    {
        decoded,  // buffer and sampleRate hold the frames
        refused,  // the decoder's own checks refused the file: failure says which
        unsafe,     // the decoder crashed, hung, exited oddly or wrote garbage
        stopped,    // the caller asked to stop
        notStarted, // the decoder could not be started: startError says why
    };
    Status status = Status::unsafe;
    SampleDecodeFailure failure = SampleDecodeFailure::none;
    std::string message;       // the sizes of a memory refusal, else empty
    SampleMemoryTicket memory; // the buffer's bytes, reserved before it was allocated
    platform::PageMemory frames;     // pages of their own, given back to the system when dropped
    juce::AudioBuffer<float> buffer; // refers to `frames`
    double sampleRate = 0.0;
    int startError = 0;     // posix_spawn's error number
    std::string executable; // the decoder that could not be started
};

// The decoder executable beside the binary that holds this code (the VST3 bundle's library, the
// Standalone executable or a test executable).
juce::File sampleDecoderExecutable();

// Decodes the bytes of the memory file `inputFd` (read from offset 0) as `container`, the frames'
// memory reserved from `store`.
SampleDecoderOutcome runSampleDecoder(SharedSampleStore& store, int inputFd, SampleContainer container,
                                      const SampleDecodeLimits& limits, const std::function<bool()>& shouldStop = {});

// Test seams, null in normal use: a behaviour word handed to the decoder ("hang", "crash",
// "garbage", "grandchild", "open", "fork"), and a decoder path used instead of the one beside the
// binary.
inline std::atomic<const char*> sampleDecoderTestBehaviour { nullptr };
inline std::atomic<const char*> sampleDecoderTestExecutable { nullptr };

} // namespace kelto::morva
