// Utf8ToGbk over arbitrary bytes: GBK that reads back without a replacement, as text that writes
// the same bytes again.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/code_page_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));
    const std::string gbk = mojing::Utf8ToGbk(input);
    FUZZ_CHECK(gbk.find('\0') == std::string::npos);
    FUZZ_CHECK(text.empty() == gbk.empty());
    // Each UTF-8 byte gives at most one unit of UTF-16, and each unit at most two GBK bytes;
    // the buffer is twice the GBK measurement of those units.
    FUZZ_CHECK(gbk.size() <= 2 * text.size());
    const std::string back = mojing::GbkToUtf8(gbk);
    // What GBK writes is GBK: nothing in it reads as a replacement unless the input had one.
    if (text.find("\xEF\xBF\xBD") == std::string_view::npos) {
        FUZZ_CHECK(back.find("\xEF\xBF\xBD") == std::string::npos);
    }
    // Characters that GBK lacks become their best fit or '?', which GBK has: what is written
    // reads back as text that writes the same bytes again.
    FUZZ_CHECK(mojing::Utf8ToGbk(back) == gbk);
    return 0;
}
