/*
 * Writes audit rows into table LOG and turns column values and keys into the text and the integer
 * those rows store. GravaLogNoBanco binds every field of one LOG row as a parameter of a fresh
 * query on the caller's connection and runs it, so the row joins whatever transaction the caller
 * has open. auditValueText and auditKey are pure conversions the caller applies before writing.
 * Float columns pass through shortestSingle so the logged text is the stored float, not its
 * widened noise.
 */
#include "server/changes/audit_log.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "common/text.h"
#include "db/query.h"

namespace tarvento::server {
namespace {

// The statement returns ID_LOG, so it is run with open like a select; DATA_LOG comes from the
// database clock, not the server's.
constexpr const char* kInsertLog =
    "insert INTO LOG ( ACAO_LOG, DATA_LOG, USUARIO_LOG, TABELA_LOG, CHAVE_LOG, CAMPO_LOG, "
    "ATUALIZACAO_LOG, TABELAMESTRE_LOG) VALUES (:ACAO, CURRENT_TIMESTAMP, :USUARIO, :TABELA, "
    ":CHAVE, :CAMPO, :ATUALIZACAO, :TABELAMESTRE) RETURNING ID_LOG AS SERIAL";

constexpr std::string_view kBlobText = "FOTO";

// A 32-bit float column holds a value that prints with noise in its fifteenth digit when widened
// (0.1 reads 0,100000001490116); the shortest decimal that reads back as the same float is what
// the client stored.
long double shortestSingle(long double value) {
    // Narrowing first and printing with to_chars without a precision gives the shortest text that
    // reads back as the same float, e.g. 0.100000001490116 becomes "0.1", which strtold reads back
    // as 0.1L.
    const auto single = static_cast<float>(value);
    char buf[64];
    auto end = std::to_chars(buf, buf + sizeof buf, single).ptr;
    *end = '\0';
    return std::strtold(buf, nullptr);
}

}  // namespace

void TfdmLog::GravaLogNoBanco(db::Connection& connection, std::string_view usuario,
                              std::string_view acao, std::string_view tabela, std::int64_t chave,
                              std::string_view campo, std::string_view valor,
                              std::string_view tabelaMestre) {
    db::Query query(connection, kInsertLog);
    // Only the first letter is bound, e.g. kIncluiu gives "I".
    query.setParam("ACAO", std::string(acao.substr(0, 1)));
    query.setParam("USUARIO", std::string(usuario));
    query.setParam("TABELA", std::string(tabela));
    // The column holds 32 bits: the low half of the key, as a 32-bit store of it keeps.
    query.setParam("CHAVE",
                   std::int64_t{static_cast<std::int32_t>(static_cast<std::uint32_t>(chave))});
    query.setParam("CAMPO", std::string(campo));
    query.setParam("ATUALIZACAO", std::string(valor));
    query.setParam("TABELAMESTRE", std::string(tabelaMestre));
    query.open();  // the returned ID_LOG is not used
}

std::string auditValueText(const db::Value& value, db::FieldType type) {
    if (db::isNull(value))
        return {};
    // Blob column types are answered before the variant is inspected, so even a text value held by
    // a TextBlob column is logged as kBlobText.
    if (type == db::FieldType::BinaryBlob || type == db::FieldType::TextBlob)
        return std::string(kBlobText);
    // The final else takes the one alternative left, a date-time: it prints only the date when the
    // time is midnight.
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, db::Null>)
                return {};
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, long double>)
                return formatFloat(type == db::FieldType::Float ? shortestSingle(x) : x);
            else if constexpr (std::is_same_v<T, db::Decimal>)
                return formatScaled(x.value, x.scale);
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, db::Bytes>)
                return std::string(kBlobText);
            else if constexpr (std::is_same_v<T, Date>)
                return formatDate(x);
            else if constexpr (std::is_same_v<T, Time>)
                return formatTime(x);
            else
                return x.time == Time{} ? formatDate(x.date) : formatDateTime(x);
        },
        value);
}

std::int64_t auditKey(const db::Value& value) {
    if (db::isNull(value))
        return kNoKey;
    if (const auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    if (const auto* d = std::get_if<db::Decimal>(&value)) {
        // A decimal key counts as an integer only when its fraction is zero: 1200 at scale 2 gives
        // unit 100 and key 12, while 1250 at scale 2 gives kKeyNotInteger.
        std::int64_t unit = 1;
        for (int n = 0; n < d->scale; ++n)
            unit *= 10;
        return d->value % unit == 0 ? d->value / unit : kKeyNotInteger;
    }
    if (const auto* f = std::get_if<long double>(&value)) {
        // The bound keeps the cast inside the int64 range (about 9.22e18): 7.0 gives 7, while 7.5,
        // 1e19 and infinities give kKeyNotInteger.
        if (std::isfinite(*f) && std::trunc(*f) == *f && std::fabs(*f) < 9.2e18L)
            return static_cast<std::int64_t>(*f);
        return kKeyNotInteger;
    }
    if (const auto* s = std::get_if<std::string>(&value)) {
        try {
            // Only invalid_argument is caught here; anything else parseInteger throws leaves the
            // function.
            return parseInteger(*s);
        } catch (const std::invalid_argument&) {
            return kKeyNotInteger;
        }
    }
    // Booleans, bytes, dates and times are never keys the log can hold as a number.
    return kKeyNotInteger;
}

}  // namespace tarvento::server
