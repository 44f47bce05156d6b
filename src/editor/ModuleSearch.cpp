/*
 * Finds module types for a typed query by giving each catalog entry a score and sorting the hits.
 * moduleSearchScore trims and lower-cases the query, splits it with wordsOf and adds up, word by
 * word, what fieldScore gives for five text fields; a word that scores nothing leaves only the
 * test for the whole query in the joined text. rankedModuleTypes runs this over the catalog, and
 * nearestModuleTag compares spellings by edit distance instead. Nothing is kept between calls, so
 * the texts are built afresh for each type and query.
 */
#include "editor/ModuleSearch.h"

#include "editor/ModuleBrowser.h"
#include "engine/catalog/ModuleTags.h"

#include <algorithm>
#include <numeric>

namespace kelto::morva
{

namespace
{

// Weights of a word found whole / as the beginning of a word, by field; a word found in several
// fields adds their weights.
struct FieldWeights
{
    int whole;
    int start;
};
constexpr FieldWeights nameWeights { 100, 80 };
constexpr FieldWeights tagWeights { 70, 50 };
constexpr FieldWeights labelWeights { 40, 30 };
constexpr FieldWeights categoryWeights { 30, 25 };
constexpr FieldWeights descriptionWeights { 20, 15 };
constexpr int containedWeight = 5; // found inside a word, or the whole query inside the text
// One word earns at most 100 + 70 + 40 + 30 + 20 = 260, and a type named exactly like the query
// already has 100 for each word, so this keeps it first for queries of up to six words.
constexpr int exactNameBonus = 1000;
constexpr std::size_t shortestPrefix = 2; // a shorter word counts only whole

// Folds ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 text, pass
// unchanged.
std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

// Expects lower-case text, since a capital would split a word. The hyphen and ampersand keep
// "mid-side" and "s&h" whole.
bool isWordCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '&'; }

// The words are views into text, so the string behind it must outlive them.
std::vector<std::string_view> wordsOf(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size())
    {
        while (i < text.size() && !isWordCharacter(text[i]))
            ++i;
        const auto start = i;
        while (i < text.size() && isWordCharacter(text[i]))
            ++i;
        if (i > start)
            words.push_back(text.substr(start, i - start));
    }
    return words;
}

// "drums" finds "drum", "choruses" "chorus".
bool sameWord(std::string_view word, std::string_view query)
{
    if (word == query)
        return true;
    // The length test leaves a stem of at least three letters: "lfos" finds "lfo", but "gas" is
    // not cut to "ga". It works one way only; the query "drum" meets the word "drums" as a
    // beginning.
    for (const std::string_view ending : { "s", "es" })
        if (query.size() > ending.size() + 2 && query.ends_with(ending)
            && word == query.substr(0, query.size() - ending.size()))
            return true;
    return false;
}

// A whole word ends the search at once, while a beginning is only noted, since a later word may
// still match whole. In a name "low filter", "filter" gives 100, "fil" 80 and "ilt" 5.
int fieldScore(std::string_view lowerField, std::string_view word, FieldWeights weights)
{
    int best = 0;
    for (const auto candidate : wordsOf(lowerField))
    {
        if (sameWord(candidate, word))
            return weights.whole;
        if (word.size() >= shortestPrefix && candidate.starts_with(word))
            best = weights.start;
    }
    if (best == 0 && lowerField.find(word) != std::string_view::npos)
        best = containedWeight;
    return best;
}

struct TypeText
{
    std::string name, tags, label, category, description;
};

TypeText typeText(ModuleType type)
{
    const auto& spec = moduleSpec(type);
    // The tags are not lower-cased here, so a capital in them would never match the lower-case
    // query.
    return { lowerCase(spec.name), std::string(moduleTags(type)), lowerCase(moduleFunctionLabel(type)),
             lowerCase(spec.category), lowerCase(spec.description) };
}

int wordScore(const TypeText& text, std::string_view word)
{
    return fieldScore(text.name, word, nameWeights) + fieldScore(text.tags, word, tagWeights)
           + fieldScore(text.label, word, labelWeights) + fieldScore(text.category, word, categoryWeights)
           + fieldScore(text.description, word, descriptionWeights);
}

std::string trimmedLowerCase(std::string_view query)
{
    const auto first = query.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = query.find_last_not_of(" \t\r\n");
    return lowerCase(query.substr(first, last - first + 1));
}

// Levenshtein distance in a single row: row[j] is the cost of turning the first i letters of a
// into the first j of b, and diagonal saves the value the previous row held at j - 1. Swapped
// letters cost two, as in "fliter" and "filter".
std::size_t editDistance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    std::iota(row.begin(), row.end(), std::size_t { 0 });
    for (std::size_t i = 1; i <= a.size(); ++i)
    {
        auto diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
        {
            const auto above = row[j];
            row[j] = std::min({ row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0u : 1u) });
            diagonal = above;
        }
    }
    return row[b.size()];
}

} // namespace

int moduleSearchScore(ModuleType type, std::string_view query)
{
    const auto lowerQuery = trimmedLowerCase(query);
    // The same positive score for each type lets the stable sort keep catalog order.
    if (lowerQuery.empty())
        return containedWeight;
    const auto text = typeText(type);
    int total = text.name == lowerQuery ? exactNameBonus : 0;
    bool everyWord = true;
    for (const auto word : wordsOf(lowerQuery))
    {
        const int score = wordScore(text, word);
        everyWord = everyWord && score > 0;
        total += score;
    }
    // A query such as "+" has no words, so everyWord stays true with a total of 0; the second test
    // sends it on to the text search.
    if (everyWord && total > 0)
        return total;
    // The whole query within the text, as "s&h" or "mid-side" may be typed.
    const auto whole = text.name + " " + text.category + " " + text.description + " " + text.label + " " + text.tags;
    return whole.find(lowerQuery) != std::string::npos ? containedWeight : 0;
}

std::vector<ModuleType> rankedModuleTypes(std::string_view query)
{
    std::vector<std::pair<int, ModuleType>> found;
    for (const auto& spec : moduleCatalog())
        if (const int score = moduleSearchScore(spec.type, query); score > 0)
            found.emplace_back(score, spec.type);
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ModuleType> types;
    for (const auto& entry : found)
        types.push_back(entry.second);
    return types;
}

// The first tag is taken unconditionally and replaced only by a strictly nearer one, so ties go to
// the earlier catalog entry. For a blank query the distance is the tag's length, which picks the
// shortest tag.
std::string_view nearestModuleTag(std::string_view query)
{
    const auto lowerQuery = trimmedLowerCase(query);
    std::string_view nearest;
    std::size_t nearestDistance = 0;
    for (const auto& spec : moduleCatalog())
        for (const auto tag : wordsOf(moduleTags(spec.type)))
        {
            const auto distance = editDistance(lowerQuery, tag);
            if (nearest.empty() || distance < nearestDistance)
            {
                nearest = tag;
                nearestDistance = distance;
            }
        }
    return nearest;
}

} // namespace kelto::morva
