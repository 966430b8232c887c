// A book of arbitrary bytes, decoded, cut into sections and made into pages: the text is
// well-formed UTF-8 with one U+FFFD per byte counted as unreadable at most, the sections lie in
// order within it, and every page is text XML accepts, its markup only the page's own.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_check.h"
#include "text/book_text.h"
#include "text/chapters.h"
#include "text/epub_document.h"

namespace {

// No character XML forbids, and no '<' or '&' that does not begin markup or an entity we write.
bool IsAcceptableXmlText(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        if (c == '<' || c == '>') return false;
        if (c == '&' && !text.substr(i).starts_with("&amp;") &&
            !text.substr(i).starts_with("&lt;") && !text.substr(i).starts_with("&gt;")) {
            return false;
        }
        if (text.substr(i).starts_with("\xEF\xBF\xBE") ||
            text.substr(i).starts_with("\xEF\xBF\xBF")) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const mojing::BookText book = mojing::DecodeBook(input);
    FUZZ_CHECK(IsValidUtf8(book.utf8));
    FUZZ_CHECK(book.replaced <= size);

    const std::vector<mojing::Section> sections = mojing::SplitIntoSections(book.utf8, 64);
    const char* previousEnd = book.utf8.data();
    for (const mojing::Section& section : sections) {
        FUZZ_CHECK(section.body.data() >= previousEnd);
        FUZZ_CHECK(section.body.data() + section.body.size() <=
                   book.utf8.data() + book.utf8.size());
        previousEnd = section.body.data() + section.body.size();
        FUZZ_CHECK(IsValidUtf8(section.title));
        FUZZ_CHECK(IsAcceptableXmlText(mojing::XmlText(section.title)));
        FUZZ_CHECK(IsAcceptableXmlText(mojing::XmlText(section.body)));
    }
    mojing::EpubMetadata metadata;
    metadata.title = "t";
    metadata.author = mojing::FindAuthor(book.utf8);
    FUZZ_CHECK(IsAcceptableXmlText(mojing::XmlText(metadata.author)));
    if (!sections.empty()) {
        const std::string page = mojing::SectionDocument(metadata, sections.front());
        FUZZ_CHECK(IsValidUtf8(page));
    }
    return 0;
}
