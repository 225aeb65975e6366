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

}  // namespace tarvento
