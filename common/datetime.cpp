/*
 * Reads the clock through the reentrant localtime_r, turning tm's 1900-based year and 0-based
 * month into calendar values.
 */
#include "common/datetime.h"

#include <ctime>

namespace tarvento {

DateTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return DateTime{Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
                    Time{local.tm_hour, local.tm_min, local.tm_sec, 0}};
}

}  // namespace tarvento
