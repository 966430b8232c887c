#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The chapters of a plain-text book, found by its heading lines.
namespace mojing {

enum class HeadingKind {
    None,
    Chapter,  // 第…章/节/回/集/篇, 序章, 楔子, 番外 and the like
    Volume,   // 第…卷/部: the level above the chapters
};

// Whether one line of text (UTF-8, without its line break) is a heading: a short line of its
// own that begins with 第, a number in Chinese or Arabic numerals and a unit, or with one of the
// words that open or close a book.
HeadingKind ClassifyHeading(std::string_view line);

enum class SectionKind { Opening, Volume, Chapter, Part };

struct Section {
    SectionKind kind = SectionKind::Chapter;
    std::string title;      // the heading line, trimmed; empty for the opening page
    std::string_view body;  // the lines after the heading, up to the next one
};

// The book cut into its sections, in order, viewing text. Text before the first heading is the
// opening page (left out when blank). A book without headings is cut into numbered parts of
// about partCharacters characters, each ending at the end of a line.
std::vector<Section> SplitIntoSections(std::string_view text, std::size_t partCharacters = 10000);

// The author named by a line "作者：NAME" or "作者:NAME" near the top; empty when none is.
std::string FindAuthor(std::string_view text);

// The line without the white space around it (ASCII, ideographic space, no-break space).
std::string_view TrimLine(std::string_view line);

}  // namespace mojing
