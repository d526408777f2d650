// The observance table: which holidays and festivals fall on which civil days.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "calendar.h"
#include "panchanga.h"

namespace almanac {

// The time of day (kala) at which a festival's tithi is looked for, as the dharmashastra
// digests name it: the instant of sunrise (udaya) or sunset, or a window of the day or
// night: madhyahna and aparahna are the third and fourth fifths of daytime, pradosha the
// three muhurtas after sunset, nishita the eighth of the night's fifteen muhurtas (around
// midnight). The festival falls on the day whose moment lies in the tithi. When the tithi
// touches the moment of two days, Tie decides; when it touches none (it begins after one
// day's window and ends before the next), the sunrise rule decides. When the tithi holds
// at no sunrise (it starts and ends between two), the sunrise rule gives the day it lies
// in, or with `sunrise_or_next` the day after that.
enum class Moment { sunrise, sunrise_or_next, madhyahna, aparahna, pradosha, sunset, nishita };

// `larger`: of two days touched, the one with the larger share of the window, the earlier
// when the shares are equal. `pervade`: the tithi must fill the whole window of a day; then
// the later of the days it touches, and the sunrise rule when it fills no day's window
// (Vijaya Dashami). `later`: of two sunrises in the tithi, the second (Indra Jatra).
enum class Tie { larger, pervade, later };

enum class RuleKind {
    solar,      // BS month and day, every year
    gregorian,  // AD month and day
    lunar,      // lunar month, fortnight and tithi
    after,      // a number of days after (or, negative, before) another row's day
    between,    // the days strictly between two rows' days, or the later row's day when none
    islamic,    // Hijri month and day, the month opening after the crescent is seen
    date,       // one BS date (a government decision for that day)
    weekly      // one weekday throughout a BS date range (a government decision)
};

struct Rule {
    RuleKind kind = RuleKind::solar;
    int month = 0;  // BS, AD, lunar (LunarMonthName) or Hijri month
    int day = 0;    // BS/AD/Hijri day, or tithi 1..30 for lunar rules, or offset for `after`
    Moment moment = Moment::sunrise;
    Tie tie = Tie::larger;
    int offset = 0;     // `lunar`: days after the day the moment picks (+N)
    std::string ref;    // `after`, `between`: id of the row counted from
    std::string until;  // `between`: id of the row whose day closes the span
    BsDate from;        // `date` (from only) and `weekly`
    BsDate to;
    int weekday = 0;  // `weekly`
};

struct Observance {
    int line = 0;
    std::string id;
    bool holiday = false;
    bool engine = false;  // the calendar engine shows it itself: never written to the data
    std::vector<std::pair<int, int>> years;  // inclusive BS year ranges; empty = every year
    // For a holiday row, the years a source shows it as a public holiday (the row's own
    // "holiday@YEARS", else the table's "holidays-sourced" line; empty = every year). In the
    // row's other years the day is shown without the holiday mark, as an event.
    std::vector<std::pair<int, int>> holiday_years;
    Rule rule;
    std::string name;  // may hold {ns}: the Nepal Sambat year in Devanagari digits

    bool applies_in(int bs_year) const;
    bool holiday_in(int bs_year) const;
    std::string name_for(int bs_year) const;
};

std::vector<Observance> read_observance_table(const std::string& path);

struct DayNames {
    std::vector<std::string> holidays;
    std::vector<std::string> events;
    // How many of the events are holidays shown without the mark (years without a
    // source); they keep a holiday's place ahead of the day's other events.
    std::size_t unmarked_holidays = 0;
};

struct Placement {
    const Observance* row = nullptr;
    long jdn = 0;
};

struct Calendar {
    std::map<long, DayNames> days;          // by Julian day number, within the output years
    std::vector<Placement> placements;      // every row's days within the output years, row order
    std::vector<std::string> dropped;       // names left out by the per-day limits
    std::vector<std::string> engine_names;  // rows the calendar engine shows itself
};

// Days of the Islamic months' first days, keyed by (Hijri year, month), for reporting.
struct IslamicMonthStart {
    int year = 0;
    int month = 0;
    double conjunction = 0;
    long first_day = 0;
};

class ObservancePlanner {
public:
    ObservancePlanner(const Sky& sky, const Panchanga& panchanga);

    Calendar plan(const std::vector<Observance>& rows, int first_year, int last_year,
                  std::size_t max_holidays, std::size_t max_events);

    const std::vector<IslamicMonthStart>& islamic_months() const { return islamic_; }

private:
    std::vector<long> days_of(const Observance& row,
                              const std::map<std::string, std::vector<long>>& by_id);
    std::vector<long> lunar_days(const Rule& rule) const;
    long select_day(const TithiSpan& span, Moment moment, Tie tie) const;
    long islamic_month_start(int hijri_year, int hijri_month);

    const Sky& sky_;
    const Panchanga& panchanga_;
    std::vector<IslamicMonthStart> islamic_;
};

std::string devanagari_digits(long value);

}  // namespace almanac
