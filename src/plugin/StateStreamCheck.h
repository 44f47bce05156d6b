// Bounded check of untrusted juce::ValueTree stream bytes before JUCE reads them: JUCE's reader
// recurses without limit and reserves child counts and block sizes taken from the stream. The
// check walks the same grammar without allocating and accepts only streams whose nesting, counts
// and sizes fit the state schema and the bytes that remain, and whose values JUCE converts without
// undefined behaviour: integer properties within their type, no empty binary values. Pure, any
// thread.
#pragma once

#include <cstddef>

namespace kelto::morva
{

struct StateStreamLimits
{
    std::size_t maxBytes = 8u * 1024u * 1024u; // whole payload
    int maxDepth = 4;                          // root, WORKSHOP, MACRO or SCENE, TARGET or VALUE
    std::size_t maxNodes = 65536;
    std::size_t maxPropertiesPerNode = 256;
    std::size_t maxProperties = 262144;
};

// True when the bytes hold one tree in JUCE's stream form that stays within the limits (bytes after
// the tree are allowed: JUCE's reader ignores them).
bool checkStateStream(const void* data, std::size_t size, const StateStreamLimits& limits = {}) noexcept;

} // namespace kelto::morva
