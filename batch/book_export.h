#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Saved books made ready to read: an EPUB with chapters, or the text in UTF-8. The book itself
// is never changed; what is made goes beside it.
namespace mojing {

struct BookExports {
    bool epub = false;  // TITLE.epub
    bool utf8 = false;  // TITLE.utf8.txt

    bool Any() const { return epub || utf8; }
};

// False where the program was built without them; the formats then say so and do nothing.
bool BookExportsAvailable();

struct ExportOutcome {
    bool bookRead = false;             // false: the book is missing or cannot be read
    std::string error;                 // empty when every file asked for was written
    std::vector<std::string> written;  // the files made, native names
    std::string encoding;              // what the book was read as
    std::size_t replaced = 0;          // bytes that became U+FFFD
    std::size_t sections = 0;          // pages of the EPUB
};

// bookPath is the native (UTF-8) name of a TXT book; the files made take its name without
// ".txt".
ExportOutcome ExportBook(std::string_view bookPath, const BookExports& exports);

// Converts each book and reports on out (what was made) and err (warnings, failures), in UTF-8.
// The exit code: 0 when every file was made, 2 when any book was missing or unreadable (or the
// program cannot make these files), 1 when a book was read but its files could not be written.
int ConvertBooks(const std::vector<std::string>& bookPaths, const BookExports& exports,
                 std::FILE* out, std::FILE* err);

// For a batch: converts the title's saved book (GBK title, its file in the working folder) and
// reports like ConvertBooks; false when anything asked for was not made.
bool ExportSavedBook(std::string_view gbkTitle, const BookExports& exports, std::FILE* out,
                     std::FILE* err);

}  // namespace mojing
