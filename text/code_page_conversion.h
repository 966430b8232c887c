#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text inside the program is GBK; result pages arrive in UTF-8. Both conversions go by way of
// UTF-16, with buffers sized for the worst case, so that no text loses its end.
namespace mojing {

// Whether the byte starts a double-byte character as the program steps through GBK text: every
// byte from 0x80 up does, and the byte after it belongs to the same character. (Decoding is
// stricter about which pairs make a character; that rule stays inside the converter.)
constexpr bool IsLeadByte(char byte) { return static_cast<unsigned char>(byte) >= 0x80; }

std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// UTF-16 data of the text's length in bytes (up to its first zero) plus one units: the converted
// units first, zero units after them. Omitting codePage reads UTF-8; an explicit 0 reads the ANSI
// page.
std::u16string MultiByteToUtf16(std::string_view text, std::optional<unsigned> codePage = {});
// Text up to the first zero unit, in codePage; omitted means the ANSI page.
std::string Utf16ToMultiByte(std::u16string_view data, std::optional<unsigned> codePage = {});

}  // namespace mojing
