/*
 * Converts text between UTF-8 and a Firebird single-byte character set, using iconv only while the
 * tables are built. The constructor converts each byte on its own. Printable ASCII must map to
 * itself, and a byte iconv calls incomplete marks a multi-byte set, which is refused. Bytes 0x80
 * to 0xFF fill high_ with their UTF-8 form and bytes_ with the reverse map from code point to
 * byte. forConnection builds one Charset per upper-cased name under a lock and keeps it, returning
 * nullptr for UTF-8 and NONE, which need no conversion; toUtf8 and fromUtf8 then work from the
 * tables alone and pass pure ASCII through unchanged.
 */
#include "db/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "db/error.h"

namespace tarvento::db {
namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    std::transform(r.begin(), r.end(), r.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return r;
}

// iconv's name for a Firebird character set: WIN1252 is CP1252, DOS850 is CP850, ISO8859_1 is
// ISO-8859-1, KOI8R is KOI8-R; other names are tried as they are.
std::string iconvName(const std::string& firebird) {
    // A prefix test: rfind at position 0 matches only at the start, and a name that is just the
    // prefix yields an empty suffix and falls through to the next test.
    auto after = [&](std::string_view prefix) {
        return firebird.rfind(prefix, 0) == 0 ? firebird.substr(prefix.size()) : std::string();
    };
    if (auto n = after("WIN"); !n.empty())
        return "CP" + n;
    if (auto n = after("DOS"); !n.empty())
        return "CP" + n;
    if (auto n = after("ISO8859_"); !n.empty())
        return "ISO-8859-" + n;
    if (auto n = after("KOI8"); !n.empty())
        return "KOI8-" + n;
    return firebird;
}

// The constructor calls this with a byte iconv refused, so bytes 0x80 to 0xFF take the two-byte
// branch; for example 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// utf8-char = %x00-7F / %xC2-DF 1cont / %xE0-EF 2cont / %xF0-F4 3cont  (no overlongs, no
// surrogates). Returns the length of the character at `at`, 0 when the bytes are not UTF-8.
std::size_t decodeUtf8(std::string_view s, std::size_t at, char32_t& cp) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Leads C0, C1 and above F4 are refused at once, which rules out two-byte overlongs; longer
    // overlongs, values above 10FFFF reachable from lead F4, and surrogates are checked after
    // decoding.
    const unsigned char lead = b(at);
    std::size_t n;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is refused before any continuation byte is
    // read.
    if (at + n > s.size())
        return 0;
    for (std::size_t i = 1; i < n; ++i) {
        if ((b(at + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b(at + i) & 0x3F);
    }
    const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

[[noreturn]] void unsupported(const std::string& name) {
    throw DbError("Character set " + name +
                  " is not supported by this server: use a single-byte set such as WIN1252 or "
                  "ISO8859_1, or UTF8");
}

}  // namespace

Charset::Charset(std::string firebirdName) : name_(std::move(firebirdName)) {
    iconv_t cd = iconv_open("UTF-8", iconvName(name_).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        unsupported(name_);
    // Closes the descriptor on every exit, including the throws from unsupported.
    const std::unique_ptr<void, int (*)(iconv_t)> closer(cd, iconv_close);
    auto convert = [&](unsigned char byte, std::string& out) {
        // Resets the conversion state so no shift state carries over from one byte to the next.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(byte);
        char buffer[8];
        char* inPtr = &in;
        char* outPtr = buffer;
        std::size_t inLeft = 1;
        std::size_t outLeft = sizeof buffer;
        // Returns errno: EINVAL means the byte begins an incomplete sequence, and any other error
        // means iconv has no mapping for it.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1))
            return errno;
        out.assign(buffer, static_cast<std::size_t>(outPtr - buffer));
        return 0;
    };
    std::string text;
    for (unsigned b = 0x20; b < 0x7F; ++b)
        if (convert(static_cast<unsigned char>(b), text) != 0 || text != std::string(1, char(b)))
            unsupported(name_);  // ASCII must stay ASCII
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        std::string& utf8 = high_[b - 0x80];
        const int error = convert(static_cast<unsigned char>(b), utf8);
        if (error == EINVAL)
            unsupported(name_);  // the lead byte of a multi-byte set
        // A byte without a mapping decodes as the code point of the same value, so toUtf8 never
        // fails.
        if (error != 0) {
            utf8.clear();
            appendUtf8(utf8, b);
        }
        char32_t cp = 0;
        // Only a result that is exactly one code point gets a reverse entry; emplace keeps the
        // first, lowest byte when two bytes give the same code point.
        if (decodeUtf8(utf8, 0, cp) == utf8.size())
            bytes_.emplace(cp, static_cast<unsigned char>(b));
    }
}

const Charset* Charset::forConnection(std::string_view firebirdName) {
    const std::string name = upper(firebirdName);
    if (name.empty() || name == "UTF8" || name == "UTF-8" || name == "UNICODE_FSS" ||
        name == "NONE")
        return nullptr;
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<const Charset>> sets;
    std::lock_guard guard(mutex);
    // operator[] inserts an empty entry, which is erased when construction throws so a later call
    // tries again; the lock is held during construction.
    auto& set = sets[name];
    if (!set) {
        try {
            set = std::make_unique<const Charset>(name);
        } catch (...) {
            sets.erase(name);
            throw;
        }
    }
    // The map never erases a built set and the object stays where it was allocated, so the pointer
    // stays valid for later calls.
    return set.get();
}

std::string Charset::fromUtf8(std::string_view utf8, std::string_view what) const {
    std::string out;
    std::string refused;
    // what names the converted value in the error message.
    if (!fromUtf8(utf8, out, refused))
        throw DbError(std::string(what) + " holds " + refused + ", which the character set " +
                      name_ + " cannot hold");
    return out;
}

std::string Charset::toUtf8(std::string_view bytes) const {
    if (isAscii(bytes))
        return std::string(bytes);
    std::string out;
    // Reserves for text where some bytes grow to two or three.
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80)
            out += c;
        else
            out += high_[u - 0x80];
    }
    return out;
}

bool Charset::fromUtf8(std::string_view utf8, std::string& out, std::string& refused) const {
    out.clear();
    if (isAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t cp = 0;
        const std::size_t n = decodeUtf8(utf8, at, cp);
        if (n == 0) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            const auto u = static_cast<unsigned char>(utf8[at]);
            // The refusal names the first byte that starts no valid UTF-8 character; out keeps
            // what was converted before it.
            refused =
                std::string("the byte 0x") + kHex[u >> 4] + kHex[u & 15] + ", which is not UTF-8";
            return false;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (auto found = bytes_.find(cp); found != bytes_.end()) {
            out += static_cast<char>(found->second);
        } else {
            // A code point missing from the set's table is quoted as written.
            refused = "'" + std::string(utf8.substr(at, n)) + "'";
            return false;
        }
        at += n;
    }
    return true;
}

}  // namespace tarvento::db
