// Blocks with more MIDI than the engine takes: the notes among a flood of controllers still play and
// end, each controller's last value wins at its own sample, and the block allocates nothing.
#include "plugin/MorvaProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

using namespace kelto::morva;

namespace
{
// 10,000 messages over 1024 samples put about ten on each sample, so many events share an offset
// and their order within a sample counts too.
constexpr int floodBlock = 1024;
constexpr int floodControllers = 10000;
// Sustain (64) is left out on purpose: it is sent only through the `notes` messages, so each
// change of it can be checked one by one.
constexpr int controllerNumbers[] = { 1, 2, 7, 11, 20, 21, 74 };
constexpr std::uint8_t sustain = 64;

struct LastValue
{
    int value = 0;
    int sample = 0;
};

// (kind, channel, number, sample) of an event the engine must get.
using Kept = std::tuple<int, int, int, int>;

// Leaves the value out: for notes and sustain the tests compare kind, place and order.
Kept keptOf(const RackMidiEvent& e) { return { e.kind, e.channel, e.number, e.sampleOffset }; }

// True for the events of which only the last value has to arrive. Sustain is a controller too, but
// counts with the notes because none of its changes may be lost.
bool isValue(const RackMidiEvent& e)
{
    const auto kind = static_cast<RackMidiEventKind>(e.kind);
    return (kind == RackMidiEventKind::ControlChange && e.number != sustain) || kind == RackMidiEventKind::PitchBend;
}

// 10,000 controller messages over 16 channels and the controllers above, a pitch bend every 100th,
// and `notes` (message index, note or sustain message) among them.
struct Flood
{
    juce::MidiBuffer midi;
    std::vector<Kept> notes;                         // in their order
    std::map<std::pair<int, int>, LastValue> lastOf; // (channel 0..15, controller)
    std::map<int, int> lastOfController;             // over all channels: the engine's view
    int lastBend = 8192;

    explicit Flood(const std::vector<std::pair<int, juce::MidiMessage>>& messages)
    {
        std::size_t next = 0;
        for (int i = 0; i < floodControllers; ++i)
        {
            // Integer division keeps the samples in order and inside the block: message 700 falls
            // on sample 71 and message 9999 on 1023.
            const int sample = i * floodBlock / floodControllers;
            for (; next < messages.size() && messages[next].first == i; ++next)
            {
                const juce::MidiMessage& m = messages[next].second;
                midi.addEvent(m, sample);
                const RackMidiEventKind kind = m.isNoteOn()    ? RackMidiEventKind::NoteOn
                                               : m.isNoteOff() ? RackMidiEventKind::NoteOff
                                                               : RackMidiEventKind::ControlChange;
                // Recorded in the same order as added to the buffer, with the channel counted from
                // 0 as in RackMidiEvent, while JUCE counts from 1.
                notes.push_back({ static_cast<int>(kind), m.getChannel() - 1,
                                  m.isController() ? m.getControllerNumber() : m.getNoteNumber(), sample });
            }
            // The channel changes with each message and the controller after every 16, so the 7 *
            // 16 = 112 pairs come round every 112 messages. Message 115 is channel 3, controller
            // 1, value (115 * 37 + 3) % 128 = 34.
            const int channel = i % 16;
            const int controller = controllerNumbers[static_cast<std::size_t>(i / 16) % std::size(controllerNumbers)];
            const int value = (i * 37 + channel) % 128;
            midi.addEvent(juce::MidiMessage::controllerEvent(channel + 1, controller, value), sample);
            // Later messages overwrite earlier ones, which leaves the last value and its sample
            // for each pair.
            lastOf[{ channel, controller }] = { value, sample };
            lastOfController[controller] = value;
            // Bends alternate between MIDI channels 1 and 2. The last one, at message 9950, is
            // 9950 * 131 % 16384 = 9114.
            if (i % 100 == 50)
            {
                lastBend = (i * 131) % 16384;
                midi.addEvent(juce::MidiMessage::pitchWheel(1 + (i / 100) % 2, lastBend), sample);
            }
        }
    }
};

// Measures the first channel only, over the whole buffer.
double rms(const juce::AudioBuffer<float>& buffer)
{
    double sum = 0.0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        sum += static_cast<double>(buffer.getSample(0, i)) * buffer.getSample(0, i);
    return std::sqrt(sum / buffer.getNumSamples());
}

// Gathers the notes of the engine's active voices over all channels; as a set it does not show a
// note held twice.
std::set<int> heldNotes(const MorvaProcessor& p)
{
    std::set<int> notes;
    for (const MidiVoice& voice : p.engine->midiState().voices)
        if (voice.active == 1)
            notes.insert(voice.note);
    return notes;
}

// The centre 8192 has 8192 steps below it and 8191 above, so each half has its own divisor and
// both ends reach exactly -1 and 1. A bend of 9114 gives 922 / 8191, about 0.113.
float bendValue(int v) { return static_cast<float>(v - 8192) / (v < 8192 ? 8192.0f : 8191.0f); }

// The engine got every note and sustain message in order, each (channel, controller)'s last value
// once at its own sample, and took each controller's last value.
void expectNotesKeptAndLastValuesWin(const MorvaProcessor& p, const Flood& flood)
{
    std::vector<Kept> notes;
    std::map<std::pair<int, int>, int> seen;
    for (std::size_t i = 0; i < p.lastBlockMidiEventCount(); ++i)
    {
        const RackMidiEvent& e = p.midiEvents[i];
        if (!isValue(e))
        {
            notes.push_back(keptOf(e));
            continue;
        }
        // Pitch bends are passed over here; the last one is checked in the engine's state at the
        // end.
        if (e.kind != static_cast<std::uint8_t>(RackMidiEventKind::ControlChange))
            continue;
        // at() throws for a pair that was never sent, so a wrong channel or number fails the test
        // instead of adding an empty entry.
        const LastValue& last = flood.lastOf.at({ e.channel, e.number });
        EXPECT_FLOAT_EQ(e.value, static_cast<float>(last.value) / 127.0f) << int(e.channel) << "/" << int(e.number);
        EXPECT_EQ(e.sampleOffset, last.sample) << int(e.channel) << "/" << int(e.number);
        ++seen[{ e.channel, e.number }];
    }
    EXPECT_EQ(notes, flood.notes);
    // The number of pairs and the count of one for each together rule out both a lost controller
    // and a repeated one.
    EXPECT_EQ(seen.size(), flood.lastOf.size()) << "every controller on every channel";
    for (const auto& [key, times] : seen)
        EXPECT_EQ(times, 1) << key.first << "/" << key.second;
    const MidiState& state = p.engine->midiState();
    // The engine keeps one value per controller number whatever the channel, so the last message
    // over all channels decides. This holds only if the kept events reach it in their order.
    for (const auto& [controller, value] : flood.lastOfController)
        EXPECT_FLOAT_EQ(state.controllers[static_cast<std::size_t>(controller)], static_cast<float>(value) / 127.0f) << controller;
    EXPECT_FLOAT_EQ(state.pitchBend, bendValue(flood.lastBend));
}
} // namespace

TEST(MorvaProcessorMidiFlood, NotesAmongTenThousandControllersPlayAndReleaseAndLastValuesWin)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, floodBlock);
    juce::AudioBuffer<float> buffer(2, floodBlock);
    const Flood chord({ { 500, juce::MidiMessage::controllerEvent(1, sustain, 127) },
                        { 700, juce::MidiMessage::noteOn(1, 48, 0.8f) },
                        { 2100, juce::MidiMessage::noteOn(3, 55, 0.8f) },
                        { 4000, juce::MidiMessage::noteOn(9, 60, 0.8f) },
                        { 6500, juce::MidiMessage::noteOn(16, 64, 0.8f) },
                        { 5000, juce::MidiMessage::controllerEvent(1, sustain, 0) },
                        { 7000, juce::MidiMessage::controllerEvent(5, sustain, 127) },
                        { 8000, juce::MidiMessage::noteOn(2, 67, 0.8f) },
                        { 9000, juce::MidiMessage::noteOff(2, 67) } });
    // The pedal is still down from the chord when 48 and 55 are let go. It is lifted at message
    // 9997, on another channel, just before the last two note offs, so a lost pedal or note off
    // would leave notes hanging.
    const Flood release({ { 1000, juce::MidiMessage::noteOff(1, 48) },
                          { 3000, juce::MidiMessage::noteOff(3, 55) },
                          { 9997, juce::MidiMessage::controllerEvent(5, sustain, 0) },
                          { 9998, juce::MidiMessage::noteOff(9, 60) },
                          { 9999, juce::MidiMessage::noteOff(16, 64) } });
    juce::MidiBuffer none;
    // Summed over all the blocks played, floods and silent ones alike.
    std::size_t allocations = 0;
    const auto play = [&](const juce::MidiBuffer& midi) {
        juce::MidiBuffer copy = midi; // the block takes a mutable buffer; copied outside the count
        // Cleared before each block, so rms later measures only the block played last.
        buffer.clear();
        const kelto::morva::test::AllocationCounter counter;
        p.processBlock(buffer, copy);
        allocations += counter.allocations();
    };

    play(chord.midi);
    EXPECT_LE(p.lastBlockMidiEventCount(), maxBlockMidiEvents);
    EXPECT_EQ(heldNotes(p), (std::set<int> { 48, 55, 60, 64 })) << "the chord sounds, the short note ended";
    expectNotesKeptAndLastValuesWin(p, chord);
    EXPECT_EQ(p.engine->midiState().sustain, 1.0f);
    // The chord is measured in a block of its own after the flood, where its notes sound from the
    // first sample.
    play(none);
    EXPECT_GT(rms(buffer), 0.01) << "the chord is heard";

    play(release.midi);
    EXPECT_TRUE(heldNotes(p).empty()) << "every note released";
    expectNotesKeptAndLastValuesWin(p, release);
    EXPECT_EQ(p.engine->midiState().sustain, 0.0f);
    // 100 blocks of 1024 samples at 48 kHz are about 2.1 seconds, time for the release to die
    // away; only the last block is measured.
    for (int block = 0; block < 100; ++block)
        play(none);
    EXPECT_LT(rms(buffer), 1e-4) << "silent after the release";
    EXPECT_EQ(allocations, 0u);
}

TEST(MorvaProcessorMidiFlood, FloodOfAnEmptyBlockKeepsItsNoteForTheNextBlockAfterThePanic)
{
    MorvaProcessor p;
    p.prepareToPlay(48000.0, 64);
    // 1000 values of one controller with a note at message 600, more than a block of 64 samples
    // has places for. The note falls on sample 600 * 64 / 1000 = 38, the last controller value,
    // 999 % 128 = 103, on sample 63.
    const auto controllers = [](int controller, int note) {
        juce::MidiBuffer midi;
        for (int i = 0; i < 1000; ++i)
        {
            if (i == 600)
                midi.addEvent(juce::MidiMessage::noteOn(1, note, 0.8f), i * 64 / 1000);
            midi.addEvent(juce::MidiMessage::controllerEvent(1, controller, i % 128), i * 64 / 1000);
        }
        return midi;
    };
    // A block without samples gives the engine no events, but its MIDI must not be lost: the note
    // and the last controller value wait for the next block.
    juce::AudioBuffer<float> empty(2, 0);
    juce::MidiBuffer first = controllers(1, 60);
    p.processBlock(empty, first);
    EXPECT_EQ(p.lastBlockMidiEventCount(), 0u);

    // Asks for the panic before the next block, so that block has to place it, the waiting events
    // and its own flood in the right order.
    p.resetRequested.store(true);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer second = controllers(2, 62);
    p.processBlock(buffer, second);
    using K = RackMidiEventKind;
    // The panic comes first; after it the waiting note and controller value, both moved to sample
    // 0 as their own block is over; then the new block's note and last value at their own samples.
    // A panic placed after the waiting note would silence it.
    const std::vector<std::tuple<K, int, float, int>> expected = {
        { K::AllNotesOff, 0, 0.0f, 0 },        { K::NoteOn, 60, 0.8f, 0 },
        { K::ControlChange, 1, 999 % 128 / 127.0f, 0 }, { K::NoteOn, 62, 0.8f, 600 * 64 / 1000 },
        { K::ControlChange, 2, 999 % 128 / 127.0f, 999 * 64 / 1000 },
    };
    // Stops the test on a wrong count, since the loop reads midiEvents by the index of the
    // expected list.
    ASSERT_EQ(p.lastBlockMidiEventCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [kind, number, value, sample] = expected[i];
        const RackMidiEvent& e = p.midiEvents[i];
        EXPECT_EQ(e.kind, static_cast<std::uint8_t>(kind)) << i;
        EXPECT_EQ(e.number, number) << i;
        // The velocity 0.8 passes through MIDI's 7 bits, so it comes back only to within one step
        // of 1/127.
        EXPECT_NEAR(e.value, value, 1.0f / 127.0f) << i;
        EXPECT_EQ(e.sampleOffset, sample) << i;
    }
    EXPECT_EQ(heldNotes(p), (std::set<int> { 60, 62 })) << "the held note plays after the panic";
}
