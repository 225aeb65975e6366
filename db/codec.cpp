// Moving values between our Value and Firebird's message buffers, with the conversions the
// server's code relies on when it reads and writes columns.

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/numeric.h"
#include "common/text.h"
#include "db/internal.h"

namespace tarvento::db {

using namespace Firebird;

namespace {

// Firebird's character set id for UTF8, used to recognise columns whose declared length counts
// four bytes per character.
constexpr unsigned kUtf8 = 4;
// Firebird's character set id for UNICODE_FSS, whose declared length counts three bytes per
// character.
constexpr unsigned kUnicodeFss = 3;
// Firebird's character set id for OCTETS: such text columns are never converted through the
// connection's set.
constexpr unsigned kOctets = 1;

// 10 to the power n by repeated multiplication; n is a scale difference and is expected to be zero
// or more, and any n below one gives 1.
__int128 pow10i(int n) {
    __int128 r = 1;
    for (int i = 0; i < n; ++i)
        r *= 10;
    return r;
}

// Divides rounding half to even.
__int128 divRoundHalfEven(__int128 num, __int128 den) {
    // Truncating division first. The remainder decides the rounding: half of den or more moves q
    // away from zero, and an exact half moves it only when q is odd. Example: 25/10 gives q 2, r
    // 5, twice 10 == den, q even, result 2; 35/10 gives 4; -35/10 gives q -3, odd, so -4. The
    // comparison with den assumes den is positive, as every pow10i divisor is.
    __int128 q = num / den;
    __int128 r = num % den;
    if (r == 0)
        return q;
    __int128 twice = (r < 0 ? -r : r) * 2;
    bool negative = (num < 0) != (den < 0);
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += negative ? -1 : 1;
    return q;
}

// Narrows a scaled 128-bit value to BIGINT storage, raising the same overflow message as the
// narrower integer widths in encode.
std::int64_t checked64(__int128 v, const ColumnDesc& c) {
    if (v > std::numeric_limits<std::int64_t>::max() ||
        v < std::numeric_limits<std::int64_t>::min())
        throw DbError("Arithmetic overflow: value out of range for column " + c.name);
    return static_cast<std::int64_t>(v);
}

// A Decimal at `scale` decimals (>= 0), rounded half to even.
__int128 rescale(const Decimal& d, int scale) {
    // Example: 12.345 held as {12345, 3} rescaled to 2 decimals divides by 10, giving 1234 with
    // remainder 5, an exact half with an even quotient, so 1234 (12.34). Rescaled to 4 decimals it
    // gives 123450. The widening to __int128 before multiplying keeps value times power of ten
    // from overflowing 64 bits.
    if (d.scale == scale)
        return d.value;
    if (d.scale < scale)
        return static_cast<__int128>(d.value) * pow10i(scale - d.scale);
    return divRoundHalfEven(d.value, pow10i(d.scale - scale));
}

// Exact decimal text with the regional separator.
bool parseDecimalText(std::string_view text, Decimal& out) {
    // The comma is passed as the decimal separator, so text written the regional way parses
    // exactly.
    return parseExactDecimal(text, ",", out.value, out.scale);
}

long double decimalToFloat(const Decimal& d) {
    // Divides value by 10^scale in long double, so a Decimal taking the float path may lose
    // exactness.
    return static_cast<long double>(d.value) / static_cast<long double>(pow10i(d.scale));
}

std::int64_t roundToInt(long double v, const ColumnDesc& c) {
    // nearbyintl rounds in the current rounding mode. NaN, infinities and results beyond the int64
    // range raise the overflow error instead of being cast.
    long double r = std::nearbyintl(v);
    if (!std::isfinite(r) || r >= 9223372036854775807.0L || r < -9223372036854775808.0L)
        throw DbError("Arithmetic overflow: value out of range for column " + c.name);
    return static_cast<std::int64_t>(r);
}

const char* kindName(const Value& v) {
    // The case numbers follow the order of Value's alternatives, the same order textOf handles
    // them in. Any index past 8 is named timestamp, so a reordered or added alternative changes
    // these messages.
    switch (v.index()) {
        case 0:
            return "NULL";
        case 1:
            return "integer";
        case 2:
            return "float";
        case 3:
            return "decimal";
        case 4:
            return "boolean";
        case 5:
            return "text";
        case 6:
            return "binary";
        case 7:
            return "date";
        case 8:
            return "time";
        default:
            return "timestamp";
    }
}

[[noreturn]] void cannotConvert(const ColumnDesc& c, const Value& v) {
    // Marked noreturn so callers can call it at the end of a branch without returning a value.
    throw DbError(std::string("Cannot assign a ") + kindName(v) + " value to column " + c.name +
                  " of type " + fieldTypeName(c.kind));
}

// The exact value of a number-like Value as a Decimal; false for floats and non-numbers.
bool asExact(const Value& v, Decimal& out, const ColumnDesc& c) {
    // Integers and booleans become scale-0 decimals: true is {1, 0}.
    if (auto* i = std::get_if<std::int64_t>(&v)) {
        out = {*i, 0};
        return true;
    }
    if (auto* d = std::get_if<Decimal>(&v)) {
        out = *d;
        return true;
    }
    if (auto* b = std::get_if<bool>(&v)) {
        out = {*b ? 1 : 0, 0};
        return true;
    }
    // Text first tries the exact decimal parse. Text it rejects but the float parser accepts
    // returns false, so the caller takes the float path. Text both reject raises the parser's
    // message as a DbError.
    if (auto* s = std::get_if<std::string>(&v)) {
        if (parseDecimalText(*s, out))
            return true;
        try {  // exponent forms and the like: through the regional float parser
            (void)parseFloat(*s);
        } catch (const std::invalid_argument& e) {
            throw DbError(e.what());
        }
        return false;
    }
    (void)c;
    // Floats, dates, binary and NULL are not exact; the caller decides what to do with them.
    return false;
}

// Every numeric alternative and parseable text becomes a long double. Anything else raises the
// cannot-assign error for column c.
long double asLongDouble(const Value& v, const ColumnDesc& c) {
    if (auto* f = std::get_if<long double>(&v))
        return *f;
    if (auto* i = std::get_if<std::int64_t>(&v))
        return static_cast<long double>(*i);
    if (auto* d = std::get_if<Decimal>(&v))
        return decimalToFloat(*d);
    if (auto* b = std::get_if<bool>(&v))
        return *b ? 1 : 0;
    if (auto* s = std::get_if<std::string>(&v)) {
        try {
            return parseFloat(*s);
        } catch (const std::invalid_argument& e) {
            throw DbError(e.what());
        }
    }
    cannotConvert(c, v);
}

std::size_t utf8Chars(std::string_view s) {
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). Example: "aé" is 61 C3 A9,
    // three bytes and two characters.
    std::size_t n = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80)
            ++n;
    return n;
}

std::string textOf(const Value& v, const ColumnDesc& c) {
    // Every alternative but NULL has a text form: binary passes its bytes unchanged and booleans
    // read "True"/"False". NULL reaches cannotConvert, though encode never calls this for NULL.
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, Bytes>)
                return x.data;
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(x);
            else if constexpr (std::is_same_v<T, long double>)
                return formatFloat(x);
            else if constexpr (std::is_same_v<T, Decimal>)
                return formatScaled(x.value, x.scale);
            else if constexpr (std::is_same_v<T, bool>)
                return x ? "True" : "False";
            else if constexpr (std::is_same_v<T, Date>)
                return formatDate(x);
            else if constexpr (std::is_same_v<T, Time>)
                return formatTime(x);
            else if constexpr (std::is_same_v<T, DateTime>)
                return formatDateTime(x);
            else
                cannotConvert(c, v);
        },
        v);
}

// A float or double column cannot hold a value beyond its range: say so, naming the column.
template <class F>
auto storedAs(F&& f, const ColumnDesc& c) {
    // Runs the narrowing function f and turns an ArithmeticError it raises into a DbError that
    // names the column.
    try {
        return f();
    } catch (const ArithmeticError& e) {
        throw DbError(std::string(e.what()) + ": value out of range for column " + c.name);
    }
}

template <class F>
auto parsing(F&& f) {
    // Turns a date or time parser's invalid_argument into a DbError carrying the parser's message.
    try {
        return f();
    } catch (const std::invalid_argument& e) {
        throw DbError(e.what());
    }
}

}  // namespace

const char* fieldTypeName(FieldType t) {
    // Gives the SQL spelling used in error messages; Unknown and any unlisted value fall through
    // to "UNKNOWN".
    switch (t) {
        case FieldType::SmallInt:
            return "SMALLINT";
        case FieldType::Integer:
            return "INTEGER";
        case FieldType::BigInt:
            return "BIGINT";
        case FieldType::Float:
            return "FLOAT";
        case FieldType::Double:
            return "DOUBLE PRECISION";
        case FieldType::Numeric:
            return "NUMERIC";
        case FieldType::Boolean:
            return "BOOLEAN";
        case FieldType::Char:
            return "CHAR";
        case FieldType::VarChar:
            return "VARCHAR";
        case FieldType::TextBlob:
            return "BLOB SUB_TYPE TEXT";
        case FieldType::BinaryBlob:
            return "BLOB";
        case FieldType::Date:
            return "DATE";
        case FieldType::Time:
            return "TIME";
        case FieldType::Timestamp:
            return "TIMESTAMP";
        case FieldType::Unknown:
            break;
    }
    return "UNKNOWN";
}

// Builds one ColumnDesc per message field, in field order. Offsets, lengths and the null offset
// come straight from the metadata, so decode and encode must use the buffer laid out by this same
// metadata. Any exception from the metadata calls is passed to fb::rethrow.
std::vector<ColumnDesc> describe(IMessageMetadata* meta, const Charset* transport) {
    std::vector<ColumnDesc> cols;
    try {
        fb::Status st;
        unsigned n = meta->getCount(&st);
        cols.reserve(n);
        int blobs = 0;
        for (unsigned i = 0; i < n; ++i) {
            ColumnDesc c;
            c.name = meta->getAlias(&st, i);
            c.relation = meta->getRelation(&st, i);
            c.origin = meta->getField(&st, i);
            // Aliases, relation and field names come in the connection's set; they are converted
            // so every name the server reports is UTF-8.
            if (transport) {
                c.name = transport->toUtf8(c.name);
                c.relation = transport->toUtf8(c.relation);
                c.origin = transport->toUtf8(c.origin);
            }
            // Clears the low bit, which Firebird sets on nullable fields, so the switch below
            // matches the base type.
            c.sqlType = meta->getType(&st, i) & ~1u;
            c.subType = meta->getSubType(&st, i);
            c.length = meta->getLength(&st, i);
            c.scale = meta->getScale(&st, i);
            c.charSet = meta->getCharSet(&st, i);
            c.offset = meta->getOffset(&st, i);
            c.nullOffset = meta->getNullOffset(&st, i);
            // size starts as the byte length; for UTF8 and UNICODE_FSS text it is replaced by a
            // character count further down.
            c.size = static_cast<int>(c.length);
            switch (c.sqlType) {
                case SQL_SHORT:
                    // A negative scale on any integer width means a fixed-point NUMERIC/DECIMAL;
                    // for example scale -2 stores hundredths.
                    c.kind = c.scale < 0 ? FieldType::Numeric : FieldType::SmallInt;
                    break;
                case SQL_LONG:
                    c.kind = c.scale < 0 ? FieldType::Numeric : FieldType::Integer;
                    break;
                case SQL_INT64:
                    c.kind = c.scale < 0 ? FieldType::Numeric : FieldType::BigInt;
                    break;
                case SQL_FLOAT:
                    c.kind = FieldType::Float;
                    break;
                case SQL_DOUBLE:
                // D_FLOAT is read and written as a double.
                case SQL_D_FLOAT:
                    c.kind = FieldType::Double;
                    break;
                case SQL_BOOLEAN:
                    c.kind = FieldType::Boolean;
                    break;
                case SQL_TEXT:
                    c.kind = FieldType::Char;
                    break;
                case SQL_VARYING:
                    c.kind = FieldType::VarChar;
                    break;
                case SQL_BLOB:
                    // Subtype 1 marks text blobs. blobSlot numbers the blob columns in field
                    // order, so the first blob column gets 0, the second 1, and so on.
                    c.kind = c.subType == 1 ? FieldType::TextBlob : FieldType::BinaryBlob;
                    c.blobSlot = blobs++;
                    break;
                case SQL_TYPE_DATE:
                    c.kind = FieldType::Date;
                    break;
                case SQL_TYPE_TIME:
                    c.kind = FieldType::Time;
                    break;
                case SQL_TIMESTAMP:
                    c.kind = FieldType::Timestamp;
                    break;
                default:
                    c.kind = FieldType::Unknown;
                    break;
            }
            // Text of every set but octets arrives in the connection's set: the engine converts
            // declared sets, and columns of no set (NONE) hold bytes in the client's set.
            if ((c.kind == FieldType::Char || c.kind == FieldType::VarChar ||
                 c.kind == FieldType::TextBlob) &&
                c.charSet != kOctets)
                c.text = transport;
            // length is in bytes, and these sets reserve a fixed number of bytes per character.
            // Example: VARCHAR(10) in UTF8 has length 40 and size 10.
            if ((c.kind == FieldType::Char || c.kind == FieldType::VarChar)) {
                if (c.charSet == kUtf8)
                    c.size = static_cast<int>(c.length / 4);
                else if (c.charSet == kUnicodeFss)
                    c.size = static_cast<int>(c.length / 3);
            }
            cols.push_back(std::move(c));
        }
    } catch (...) {
        fb::rethrow();
    }
    return cols;
}

bool isNullIn(const ColumnDesc& c, const std::uint8_t* msg) {
    // The indicator is a 16-bit value at nullOffset; memcpy reads it whatever its alignment, and
    // any nonzero value means NULL.
    std::int16_t flag;
    std::memcpy(&flag, msg + c.nullOffset, sizeof flag);
    return flag != 0;
}

// blob holds the blob's content already read by the caller; nullptr reads as an empty blob.
// Example: an INTEGER field with scale -2 holding 12345 returns Decimal{12345, 2}, that is 123.45.
Value decode(const ColumnDesc& c, const std::uint8_t* msg, const std::string* blob) {
    if (isNullIn(c, msg))
        return Null{};
    const std::uint8_t* p = msg + c.offset;
    // Copies exactly sizeof v bytes from the field's offset, avoiding unaligned reads from the
    // message buffer.
    auto get = [p](auto& v) {
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    switch (c.sqlType) {
        case SQL_SHORT: {
            std::int16_t v;
            get(v);
            if (c.scale < 0)
                return Decimal{v, -c.scale};
            return std::int64_t{v};
        }
        case SQL_LONG: {
            std::int32_t v;
            get(v);
            if (c.scale < 0)
                return Decimal{v, -c.scale};
            return std::int64_t{v};
        }
        case SQL_INT64: {
            std::int64_t v;
            get(v);
            if (c.scale < 0)
                return Decimal{v, -c.scale};
            return v;
        }
        case SQL_FLOAT: {
            float v;
            get(v);
            return static_cast<long double>(v);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            get(v);
            return static_cast<long double>(v);
        }
        case SQL_BOOLEAN:
            // Any nonzero byte reads as true.
            return *p != 0;
        case SQL_TEXT: {
            std::string s(reinterpret_cast<const char*>(p), c.length);
            // Fixed text comes padded with blanks; the value is the text without them.
            auto end = s.find_last_not_of(' ');
            // npos means the field held only blanks, so the value becomes empty. Trimming happens
            // before conversion, so only ASCII blanks are stripped.
            s.erase(end == std::string::npos ? 0 : end + 1);
            return c.text ? c.text->toUtf8(s) : s;
        }
        // A varying field is a 16-bit byte count followed by that many bytes; the bytes beyond the
        // count are ignored.
        case SQL_VARYING: {
            std::uint16_t len;
            std::memcpy(&len, p, sizeof len);
            std::string s(reinterpret_cast<const char*>(p + 2), len);
            return c.text ? c.text->toUtf8(s) : s;
        }
        case SQL_BLOB: {
            std::string content = blob ? *blob : std::string();
            // Only text blobs go through the connection's set; binary content is returned as Bytes
            // untouched.
            if (c.subType == 1)
                return c.text ? c.text->toUtf8(content) : content;
            return Bytes{std::move(content)};
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            get(d);
            unsigned y, m, dd;
            fb::util()->decodeDate(d, &y, &m, &dd);
            return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd)};
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            get(t);
            unsigned h, mi, s, f;
            fb::util()->decodeTime(t, &h, &mi, &s, &f);
            return Time{static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                        static_cast<int>(f)};
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            get(ts);
            unsigned y, m, dd, h, mi, s, f;
            fb::util()->decodeDate(ts.timestamp_date, &y, &m, &dd);
            fb::util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
            return DateTime{Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(dd)},
                            Time{static_cast<int>(h), static_cast<int>(mi), static_cast<int>(s),
                                 static_cast<int>(f)}};
        }
        default:
            throw DbError("Column " + c.name + " has a type this server cannot read");
    }
}

// Sets the null indicator first: -1 for NULL, 0 otherwise. For NULL the caller's blob content is
// cleared and the field's data bytes are left as they were. For non-NULL blob columns this fills
// blob only; the message's blob id is not touched here.
void encode(const ColumnDesc& c, std::uint8_t* msg, const Value& v, std::string* blob) {
    std::int16_t nullFlag = isNull(v) ? -1 : 0;
    std::memcpy(msg + c.nullOffset, &nullFlag, sizeof nullFlag);
    if (nullFlag) {
        if (blob)
            blob->clear();
        return;
    }
    std::uint8_t* p = msg + c.offset;
    auto put = [p](auto x) { std::memcpy(p, &x, sizeof x); };

    switch (c.sqlType) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            // The column's scale is negative, so this is the number of decimals. For NUMERIC(9,2),
            // c.scale is -2 and scale is 2.
            const int scale = -c.scale;
            __int128 scaled;
            Decimal exact;
            // Exact values are rescaled with half-to-even rounding: 1.005 as {1005, 3} becomes 100
            // (1.00). Other values are multiplied in long double and rounded, so 1.005 given as a
            // float may come out as 100 or 101.
            if (asExact(v, exact, c)) {
                scaled = rescale(exact, scale);
            } else {
                long double f = asLongDouble(v, c) * static_cast<long double>(pow10i(scale));
                scaled = roundToInt(f, c);
            }
            // Range is checked against the stored width after scaling. Example: 400.00 into a
            // SMALLINT-based NUMERIC(4,2) becomes 40000, above 32767, and raises overflow.
            if (c.sqlType == SQL_SHORT) {
                if (scaled > INT16_MAX || scaled < INT16_MIN)
                    throw DbError("Arithmetic overflow: value out of range for column " + c.name);
                put(static_cast<std::int16_t>(scaled));
            } else if (c.sqlType == SQL_LONG) {
                if (scaled > INT32_MAX || scaled < INT32_MIN)
                    throw DbError("Arithmetic overflow: value out of range for column " + c.name);
                put(static_cast<std::int32_t>(scaled));
            } else {
                put(checked64(scaled, c));
            }
            return;
        }
        case SQL_FLOAT:
            // roundToSingle narrows to float; when the value is beyond float's range, storedAs
            // reports it with the column's name.
            put(storedAs([&] { return roundToSingle(asLongDouble(v, c)); }, c));
            return;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            put(storedAs([&] { return roundToDouble(asLongDouble(v, c)); }, c));
            return;
        case SQL_BOOLEAN: {
            bool b;
            // Numbers are true when nonzero. Text is compared case-insensitively against true/t/1
            // and false/f/0; any other text raises an error.
            if (auto* x = std::get_if<bool>(&v))
                b = *x;
            else if (auto* i = std::get_if<std::int64_t>(&v))
                b = *i != 0;
            else if (auto* f = std::get_if<long double>(&v))
                b = *f != 0;
            else if (auto* d = std::get_if<Decimal>(&v))
                b = d->value != 0;
            else if (auto* s = std::get_if<std::string>(&v)) {
                std::string t;
                for (char ch : *s)
                    t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                if (t == "true" || t == "t" || t == "1")
                    b = true;
                else if (t == "false" || t == "f" || t == "0")
                    b = false;
                else
                    throw DbError("'" + *s + "' is not a valid boolean value");
            } else
                cannotConvert(c, v);
            *p = b ? 1 : 0;
            return;
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            // Only values that were text are converted to the connection's set. Bytes and the
            // formatted forms of other kinds go in as textOf produced them.
            std::string s = textOf(v, c);
            if (c.text && std::holds_alternative<std::string>(v))
                s = c.text->fromUtf8(s, "The value of " + c.name);
            // Both limits are enforced: the byte length of the field, and for UTF8/UNICODE_FSS
            // columns the character count. Example: VARCHAR(5) in UTF8 has length 20, so six 'é'
            // (12 bytes) fit the bytes but exceed 5 characters and raise truncation.
            bool counted = c.charSet == kUtf8 || c.charSet == kUnicodeFss;
            if (s.size() > c.length || (counted && utf8Chars(s) > static_cast<std::size_t>(c.size)))
                throw DbError(
                    "arithmetic exception, numeric overflow, or string truncation\n"
                    "string right truncation: column " +
                    c.name + " holds " + std::to_string(c.size) + " characters");
            // CHAR is padded with blanks to its full length, which decode trims off again.
            if (c.sqlType == SQL_TEXT) {
                std::memset(p, ' ', c.length);
                std::memcpy(p, s.data(), s.size());
            } else {
                // The length prefix is the byte count; the check above keeps it within c.length,
                // so the cast cannot truncate.
                auto len = static_cast<std::uint16_t>(s.size());
                std::memcpy(p, &len, sizeof len);
                std::memcpy(p + 2, s.data(), s.size());
            }
            return;
        }
        case SQL_BLOB: {
            // Blob columns need caller-supplied storage for the content; a null pointer is an
            // error rather than a silent drop.
            if (!blob)
                throw DbError("Internal error: no blob storage for column " + c.name);
            *blob = textOf(v, c);
            // Only text-subtype blobs holding a text value are converted to the connection's set;
            // binary blobs keep their bytes.
            if (c.subType == 1 && c.text && std::holds_alternative<std::string>(v))
                *blob = c.text->fromUtf8(*blob, "The value of " + c.name);
            return;
        }
        case SQL_TYPE_DATE: {
            Date d;
            // A date column also accepts the date part of a timestamp, or text through parseDate.
            if (auto* x = std::get_if<Date>(&v))
                d = *x;
            else if (auto* dt = std::get_if<DateTime>(&v))
                d = dt->date;
            else if (auto* s = std::get_if<std::string>(&v))
                d = parsing([&] { return parseDate(*s); });
            else
                cannotConvert(c, v);
            put(fb::util()->encodeDate(d.year, d.month, d.day));
            return;
        }
        case SQL_TYPE_TIME: {
            Time t;
            // A time column also accepts the time part of a timestamp, or text through parseTime.
            if (auto* x = std::get_if<Time>(&v))
                t = *x;
            else if (auto* dt = std::get_if<DateTime>(&v))
                t = dt->time;
            else if (auto* s = std::get_if<std::string>(&v))
                t = parsing([&] { return parseTime(*s); });
            else
                cannotConvert(c, v);
            put(fb::util()->encodeTime(t.hour, t.minute, t.second, t.fraction));
            return;
        }
        case SQL_TIMESTAMP: {
            DateTime dt;
            if (auto* x = std::get_if<DateTime>(&v))
                dt = *x;
            else if (auto* d = std::get_if<Date>(&v))
                dt = DateTime{*d, Time{}};
            else if (auto* s = std::get_if<std::string>(&v))
                dt = parsing([&] { return parseDateTime(*s); });
            else
                cannotConvert(c, v);
            ISC_TIMESTAMP ts;
            ts.timestamp_date = fb::util()->encodeDate(dt.date.year, dt.date.month, dt.date.day);
            ts.timestamp_time = fb::util()->encodeTime(dt.time.hour, dt.time.minute, dt.time.second,
                                                       dt.time.fraction);
            put(ts);
            return;
        }
        default:
            throw DbError("Column " + c.name + " has a type this server cannot write");
    }
}

// Reads the blob in 32 KiB pieces. RESULT_SEGMENT means the chunk held only part of a longer
// segment, so it is appended like a whole one and reading continues. Any other code ends the loop.
std::string readBlob(IAttachment* att, ITransaction* tx, const ISC_QUAD& id) {
    std::string out;
    try {
        fb::Status st;
        ISC_QUAD blobId = id;
        fb::BlobPtr blob(att->openBlob(&st, tx, &blobId, 0, nullptr));
        char chunk[32768];
        for (;;) {
            unsigned got = 0;
            int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
            if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT) {
                out.append(chunk, got);
                continue;
            }
            break;  // RESULT_NO_DATA
        }
        // A successful close frees the blob interface, so ownership is released from the pointer
        // instead of being freed a second time.
        blob->close(&st);
        (void)blob.release();
    } catch (...) {
        fb::rethrow();
    }
    return out;
}

// Creates the blob in tx and writes data in segments of at most 32 KiB: 70000 bytes go as 32768,
// 32768 and 4464. Empty data creates an empty blob. The returned id is the one createBlob filled
// in.
ISC_QUAD writeBlob(IAttachment* att, ITransaction* tx, std::string_view data, bool) {
    ISC_QUAD id{};
    try {
        fb::Status st;
        fb::BlobPtr blob(att->createBlob(&st, tx, &id, 0, nullptr));
        constexpr std::size_t kSegment = 32768;
        for (std::size_t pos = 0; pos < data.size(); pos += kSegment) {
            auto n = static_cast<unsigned>(std::min(kSegment, data.size() - pos));
            blob->putSegment(&st, n, data.data() + pos);
        }
        blob->close(&st);
        (void)blob.release();
    } catch (...) {
        fb::rethrow();
    }
    return id;
}

namespace {

bool identStart(char ch) {
    return std::isalpha(static_cast<unsigned char>(ch)) || ch == '_';
}
// '$' may appear inside an identifier but not start one.
bool identChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$';
}

// Copies a quoted literal or a comment starting at i into out (when out is given) and returns
// the index after it; returns i when nothing special starts there.
std::size_t skipSpecial(std::string_view s, std::size_t i, std::string* out) {
    auto emit = [&](std::size_t from, std::size_t to) {
        if (out)
            out->append(s.substr(from, to - from));
    };
    char ch = s[i];
    // Inside quotes a doubled quote character is part of the text, so 'it''s' is skipped as one
    // literal. An unterminated quote runs to the end of the text.
    if (ch == '\'' || ch == '"') {
        std::size_t j = i + 1;
        while (j < s.size()) {
            if (s[j] == ch) {
                if (j + 1 < s.size() && s[j + 1] == ch) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            ++j;
        }
        emit(i, j);
        return j;
    }
    if (ch == '-' && i + 1 < s.size() && s[i + 1] == '-') {
        // A line comment ends before its newline, which the caller then handles as ordinary text.
        std::size_t j = s.find('\n', i);
        j = j == std::string_view::npos ? s.size() : j;
        emit(i, j);
        return j;
    }
    if (ch == '/' && i + 1 < s.size() && s[i + 1] == '*') {
        // An unterminated block comment runs to the end of the text.
        std::size_t j = s.find("*/", i + 2);
        j = j == std::string_view::npos ? s.size() : j + 2;
        emit(i, j);
        return j;
    }
    return i;
}

std::string upper(std::string_view s) {
    std::string r(s);
    for (char& ch : r)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return r;
}

}  // namespace

namespace {

// PSQL bodies (EXECUTE BLOCK, procedure and trigger DDL) use ":name" for their own variables.
bool isPsqlBody(std::string_view sql) {
    // Collects up to the first four words, uppercased, skipping comments and quoted parts. It
    // stops at the first character that is neither a word nor blank. Example: "create or alter
    // procedure p" gives "CREATE OR ALTER PROCEDURE ", which matches below.
    std::string words;
    std::size_t i = 0;
    int count = 0;
    while (i < sql.size() && count < 4) {
        std::size_t j = skipSpecial(sql, i, nullptr);
        if (j != i) {
            i = j;
            continue;
        }
        if (identStart(sql[i])) {
            std::size_t k = i;
            while (k < sql.size() && identChar(sql[k]))
                ++k;
            words += upper(sql.substr(i, k - i)) + " ";
            ++count;
            i = k;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(sql[i])))
            break;
        ++i;
    }
    if (words.rfind("EXECUTE BLOCK ", 0) == 0)
        return true;
    // Every combination of lead and kind is tried as a prefix of the collected words, so "RECREATE
    // TRIGGER" and "CREATE OR ALTER PACKAGE" both count.
    for (const char* kind : {"PROCEDURE ", "TRIGGER ", "FUNCTION ", "PACKAGE "}) {
        for (const char* lead : {"CREATE ", "ALTER ", "RECREATE ", "CREATE OR ALTER "}) {
            if (words.rfind(std::string(lead) + kind, 0) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

// param := ":" identifier   (outside quotes, comments and PSQL bodies)
TranslatedSql translateNamedParams(std::string_view sql) {
    TranslatedSql out;
    // PSQL text passes through untouched with no parameter names, so its own ":variable"
    // references reach the engine as written.
    if (isPsqlBody(sql)) {
        out.text = std::string(sql);
        return out;
    }
    out.text.reserve(sql.size());
    std::size_t i = 0;
    // Quoted parts and comments are copied through unchanged by skipSpecial. Each ":name" outside
    // them becomes "?" and adds its uppercased name; a name used twice is listed twice. Example:
    // "a = :Id and b = ':x'" becomes "a = ? and b = ':x'" with names ["ID"]. "::" stays as written
    // because ':' cannot start a name.
    while (i < sql.size()) {
        std::size_t j = skipSpecial(sql, i, &out.text);
        if (j != i) {
            i = j;
            continue;
        }
        if (sql[i] == ':' && i + 1 < sql.size() && identStart(sql[i + 1])) {
            std::size_t k = i + 1;
            while (k < sql.size() && identChar(sql[k]))
                ++k;
            out.paramNames.push_back(upper(sql.substr(i + 1, k - i - 1)));
            out.text += '?';
            i = k;
            continue;
        }
        out.text += sql[i++];
    }
    return out;
}

// first-table := ... FROM table-name   (the first FROM outside parentheses, quotes and comments)
std::string firstFromTable(std::string_view sql) {
    // Parenthesis depth keeps a FROM inside a subquery from matching. Example: "SELECT (SELECT 1
    // FROM b) FROM orders o" returns "ORDERS".
    int depth = 0;
    std::size_t i = 0;
    while (i < sql.size()) {
        std::size_t j = skipSpecial(sql, i, nullptr);
        if (j != i) {
            i = j;
            continue;
        }
        char ch = sql[i];
        if (ch == '(')
            ++depth;
        else if (ch == ')')
            --depth;
        // Whole words are compared, so an identifier such as "FROMAGE" never matches FROM.
        if (identStart(ch)) {
            std::size_t k = i;
            while (k < sql.size() && identChar(sql[k]))
                ++k;
            if (depth == 0 && upper(sql.substr(i, k - i)) == "FROM") {
                while (k < sql.size() && std::isspace(static_cast<unsigned char>(sql[k])))
                    ++k;
                // A quoted table name is returned without its quotes and with its case kept. An
                // unquoted one is uppercased. With no closing quote the rest of the text is taken.
                if (k < sql.size() && sql[k] == '"') {
                    std::size_t e = sql.find('"', k + 1);
                    return std::string(
                        sql.substr(k + 1, e == std::string_view::npos ? e : e - k - 1));
                }
                std::size_t e = k;
                while (e < sql.size() && identChar(sql[e]))
                    ++e;
                return upper(sql.substr(k, e - k));
            }
            i = k;
            continue;
        }
        ++i;
    }
    // Text without a top-level FROM gives an empty name.
    return {};
}

}  // namespace tarvento::db
