#include "faces/FaceComposition.h"

#include <algorithm>
#include <cmath>

namespace kelto::morva
{
namespace
{
using Jacks = std::vector<FaceJack>;

juce::Component* knobOf(const FaceControls& c, int parameter)
{
    for (const auto& k : c.knobs)
        if (k.parameter == parameter)
            return k.component;
    return nullptr;
}

void setKnob(const FaceControls& c, int parameter, juce::Rectangle<int> r)
{
    // Every knob of that parameter (own faces of the effects and GRAIN CITADEL).
    for (const auto& k : c.knobs)
        if (k.parameter == parameter && k.component != nullptr)
            k.component->setBounds(r);
}

int parameterIndex(const FaceControls& c, std::string_view id)
{
    const auto& spec = moduleSpec(static_cast<ModuleType>(c.type));
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        if (spec.parameters[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void setKnobById(const FaceControls& c, std::string_view id, juce::Rectangle<int> r)
{
    const int p = parameterIndex(c, id);
    if (p >= 0)
        setKnob(c, p, r);
}

const FaceJack* jackById(const FaceControls& c, std::string_view id, bool output)
{
    const auto& spec = moduleSpec(static_cast<ModuleType>(c.type));
    for (std::size_t i = 0; i < c.jacks.size() && i < spec.ports.size(); ++i)
        if (spec.ports[i].id == id && c.jacks[i].output == output)
            return &c.jacks[i];
    return nullptr;
}

// (inputs, outputs), each in the panel's jack order.
std::pair<Jacks, Jacks> splitJacksByDirection(const FaceControls& c)
{
    std::pair<Jacks, Jacks> split;
    for (const auto& j : c.jacks)
        (j.output ? split.second : split.first).push_back(j);
    return split;
}

std::vector<juce::Component*> components(const Jacks& jacks)
{
    std::vector<juce::Component*> list;
    for (const auto& j : jacks)
        list.push_back(j.component);
    return list;
}

void setJack(const FaceJack* jack, int x, int y)
{
    if (jack != nullptr && jack->component != nullptr)
        jack->component->setBounds(x, y, 26, 26);
}

float rowWidth(const Jacks& row)
{
    std::vector<juce::String> labels;
    for (const auto& j : row)
        labels.push_back(j.label);
    return naturalRowWidth(labels);
}

} // namespace

void placeKnob(const FaceControls& c, std::size_t index, float fraction, int y, int width, int height)
{
    if (index >= c.knobs.size() || c.knobs[index].component == nullptr)
        return;
    const int x = nearestEven(static_cast<double>(fraction * static_cast<float>(c.width)))
                  - static_cast<int>(std::floor(static_cast<double>(width) / 2.0));
    c.knobs[index].component->setBounds(x, y, width, height);
}

namespace
{
// ---- Fixed per-type layouts ----

void layoutSpectrumFamily(FaceControls& c)
{
    struct Rows
    {
        std::vector<std::string_view> upperIn, lowerIn, lowerOut;
        int needIn, needOut;
    };
    Rows rows;
    switch (c.type)
    {
        case 11: rows = { { "engineCv", "frequencyCv", "harmonicsCv", "timbreCv", "morphCv" }, { "trigger", "levelCv", "pitch" }, { "main", "aux" }, 8, 2 }; break;
        case 12: rows = { { "fm", "structureCv", "brightnessCv", "dampingCv", "positionCv" }, { "strum", "pitch", "audio" }, { "main", "aux" }, 8, 2 }; break;
        case 13: rows = { { "timeCv", "sizeCv", "shapeCv", "pitchCv", "densityCv" }, { "left", "right", "freeze" }, { "left", "right" }, 8, 2 }; break;
        case 14: rows = { { "slopeCv", "smoothCv", "shapeCv", "shiftCv", "levelCv" }, { "trigger", "clock", "pitch" }, { "out1", "out2", "out3", "out4" }, 8, 4 }; break;
        case 16: rows = { { "algorithmCv", "timbreCv", "pitch" }, { "carrier", "modulator" }, { "main", "aux" }, 5, 2 }; break;
        case 17: rows = { { "freeze", "trigger", "positionCv", "sizeCv", "pitchCv", "densityCv" }, { "left", "right" }, { "leftOut", "rightOut" }, 8, 2 }; break;
        default: break;
    }
    const auto [inputs, outputs] = splitJacksByDirection(c);
    if (c.type == 15)
    {
        placeReadablePortRow(inputs, 312, c.width);
        placeReadablePortRow(outputs, 354, c.width);
        return;
    }
    if (static_cast<int>(inputs.size()) < rows.needIn || static_cast<int>(outputs.size()) < rows.needOut)
        return;
    Jacks upper, lower;
    for (auto id : rows.upperIn)
        if (const auto* j = jackById(c, id, false))
            upper.push_back(*j);
    for (auto id : rows.lowerIn)
        if (const auto* j = jackById(c, id, false))
            lower.push_back(*j);
    for (auto id : rows.lowerOut)
        if (const auto* j = jackById(c, id, true))
            lower.push_back(*j);
    placeReadablePortRow(upper, 312, c.width);
    placeReadablePortRow(lower, 354, c.width);
}

void layoutPulseOrchestra(FaceControls& c)
{
    if (c.knobs.size() >= 27)
    {
        setKnobById(c, "tempo", { 18, 70, 112, 84 });
        setKnobById(c, "swing", { 18, 170, 112, 74 });
        setKnobById(c, "clockMode", { 40, 257, 68, 62 });
        const char* letters[] { "A", "B", "C", "D" };
        for (int ch = 0; ch < 4; ++ch)
        {
            const int dx = 194 * ch;
            const char* upper[] { "rate", "phase", "hits" };
            const char* lower[] { "shape", "chance", "rotate" };
            for (int k = 0; k < 3; ++k)
            {
                setKnobById(c, std::string(upper[k]) + letters[ch], { 162 + dx + 61 * k, 90, 56, 78 });
                setKnobById(c, std::string(lower[k]) + letters[ch], { 162 + dx + 61 * k, 205, 56, 78 });
            }
        }
    }
    const char* ins[] { "clock", "reset", "run" };
    for (int k = 0; k < 3; ++k)
        setJack(jackById(c, ins[k], false), 17 + 46 * k, 326);
    const char* outs[] { "a", "b", "c", "d" };
    for (int k = 0; k < 4; ++k)
        setJack(jackById(c, outs[k], true), 251 + 194 * k, 326);
}

void layoutHarmonyGrid(FaceControls& c)
{
    if (c.knobs.size() >= 6)
    {
        setKnobById(c, "root", { 20, 92, 88, 82 });
        const char* ids[] { "transpose", "mode", "glide", "hysteresis", "gateLength" };
        for (int k = 0; k < 5; ++k)
            setKnobById(c, ids[k], { 118 + 88 * k, 104, 76, 70 });
    }
    for (int k = 0; k < static_cast<int>(c.degreeButtons.size()) && k < 12; ++k)
        if (c.degreeButtons[static_cast<std::size_t>(k)] != nullptr)
            c.degreeButtons[static_cast<std::size_t>(k)]->setBounds(28 + 86 * (k % 6), k < 6 ? 201 : 232, 80, 24);
    const char* ins[] { "pitchA", "pitchB", "pitchC", "pitchD", "sample", "transposeCv" };
    for (int k = 0; k < 6; ++k)
        setJack(jackById(c, ins[k], false), 35 + 96 * k, 296);
    const char* outs[] { "quantizedA", "quantizedB", "quantizedC", "quantizedD", "changeA", "changeB", "changeC", "changeD", "chord" };
    for (int k = 0; k < 9; ++k)
        setJack(jackById(c, outs[k], true), 19 + 64 * k, 340);
}

void layoutCrossroads(FaceControls& c)
{
    const char cols[] { 'a', 'b', 'c', 'd' };
    if (c.knobs.size() >= 16)
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                setKnobById(c, std::string(1, cols[col]) + "To" + std::to_string(r + 1), { 82 + 74 * col, 70 + 74 * r, 64, 60 });
    const char* ins[] { "inputA", "inputB", "inputC", "inputD" };
    const char* outs[] { "output1", "output2", "output3", "output4" };
    for (int r = 0; r < 4; ++r)
    {
        setJack(jackById(c, ins[r], false), 15, 87 + 74 * r);
        setJack(jackById(c, outs[r], true), 407, 87 + 74 * r);
    }
}

void layoutStageMix(FaceControls& c)
{
    const char letters[] { 'A', 'B', 'C', 'D' };
    const bool knobs = c.knobs.size() >= 14;
    for (int r = 0; r < 4; ++r)
    {
        const std::string L(1, letters[r]);
        if (knobs)
        {
            setKnobById(c, "level" + L, { 122, 74 + 74 * r, 62, 60 });
            setKnobById(c, "pan" + L, { 196, 74 + 74 * r, 62, 60 });
            setKnobById(c, "send" + L, { 270, 74 + 74 * r, 62, 60 });
            if (r < static_cast<int>(c.muteButtons.size()) && c.muteButtons[static_cast<std::size_t>(r)] != nullptr)
                c.muteButtons[static_cast<std::size_t>(r)]->setBounds(344, 92 + 74 * r, 56, 24);
        }
        setJack(jackById(c, "input" + L, false), 9, 88 + 74 * r);
        setJack(jackById(c, "levelCv" + L, false), 57, 88 + 74 * r);
    }
    if (knobs)
    {
        setKnobById(c, "returnLevel", { 436, 96, 82, 76 });
        setKnobById(c, "masterLevel", { 532, 82, 90, 88 });
    }
    const auto* rl = jackById(c, "returnLeft", false);
    const auto* rr = jackById(c, "returnRight", false);
    if (rl != nullptr && rr != nullptr)
    {
        setJack(rl, 453, 220);
        setJack(rr, 509, 220);
    }
    setJack(jackById(c, "mainLeft", true), 445, 302);
    setJack(jackById(c, "mainRight", true), 509, 302);
    setJack(jackById(c, "send", true), 573, 302);
}

void layoutPathfinder(FaceControls& c)
{
    if (c.flowButton != nullptr)
        c.flowButton->setBounds(20, 92, 124, 28);
    if (c.knobs.size() >= 2)
    {
        setKnobById(c, "length", { 158, 94, 92, 84 });
        setKnobById(c, "direction", { 276, 94, 108, 84 });
    }
    const char* ins[] { "commonInput", "inputA", "inputB", "inputC", "inputD", "clock", "reset", "address" };
    for (int k = 0; k < 8; ++k)
        setJack(jackById(c, ins[k], false), 15 + 56 * k, 296);
    const char* outs[] { "commonOutput", "outputA", "outputB", "outputC", "outputD" };
    for (int k = 0; k < 5; ++k)
        setJack(jackById(c, outs[k], true), 43 + 84 * k, 340);
}

void setIf(juce::Component* comp, juce::Rectangle<int> r)
{
    if (comp != nullptr)
        comp->setBounds(r);
}

void layoutClipCell(FaceControls& c)
{
    if (c.knobs.size() >= 4)
    {
        setKnobById(c, "start", { 24, 176, 88, 78 });
        setKnobById(c, "end", { 128, 176, 88, 78 });
        setKnobById(c, "tune", { 244, 184, 76, 70 });
        setKnobById(c, "level", { 348, 176, 88, 78 });
    }
    setIf(c.loadSampleButton, { 24, 262, 176, 26 });
    setIf(c.loopButton, { 220, 262, 88, 26 });
    setIf(c.reverseButton, { 320, 262, 124, 26 });
    const char* ins[] { "trigger", "pitch", "startCv", "endCv", "levelCv", "direction" };
    for (int k = 0; k < 6; ++k)
        setJack(jackById(c, ins[k], false), 23 + 72 * k, 304);
    const char* outs[] { "left", "right", "endGate" };
    for (int k = 0; k < 3; ++k)
        setJack(jackById(c, outs[k], true), 107 + 120 * k, 350);
}

void layoutSliceHarbor(FaceControls& c)
{
    if (c.knobs.size() >= 5)
    {
        const char* ids[] { "startTrim", "endTrim", "tune", "level", "fade" };
        for (int k = 0; k < 5; ++k)
            setKnobById(c, ids[k], { 20 + 112 * k, 208, 88, 76 });
    }
    setIf(c.loadSampleButton, { 18, 164, 118, 28 });
    for (std::size_t k = 0; k < c.slotButtons.size() && k < 8; ++k)
        setIf(c.slotButtons[k], { 145 + 36 * static_cast<int>(k), 164, 32, 28 });
    setIf(c.loopButton, { 438, 164, 120, 28 });
    const char* ins[] { "trigger", "indexCv", "pitch", "startCv", "endCv", "levelCv", "direction" };
    const int xs[] { 37, 116, 195, 275, 355, 434, 513 };
    for (int k = 0; k < 7; ++k)
        setJack(jackById(c, ins[k], false), xs[k], 306);
    const char* outs[] { "left", "right", "end", "sliceCv" };
    for (int k = 0; k < 4; ++k)
        setJack(jackById(c, outs[k], true), 83 + 128 * k, 354);
}

void layoutHitConstellation(FaceControls& c)
{
    if (c.knobs.size() >= 10)
    {
        setKnobById(c, "tune", { 306, 76, 82, 64 });
        setKnobById(c, "master", { 398, 76, 82, 64 });
        for (int k = 0; k < 8; ++k)
            setKnobById(c, "level" + std::to_string(k + 1), { 13 + 95 * k, 194, 76, 76 });
    }
    for (std::size_t k = 0; k < c.slotButtons.size() && k < 8; ++k)
        setIf(c.slotButtons[k], { 490 + 65 * static_cast<int>(k % 4), k < 4 ? 70 : 105, 59, 28 });
    setIf(c.loadSampleButton, { 306, 145, 443, 27 });
    const auto [inputs, outputs] = splitJacksByDirection(c);
    placeJackRow(components(inputs), 292, 10, c.width - 10);
    placeJackRow(components(outputs), 344, 8, c.width - 8);
}

void layoutBusBranch(FaceControls& c)
{
    const char letters[] { 'A', 'B', 'C', 'D' };
    for (int col = 0; col < 4; ++col)
    {
        const int x = 30 + 77 * col;
        setJack(jackById(c, std::string("input") + letters[col], false), x, 88);
        const std::string lower(1, static_cast<char>(letters[col] - 'A' + 'a'));
        setJack(jackById(c, lower + "1", true), x, 174);
        setJack(jackById(c, lower + "2", true), x, 246);
        setJack(jackById(c, lower + "3", true), x, 318);
    }
}

void layoutEdgeLantern(FaceControls& c)
{
    if (c.knobs.size() >= 2)
    {
        setKnobById(c, "threshold", { 20, 74, 82, 80 });
        setKnobById(c, "length", { 118, 74, 82, 80 });
    }
    const char letters[] { 'A', 'B', 'C', 'D' };
    for (int col = 0; col < 4; ++col)
    {
        const int x = 45 + 110 * col;
        const std::string L(1, letters[col]);
        setJack(jackById(c, "input" + L, false), x, 180);
        setJack(jackById(c, "rise" + L, true), x, 235);
        setJack(jackById(c, "fall" + L, true), x, 291);
        setJack(jackById(c, "change" + L, true), x, 347);
    }
    setJack(jackById(c, "reset", false), 401, 35);
}

void layoutVoltageCarousel(FaceControls& c)
{
    const int W = c.width;
    static constexpr int top[] { 0, 28, 25, 26, 1, 27, 2, 3, 29, 4, 5, 6 };
    for (int i = 0; i < 12; ++i)
    {
        const float x = (static_cast<float>(i) + 0.5f) * static_cast<float>(W - 16) / 12.0f + 8.0f;
        setKnob(c, top[i], { nearestEven(static_cast<double>(x)) - 45, 76, 90, 66 });
    }
    for (int s = 0; s < 8; ++s)
    {
        const float x = (static_cast<float>(s) + 0.5f) * static_cast<float>(W - 32) * 0.125f;
        const int xs = nearestEven(static_cast<double>(x)) - 34;
        setKnob(c, 8 + s, { xs, 178, 100, 76 });
        if (static_cast<std::size_t>(s) < c.gateButtons.size())
            setIf(c.gateButtons[static_cast<std::size_t>(s)], { xs, 260, 100, 24 });
    }
    setIf(c.runButton, { W - 290, 34, 90, 24 });
    setIf(c.resetTimingButton, { W - 194, 34, 180, 24 });
    const auto [inputs, outputs] = splitJacksByDirection(c);
    spreadJackRow(components(inputs), 306, W, 24);
    spreadJackRow(components(outputs), 356, W, 24);
}

void layoutMatrixSequencer(FaceControls& c)
{
    const int W = c.width;
    setIf(c.sequencerRunButton, { 130, 34, 100, 26 });
    setIf(c.recordButton, { 238, 36, 64, 22 });
    for (std::size_t k = 0; k < c.patternButtons.size() && k < 8; ++k)
        setIf(c.patternButtons[k], { 568 + 44 * static_cast<int>(k), 36, 40, 22 });
    setIf(c.chainButton, { 938, 34, 130, 22 });
    setIf(c.chainOrderButton, { 938, 61, 130, 18 });
    setIf(c.copyPatternButton, { 938, 85, 60, 18 });
    setIf(c.pastePatternButton, { 1004, 85, 64, 18 });
    setIf(c.mutateButton, { 938, 109, 60, 18 });
    setIf(c.patternUndoButton, { 1004, 109, 64, 18 });
    const char* ids[] { "tempo", "swing", "transpose", "scale", "root", "clockMode" };
    for (int k = 0; k < 6; ++k)
    {
        const int p = parameterIndex(c, ids[k]);
        auto* knob = p >= 0 ? knobOf(c, p) : nullptr;
        if (knob == nullptr)
            break;
        knob->setBounds(314 + 84 * k, 91, 72, 68);
    }
    const auto [inputs, outputs] = splitJacksByDirection(c);
    auto slice = [&outputs = outputs](std::size_t from, std::size_t to) {
        std::vector<juce::Component*> list;
        for (std::size_t i = from; i < to && i < outputs.size(); ++i)
            list.push_back(outputs[i].component);
        return list;
    };
    placeSmallJackRow(slice(0, 16), 338, 64, W - 12);
    placeSmallJackRow(slice(16, 32), 376, 64, W - 12);
    placeSmallJackRow(components(inputs), 200, 1360, W - 20);
    placeSmallJackRow(slice(32, 35), 253, 1360, W - 20);
    placeSmallJackRow(slice(35, 38), 294, 1360, W - 20);
}

// ---- Own faces ----

void twoReadableRows(FaceControls& c)
{
    const auto [inputs, outputs] = splitJacksByDirection(c);
    placeReadablePortRow(inputs, 306, c.width);
    placeReadablePortRow(outputs, 354, c.width);
}

void knobsByIndex(FaceControls& c, std::size_t count, const std::vector<std::pair<int, juce::Rectangle<int>>>& table)
{
    if (c.knobs.size() != count)
        return;
    for (const auto& [index, r] : table)
        if (c.knobs[static_cast<std::size_t>(index)].component != nullptr)
            c.knobs[static_cast<std::size_t>(index)].component->setBounds(r);
}

void ownFace(FaceControls& c, FaceRectangles& out)
{
    const int W = c.width;
    switch (c.type)
    {
        case 18:
            out.information = { 314, 34, 244, 40 };
            return;
        case 25:
            out.information = { 286, 32, 404, 164 };
            out.filterOutput = { 12, 32, 258, 35 };
            twoReadableRows(c);
            knobsByIndex(c, 9, { { 0, { 12, 86, 94, 96 } }, { 1, { 112, 100, 64, 82 } }, { 4, { 182, 90, 88, 92 } },
                                 { 2, { 7, 214, 104, 80 } }, { 3, { 124, 214, 104, 80 } }, { 5, { 241, 218, 94, 74 } },
                                 { 6, { 358, 218, 94, 74 } }, { 7, { 475, 218, 94, 74 } }, { 8, { 592, 218, 94, 74 } } });
            return;
        case 44:
            out.information = { 326, 32, 302, 166 };
            out.filterOutput = { 12, 32, 300, 35 };
            twoReadableRows(c);
            knobsByIndex(c, 9, { { 0, { 12, 86, 64, 88 } }, { 1, { 82, 86, 64, 88 } }, { 2, { 152, 82, 78, 92 } },
                                 { 4, { 234, 82, 78, 92 } }, { 3, { 14, 214, 100, 76 } }, { 5, { 142, 214, 100, 76 } },
                                 { 6, { 270, 214, 100, 76 } }, { 7, { 398, 214, 100, 76 } }, { 8, { 526, 214, 100, 76 } } });
            return;
        case 88:
            out.information = { 286, 32, 404, 164 };
            out.filterOutput = { 12, 32, 258, 35 };
            twoReadableRows(c);
            knobsByIndex(c, 8, { { 0, { 12, 86, 94, 96 } }, { 1, { 112, 100, 72, 82 } }, { 2, { 190, 90, 80, 92 } },
                                 { 4, { 14, 214, 104, 80 } }, { 5, { 154, 214, 104, 80 } }, { 3, { 294, 214, 104, 80 } },
                                 { 6, { 434, 214, 104, 80 } }, { 7, { 574, 214, 104, 80 } } });
            return;
        case 89:
        {
            out.information = { 240, 32, 388, 164 };
            out.filterOutput = { 12, 32, 214, 35 };
            twoReadableRows(c);
            std::vector<std::pair<int, juce::Rectangle<int>>> t { { 0, { 12, 88, 100, 102 } }, { 1, { 126, 88, 100, 102 } } };
            for (int k = 0; k < 6; ++k)
                t.push_back({ 2 + k, { 8 + 106 * k, 214, 94, 80 } });
            knobsByIndex(c, 8, t);
            return;
        }
        case 90:
        {
            static constexpr int topX[] { 125, 218, 312, 406, 500 };
            static constexpr int middleX[] { 125, 200, 275, 350, 426, 500 };
            static constexpr int trimX[] { 125, 171, 218, 265, 312, 359, 406, 453, 500 };
            static constexpr int inputJackX[] { 26, 67, 26, 67, 26, 67, 26, 67 };
            static constexpr int inputJackY[] { 309, 309, 169, 169, 216, 216, 262, 262 };
            out.information = { 96, 29, 432, 17 };
            for (int p = 0; p < 20; ++p)
            {
                if (p < 5)
                    setKnob(c, p, { topX[p] - 32, 64, 64, 64 });
                else if (p < 11)
                    setKnob(c, p, { middleX[p - 5] - 26, 213, 52, 52 });
                else
                    setKnob(c, p, { trimX[p - 11] - 16, 293, 32, 32 });
            }
            static constexpr int pads[6][4] { { 111, 155, 28, 28 }, { 261, 155, 28, 28 }, { 336, 155, 28, 28 },
                                              { 486, 155, 28, 28 }, { 155, 208, 16, 16 }, { 454, 208, 16, 16 } };
            for (std::size_t k = 0; k < c.grainPads.size() && k < 6; ++k)
                setIf(c.grainPads[k], { pads[k][0], pads[k][1], pads[k][2], pads[k][3] });
            for (const auto& j : c.jacks)
            {
                const int k = j.indexInDirection;
                if (j.output)
                    j.component->setBounds(k == 0 ? 13 : 54, 346, 26, 26);
                else if (k < 8)
                    j.component->setBounds(inputJackX[k] - 13, inputJackY[k] - 13, 26, 26);
                else if (k - 8 < 9)
                    j.component->setBounds(trimX[k - 8] - 13, 346, 26, 26);
            }
            return;
        }
        case 91:
        {
            out.information = { 624, 32, 388, 164 };
            twoReadableRows(c);
            const char* up[] { "time", "feedback", "tone", "drive", "spacing", "clockDivision" };
            for (int k = 0; k < 6; ++k)
                setKnobById(c, up[k], { 8 + 102 * k, 68, 94, 124 });
            const char* low[] { "head1", "head2", "head3", "head4", "wow", "rate", "crossfeed", "timeCvDepth", "mix", "freeze" };
            for (int k = 0; k < 10; ++k)
                setKnobById(c, low[k], { 8 + 102 * k, 214, 90, 80 });
            return;
        }
        case 92:
        {
            out.information = { 424, 32, 332, 164 };
            twoReadableRows(c);
            const char* up[] { "predelay", "size", "decay", "damping" };
            for (int k = 0; k < 4; ++k)
                setKnobById(c, up[k], { 8 + 102 * k, 68, 94, 124 });
            const char* low[] { "lowCut", "modDepth", "modRate", "diffusion", "width", "level", "mix", "freeze" };
            for (int k = 0; k < 8; ++k)
                setKnobById(c, low[k], { 8 + 96 * k, 214, 80, 80 });
            return;
        }
        case 93:
        {
            out.information = { 12, 32, W - 24, 58 };
            twoReadableRows(c);
            const char* up[] { "lowDrive", "lowLevel", "midDrive", "midLevel", "highDrive", "highLevel" };
            for (int k = 0; k < 6; ++k)
                setKnobById(c, up[k], { 8 + 128 * k, 112, 112, 90 });
            const char* low[] { "lowSplit", "highSplit", "bias", "style", "width", "mix", "output" };
            for (int k = 0; k < 7; ++k)
                setKnobById(c, low[k], { 8 + 109 * k, 222, 96, 72 });
            return;
        }
        case 94:
        {
            out.information = { 12, 32, 616, 58 };
            twoReadableRows(c);
            static constexpr int t[11][4] { { 8, 112, 112, 90 }, { 134, 112, 112, 90 }, { 260, 112, 112, 90 },
                                            { 386, 112, 112, 90 }, { 8, 222, 94, 72 }, { 218, 222, 94, 72 },
                                            { 512, 112, 112, 90 }, { 113, 222, 94, 72 }, { 323, 222, 94, 72 },
                                            { 428, 222, 94, 72 }, { 533, 222, 94, 72 } };
            for (int p = 0; p < 11; ++p)
                setKnob(c, p, { t[p][0], t[p][1], t[p][2], t[p][3] });
            return;
        }
        case 95:
        {
            out.information = { 400, 32, 292, 164 };
            twoReadableRows(c);
            for (int p = 0; p < 4; ++p)
                setKnob(c, p, { 8 + 98 * p, 68, 88, 124 });
            static constexpr int xs[] { 8, 108, 208, 508, 408, 608, 308 };
            for (int p = 4; p < 11; ++p)
                setKnob(c, p, { xs[p - 4], 214, 86, 80 });
            return;
        }
        case 96:
        {
            out.information = { 12, 32, 280, 164 };
            twoReadableRows(c);
            static constexpr int t[10][4] { { 310, 68, 94, 124 }, { 418, 68, 94, 124 }, { 8, 214, 82, 80 },
                                            { 526, 68, 94, 124 }, { 98, 214, 82, 80 }, { 188, 214, 82, 80 },
                                            { 278, 214, 82, 80 }, { 458, 214, 82, 80 }, { 548, 214, 82, 80 },
                                            { 368, 214, 82, 80 } };
            for (int p = 0; p < 10; ++p)
                setKnob(c, p, { t[p][0], t[p][1], t[p][2], t[p][3] });
            return;
        }
        case 97:
            out.information = { 12, 32, W - 24, 170 };
            twoReadableRows(c);
            for (int p = 0; p < 8; ++p)
                setKnob(c, p, { 8 + 70 * p, 214, 66, 80 });
            return;
        default: return;
    }
}

// ---- Custom layouts ----

void customFace(FaceControls& c, FaceRectangles& out)
{
    const int W = c.width;
    switch (c.type)
    {
        case 28:
            out.information = { 10, 31, W - 20, 28 };
            for (const auto& k : c.knobs)
                if (k.component != nullptr)
                    k.component->setBounds(k.component->getBounds().translated(0, 5));
            break;
        case 30:
            out.information = { 420, 178, W - 436, 104 };
            for (const auto& j : c.jacks)
            {
                if (j.output)
                    j.component->setTopLeftPosition(j.component->getX(), 354);
                else if (j.indexInDirection >= 8)
                    j.component->setTopLeftPosition(j.component->getX(), 294);
            }
            break;
        case 31: out.information = { 18, 196, W - 36, 76 }; break;
        case 33:
        case 42:
            out.information = { 18, 32, W - 36, 32 };
            out.sampleDisplay = { 18, 70, W - 36, 84 };
            break;
        case 49:
            out.information = { 14, 31, W - 28, 30 };
            out.sampleDisplay = { 14, 74, 276, 96 };
            break;
        case 51: out.information = { 10, 31, W - 20, 38 }; break;
        case 52: out.information = { 218, 80, W - 230, 84 }; break;
        case 84: out.information = { 10, 31, W - 306, 30 }; break;
        case 86:
        {
            out.information = { 12, 31, W - 24, 30 };
            const int q = W / 4;
            const int kw = W / 12 - 8;
            const int cols[] { W / 24, W / 8, (5 * q) / 6 };
            for (int s = 0; s < 4; ++s)
            {
                out.functionDisplays[static_cast<std::size_t>(s)] = { s * q + 8, 69, q - 16, 61 };
                for (int k = 0; k < 6; ++k)
                    if (static_cast<std::size_t>(6 * s + k) < c.knobs.size() && c.knobs[static_cast<std::size_t>(6 * s + k)].component != nullptr)
                        c.knobs[static_cast<std::size_t>(6 * s + k)].component->setBounds(s * q + cols[k % 3] - kw / 2, k < 3 ? 151 : 238, kw, k < 3 ? 72 : 66);
            }
            for (const auto& j : c.jacks)
            {
                if (!j.output)
                    continue;
                const int s = j.indexInDirection % 4;
                const int m = j.indexInDirection / 4;
                j.component->setBounds(s * q + ((2 * m + 1) * q) / 6 - 13, 366, 26, 26);
            }
            placeReadablePortRow(splitJacksByDirection(c).first, 322, W);
            return;
        }
        default: out.information = { 10, 31, W - 20, 30 }; break;
    }
    if (out.information.getY() <= 59)
    {
        const int bottom = out.information.getBottom();
        for (const auto& k : c.knobs)
        {
            if (k.component == nullptr)
                continue;
            const auto b = k.component->getBounds();
            if (b.getY() < bottom + 15)
                k.component->setBounds(b.getX(), bottom + 15, b.getWidth(), std::max(b.getBottom() - bottom - 15, 59));
        }
    }
}

// ---- Generic faces ----

void genericFace(FaceControls& c, const ModuleFaceDesign& design, FaceRectangles& out)
{
    const int W = c.width;
    out.generic = true;
    std::vector<Jacks> bay;
    if (c.type >= 11 && c.type <= 17)
    {
        Jacks upper, lower;
        for (const auto& j : c.jacks)
            (j.component->getY() > 339 ? lower : upper).push_back(j);
        auto byX = [](const FaceJack& a, const FaceJack& b) { return a.component->getX() < b.component->getX(); };
        std::stable_sort(upper.begin(), upper.end(), byX);
        std::stable_sort(lower.begin(), lower.end(), byX);
        if (!lower.empty())
            bay = { upper, lower };
        else if (!upper.empty())
            bay = { upper };
    }
    else
    {
        const auto [inputs, outputs] = splitJacksByDirection(c);
        for (const auto* direction : { &inputs, &outputs })
        {
            const auto& list = *direction;
            const int n = static_cast<int>(list.size());
            if (n == 0)
                continue;
            int rows = n;
            for (int r = 1; r < n; ++r)
            {
                bool fits = true;
                for (int j = 0; j < r && fits; ++j)
                    fits = rowWidth(Jacks(list.begin() + n * j / r, list.begin() + n * (j + 1) / r)) <= static_cast<float>(W);
                if (fits)
                {
                    rows = r;
                    break;
                }
            }
            for (int j = 0; j < rows; ++j)
                bay.emplace_back(list.begin() + n * j / rows, list.begin() + n * (j + 1) / rows);
        }
    }
    const int R = static_cast<int>(bay.size());
    for (int i = 0; i < R; ++i)
        placeReadablePortRow(bay[static_cast<std::size_t>(i)], 410 - 44 * R + 44 * i, W);
    bool raise = false;
    for (const auto& row : bay)
        for (const auto& j : row)
        {
            const auto L = jackLegendBounds(j, c.jacks, W);
            if (L.getBottom() < 389)
                continue;
            const float tw = faceTextWidth(faceLegendFont(), j.label);
            const float cx = static_cast<float>(L.getX()) + static_cast<float>(L.getWidth()) / 2.0f;
            if (cx - tw / 2.0f < 15.5f || cx + tw / 2.0f > static_cast<float>(W) - 15.5f)
                raise = true;
        }
    if (raise)
        for (int i = 0; i < R; ++i)
            placeReadablePortRow(bay[static_cast<std::size_t>(i)], 388 - 44 * R + 44 * i, W);
    out.jackBayRaised = raise;
    const int J = R == 0 ? 410 : (raise ? 388 : 410) - 44 * R;

    const int K = static_cast<int>(design.rows.size());
    std::vector<int> ys, hs;
    if (K == 0)
        out.information = { 12, 58, W - 24, std::max(J, 136) - 82 };
    else if (K == 1)
    {
        const int cc = std::max(std::min(J, 286), 240);
        ys = { 78 };
        hs = { cc - 174 };
        out.information = { 12, cc - 80, W - 24, J - cc + 60 };
    }
    else
    {
        const bool dense = K >= 3 || R >= 3;
        out.information = { 10, 31, W - 20, dense ? 38 : 52 };
        const int y0 = K >= 3 ? 83 : (dense ? 88 : 100);
        ys.push_back(y0);
        if (K == 2)
            hs = { (J - 13 * K - y0 + 5) / K, (J - 13 * K - y0 + 5) / K };
        else
            hs = { 79, (J - 8 - y0 - 105) / 2, (J - 8 - y0 - 105) / 2 };
        for (int i = 1; i < K; ++i)
            ys.push_back(ys[static_cast<std::size_t>(i - 1)] + hs[static_cast<std::size_t>(i - 1)] + 13);
    }
    const auto& spec = moduleSpec(static_cast<ModuleType>(c.type));
    for (int i = 0; i < K && i < 3; ++i)
    {
        const auto& row = design.rows[static_cast<std::size_t>(i)];
        const int m = static_cast<int>(row.size());
        const float p = static_cast<float>(W - 16) / static_cast<float>(std::max(m, 1));
        const int kw = std::min(nearestEven(static_cast<double>(p)) - 8, i == 0 ? 118 : 100);
        const int height = hs[static_cast<std::size_t>(i)];
        const int kh = std::min(height, i == 0 ? 112 : 100);
        const int y = ys[static_cast<std::size_t>(i)];
        for (int j = 0; j < m; ++j)
        {
            const int q = row[static_cast<std::size_t>(j)];
            auto* knob = knobOf(c, q);
            if (knob == nullptr)
                continue;
            const int cx = nearestEven(static_cast<double>(p * (static_cast<float>(j) + 0.5f)));
            if ((c.type == 1 || c.type == 4) && i > 0)
            {
                const int m0 = static_cast<int>(design.rows[0].size());
                const int kw1 = std::min((W - 16) / m0 - 8, kw);
                knob->setBounds(cx + 8 - kw1 / 2, y, kw1, kh);
            }
            else
                knob->setBounds(cx + 8 - kw / 2, y, kw, kh);
            float f = 1.0f;
            const auto id = spec.parameters[static_cast<std::size_t>(q)].id;
            if (id == "fine" || id == "polyphony")
                f = 0.8f;
            if (c.type == 87)
            {
                if (id == "mode")
                    f = 0.84f;
            }
            else
            {
                if (c.type >= 11 && c.type <= 17
                    && (id == "mode" || id == "model" || id == "media" || id == "range" || id == "engine" || id == "quality"
                        || id == "outputMode"))
                    f = 0.84f;
                if ((c.type == 37 && q == 1) || (c.type == 38 && q == 2) || (c.type == 39 && q != 2 && q != 6)
                    || (c.type == 54 && i == 0 && q != 1))
                    f = 0.75f;
                if (c.type == 48 && i > 0)
                    f = 0.8f;
            }
            const int h = std::max(nearestEven(static_cast<double>(f * static_cast<float>(kh))), 59);
            if (h < kh)
                knob->setBounds(knob->getX(), y + kh - h, knob->getWidth(), h);
        }
    }
    if (K == 2 && design.rows[0].size() == 1 && W >= 320)
    {
        const int t = W / 3;
        const int kw = std::min(t, 134) - 16;
        if (auto* knob = knobOf(c, design.rows[0][0]))
            knob->setBounds(W / 6 - kw / 2, 83, kw, 110);
        out.information = { t + 8, 62, W - t - 20, 126 };
    }

    // Per-type refinements.
    auto knobAt = [&c](std::size_t k) -> juce::Component* { return k < c.knobs.size() ? c.knobs[k].component : nullptr; };
    auto jackAt = [&c](std::size_t k) -> juce::Component* { return k < c.jacks.size() ? c.jacks[k].component : nullptr; };
    auto put = [](juce::Component* comp, int x, int y, int w, int h) {
        if (comp != nullptr)
            comp->setBounds(x, y, w, h);
    };
    switch (c.type)
    {
        case 75:
            put(knobAt(8), 12, 82, 100, 100);
            put(knobAt(9), 124, 82, 100, 100);
            for (int k = 0; k < 8; ++k)
            {
                const int cx = W * (2 * k + 1) / 16;
                placeKnob(c, static_cast<std::size_t>(k), static_cast<float>(2 * k + 1) / 16.0f, 218, 80, 86);
                put(jackAt(static_cast<std::size_t>(k)), cx - 13, 322, 26, 26);
                put(jackAt(static_cast<std::size_t>(8 + k)), cx - 13, 366, 26, 26);
            }
            out.information = { 240, 62, W - 252, 124 };
            break;
        case 2:
            put(knobAt(0), 2, 83, 118, 110);
            out.information = { 132, 31, W - 144, 164 };
            out.filterOutput = { 6, 32, 114, 35 };
            break;
        case 80:
            put(knobAt(0), 2, 83, 92, 110);
            put(knobAt(1), 100, 83, 92, 110);
            out.information = { 204, 31, W - 216, 164 };
            out.filterOutput = { 6, 32, 186, 35 };
            break;
        case 73:
        case 81:
        case 82:
            for (std::size_t k = 0; k < 3; ++k)
                put(knobAt(k), 2 + 98 * static_cast<int>(k), 83, 92, 110);
            out.information = { 302, 31, W - 314, 164 };
            out.filterOutput = { 6, 32, 284, 35 };
            break;
        case 79:
        case 83:
        {
            put(knobAt(0), 2, 83, 92, 110);
            put(knobAt(1), 100, 83, 92, 110);
            const int n = static_cast<int>(c.knobs.size());
            const int y = c.type == 79 ? 230 : 218;
            for (int j = 0; j + 2 < n; ++j)
                put(knobAt(static_cast<std::size_t>(2 + j)), W * (2 * j + 1) / (2 * (n - 2)) - 44, y, 88, 86);
            out.information = { 204, 31, W - 216, c.type == 79 ? 180 : 164 };
            out.filterOutput = { 6, 32, 186, 35 };
            break;
        }
        case 78:
        {
            for (std::size_t k = 0; k < 4; ++k)
                put(knobAt(k), 2 + 98 * static_cast<int>(k), 83, 92, 110);
            const int xs[] { W / 10 - 50, 3 * W / 10 - 50, W / 2 - 50, 7 * W / 10 - 50, 9 * W / 10 - 50 };
            for (std::size_t k = 0; k < 5; ++k)
                put(knobAt(4 + k), xs[k], 230, 100, 86);
            out.information = { 404, 31, W - 416, 180 };
            out.filterOutput = { 6, 32, 382, 35 };
            break;
        }
        case 67:
            out.information = { 12, 194, W - 24, 102 };
            placeJackPair({ jackAt(0), jackAt(1) }, 310, W);
            placeJackPair({ jackAt(2), jackAt(3) }, 366, W);
            break;
        case 68:
        {
            out.information = { 12, 198, W - 24, 104 };
            const int xs[] { W / 6 - 13, W / 2 - 13, 5 * W / 6 - 13 };
            for (std::size_t k = 0; k < 6; ++k)
                put(jackAt(k), xs[k % 3], k < 3 ? 322 : 366, 26, 26);
            break;
        }
        case 69:
        {
            if (c.knobs.size() >= 2)
            {
                put(knobAt(0), 14, 84, 112, 94);
                put(knobAt(1), 194, 84, 112, 94);
            }
            const int at[6][2] { { 45, 278 }, { 147, 278 }, { 249, 278 }, { 45, 344 }, { 147, 344 }, { 249, 344 } };
            for (std::size_t k = 0; k < 6; ++k)
                put(jackAt(k), at[k][0], at[k][1], 26, 26);
            out.information = { 12, 198, W - 24, 58 };
            break;
        }
        default: break;
    }
}
} // namespace

void layoutInstrumentControls(FaceControls& c)
{
    if (c.removeButton != nullptr)
        c.removeButton->setBounds(c.width - 36, 5, 20, 20);
    switch (c.type)
    {
        case 11: case 12: case 13: case 14: case 15: case 16: case 17: layoutSpectrumFamily(c); break;
        case 18: layoutMatrixSequencer(c); break;
        case 23: layoutPulseOrchestra(c); break;
        case 27: layoutHarmonyGrid(c); break;
        case 28: layoutCrossroads(c); break;
        case 30: layoutStageMix(c); break;
        case 31: layoutPathfinder(c); break;
        case 33: layoutClipCell(c); break;
        case 42: layoutSliceHarbor(c); break;
        case 49: layoutHitConstellation(c); break;
        case 51: layoutBusBranch(c); break;
        case 52: layoutEdgeLantern(c); break;
        case 84: layoutVoltageCarousel(c); break;
        default: break;
    }
}

FaceRectangles composeModuleFace(FaceControls& c)
{
    FaceRectangles out;
    const auto design = moduleFaceDesign(static_cast<ModuleType>(c.type));
    const int t = c.type;
    if (t == 18 || t == 25 || t == 44 || (t >= 88 && t <= 97))
        ownFace(c, out);
    else if (design.customLayout)
        customFace(c, out);
    else
        genericFace(c, design, out);
    return out;
}

} // namespace kelto::morva
