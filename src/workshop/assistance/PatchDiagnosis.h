// Patch doctor: finds the wiring mistakes that most often keep a patch silent, and the inputs that
// hear one voice of a polyphonic signal, and, with a live probe, reports the voltage at envelope and
// MIDI gate outputs. Pure; message thread; no lock.
#pragma once

#include "engine/OutputReading.h"
#include "plugin/patch/PatchSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelto::morva
{

struct PatchDiagnostic
{
    std::uint32_t moduleId = 0; // 0 for a finding about the whole patch
    std::string title;
    std::string detail;
    bool blocking = false;

    bool operator==(const PatchDiagnostic&) const = default;
};

// Reads the output published for (module id, output index); an empty function asks for no live rows.
using PatchOutputProbe = std::function<OutputReading(std::uint32_t moduleId, std::size_t outputPort)>;

std::vector<PatchDiagnostic> diagnosePatch(const PatchSnapshot& patch, const PatchOutputProbe& probe);

} // namespace kelto::morva
