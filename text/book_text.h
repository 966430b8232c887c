#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A whole book file read into UTF-8, whatever it was written in.
namespace mojing {

struct BookText {
    std::string utf8;          // without a byte-order mark
    std::string encoding;      // the encoding it was read as, e.g. "GB18030"
    std::size_t replaced = 0;  // bytes that could not be read and became U+FFFD
};

// The encoding of a book: its byte-order mark, else UTF-8 when every byte reads as UTF-8, else
// the detector's guess, where any guess of Chinese text (and any guess that cannot be trusted) is
// read as GB18030, the superset of GBK and GB2312.
std::string DetectBookEncoding(std::string_view bytes);

BookText DecodeBook(std::string_view bytes);

bool IsValidUtf8(std::string_view bytes);

}  // namespace mojing
