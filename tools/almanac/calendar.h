// Bikram Sambat days and their Gregorian dates, walked from the month-length table.
#pragma once

#include <array>

namespace almanac {

struct BsDate {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..32
};

struct AdDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

namespace bs {

inline constexpr int kFirstYear = 2000;
inline constexpr int kLastYear = 2090;

bool hasYear(int year);
int monthLength(int year, int month);
int yearLength(int year);

// Days since BS 2000-01-01 (day 0).
long dayIndex(const BsDate& date);
BsDate fromDayIndex(long index);

// Julian day number (the Julian date at noon) of the civil day.
long julianDayNumber(const BsDate& date);
BsDate fromJulianDayNumber(long jdn);

}  // namespace bs

long julianDayNumber(const AdDate& date);
AdDate adFromJulianDayNumber(long jdn);
// 0 = Sunday .. 6 = Saturday.
int weekday(long jdn);

}  // namespace almanac
