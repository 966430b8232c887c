#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Text in another encoding, read into UTF-8.
namespace mojing::platform {

struct DecodedText {
    std::string utf8;
    std::size_t replaced = 0;  // bytes (code units for UTF-16) that could not be read
};

// encoding is one of "UTF-8", "UTF-16LE", "UTF-16BE", "GB18030", "BIG5" and the like. Each byte
// (UTF-16 code unit) that cannot be read becomes U+FFFD and is counted, as is a sequence cut
// short at the end. Nothing when the encoding is unknown here.
std::optional<DecodedText> DecodeToUtf8(std::string_view bytes, std::string_view encoding);

}  // namespace mojing::platform
