// Builds one example patch in code: modules by type at the next free place of a row, parameters and
// ports by their catalog ids. An id the type lacks throws std::invalid_argument naming it, so a
// catalog change that breaks an example stops the generator instead of writing a wrong patch.
#pragma once

#include "plugin/patch/PatchSnapshot.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelto::morva::examples
{

// Rack Controls an example binds at most: 1 up to this.
inline constexpr std::size_t exampleControlLimit = 8;

class PatchBuilder
{
public:
    // Adds a module with the catalog's default values after the last module of the row; its id.
    std::uint32_t add(ModuleType type, int row);
    void set(std::uint32_t module, std::string_view parameterId, float value);
    // Sets each parameter in turn, by id.
    void set(std::uint32_t module, std::initializer_list<std::pair<std::string_view, float>> values);
    void connect(std::uint32_t from, std::string_view output, std::uint32_t to, std::string_view input);
    // Gives a sample player's slot a saved sample reference.
    void setSample(std::uint32_t module, std::uint8_t slot, SampleAssetReference reference);

    // Binds the next Rack Control (1, 2, ...) to a parameter; the description calls it name. At
    // finish the control takes the knob's position and the knob the raw value of that position, so
    // that loading the patch moves no knob.
    void control(std::uint32_t module, std::string_view parameterId, std::string_view name);

    // Index of a parameter of the module's type, by id.
    std::uint8_t parameterIndex(std::uint32_t module, std::string_view parameterId) const;
    ModuleType typeOf(std::uint32_t module) const;

    PatchWorkshopState& workshop() noexcept { return patch_.workshop; }

    // The patch with its guide, the rack sized to hold every row; next ids follow the last ones. The
    // route ends with the sentence naming the Rack Controls.
    PatchSnapshot finish(std::string_view title, std::string_view route, std::string_view tip);

private:
    struct NamedControl
    {
        std::uint32_t module;
        std::uint8_t parameter;
        std::string name;
    };

    ModulePlacement& module(std::uint32_t id);
    const ModulePlacement& module(std::uint32_t id) const;
    void bindControls();
    std::string controlsSentence() const;

    PatchSnapshot patch_;
    std::vector<NamedControl> controls_;
};

} // namespace kelto::morva::examples
