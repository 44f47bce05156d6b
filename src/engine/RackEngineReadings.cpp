// Module readings: the block-end packing of each publishing type's reading fields, and the
// message-thread readers that find a module by its published id and unpack its record.
#include "engine/RackEngine.h"
#include "modules/core/VoiceModules.h"
#include "modules/functions/EnvelopeBanks.h"
#include "modules/utilities/Scope.h"

#include <string_view>

namespace kelto::morva
{

namespace
{

// Output index of the catalog output `id` of a type; modulePortCount when it has none.
std::size_t outputIndex(ModuleType type, std::string_view id) noexcept
{
    // The direction test keeps an input with the same id from matching. The result is the port's
    // own index field, which is what the rows of outputs_ are indexed by, not its place in the
    // list.
    for (const PortSpec& port : moduleSpec(type).ports)
        if (port.direction == portDirectionOutput && port.id == id)
            return port.index;
    // One past the last valid port, so a caller must test the result against modulePortCount
    // before indexing with it.
    return modulePortCount;
}

// The two output ids that make up one envelope's word: the level output also supplies the word's
// channel count, the value output only its value.
struct EnvelopePorts
{
    std::string_view level;
    std::string_view value;
};

// Entry e belongs to envelopeWords[e], so the order here is the index that envelopeReading takes:
// index 2 reads envelopeC and inverseC.
constexpr std::array<EnvelopePorts, 4> contourBankPorts { { { "envelopeA", "inverseA" }, { "envelopeB", "inverseB" },
                                                            { "envelopeC", "inverseC" }, { "envelopeD", "inverseD" } } };
constexpr std::array<EnvelopePorts, 4> transientQuartetPorts { { { "envelopeA", "outputA" }, { "envelopeB", "outputB" },
                                                                 { "envelopeC", "outputC" }, { "envelopeD", "outputD" } } };
// Two entries only, matching the two stages and two contours that the loop for this type reads.
constexpr std::array<EnvelopePorts, 2> terrainPorts { { { "amp", "left" }, { "tone", "right" } } };

} // namespace

// Chooses by the slot's type which fields of readings_[k] to write. Each case must fill the same
// field that the type's reader further down loads, since the reader picks its field by its own
// name and never looks at the type.
void RackEngine::publishModuleReading(std::size_t k) noexcept
{
    const ModuleSlot& slot = slots_[k];
    SlotReadings& out = readings_[k];
    const PortSignals& outputs = outputs_[k];
    // Builds a word from channel 0 of both outputs, as they stand when this is called. An id the
    // type does not have gives 0 for its value, and a missing level output also gives a channel
    // count of 0, so no index past the ports is ever used.
    const auto envelopeWord = [&](std::string_view levelId, std::string_view valueId, std::uint8_t stage) {
        const std::size_t l = outputIndex(slot.type, levelId);
        const std::size_t v = outputIndex(slot.type, valueId);
        const float level = l < modulePortCount ? outputs[l].values[0] : 0.0f;
        const float value = v < modulePortCount ? outputs[v].values[0] : 0.0f;
        const std::uint8_t channels = l < modulePortCount ? outputs[l].channelCount : 0;
        return packEnvelopeWord(level, value, channels, stage);
    };

    switch (slot.type)
    {
        case ModuleType::voltageCarousel:
            // The module id is packed with the record because this reader passes the id it was
            // asked for to read as well. The harmonic, prism, memory terrace and sideband records
            // carry theirs for the same reason.
            out.carousel.publish(packCarousel(slot.state<VoltageCarouselState>().reading, slot.moduleId));
            break;
        case ModuleType::vcf:
        {
            const CascadeVcfState& f = slot.state<CascadeVcfState>();
            // All six fields travel in one atomic word, so a reader gets them from the same
            // publish. Relaxed order is enough because no other data is reached through the word.
            out.cascadeWord.store(packCascadeWord(f.cutoff, f.resonance, f.drive, f.sampleRate, f.channels, f.valid),
                                  std::memory_order_relaxed);
            break;
        }
        case ModuleType::ladderMorva: out.ladder.publish(packLadderResponse(slot.reading<LadderResponseReading>())); break;
        case ModuleType::diodeRidge: out.diode.publish(packDiodeResponse(slot.reading<DiodeResponseReading>())); break;
        case ModuleType::twinMorph: out.twin.publish(packTwinResponse(slot.reading<TwinResponseReading>())); break;
        case ModuleType::formantChamber:
            out.formant.publish(packFormantResponse(slot.reading<FormantResponseReading>()));
            break;
        case ModuleType::spectralDelta:
            out.spectral.publish(packSpectralResponse(slot.reading<SpectralResponseReading>()));
            break;
        case ModuleType::toneHorizon: out.tone.publish(packToneResponse(slot.reading<ToneResponseReading>())); break;
        case ModuleType::phaseCanopy: out.phaseCanopy.publish(packPhaseCanopy(slot.reading<PhaseCanopyReading>())); break;
        case ModuleType::harmonicBasin:
            out.harmonic.publish(packHarmonic(slot.reading<HarmonicReading>(), slot.moduleId));
            break;
        case ModuleType::prismTable: out.prism.publish(packPrism(slot.reading<PrismReading>(), slot.moduleId)); break;
        case ModuleType::memoryTerrace:
            out.memoryTerrace.publish(slot.moduleId, slot.reading<MemoryTerraceReading>());
            break;
        // Frames live in scopes_, apart from readings_. The state is taken through slots_[k]
        // because slot is a const reference.
        case ModuleType::scope: publishScopeFrame(slots_[k].state<ScopeState>(), slot.moduleId, scopes_[k]); break;
        case ModuleType::sidebandWeave:
            out.sideband.publish(packSideband(slot.reading<SidebandReading>(), slot.moduleId));
            break;
        case ModuleType::adsr:
            // A single envelope, so only word 0 is written, with the stage of channel 0.
            out.envelopeWords[0].store(envelopeWord("envelope", "inverse", slot.channels[0].stage),
                                       std::memory_order_relaxed);
            break;
        case ModuleType::transientQuartet:
        case ModuleType::contourBank:
        {
            // Both types have four envelopes and differ only in their output ids, so one loop
            // serves them. Both tables need the same length for this choice to bind to one
            // reference type.
            const auto& ports = slot.type == ModuleType::contourBank ? contourBankPorts : transientQuartetPorts;
            for (std::size_t e = 0; e < 4; ++e)
                out.envelopeWords[e].store(envelopeWord(ports[e].level, ports[e].value, envelopeBankStage(slot, e)),
                                           std::memory_order_relaxed);
            break;
        }
        case ModuleType::impulseTerrain:
        {
            const auto& fields = slot.reading<ImpulseTerrainReadingFields>();
            for (std::size_t e = 0; e < 2; ++e)
            {
                // The envelope word and the contour word of one index are separate relaxed stores,
                // so a reader that loads both may get them from two different blocks.
                out.envelopeWords[e].store(envelopeWord(terrainPorts[e].level, terrainPorts[e].value, fields.stages[e]),
                                           std::memory_order_relaxed);
                out.contourWords[e].store(packTerrainContourWord(fields.contours[e]), std::memory_order_relaxed);
            }
            break;
        }
        default: break;
    }
}

// ---- Readers (message thread) ----

EnvelopeReading RackEngine::envelopeReading(std::uint32_t moduleId, std::size_t index) const noexcept
{
    // Words 0 to 3 are the ones the publishing side writes. Id 0 is refused before the lookup.
    if (moduleId == 0 || index > 3)
        return {};
    const std::size_t s = publishedSlot(moduleId);
    // A result at or past rackSlotCount means no slot was found for the id, and the caller gets a
    // default reading instead of an error.
    if (s >= rackSlotCount)
        return {};
    return unpackEnvelopeWord(readings_[s].envelopeWords[index].load(std::memory_order_relaxed));
}

TerrainContourReading RackEngine::terrainContourReading(std::uint32_t moduleId, std::size_t index) const noexcept
{
    if (moduleId == 0 || index > 1)
        return {};
    const std::size_t s = publishedSlot(moduleId);
    if (s >= rackSlotCount)
        return {};
    const std::uint64_t word = readings_[s].contourWords[index].load(std::memory_order_relaxed);
    // A word of 0 gives the default reading and is never passed to the unpacking.
    return word == 0 ? TerrainContourReading {} : unpackTerrainContourWord(word);
}

CascadeResponseReading RackEngine::cascadeResponseReading(std::uint32_t moduleId) const noexcept
{
    if (moduleId == 0)
        return {};
    const std::size_t s = publishedSlot(moduleId);
    if (s >= rackSlotCount)
        return {};
    return unpackCascadeWord(readings_[s].cascadeWord.load(std::memory_order_relaxed));
}

// Id 0 or an id with no slot gives an engaged optional holding a default record. An empty optional
// can therefore come only from read itself, which lets a caller tell the two cases apart.
#define MORVA_PLAIN_READER(Record, reader, member)                                                                     \
    std::optional<Record> RackEngine::reader(std::uint32_t moduleId) const noexcept                                    \
    {                                                                                                                  \
        if (moduleId == 0)                                                                                             \
            return Record {};                                                                                          \
        const std::size_t s = publishedSlot(moduleId);                                                                 \
        if (s >= rackSlotCount)                                                                                        \
            return Record {};                                                                                          \
        return readings_[s].member.read();                                                                             \
    }

// Differs from the plain reader only in handing the id to read, so the slot lookup is not the only
// use made of it.
#define MORVA_IDENTIFIED_READER(Record, reader, member)                                                                \
    std::optional<Record> RackEngine::reader(std::uint32_t moduleId) const noexcept                                    \
    {                                                                                                                  \
        if (moduleId == 0)                                                                                             \
            return Record {};                                                                                          \
        const std::size_t s = publishedSlot(moduleId);                                                                 \
        if (s >= rackSlotCount)                                                                                        \
            return Record {};                                                                                          \
        return readings_[s].member.read(moduleId);                                                                     \
    }

// The macro must agree with how the switch publishes the member: those published with a module id
// use the identified form, the others the plain one.
MORVA_PLAIN_READER(LadderResponseReading, ladderResponseReading, ladder)
MORVA_PLAIN_READER(DiodeResponseReading, diodeResponseReading, diode)
MORVA_PLAIN_READER(TwinResponseReading, twinResponseReading, twin)
MORVA_PLAIN_READER(FormantResponseReading, formantResponseReading, formant)
MORVA_PLAIN_READER(SpectralResponseReading, spectralResponseReading, spectral)
MORVA_PLAIN_READER(ToneResponseReading, toneResponseReading, tone)
MORVA_PLAIN_READER(PhaseCanopyReading, phaseCanopyReading, phaseCanopy)
MORVA_IDENTIFIED_READER(MemoryTerraceReading, memoryTerraceReading, memoryTerrace)
MORVA_IDENTIFIED_READER(SidebandReading, sidebandReading, sideband)
MORVA_IDENTIFIED_READER(PrismReading, prismReading, prism)
MORVA_IDENTIFIED_READER(HarmonicReading, harmonicReading, harmonic)
MORVA_IDENTIFIED_READER(CarouselReading, carouselSnapshot, carousel)

#undef MORVA_PLAIN_READER
#undef MORVA_IDENTIFIED_READER

CarouselReading RackEngine::carouselReading(std::uint32_t moduleId) const noexcept
{
    // Turns an empty snapshot into a default reading. A caller that must tell the two apart needs
    // carouselSnapshot.
    return carouselSnapshot(moduleId).value_or(CarouselReading {});
}

std::optional<ScopeFrame> RackEngine::scopeFrame(std::uint32_t moduleId) const noexcept
{
    // The lookup runs even for id 0, but its result is used only after both tests. Unlike the
    // record readers above, a failed lookup gives an empty optional here, not a default frame.
    const std::size_t s = publishedSlot(moduleId);
    if (moduleId == 0 || s >= rackSlotCount)
        return std::nullopt;
    return scopes_[s].read(moduleId);
}

} // namespace kelto::morva
