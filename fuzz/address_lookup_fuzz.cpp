// The lookup's page handling over arbitrary bytes, as LookUpDownloadAddress does it after the
// fetch: the body up to its first NUL, converted from UTF-8, then the marker test, the fallback
// key of the mode, the pattern and the address built from its groups.
//
// Input: one byte for the mode, then the title (UTF-8, turned into GBK) up to the first tab,
// then the body.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "batch/address_lookup.h"
#include "batch/configured_values.h"
#include "fuzz/fuzz_check.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"

namespace {

using mojing::BatchMode;

// Where needle begins at a character's start, stepping over double-byte characters whole.
bool FoundAtCharacterStart(std::string_view page, std::string_view needle) {
    for (std::size_t i = 0; i + needle.size() <= page.size();) {
        if (page.substr(i, needle.size()) == needle) return true;
        i += static_cast<unsigned char>(page[i]) >= 0x80 ? 2 : 1;
    }
    return false;
}

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

// The identifier groups stand on one line of the page: '.' matches no line break.
bool IsPieceOfOneLine(std::string_view page, std::string_view piece) {
    if (piece.empty()) return true;
    if (page.find(piece) == std::string_view::npos) return false;
    for (const char c : piece) {
        if (IsLineBreak(c)) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool configured = [] {
        setenv("MOJING_NOVEL_SITE_HOST", "www.bixia.example", 1);
        setenv("MOJING_DOWNLOAD_HOST", "down.bixia.example", 1);
        return true;
    }();
    (void)configured;
    static mojing::RegexObject regex;
    static const std::string latest = mojing::Utf8ToGbk("最新章节");
    static const std::string prefix = "http://down.bixia.example/packdown/fulltxt/";
    static const std::string marker = "<p class=\"res-linkinfo\"><cite>www.bixia.example/text/";

    if (size == 0) return 0;
    const BatchMode mode = (data[0] & 1) != 0 ? BatchMode::Proxy : BatchMode::Normal;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t tab = rest.find('\t');
    const std::string title =
        mojing::Utf8ToGbk(tab == std::string_view::npos ? std::string_view() : rest.substr(0, tab));
    const std::string_view body = tab == std::string_view::npos ? rest : rest.substr(tab + 1);
    const std::string page = mojing::Utf8ToGbk(body.substr(0, body.find('\0')));

    int titleReads = 0;
    const std::string result = mojing::AddressFromPage(
        mode, page,
        [&] {
            ++titleReads;
            return title;
        },
        regex);

    const bool markerFound = FoundAtCharacterStart(page, marker);
    const std::string key = mode == BatchMode::Normal ? "<em>" + title + "</em>" + latest
                                                      : latest + ",<em>" + title + "</em>";
    const bool keyFound = !markerFound && FoundAtCharacterStart(page, key);
    // The title is asked for only when the marker is missing, and then once.
    FUZZ_CHECK(titleReads == (markerFound ? 0 : 1));
    if (!markerFound && !keyFound) {
        FUZZ_CHECK(result == mojing::NoAddressText());
        return 0;
    }
    FUZZ_CHECK(result.size() >= prefix.size() + 4);
    FUZZ_CHECK(result.compare(0, prefix.size(), prefix) == 0);
    FUZZ_CHECK(result.compare(result.size() - 4, 4, ".txt") == 0);
    const std::string_view identifier =
        std::string_view(result).substr(prefix.size(), result.size() - prefix.size() - 4);
    if (markerFound || mode == BatchMode::Proxy) {
        FUZZ_CHECK(IsPieceOfOneLine(page, identifier));
    } else {
        // Normal mode after the key: two groups joined by '/', each of one line.
        bool split = false;
        for (std::size_t slash = identifier.find('/'); slash != std::string_view::npos;
             slash = identifier.find('/', slash + 1)) {
            if (IsPieceOfOneLine(page, identifier.substr(0, slash)) &&
                IsPieceOfOneLine(page, identifier.substr(slash + 1))) {
                split = true;
                break;
            }
        }
        FUZZ_CHECK(split);
    }
    return 0;
}
