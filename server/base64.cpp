/*
 * Encodes bytes as base64 three at a time, each 24-bit group giving four characters of kAlphabet,
 * and decodes by feeding six bits per character into an accumulator and taking a byte whenever
 * eight are ready. The reverse lookup kDecode is built at compile time from the same alphabet.
 */
#include "server/base64.h"

#include <array>
#include <cstdint>

namespace tarvento::server {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> decodeTable() {
    std::array<std::int8_t, 256> t{};
    // Every byte starts as -1, so any character outside the alphabet reads as negative in
    // base64Decode.
    for (auto& v : t)
        v = -1;
    for (std::size_t i = 0; i < kAlphabet.size(); ++i)
        t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}

constexpr auto kDecode = decodeTable();

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Exact size: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                          (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                          static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    // One byte left gives two characters and "==", as "M" gives "TQ=="; two left give three
    // characters and "=".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t acc = 0;
    int bits = 0;
    int pending = 0;  // characters of the current group of four
    bool padded = false;
    for (char c : text) {
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            continue;
        if (c == '=') {
            padded = true;
            continue;
        }
        std::int8_t v = kDecode[static_cast<unsigned char>(c)];
        if (v < 0 || padded)
            return std::nullopt;  // foreign character, or data after padding
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        pending = (pending + 1) % 4;
        // bits cycles through 6, 4, 2, 0, so at most twelve low bits of acc are read and the bits
        // shifted out of its 32 are never needed.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // pending counts characters past the last full group of four; a single one carries only six
    // bits and no whole byte, so "T" is refused while "TQ" gives "M".
    if (pending == 1)
        return std::nullopt;
    return out;
}

}  // namespace tarvento::server
