// RackEngine::processModule: one sample of one module, dispatched on the slot's type. Each family
// adds its cases here; a type without processing leaves its outputs as the block loop cleared them.
#include "engine/RackEngine.h"
#include "modules/ModuleContext.h"
#include "modules/core/FrameModules.h"
#include "modules/core/VoiceModules.h"

namespace kelto::morva
{

void RackEngine::processModule(std::size_t slotIndex, const PortSignals& inputs, PortSignals& outputs) noexcept
{
    ModuleSlot& moduleSlot = slots_[slotIndex];
    ModuleContext context { *this, moduleSlot, slotIndex, inputs, outputs };
    switch (moduleSlot.type)
    {
        case ModuleType::midiCv: processMidiPolyCv(context); break;
        case ModuleType::vco: processMorvaVco(context); break;
        case ModuleType::vcf: processCascadeVcf(context); break;
        case ModuleType::vca: processCurveVca(context); break;
        case ModuleType::lfo: processOrbitLfo(context); break;
        case ModuleType::mixer: processQuadMix(context); break;
        case ModuleType::adsr: processContour(context); break;
        case ModuleType::audioOutput: processMainOutput(context); break;
        case ModuleType::noise: processNoiseLab(context); break;
        case ModuleType::attenuverter: processPolarizer(context); break;
        case ModuleType::multiple: processMultiple(context); break;
        default: break;
    }
}

} // namespace kelto::morva
