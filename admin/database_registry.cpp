/*
 * Answers the two registry lookups, both through lookUp, which binds the description as a
 * parameter and returns BANCO_BANCO of the first matching row. getBanco may base64-decode the
 * description first, keeping the decoded bytes only when isUtf8 accepts them, and wraps the name
 * in a one-element JSON array. getbancodataware returns the bare name.
 */
#include "admin/database_registry.h"

#include <optional>

#include "db/query.h"
#include "server/base64.h"
#include "server/routes/row_set_json.h"

namespace tarvento::admin {

namespace {

// True when `s` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the sequence length: 0xC3 (bits 110) gives 2, while a stray
        // continuation byte such as 0x80 or a byte from 0xF8 up gives 0 and fails.
        std::size_t length = b < 0x80           ? 1
                             : (b >> 5) == 0x6  ? 2
                             : (b >> 4) == 0xE  ? 3
                             : (b >> 3) == 0x1E ? 4
                                                : 0;
        if (length == 0 || i + length > s.size())
            return false;
        // The mask keeps the lead byte's payload bits: for length 2, 0x7F >> 2 = 0x1F, so C3 A9
        // gives (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t cp = length == 1 ? b : b & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Indexed by length; rejects overlong forms, such as C0 80 decoding to 0, which is below
        // 0x80.
        static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

// BANCO_BANCO of the first registry row whose DESC_BANCO is `desc`.
std::optional<std::string> lookUp(db::Connection& c, std::string_view desc) {
    db::Query q(c, "SELECT * FROM BANCO where DESC_BANCO = :desc");
    q.setParam("desc", std::string(desc));
    q.open();
    if (q.eof())
        return std::nullopt;
    return q.field("BANCO_BANCO").asString();
}

}  // namespace

std::string DatabaseRegistry::getBanco(db::Connection& c, std::string_view pDatabaseDesc,
                                       bool pDecodeDatabase) {
    std::string desc(pDatabaseDesc);
    if (pDecodeDatabase) {
        std::optional<std::string> decoded = server::base64Decode(desc);
        // When decoding fails or the bytes are not UTF-8, the description is looked up exactly as
        // sent.
        if (decoded && isUtf8(*decoded))
            desc = std::move(*decoded);
    }
    std::optional<std::string> banco = lookUp(c, desc);
    if (!banco)
        return std::string(kFalha);
    std::string out = "[{\"BANCO\":\"";
    // Only the name is escaped; the base64 text is appended as it is.
    server::appendEscapedText(out, *banco);
    out += "\",\"BASE64\":\"" + server::base64Encode(*banco) + "\"}]";
    return out;
}

std::string DatabaseRegistry::getbancodataware(db::Connection& c, std::string_view pDatabaseDesc) {
    // No decoding and no JSON: the stored name, or "FALHA".
    return lookUp(c, pDatabaseDesc).value_or(std::string(kFalha));
}

}  // namespace tarvento::admin
