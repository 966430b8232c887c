/*
 * Turns TXT books into EPUB or UTF-8 copies and reports what happened. ConvertBooks takes a list
 * of paths and folds their results into an exit code; ExportSavedBook takes one book a batch has
 * just saved. Both convert through ExportBook and print through Report, which sends conversions to
 * out and warnings or errors to err.
 */
#include "batch/book_export.h"

#include "batch/book_file.h"

#include "platform/code_page.h"
#include "platform/file_system.h"

namespace mojing {
namespace {

std::string BaseName(std::string_view path) {
    // Only '/' separates folders here, so the name is whatever follows the last one.
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void Say(std::FILE* stream, const std::string& line) {
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stream);
    // Flushing each line keeps out and err in order when they share a terminal.
    std::fflush(stream);
}

// Reports one book's conversion; indent is put before the lines on out.
void Report(std::string_view bookPath, const ExportOutcome& outcome, std::string_view indent,
            std::FILE* out, std::FILE* err) {
    const std::string book(bookPath);
    if (outcome.replaced > 0) {
        Say(err, "mojing-shuxia: " + book + ": " + std::to_string(outcome.replaced) +
                     (outcome.replaced == 1 ? " byte" : " bytes") + " could not be read as " +
                     outcome.encoding + " and became U+FFFD (\xEF\xBF\xBD)");
    }
    for (const std::string& written : outcome.written) {
        std::string line = std::string(indent) + "已转换：" + BaseName(book) + " → " +
                           BaseName(written) + "（" + outcome.encoding;
        if (written.ends_with(".epub")) line += "，" + std::to_string(outcome.sections) + " 节";
        Say(out, line + "）");
    }
    if (!outcome.error.empty()) Say(err, "mojing-shuxia: " + book + ": " + outcome.error);
}

}  // namespace

int ConvertBooks(const std::vector<std::string>& bookPaths, const BookExports& exports,
                 std::FILE* out, std::FILE* err) {
    if (!BookExportsAvailable()) {
        Say(err,
            "mojing-shuxia: this build cannot make EPUB or UTF-8 books (it was built "
            "without libuchardet, libzip and libdeflate)");
        return 2;
    }
    int code = 0;
    for (const std::string& path : bookPaths) {
        const ExportOutcome outcome = ExportBook(path, exports);
        Report(path, outcome, "", out, err);
        // A 2 is never lowered, and 1 only replaces 0. Books that are fine, unwritable, then
        // missing end at 2; missing, then unwritable, also stays at 2.
        if (!outcome.bookRead) {
            code = 2;
        } else if (!outcome.error.empty() && code == 0) {
            code = 1;
        }
    }
    return code;
}

bool ExportSavedBook(std::string_view gbkTitle, const BookExports& exports, std::FILE* out,
                     std::FILE* err) {
    // With nothing asked for, the book is not read and counts as done.
    if (!exports.Any()) return true;
    if (!TitleNamesAFile(gbkTitle)) return false;
    const std::string name = std::string(gbkTitle) + ".txt";
    // The GBK title is turned into the native name before the file is read.
    const std::string nativeName = platform::AnsiToNative(name);
    const ExportOutcome outcome = ExportBook(nativeName, exports);
    Report(nativeName, outcome, "  ", out, err);
    return outcome.error.empty();
}

}  // namespace mojing
