// MEMORY TERRACE: one sample of the memory, then its cells, read head and wrap pulse to the outputs.
#include "modules/memory/MemoryTerraceModule.h"

#include "engine/ModuleReadings.h"
#include "engine/RackEngine.h"

#include <algorithm>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
enum TerraceIn { tSignal = 0, tClock, tReset, tReadCv, tFreeze, tClear };
// Cell outputs take ports 0 to 7, counted up from tCellA, so the read output cannot start below 8
// without being hit by the cell loop.
enum TerraceOut { tCellA = 0, tRead = 8, tWrap = 9 };
} // namespace

// Advances the state first, then publishes what that step left in it, so the outputs, display and
// reading all describe the same sample.
void processMemoryTerrace(ModuleContext& x) noexcept
{
    MemoryTerraceState& state = x.slot.state<MemoryTerraceState>();
    const PolySignal& signal = x.in[tSignal];
    // Only the signal is passed with all its channels; clock, reset, read CV, freeze and clear act
    // from channel 0 alone.
    state.next(signal.values, signal.channelCount, x.input(tClock, 0), x.input(tReset, 0), x.input(tReadCv, 0),
               x.input(tFreeze, 0), x.input(tClear, 0), x.slot.parameters, x.engine.sampleRate(),
               x.engine.derivedConstants().pulse5ms);

    for (std::size_t cell = 0; cell < 8; ++cell)
    {
        const MemoryTerraceCell& stored = state.cells[cell];
        PolySignal& out = x.out[tCellA + cell];
        // A cell holding 0 channels still gives a one-channel output, and the upper bound keeps
        // the count within the value array.
        const std::size_t count = std::clamp<std::size_t>(stored.channels, 1, polyChannelCount);
        out.channelCount = static_cast<std::uint8_t>(count);
        out.values = stored.values; // 0 past the cell's channels
    }
    PolySignal& read = x.out[tRead];
    read.channelCount = static_cast<std::uint8_t>(std::clamp<std::size_t>(state.readChannels, 1, polyChannelCount));
    read.values = state.readOut; // 0 past the read channels
    // Only channel 0 is written; the channel count of this port is left as it was.
    x.out[tWrap].values[0] = state.wrapOut;

    // The display follows the first channel of a polyphonic read.
    x.engine.setDisplayValue(x.slotIndex, state.readOut[0]);
    x.slot.reading<MemoryTerraceReading>() = state.reading;
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
