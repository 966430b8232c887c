// Archives read back by Python's zipfile, a reader that nobody here wrote.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace mojing::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Streams the archive straight into the file. The sink reports the stream's state after each
// write, so a failed write ends WriteZipArchive. The string it returns is the failure reason, and
// the tests expect "" on success.
std::string WriteArchive(const std::vector<ZipEntry>& entries, std::time_t modified,
                         const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    return WriteZipArchive(entries, modified, [&out](std::string_view piece) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return static_cast<bool>(out);
    });
}

// What zipfile makes of the archive: its check, then a line per entry (name, method, size,
// date and time), and each entry's bytes extracted under folder/out.
std::string ReadBack(const fs::path& archive, const fs::path& folder) {
    const fs::path script = folder / "read.py";
    // The script prints testzip's result, which is None when every entry's CRC checks. It then
    // prints name, method, size and the date_time fields up to the minute, and writes entry i to
    // out/i.
    std::ofstream(script) << R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print("bad:", z.testzip())
    for i, info in enumerate(z.infolist()):
        print(info.filename, info.compress_type, info.file_size, *info.date_time[:5])
        with open(sys.argv[2] + "/" + str(i), "wb") as f:
            f.write(z.read(info))
)";
    fs::create_directories(folder / "out");
    // Paths are single-quoted for sh. Stderr is merged in, so a Python traceback appears in the
    // compared text.
    const std::string command = "python3 '" + script.string() + "' '" + archive.string() + "' '" +
                                (folder / "out").string() + "' 2>&1";
    std::string said;
    // If popen fails, the result is empty and every comparison on it fails.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = fread(buffer, 1, sizeof buffer, pipe))
            said.append(buffer, got);
        pclose(pipe);
    }
    return said;
}

// Gives the same text on every run because the seed is fixed. The repeated words compress well.
// The result can overshoot bytes by up to one word (at most 6 bytes).
std::string Novel(std::size_t bytes) {
    std::string text;
    unsigned seed = 7;
    const std::string words[] = {"风起", "之时", "，", "。\n", "远行", "万里", "长风"};
    while (text.size() < bytes) {
        seed = seed * 1103515245 + 12345;
        // Shifting right by 8 drops the low bits of the linear congruential state, whose periods
        // are short.
        text += words[(seed >> 8) % 7];
    }
    return text;
}

TEST(ZipArchive, EntriesComeBackWholeInOrderWithTheirMethodAndTime) {
    test::TempDir folder;
    // 3 << 20 is 3,145,728 bytes, plus up to one word of overshoot.
    const std::string big = Novel(3 << 20);
    const std::vector<ZipEntry> entries = {
        {"mimetype", false, [] { return std::string("application/epub+zip"); }},
        {"empty", true, [] { return std::string(); }},
        {"OEBPS/第一章.xhtml", true, [&big] { return big; }},
        // Bytes that do not shrink are stored even when compression was asked for.
        {"noise", true,
         [] {
             std::string noise;
             unsigned seed = 1;
             for (int i = 0; i < 4096; ++i) {
                 seed = seed * 1664525 + 1013904223;
                 // Takes the top byte of each step, so the bytes are near uniform and deflate
                 // cannot shrink them.
                 noise += static_cast<char>(seed >> 24);
             }
             return noise;
         }},
    };
    std::tm when{};
    when.tm_year = 2026 - 1900;
    // tm_mon counts from zero, so 11 is December, the "12" expected below. tm_isdst = -1 lets
    // mktime decide daylight time for the local zone.
    when.tm_mon = 11;
    when.tm_mday = 13;
    when.tm_hour = 9;
    when.tm_min = 41;
    when.tm_sec = 30;
    when.tm_isdst = -1;
    const fs::path archive = folder.path() / "book.zip";
    // The writer should give an empty reason when it succeeds.
    ASSERT_EQ(WriteArchive(entries, std::mktime(&when), archive), "");

    // Method 0 is stored and 8 is deflated. "empty" and "noise" asked for compression but come
    // back stored. Seconds are not compared.
    EXPECT_EQ(ReadBack(archive, folder.path()),
              "bad: None\n"
              "mimetype 0 20 2026 12 13 9 41\n"
              "empty 0 0 2026 12 13 9 41\n"
              "OEBPS/第一章.xhtml 8 " +
                  std::to_string(big.size()) +
                  " 2026 12 13 9 41\n"
                  "noise 0 4096 2026 12 13 9 41\n");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // produce() is called again here, so each producer must give the same bytes every time.
        EXPECT_EQ(ReadAll(folder.path() / "out" / std::to_string(i)), entries[i].produce())
            << entries[i].name;
    }
    EXPECT_LT(fs::file_size(archive), big.size() / 2) << "the chapter was compressed";
    // Readers find the EPUB's type as the first bytes after the first header.
    EXPECT_EQ(ReadAll(archive).substr(30, 28), "mimetypeapplication/epub+zip");
}

// Past 65,534 entries the archive needs its 64-bit end record; produced by several workers,
// the entries must still be written in their order.
TEST(ZipArchive, ManyEntriesKeepTheirCountAndOrder) {
    test::TempDir folder;
    // 70,000 is past what the 16-bit entry count can hold.
    constexpr int kCount = 70000;
    std::vector<ZipEntry> entries;
    for (int i = 0; i < kCount; ++i) {
        // Entries alternate between stored and compressed.
        entries.push_back({"c" + std::to_string(i), i % 2 == 0,
                           [i] { return "chapter " + std::to_string(i) + "\n"; }});
    }
    const fs::path archive = folder.path() / "many.zip";
    ASSERT_EQ(WriteArchive(entries, 1'800'000'000, archive), "");
    const std::string said = ReadBack(archive, folder.path());
    // rfind at position 0 tests whether the output starts with the string. A failure shows the
    // first 400 characters.
    ASSERT_EQ(said.rfind("bad: None\n", 0), 0U) << said.substr(0, 400);
    std::istringstream lines(said);
    std::string line;
    // Skips the "bad:" line before the entry lines are counted.
    std::getline(lines, line);
    int seen = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.substr(0, line.find(' ')), "c" + std::to_string(seen)) << line;
        ++seen;
    }
    EXPECT_EQ(seen, kCount);
    EXPECT_EQ(ReadAll(folder.path() / "out" / "69999"), "chapter 69999\n");
}

TEST(ZipArchive, SinkThatRefusesStopsTheWritingWithAReason) {
    // Stored and large enough to reach the sink in several pieces.
    std::vector<ZipEntry> entries;
    // 100 stored entries of about 100,000 bytes each.
    for (int i = 0; i < 100; ++i) {
        entries.push_back({"e" + std::to_string(i), false, [] { return Novel(100000); }});
    }
    int pieces = 0;
    const std::string why = WriteZipArchive(entries, 0, [&pieces](std::string_view) {
        ++pieces;
        // Accepts the first four pieces and refuses the fifth.
        return pieces < 5;
    });
    EXPECT_EQ(why, "cannot be written");
    EXPECT_EQ(pieces, 5) << "nothing more was handed on after the refusal";
}

}  // namespace
}  // namespace mojing::platform
