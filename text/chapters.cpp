/*
 * Finds the heading lines of a UTF-8 plain-text book and cuts the text into sections, or into
 * numbered parts of about equal length when it has no heading, and finds the author near the top.
 * ClassifyHeading trims a line, drops long lines and lines with a full stop, then accepts either 第
 * with numerals and a unit from kUnits (through NumberedHeading) or one of the words in kWords.
 * SplitIntoSections calls it on every line. The character helpers step by lead byte and do not
 * validate UTF-8. Each section's body is a view into the caller's text, so that text must outlive
 * the sections.
 */
#include "text/chapters.h"

#include <array>

namespace mojing {
namespace {

// A heading is short: longer lines are the story's own sentences.
constexpr std::size_t kMaxHeadingCharacters = 40;

// Bytes of the UTF-8 character that begins at text's start (1 for a stray byte).
std::size_t CharacterLength(std::string_view text) {
    const auto c = static_cast<unsigned char>(text[0]);
    // The lead byte alone sets the length: 0xE4 gives 3, and a continuation byte 0x80–0xBF gives
    // 1. A length running past the end also falls back to 1, so callers never slice beyond the
    // text. The text must not be empty.
    const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return length <= text.size() ? length : 1;
}

std::string_view FirstCharacter(std::string_view text) {
    return text.empty() ? text : text.substr(0, CharacterLength(text));
}

std::size_t CountCharacters(std::string_view text) {
    std::size_t count = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), so "第一章", nine bytes, counts
    // 3.
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool IsOneOf(std::string_view character, std::string_view characters) {
    // Walks the list one whole character at a time, so a character matches only a whole entry and
    // never a byte inside a multi-byte one.
    for (std::string_view rest = characters; !rest.empty();) {
        const std::string_view first = FirstCharacter(rest);
        if (first == character) return true;
        rest.remove_prefix(first.size());
    }
    return false;
}

bool IsNumeral(std::string_view character) {
    // A single byte can only be an ASCII digit. Longer characters are looked up among the Chinese
    // numerals and the full-width digits.
    if (character.size() == 1) return character[0] >= '0' && character[0] <= '9';
    return IsOneOf(character,
                   "零〇一二两三四五六七八九十百千万壹贰叁肆伍陆柒捌玖拾佰仟０１２３４５６７８９");
}

// What may stand between a heading's word and its title.
bool IsSeparator(std::string_view character) {
    return IsOneOf(character, " \t　：:、·.．-—－_（(【[「《,，");
}

struct Unit {
    std::string_view character;
    HeadingKind kind;
    // Words that begin with the unit's character, which make the line a sentence instead.
    std::string_view wordEndings;
};

// After the unit, a following character from wordEndings rejects the line. In "第三节课" the 节 is
// followed by 课, so the line is read as a sentence.
constexpr std::array kUnits = {
    Unit{"章", HeadingKind::Chapter, "节程"},
    Unit{"节", HeadingKind::Chapter, "课目日约省奏气点"},
    Unit{"回", HeadingKind::Chapter, "合来去家答头到过应复忆"},
    Unit{"集", HeadingKind::Chapter, "合团体中市会结训"},
    Unit{"篇", HeadingKind::Chapter, "幅章"},
    Unit{"卷", HeadingKind::Volume, "子入起走"},
    Unit{"部", HeadingKind::Volume, "门分队落长位署件"},
};

constexpr std::array<std::string_view, 8> kWords = {"序章", "楔子", "引子", "前言",
                                                    "后记", "尾声", "番外", "终章"};

std::string_view SkipSpaces(std::string_view text) {
    while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
    return text;
}

// rest is the line after 第. For "第十二章 重逢", two numerals are consumed, the unit is 章, and the space
// after it is not in "节程", so the result is Chapter. Only ASCII spaces and tabs may stand around
// the number.
HeadingKind NumberedHeading(std::string_view rest) {
    rest = SkipSpaces(rest);
    std::size_t numerals = 0;
    while (!rest.empty() && IsNumeral(FirstCharacter(rest))) {
        rest.remove_prefix(FirstCharacter(rest).size());
        ++numerals;
    }
    if (numerals == 0) return HeadingKind::None;
    rest = SkipSpaces(rest);
    const std::string_view unitCharacter = FirstCharacter(rest);
    // Each unit character appears once in kUnits, so at most one entry can match.
    for (const Unit& unit : kUnits) {
        if (unit.character != unitCharacter) continue;
        rest.remove_prefix(unitCharacter.size());
        if (!rest.empty() && IsOneOf(FirstCharacter(rest), unit.wordEndings)) {
            return HeadingKind::None;
        }
        return unit.kind;
    }
    return HeadingKind::None;
}

}  // namespace

std::string_view TrimLine(std::string_view line) {
    constexpr std::array<std::string_view, 3> kWide = {"　", "\xC2\xA0", "\xEF\xBB\xBF"};
    auto trimmed = [&](bool front) {
        for (;;) {
            if (line.empty()) return;
            const char c = front ? line.front() : line.back();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                front ? line.remove_prefix(1) : line.remove_suffix(1);
                continue;
            }
            bool removed = false;
            for (std::string_view wide : kWide) {
                if (front ? line.starts_with(wide) : line.ends_with(wide)) {
                    front ? line.remove_prefix(wide.size()) : line.remove_suffix(wide.size());
                    removed = true;
                    break;
                }
            }
            if (!removed) return;
        }
    };
    trimmed(true);
    trimmed(false);
    return line;
}

HeadingKind ClassifyHeading(std::string_view line) {
    const std::string_view text = TrimLine(line);
    // A character takes at most four bytes, so more than 160 bytes cannot be 40 characters. This
    // cheap check comes before the count.
    if (text.empty() || text.size() > kMaxHeadingCharacters * 4) return HeadingKind::None;
    const bool numbered = text.starts_with("第");
    std::string_view word;
    for (std::string_view candidate : kWords) {
        // No entry of kWords is the prefix of another, so at most one of them matches.
        if (text.starts_with(candidate)) word = candidate;
    }
    if (!numbered && word.empty()) return HeadingKind::None;
    if (CountCharacters(text) > kMaxHeadingCharacters) return HeadingKind::None;
    // A full stop ends a sentence, which a heading is not.
    if (text.find("。") != std::string_view::npos) return HeadingKind::None;
    if (numbered) return NumberedHeading(text.substr(std::string_view("第").size()));
    const std::string_view rest = text.substr(word.size());
    // "序章" alone and "序章：初遇" are headings. "序章里…" is not, because 里 is no separator. "番外3" is a
    // heading because of the numeral rule for 番外.
    if (rest.empty()) return HeadingKind::Chapter;
    const std::string_view next = FirstCharacter(rest);
    if (IsSeparator(next) || (word == "番外" && IsNumeral(next))) return HeadingKind::Chapter;
    return HeadingKind::None;
}

std::vector<Section> SplitIntoSections(std::string_view text, std::size_t partCharacters) {
    std::vector<Section> sections;
    std::size_t bodyStart = 0;  // where the current section's body begins
    bool anyHeading = false;
    // Before any heading, the text becomes the Opening section unless it is blank. After a
    // heading, the latest section's body ends where the next heading line begins.
    auto closeSection = [&](std::size_t end) {
        const std::string_view body = text.substr(bodyStart, end - bodyStart);
        if (!anyHeading) {
            if (!TrimLine(body).empty()) sections.push_back({SectionKind::Opening, {}, body});
        } else {
            sections.back().body = body;
        }
    };
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        const HeadingKind kind = ClassifyHeading(line);
        if (kind != HeadingKind::None) {
            closeSection(start);
            anyHeading = true;
            sections.push_back(
                {kind == HeadingKind::Volume ? SectionKind::Volume : SectionKind::Chapter,
                 std::string(TrimLine(line)),
                 {}});
            // The body starts after the heading line's newline, so the heading is not repeated in
            // it.
            bodyStart = next;
        }
        start = next;
    }
    if (anyHeading) {
        closeSection(text.size());
        return sections;
    }

    // No heading was found, so no section was ever pushed and part numbers start at 1.
    std::size_t partStart = 0, characters = 0;
    auto addPart = [&](std::size_t end) {
        const std::string_view body = text.substr(partStart, end - partStart);
        if (!TrimLine(body).empty()) {
            sections.push_back(
                {SectionKind::Part, "第" + std::to_string(sections.size() + 1) + "部分", body});
        } else if (!sections.empty()) {
            // Blank lines at the end belong to the part before them.
            const std::size_t begin = sections.back().body.data() - text.data();
            sections.back().body = text.substr(begin, end - begin);
        }
        partStart = end;
        characters = 0;
    };
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        // The newline is counted too. A part closes at the end of the line that reaches
        // partCharacters: with 10000 and lines of 3000 characters, the first part closes after
        // four lines at 12000.
        characters += CountCharacters(text.substr(start, next - start));
        if (characters >= partCharacters) addPart(next);
        start = next;
    }
    if (partStart < text.size()) addPart(text.size());
    return sections;
}

std::string FindAuthor(std::string_view text) {
    constexpr std::size_t kTopLines = 30;
    std::size_t start = 0;
    // Only the first 30 lines are searched. When start passes the end after the last line, the
    // loop stops.
    for (std::size_t lineNumber = 0; lineNumber < kTopLines && start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = TrimLine(text.substr(start, end - start));
        start = end + 1;
        for (std::string_view label : {std::string_view("作者："), std::string_view("作者:")}) {
            const std::size_t at = line.find(label);
            if (at == std::string_view::npos) continue;
            std::string_view name = TrimLine(line.substr(at + label.size()));
            // "书名：… 作者：…" on one line: the name ends at the next blank.
            if (at > 0) name = name.substr(0, std::min(name.find(' '), name.find("　")));
            if (!name.empty()) return std::string(name);
        }
    }
    return {};
}

}  // namespace mojing
