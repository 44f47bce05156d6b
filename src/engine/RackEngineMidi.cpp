// MIDI events: note voices with stealing, controllers, MIDI clock and transport; live note recording
// into MATRIX SEQUENCER banks and the recorded-note ring to the message thread.
#include "engine/RackEngine.h"
#include "modules/sequencer/MatrixOrder.h"
#include "modules/shared/SequencerScale.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{

namespace
{

// Turns timestamped MIDI events into the engine's performance state: note voices, controller
// values, clock tick and transport flags, which handleMidi updates one event at a time. Note-ons
// also write steps into the banks of recording sequencers; the matching note-off finds the
// held-note entry and fills in the gate length. Each such edit is also queued as a whole step for
// the consumer of recordedEvents_. The code does not lock: the hand-over rests on rings that
// report failure when full. A separate grain recall ring at the end follows the same pattern with
// its own atomic indices.
float finiteOr0(float v) noexcept
{
    return std::isfinite(v) ? v : 0.0f;
}

constexpr std::size_t sequencerSourceParameter = 0; // MATRIX SEQUENCER `source`

} // namespace

// Bends a 0..1 ramp with a power curve, positive curves starting slowly and negative ones quickly.
// At x = 0.5, curve 1 gives 0.5^3 = 0.125 and curve -1 gives the mirrored 1 - 0.5^3 = 0.875;
// curves within 0.001 of zero stay linear.
float RackEngine::shapeEnvelope(float x, float curve) noexcept
{
    x = std::clamp(x, 0.0f, 1.0f);
    if (x == 0.0f || x == 1.0f)
        return x == 0.0f ? 0.0f : 1.0f; // every curve keeps the ends; no power call there
    if (curve > 0.001f)
        return std::pow(x, 1.0f + 2.0f * curve);
    if (curve < -0.001f)
        return 1.0f - std::pow(1.0f - x, 1.0f - 2.0f * curve);
    return x;
}

// Called from the sample loop for each event due, before that sample's slots run, so the order of
// events on one sample decides the result. The four pulse flags set here are cleared by process
// before it hands over a sample's events.
void RackEngine::handleMidi(const RackMidiEvent& event) noexcept
{
    switch (static_cast<RackMidiEventKind>(event.kind))
    {
        case RackMidiEventKind::NoteOn:
        {
            if (event.number > 127)
                return; // notes index 128-entry tables
            std::size_t voice = midiVoiceCount;
            // The lowest-numbered free voice wins. A note already sounding is not looked for, so a
            // repeated note-on takes a second voice, and a single note-off later releases both.
            for (std::size_t v = 0; v < midiVoiceCount; ++v)
                if (midi_.voices[v].active != 1)
                {
                    voice = v;
                    break;
                }
            if (voice == midiVoiceCount)
            {
                std::size_t c = static_cast<std::size_t>(midi_.stealCounter % midiVoiceCount);
                ++midi_.stealCounter;
                // Stealing takes the lowest serial, which is the oldest note-on. The comparison is
                // strict, so the rotating start from stealCounter matters only between equal
                // serials.
                for (std::size_t v = 0; v < midiVoiceCount; ++v)
                    if (midi_.voices[v].serial < midi_.voices[c].serial)
                        c = v;
                voice = c;
            }
            ++midi_.noteSerial;
            MidiVoice& v = midi_.voices[voice];
            v.active = 1;
            v.note = event.number;
            // finiteOr0 has to come before the clamp, because std::clamp hands a NaN back
            // unchanged. An infinite value also becomes 0, not 1.
            v.velocity = std::clamp(finiteOr0(event.value), 0.0f, 1.0f);
            v.serial = midi_.noteSerial;
            recordMidiNote(event);
            break;
        }
        case RackMidiEventKind::NoteOff:
            if (event.number > 127)
                return;
            finishRecordedMidiNote(event.number);
            // Voices are matched by note number, so the note-off of a stolen note changes no voice
            // unless that number sounds elsewhere. The sustain value is not consulted here.
            for (auto& v : midi_.voices)
                if (v.active == 1 && v.note == event.number)
                    v.active = 0;
            break;
        case RackMidiEventKind::AllNotesOff:
            // From controller 120 or 123 (the panic's own event has number 0): learning sees it, to
            // say why it is not learned.
            if (event.number != 0)
                midiLearn_.saw(seenControllerOf(event));
            midi_.sustain = 0.0f;
            // Walks all 128 numbers so that notes still being recorded get a gate length now;
            // their own note-offs may not follow.
            for (int n = 0; n < 128; ++n)
                finishRecordedMidiNote(static_cast<std::uint8_t>(n));
            for (auto& v : midi_.voices)
                v.active = 0;
            break;
        case RackMidiEventKind::SongPosition:
            // A song position unit is a sixteenth note, or 6 MIDI clocks: position 4 gives tick
            // 24, one quarter note in.
            midi_.tick = static_cast<std::uint64_t>(event.songPosition) * 6;
            midi_.positionValid = 1;
            break;
        case RackMidiEventKind::Clock:
        {
            midi_.clockPulse = 1;
            const std::uint64_t n = midi_.samplesSinceClock;
            // The first clock has no predecessor to measure from, and an interval below 2 samples
            // is ignored, so bunched clocks do not pull the period towards zero.
            if (midi_.clockSeen == 1 && n >= 2)
            {
                const double old = midi_.clockPeriod;
                const auto interval = static_cast<double>(n);
                // Small changes are smoothed, large ones taken at once so that a tempo jump or a
                // pause does not linger. With an old period of 1000, an interval of 1100 gives 750
                // + 275 = 1025, while 2500 replaces the period outright.
                if (old <= 0.0 || interval < 0.5 * old || interval > 2.0 * old)
                    midi_.clockPeriod = interval;
                else
                    midi_.clockPeriod = 0.75 * old + 0.25 * interval;
            }
            midi_.clockSeen = 1;
            midi_.samplesSinceClock = 0;
            if (midi_.running == 1)
            {
                // Start leaves the position invalid, so the first clock after it lands on tick 0
                // instead of 1. Later clocks count up from there.
                if (midi_.positionValid != 1)
                {
                    midi_.tick = 0;
                    midi_.positionValid = 1;
                }
                else
                {
                    ++midi_.tick;
                }
            }
            break;
        }
        case RackMidiEventKind::Start:
            midi_.running = 1;
            midi_.startPulse = 1;
            midi_.positionValid = 0;
            midi_.tick = 0;
            // Sequencers keep their own tick and phase, so Start has to rewind them too. Continue
            // leaves both, and the clock tick, where they were.
            for (auto& slot : slots_)
                if (slot.active == 1 && slot.type == ModuleType::matrixSequencer)
                {
                    slot.sequencerTick = 0;
                    slot.sequencerTickPhase = 0.0;
                }
            break;
        case RackMidiEventKind::Continue:
            midi_.running = 1;
            midi_.continuePulse = 1;
            break;
        case RackMidiEventKind::Stop:
            midi_.running = 0;
            midi_.stopPulse = 1;
            break;
        case RackMidiEventKind::PitchBend:
            midi_.pitchBend = std::clamp(finiteOr0(event.value), -1.0f, 1.0f);
            break;
        case RackMidiEventKind::ControlChange:
        {
            const float v = std::clamp(finiteOr0(event.value), 0.0f, 1.0f);
            // Bounds the table index only; the switch below still compares the number as received.
            const std::uint8_t c = std::min<std::uint8_t>(event.number, 127);
            midi_.controllers[c] = v;
            midi_.lastController = c;
            midi_.lastControllerValue = v;
            switch (event.number)
            {
                case 1: midi_.modWheel = v; break;
                case 2: midi_.breath = v; break;
                case 11: midi_.expression = v; break;
                case 64: midi_.sustain = v; break;
                default: break;
            }
            // Learning sees the channel-mode controllers too, to say why they are not learned.
            const SeenController seen = seenControllerOf(event);
            midiLearn_.saw(seen);
            // Runs after the controller state above is stored. Without bindings the learned table
            // is not searched.
            if (learnableController(event.number) && midiLearn_.hasBindings())
                applyLearnedController(seen);
            break;
        }
        case RackMidiEventKind::ChannelPressure:
            midi_.channelPressure = std::clamp(finiteOr0(event.value), 0.0f, 1.0f);
            break;
        default: break; // unknown kinds are ignored
    }
}

namespace
{

// The step of `track` under the position q, as the track's playback order gives it; a window whose
// steps are all skipped is walked as if none were.
std::uint8_t recordStep(const SequencerTrackSettings& settings, const std::array<SequencerStep, 16>& steps,
                        std::uint64_t q, std::uint32_t moduleId, std::uint32_t track) noexcept
{
    // Skipped steps are left out of the playback order, so the same position q can name a
    // different step once a skip changes.
    const matrix::PlayableSteps playable(settings, steps);
    if (playable.count() > 0)
        return playable[matrixOrderIndex(settings.direction, q, playable.count(), moduleId, track)];
    // With no playable step there is nothing to index, so the raw window is used, wrapping past
    // the end: in 16 steps, start 14 and order index 3 give step 1.
    const std::size_t length = matrix::boundedCount(settings.length, sequencerStepCount);
    const std::size_t start = std::min<std::size_t>(settings.start, 15);
    return static_cast<std::uint8_t>((start + matrixOrderIndex(settings.direction, q, length, moduleId, track))
                                     % sequencerStepCount);
}

} // namespace

// Writes the note into each active MATRIX SEQUENCER whose source is on and whose bank is
// recording, so one note can land in several banks. The step is the one under the current tick,
// with no rounding forward to a nearer one.
void RackEngine::recordMidiNote(const RackMidiEvent& event) noexcept
{
    if (event.number > 127)
        return;
    for (std::size_t s = 0; s < rackSlotCount; ++s)
    {
        const ModuleSlot& slot = slots_[s];
        // Written as a negated comparison so that a NaN source parameter also counts as off.
        if (slot.active != 1 || slot.type != ModuleType::matrixSequencer
            || !(slot.parameters[sequencerSourceParameter] >= 0.5f) || slot.bankIndex >= engineBankCount
            || bankInUse_[slot.bankIndex] != 1)
            continue;
        SequencerBank& bank = banks_[slot.bankIndex];
        if (bank.recordEnabled != 1)
            continue;
        const std::uint64_t tick = slot.sequencerTick;
        const auto pattern = static_cast<std::uint8_t>(std::min<std::uint8_t>(sequencerChainSelectionForTick(bank, tick).first, 7));
        const std::uint8_t track = std::min<std::uint8_t>(bank.recordTrack, 15);
        SequencerPattern& p = bank.patterns[pattern];
        const SequencerTrackSettings& settings = p.tracks[track];
        // A stored division of 0 counts as 1, which keeps the integer division below defined. At
        // tick 50 with division 6, q is 8.
        const std::uint64_t division = settings.division == 0 ? 1 : settings.division;
        const std::uint64_t q = tick / division;
        const std::uint8_t stepIndex = recordStep(settings, p.steps[track], q, slot.moduleId, track);

        SequencerStep& step = p.steps[track][stepIndex];
        const float velocity = std::clamp(finiteOr0(event.value), 0.0f, 1.0f);
        step.gate = 1;
        // A recorded note must sound, so the step rejoins the playback order if it was skipped.
        step.skip = 0;
        step.note = event.number;
        step.velocity = static_cast<std::uint8_t>(std::lround(velocity * 127.0f));
        // Only bit 0 selects replacing. Otherwise the step keeps its earlier ratchet, probability,
        // timing and other details under the new note and velocity.
        if ((bank.recordReplace & 1) != 0)
        {
            const SequencerStep defaults {};
            step.gateLength = defaults.gateLength;
            step.probability = defaults.probability;
            step.ratchet = defaults.ratchet;
            step.timingOffset = defaults.timingOffset;
            step.condition = defaults.condition;
            step.slide = defaults.slide;
        }
        touchBank(slot.bankIndex);
        (void) pushRecordedSequencerEvent(RecordedSequencerEvent { slot.moduleId, pattern, track, stepIndex, step });
        // Keyed by bank and note, so a second note-on before the note-off overwrites the entry and
        // the earlier step keeps the gate length it had. The start includes the tick's phase,
        // because the length is measured finer than a whole tick.
        heldNotes_[slot.bankIndex][event.number] = HeldRecordedNote {
            1, slot.moduleId, pattern, track, stepIndex, static_cast<double>(tick) + slot.sequencerTickPhase
        };
    }
}

// Closes the held entry for this note in every bank in use. Recording may have been switched off
// meanwhile; the step still gets its length.
void RackEngine::finishRecordedMidiNote(std::uint8_t note) noexcept
{
    if (note > 127)
        return;
    for (std::size_t b = 0; b < engineBankCount; ++b)
    {
        HeldRecordedNote& held = heldNotes_[b][note];
        if (held.active != 1 || bankInUse_[b] != 1)
            continue;
        // The module is looked up by id, since the entry holds no slot. If it is gone, the entry
        // is cleared below without an edit.
        const std::uint32_t s = findModuleSlot(held.moduleId);
        if (s != noSlot && held.pattern <= 7 && held.track <= 15 && held.step <= 15)
        {
            const ModuleSlot& slot = slots_[s];
            SequencerPattern& pattern = banks_[b].patterns[held.pattern];
            const double position = static_cast<double>(slot.sequencerTick) + slot.sequencerTickPhase;
            // The floor covers a note-off on the same position and a Start that rewound the tick
            // while the note was held, which would make the difference negative.
            const double ticks = std::max(position - held.startPosition, 0.01);
            // The gate length is a percentage of the step, and a step lasts `division` ticks.
            const std::uint8_t division = pattern.tracks[held.track].division;
            const double stepTicks = division == 0 ? 1.0 : static_cast<double>(division);
            SequencerStep& step = pattern.steps[held.track][held.step];
            // Three ticks in a division of 6 give 50; nine would give 150 and are held at 100. The
            // lower bound of 1 keeps a very short note from getting a zero gate.
            step.gateLength = static_cast<std::uint8_t>(std::clamp<long>(std::lround(ticks / stepTicks * 100.0), 1, 100));
            touchBank(b);
            (void) pushRecordedSequencerEvent(
                RecordedSequencerEvent { held.moduleId, held.pattern, held.track, held.step, step });
        }
        held = HeldRecordedNote {};
    }
}

// A full ring drops the event but not the bank edit, which is already made. The counter records
// the loss; it orders no other data, so relaxed is enough.
bool RackEngine::pushRecordedSequencerEvent(const RecordedSequencerEvent& event) noexcept
{
    if (recordedEvents_.push(event))
        return true;
    recordedOverflow_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

bool RackEngine::popRecordedSequencerEvent(RecordedSequencerEvent& event) noexcept { return recordedEvents_.pop(event); }

// One thread may push and one may pop. Each index is written by its own side only, which is why
// that side reads it relaxed.
bool RackEngine::pushGrainRecall(const GrainRecall& recall) noexcept
{
    const std::uint64_t write = grainRecallWrite_.load(std::memory_order_relaxed);
    const std::uint64_t next = (write + 1) % grainRecallRingSize;
    // One place stays empty, so that equal indices can only mean an empty ring: a ring of 8 places
    // would hold 7 recalls.
    if (next == grainRecallRead_.load(std::memory_order_acquire))
        return false;
    (*grainRecalls_)[write] = recall;
    // Release publishes the recall written just above; the acquire load in popGrainRecall then
    // sees it complete. Storing the index first would expose a half-written entry.
    grainRecallWrite_.store(next, std::memory_order_release);
    return true;
}

bool RackEngine::popGrainRecall(GrainRecall& recall) noexcept
{
    const std::uint64_t read = grainRecallRead_.load(std::memory_order_relaxed);
    if (read == grainRecallWrite_.load(std::memory_order_acquire))
        return false;
    recall = (*grainRecalls_)[read];
    // Released only after the copy, because moving the read index lets the pusher reuse this
    // place.
    grainRecallRead_.store((read + 1) % grainRecallRingSize, std::memory_order_release);
    return true;
}

} // namespace kelto::morva
