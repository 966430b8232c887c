// PercentEncode over arbitrary bytes with each pair of options: decoding the result gives the
// bytes that were encoded, and only the characters that may stand plain stand plain.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "text/code_page_conversion.h"
#include "text/percent_encode.h"

namespace {

bool IsKeptPlain(unsigned char b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '-' ||
           b == '.';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;  // small letters are never written
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool keepPlain = (data[0] & 1) != 0;
    const bool asUtf8 = (data[0] & 2) != 0;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string_view text = input.substr(0, input.find('\0'));
    const std::string encoded = mojing::PercentEncode(input, keepPlain, asUtf8);
    const std::string expected = asUtf8 ? mojing::GbkToUtf8(text) : std::string(text);

    std::string decoded;
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < encoded.size();) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            FUZZ_CHECK(encoded.size() - i >= 3);
            const int high = HexValue(encoded[i + 1]);
            const int low = HexValue(encoded[i + 2]);
            FUZZ_CHECK(high >= 0 && low >= 0);
            const auto byte = static_cast<unsigned char>(high * 16 + low);
            // A byte that may stand plain is escaped only when keepPlain is off.
            FUZZ_CHECK(!keepPlain || !IsKeptPlain(byte));
            decoded += static_cast<char>(byte);
            ++escapes;
            i += 3;
        } else {
            FUZZ_CHECK(keepPlain && IsKeptPlain(c));
            decoded += static_cast<char>(c);
            ++i;
        }
    }
    FUZZ_CHECK(decoded == expected);
    FUZZ_CHECK(encoded.size() == expected.size() + 2 * escapes);
    FUZZ_CHECK(encoded.empty() == expected.empty());
    return 0;
}
