#include "text/book_text.h"

#include <uchardet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/text_encoding.h"

namespace mojing {
namespace {

struct ByteOrderMark {
    std::string_view bytes;
    const char* encoding;
};

// UTF-32's marks begin like UTF-16's and are tried first; GB18030 has a mark of its own.
constexpr std::array kMarks = {
    ByteOrderMark{std::string_view("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
    ByteOrderMark{std::string_view("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
    ByteOrderMark{"\xEF\xBB\xBF", "UTF-8"},
    ByteOrderMark{"\xFF\xFE", "UTF-16LE"},
    ByteOrderMark{"\xFE\xFF", "UTF-16BE"},
    ByteOrderMark{"\x84\x31\x95\x33", "GB18030"},
};

const ByteOrderMark* MarkOf(std::string_view bytes) {
    for (const ByteOrderMark& mark : kMarks) {
        if (bytes.starts_with(mark.bytes)) return &mark;
    }
    return nullptr;
}

struct DetectorDelete {
    void operator()(uchardet_t detector) const { uchardet_delete(detector); }
};

// The detector's view of the first part of the book, which is plenty for it; upper case.
std::string Guess(std::string_view bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, DetectorDelete> detector(uchardet_new());
    if (!detector) return {};
    const std::size_t sample = std::min<std::size_t>(bytes.size(), 256 * 1024);
    if (uchardet_handle_data(detector.get(), bytes.data(), sample) != 0) return {};
    uchardet_data_end(detector.get());
    std::string name = uchardet_get_charset(detector.get());
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Guesses taken as they are; the detector also names single-byte pages for Chinese text it has
// too little of, and those, like every Chinese guess, are read as GB18030.
bool TrustedGuess(std::string_view name) {
    return name == "UTF-8" || name.starts_with("UTF-16") || name.starts_with("UTF-32") ||
           name == "BIG5" || name == "EUC-TW" || name == "SHIFT_JIS" || name == "EUC-JP" ||
           name == "EUC-KR";
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 character at p (no overlong form, no surrogate, nothing
// past U+10FFFF); 0 when there is none.
std::size_t Utf8CharacterLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char c = *p;
    if (c < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length) return 0;
    if (p[1] < low || p[1] > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
    }
    return length;
}

// Runs of ASCII, eight bytes at a time.
const unsigned char* SkipAscii(const unsigned char* p, const unsigned char* end) {
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ull) != 0) break;
        p += 8;
    }
    return p;
}

// UTF-8 read as the other encodings are: each byte that is no part of a well-formed character
// becomes U+FFFD. (The system's converter lets some ill-formed sequences through.)
platform::DecodedText DecodeUtf8(std::string_view bytes) {
    platform::DecodedText decoded;
    const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = begin + bytes.size();
    const unsigned char* runStart = begin;
    for (const unsigned char* p = begin; p < end;) {
        p = SkipAscii(p, end);
        if (p == end) break;
        const std::size_t length = Utf8CharacterLength(p, end);
        if (length > 0) {
            p += length;
            continue;
        }
        decoded.utf8.append(reinterpret_cast<const char*>(runStart), p - runStart);
        decoded.utf8 += "\xEF\xBF\xBD";
        ++decoded.replaced;
        runStart = ++p;
    }
    if (runStart == begin) {
        decoded.utf8.assign(bytes);
    } else {
        decoded.utf8.append(reinterpret_cast<const char*>(runStart), end - runStart);
    }
    return decoded;
}

std::optional<platform::DecodedText> Decode(std::string_view bytes, std::string_view encoding) {
    if (encoding == "UTF-8") return DecodeUtf8(bytes);
    return platform::DecodeToUtf8(bytes, encoding);
}

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        p = SkipAscii(p, end);
        if (p == end) break;
        const std::size_t length = Utf8CharacterLength(p, end);
        if (length == 0) return false;
        p += length;
    }
    return true;
}

std::string DetectBookEncoding(std::string_view bytes) {
    if (const ByteOrderMark* mark = MarkOf(bytes)) return mark->encoding;
    if (IsValidUtf8(bytes)) return "UTF-8";
    const std::string guess = Guess(bytes);
    return TrustedGuess(guess) ? guess : "GB18030";
}

BookText DecodeBook(std::string_view bytes) {
    BookText book;
    std::string_view body = bytes;
    if (const ByteOrderMark* mark = MarkOf(bytes)) {
        book.encoding = mark->encoding;
        body.remove_prefix(mark->bytes.size());
    } else {
        book.encoding = DetectBookEncoding(bytes);
    }
    std::optional<platform::DecodedText> decoded = Decode(body, book.encoding);
    if (decoded && decoded->replaced > 0 && !book.encoding.starts_with("UTF-") &&
        book.encoding != "GB18030" && !MarkOf(bytes)) {
        // A guess of another Asian page that leaves bytes unread is worth less than GB18030
        // reading more of them. (UTF-8 with a stray byte stays UTF-8: most of its bytes would
        // read as GB18030 too, as the wrong characters.)
        std::optional<platform::DecodedText> chinese = Decode(body, "GB18030");
        if (chinese && chinese->replaced < decoded->replaced) {
            decoded = std::move(chinese);
            book.encoding = "GB18030";
        }
    }
    if (!decoded) {
        book.encoding = "GB18030";
        decoded = Decode(body, book.encoding);
    }
    if (decoded) {
        book.utf8 = std::move(decoded->utf8);
        book.replaced = decoded->replaced;
    }
    return book;
}

}  // namespace mojing
