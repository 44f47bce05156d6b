/*
 * Supplies the look and geometry of a module face from tables indexed by type number and from
 * measured text widths. The row text of a type is parsed into parameter indices, and its colour
 * decides whether dark or light ink goes on top. Jack rows are placed directly on the components,
 * either in equal cells or by legend width, and legend boxes are then worked out from the bounds
 * those components have, so jacks must be placed first. Header and caption sizes are plain
 * calculations that move nothing. The constant tables are the only shared state.
 */
#include "faces/FaceDesign.h"

#include "editor/EditorFont.h"
#include "editor/ModuleBrowser.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <string_view>

namespace kelto::morva
{

// The position in the list is the type number, so a new entry belongs at the end, in step with
// designRows. Values are opaque ARGB. An initialiser shorter than moduleTypeCount still compiles
// and leaves the remaining entries at zero, which is fully transparent.
const std::array<std::uint32_t, moduleTypeCount> moduleFaceColours { {
    0xFF28343Au,
    0xFFD7D0C2u,
    0xFF343536u,
    0xFF88785Fu,
    0xFF334139u,
    0xFFB9B1A3u,
    0xFF3D3946u,
    0xFF282B2Du,
    0xFF5C463Cu,
    0xFFB2AA94u,
    0xFF373A3Bu,
    0xFFC8C4B7u,
    0xFF33404Au,
    0xFF6E7D78u,
    0xFF58435Fu,
    0xFF4F6A58u,
    0xFF3F566Du,
    0xFF6B5148u,
    0xFF27343Bu,
    0xFF9B8062u,
    0xFF425460u,
    0xFF6D5A76u,
    0xFF3D4944u,
    0xFF304653u,
    0xFF8B6B58u,
    0xFF49445Fu,
    0xFF4A3335u,
    0xFF55625Fu,
    0xFF384650u,
    0xFFB7AD98u,
    0xFF403B46u,
    0xFF465653u,
    0xFF66514Bu,
    0xFF3F4D58u,
    0xFF4A4053u,
    0xFF51443Bu,
    0xFF3C4655u,
    0xFF3D4F47u,
    0xFF4B5960u,
    0xFF554C5Eu,
    0xFF58463Fu,
    0xFF394B58u,
    0xFF43545Eu,
    0xFF3C4B46u,
    0xFF454953u,
    0xFF4D5654u,
    0xFF4B4540u,
    0xFF51443Du,
    0xFF3F3531u,
    0xFF45494Cu,
    0xFF52565Au,
    0xFF303C45u,
    0xFF4A403Bu,
    0xFF363B40u,
    0xFF5A4438u,
    0xFF3F5052u,
    0xFF394B45u,
    0xFF463D4Bu,
    0xFF3F4655u,
    0xFF414B48u,
    0xFF3F4358u,
    0xFF554238u,
    0xFF394A50u,
    0xFF41464Du,
    0xFF253C43u,
    0xFF4A4234u,
    0xFF453B52u,
    0xFF36505Au,
    0xFF33424Du,
    0xFF3F3B52u,
    0xFF403B38u,
    0xFF293F46u,
    0xFF555148u,
    0xFF35484Au,
    0xFF343C50u,
    0xFF493C43u,
    0xFF454442u,
    0xFF3F4542u,
    0xFF334842u,
    0xFF4A453Fu,
    0xFF3B403Du,
    0xFF51463Du,
    0xFF364955u,
    0xFF51424Fu,
    0xFF4B4740u,
    0xFF304852u,
    0xFF4B4658u,
    0xFF344F4Cu,
    0xFF344755u,
    0xFF414D43u,
    0xFF25282Au,
    0xFF45413Cu,
    0xFF34464Eu,
    0xFF4B3836u,
    0xFF3F4447u,
    0xFF4F4059u,
    0xFF304C4Bu,
    0xFF2B3236u,
} };

namespace
{
// Knob rows by parameter id, " / " between rows; "*" marks a custom layout.
constexpr std::array<std::string_view, moduleTypeCount> designRows { {
    "voices", //  0 
    "coarse fine pulseWidth / fmDepth level", //  1 
    "cutoff / resonance drive cvDepth", //  2 
    "gain / cvDepth response", //  3 
    "rate depth / rateDepth", //  4 
    "level1 level2 level3 level4 / master", //  5 
    "attack decay / sustain release curve", //  6 
    "level softClip", //  7 
    "level / rate", //  8 
    "amount / offset", //  9 
    "", //  10 
    "coarse fine engine harmonics / timbre fmAmount morph / timbreAmount decay colour level morphAmount", //  11 
    "model coarse fine structure polyphony / brightness damping position / fmAmount internalExciter level", //  12 
    "media time density pitch level / size shape mix / timeSpread feedback reverb pitchSpread", //  13 
    "mode rate outputMode shape range / slope smoothness shift level / pitchAmount clockRatio", //  14 
    "model rate loopRepeat spread range / bias jitter pulseWidth steps scale / length level", //  15 
    "carrierShape algorithm timbre / carrierDrive modulatorDrive level / coarse fine", //  16 
    "mode position size pitch quality / density texture dryWet spread / feedback reverb freeze", //  17 
    "*", //  18 
    "amount / offset rise fall", //  19 
    "threshold hysteresis", //  20 
    "root scale / transpose gateLength", //  21 
    "phase mode", //  22 
    "*", //  23 
    "riseA fallA riseB fallB / curveA modeA timeCvA levelA curveB modeB timeCvB levelB / mixA mixB logic offset", //  24 
    "coarse fine warp / x y edge fmDepth level subLevel", //  25 
    "model tune decay / tone snap body drive level", //  26 
    "*", //  27 
    "*", //  28 
    "amountA amountB amountC amountD / offsetA offsetB offsetC offsetD", //  29 
    "*", //  30 
    "*", //  31 
    "gainA gainB gainC gainD / biasA biasB biasC biasD", //  32 
    "*", //  33 
    "modeA modeB / thresholdA thresholdB", //  34 
    "delayA widthA repeatsA spacingA chanceA / delayB widthB repeatsB spacingB chanceB", //  35 
    "coarse ratio index fine / fold feedback shape level", //  36 
    "threshold hysteresis", //  37 
    "low high hysteresis", //  38 
    "coarse fine span curve fmDepth / shape fold rotate level", //  39 
    "pitch tension material decay / strike couple bend drive level", //  40 
    "ratioA ratioB ratioC ratioD / phaseA phaseB phaseC phaseD / widthA widthB widthC widthD", //  41 
    "*", //  42 
    "stepsA stepsB stepsC stepsD / fillsA fillsB fillsC fillsD / rotateA chanceA rotateB chanceB rotateC chanceC rotateD chanceD", //  43 
    "coarse fine partials focus / tilt width stretch fold level", //  44 
    "curve / positionA positionB positionC positionD", //  45 
    "density decay / color drift level", //  46 
    "coarse terrain focus / fine source shift body drive level", //  47 
    "toneA decayA toneB decayB / contourA levelA contourB levelB", //  48 
    "*", //  49 
    "time1 time2 time3 time4 / level1 level2 level3 level4 / globalTime curve mode", //  50 
    "*", //  51 
    "*", //  52 
    "width / balance level", //  53 
    "drive fold symmetry / bias mix level", //  54 
    "gainA gainB / offset limit", //  55 
    "attack release / gain threshold", //  56 
    "attackA decayA attackB decayB attackC decayC attackD decayD / shapeA levelA shapeB levelB shapeC levelC shapeD levelD", //  57 
    "correlation / chanceA cvDepthA chanceB cvDepthB chanceC cvDepthC chanceD cvDepthD", //  58 
    "threshold length direction loop", //  59 
    "coarse fine detune spread voices / colour width fmDepth level", //  60 
    "symmetry drive mix / oddLevel evenLevel level", //  61 
    "x y / xDepth curve level yDepth", //  62 
    "bits division mix / bitsDepth rateDepth level", //  63 
    "voices transpose gateLevel velocityCurve", //  64 
    "rate slew bias / spread eventChance audioLevel", //  65 
    "attackA decayA attackB decayB attackC decayC attackD decayD / sustainA releaseA curveA sustainB releaseB curveB sustainC releaseC curveC sustainD releaseD curveD", //  66 
    "level", //  67 
    "division pulseWidth source", //  68 
    "bendRange smoothing", //  69 
    "density tone decay / texture spread level", //  70 
    "rate coupling damping / drive scale threshold", //  71 
    "transpose fine glide / intervalA intervalB intervalC spread", //  72 
    "cutoff spread resonance / tilt drive level", //  73 
    "smoothing / ccA ccB ccC ccD ccE ccF ccG ccH", //  74 
    "gateLevel velocityCurve / noteA noteB noteC noteD noteE noteF noteG noteH", //  75 
    "pitch spread inharmonicity strike / decay damping noise drive level", //  76 
    "threshold hysteresis dry level / level2 level3 level4 level5", //  77 
    "rate depth centre span / feedback mix stereo stages level", //  78 
    "pivot tilt / stereoTilt drive mix level", //  79 
    "cutoff resonance / drive cvDepth level", //  80 
    "cutoff resonance drive / character cvDepth level", //  81 
    "cutoff resonance morph / spread drive cvDepth level", //  82 
    "root vowel / focus spread drive pitchDepth level", //  83 
    "*", //  84 
    "rate mode ratio1 ratio2 ratio3 ratio4 / phase1 shape1 phase2 shape2 phase3 shape3 phase4 shape4 / depth1 level1 depth2 level2 depth3 level3 depth4 level4", //  85 
    "*", //  86 
    "frequency fine mode x y motion ampTime ampRise toneTime / sweep accent level xDepth yDepth travel ampCurve width toneCurve", //  87 
    "shift fine spread / regeneration damping shiftCvDepth mix level", //  88 
    "readPosition writeFirst / writeLength writeMode readCvDepth glide readGain readOffset", //  89 
    "*", //  90 
    "*", //  91 
    "*", //  92 
    "*", //  93 
    "*", //  94 
    "*", //  95 
    "*", //  96 
    "*", //  97 
} };

// Linear search with an exact, case-sensitive match; the first hit wins. The result is the
// position in spec.parameters, so reordering the catalog parameters changes the indices but not
// the row text.
int parameterIndexOf(const ModuleSpec& spec, std::string_view id)
{
    for (std::size_t i = 0; i < spec.parameters.size(); ++i)
        if (spec.parameters[i].id == id)
            return static_cast<int>(i);
    return -1;
}
} // namespace

// Parses the row text of a type on each call. For type 2, "cutoff / resonance drive cvDepth" gives
// a row of one index and a row of three, provided the catalog has all four ids. An empty text, as
// for type 10, gives no rows and leaves customLayout false, which differs from the "*" case.
ModuleFaceDesign moduleFaceDesign(ModuleType type)
{
    ModuleFaceDesign design;
    // Going through an unsigned byte keeps the number in 0 to 255, so the single upper bound check
    // below is enough before indexing.
    const auto number = static_cast<std::size_t>(static_cast<std::uint8_t>(type));
    if (number >= designRows.size())
        return design;
    const std::string_view text = designRows[number];
    // The star counts only when it is the whole text; inside a row it would be looked up like a
    // parameter id.
    if (text == "*")
    {
        design.customLayout = true;
        return design;
    }
    const auto& spec = moduleSpec(type);
    // Extraction splits on whitespace alone, so the slash needs a space on both sides; "a/b" would
    // be read as one id.
    std::istringstream words { std::string(text) };
    std::vector<std::int32_t> row;
    std::string word;
    while (words >> word)
    {
        if (word == "/")
        {
            // A slash closes the row even if no id in it matched, so an empty row can remain in
            // the middle and later rows keep their positions.
            design.rows.push_back(std::move(row));
            // A moved-from vector has an unspecified content, so it is cleared before the next row
            // is collected.
            row.clear();
            continue;
        }
        // An id that the catalog does not have is skipped without an error, and the knobs after it
        // move up one place in the row.
        const int index = parameterIndexOf(spec, word);
        if (index >= 0)
            row.push_back(index);
    }
    // The texts end without a slash, so the last row is still pending here. Unlike a middle row,
    // it is dropped when empty.
    if (!row.empty())
        design.rows.push_back(std::move(row));
    return design;
}

juce::Colour faceColourOf(int typeNumber) noexcept
{
    // Negative numbers are rejected here because the cast to size_t below would turn them into
    // huge indices.
    if (typeNumber < 0 || typeNumber >= static_cast<int>(moduleTypeCount))
        return juce::Colour(0xFF3A3B3Cu);
    return juce::Colour(moduleFaceColours[static_cast<std::size_t>(typeNumber)]);
}

// Alpha plays no part. The three weights add up to 1, so the result runs from 0 for black to 1 for
// white.
float facePerceivedBrightness(juce::Colour face) noexcept
{
    const float r = static_cast<float>(face.getRed()) / 255.0f;
    const float g = static_cast<float>(face.getGreen()) / 255.0f;
    const float b = static_cast<float>(face.getBlue()) / 255.0f;
    return std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

// The limit is strict and lies between close neighbours in the table: type 3 (136, 120, 95) comes
// to about 0.481 and is light, type 13 (110, 125, 120) comes to about 0.475 and is dark. A small
// change of a face colour can therefore flip its ink.
bool faceIsLight(juce::Colour face) noexcept { return facePerceivedBrightness(face) > 0.48f; }

juce::Colour faceInkFor(juce::Colour face) noexcept
{
    return faceIsLight(face) ? juce::Colour(0xFF222426u) : juce::Colour(0xFFF0E5D0u);
}

juce::Font moduleNameFont() { return editorFont(13.0f, true); }
juce::Font faceLegendFont() { return editorFont(10.0f, true); }

int nearestEven(double v) noexcept { return static_cast<int>(std::nearbyint(v)); }

float faceTextWidth(const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    // The count of -1 takes in all glyphs, and the true flag includes whitespace, so leading or
    // trailing spaces add to the width.
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

float jackLegendWidth(const juce::String& label)
{
    // The floor of 34 gives short labels the same slot, so the spacing of a row does not depend on
    // small differences between them.
    return std::max(std::ceil(faceTextWidth(faceLegendFont(), label)), 34.0f);
}

// Sums the distances between jack centres, plus half a legend and 6 pixels at each end. Widths 34,
// 50 and 40 give 12 + 37 = 49, then 54 for each of the two gaps, 157 in total.
float naturalRowWidth(const std::vector<juce::String>& labels)
{
    if (labels.empty())
        return 12.0f;
    std::vector<float> w;
    for (const auto& l : labels)
        w.push_back(jackLegendWidth(l));
    if (w.size() == 1)
        return 12.0f + w[0];
    float total = 12.0f + (w.front() + w.back()) / 2.0f;
    // Using the wider legend of each pair as the centre distance, plus 4, keeps centred legends
    // from touching.
    for (std::size_t i = 1; i < w.size(); ++i)
        total += std::max(w[i - 1], w[i]) + 4.0f;
    return total;
}

namespace
{
// Cuts the span into equal cells and centres a jack in each. Three jacks of size 26 with start 10
// and span 100 get centres 26, 60 and 93, so left edges 13, 47 and 80. An empty list never reaches
// the division by n.
void placeRow(const std::vector<juce::Component*>& jacks, int y, int start, int span, int size)
{
    const auto n = static_cast<float>(jacks.size());
    for (std::size_t k = 0; k < jacks.size(); ++k)
    {
        const float offset = (static_cast<float>(k) + 0.5f) * static_cast<float>(span) / n;
        const int centre = start + static_cast<int>(offset);
        // A null entry still uses up its cell, so the other jacks stay where they are when one is
        // absent.
        if (jacks[k] != nullptr)
            jacks[k]->setBounds(centre - size / 2, y, size, size);
    }
}
} // namespace

void placeJackRow(const std::vector<juce::Component*>& jacks, int y, int left, int right)
{
    // The span is at least 1, so bounds that meet or cross gather the jacks at left instead of
    // reversing their order.
    placeRow(jacks, y, left, std::max(right - left, 1), 26);
}

void placeSmallJackRow(const std::vector<juce::Component*>& jacks, int y, int left, int right)
{
    placeRow(jacks, y, left, std::max(right - left, 1), 24);
}

void spreadJackRow(const std::vector<juce::Component*>& jacks, int y, int width, int margin)
{
    // The margin is taken off both sides. The jacks run left to right as long as width is more
    // than twice the margin.
    placeRow(jacks, y, margin, width - 2 * margin, 26);
}

void placeJackPair(const std::vector<juce::Component*>& jacks, int y, int width)
{
    // Any count other than two leaves all bounds untouched. With two, the centres lie at one and
    // three quarters of the width.
    if (jacks.size() != 2)
        return;
    if (jacks[0] != nullptr)
        jacks[0]->setBounds(width / 4 - 13, y, 26, 26);
    if (jacks[1] != nullptr)
        jacks[1]->setBounds(3 * width / 4 - 13, y, 26, 26);
}

// Spaces jacks by their legends instead of in equal cells. Every component must be non-null, since
// none is checked here, unlike in the plain rows.
void placeReadablePortRow(const std::vector<FaceJack>& row, int y, int width)
{
    if (row.empty())
        return;
    // A single jack is centred and must return here, because the slack below is divided by the
    // number of gaps, which would be zero.
    if (row.size() == 1)
    {
        row[0].component->setBounds(width / 2 - 13, y, 26, 26);
        return;
    }
    std::vector<float> w;
    std::vector<juce::String> labels;
    for (const auto& j : row)
    {
        w.push_back(jackLegendWidth(j.label));
        labels.push_back(j.label);
    }
    const float total = naturalRowWidth(labels);
    // Spare width is shared equally among the gaps. Legends of 34, 50 and 40 need 157, so a width
    // of 197 adds 20 per gap and puts the centres at 23, 97 and 171. If the width is too small the
    // slack is zero and the row runs past the right side.
    const float slack = std::max(static_cast<float>(width) - total, 0.0f) / static_cast<float>(row.size() - 1);
    // The 6 is the left half of the 12 in naturalRowWidth; the two must change together.
    float c = 6.0f + w[0] / 2.0f;
    for (std::size_t i = 0; i < row.size(); ++i)
    {
        if (i > 0)
            c = c + std::max(w[i - 1], w[i]) + 4.0f + slack;
        // The running centre stays in float and is rounded only for each placement, so rounding
        // errors do not build up along the row.
        row[i].component->setBounds(nearestEven(c) - 13, y, 26, 26);
    }
}

// Finds the free space under a jack, limited by the midpoints to its neighbours, the face edges
// and 48 pixels either side. With centre 100, neighbours at 60 and 140 and a width of 200, the
// limits are 80 and 120 and the box covers 82 to 118.
juce::Rectangle<int> jackLegendBounds(const FaceJack& jack, const std::vector<FaceJack>& jacks, int width)
{
    const auto b = jack.component->getBounds();
    const int cx = b.getX() + b.getWidth() / 2;
    int left = 4;
    int right = width - 4;
    for (const auto& other : jacks)
    {
        const auto ob = other.component->getBounds();
        // Jacks belong to the same row only if their top edges are exactly equal.
        if (ob.getY() != b.getY())
            continue;
        const int c = ob.getX() + ob.getWidth() / 2;
        // The jack itself may be in the list: its centre equals cx, so it takes neither branch.
        if (c < cx)
            left = std::max(left, (c + cx) / 2);
        else if (c > cx)
            right = std::min(right, (c + cx) / 2);
    }
    const int x0 = std::max(cx - 48, left);
    const int x1 = std::min(cx + 48, right);
    // The 4 taken off is a gap of 2 on each side, and the floor of 5 keeps the box at least 1
    // pixel wide.
    const int w = std::max(x1 - x0, 5) - 4;
    const int bottom = b.getBottom();
    juce::Rectangle<int> result(x0 + 2, bottom + 1, w, 14);
    // Low jacks get a side margin of 16 for their legends, but only if the text still fits;
    // otherwise the wider box above stands.
    if (bottom >= 374)
    {
        const float tw = faceTextWidth(faceLegendFont(), jack.label);
        const int hi = std::min(width - 16, x0 + 2 + w);
        // Capping lo at hi keeps the width from going negative when the margins leave no room.
        const int lo = std::min(std::max(x0 + 2, 16), hi);
        if (tw <= static_cast<float>(hi - lo))
            result = { lo, bottom + 1, hi - lo, 14 };
    }
    return result;
}

// Tries name and label on one line and stacks them if they do not fit. With the remove button at
// 180, 160 pixels are available; a name of 90 and a label of 50 need 152, so the title starts at
// 16, the dot at 111 and the function label at 118.
FaceHeader layoutFaceHeader(int typeNumber, const juce::String& name, const juce::String& label, int removeButtonX)
{
    FaceHeader h;
    const int nameW = static_cast<int>(std::ceil(faceTextWidth(moduleNameFont(), name)));
    int labelW = 0;
    if (label.isNotEmpty())
    {
        labelW = static_cast<int>(std::ceil(faceTextWidth(moduleFunctionFont(), label)));
    }
    const bool citadel = typeNumber == 90;
    // Type 90 starts its text area at 96 instead of 16 and centres the text within it. The result
    // is at least 1.
    const int avail = std::max(removeButtonX - (citadel ? 96 : 16), 5) - 4;
    const int need = nameW + (label.isNotEmpty() ? labelW + 12 : 0);
    if (need <= avail)
    {
        const int x0 = citadel ? 96 + (avail - need) / 2 : 16;
        h.title = { x0, 5, nameW, 20 };
        if (label.isNotEmpty())
        {
            h.function = { x0 + nameW + 12, 5, labelW, 20 };
            h.separator = { x0 + nameW + 5, 14, 2, 2 };
        }
        return h;
    }
    // An overlong name without a label also ends up here, but is not marked as stacked. The
    // separator stays empty on this path.
    h.stacked = label.isNotEmpty();
    h.title = { citadel ? 96 + (avail - nameW) / 2 : 16, 3, nameW, 15 };
    if (label.isNotEmpty())
        h.function = { citadel ? 96 + (avail - labelW) / 2 : 16, 18, labelW, 13 };
    return h;
}

// Subtracts a fixed amount per group of types. Types 84 and 52 are not in the narrow list, so the
// order of the checks does not affect the result; a type added to the list must not have its own
// rule as well.
int categoryCaptionWidth(int type, int width) noexcept
{
    if (type == 84)
        return std::max(width - 248, 1);
    static constexpr int narrow[] { 1, 2, 4, 11, 12, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 31, 33, 36, 37, 38, 39,
                                    40, 41, 42, 44, 47, 49, 50, 56, 60, 63, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77,
                                    78, 79, 80, 81, 82, 83, 85, 88, 89, 91, 92, 93, 94, 95, 96 };
    for (const int t : narrow)
        if (t == type)
            return std::max(width - 132, 1);
    if (type == 52)
        return std::max(width, 81) - 80;
    return width - 20;
}

} // namespace kelto::morva
