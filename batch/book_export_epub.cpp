/*
 * Reads a TXT book of at most 1 GiB, decodes it, and writes a UTF-8 copy, an EPUB, or both beside
 * it, under the book's name without ".txt". Each target is tried on its own: a failure of one is
 * added to the outcome's error, and the other is still written. The EPUB takes its title from the
 * file name, its author from the text, an identifier from title and text, and the book's
 * modification time.
 */
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "batch/book_export.h"
#include "platform/native_file.h"
#include "platform/zip_archive.h"
#include "text/book_text.h"
#include "text/chapters.h"
#include "text/epub_document.h"
#include "text/name_based_uuid.h"

namespace mojing {
namespace {

// Books larger than this are no web novel; reading one would only exhaust memory.
constexpr std::uint64_t kMaxBookBytes = std::uint64_t{1} << 30;

// The namespace of the books' identifiers: the same title and text give the same identifier.
constexpr std::array<std::uint8_t, 16> kBookNamespace = {
    0x3b, 0x6f, 0x0d, 0x52, 0x8c, 0x41, 0x4e, 0x1a, 0x9d, 0x27, 0x5e, 0xc3, 0x70, 0x88, 0x14, 0xa6};

// The path without a final ".txt" (any letter case).
std::string Stem(std::string_view path) {
    if (path.size() >= 4) {
        std::string ending(path.substr(path.size() - 4));
        for (char& c : ending) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // "Book.TXT" gives "Book"; "a.txt.bak" and names shorter than four characters stay whole.
        if (ending == ".txt") return std::string(path.substr(0, path.size() - 4));
    }
    return std::string(path);
}

std::string BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string UtcTime(std::time_t time) {
    const auto seconds = std::chrono::sys_seconds{std::chrono::seconds{time}};
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day date{day};
    // The time of day is what remains after the whole days; time 0 gives "1970-01-01T00:00:00Z".
    const std::chrono::hh_mm_ss clock{seconds - day};
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), long(clock.hours().count()),
                  long(clock.minutes().count()), long(clock.seconds().count()));
    return text;
}

}  // namespace

bool BookExportsAvailable() { return true; }

ExportOutcome ExportBook(std::string_view bookPath, const BookExports& exports) {
    ExportOutcome outcome;
    platform::NativeFileContents file = platform::ReadNativeFile(bookPath, kMaxBookBytes);
    // A book that cannot be read leaves bookRead false and carries only the read error.
    if (!file.error.empty()) {
        outcome.error = file.error;
        return outcome;
    }
    outcome.bookRead = true;
    BookText book = DecodeBook(file.bytes);
    // Swapping with an empty string releases the bytes' memory before the copies are made, which
    // clear would not do.
    std::string().swap(file.bytes);  // the book's bytes are not needed any more
    outcome.encoding = book.encoding;
    outcome.replaced = book.replaced;
    const std::string stem = Stem(bookPath);
    auto failed = [&](const std::string& target, const std::string& why) {
        // Errors are joined as "a.utf8.txt reason; a.epub reason".
        if (!outcome.error.empty()) outcome.error += "; ";
        outcome.error += BaseName(target) + " " + why;
    };

    if (exports.utf8) {
        const std::string target = stem + ".utf8.txt";
        const std::string why = platform::ReplaceNativeFile(target, book.utf8);
        if (why.empty()) {
            outcome.written.push_back(target);
        } else {
            failed(target, why);
        }
    }
    if (exports.epub) {
        const std::string target = stem + ".epub";
        EpubMetadata metadata;
        metadata.title = BaseName(stem);
        // A stem ending in '/' has an empty base name; the file's own name is used then.
        if (metadata.title.empty()) metadata.title = BaseName(bookPath);
        metadata.author = FindAuthor(book.utf8);
        metadata.identifier =
            "urn:uuid:" + NameBasedUuid(kBookNamespace, {metadata.title, "\n", book.utf8});
        metadata.modified = UtcTime(file.modified);
        std::vector<Section> sections = SplitIntoSections(book.utf8);
        // A book without sections still gets one empty chapter under its title, and sections then
        // reports 1.
        if (sections.empty()) sections.push_back({SectionKind::Chapter, metadata.title, {}});
        outcome.sections = sections.size();
        platform::NativeFileReplacement epub(target);
        std::string why = epub.Error();
        if (why.empty()) {
            why = platform::WriteZipArchive(
                EpubEntries(metadata, sections), file.modified,
                [&epub](std::string_view piece) { return epub.Write(piece); });
            // An error of the file itself takes precedence over the ZIP writer's message, and
            // Commit is called only when neither reported one.
            if (!epub.Error().empty()) why = epub.Error();
            if (why.empty() && !epub.Commit()) why = epub.Error();
        }
        if (why.empty()) {
            outcome.written.push_back(target);
        } else {
            failed(target, why);
        }
    }
    return outcome;
}

}  // namespace mojing
