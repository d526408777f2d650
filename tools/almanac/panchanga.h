// The lunar calendar over a run of civil days: each day's sunrise and sunset at Kathmandu, the tithi at sunrise, every tithi's span and the lunar month
// (amanta, Lahiri) it belongs to.
#pragma once

#include <string>
#include <vector>

#include "calendar.hpp"
#include "sky.hpp"

namespace almanac {

// Lunar month names, 0 = Chaitra .. 11 = Falgun.
enum LunarMonthName { kChaitra = 0, kBaisakh, kJestha, kAshadh, kShrawan, kBhadra, kAshwin, kKartik,
                      kMangsir, kPoush, kMagh, kFalgun };

struct CivilDay {
    long jdn = 0;
    int weekday = 0;
    double sunrise = 0;
    double sunset = 0;
    int tithi = 0;        // 1..30, prevailing at sunrise
    double tithiStart = 0;  // when that tithi began
    double tithiEnd = 0;    // when it ends
};

struct LunarMonth {
    double newMoon = 0;  // the new moon that opens it
    int name = 0;        // LunarMonthName
    bool adhik = false;  // a leap month: no sankranti between its new moons
};

// One tithi from its start to its end, named as Nepali almanacs name it: the bright
// fortnight after its amanta month, the dark fortnight after the month it leads into
// (purnimanta), so that Krishna Janmashtami is Bhadra krishna 8.
struct TithiSpan {
    double start = 0;
    double end = 0;
    int tithi = 0;  // 1..15 bright fortnight, 16..30 dark fortnight (30 = new moon)
    int month = 0;
    bool adhik = false;
};

class Panchanga {
public:
    // Civil days with Julian day numbers first..last inclusive.
    Panchanga(const Sky& sky, long firstJdn, long lastJdn);

    long firstJdn() const { return first_; }
    long lastJdn() const { return last_; }
    bool hasDay(long jdn) const { return jdn >= first_ && jdn <= last_; }
    const CivilDay& day(long jdn) const { return days_.at(static_cast<std::size_t>(jdn - first_)); }
    const std::vector<CivilDay>& days() const { return days_; }
    const std::vector<TithiSpan>& spans() const { return spans_; }
    const std::vector<LunarMonth>& months() const { return months_; }
    // Sun-sign jumps of two between new moons (a lost month); expected to stay empty.
    const std::vector<double>& kshayaMonths() const { return kshaya_; }

private:
    long first_;
    long last_;
    std::vector<CivilDay> days_;
    std::vector<TithiSpan> spans_;
    std::vector<LunarMonth> months_;
    std::vector<double> kshaya_;
};

// The sixteen names a day's tithi is published under.
const std::string& tithiName(int tithi);
const char* lunarMonthKey(int name);  // "chaitra" .. "falgun"
int lunarMonthFromKey(const std::string& key);  // -1 when unknown

}  // namespace almanac
