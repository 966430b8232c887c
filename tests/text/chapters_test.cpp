/*
 * Tests the chapter tools: ClassifyHeading tells volume and chapter headings from story lines,
 * SplitIntoSections cuts text at those headings into an opening, volumes and chapters, or into
 * numbered parts of a given length when it finds none, and FindAuthor takes a byline from near the
 * top.
 */
#include "text/chapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mojing {
namespace {

// Headings may use Chinese, ASCII or full-width numerals, spaces or a colon before the title, no
// gap at all, and full-width spaces around the line; a unit that runs on into a longer word, a
// sentence or an over-long line is no heading.
TEST(ClassifyHeading, TellsHeadingsFromTheStorysLines) {
    struct Case {
        const char* line;
        HeadingKind kind;
    } const cases[] = {
        {"第一章 风起云涌", HeadingKind::Chapter},
        {"第一章", HeadingKind::Chapter},
        {"第一章风起云涌", HeadingKind::Chapter},
        {"第十二节：夜雨", HeadingKind::Chapter},
        {"第3回 下山", HeadingKind::Chapter},
        {"第１２集", HeadingKind::Chapter},
        {"第一百零八篇 终", HeadingKind::Chapter},
        {"第 12 章 空格", HeadingKind::Chapter},
        {"　　第两千三百章　大结局　　", HeadingKind::Chapter},
        {"第一卷 少年游", HeadingKind::Volume},
        {"第二部：归来", HeadingKind::Volume},
        {"第叁卷", HeadingKind::Volume},
        {"序章", HeadingKind::Chapter},
        {"楔子 旧梦", HeadingKind::Chapter},
        {"引子：雪夜", HeadingKind::Chapter},
        {"前言", HeadingKind::Chapter},
        {"后记", HeadingKind::Chapter},
        {"尾声 归途", HeadingKind::Chapter},
        {"番外一 小事", HeadingKind::Chapter},
        {"番外：春日", HeadingKind::Chapter},
        {"终章", HeadingKind::Chapter},
        // Not headings: body lines, words that begin with a unit, sentences, long lines.
        {"他说到第三章节课", HeadingKind::None},
        {"第三章节课", HeadingKind::None},
        {"第一部门的人都来了", HeadingKind::None},
        {"第二部分", HeadingKind::None},
        {"第三集合点", HeadingKind::None},
        {"第二天，他早早起床", HeadingKind::None},
        {"第一章的内容他背得滚瓜烂熟。", HeadingKind::None},
        {"前言不搭后语", HeadingKind::None},
        {"尾声渐渐远去", HeadingKind::None},
        {"第章", HeadingKind::None},
        {"第一", HeadingKind::None},
        {"", HeadingKind::None},
        {"　　", HeadingKind::None},
        {"第一章 这一行长得不像一个标题而像是小说正文里面的一句很长很长很长很长很长很长很长的话吧",
         HeadingKind::None},
    };
    // Each line is printed with its failure so the case can be found.
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyHeading(c.line), c.kind) << c.line;
    }
}

// Each section is copied into owned strings so whole lists can be compared with the defaulted ==.
struct Seen {
    SectionKind kind;
    std::string title;
    std::string body;
    bool operator==(const Seen&) const = default;
};

// partCharacters, 10000 unless given, is how long a part grows before it may end when there are no
// headings; the part test passes 10.
std::vector<Seen> Sections(std::string_view text, std::size_t partCharacters = 10000) {
    std::vector<Seen> seen;
    for (const Section& s : SplitIntoSections(text, partCharacters)) {
        seen.push_back({s.kind, s.title, std::string(s.body)});
    }
    return seen;
}

// Text before the first heading becomes the opening; a heading line becomes the title and leaves
// the body, with its line break; bodies keep CRLFs, a heading with nothing under it gets an empty
// body, and the last line keeps no break.
TEST(SplitIntoSections, OpeningPageVolumesAndChaptersInOrder) {
    const std::string text =
        "书名\r\n作者：某人\r\n\r\n第一卷 起\r\n卷首语\r\n第一章 甲\r\n他说到第三章节课\r\n"
        "第二章 乙\r\n第二卷 承\r\n第三章 丙\r\n末行";
    const std::vector<Seen> expected = {
        {SectionKind::Opening, "", "书名\r\n作者：某人\r\n\r\n"},
        {SectionKind::Volume, "第一卷 起", "卷首语\r\n"},
        {SectionKind::Chapter, "第一章 甲", "他说到第三章节课\r\n"},
        {SectionKind::Chapter, "第二章 乙", ""},
        {SectionKind::Volume, "第二卷 承", ""},
        {SectionKind::Chapter, "第三章 丙", "末行"},
    };
    EXPECT_EQ(Sections(text), expected);
}

// An opening of only line breaks and full-width spaces gives no section at all.
TEST(SplitIntoSections, BlankOpeningIsLeftOut) {
    const std::vector<Seen> expected = {{SectionKind::Chapter, "第一章", "正文\n"}};
    EXPECT_EQ(Sections("\n　　\n第一章\n正文\n"), expected);
}

TEST(SplitIntoSections, WithoutHeadingsPartsEndAtALineEnd) {
    // Lines of four characters and a line break: a part of at least ten characters ends after
    // the line that reaches ten.
    const std::string text = "一二三四\n五六七八\n九十一二\n三四五六\n七八\n\n";
    // Each line is five characters with its break, so two lines reach ten; the last part keeps
    // what is left, blank line included, however short.
    const std::vector<Seen> expected = {
        {SectionKind::Part, "第1部分", "一二三四\n五六七八\n"},
        {SectionKind::Part, "第2部分", "九十一二\n三四五六\n"},
        {SectionKind::Part, "第3部分", "七八\n\n"},
    };
    EXPECT_EQ(Sections(text, 10), expected);
    // Empty text gives no sections, not one empty part.
    EXPECT_TRUE(Sections("").empty());
}

// The byline may follow a full-width space or a title on the same line, its colon may be
// full-width or ASCII, spaces and a word after the name are cut, and an empty name gives nothing.
TEST(FindAuthor, LineNearTheTop) {
    struct Case {
        const char* text;
        const char* author;
    } const cases[] = {
        {"书名\n作者：张三\n", "张三"},
        {"书名\r\n　作者: 李四 \r\n", "李四"},
        {"《书》 作者：王五 著\n", "王五"},
        {"作者：\n正文\n", ""},
        {"正文里没有\n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FindAuthor(c.text), c.author) << c.text;

    std::string farDown;
    for (int i = 0; i < 40; ++i) farDown += "正文\n";
    // Forty story lines put the byline further down than FindAuthor looks.
    EXPECT_EQ(FindAuthor(farDown + "作者：赵六\n"), "") << "a line deep in the story is no byline";
}

}  // namespace
}  // namespace mojing
