#include "calendar.hpp"

#include <stdexcept>
#include <string>

namespace almanac {
namespace {

// Month lengths of BS 2000..2090, first month to twelfth, from
// web/engine/bs-month-lengths.tsv, the table the calendar engine is built from too
// (the build writes it out as bs_month_lengths.inc).
#include "bs_month_lengths.inc"
static_assert(kTableFirstYear == bs::kFirstYear && kTableLastYear == bs::kLastYear,
              "web/engine/bs-month-lengths.tsv must span bs::kFirstYear..bs::kLastYear");
constexpr const auto& kMonthLengths = kTableMonthLengths;

// BS 2000-01-01 fell on AD 1943-04-14.
constexpr AdDate kEpochAd{1943, 4, 14};

}  // namespace

namespace bs {

bool hasYear(int year) { return year >= kFirstYear && year <= kLastYear; }

int monthLength(int year, int month) {
    if (!hasYear(year) || month < 1 || month > 12) {
        throw std::out_of_range("BS " + std::to_string(year) + "-" + std::to_string(month) +
                                " is outside the month-length table");
    }
    return kMonthLengths[static_cast<std::size_t>(year - kFirstYear)][static_cast<std::size_t>(month - 1)];
}

int yearLength(int year) {
    int sum = 0;
    for (int m = 1; m <= 12; ++m) sum += monthLength(year, m);
    return sum;
}

long dayIndex(const BsDate& date) {
    if (date.day < 1 || date.day > monthLength(date.year, date.month)) {
        throw std::out_of_range("BS day " + std::to_string(date.day) + " is outside its month");
    }
    long index = 0;
    for (int y = kFirstYear; y < date.year; ++y) index += yearLength(y);
    for (int m = 1; m < date.month; ++m) index += monthLength(date.year, m);
    return index + date.day - 1;
}

BsDate fromDayIndex(long index) {
    if (index < 0) throw std::out_of_range("day before BS 2000-01-01");
    for (int y = kFirstYear; y <= kLastYear; ++y) {
        for (int m = 1; m <= 12; ++m) {
            const int length = monthLength(y, m);
            if (index < length) return {y, m, static_cast<int>(index) + 1};
            index -= length;
        }
    }
    throw std::out_of_range("day after BS 2090-12-30");
}

long julianDayNumber(const BsDate& date) { return julianDayNumber(kEpochAd) + dayIndex(date); }

BsDate fromJulianDayNumber(long jdn) { return fromDayIndex(jdn - julianDayNumber(kEpochAd)); }

}  // namespace bs

// Proleptic Gregorian calendar (Fliegel and Van Flandern).
long julianDayNumber(const AdDate& date) {
    const long a = (14 - date.month) / 12;
    const long y = date.year + 4800 - a;
    const long m = date.month + 12 * a - 3;
    return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

AdDate adFromJulianDayNumber(long jdn) {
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
