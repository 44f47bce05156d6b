/*
 * Plans a reproducible random change on a copy of the patch and returns it as a proposal; nothing
 * is applied here. planLabVariation walks the unlocked modules, picks a helper by kind and module
 * role, and hands each helper the same random stream and the same change counter. Because the
 * stream is shared, module order and the number of draws shape the result, so adding, removing or
 * reordering a draw changes what a given seed produces. The counter decides at the end whether the
 * copy is returned or dropped.
 */
#include "workshop/LabVariation.h"

#include "engine/HostControlMapping.h"
#include "engine/PerformanceParameter.h"
#include "workshop/assistance/ModulePatchProfiles.h"
#include "workshop/assistance/SplitMix64.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace kelto::morva
{

namespace
{
constexpr std::array<std::int32_t, 7> labScale { 0, 2, 3, 5, 7, 10, 12 };
constexpr std::size_t guideTitleLimit = 128;

// Maps r from 0 to 1 onto the seven scale entries by truncation: 0.5 gives 3.5, index 3, and so 5
// semitones. The cap at index 6 keeps an r of exactly 1 inside the table.
std::int32_t scaleStep(float r) noexcept { return labScale[std::min<std::size_t>(static_cast<std::size_t>(7.0f * r), 6)]; }

bool startsWith(std::string_view s, std::string_view prefix) noexcept { return s.substr(0, prefix.size()) == prefix; }

// Finds whether a macro already drives this parameter. Such parameters are left out of the
// variation, so the macro's value and the parameter do not drift apart.
bool mappedToMacro(const PatchWorkshopState& workshop, std::uint32_t module, std::size_t parameter) noexcept
{
    for (const auto& macro : workshop.macros)
        for (const auto& target : macro.targets)
            if (target.module == module && target.parameter == parameter)
                return true;
    return false;
}

// Which roles a kind varies (kinds 0, 1, 2, 5).
bool variesRole(int kind, PatchRole role) noexcept
{
    switch (kind)
    {
    case 0: return role == PatchRole::soundSource || role == PatchRole::filter || role == PatchRole::effect || role == PatchRole::envelope;
    case 1: return role == PatchRole::filter;
    case 2: return role == PatchRole::lfo;
    case 5: return role != PatchRole::midiSource && role != PatchRole::sequencer && role != PatchRole::mainOutput;
    default: return false;
    }
}

// Moves each eligible parameter by a random distance in host-control position, not in raw units,
// so one amount suits parameters with very different ranges. Skipped parameters use no random
// draw, which means that mapping a parameter to a macro also changes the values that later
// parameters receive from the same seed.
void varyParameters(ModulePlacement& module, const PatchWorkshopState& workshop, float amount, SplitMix64& random,
                    std::uint64_t& count)
{
    const auto& spec = moduleSpec(module.type);
    for (std::size_t i = 0; i < spec.parameters.size() && i < module.parameters.size(); ++i)
    {
        const ParameterSpec& p = spec.parameters[i];
        if (mappedToMacro(workshop, module.id, i) || !performanceParameter(module.type, i))
            continue;
        // These ids are kept out by name, so a variation does not alter tuning or these level
        // settings.
        if (p.id == "fine" || p.id == "level" || p.id == "pitch" || p.id == "coarse" || p.id == "sustain" || p.id == "sustainA")
            continue;
        const float position = rawToHostControl(p, module.parameters[i]);
        const float r = random.unit();
        // The shift reaches at most half the amount either way. With amount 0.42 and r 0.9 it is
        // 0.4 * 0.42 = 0.168, so position 0.85 becomes 1.018 and is then held at 0.92. A parameter
        // that already sits at an end of its travel is pulled inward by the same limits, even when
        // the shift is small.
        float shifted = (r - 0.5f) * amount;
        float target = position + shifted;
        if (target > 0.92f)
            target = 0.92f;
        if (target < 0.02f)
            target = 0.02f;
        float value = hostControlToRaw(p, target);
        // std::clamp requires ordered bounds, so a spec with its maximum below its minimum skips
        // this step. The feedback and resonance branch below checks its bounds for the same
        // reason.
        if (p.maximum >= p.minimum)
            value = std::clamp(value, p.minimum, p.maximum);
        if (p.id == "cutoff")
            value = std::clamp(value, 180.0f, 8500.0f);
        else if ((p.id == "feedback" || p.id == "resonance") && std::min(p.maximum, 0.55f) >= p.minimum)
            value = std::clamp(value, p.minimum, std::min(p.maximum, 0.55f));
        // Only a real change is written and counted. A conversion that lands on the old value
        // leaves the count alone, and the count decides whether the plan reports a change.
        if (value != module.parameters[i])
        {
            module.parameters[i] = value;
            ++count;
        }
    }
}

// Rewrites either the step values or the gate settings, depending on melody, and leaves other
// parameters alone. Each write is counted, even if the new value equals the old one.
void carouselVariation(ModulePlacement& module, bool melody, SplitMix64& random, std::uint64_t& count)
{
    const auto& spec = moduleSpec(module.type);
    for (std::size_t i = 0; i < spec.parameters.size() && i < module.parameters.size(); ++i)
    {
        const std::string_view id = spec.parameters[i].id;
        // Semitones are stored as twelfths, so a scale step of 7 becomes about 0.583 and the
        // octave becomes 1.
        if (melody && startsWith(id, "step"))
            module.parameters[i] = static_cast<float>(scaleStep(random.unit())) / 12.0f;
        else if (!melody && startsWith(id, "gate"))
        {
            // Steps 1 and 5 stay on so that the rhythm keeps two fixed beats whatever the seed;
            // they use no random draw. The gate width is drawn from 0.2 to 0.75, and other gates
            // are on when the draw exceeds 0.27.
            if (id == "gate1" || id == "gate5")
                module.parameters[i] = 1.0f;
            else if (id == "gateWidth")
            {
                const float spread = 0.55f * random.unit();
                module.parameters[i] = 0.2f + spread;
            }
            else
                module.parameters[i] = random.unit() > 0.27f ? 1.0f : 0.0f;
        }
        else
            continue;
        ++count;
    }
}

void matrixVariation(ModulePlacement& module, bool melody, SplitMix64& random, std::uint64_t& count)
{
    if (module.sequencer == nullptr)
        return;
    auto bank = std::make_shared<SequencerBank>(*module.sequencer); // undo snapshots may share the old bank
    // The stored selection is limited to the last pattern, so an out-of-range value cannot index
    // past the bank. The other patterns are copied unchanged.
    auto& pattern = bank->patterns[std::min<std::size_t>(bank->selectedPattern, sequencerPatternCount - 1)];
    // Gate lengths run from 25 to 75; an r of 0.5 gives 50.
    const auto gateLength = [](float r) {
        const float scaled = 50.0f * r;
        return static_cast<std::uint8_t>(std::floor(25.0f + scaled));
    };
    for (auto& track : pattern.steps)
        for (std::size_t s = 0; s < track.size(); ++s)
        {
            // Notes fall between 48 and 60. Gates and their lengths are left as they are, so the
            // melody keeps its rhythm.
            if (melody)
                track[s].note = static_cast<std::uint8_t>(48 + scaleStep(random.unit()));
            else if (s == 0)
            {
                // The first step of each track is forced on, so no track becomes silent through an
                // unlucky seed. It takes one draw, while the later steps take two.
                track[s].gate = 1;
                track[s].gateLength = gateLength(random.unit());
            }
            else
            {
                track[s].gate = random.unit() > 0.3f ? 1 : 0;
                track[s].gateLength = gateLength(random.unit());
            }
        }
    module.sequencer = std::move(bank);
    count += sequencerTrackCount * sequencerStepCount;
}

// At most limit bytes, never ending inside a UTF-8 sequence.
std::string cutToBytes(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    // text[end] is the first byte to be dropped. If it is a continuation byte, the cut would split
    // a character, so end moves back to that character's lead byte and the whole character goes.
    // With a limit of 128 and a two-byte character at bytes 127 and 128, the result has 127 bytes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u)
        --end;
    text.resize(end);
    return text;
}
} // namespace

std::uint64_t labSeedFromText(std::string_view text) noexcept
{
    std::uint64_t value = 0;
    for (const char c : text)
    {
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Each digit shifts the value by four bits: "1A" gives 1 * 16 + 10 = 26. In "0x1F" the x
        // is skipped and the leading zero adds nothing, so the result is 31.
        if (digit >= 0)
            value = value * 16u + static_cast<std::uint64_t>(digit);
    }
    return value;
}

PatchAssistanceResult planLabVariation(const PatchSnapshot& current, int kind, std::uint64_t seed)
{
    PatchAssistanceResult result;
    // With the scene morph enabled the plan is refused before any draw, and the caller gets its
    // own patch back with the reason.
    if (current.workshop.enabled)
    {
        result.patch = current;
        result.message = labMorphRefusal;
        return result;
    }

    PatchSnapshot working = current;
    std::uint64_t count = 0;
    SplitMix64 random(seed);
    const auto& locks = working.workshop.locks;
    for (auto& module : working.modules)
    {
        if (std::find(locks.begin(), locks.end(), module.id) != locks.end())
            continue;
        const PatchRole role = modulePatchProfile(module.type).role;
        // Melody and rhythm touch sequencers alone and choose the helper by module type; a
        // sequencer of another type is passed over without a count.
        if (kind == 3 || kind == 4)
        {
            if (role != PatchRole::sequencer)
                continue;
            if (module.type == ModuleType::voltageCarousel)
                carouselVariation(module, kind == 3, random, count);
            else if (module.type == ModuleType::matrixSequencer)
                matrixVariation(module, kind == 3, random, count);
        }
        else if (variesRole(kind, role))
            varyParameters(module, working.workshop, kind == 5 ? 0.08f : 0.42f, random, count);
    }

    // Host-control bindings hold their own copy of the parameter position. They are recomputed
    // after the modules have changed, since otherwise a binding would still carry the value from
    // before the variation.
    for (auto& binding : working.hostControls)
    {
        const ModulePlacement* module = working.findModule(binding.module);
        if (module == nullptr)
            continue;
        if (const ParameterSpec* p = parameterSpec(module->type, binding.parameter))
            binding.value = rawToHostControl(*p, module->parameters[binding.parameter]);
    }

    // Without a counted write the working copy is dropped and the input returned, so the title and
    // seed of the guide stay untouched too.
    if (count == 0)
    {
        result.patch = current;
        result.message = labNothingVaried;
        return result;
    }
    working.guide.seed = seed;
    working.guide.title = cutToBytes("Lab variation / " + current.guide.title, guideTitleLimit);
    result.patch = std::move(working);
    result.message = std::to_string(count) + " values varied. Wiring and locked modules preserved.";
    result.changed = true;
    return result;
}

} // namespace kelto::morva
