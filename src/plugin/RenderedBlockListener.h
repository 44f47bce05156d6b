// Told of every block the processor rendered, on the audio thread, right after the rack wrote it
// (the Standalone's recorder listens). It must not lock, allocate or wait.
#pragma once

namespace kelto::morva
{

class RenderedBlockListener
{
public:
    // right is left for a mono output.
    virtual void blockRendered(const float* left, const float* right, int frames) noexcept = 0;

protected:
    ~RenderedBlockListener() = default;
};

} // namespace kelto::morva
