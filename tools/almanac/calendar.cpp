#include "calendar.h"

#include <stdexcept>
#include <string>

namespace almanac {
namespace {

// Month lengths of BS 2000..2090, first month to twelfth, from
// web/engine/bs-month-lengths.tsv, the table the calendar engine is built from too
// (the build writes it out as bs_month_lengths.inc).
#include "bs_month_lengths.inc"
static_assert(table_first_year == bs::first_year && table_last_year == bs::last_year,
              "web/engine/bs-month-lengths.tsv must span bs::first_year..bs::last_year");
constexpr const auto& month_lengths = table_month_lengths;

// BS 2000-01-01 fell on AD 1943-04-14.
constexpr AdDate epoch_ad{1943, 4, 14};

}  // namespace

namespace bs {

bool has_year(int year) { return year >= first_year && year <= last_year; }

int month_length(int year, int month) {
    if (!has_year(year) || month < 1 || month > 12) {
        throw std::out_of_range("BS " + std::to_string(year) + "-" + std::to_string(month) +
                                " is outside the month-length table");
    }
    return month_lengths[static_cast<std::size_t>(year - first_year)]
                        [static_cast<std::size_t>(month - 1)];
}

int year_length(int year) {
    int sum = 0;
    for (int m = 1; m <= 12; ++m) sum += month_length(year, m);
    return sum;
}

long day_index(const BsDate& date) {
    if (date.day < 1 || date.day > month_length(date.year, date.month)) {
        throw std::out_of_range("BS day " + std::to_string(date.day) + " is outside its month");
    }
    long index = 0;
    for (int y = first_year; y < date.year; ++y) index += year_length(y);
    for (int m = 1; m < date.month; ++m) index += month_length(date.year, m);
    return index + date.day - 1;
}

BsDate from_day_index(long index) {
    if (index < 0) throw std::out_of_range("day before BS 2000-01-01");
    for (int y = first_year; y <= last_year; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int length = month_length(y, m);
            if (index < length) return {y, m, static_cast<int>(index) + 1};
            index -= length;
        }
    }
    throw std::out_of_range("day after BS 2090-12-30");
}

long julian_day_number(const BsDate& date) { return julian_day_number(epoch_ad) + day_index(date); }

bool has_julian_day_number(long jdn) {
    static const long first = julian_day_number(epoch_ad);
    static const long last = julian_day_number(BsDate{last_year, 12, month_length(last_year, 12)});
    return jdn >= first && jdn <= last;
}

BsDate from_julian_day_number(long jdn) {
    return from_day_index(jdn - julian_day_number(epoch_ad));
}

}  // namespace bs

// Proleptic Gregorian calendar (Fliegel and Van Flandern).
long julian_day_number(const AdDate& date) {
    const long a = (14 - date.month) / 12;
    const long y = date.year + 4800 - a;
    const long m = date.month + 12 * a - 3;
    return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

AdDate ad_from_julian_day_number(long jdn) {
    const long a = jdn + 32044;
    const long b = (4 * a + 3) / 146097;
    const long c = a - 146097 * b / 4;
    const long d = (4 * c + 3) / 1461;
    const long e = c - 1461 * d / 4;
    const long m = (5 * e + 2) / 153;
    AdDate out;
    out.day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
    out.month = static_cast<int>(m + 3 - 12 * (m / 10));
    out.year = static_cast<int>(100 * b + d - 4800 + m / 10);
    return out;
}

int weekday(long jdn) { return static_cast<int>((jdn + 1) % 7); }

}  // namespace almanac
