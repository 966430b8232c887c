/*
 * Checks the pieces an EPUB is built from: XmlText escaping markup and dropping characters XML
 * forbids, the name-based UUID and SHA-1 against known results, a section's page with one
 * paragraph per line under its heading, and the navigation and NCX tables, where chapters nest
 * under the volume before them.
 */
#include "text/epub_document.h"

#include <gtest/gtest.h>

#include "text/name_based_uuid.h"

namespace mojing {
namespace {

TEST(XmlText, EscapesMarkupAndLeavesOutWhatXmlForbids) {
    EXPECT_EQ(XmlText("a & b <i> c"), "a &amp; b &lt;i&gt; c");
    // Control characters below space are dropped, as is the one after tilde, but tab stays.
    EXPECT_EQ(XmlText("x\x01y\x1Fz\x7F\tq"), "xyz\tq");
    // é and 中 pass through, and of the escaped multibyte characters only the last, the replacement
    // character, survives.
    EXPECT_EQ(XmlText("\xC2\x85"
                      "é\xEF\xBF\xBF"
                      "中\xEF\xBF\xBE"
                      "\xEF\xBF\xBD"),
              "é中\xEF\xBF\xBD");
    // A zero byte is forbidden as well, so nothing is left.
    EXPECT_EQ(XmlText(std::string("\0", 1)), "");
}

TEST(NameBasedUuid, MatchesTheStandardsExample) {
    // The DNS namespace and "www.example.com", as other implementations give it.
    const std::array<std::uint8_t, 16> dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                              0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    // The name is given in two pieces and must hash as their joined text.
    EXPECT_EQ(NameBasedUuid(dns, {"www.", "example.com"}), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
    // Sha1 is also checked on a million copies of one letter, by its first and last bytes only.
    const std::array<std::uint8_t, 20> abc = Sha1(std::string(1000000, 'a'));
    EXPECT_EQ(abc[0], 0x34);
    EXPECT_EQ(abc[19], 0x6f);
}

TEST(SectionDocument, OneParagraphPerLineUnderTheHeading) {
    EpubMetadata metadata;
    metadata.title = "书";
    // Full-width and ASCII spaces at a line's start and blank lines are dropped, and markup in
    // title and text is escaped.
    const Section chapter{SectionKind::Chapter, "第一章 <开始>",
                          "　　第一行\r\n\r\n  第二行 & 更多\r\n"};
    const std::string page = SectionDocument(metadata, chapter);
    EXPECT_NE(page.find("<h2>第一章 &lt;开始&gt;</h2>\n<p>第一行</p>\n<p>第二行 &amp; 更多</p>\n"),
              std::string::npos)
        << page;
    // A volume's page has only its h1 heading before the body ends.
    const Section volume{SectionKind::Volume, "第一卷", ""};
    EXPECT_NE(SectionDocument(metadata, volume).find("<h1>第一卷</h1>\n</body>"),
              std::string::npos);
}

// Sections become files numbered from 1 in order; the opening is listed under the book's title, a
// chapter before any volume stays at the top, chapters after a volume go in its inner list, and a
// volume with no chapters gets none.
TEST(TableOfContents, VolumesHoldTheChaptersAfterThem) {
    EpubMetadata metadata;
    metadata.title = "书";
    metadata.identifier = "urn:uuid:x";
    const std::vector<Section> sections = {
        {SectionKind::Opening, "", "简介"},   {SectionKind::Chapter, "序章", ""},
        {SectionKind::Volume, "第一卷", ""},  {SectionKind::Chapter, "第一章", ""},
        {SectionKind::Chapter, "第二章", ""}, {SectionKind::Volume, "第二卷", ""},
    };
    const std::string nav = NavigationDocument(metadata, sections);
    EXPECT_NE(nav.find("<ol>\n"
                       "<li><a href=\"text/s0001.xhtml\">书</a></li>\n"
                       "<li><a href=\"text/s0002.xhtml\">序章</a></li>\n"
                       "<li><a href=\"text/s0003.xhtml\">第一卷</a>\n<ol>\n"
                       "<li><a href=\"text/s0004.xhtml\">第一章</a></li>\n"
                       "<li><a href=\"text/s0005.xhtml\">第二章</a></li>\n"
                       "</ol>\n</li>\n"
                       "<li><a href=\"text/s0006.xhtml\">第二卷</a></li>\n"
                       "</ol>\n"),
              std::string::npos)
        << nav;
    const std::string ncx = NcxDocument(metadata, sections);
    // With volumes nesting one level the NCX reports depth 2; playOrder follows the file numbers,
    // and a volume's first chapter opens inside the volume's navPoint.
    EXPECT_NE(ncx.find("<meta name=\"dtb:depth\" content=\"2\"/>"), std::string::npos);
    EXPECT_NE(ncx.find("playOrder=\"3\"><navLabel><text>第一卷</text></navLabel><content "
                       "src=\"text/s0003.xhtml\"/><navPoint id=\"n4\" playOrder=\"4\">"),
              std::string::npos)
        << ncx;
}

}  // namespace
}  // namespace mojing
