// MATRIX SEQUENCER sample: bank check, channel counts, then the MIDI source or the sequencer source
// (clock in MatrixClock, tracks and lanes in MatrixTracks).
#include "modules/sequencer/MatrixSequencer.h"

#include "engine/RackEngine.h"
#include "modules/sequencer/MatrixClock.h"
#include "modules/sequencer/MatrixTracks.h"

#include <utility>

namespace kelto::morva::inline MORVA_LANE_NAMESPACE
{

namespace
{
void playMidiVoices(ModuleContext& x) noexcept
{
    using namespace matrix;
    const MidiState& midi = x.engine.midiState();
    for (std::size_t v = 0; v < sequencerTrackCount; ++v)
    {
        const MidiVoice& voice = midi.voices[v];
        x.out[outPitch + v].values[0] = (static_cast<float>(voice.note) - 60.0f) / 12.0f;
        x.out[outGate + v].values[0] = voice.active == 1 ? 10.0f : 0.0f;
        x.out[outVelocity].values[v] = voice.velocity * 10.0f;
        x.engine.setSequencerPlayhead(x.slotIndex, v, noStep);
    }
    x.engine.setActiveSequencerPattern(x.slotIndex, noStep);
}
} // namespace

void prepareMatrixSequencer(MatrixSequencerState& state) noexcept
{
    state.previousReset = 0.0f;
}

void processMatrixSequencer(ModuleContext& x) noexcept
{
    using namespace matrix;
    const std::uint8_t bankIndex = x.slot.bankIndex;
    if (bankIndex >= engineBankCount || !x.engine.bankInUse(bankIndex))
        return;

    // Velocity carries one channel per track; every other output keeps the one channel the engine
    // clears it to before the module runs.
    x.out[outVelocity].channelCount = static_cast<std::uint8_t>(sequencerTrackCount);

    MatrixSequencerState& state = x.slot.state<MatrixSequencerState>();
    if (x.parameter(pSource) < 0.5f)
    {
        playMidiVoices(x);
        state.play.playheadsPublished = 0;
        return;
    }
    const SequencerBank& bank = std::as_const(x.engine).bank(bankIndex);
    const MatrixClockResult clock = advanceMatrixClock(x, state, bank);
    playMatrixTracks(x, state, bank, clock);
}

} // namespace kelto::morva::inline MORVA_LANE_NAMESPACE
