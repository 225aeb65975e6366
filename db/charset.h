#pragma once
// Internal to the access layer: the character set a connection's text travels in, and its
// conversion to and from the UTF-8 the rest of the server works in.
//
// A connection attaches with the character set its parameters name (CharacterSet), so that
// the engine converts every column it can into that set, and columns declared CHARACTER SET
// NONE (which hold bytes in the client's set, as older tools and the ERP wrote them) are read
// and written in the same set. The sets customer databases use are single-byte sets; each is
// held as a table built once from the system's iconv, so converting a value costs a table
// lookup per byte outside ASCII and nothing for ASCII text.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvento::db {

class Charset {
  public:
    // The set a connection with CharacterSet = `firebirdName` exchanges text in, or nullptr
    // when that text is UTF-8 already (no name, UTF8, UNICODE_FSS) or passes unconverted
    // (NONE). Throws DbError for a set this server cannot convert. Sets live for the whole
    // process; the pointer stays valid.
    static const Charset* forConnection(std::string_view firebirdName);

    // The name Firebird knows the set by ("WIN1252").
    const std::string& name() const { return name_; }

    // Bytes of this set as UTF-8. Never fails: every byte has a character (a byte the set
    // leaves undefined reads as the code point of the same number, as Windows reads it).
    std::string toUtf8(std::string_view bytes) const;

    // UTF-8 text as bytes of this set. Returns false, and the first character the set cannot
    // hold in `refused` (or the invalid bytes), when the text cannot be written in this set.
    bool fromUtf8(std::string_view utf8, std::string& out, std::string& refused) const;
    // The same, throwing DbError "<what> holds <character>, which the character set <name>
    // cannot hold" when it cannot.
    std::string fromUtf8(std::string_view utf8, std::string_view what) const;

    explicit Charset(std::string firebirdName);  // use forConnection()

  private:
    std::string name_;
    std::array<std::string, 128> high_;                  // UTF-8 of the bytes 0x80 to 0xFF
    std::unordered_map<char32_t, unsigned char> bytes_;  // code point of a byte above 0x7F
};

}  // namespace tarvento::db
