/*
 * Tests turning a text book into an EPUB and a UTF-8 copy beside it. ExportBook reports whether
 * the book was read, its detected encoding, the section count, the paths written and any error.
 * ConvertBooks runs it over a list, writing one line per book to out and errors to err. The source
 * book must stay unchanged, links at the output names are replaced rather than followed, and a
 * failed output does not stop the other.
 */
#include "batch/book_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace mojing {
namespace {

namespace fs = std::filesystem;
using test::Gbk;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// Held as UTF-8 with CRLF lines and stored as GBK, so the UTF-8 copy must equal this string byte
// for byte.
const std::string kStory =
    "书名：山河\r\n作者：某人\r\n\r\n第一卷 起\r\n第一章 出发\r\n　　他走了。\r\n";

// Sorted so the result can be compared with a fixed vector in any directory order.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ExportBook, MakesBothBesideTheBookAndLeavesTheBookAlone) {
    TempDir folder;
    const fs::path book = folder / "山河.txt";
    WriteBytes(book, Gbk(kStory));
    const auto before = fs::last_write_time(book);

    const ExportOutcome outcome = ExportBook(book.string(), {.epub = true, .utf8 = true});
    EXPECT_TRUE(outcome.bookRead);
    EXPECT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.encoding, "GB18030");
    EXPECT_EQ(outcome.sections, 3u);  // the opening page, the volume, the chapter
    EXPECT_EQ(ReadBytes(book), Gbk(kStory));
    EXPECT_EQ(fs::last_write_time(book), before);
    EXPECT_EQ(ReadBytes(folder / "山河.utf8.txt"), kStory);
    EXPECT_EQ(Names(folder.path()),
              (std::vector<std::string>{"山河.epub", "山河.txt", "山河.utf8.txt"}))
        << "nothing else is left in the folder";

    // The zip's first entry: "mimetype", stored, without extra fields, as readers look for it.
    const std::string epub = ReadBytes(folder / "山河.epub");
    // The name check reads bytes 30 to 57, so more than 58 bytes are needed; the zip local header
    // keeps the compression method at offset 8 and the name and extra-field lengths at 26 and 28.
    ASSERT_GT(epub.size(), 58u);
    EXPECT_EQ(epub.substr(0, 4), "PK\x03\x04");
    EXPECT_EQ(epub.substr(8, 2), std::string("\0\0", 2)) << "stored";
    EXPECT_EQ(epub.substr(26, 4), std::string("\x08\0\0\0", 4)) << "name of 8, no extra field";
    EXPECT_EQ(epub.substr(30, 28), "mimetypeapplication/epub+zip");

    // Converting again gives the same book, byte for byte, identifier included.
    ASSERT_EQ(ExportBook(book.string(), {.epub = true}).error, "");
    EXPECT_EQ(ReadBytes(folder / "山河.epub"), epub);
}

TEST(ExportBook, ReplacesALinkInsteadOfWritingThroughIt) {
    TempDir folder;
    const fs::path book = folder / "书.txt";
    WriteBytes(book, Gbk(kStory));
    WriteBytes(folder / "other", "keep me");
    fs::create_symlink("other", folder / "书.epub");
    fs::create_symlink("书.txt", folder / "书.utf8.txt");  // a link to the book itself

    EXPECT_EQ(ExportBook(book.string(), {.epub = true, .utf8 = true}).error, "");
    EXPECT_EQ(ReadBytes(folder / "other"), "keep me");
    EXPECT_EQ(ReadBytes(book), Gbk(kStory));
    // symlink_status does not follow links, so a regular file here means the link itself was
    // replaced; writing through the utf8 link would have overwritten the book.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "书.epub")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "书.utf8.txt")));
    EXPECT_EQ(ReadBytes(folder / "书.utf8.txt"), kStory);
}

TEST(ExportBook, ABookThatCannotBeReadMakesNothing) {
    TempDir folder;
    fs::create_directory(folder / "folder.txt");
    // The pipe has no writer, so the test only finishes if the export turns it away instead of
    // waiting on it.
    ASSERT_EQ(mkfifo((folder / "pipe.txt").c_str(), 0600), 0);
    for (const char* name : {"missing.txt", "folder.txt", "pipe.txt"}) {
        const ExportOutcome outcome =
            ExportBook((folder / name).string(), {.epub = true, .utf8 = true});
        EXPECT_FALSE(outcome.bookRead) << name;
        EXPECT_NE(outcome.error, "") << name;
        EXPECT_TRUE(outcome.written.empty()) << name;
    }
    // Only the two inputs remain: none of the three attempts left an output or temporary file.
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"folder.txt", "pipe.txt"}));
}

TEST(ExportBook, AFileThatCannotBeWrittenIsReportedAndTheOtherStillMade) {
    TempDir folder;
    const fs::path book = folder / "书.txt";
    WriteBytes(book, Gbk(kStory));
    // A directory at the EPUB's name makes that output fail, while the UTF-8 copy is still written
    // and listed.
    fs::create_directory(folder / "书.epub");
    const ExportOutcome outcome = ExportBook(book.string(), {.epub = true, .utf8 = true});
    EXPECT_TRUE(outcome.bookRead);
    EXPECT_NE(outcome.error.find("书.epub"), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.written, std::vector<std::string>{(folder / "书.utf8.txt").string()});
    EXPECT_TRUE(fs::is_directory(folder / "书.epub"));
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"书.epub", "书.txt", "书.utf8.txt"}));

    // In a folder it may not write in, nothing is made and nothing left half made.
    TempDir locked;
    WriteBytes(locked / "书.txt", Gbk(kStory));
    test::LetOthersReach(locked.path());
    // Group and others may read and enter but not write, so the unprivileged child can read the
    // book yet create nothing in the folder.
    fs::permissions(locked.path(), fs::perms::owner_all | fs::perms::others_read |
                                       fs::perms::others_exec | fs::perms::group_read |
                                       fs::perms::group_exec);
    fs::permissions(locked / "书.txt", fs::perms::all);
    const std::string path = (locked / "书.txt").string();
    EXPECT_EQ(test::RunUnprivileged([&] {
                  const ExportOutcome denied = ExportBook(path, {.epub = true, .utf8 = true});
                  CHILD_CHECK(denied.bookRead);
                  CHILD_CHECK(denied.written.empty());
                  CHILD_CHECK(denied.error.find("书.epub") != std::string::npos);
                  CHILD_CHECK(denied.error.find("书.utf8.txt") != std::string::npos);
                  return 0;
              }),
              0);
    EXPECT_EQ(Names(locked.path()), std::vector<std::string>{"书.txt"});
}

TEST(ConvertBooks, AMissingBookGivesExitCodeTwoAndTheOthersAreStillMade) {
    TempDir folder;
    WriteBytes(folder / "甲.txt", Gbk(kStory));
    // A UTF-16LE byte order mark and then the letter a; the length 2 keeps its zero byte.
    WriteBytes(folder / "乙.txt", "\xFF\xFE" + std::string("a\0", 2));
    TempDir capture;
    std::FILE* out = std::fopen((capture / "out").c_str(), "w");
    std::FILE* err = std::fopen((capture / "err").c_str(), "w");
    const int code = ConvertBooks(
        {(folder / "甲.txt").string(), (folder / "无.txt").string(), (folder / "乙.txt").string()},
        {.epub = true}, out, err);
    std::fclose(out);
    std::fclose(err);
    // Exit code 2 reports the missing book, yet the books before and after it are still converted.
    EXPECT_EQ(code, 2);
    EXPECT_TRUE(fs::exists(folder / "甲.epub"));
    EXPECT_TRUE(fs::exists(folder / "乙.epub"));
    EXPECT_EQ(
        ReadBytes(capture / "out"),
        "已转换：甲.txt → 甲.epub（GB18030，3 节）\n已转换：乙.txt → 乙.epub（UTF-16LE，1 节）\n");
    EXPECT_EQ(ReadBytes(capture / "err"),
              "mojing-shuxia: " + (folder / "无.txt").string() + ": No such file or directory\n");
}

}  // namespace
}  // namespace mojing
