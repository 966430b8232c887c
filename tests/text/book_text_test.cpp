/*
 * Checks that DecodeBook names the encoding a book's bytes are in, turns them into UTF-8 and
 * counts the replacement characters it put in for unreadable bytes, and that IsValidUtf8 refuses
 * what UTF-8 forbids. GBK input is reported as GB18030, plain ASCII and empty input as UTF-8, and
 * byte-order marks are dropped from the text.
 */
#include "text/book_text.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace mojing {
namespace {

using test::Gbk;

// U+FFFD in UTF-8, the character each unreadable byte becomes in the expected text.
const std::string kReplacement = "\xEF\xBF\xBD";

// Writes each UTF-16 code unit as two bytes in the chosen order; a character beyond the BMP is
// already two surrogate units in u16 text, so it comes out as four bytes.
std::string Utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes;
    for (const char16_t unit : text) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(DecodeBook, ReadsEachEncodingABookArrivesIn) {
    const std::string story = "第一章 开始\r\n他走进了山谷，看见一条小河。\r\n";
    std::string longStory;
    // Most cases decode these fifty copies rather than the single story, while the short cases
    // check that a few characters are enough too.
    for (int i = 0; i < 50; ++i) longStory += story;
    // replaced is the expected count of U+FFFD inserted; in the stray-byte cases it equals the
    // replacements written into the expected text.
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
        const char* encoding;
        std::size_t replaced;
    } const cases[] = {
        {"GBK", Gbk(longStory), longStory, "GB18030", 0},
        {"a few GBK characters", Gbk("第一章"), "第一章", "GB18030", 0},
        {"GB18030 beyond GBK", Gbk("第一章 ") + "\x95\x32\x82\x36\x81\x39\xEE\x39", "第一章 𠀀㐀",
         "GB18030", 0},
        {"UTF-8", story, story, "UTF-8", 0},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + story, story, "UTF-8", 0},
        {"UTF-16LE with its mark", "\xFF\xFE" + Utf16(u"第一章 𠀀\n", false), "第一章 𠀀\n",
         "UTF-16LE", 0},
        {"UTF-16BE with its mark", "\xFE\xFF" + Utf16(u"第一章\n", true), "第一章\n", "UTF-16BE",
         0},
        {"GB18030 with its mark", "\x84\x31\x95\x33" + Gbk("第一章"), "第一章", "GB18030", 0},
        {"ASCII", "Chapter 1\n", "Chapter 1\n", "UTF-8", 0},
        {"empty", "", "", "UTF-8", 0},
        // Unreadable bytes: one replacement each, counted, the text around them kept.
        {"GBK with stray bytes", Gbk(longStory) + "\x81 x\xFF" + Gbk("完"),
         longStory + kReplacement + " x" + kReplacement + "完", "GB18030", 2},
        {"UTF-8 with stray bytes", longStory + "\xFF" + "完\xE5\xAE",
         longStory + kReplacement + "完" + kReplacement + kReplacement, "UTF-8", 3},
        {"ill-formed UTF-8 past U+10FFFF", "\xF4\x9C\xBD\x9C" + longStory,
         kReplacement + kReplacement + kReplacement + kReplacement + longStory, "UTF-8", 4},
        {"GBK cut short", Gbk(longStory) + "\xB0", longStory + kReplacement, "GB18030", 1},
        {"UTF-16LE cut short", "\xFF\xFE" + Utf16(u"章", false) + "\x41", "章" + kReplacement,
         "UTF-16LE", 1},
        {"UTF-16LE lone surrogate",
         "\xFF\xFE" + Utf16(u"a", false) + std::string("\x00\xD8", 2) + Utf16(u"b", false),
         "a" + kReplacement + "b", "UTF-16LE", 1},
    };
    // The case name tags any failing check, since all cases share one test.
    for (const Case& c : cases) {
        const BookText book = DecodeBook(c.bytes);
        EXPECT_EQ(book.utf8, c.utf8) << c.name;
        EXPECT_EQ(book.encoding, c.encoding) << c.name;
        EXPECT_EQ(book.replaced, c.replaced) << c.name;
    }
}

// Traditional text in Big5 must be reported as BIG5, not read as GBK, and decode with no
// replacements.
TEST(DecodeBook, TraditionalChineseInBig5StaysBig5) {
    std::string story;
    // Forty copies of one line in raw Big5 bytes.
    for (int i = 0; i < 40; ++i)
        story +=
            "\xB2\xC4\xA4\x40\xB3\xB9\x20\xA4\x73\xA4\xA4\xA6\xB3\xA4\x40\xB1\xF8\xAA\x65\xA1\x41"
            "\n";
    const BookText book = DecodeBook(story);
    EXPECT_EQ(book.encoding, "BIG5");
    EXPECT_EQ(book.replaced, 0u);
    // Only the start of the text is compared; on failure its first 60 bytes are printed.
    EXPECT_TRUE(book.utf8.starts_with("第一章 山中有一條河，\n")) << book.utf8.substr(0, 60);
}

// Overlong forms, surrogates, values past U+10FFFF, cut-short sequences and GBK bytes must all be
// refused.
TEST(IsValidUtf8, RefusesWhatUtf8Forbids) {
    struct Case {
        std::string bytes;
        bool valid;
    } const cases[] = {
        {"plain ascii text that is long enough", true},
        {"中文𠀀", true},
        {"\xC0\x80", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\xE4\xB8", false},          // cut short
        {Gbk("中文"), false},
    };
    // On failure the bytes themselves are printed as the case's label.
    for (const Case& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace mojing
