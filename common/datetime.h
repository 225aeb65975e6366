#pragma once
// Calendar values as they travel between the database, the formulas and the HTTP replies.

#include <compare>
#include <cstdint>

namespace tarvento {

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend constexpr auto operator<=>(const Date&, const Date&) = default;
};

struct Time {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int fraction = 0;  // ten-thousandths of a second, Firebird's own resolution
    friend constexpr auto operator<=>(const Time&, const Time&) = default;
};

struct DateTime {
    Date date;
    Time time;
    friend constexpr auto operator<=>(const DateTime&, const DateTime&) = default;
};

// The machine's local date and time, to the second.
DateTime localNow();

// A time of day counted in ten-thousandths of a second since midnight, the unit Firebird keeps.
// Sums of times are worked out on these counts, so adding whole seconds stays exact.
inline constexpr std::int64_t kTimeTicksPerSecond = 10000;
inline constexpr std::int64_t kTimeTicksPerDay = 86400 * kTimeTicksPerSecond;

constexpr std::int64_t timeTicks(const Time& t) {
    return ((t.hour * 60LL + t.minute) * 60 + t.second) * kTimeTicksPerSecond + t.fraction;
}

// The time of day `ticks` after midnight; the caller keeps 0 <= ticks < kTimeTicksPerDay.
constexpr Time timeFromTicks(std::int64_t ticks) {
    const std::int64_t seconds = ticks / kTimeTicksPerSecond;
    return Time{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60), static_cast<int>(ticks % kTimeTicksPerSecond)};
}

// A time of day as the fraction of a day it covers (08:00:00 is one third), rounded once to the
// double the client apps hold a time in.
inline double dayFraction(const Time& t) {
    return static_cast<double>(timeTicks(t)) / static_cast<double>(kTimeTicksPerDay);
}

}  // namespace tarvento
