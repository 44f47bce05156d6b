// Runs third-party audio decoding out of the host's process: the decoder executable that ships
// beside the plug-in binary is started with posix_spawn, gets the file's bytes as a sealed memory
// file on its standard input, and writes the decoded frames to a pipe. A crash, a time-out, an
// unexpected exit or output that breaks the protocol is a refusal; the child is killed (SIGKILL)
// on a time-out and whenever the caller asks to stop. Decode worker thread.
#pragma once

#include "plugin/SampleDecoderProtocol.h"
#include "plugin/SampleFileReader.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>

namespace kelto::morva
{

struct SampleDecoderOutcome
{
    enum class Status
    {
        decoded,  // buffer and sampleRate hold the frames
        refused,  // the decoder's own checks refused the file: failure says which
        unsafe,   // the decoder crashed, hung, exited oddly or wrote garbage
        stopped,  // the caller asked to stop
    };
    Status status = Status::unsafe;
    SampleDecodeFailure failure = SampleDecodeFailure::none;
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
};

// The decoder executable beside the binary that holds this code (the VST3 bundle's library, the
// Standalone executable or a test executable).
juce::File sampleDecoderExecutable();

// Decodes the bytes of the memory file `inputFd` (read from offset 0) as `container`.
SampleDecoderOutcome runSampleDecoder(int inputFd, SampleContainer container, const SampleDecodeLimits& limits,
                                      const std::function<bool()>& shouldStop = {});

// Test seam: a behaviour word handed to the decoder ("hang", "crash", "garbage"), null in normal use.
inline std::atomic<const char*> sampleDecoderTestBehaviour { nullptr };

} // namespace kelto::morva
