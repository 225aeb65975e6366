// Arbitrary bytes through the writers of the row-set JSON and the dataset document, read back by
// a JSON reader: escaped text must be plain ASCII that reads back as the same text (bytes that
// are not UTF-8 as U+FFFD), base64 in lines must read back as the same bytes, and the general
// number formats must be JSON numbers close to the value they write.

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "server/base64.h"
#include "server/routes/row_set_json.h"

namespace {

using namespace tarvento::server;

void check(bool condition) {
    if (!condition)
        std::abort();
}

bool validUtf8(const std::string& s) {
    try {
        (void)nlohmann::json(s).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

void escapedText(std::string_view bytes) {
    std::string out = "\"";
    appendEscapedText(out, bytes);
    out += '"';
    for (unsigned char c : out)
        check(c >= 0x20 && c < 0x7f);
    const auto read = nlohmann::json::parse(out, nullptr, false);
    check(read.is_string());
    const std::string back = read.get<std::string>();
    const std::string original(bytes);
    if (validUtf8(original))
        check(back == original);
    else
        check(validUtf8(back));
}

void base64Lines(std::string_view bytes) {
    check(base64Decode(base64Encode(bytes)) == std::string(bytes));
    std::string out = "\"";
    appendBase64Lines(out, bytes);
    out += '"';
    const auto read = nlohmann::json::parse(out, nullptr, false);
    check(read.is_string());
    const std::string lines = read.get<std::string>();
    check(base64Decode(lines) == std::string(bytes));
    (void)base64Decode(bytes);  // client text as base64 (a stream parameter)
}

void numbers(std::string_view bytes) {
    if (bytes.size() < 9)
        return;
    std::int64_t integer;
    std::memcpy(&integer, bytes.data(), sizeof integer);
    const int scale = static_cast<unsigned char>(bytes[8]) % 19;
    const std::string exact = formatExactGeneral(integer, scale);
    const auto readExact = nlohmann::json::parse(exact, nullptr, false);
    check(readExact.is_number());
    const long double expected = static_cast<long double>(integer) / std::pow(10.0L, scale);
    const long double got = readExact.get<double>();
    check(std::fabs(got - expected) <= 1e-14L * std::fabs(expected) + 1e-300L);

    double real;
    std::memcpy(&real, bytes.data(), sizeof real);
    if (std::isfinite(real)) {
        const std::string general = formatGeneralFloat(real);
        const auto readGeneral = nlohmann::json::parse(general, nullptr, false);
        // Fifteen digits round the largest doubles past the greatest finite value, which a JSON
        // reader refuses as an overflow.
        if (readGeneral.is_discarded()) {
            check(std::fabs(real) > 1.797693134862315e308);
            return;
        }
        check(readGeneral.is_number());
        const double back = readGeneral.get<double>();
        check(std::fabs(back - real) <= 1e-14 * std::fabs(real) || std::fabs(real) < 1e-300);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    escapedText(bytes);
    base64Lines(bytes);
    numbers(bytes);
    return 0;
}
