/*
 * Reads each sequence's length from its lead byte; only the first continuation byte gets a
 * narrower range, for lead bytes E0, ED, F0 and F4.
 */
#pragma once

#include <cstddef>
#include <string_view>

// Whether bytes are well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t length;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b < 0x80) {
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails here, before any byte past the end is
        // read.
        if (text.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if (c < low || c > high) return false;
            // Later continuation bytes take the full 80..BF range: E0 A0 80 (U+0800) passes, E0 9F
            // BF (overlong) fails on 9F.
            low = 0x80;
            high = 0xBF;
        }
        i += length;
    }
    return true;
}
