// Something that holds decoded sample buffers whose release waits on its own audio thread (a
// processor's sample publications). The process-wide store asks every holder to let go of what its
// audio thread no longer plays whenever the budget is counted or found short.
#pragma once

namespace kelto::morva
{

class SampleMemoryHolder
{
public:
    // Any thread but the audio thread, holding none of the holder's locks: releases every replaced
    // buffer that may go now; true while replaced buffers still wait for the audio thread.
    virtual bool releaseReplacedSamples() = 0;

protected:
    ~SampleMemoryHolder() = default;
};

} // namespace kelto::morva
