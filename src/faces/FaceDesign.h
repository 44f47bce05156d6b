// Module face design: face colours, the ink rule, the knob rows of every type, and the
// jack-row and legend placement used by the panel layout. Message thread only (the design
// table itself is a pure function of the type).
#pragma once

#include "engine/catalog/ModuleCatalog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace kelto::morva
{

struct ModuleFaceDesign
{
    std::vector<std::vector<std::int32_t>> rows;
    bool customLayout = false;
};

// Knob rows (parameter indices, display order) or the custom-layout flag of a type.
ModuleFaceDesign moduleFaceDesign(ModuleType type);

// The face colours, in type order; a number outside the types uses 0xFF3A3B3C.
extern const std::array<std::uint32_t, moduleTypeCount> moduleFaceColours;
juce::Colour faceColourOf(int typeNumber) noexcept;

// Perceived brightness sqrt(0.241 r^2 + 0.691 g^2 + 0.068 b^2), in floats.
float facePerceivedBrightness(juce::Colour face) noexcept;
bool faceIsLight(juce::Colour face) noexcept;
// 0xFF222426 on a light face, else 0xFFF0E5D0.
juce::Colour faceInkFor(juce::Colour face) noexcept;

juce::Font moduleNameFont();
juce::Font faceLegendFont();

// Ties-to-even rounding of float/double values.
int nearestEven(double v) noexcept;

// Width of a text on one line in a font, in float pixels.
float faceTextWidth(const juce::Font& font, const juce::String& text);
// max(ceil(width of label in the legend font), 34).
float jackLegendWidth(const juce::String& label);
// 12 + (w0 + wn-1)/2 + sum(max(w[i-1], w[i]) + 4); one jack 12 + w0; empty 12.
float naturalRowWidth(const std::vector<juce::String>& labels);

// One placeable jack: its component, its legend text and direction.
struct FaceJack
{
    juce::Component* component = nullptr;
    juce::String label;
    bool output = false;
    int indexInDirection = 0;
};

void placeJackRow(const std::vector<juce::Component*>& jacks, int y, int left, int right);
void placeSmallJackRow(const std::vector<juce::Component*>& jacks, int y, int left, int right);
void spreadJackRow(const std::vector<juce::Component*>& jacks, int y, int width, int margin);
void placeJackPair(const std::vector<juce::Component*>& jacks, int y, int width);
void placeReadablePortRow(const std::vector<FaceJack>& row, int y, int width);
juce::Rectangle<int> jackLegendBounds(const FaceJack& jack, const std::vector<FaceJack>& jacks, int width);

// The header layout of a face (title, function label, separator dot, stacked flag).
struct FaceHeader
{
    juce::Rectangle<int> title;
    juce::Rectangle<int> function;
    juce::Rectangle<int> separator;
    bool stacked = false;
};
FaceHeader layoutFaceHeader(int typeNumber, const juce::String& name, const juce::String& label, int removeButtonX);

// Width of the category caption strip, or -1 when no caption applies for this width rule.
int categoryCaptionWidth(int typeNumber, int width) noexcept;

} // namespace kelto::morva
