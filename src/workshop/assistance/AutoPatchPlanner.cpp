// Auto patch along a fixed voice template: control source to the sources' pitch and gate (through
// any pitch processors), gate to the first envelope, envelope (or gate) to the amplifiers, several
// sources gathered in a QUAD MIX, then mono filters, amplifiers, stereo filters and effects to MAIN
// OUTPUT, and the LFOs onto the filters. Every step may be refused silently; only cables are added.

#include "workshop/assistance/AutoPatchPlanner.h"

#include "workshop/assistance/PatchWiring.h"

#include <algorithm>
#include <array>
#include <string>

namespace kelto::morva
{

namespace
{

using planning::End;
using planning::inputEnd;
using planning::outputEnd;
using planning::Signal;
using planning::Wiring;

using ModuleList = std::vector<const ModulePlacement*>;

// Order in which mixerStage tries the inputs. Its slot counter indexes this array, and the value
// 4, the array's size, marks a mixer with no free input left.
constexpr std::array<std::string_view, 4> mixerInputs { "in1", "in2", "in3", "in4" };
constexpr std::array<std::string_view, 4> stageMixLevelInputs { "levelCvA", "levelCvB", "levelCvC", "levelCvD" };

PatchRole roleOf(const ModulePlacement& module) noexcept
{
    return modulePatchProfile(module.type).role;
}

// One sample entry with a non-empty location is enough; an empty list gives false. classify uses
// this to keep unloaded players out of the sources.
bool hasSample(const ModulePlacement& module) noexcept
{
    return std::any_of(module.samples.begin(), module.samples.end(), [](const auto& s) { return !s.location.empty(); });
}

// A cable counts only if its source port is an output of kind audio, so a source that merely sends
// out CV or a gate still gives false. planAutoPatch calls this after wiring to count the sources
// that remain unheard.
bool sendsAudio(const PatchSnapshot& patch, const ModulePlacement& module) noexcept
{
    const auto ports = moduleSpec(module.type).ports;
    for (const auto& cable : patch.cables)
    {
        if (cable.source != module.id)
            continue;
        for (const auto& port : ports)
            if (port.direction == portDirectionOutput && port.index == cable.sourcePort && port.kind == SignalKind::audio)
                return true;
    }
    return false;
}

bool hasAnyCable(const PatchSnapshot& patch, std::uint32_t id) noexcept
{
    return std::any_of(patch.cables.begin(), patch.cables.end(),
                       [id](const auto& c) { return c.source == id || c.target == id; });
}

// Modules sorted by the part they play in the voice. The pointers are borrowed from the list given
// to classify, and a null single pointer means that no suitable module was found.
struct Classified
{
    const ModulePlacement* control = nullptr;
    const ModulePlacement* envelope = nullptr;
    const ModulePlacement* mainOutput = nullptr;
    const ModulePlacement* mixer = nullptr;
    ModuleList sources, filters, amplifiers, effects, lfos, pitchProcessors;
};

// One pass over the list, so its order decides which module takes a single place and in which
// order the lists are later wired. The first envelope, main output and mixer win.
Classified classify(const ModuleList& order)
{
    Classified c;
    for (const auto* module : order)
    {
        switch (roleOf(*module))
        {
            // Assigned without a null check so that a sequencer takes over from a MIDI source met
            // earlier. A MIDI source met later finds control already set and leaves it, so a rack
            // holding both is driven by the sequencer in either order.
            case PatchRole::sequencer: c.control = module; break;
            case PatchRole::midiSource:
                if (c.control == nullptr)
                    c.control = module;
                break;
            case PatchRole::envelope:
                if (c.envelope == nullptr)
                    c.envelope = module;
                break;
            case PatchRole::mainOutput:
                if (c.mainOutput == nullptr)
                    c.mainOutput = module;
                break;
            case PatchRole::mixer:
                // The type is checked as well as the role because mixerStage addresses the inputs
                // by the names in1 to in4. Another module with the mixer role is passed over.
                if (c.mixer == nullptr && module->type == ModuleType::mixer)
                    c.mixer = module;
                break;
            case PatchRole::soundSource: c.sources.push_back(module); break;
            case PatchRole::samplePlayer:
                if (hasSample(*module))
                    c.sources.push_back(module);
                break;
            case PatchRole::filter: c.filters.push_back(module); break;
            case PatchRole::amplifier: c.amplifiers.push_back(module); break;
            case PatchRole::effect: c.effects.push_back(module); break;
            case PatchRole::lfo: c.lfos.push_back(module); break;
            case PatchRole::pitchProcessor: c.pitchProcessors.push_back(module); break;
            default: break;
        }
    }
    return c;
}

// Returns the patch as it came in, with changed left false and no connections counted, so the
// caller has nothing to install.
PatchAssistanceResult failure(const PatchSnapshot& patch, std::string message)
{
    PatchAssistanceResult result;
    result.patch = patch;
    result.modulesLeft = patch.modules.size();
    result.message = std::move(message);
    return result;
}

// The QUAD MIX stage; returns the mixer's chain end when the mixer was fed.
Signal mixerStage(Wiring& wiring, const Classified& c)
{
    const auto& mixer = *c.mixer;
    for (const auto* source : c.sources)
    {
        // A source whose chain already ends on another module without reaching this mixer has a
        // route of its own. The whole mixer stage is then given up before any cable is added, and
        // the caller falls back to a single source.
        const auto end = wiring.terminal(wiring.output(*source));
        if (end.valid() && end.left.module != source->id && !wiring.reaches(source->id, mixer.id))
            return {};
    }
    // One source needs no mixing. The invalid signal makes planAutoPatch continue from that
    // source's own chain end.
    if (c.sources.size() == 1)
        return {};

    // Next mixer input to try. It only moves forward: with in1 already cabled, the first new
    // source goes to in2 and slot becomes 2, so the next one starts at in3.
    std::size_t slot = 0;
    bool fed = false;
    for (const auto* source : c.sources)
    {
        // A source already routed to the mixer gets no second cable, but it still counts as fed so
        // that the chain goes on from the mixer.
        if (wiring.reaches(source->id, mixer.id))
        {
            fed = true;
            continue;
        }
        if (!wiring.terminal(wiring.output(*source)).valid() || slot == 4)
            continue;
        std::size_t k = slot;
        for (; k < mixerInputs.size(); ++k)
        {
            const auto input = inputEnd(mixer, mixerInputs[k]);
            if (input.hasPort() && wiring.cablesInto(input) == 0)
                break;
        }
        if (k == mixerInputs.size())
        {
            // No free input remains. The loop still runs on, because a later source may already
            // reach the mixer and must set fed.
            slot = 4;
            continue;
        }
        if (wiring.feed(wiring.output(*source), mixer, mixerInputs[k], {}))
        {
            fed = true;
            slot = k + 1;
        }
        else
            slot = k;
    }
    if (!fed)
        return {};
    // Takes the end of whatever already follows the mixer, so that new stages are appended behind
    // existing ones.
    return wiring.terminal(wiring.output(mixer));
}

// Carries signal along as the current end of the chain. A stage that accepts the feed becomes the
// new end; a refused one is bypassed. If the only filter refuses, for example, the amplifier is
// fed straight from the source. Needs a valid signal and a non-null mainOutput, both checked by
// planAutoPatch.
void audioChain(Wiring& wiring, const Classified& c, Signal signal)
{
    auto visit = [&](const ModulePlacement& module) {
        // The chain may already end on this module when an existing patch is completed; feeding it
        // would loop it into itself.
        if (module.id == signal.left.module)
            return;
        if (wiring.feed(signal, module, {}, {}))
            signal = wiring.output(module);
    };
    auto stereo = [](const ModulePlacement* m) { return !modulePatchProfile(m->type).audioInRight.empty(); };

    for (const auto* filter : c.filters)
        if (!stereo(filter))
            visit(*filter);
    for (const auto* amplifier : c.amplifiers)
        visit(*amplifier);
    for (const auto* filter : c.filters)
        if (stereo(filter))
            visit(*filter);
    // STAGE MIX modules are held back for the loop below, so they come after the other effects
    // wherever they stand in the list.
    for (const auto* effect : c.effects)
        if (effect->type != ModuleType::stageMix)
            visit(*effect);
    for (const auto* effect : c.effects)
        if (effect->type == ModuleType::stageMix)
            visit(*effect);

    wiring.feed(signal, *c.mainOutput, {}, {});
}

} // namespace

// Tries the control cables first, then audio, then modulation, and derives the counts and texts
// from the finished patch. Both failure checks come before the first cable, and input itself is
// left unchanged.
PatchAssistanceResult planAutoPatch(const PatchSnapshot& input)
{
    Wiring wiring(input);
    const auto order = wiring.sorted();
    const auto c = classify(order);

    if (c.mainOutput == nullptr)
        return failure(input, "Add MAIN OUTPUT, then try Auto Patch.");
    if (c.sources.empty())
        return failure(input, "Add a VCO / Synth or a loaded sample source, then try Auto Patch.");

    // Control ends.
    End pitch, gate;
    if (c.control != nullptr)
    {
        const auto profile = modulePatchProfile(c.control->type);
        pitch = outputEnd(*c.control, profile.pitchOut);
        gate = outputEnd(*c.control, profile.gateOut);
    }

    // Chains the processors: each accepted one supplies the pitch for the next. If the first
    // accepts and the second refuses, the third is fed from the first. This must precede the
    // source loop, which uses the final pitch end.
    for (const auto* processor : c.pitchProcessors)
    {
        if (!pitch.usable())
            break;
        const auto profile = modulePatchProfile(processor->type);
        if (wiring.connect(pitch, inputEnd(*processor, profile.pitchIn)))
            pitch = outputEnd(*processor, profile.pitchOut);
    }

    for (const auto* source : c.sources)
    {
        const auto profile = modulePatchProfile(source->type);
        wiring.connect(pitch, inputEnd(*source, profile.pitchIn));
        wiring.connect(gate, inputEnd(*source, profile.gateIn));
    }

    End envelope;
    if (c.envelope != nullptr)
    {
        const auto profile = modulePatchProfile(c.envelope->type);
        const auto gateIn = inputEnd(*c.envelope, profile.gateIn);
        wiring.connect(gate, gateIn);
        // Tests the input rather than the result of connect, so an envelope already gated by an
        // existing cable counts too. One whose gate input stays empty is not used, and level then
        // falls back to the gate.
        if (!gateIn.hasPort() || wiring.cablesInto(gateIn) != 0)
            envelope = outputEnd(*c.envelope, profile.modulationOut);
    }
    const End level = envelope.usable() ? envelope : gate;

    for (const auto* amplifier : c.amplifiers)
    {
        const auto profile = modulePatchProfile(amplifier->type);
        wiring.connect(level, inputEnd(*amplifier, profile.levelCvIn));
        wiring.connect(gate, inputEnd(*amplifier, profile.gateIn));
        if (amplifier->type == ModuleType::emberGate)
            wiring.connect(level, inputEnd(*amplifier, "cvB"));
    }
    // Searches the full list by type, so the level inputs are offered a cable whatever role the
    // module's profile gives it.
    for (const auto* module : order)
        if (module->type == ModuleType::stageMix)
            for (const auto id : stageMixLevelInputs)
                wiring.connect(level, inputEnd(*module, id));

    Signal signal;
    if (c.mixer != nullptr)
        signal = mixerStage(wiring, c);
    if (!signal.valid())
    {
        // Without a usable mixer only one chain is built, from the first source with a valid chain
        // end. Other sources may stay silent and are then counted in unwired.
        for (const auto* source : c.sources)
        {
            signal = wiring.terminal(wiring.output(*source));
            if (signal.valid())
                break;
        }
    }
    if (signal.valid())
        audioChain(wiring, c, signal);

    // Advances only when a cable is accepted, so each LFO drives at most one new filter. With two
    // LFOs and three filters, if the first filter refuses, the LFOs go to the second and third.
    std::size_t lfo = 0;
    for (const auto* filter : c.filters)
    {
        if (lfo >= c.lfos.size())
            break;
        const auto& modulator = *c.lfos[lfo];
        if (wiring.connect(outputEnd(modulator, modulePatchProfile(modulator.type).modulationOut),
                           inputEnd(*filter, modulePatchProfile(filter->type).modulationCvIn)))
            ++lfo;
    }

    auto& patch = wiring.patch();
    // The subtraction relies on cables only being appended; removing one during planning could
    // wrap the unsigned result.
    const std::uint64_t added = patch.cables.size() - input.cables.size();
    std::size_t unwired = 0;
    for (const auto* source : c.sources)
        if (!sendsAudio(patch, *source))
            ++unwired;
    std::vector<const ModulePlacement*> left;
    for (const auto* module : order)
        if (!hasAnyCable(patch, module->id))
            left.push_back(module);

    std::string message = added != 0 ? std::to_string(added) + " connections added. " : "No safe missing connections. ";
    message += c.control != nullptr ? "Play MIDI or run the sequencer." : "Add MIDI / a sequencer for note and envelope control.";
    if (unwired != 0)
        message += " " + std::to_string(unwired) + " sound sources need QUAD MIX or a separate voice chain.";
    if (!left.empty())
        message += " " + std::to_string(left.size()) + " modules left for manual exploration.";

    // With nothing added, the guide already stored in the patch is kept.
    if (added != 0)
    {
        PatchGuide guide;
        guide.title = "Auto Patch";
        guide.route = "Existing cables and settings kept. " + message;
        guide.tips[0] = "Follow the audio cables from your sound source through VCF and VCA to MAIN OUTPUT.";
        guide.tips[1] = "Gate opens the envelope; the envelope controls loudness at the VCA.";
        if (left.empty())
            guide.tips[2] = "Move filter cutoff, envelope decay and LFO rate one at a time. Undo restores the previous routing.";
        else
        {
            std::string names;
            // Names at most five modules to keep the tip short; the message gives the full count.
            for (std::size_t i = 0; i < left.size() && i < 5; ++i)
            {
                if (i != 0)
                    names += ", ";
                names += moduleSpec(left[i]->type).name;
            }
            guide.tips[2] = "Manual exploration: " + names +
                            ". Utilities, logic and external clocks need a deliberate role; they are not connected arbitrarily.";
        }
        patch.guide = std::move(guide);
    }

    PatchAssistanceResult result;
    result.connectionsAdded = added;
    result.modulesLeft = left.size();
    result.message = std::move(message);
    result.changed = added != 0;
    // Moving the patch out comes last, because the counts, the module names and the guide are all
    // read from it above.
    result.patch = std::move(patch);
    return result;
}

} // namespace kelto::morva
