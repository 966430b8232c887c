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

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* end = p + bytes.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) != 0) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t length;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0) low = 0xA0;
            if (c == 0xED) high = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0) low = 0x90;
            if (c == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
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
    std::optional<platform::DecodedText> decoded = platform::DecodeToUtf8(body, book.encoding);
    if (decoded && decoded->replaced > 0 && book.encoding != "GB18030" && !MarkOf(bytes)) {
        // A guess that leaves bytes unread is worth less than GB18030 reading more of them.
        std::optional<platform::DecodedText> chinese = platform::DecodeToUtf8(body, "GB18030");
        if (chinese && chinese->replaced < decoded->replaced) {
            decoded = std::move(chinese);
            book.encoding = "GB18030";
        }
    }
    if (!decoded) {
        book.encoding = "GB18030";
        decoded = platform::DecodeToUtf8(body, book.encoding);
    }
    if (decoded) {
        book.utf8 = std::move(decoded->utf8);
        book.replaced = decoded->replaced;
    }
    return book;
}

}  // namespace mojing
