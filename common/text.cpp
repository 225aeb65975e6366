#include "common/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace tarvento {
namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string twoDigits(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

std::string formatFloat(long double value, char decimalSeparator) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    std::string out;
    std::string_view s(buf);
    auto e = s.find('e');
    std::string_view mantissa = s.substr(0, e);
    for (char c : mantissa) out += (c == '.') ? decimalSeparator : c;
    if (e != std::string_view::npos) {
        out += 'E';
        std::string_view exp = s.substr(e + 1);
        if (!exp.empty() && exp.front() == '-') {
            out += '-';
            exp.remove_prefix(1);
        } else if (!exp.empty() && exp.front() == '+') {
            exp.remove_prefix(1);
        }
        while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
        out += exp;
    }
    return out;
}

std::string formatScaled(std::int64_t value, int scale, char decimalSeparator) {
    bool negative = value < 0;
    // Work on the magnitude as unsigned so that INT64_MIN is safe.
    unsigned long long mag = negative ? 0ULL - static_cast<unsigned long long>(value)
                                      : static_cast<unsigned long long>(value);
    std::string digits = std::to_string(mag);
    if (scale > 0) {
        if (static_cast<int>(digits.size()) <= scale)
            digits.insert(0, static_cast<std::size_t>(scale + 1 - digits.size()), '0');
        std::string intPart = digits.substr(0, digits.size() - scale);
        std::string frac = digits.substr(digits.size() - scale);
        while (!frac.empty() && frac.back() == '0') frac.pop_back();
        digits = frac.empty() ? intPart : intPart + decimalSeparator + frac;
    }
    return negative && digits != "0" ? "-" + digits : digits;
}

std::string formatCurrency(Currency value, char decimalSeparator) {
    return formatScaled(value.raw(), 4, decimalSeparator);
}

long double parseFloat(std::string_view text, char decimalSeparator) {
    std::string_view t = trimBlanks(text);
    std::string normal;
    bool ok = !t.empty();
    for (char c : t) {
        if (c == decimalSeparator)
            normal += '.';
        else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == 'e' || c == 'E')
            normal += c;
        else
            ok = false;
    }
    if (ok) {
        char* end = nullptr;
        errno = 0;
        long double v = std::strtold(normal.c_str(), &end);
        if (end == normal.c_str() + normal.size() && errno != ERANGE) return v;
    }
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
}

std::int64_t parseInteger(std::string_view text) {
    std::string_view t = trimBlanks(text);
    std::string_view digits = t;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (allDigits(digits)) {
        errno = 0;
        std::string s(t);
        char* end = nullptr;
        long long v = std::strtoll(s.c_str(), &end, 10);
        if (errno != ERANGE) return v;
    }
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

std::string formatDate(const Date& d) {
    std::string y = std::to_string(d.year);
    while (y.size() < 4) y.insert(0, "0");
    return twoDigits(d.day) + "/" + twoDigits(d.month) + "/" + y;
}

std::string formatTime(const Time& t) {
    return twoDigits(t.hour) + ":" + twoDigits(t.minute) + ":" + twoDigits(t.second);
}

std::string formatDateTime(const DateTime& dt) {
    return formatDate(dt.date) + " " + formatTime(dt.time);
}

namespace {

bool validDate(const Date& d) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1) return false;
    bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    int max = days[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    return d.day <= max;
}

bool readDate(std::string_view s, Date& d) {
    auto num = [](std::string_view p, int& out) {
        if (!allDigits(p) || p.size() > 4) return false;
        out = std::atoi(std::string(p).c_str());
        return true;
    };
    if (s.size() == 10 && s[4] == '-' && s[7] == '-') {
        return num(s.substr(0, 4), d.year) && num(s.substr(5, 2), d.month) &&
               num(s.substr(8, 2), d.day) && validDate(d);
    }
    auto a = s.find('/');
    auto b = a == std::string_view::npos ? a : s.find('/', a + 1);
    if (b == std::string_view::npos) return false;
    return num(s.substr(0, a), d.day) && num(s.substr(a + 1, b - a - 1), d.month) &&
           num(s.substr(b + 1), d.year) && validDate(d);
}

bool readTime(std::string_view s, Time& t) {
    int parts[3] = {0, 0, 0};
    int n = 0;
    std::size_t start = 0;
    while (n < 3) {
        auto colon = s.find(':', start);
        std::string_view p = s.substr(start, colon == std::string_view::npos ? s.npos : colon - start);
        if (n == 2) {
            auto dot = p.find_first_of(".,");
            if (dot != std::string_view::npos) p = p.substr(0, dot);
        }
        if (!allDigits(p) || p.size() > 2) return false;
        parts[n++] = std::atoi(std::string(p).c_str());
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (n < 2) return false;
    t = Time{parts[0], parts[1], parts[2], 0};
    return t.hour < 24 && t.minute < 60 && t.second < 60;
}

}  // namespace

Date parseDate(std::string_view text) {
    Date d;
    if (readDate(trimBlanks(text), d)) return d;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date");
}

Time parseTime(std::string_view text) {
    Time t;
    if (readTime(trimBlanks(text), t)) return t;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid time");
}

DateTime parseDateTime(std::string_view text) {
    std::string_view s = trimBlanks(text);
    DateTime dt;
    auto space = s.find_first_of(" T");
    bool ok = readDate(s.substr(0, space), dt.date);
    if (ok && space != std::string_view::npos) ok = readTime(trimBlanks(s.substr(space + 1)), dt.time);
    if (ok) return dt;
    throw std::invalid_argument("'" + std::string(text) + "' is not a valid date and time");
}

}  // namespace tarvento
