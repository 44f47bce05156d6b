// Cost of the default patch's types (MORVA VCO, CASCADE VCF, ORBIT LFO, CONTOUR, CURVE VCA, QUAD MIX,
// MAIN OUTPUT) at 1 and 16 channels, fed by the per-module benchmark sources; ns per module-sample and
// per voice-sample, so that the cost of one more voice shows.
#include "ModuleBenchSupport.h"

namespace
{

using namespace kelto::morva;

void voiceType(benchmark::State& state, ModuleType type, int channels)
{
    bench::timeModuleSample(state, type, channels, bench::buildFedByKind);
    state.counters["ns_per_voice_sample"] = state.counters["ns_per_module_sample"] / channels;
}

const int registered = [] {
    for (ModuleType type : { ModuleType::vco, ModuleType::vcf, ModuleType::lfo, ModuleType::adsr, ModuleType::vca,
                             ModuleType::mixer, ModuleType::audioOutput })
        for (int channels : { 1, 16 })
        {
            const std::string name = std::string(moduleSpec(type).id) + "/" + std::to_string(channels) + "ch";
            benchmark::RegisterBenchmark(name.c_str(), voiceType, type, channels)->MinTime(0.2);
        }
    return 0;
}();

} // namespace
