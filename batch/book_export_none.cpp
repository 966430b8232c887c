// The program built without the libraries that decoding and EPUB writing need.
#include "batch/book_export.h"

namespace mojing {

bool BookExportsAvailable() { return false; }

ExportOutcome ExportBook(std::string_view, const BookExports&) {
    ExportOutcome outcome;
    outcome.error = "this build cannot make EPUB or UTF-8 books";
    return outcome;
}

}  // namespace mojing
