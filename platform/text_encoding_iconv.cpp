#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/text_encoding.h"

namespace mojing::platform {
namespace {

class Converter {
  public:
    explicit Converter(const std::string& from) : cd_(iconv_open("UTF-8", from.c_str())) {}
    ~Converter() {
        if (IsOpen()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return cd_; }

  private:
    iconv_t cd_;
};

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::optional<DecodedText> DecodeToUtf8(std::string_view bytes, std::string_view encoding) {
    Converter converter{std::string(encoding)};
    if (!converter.IsOpen()) return std::nullopt;
    const std::size_t unit = encoding.starts_with("UTF-16") ? 2 : 1;

    DecodedText decoded;
    // Chinese text grows by half at most (two bytes become three); room for that avoids growing.
    std::string& out = decoded.utf8;
    out.resize(bytes.size() + bytes.size() / 2 + 16);
    std::size_t used = 0;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* next = out.data() + used;
        std::size_t outLeft = out.size() - used;
        const std::size_t result = iconv(converter.Get(), &in, &inLeft, &next, &outLeft);
        used = out.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        // An unreadable unit (EILSEQ), or a sequence cut short at the end (EINVAL): each of its
        // units becomes one replacement character; reading goes on after it.
        const std::size_t skip = errno == EINVAL ? inLeft : std::min(unit, inLeft);
        const std::size_t units = (skip + unit - 1) / unit;
        if (out.size() - used < units * kReplacement.size()) {
            out.resize(out.size() * 2 + units * kReplacement.size());
        }
        for (std::size_t i = 0; i < units; ++i) {
            out.replace(used, kReplacement.size(), kReplacement);
            used += kReplacement.size();
        }
        decoded.replaced += units;
        in += skip;
        inLeft -= skip;
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return decoded;
}

}  // namespace mojing::platform
