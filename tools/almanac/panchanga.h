// The lunar calendar over a run of civil days: each day's sunrise and sunset at Kathmandu, the
// tithi at sunrise, every tithi's span and the lunar month (amanta, Lahiri) it belongs to.
#pragma once

#include <string>
#include <vector>

#include "calendar.h"
#include "sky.h"

namespace almanac {

// Lunar month names, 0 = Chaitra .. 11 = Falgun.
enum LunarMonthName {
    chaitra = 0,
    baisakh,
    jestha,
    ashadh,
    shrawan,
    bhadra,
    ashwin,
    kartik,
    mangsir,
    poush,
    magh,
    falgun
};

struct CivilDay {
    long jdn = 0;
    int weekday = 0;
    double sunrise = 0;
    double sunset = 0;
    int tithi = 0;           // 1..30, prevailing at sunrise
    double tithi_start = 0;  // when that tithi began
    double tithi_end = 0;    // when it ends
    // The part of the day's aparahna (aparahna_of) that the sunrise tithi holds, 0..1: 1
    // when it lasts past the aparahna, 0 when the next tithi has begun before it; the next
    // tithi holds the rest (no tithi is short enough for a third to reach it).
    double aparahna_share = 1;
};

// A stretch of a day, from and to (Julian dates, UT).
struct DayWindow {
    double from = 0;
    double to = 0;
};

// The aparahna of a day: the fourth of the five equal parts of its daytime, from sunrise to
// sunset, the afternoon the digests name for shraddha.
DayWindow aparahna_of(const CivilDay& day);

struct LunarMonth {
    double new_moon = 0;  // the new moon that opens it
    int name = 0;         // LunarMonthName
    bool adhik = false;   // a leap month: no sankranti between its new moons
    // A lost month (kshaya): two sankrantis between its new moons, so it carries the name
    // after `name` too (LunarMonthName), and the festivals of both; -1 otherwise.
    int lost = -1;
};

// One tithi from its start to its end, named as Nepali almanacs name it: the bright
// fortnight after its amanta month, the dark fortnight after the month it leads into
// (purnimanta), so that Krishna Janmashtami is Bhadra krishna 8.
struct TithiSpan {
    double start = 0;
    double end = 0;
    int tithi = 0;  // 1..15 bright fortnight, 16..30 dark fortnight (30 = new moon)
    int month = 0;
    // The fortnight's second name when it lies in a lost month (LunarMonthName), else -1:
    // the bright fortnight is both months' bright fortnight, the dark fortnight leads out of
    // both, so it is also the dark fortnight named after the lost month.
    int also_month = -1;
    bool adhik = false;

    bool named(int name) const { return month == name || also_month == name; }
};

class Panchanga {
public:
    // Civil days with Julian day numbers first..last inclusive.
    Panchanga(const Sky& sky, long first, long last);

    long first_jdn() const { return first_; }
    long last_jdn() const { return last_; }
    bool has_day(long jdn) const { return jdn >= first_ && jdn <= last_; }
    const CivilDay& day(long jdn) const { return days_.at(static_cast<std::size_t>(jdn - first_)); }
    const std::vector<CivilDay>& days() const { return days_; }
    const std::vector<TithiSpan>& spans() const { return spans_; }
    const std::vector<LunarMonth>& months() const { return months_; }
    // The new moons opening a lost month (a sun-sign jump of two between new moons).
    const std::vector<double>& kshaya_months() const { return kshaya_; }

private:
    long first_;
    long last_;
    std::vector<CivilDay> days_;
    std::vector<TithiSpan> spans_;
    std::vector<LunarMonth> months_;
    std::vector<double> kshaya_;
};

// The sixteen names a day's tithi is published under.
const std::string& tithi_name(int tithi);
const char* lunar_month_key(int name);             // "chaitra" .. "falgun"
int lunar_month_from_key(const std::string& key);  // -1 when unknown

}  // namespace almanac
