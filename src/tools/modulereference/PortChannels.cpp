/*
 * Works out from three tables where a port's channel count comes from, then puts that into words.
 * outputChannels is the centre: it looks for an exception for the single output, then for a rule
 * of the type, and otherwise lets the output follow every input. Inputs have no rule of their own;
 * inputSetsChannels checks whether some output's mask holds them. A mask has one bit per port
 * index, so an index must stay below 64.
 */
#include "tools/modulereference/PortChannels.h"

#include <string_view>

namespace kelto::morva::reference
{
namespace
{

// How a type's outputs count their channels. Types not listed run one voice per channel of every
// input: every input is poly, every output follows them all.
enum class TypeRule : std::uint8_t
{
    followsInputs, // every output follows `inputs` (space-separated ids)
    lanes,         // an output ending in a lane letter follows the inputs ending in it, and `inputs`
    mono,
    voicesKnob,
    asWritten,
    busCopy, // output "b2" copies input "inputB", or the nearest patched bus above it
};

// The rules followsInputs, lanes and asWritten read the id list; the other rules ignore it, so
// their rows leave it empty.
struct TypeChannels
{
    ModuleType type;
    TypeRule rule;
    std::string_view inputs;
};

// typeRuleOf stops at the first match, so a second row for a type would have no effect. A type
// left out counts as poly on every input, so a new module that works in mono needs a row here.
constexpr TypeChannels typeChannels[] = {
    { ModuleType::midiCv, TypeRule::voicesKnob, "" },
    { ModuleType::vcf, TypeRule::followsInputs, "audio" },
    { ModuleType::audioOutput, TypeRule::mono, "" },
    { ModuleType::noise, TypeRule::mono, "" },
    { ModuleType::spectrumVoice, TypeRule::followsInputs, "pitch" },
    { ModuleType::resonantBody, TypeRule::mono, "" },
    { ModuleType::particleLoom, TypeRule::mono, "" },
    { ModuleType::tidalFunction, TypeRule::mono, "" },
    { ModuleType::chanceGarden, TypeRule::mono, "" },
    { ModuleType::vectorFold, TypeRule::mono, "" },
    { ModuleType::granularField, TypeRule::mono, "" },
    { ModuleType::matrixSequencer, TypeRule::mono, "" },
    { ModuleType::pulseOrchestra, TypeRule::mono, "" },
    { ModuleType::arcWeaver, TypeRule::followsInputs, "triggerA signalA triggerB signalB" },
    { ModuleType::harmonyGrid, TypeRule::mono, "" },
    { ModuleType::pathfinder, TypeRule::followsInputs, "commonInput" },
    { ModuleType::mirrorLab, TypeRule::lanes, "" },
    { ModuleType::memoryGates, TypeRule::lanes, "" },
    { ModuleType::eventMorva, TypeRule::lanes, "" },
    { ModuleType::rhythmLattice, TypeRule::mono, "" },
    { ModuleType::emberGate, TypeRule::lanes, "" },
    { ModuleType::hitConstellation, TypeRule::mono, "" },
    { ModuleType::busBranch, TypeRule::busCopy, "" },
    { ModuleType::edgeLantern, TypeRule::lanes, "reset" },
    { ModuleType::transientQuartet, TypeRule::lanes, "" },
    { ModuleType::decisionMesh, TypeRule::lanes, "" },
    { ModuleType::keybedBridge, TypeRule::mono, "" },
    { ModuleType::contourBank, TypeRule::lanes, "" },
    { ModuleType::hostInlet, TypeRule::mono, "" },
    { ModuleType::midiPulseBridge, TypeRule::mono, "" },
    { ModuleType::midiExpressionBridge, TypeRule::mono, "" },
    { ModuleType::midiControlBank, TypeRule::mono, "" },
    { ModuleType::midiTriggerGrid, TypeRule::mono, "" },
    { ModuleType::voltageCarousel, TypeRule::mono, "" },
    { ModuleType::memoryTerrace, TypeRule::asWritten, "signal" },
    { ModuleType::grainCitadel, TypeRule::mono, "" },
    { ModuleType::echoAtlas, TypeRule::mono, "" },
    { ModuleType::aetherVault, TypeRule::mono, "" },
    { ModuleType::triadFurnace, TypeRule::mono, "" },
    { ModuleType::chromeCurrent, TypeRule::mono, "" },
    { ModuleType::velvetChoir, TypeRule::mono, "" },
    { ModuleType::driftEnsemble, TypeRule::mono, "" },
};

// Outputs that keep a rule of their own within their type.
struct OutputException
{
    ModuleType type;
    std::string_view output;
    ChannelRule rule;
    std::uint8_t count;
};

// These rows are searched before the type's rule. keybedBridge, for example, is mono as a type,
// yet its three poly outputs answer with the voices knob. The count is put into words only for
// fixedCount; the other rows carry 1.
constexpr OutputException outputExceptions[] = {
    { ModuleType::matrixSequencer, "velocity", ChannelRule::fixedCount, 16 },
    { ModuleType::harmonyGrid, "chord", ChannelRule::fixedCount, 4 },
    { ModuleType::pathfinder, "commonOutput", ChannelRule::mono, 1 },
    { ModuleType::keybedBridge, "polyPitch", ChannelRule::voicesKnob, 1 },
    { ModuleType::keybedBridge, "polyGate", ChannelRule::voicesKnob, 1 },
    { ModuleType::keybedBridge, "polyVelocity", ChannelRule::voicesKnob, 1 },
    { ModuleType::memoryTerrace, "wrap", ChannelRule::mono, 1 },
};

// Inputs whose channels a type sums into one signal of its own (MAIN OUTPUT's stereo mix).
struct MixedInput
{
    ModuleType type;
    std::string_view input;
};

// Without these rows both inputs would read as mono, because the type's rule is mono and so no
// output follows them.
constexpr MixedInput mixedInputs[] = {
    { ModuleType::audioOutput, "left" },
    { ModuleType::audioOutput, "right" },
};

// Null is a normal answer and selects the default of following every input. A found row lies in a
// static table, so the pointer stays valid for the lambdas that capture it.
const TypeChannels* typeRuleOf(ModuleType type)
{
    for (const auto& row : typeChannels)
        if (row.type == type)
            return &row;
    return nullptr;
}

// Compares whole ids split at single spaces. An empty list matches nothing, so a lanes row without
// extra inputs adds none.
bool listed(std::string_view ids, std::string_view id)
{
    while (!ids.empty())
    {
        const auto end = ids.find(' ');
        if (ids.substr(0, end) == id)
            return true;
        ids = end == std::string_view::npos ? std::string_view {} : ids.substr(end + 1);
    }
    return false;
}

// The inputs of a type that pass a test, as a mask of port indices.
template <typename Test>
std::uint64_t inputMask(ModuleType type, Test test)
{
    std::uint64_t mask = 0;
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionInput && test(port))
            mask |= std::uint64_t { 1 } << port.index;
    return mask;
}

// Only the last character counts: "strikeA" is lane A, while "reset" has no lane. A letter after D
// also counts as no lane.
char laneOf(std::string_view id)
{
    const char last = id.empty() ? '\0' : id.back();
    return last >= 'A' && last <= 'D' ? last : '\0';
}

} // namespace

// The first hit wins, in the order exception, type row, default. A mask of 0, as exceptions and
// mono types return it, means that the output takes its channel count from no input.
PortChannels outputChannels(ModuleType type, const PortSpec& output)
{
    for (const auto& e : outputExceptions)
        if (e.type == type && e.output == output.id)
            return { e.rule, 0, e.count };

    const TypeChannels* row = typeRuleOf(type);
    if (row == nullptr)
        return { ChannelRule::followsInputs, inputMask(type, [](const PortSpec&) { return true; }), 1 };
    switch (row->rule)
    {
    case TypeRule::followsInputs:
        return { ChannelRule::followsInputs, inputMask(type, [row](const PortSpec& in) { return listed(row->inputs, in.id); }), 1 };
    case TypeRule::lanes:
    {
        const char lane = laneOf(output.id);
        // Without the check for the null character, an output with no lane letter would follow
        // each input that has none either. For edgeLantern, an output ending in A follows the
        // inputs ending in A and also reset, which its row lists for all lanes.
        return { ChannelRule::followsInputs, inputMask(type, [row, lane](const PortSpec& in) {
                     return (lane != '\0' && laneOf(in.id) == lane) || listed(row->inputs, in.id);
                 }),
                 1 };
    }
    case TypeRule::mono:
        return { ChannelRule::mono, 0, 1 };
    case TypeRule::voicesKnob:
        return { ChannelRule::voicesKnob, 0, 1 };
    case TypeRule::asWritten:
        return { ChannelRule::asWritten, inputMask(type, [row](const PortSpec& in) { return listed(row->inputs, in.id); }), 1 };
    case TypeRule::busCopy:
    {
        // The first letter of the output id, raised to a capital, names the bus: "b2" gives 'B'.
        // The test own <= bus then takes lanes A and B, the output's own input and the one above
        // it, since an unpatched bus copies from above.
        const char bus = static_cast<char>(output.id.empty() ? 'a' : output.id.front() - 'a' + 'A');
        return { ChannelRule::busCopy, inputMask(type, [bus](const PortSpec& in) {
                     const char own = laneOf(in.id);
                     return own != '\0' && own <= bus;
                 }),
                 1 };
    }
    }
    return {};
}

// The mask is tested, not the rule, so memoryTerrace's signal input counts although its outputs
// are asWritten. Each call works out the channels of the type's outputs again until one matches.
bool inputSetsChannels(ModuleType type, const PortSpec& input)
{
    for (const auto& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && (outputChannels(type, port).inputs >> input.index & 1u) != 0)
            return true;
    return false;
}

std::string channelText(ModuleType type, const PortSpec& port)
{
    if (port.direction == portDirectionInput)
    {
        for (const auto& mixed : mixedInputs)
            if (mixed.type == type && mixed.input == port.id)
                return "poly (mixed down)";
        return inputSetsChannels(type, port) ? "poly" : "mono";
    }

    const PortChannels channels = outputChannels(type, port);
    switch (channels.rule)
    {
    case ChannelRule::followsInputs:
    {
        // The inputs that at least one output follows. For vcf, each output follows audio alone,
        // so both masks agree and the text is "poly". In a type with lanes A and B, an output of
        // lane A follows fewer inputs than this union, so the text names them.
        const std::uint64_t all = inputMask(type, [type](const PortSpec& in) { return inputSetsChannels(type, in); });
        if (channels.inputs == all)
            return "poly";
        std::string text = "poly (from ";
        for (const auto& in : moduleSpec(type).ports)
            if (in.direction == portDirectionInput && (channels.inputs >> in.index & 1u) != 0)
                text.append(text.back() == ' ' ? "" : ", ").append(in.label);
        return text + ")";
    }
    case ChannelRule::mono:
        return "mono";
    case ChannelRule::fixedCount:
        return std::to_string(channels.count) + " channels";
    case ChannelRule::voicesKnob:
        return "VOICES knob";
    case ChannelRule::asWritten:
        return "as written";
    case ChannelRule::busCopy:
        return "copy of its bus";
    }
    return {};
}

} // namespace kelto::morva::reference
