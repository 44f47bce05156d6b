// GRAIN CITADEL pool: 2 slots, each a grain-field adapter behind a performance front end
// (gains and VCAs, click-free mutes, hold, trigger, nine modulated controls with AUX and
// random fall-backs) with four audio banks per slot. Publishes a status record per block and
// the banks for the message thread, both sequence-counted.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelto::morva
{

// Requests a slot accepts (request bit = 1 << action).
enum class GrainCitadelAction : std::uint32_t
{
    trigger = 0,
    save = 1,
    reload = 2,
    saveArm = 3,
};

// Inputs of one host sample, channel 0 of each input, volts, unscaled.
struct GrainCitadelInputs
{
    float left = 0.0f;
    float right = 0.0f;
    float inVca = 0.0f;
    float outVca = 0.0f;
    float hold = 0.0f;
    float trigger = 0.0f;
    float vOct = 0.0f;
    float aux = 0.0f;
    std::uint8_t rightPatched = 0;
    std::uint8_t auxPatched = 0;
    std::array<float, 9> cv{};          // POSI, SIZE, PITCH, DENS, SHAPE, FDBK, PAN, MIX, SPACE
    std::array<std::uint8_t, 9> patched{};
};
static_assert(offsetof(GrainCitadelInputs, rightPatched) == 8 * sizeof(float), "eight voltages, then the two flags");

// Result of one host sample.
struct GrainCitadelOutput
{
    float left = 0.0f;  // volts
    float right = 0.0f; // volts
    std::uint8_t bankLoaded = 0;  // 1 when this call loaded a bank
    std::uint32_t loadedMode = 0; // 0..3
    std::uint32_t loadedTime = 0; // 0..3
};

// Status of a module as the message thread reads it.
struct GrainCitadelReading
{
    std::array<float, 20> values{}; // modulated controls, random, gains, levels, peaks, fill, rate
    std::array<std::uint8_t, 9> cvSource{}; // 0 random, 1 AUX, 2 own jack
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    std::uint8_t mode = 0;
    std::uint8_t time = 0;
    std::uint8_t bank = 0;
    std::uint8_t occupancy = 0; // bit b: bank b holds a record
    std::uint8_t frozen = 0;
    std::uint8_t inputMute = 0;
    std::uint8_t outputMute = 0;
    std::uint8_t random = 0;
    std::uint8_t armed = 0;
    std::uint8_t error = 0;
    std::uint8_t active = 0; // the slot has processed since it was bound
    std::uint8_t valid = 0;  // 1 when a status record could be read
};

// Copy of a slot's four banks, stored by the plug-in processor in the patch.
struct GrainCitadelBankSnapshot
{
    std::array<std::vector<std::uint32_t>, 4> banks;
    std::uint64_t revision = 0;
    std::uint64_t generation = 0;
};

// Largest grain-bank record in words.
inline constexpr std::size_t grainBankCapacityWords = 32768;

// True for an empty span or a well-formed grain-bank record. Pure; any thread.
bool validGrainCitadelBank(std::span<const std::uint32_t> words);

class GrainCitadelPool
{
public:
    static constexpr std::size_t slotCount = 2;
    static constexpr std::size_t parameterCount = 32;

    GrainCitadelPool(); // allocates slots, banks and publications once
    ~GrainCitadelPool();
    GrainCitadelPool(const GrainCitadelPool&) = delete;
    GrainCitadelPool& operator=(const GrainCitadelPool&) = delete;

    // Preparing thread. A non-finite rate counts as 48,000. Re-initialises bound slots (banks emptied).
    void prepare(double sampleRate);
    // Audio thread from here on; none of these allocates or locks.
    void reset();
    bool activate(std::uint32_t moduleId); // false for id 0 or a full pool
    void release(std::uint32_t moduleId);
    GrainCitadelOutput process(std::uint32_t moduleId, const std::array<float, parameterCount>& parameters,
                               const GrainCitadelInputs& inputs);
    void request(std::uint32_t moduleId, GrainCitadelAction action);
    void beginBlock();
    void endBlock();
    // Banks handed over from the patch (null: all empty); invalid banks stay empty.
    void restoreBanks(std::uint32_t moduleId, const std::array<std::vector<std::uint32_t>, 4>* banks,
                      std::uint64_t generation);

    // Message thread: lock-free reads of the publications. banks allocates.
    GrainCitadelReading reading(std::uint32_t moduleId) const;
    std::optional<GrainCitadelBankSnapshot> banks(std::uint32_t moduleId, std::uint64_t generation,
                                                  std::uint64_t lastRevision) const;

    double hostRate() const;
    std::uint32_t smoothingLength() const;
    std::uint32_t slotModuleId(std::size_t slot) const;
    std::size_t boundSlotCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace kelto::morva
