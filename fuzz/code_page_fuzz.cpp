// MultiByteToUtf16 and Utf16ToMultiByte with every code page the program names (936, 65001, 0,
// and the argument omitted), each direction over the same arbitrary bytes. What a conversion
// gives must be the whole conversion, however invalid the input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "fuzz/utf8_check.h"
#include "platform/code_page.h"
#include "text/code_page_conversion.h"

namespace {

using mojing::platform::kAnsiCodePage;
using mojing::platform::kGbkCodePage;
using mojing::platform::kUtf8CodePage;

constexpr std::optional<unsigned> kPages[] = {std::nullopt, kAnsiCodePage, kGbkCodePage,
                                              kUtf8CodePage};

// The whole conversion of the text before its zero, in a buffer as large as the call asks for.
// (Read with a length of -1 instead, UTF-8 that ends cut short differs: Windows takes the rest
// of the input into one U+FFFD, and the terminator is input too.)
std::u16string WholeWide(const std::string& text, unsigned page) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int n = mojing::platform::MultiByteToWideChar(page, 0, text.data(), length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(n), u'\0');
    if (n > 0) {
        FUZZ_CHECK(mojing::platform::MultiByteToWideChar(page, 0, text.data(), length, wide.data(),
                                                         n) == n);
    }
    return wide;
}

std::string WholeNarrow(const std::u16string& terminated, unsigned page) {
    const int n = mojing::platform::WideCharToMultiByte(page, 0, terminated.c_str(), -1, nullptr, 0,
                                                        nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(n), '\0');
    if (n > 0) {
        FUZZ_CHECK(mojing::platform::WideCharToMultiByte(page, 0, terminated.c_str(), -1,
                                                         narrow.data(), n, nullptr, nullptr) == n);
        narrow.pop_back();
    }
    return narrow;
}

void CheckToUtf16(std::string_view input, std::optional<unsigned> codePage) {
    const std::string text(input.substr(0, input.find('\0')));
    const unsigned page = codePage.value_or(kUtf8CodePage);
    const std::u16string data = mojing::MultiByteToUtf16(input, codePage);
    // The text's length and one units: the whole conversion, then zeros only.
    FUZZ_CHECK(data.size() == text.size() + 1);
    const std::size_t end = data.find(u'\0');
    const std::u16string whole = WholeWide(text, page);
    FUZZ_CHECK(end == whole.size() && whole.compare(0, end, data, 0, end) == 0);
    FUZZ_CHECK(data.find_first_not_of(u'\0', end) == std::u16string::npos);
}

void CheckFromUtf16(std::u16string_view input, std::optional<unsigned> codePage) {
    const std::u16string units(input.substr(0, input.find(u'\0')));
    const unsigned page = codePage.value_or(kAnsiCodePage);
    const std::string text = mojing::Utf16ToMultiByte(input, codePage);
    FUZZ_CHECK(text.find('\0') == std::string::npos);
    const std::string whole = WholeNarrow(units, page);
    if (units.empty()) FUZZ_CHECK(text.empty());
    FUZZ_CHECK(text == whole);
    FUZZ_CHECK(page != kUtf8CodePage || IsValidUtf8(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::optional<unsigned> page = kPages[data[0] % 4];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckToUtf16(bytes, page);
    // The same bytes taken as little-endian units; an odd last byte is left out.
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                         static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    }
    CheckFromUtf16(units, page);
    // A round trip through the page itself gives well-formed text back whole.
    const unsigned narrowPage = page.value_or(kUtf8CodePage);
    const std::u16string wide = mojing::MultiByteToUtf16(bytes, page);
    const std::string back = mojing::Utf16ToMultiByte(wide, narrowPage);
    const std::string text(bytes.substr(0, bytes.find('\0')));
    if (narrowPage == kUtf8CodePage && IsValidUtf8(text)) FUZZ_CHECK(back == text);
    return 0;
}
