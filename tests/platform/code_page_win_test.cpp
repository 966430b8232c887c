/*
 * Checks the Windows conversion calls under the code-page constants from platform/code_page.h: GBK
 * and UTF-8 to and from UTF-16, how unmappable and invalid input is replaced, and the calls'
 * buffer rules. It also checks that AnsiToNative and NativeToAnsi pass GBK names through
 * unchanged. Decode and Encode use the two-call pattern: measure with no buffer, then fill a
 * string of exactly that size.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/code_page.h"

// The system's own conversions; the tests run with 936 as the ANSI page, as the program
// expects (LC_ALL=zh_CN.UTF-8 under Wine).
namespace mojing::platform {
namespace {

// The length is passed explicitly rather than -1, so no terminator is counted or written. The
// EXPECT fails the test if the filling call writes a different count than the measuring call gave.
std::u16string Decode(unsigned codePage, std::string_view bytes) {
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    std::u16string out(static_cast<std::size_t>(needed), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.data(), length, out.data(), needed), needed);
    return out;
}

// When usedDefault is given, it reports whether any unit had no form in the page and the default
// character was put in its place.
std::string Encode(unsigned codePage, std::u16string_view units, bool* usedDefault = nullptr) {
    const int length = static_cast<int>(units.size());
    const int needed =
        WideCharToMultiByte(codePage, 0, units.data(), length, nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<std::size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, units.data(), length, out.data(), needed, nullptr,
                                  usedDefault),
              needed);
    return out;
}

// The kAnsiCodePage assertions below hold only while this one does.
TEST(CodePageWin, TheAnsiPageIsGbk) { ASSERT_EQ(GetACP(), kGbkCodePage); }

TEST(CodePageWin, ConvertsGbkAndUtf8BothWays) {
    const std::u16string title = u"斗破苍穹 第1章 €";
    const std::string gbk =
        "\xB6\xB7\xC6\xC6\xB2\xD4\xF1\xB7 \xB5\xDA"
        "1\xD5\xC2 \x80";
    EXPECT_EQ(Encode(kGbkCodePage, title), gbk);
    // The ANSI page gives the same bytes as GBK only because the two pages are the same here.
    EXPECT_EQ(Encode(kAnsiCodePage, title), gbk);
    EXPECT_EQ(Decode(kGbkCodePage, gbk), title);
    // The emoji outside the basic plane is four UTF-8 bytes and two UTF-16 units, a surrogate
    // pair, in both directions.
    EXPECT_EQ(Decode(kUtf8CodePage, "\xE6\x96\x97 \xF0\x9F\x98\x80"), u"斗 \U0001F600");
    EXPECT_EQ(Encode(kUtf8CodePage, u"斗 \U0001F600"), "\xE6\x96\x97 \xF0\x9F\x98\x80");
}

TEST(CodePageWin, MarksWhatGbkLacksAndReadsInvalidUtf8AsReplacement) {
    bool usedDefault = false;
    // U+0E01 has no GBK form, so it becomes '?' and usedDefault is set.
    EXPECT_EQ(Encode(kGbkCodePage, u"a\u0E01b", &usedDefault), "a?b");
    EXPECT_TRUE(usedDefault);
    // With flags 0 the invalid byte becomes U+FFFD instead of failing the whole call.
    EXPECT_EQ(Decode(kUtf8CodePage,
                     "a\xFF"
                     "b"),
              u"a\uFFFDb");
}

TEST(CodePageWin, AShortBufferFailsAndMeasuringCountsTheTerminator) {
    // With a length of -1, the input is read up to its NUL and the count includes the terminator.
    EXPECT_EQ(MultiByteToWideChar(kGbkCodePage, 0,
                                  "\xB6\xB7"
                                  "ab",
                                  -1, nullptr, 0),
              4);
    // The call needs more than two units, so it returns 0 rather than a partial result, and the
    // reason comes from GetLastError.
    char16_t small[2];
    EXPECT_EQ(MultiByteToWideChar(kGbkCodePage, 0,
                                  "\xB6\xB7"
                                  "ab",
                                  4, small, 2),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(CodePageWin, NamesPassAsTheyAreUnderTheGbkAnsiPage) {
    const std::string name = "\xB6\xB7\xC6\xC6.txt";
    EXPECT_EQ(AnsiToNative(name), name);
    EXPECT_EQ(NativeToAnsi(name), name);
}

}  // namespace
}  // namespace mojing::platform
