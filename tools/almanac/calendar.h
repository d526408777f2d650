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

inline constexpr int first_year = 2000;
inline constexpr int last_year = 2090;

bool has_year(int year);
// Whether the civil day lies inside the month-length table.
bool has_julian_day_number(long jdn);
int month_length(int year, int month);
int year_length(int year);

// Days since BS 2000-01-01 (day 0).
long day_index(const BsDate& date);
BsDate from_day_index(long index);

// Julian day number (the Julian date at noon) of the civil day.
long julian_day_number(const BsDate& date);
BsDate from_julian_day_number(long jdn);

}  // namespace bs

long julian_day_number(const AdDate& date);
AdDate ad_from_julian_day_number(long jdn);
// 0 = Sunday .. 6 = Saturday.
int weekday(long jdn);

}  // namespace almanac
