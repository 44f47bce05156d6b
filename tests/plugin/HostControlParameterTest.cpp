/*
 * Checks how the 64 rack controls carry values between the host and the patch. The first tests
 * drive one HostControlParameter with its own slot and counter; the rest go through a whole
 * MorvaProcessor that starts from its default patch. A value written to a slot counts only for the
 * binding generation it was written under, so the tests change values, bindings and generations
 * and then look at the captured patch or the parameters. Values may also be installed from another
 * thread, but the listeners hear of them on the message thread, which is why that test runs the
 * dispatch loop before it counts.
 */
#include "plugin/MorvaProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace kelto::morva;

namespace
{
// The parameter writes through to the slot and the counter, so both must be declared before it:
// members are built in order of declaration and destroyed in reverse. 0.25 is its default value.
struct ParameterFixture : ::testing::Test
{
    HostControlValues values;
    std::atomic<std::uint64_t> counter { 0 };
    HostControlParameter parameter { 0, values.slots[0], counter, 0.25f };
};
} // namespace

TEST_F(ParameterFixture, SetValueClampsIgnoresNonFiniteAndCountsWrites)
{
    // NaN is dropped before anything is stored: neither the slot's word nor the shared counter
    // moves.
    parameter.setValue(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(values.slots[0].word.load(), 0u);
    EXPECT_EQ(counter.load(), 0u);
    parameter.setValue(1.5f);
    EXPECT_EQ(parameter.getValue(), 1.0f);
    parameter.setValue(-0.3f);
    EXPECT_EQ(parameter.getValue(), 0.0f);
    // The upper 32 bits of the word count the writes to this slot, so writing 0.5 twice moves them
    // on by 2 although the value stays the same.
    const std::uint64_t before = values.slots[0].word.load();
    parameter.setValue(0.5f);
    parameter.setValue(0.5f);
    EXPECT_EQ(parameter.getValue(), 0.5f);
    EXPECT_EQ((values.slots[0].word.load() >> 32) - (before >> 32), 2u);
    // Four writes counted: 1.5, -0.3 and 0.5 twice. Clamped values count, the NaN does not.
    EXPECT_EQ(counter.load(), 4u);
    EXPECT_EQ(parameter.getDefaultValue(), 0.25f);
}

TEST_F(ParameterFixture, TextsHaveTwoDecimalsAndReadBackAsHundredths)
{
    // The length limits the characters, so "50.00" in 2 characters is "50" and in none is empty.
    // Values are clamped first, so 2.0 reads 100.00; infinity reads 0.00, and 0.12345 is rounded
    // to 12.35.
    const struct
    {
        float value;
        int length;
        const char* text;
    } texts[] = { { 0.5f, 10, "50.00" }, { 0.5f, 2, "50" }, { 2.0f, 10, "100.00" }, { 0.5f, 0, "" },
                  { -1.0f, 10, "0.00" }, { std::numeric_limits<float>::infinity(), 10, "0.00" }, { 0.12345f, 10, "12.35" } };
    for (const auto& t : texts)
        EXPECT_EQ(parameter.getText(t.value, t.length), juce::String(t.text)) << t.value << " " << t.length;

    // Texts are percentages: 42 reads as 0.42, 250 and -5 are clamped to 1 and 0, and a text
    // without a number reads as 0. Spaces around the number and a trailing percent sign do not
    // matter.
    const struct
    {
        const char* text;
        float value;
    } reads[] = { { "42", 0.42f }, { "250", 1.0f }, { "-5", 0.0f }, { "abc", 0.0f }, { "  12.5 %", 0.125f } };
    for (const auto& r : reads)
        EXPECT_NEAR(parameter.getValueForText(r.text), r.value, 1e-6f) << r.text;
}

TEST(HostControlParameters, SixtyFourRackControlsWithIdsNamesAndLabels)
{
    MorvaProcessor processor;
    const auto& parameters = processor.getParameters();
    ASSERT_EQ(parameters.size(), 64);
    for (int i = 0; i < 64; ++i)
    {
        auto* p = dynamic_cast<HostControlParameter*>(parameters[i]);
        ASSERT_NE(p, nullptr);
        // IDs and names count from 01 while the index counts from 0, so index 0 is "01" and index
        // 63 is "64".
        const juce::String digits = juce::String(i + 1).paddedLeft('0', 2);
        EXPECT_EQ(p->getParameterID(), "morva.control." + digits);
        EXPECT_EQ(p->getName(100), "Rack Control " + digits);
        EXPECT_EQ(p->getLabel(), "%");
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_EQ(p->getParameterIndex(), i);
    }
    EXPECT_EQ(processor.hostParameters[0]->getParameterID(), "morva.control.01");
    EXPECT_EQ(parameters[63]->getName(100), "Rack Control 64");
}

TEST(HostControlParameters, FreshProcessorReportsDefaultPatchBindings)
{
    MorvaProcessor processor;
    // The default patch binds the first four slots; the others rest at 0. Current and default
    // value must agree, so a reset to default in the host gives back the patch's own setting.
    const float expected[] = { 0.5f, 0.6514142f, 0.0f, 0.5333333f };
    for (std::size_t slot = 0; slot < 64; ++slot)
    {
        const float want = slot < 4 ? expected[slot] : 0.0f;
        EXPECT_NEAR(processor.hostParameters[slot]->getValue(), want, 1e-6f) << slot;
        EXPECT_NEAR(processor.hostParameters[slot]->getDefaultValue(), want, 1e-6f) << slot;
        // Bound or not, every slot of a fresh processor stands at generation 2, and the snapshot
        // has to carry the same number for its values to match.
        EXPECT_EQ(processor.hostControlValues.slots[slot].generation.load(), 2u) << slot;
    }
    EXPECT_EQ(processor.model.snapshot().hostControls[1].generation, 2u);
}

TEST(HostControlParameters, HostValueReachesCapturedPatchOnlyUnderItsBinding)
{
    MorvaProcessor processor;
    processor.hostParameters[1]->setValue(1.0f); // VCF cutoff
    PatchSnapshot captured = processor.captureHostControls().patch;
    // The control's top value becomes the cutoff's maximum in the module, and the binding carries
    // the raw 1.0 along with it.
    EXPECT_EQ(captured.modules[2].parameters[0], 20000.0f);
    EXPECT_EQ(captured.hostControls[1].value, 1.0f);

    // A value written before a binding change does not count for the new binding.
    processor.hostControlValues.slots[1].generation.fetch_add(1);
    // The slot still holds 1.0, but its generation has moved on, so the capture falls back to the
    // patch's own cutoff of 1800. Its control value 0.6514142 matches a logarithmic range from 20
    // to 20000: log(90) / log(1000).
    captured = processor.captureHostControls().patch;
    EXPECT_NEAR(captured.modules[2].parameters[0], 1800.0f, 0.01f);
    EXPECT_NEAR(captured.hostControls[1].value, 0.6514142f, 1e-6f);
}

TEST(HostControlParameters, LookupPrefersBindingThenMacroSlot)
{
    MorvaProcessor processor;
    PatchSnapshot s = processor.model.snapshot();
    PerformanceTarget t;
    t.module = 4;
    t.type = ModuleType::vca;
    t.parameter = 0;
    s.workshop.macros[2].targets = { t };
    s.hostControls[2] = HostControlBinding {}; // free VCA gain so the macro may take it
    processor.applyPatchSnapshot(s, GraphUpdateKind::edit, false);
    // The first argument is a module id, not a position in modules: the cutoff at modules[2] above
    // is module 3 here. With the gain's own binding freed, the lookup finds macro 2, which answers
    // as slot 58.
    EXPECT_EQ(processor.hostControlFor(4, 0), std::optional<std::size_t>(58));
    EXPECT_EQ(processor.hostControlFor(3, 0), std::optional<std::size_t>(1));
    // Neither module 0 nor a parameter that nothing controls has a slot.
    EXPECT_EQ(processor.hostControlFor(0, 0), std::nullopt);
    EXPECT_EQ(processor.hostControlFor(3, 5), std::nullopt);
}

TEST(HostControlParameters, ClearingKeepsTheAutomatedValue)
{
    MorvaProcessor processor;
    processor.hostParameters[3]->setValue(1.0f); // output level to its maximum
    EXPECT_TRUE(processor.clearHostControlInternal(3));
    const PatchSnapshot s = processor.model.snapshot();
    // Module 0 marks the slot as unbound, yet it stays reserved. The automated level of 1.5 has
    // moved into the patch, so clearing the control does not make the sound jump back.
    EXPECT_EQ(s.hostControls[3].module, 0u);
    EXPECT_TRUE(s.hostControls[3].reserved);
    EXPECT_EQ(s.modules[4].parameters[0], 1.5f);
    // A slot that is already clear and one past the last, 63, both return false.
    EXPECT_FALSE(processor.clearHostControlInternal(3));
    EXPECT_FALSE(processor.clearHostControlInternal(64));
}

TEST(HostControlParameters, InstalledPatchValuesReachParametersAndHost)
{
    MorvaProcessor processor;
    struct Listener : juce::AudioProcessorListener
    {
        int changes = 0;
        int gestures = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
    } listener;
    processor.addListener(&listener);
    PatchSnapshot s = processor.model.snapshot();
    s.hostControls[3].value = 1.0f;
    processor.applyPatchSnapshot(s, GraphUpdateKind::fullReplacement, false);
    EXPECT_EQ(processor.hostParameters[3]->getValue(), 1.0f);
    EXPECT_EQ(processor.model.snapshot().modules[4].parameters[0], 1.5f);
    // One value differs, so the host hears one change, not 64, and no gesture, since nobody moved
    // a control.
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(listener.gestures, 0);
    // The listener is destroyed before the processor, so it must be removed while it still exists.
    processor.removeListener(&listener);
}

TEST(HostControlParameters, ValuesInstalledOffTheMessageThreadReachHostOnIt)
{
    MorvaProcessor processor;
    struct Listener : juce::AudioProcessorListener
    {
        // Atomic because the callback may run on the state thread if the handover ever breaks,
        // which is just what the test looks for.
        std::atomic<int> changes { 0 };
        std::atomic<bool> offMessageThread { false };
        void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override
        {
            ++changes;
            if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
                offMessageThread = true;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } listener;
    processor.addListener(&listener);
    PatchSnapshot s = processor.model.snapshot();
    s.hostControls[0].value = 0.75f;
    s.hostControls[1].value = 0.25f;
    std::thread stateThread([&] { processor.applyPatchSnapshot(s, GraphUpdateKind::fullReplacement, false); });
    stateThread.join();
    // The values are installed by now, but telling the host is left to the message thread.
    EXPECT_EQ(listener.changes.load(), 0);
    EXPECT_TRUE(processor.endHostGesturesRequested.load()) << "gestures are ended on the message thread";
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    // One call for each of the two changed slots.
    EXPECT_EQ(listener.changes.load(), 2);
    EXPECT_FALSE(listener.offMessageThread.load());
    EXPECT_EQ(processor.hostParameters[0]->getValue(), 0.75f);
    processor.removeListener(&listener);
}
