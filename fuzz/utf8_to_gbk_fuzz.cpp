// Utf8ToGbk over arbitrary bytes: GBK that reads back without a replacement, and, for
// well-formed UTF-8 whose characters GBK has, the same text again.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_check.h"
#include "text/code_page_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));
    const std::string gbk = mojing::Utf8ToGbk(input);
    FUZZ_CHECK(gbk.find('\0') == std::string::npos);
    // Tag characters (U+E0000 to U+E007F, F3 A0 80 80 to F3 A0 81 BF) are dropped, as glibc
    // drops them; everything else gives at least one byte.
    const bool hasTag = text.find("\xF3\xA0\x80") != std::string_view::npos ||
                        text.find("\xF3\xA0\x81") != std::string_view::npos;
    if (!hasTag) FUZZ_CHECK(text.empty() == gbk.empty());
    // Each UTF-8 byte gives at most one unit of UTF-16, and each unit at most two GBK bytes;
    // the buffer is twice the GBK measurement of those units.
    FUZZ_CHECK(gbk.size() <= 2 * text.size());
    const std::string back = mojing::GbkToUtf8(gbk);
    // What GBK writes is GBK: nothing in it reads as a replacement unless the input had one.
    if (text.find("\xEF\xBF\xBD") == std::string_view::npos) {
        FUZZ_CHECK(back.find("\xEF\xBF\xBD") == std::string::npos);
    }
    if (IsValidUtf8(text)) {
        const auto questionMarks = [](std::string_view s) {
            return std::count(s.begin(), s.end(), '?');
        };
        // A character that GBK lacks becomes '?'; without one, and without a tag character,
        // the way back is exact.
        if (!hasTag && questionMarks(gbk) == questionMarks(text)) FUZZ_CHECK(back == text);
    }
    return 0;
}
