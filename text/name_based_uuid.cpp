/*
 * Computes SHA-1 digests and builds version 5 UUIDs from them. Sha1State buffers input into
 * 64-byte blocks and compresses each full block into five words of state. Finish pads the message
 * with its bit length, and both Sha1 and NameBasedUuid feed their input through Update before
 * calling Finish once. NameBasedUuid hashes the namespace bytes and then each name part, stamps
 * the version and variant bits, and prints 16 of the 20 digest bytes as hex.
 */
#include "text/name_based_uuid.h"

#include <algorithm>
#include <cstring>

namespace mojing {
namespace {

std::uint32_t RotateLeft(std::uint32_t value, int bits) {
    return (value << bits) | (value >> (32 - bits));
}

class Sha1State {
  public:
    // First tops up a partly filled block and returns if it is still short. Then whole 64-byte
    // blocks are compressed straight from the input, and the leftover is kept for the next call.
    void Update(std::string_view bytes) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::size_t size = bytes.size();
        length_ += size;
        if (filled_ > 0) {
            const std::size_t take = std::min(size, block_.size() - filled_);
            std::memcpy(block_.data() + filled_, data, take);
            filled_ += take;
            data += take;
            size -= take;
            if (filled_ < block_.size()) return;
            Compress(block_.data());
            filled_ = 0;
        }
        for (; size >= 64; data += 64, size -= 64) Compress(data);
        std::memcpy(block_.data(), data, size);
        filled_ = size;
    }

    std::array<std::uint8_t, 20> Finish() {
        // The length is captured before padding, because the padding itself goes through Update
        // and raises length_.
        const std::uint64_t bits = length_ * 8;
        Update(std::string_view("\x80", 1));
        static constexpr char kZeros[64] = {};
        // Pads with zeros until 8 bytes remain in a block. With 3 bytes of input, filled_ is 4
        // after 0x80, so 52 zeros are added. When filled_ is past 56 (say 60), 60 zeros finish
        // this block and leave 56 bytes in the next.
        Update(std::string_view(kZeros, (filled_ <= 56 ? 56 : 120) - filled_));
        std::uint8_t tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
        Update(std::string_view(reinterpret_cast<const char*>(tail), 8));
        std::array<std::uint8_t, 20> digest{};
        for (int i = 0; i < 20; ++i) {
            // The digest is each state word in big-endian order: bytes 0 to 3 come from h_[0], and
            // so on.
            digest[i] = static_cast<std::uint8_t>(h_[i / 4] >> (24 - 8 * (i % 4)));
        }
        return digest;
    }

  private:
    // Four rounds of twenty steps, each with its own function, and the message schedule kept
    // in sixteen words: the straight-line form compilers make fast.
    void Compress(const std::uint8_t* block) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) {
            w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
                   (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
        }
        std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        // Keeps only the last 16 schedule words in a ring. Slot i & 15 holds word i - 16, and the
        // offsets 13, 8 and 2 reach words i - 3, i - 8 and i - 14 before the slot is overwritten.
        auto schedule = [&w](int i) {
            if (i < 16) return w[i];
            const std::uint32_t next =
                RotateLeft(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            w[i & 15] = next;
            return next;
        };
        auto step = [&](std::uint32_t f, std::uint32_t k, std::uint32_t word) {
            const std::uint32_t next = RotateLeft(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = RotateLeft(b, 30);
            b = a;
            a = next;
        };
        for (int i = 0; i < 20; ++i) step(d ^ (b & (c ^ d)), 0x5A827999, schedule(i));
        for (int i = 20; i < 40; ++i) step(b ^ c ^ d, 0x6ED9EBA1, schedule(i));
        for (int i = 40; i < 60; ++i) step((b & c) | (d & (b | c)), 0x8F1BBCDC, schedule(i));
        for (int i = 60; i < 80; ++i) step(b ^ c ^ d, 0xCA62C1D6, schedule(i));
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    std::array<std::uint32_t, 5> h_ = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::array<std::uint8_t, 64> block_{};
    std::size_t filled_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace

std::array<std::uint8_t, 20> Sha1(std::string_view bytes) {
    Sha1State state;
    state.Update(bytes);
    return state.Finish();
}

std::string NameBasedUuid(const std::array<std::uint8_t, 16>& nameSpace,
                          std::initializer_list<std::string_view> nameParts) {
    Sha1State state;
    state.Update(
        std::string_view(reinterpret_cast<const char*>(nameSpace.data()), nameSpace.size()));
    // Parts are hashed back to back with nothing between them, so {"ab", "c"} and {"a", "bc"} give
    // the same UUID.
    for (std::string_view part : nameParts) state.Update(part);
    std::array<std::uint8_t, 20> digest = state.Finish();
    // Sets the high nibble of byte 6 to the version, 5, and the top two bits of byte 8 to binary
    // 10.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 form; digest bytes 16 to 19 are
        // not used.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace mojing
