#include "text/code_page_conversion.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/code_page.h"

namespace mojing {
namespace {

int Capacity(std::size_t units) { return static_cast<int>(std::min<std::size_t>(units, INT_MAX)); }

// Where the first zero unit is, or the size when there is none; four units at a time.
std::size_t FirstZeroUnit(std::u16string_view data) {
    constexpr std::uint64_t kOnes = 0x0001000100010001;
    constexpr std::uint64_t kHighBits = 0x8000800080008000;
    std::size_t i = 0;
    for (; data.size() - i >= 4; i += 4) {
        std::uint64_t word;
        std::memcpy(&word, data.data() + i, sizeof word);
        if (((word - kOnes) & ~word & kHighBits) != 0) break;
    }
    while (i < data.size() && data[i] != u'\0') ++i;
    return i;
}

// The calls read a text up to its first zero with a length of -1. The other conversions pass
// the length of what comes before the zero instead: that spares copying a text that has no zero
// of its own, lets the calls read ahead of the character they are at, and gives a UTF-8 sequence
// cut short by the end one U+FFFD on both systems (with -1, Windows lets it take the zero too).
// Only texts too long for a length go this way.
std::u16string MultiByteToUtf16Terminated(std::string_view text, unsigned page) {
    const std::string terminated(text);
    const int n = platform::MultiByteToWideChar(platform::kAnsiCodePage, 0, terminated.c_str(), -1,
                                                nullptr, 0);
    std::u16string data(static_cast<std::size_t>(n), u'\0');
    if (n > 1) {
        platform::MultiByteToWideChar(page, 0, terminated.c_str(), -1, data.data(), n - 1);
    }
    return data;
}

std::string Utf16ToMultiByteTerminated(std::u16string_view data, unsigned page) {
    std::u16string terminated;
    const char16_t* units = data.data();
    if (data.back() != u'\0') {
        terminated.assign(data);
        units = terminated.c_str();
    }
    const int m = platform::WideCharToMultiByte(platform::kAnsiCodePage, 0, units, -1, nullptr, 0,
                                                nullptr, nullptr);
    if (m == 0) return {};
    std::string buffer(2 * static_cast<std::size_t>(m), ' ');
    platform::WideCharToMultiByte(page, 0, units, -1, buffer.data(), Capacity(buffer.size()),
                                  nullptr, nullptr);
    buffer.resize(std::min(buffer.find('\0'), buffer.size()));
    return buffer;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    const std::u16string data = MultiByteToUtf16(gbk, platform::kGbkCodePage);
    // A byte that GBK reads as one character may take three in UTF-8: the euro sign 0x80, or a
    // byte that is no GBK character, read as U+FFFD. Twice the GBK measurement is too little for
    // a run of them, so this step is sized in UTF-8 itself and the whole text always fits.
    const std::size_t length = FirstZeroUnit(data);
    if (length == 0 || length >= INT_MAX) return Utf16ToMultiByte(data, platform::kUtf8CodePage);
    const int units = static_cast<int>(length);
    const int needed = platform::WideCharToMultiByte(platform::kUtf8CodePage, 0, data.data(), units,
                                                     nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return Utf16ToMultiByte(data, platform::kUtf8CodePage);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    platform::WideCharToMultiByte(platform::kUtf8CodePage, 0, data.data(), units, utf8.data(),
                                  needed, nullptr, nullptr);
    return utf8;
}

std::string Utf8ToGbk(std::string_view utf8) {
    return Utf16ToMultiByte(MultiByteToUtf16(utf8), platform::kGbkCodePage);
}

std::u16string MultiByteToUtf16(std::string_view text, std::optional<unsigned> codePage) {
    const unsigned page = codePage.value_or(platform::kUtf8CodePage);
    if (text.data() == nullptr) return {};  // an absent text measures 0
    // The text ends at its first zero byte.
    const std::size_t length = std::min(text.find('\0'), text.size());
    if (length >= INT_MAX) return MultiByteToUtf16Terminated(text, page);
    // Sized for the worst case: no byte of GBK or UTF-8 gives more than one unit, valid or not.
    // (Measured in the ANSI page instead, a result page with invalid UTF-8 lost its end, and a
    // result there was never found.) One more unit for the zero that ends the data.
    std::u16string data(length + 1, u'\0');
    if (length > 0) {
        platform::MultiByteToWideChar(page, 0, text.data(), static_cast<int>(length), data.data(),
                                      static_cast<int>(length));
    }
    return data;
}

std::string Utf16ToMultiByte(std::u16string_view data, std::optional<unsigned> codePage) {
    const unsigned page = codePage.value_or(platform::kAnsiCodePage);
    if (data.empty()) return {};
    // The data ends at its first zero unit, or where it ends when it holds none.
    const std::size_t length = FirstZeroUnit(data);
    if (length == 0) return {};
    if (length >= INT_MAX / 3) return Utf16ToMultiByteTerminated(data, page);
    // Sized for the worst case, three bytes a unit (UTF-8; GBK takes two at most), so that the
    // whole text always fits. The units before the zero make no zero byte.
    std::string buffer(3 * length, '\0');
    const int written =
        platform::WideCharToMultiByte(page, 0, data.data(), static_cast<int>(length), buffer.data(),
                                      Capacity(buffer.size()), nullptr, nullptr);
    buffer.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
    return buffer;
}

}  // namespace mojing
