// GbkToUtf8 over arbitrary bytes: well-formed UTF-8 within three bytes per input byte, and back
// to the same bytes wherever every character was valid GBK.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_check.h"
#include "text/code_page_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view text = input.substr(0, input.find('\0'));
    const std::string utf8 = mojing::GbkToUtf8(input);
    FUZZ_CHECK(utf8.find('\0') == std::string::npos);
    FUZZ_CHECK(IsValidUtf8(utf8));
    // One or two GBK bytes make one character of at most three UTF-8 bytes.
    FUZZ_CHECK(utf8.size() <= 3 * text.size());
    FUZZ_CHECK(text.empty() == utf8.empty());
    // '?' stands for what was no GBK character (and may take a '?' byte along); without one
    // the way back is exact.
    if (utf8.find('?') == std::string::npos) FUZZ_CHECK(mojing::Utf8ToGbk(utf8) == text);
    return 0;
}
