/*
 * Checks a patch for common wiring mistakes and returns them as readable findings, without
 * changing the patch. Two results are worked out first for the whole patch: the modules whose
 * audio leads to a main output, and the channel counts. One pass over the modules then tests each
 * against the ports named by its role's profile, and adds a live reading if a probe is given.
 * Checks on the patch as a whole follow, and the message that nothing blocks is decided last
 * because it depends on all the other findings.
 */
#include "workshop/assistance/PatchDiagnosis.h"

#include "workshop/assistance/ModulePatchProfiles.h"
#include "workshop/assistance/PatchChannels.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>
#include <vector>

namespace kelto::morva
{

namespace
{

// A live reading in volts with two decimals, as the panels' readouts show it.
std::string voltsText(float value)
{
    // snprintf cuts a longer text to fit and still terminates it.
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

// The signal kind matters: a control or gate output gives false, so a cable from it does not count
// as an audio path.
bool audioOutput(ModuleType type, std::uint8_t index) noexcept
{
    if (static_cast<std::size_t>(type) >= moduleTypeCount)
        return false;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && port.index == index && port.kind == SignalKind::audio)
            return true;
    return false;
}

// Null when a cable names a module the patch lacks; among equal ids the first placed wins.
const ModulePlacement* firstModule(const PatchSnapshot& patch, std::uint32_t id) noexcept
{
    for (const auto& module : patch.modules)
        if (module.id == id)
            return &module;
    return nullptr;
}

// An id the profile leaves empty counts as not cabled. CURVE VCA names no gate input, so its
// envelope finding rests on "cv" alone, while a cable into "strikeA" is enough for EMBER GATE.
bool inputCabled(const PatchSnapshot& patch, const ModulePlacement& module, std::string_view id) noexcept
{
    const auto port = resolveProfilePort(module.type, id, portDirectionInput);
    if (port == noProfilePort)
        return false;
    return std::any_of(patch.cables.begin(), patch.cables.end(),
                       [&](const auto& c) { return c.target == module.id && c.targetPort == port; });
}

bool isSource(PatchRole role) noexcept
{
    return role == PatchRole::soundSource || role == PatchRole::samplePlayer;
}

// Every module id from which a chain of cables, each leaving an AUDIO output, leads into a main output.
std::set<std::uint32_t> reachSet(const PatchSnapshot& patch)
{
    // The walk starts at the outputs and follows cables backwards, from target to source.
    std::set<std::uint32_t> reach;
    for (const auto& module : patch.modules)
        if (modulePatchProfile(module.type).role == PatchRole::mainOutput)
            reach.insert(module.id);
    // Without cables only the outputs themselves are reached, so each source will be reported.
    if (patch.modules.empty() || patch.cables.empty())
        return reach;
    // With VCO to VCF to VCA to output cabled in that order, the passes add VCA, then VCF, then
    // VCO, and the fourth adds nothing. Cables listed from the output back need one adding pass. A
    // chain without repeats has fewer cables than modules, so this bound is enough, and feedback
    // loops cannot keep it running.
    for (std::size_t pass = 0; pass < patch.modules.size(); ++pass)
    {
        const auto before = reach.size();
        for (const auto& cable : patch.cables)
        {
            if (!reach.contains(cable.target))
                continue;
            const auto* source = firstModule(patch, cable.source);
            if (source != nullptr && audioOutput(source->type, cable.sourcePort))
                reach.insert(source->id);
        }
        if (reach.size() == before)
            break; // a further pass cannot add anything
    }
    return reach;
}

// Module 0 is passed for findings about the patch as a whole; blocking findings suppress the
// message that nothing was found.
PatchDiagnostic finding(std::uint32_t module, const char* title, std::string detail, bool blocking)
{
    return { module, title, std::move(detail), blocking };
}

// The inputs of a module that take only their first channel while more can arrive: their labels as
// the subject of a sentence ("LEFT and RIGHT take"), empty when there is none, and the most channels
// arriving at them.
struct OneVoiceInputs
{
    std::string subject;
    int channels = 1;
};

OneVoiceInputs oneVoiceInputs(const ModulePlacement& module, const PatchChannels& channels)
{
    std::vector<std::string_view> labels;
    OneVoiceInputs found;
    for (const auto& port : moduleSpec(module.type).ports)
    {
        if (port.direction != portDirectionInput || port.channels.rule != ChannelRule::firstChannel)
            continue;
        const int arriving = channels.input(module.id, port.index);
        // With a single channel arriving nothing is dropped, so there is nothing to report.
        if (arriving < 2)
            continue;
        labels.push_back(port.label);
        found.channels = std::max(found.channels, arriving);
    }
    // Three labels A, B and C become "A, B and C"; the verb added below then agrees with their
    // number.
    for (std::size_t i = 0; i < labels.size(); ++i)
        found.subject.append(i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ").append(labels[i]);
    if (!labels.empty())
        found.subject.append(labels.size() == 1 ? " takes" : " take");
    return found;
}

} // namespace

// Findings come in module order, and one module can have several. An empty probe leaves out the
// live readings.
std::vector<PatchDiagnostic> diagnosePatch(const PatchSnapshot& patch, const PatchOutputProbe& probe)
{
    std::vector<PatchDiagnostic> findings;
    const auto reach = reachSet(patch);
    const PatchChannels channels(patch);
    bool sourceSeen = false;
    bool outputSeen = false;

    for (const auto& module : patch.modules)
    {
        const auto profile = modulePatchProfile(module.type);
        const std::string name(moduleSpec(module.type).name);
        const auto role = profile.role;

        if (role == PatchRole::mainOutput)
        {
            outputSeen = true;
            // A cable into either side is enough, so a mono connection passes.
            const bool fed = std::any_of(patch.cables.begin(), patch.cables.end(),
                                         [&](const auto& c) { return c.target == module.id; });
            if (!fed)
                findings.push_back(finding(module.id, "Output has no input",
                                           name + ": connect the last audio stage to LEFT / RIGHT.", true));
        }
        if (isSource(role))
        {
            // Set even for a source that is not connected or holds no sample, so that "No sound
            // source" is reported only when no such module is placed.
            sourceSeen = true;
            if (!reach.contains(module.id))
                findings.push_back(finding(module.id, "Source does not reach an output",
                                           name + ": follow its AUDIO output through VCF / VCA to MAIN OUTPUT.", true));
        }
        // A low-pass gate struck at its gate input makes its own envelope.
        if (role == PatchRole::amplifier && !profile.levelCvIn.empty() && !inputCabled(patch, module, profile.levelCvIn)
            && !inputCabled(patch, module, profile.gateIn))
            findings.push_back(finding(module.id, "VCA has no envelope cable",
                                       name + ": connect envelope OUT to its CV input; a positive BIAS can also open it.",
                                       true));
        // The check on gateIn skips an envelope whose profile names no gate, which could not be
        // cabled as advised.
        if (role == PatchRole::envelope && !profile.gateIn.empty() && !inputCabled(patch, module, profile.gateIn))
            findings.push_back(finding(module.id, "Envelope has no gate",
                                       name + ": connect MIDI / sequencer GATE, not the pitch output.", true));
        // One filled slot is enough to pass; a module with no slots at all counts as empty,
        // because all_of is true for an empty range.
        if (role == PatchRole::samplePlayer &&
            std::all_of(module.samples.begin(), module.samples.end(), [](const auto& s) { return s.location.empty(); }))
            findings.push_back(finding(module.id, "Sample player is empty",
                                       name + ": load an audio file before triggering it.", true));
        // Not blocking, since one voice is still heard. The type is checked first because
        // oneVoiceInputs reads the catalog without checking it.
        if (static_cast<std::size_t>(module.type) < moduleTypeCount)
            if (const auto oneVoice = oneVoiceInputs(module, channels); !oneVoice.subject.empty())
                findings.push_back(finding(
                    module.id, "Input hears one voice",
                    name + ": " + oneVoice.subject + " only the first channel, so of the up to "
                        + std::to_string(oneVoice.channels)
                        + " voices arriving there one is heard. Sum the voices first: build them apart and add them "
                          "in a QUAD MIX, or set the voice source to one voice.",
                    false));

        // An unknown type gets an empty list, so count is 0 and both parameter loops are skipped.
        const auto parameters = static_cast<std::size_t>(module.type) < moduleTypeCount
                                    ? moduleSpec(module.type).parameters
                                    : std::span<const ParameterSpec> {};
        const auto count = std::min(parameters.size(), module.parameters.size());
        // The id must match exactly, so a band level such as "lowLevel" is not tested here.
        for (std::size_t i = 0; i < count; ++i)
            if (parameters[i].id == "level" && module.parameters[i] <= 0.0f)
                findings.push_back(finding(module.id, "Level is zero", name + ": raise LEVEL to hear this stage.", true));
        // RUN is a switch stored as a float, and values from 0.5 up count as on.
        for (std::size_t i = 0; i < count; ++i)
            if (parameters[i].id == "run" && module.parameters[i] < 0.5f)
                findings.push_back(finding(module.id, "Transport is stopped",
                                           name + ": enable RUN or provide the intended external transport.", true));

        if (probe)
        {
            // Envelopes are read at their modulation output and MIDI sources at their gate. Other
            // roles keep noProfilePort and are not probed.
            std::uint32_t port = noProfilePort;
            if (role == PatchRole::envelope)
                port = resolveProfilePort(module.type, profile.modulationOut, portDirectionOutput);
            else if (role == PatchRole::midiSource)
                port = resolveProfilePort(module.type, profile.gateOut, portDirectionOutput);
            if (port != noProfilePort)
            {
                const auto reading = probe(module.id, port);
                // Not blocking, whatever the value, so a reading of zero between notes cannot hide
                // the all-clear message.
                findings.push_back(finding(module.id, "Live control signal",
                                           name + ": " + voltsText(reading.value) + " V / " +
                                               std::to_string(static_cast<unsigned>(reading.channels)) +
                                               " channels. Zero can be normal between notes.",
                                           false));
            }
        }
    }

    if (!sourceSeen)
        findings.push_back(finding(0, "No sound source", "Add a VCO / synth or a loaded sample player.", true));
    if (!outputSeen)
        findings.push_back(finding(0, "No main output", "Add MAIN OUTPUT to send rack audio to the host.", true));
    // Must run after all the checks above. It goes to the front so that it is read before any live
    // readings or one-voice hints, which may still follow it.
    if (std::none_of(findings.begin(), findings.end(), [](const auto& f) { return f.blocking; }))
        findings.insert(findings.begin(),
                        finding(0, "No basic wiring blockers found",
                                "Play MIDI or run your sequencer. Live zero readings can be normal; this check does not "
                                "prove every custom patch will sound.",
                                false));
    return findings;
}

} // namespace kelto::morva
