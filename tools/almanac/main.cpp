// kelvora-almanac: computes the per-day almanac (tithi, public holidays, festivals) of
// BS 2065-2084 and writes it as the calendar's JSON data set, with a report on how the
// result compares with the published almanac.
//
//   kelvora-almanac --table observances.tsv --out nepal-calendar-data.json
//                   [--report FILE] [--readme README.md] [--days FILE]
//
// --days writes one line per day (BS date, AD date, sunrise, tithi, tithi end; Nepal
// time) for checking the computation against a printed almanac.
// --readme replaces the report block of that file (between its report markers) so the
// README never drifts from what the generator computes.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calendar.hpp"
#include "observances.hpp"
#include "panchanga.hpp"
#include "sky.hpp"

using namespace almanac;

namespace {

constexpr int kFirstYear = 2065;
constexpr int kLastYear = 2084;
constexpr std::size_t kMaxHolidays = 2;
constexpr std::size_t kMaxEvents = 3;
constexpr double kCloseCallMinutes = 10.0;

// Figures of the published almanac these years are checked against.
constexpr int kPublishedTithiDays[16] = {492, 472, 495, 494, 489, 469, 491, 500,
                                         483, 473, 499, 494, 476, 481, 247, 251};
constexpr int kPublishedHolidayDays = 516, kPublishedHolidayEntries = 552, kPublishedHolidayNames = 55;
constexpr int kPublishedEventDays = 157, kPublishedEventEntries = 167, kPublishedEventNames = 29;
const std::vector<std::pair<std::string, int>> kPublishedNameDays = {
    {"बुद्ध जयन्ती", 19}, {"विजया दशमी (दशैको टिका )", 19}, {"दीपावली (लक्ष्मी पूजा)", 19},
    {"भाइटीका (किजा पूजा)", 19}, {"छठपर्व", 19}, {"सोनाम (तामाङ) ल्होसार", 19},
    {"महाष्टमी व्रत", 18}, {"क्रिसमस (इसाई धर्म मात्र)", 18}, {"तमु (गुरुङ) ल्होसार", 18},
    {"सार्वजनिक बिदा", 53}, {"हरितालिका (तीज) व्रत (महिला मात्र)", 18}, {"म्हः पूजा", 15},
    {"फाल्गुनानन्द जयन्ती (किराँत धर्मावलम्बी मात्र)", 14}};

const char* kReportBegin = "<!-- almanac report: begin (written by kelvora-almanac --readme) -->";
const char* kReportEnd = "<!-- almanac report: end -->";

int tithiSlot(int tithi) { return tithi == 30 ? 15 : tithi == 15 ? 14 : (tithi - 1) % 15; }

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + jsonString(items[i]);
    return out + "]";
}

std::string bsText(const BsDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string adText(long jdn) {
    const AdDate d = adFromJulianDayNumber(jdn);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string nepalTime(double jdUt) {
    const double local = jdUt + 0.5 + kNepalOffsetDays;
    const long jdn = static_cast<long>(std::floor(local));
    long minutes = std::lround((local - static_cast<double>(jdn)) * 1440.0);
    long day = jdn;
    if (minutes >= 1440) {
        minutes -= 1440;
        ++day;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %02ld:%02ld", adText(day).c_str(), minutes / 60, minutes % 60);
    return buf;
}

std::string json(const Panchanga& p, const Calendar& cal) {
    std::string out = "{";
    for (int y = kFirstYear; y <= kLastYear; ++y) {
        out += (y == kFirstYear ? "\"" : ",\"") + std::to_string(y) + "\":{";
        for (int m = 1; m <= 12; ++m) {
            out += (m == 1 ? "\"" : ",\"") + std::to_string(m) + "\":{";
            for (int d = 1; d <= bs::monthLength(y, m); ++d) {
                const long jdn = bs::julianDayNumber(BsDate{y, m, d});
                static const DayNames kNone;
                const auto it = cal.days.find(jdn);
                const DayNames& names = it == cal.days.end() ? kNone : it->second;
                out += (d == 1 ? "\"" : ",\"") + std::to_string(d) + "\":{\"t\":" +
                       jsonString(tithiName(p.day(jdn).tithi)) + ",\"h\":" + jsonList(names.holidays) +
                       ",\"e\":" + jsonList(names.events) +
                       ",\"isH\":" + (names.holidays.empty() ? "false" : "true") + "}";
            }
            out += "}";
        }
        out += "}";
    }
    return out + "}";
}

std::string report(const Panchanga& p, const Calendar& cal, const ObservancePlanner& planner) {
    std::ostringstream r;
    const long first = bs::julianDayNumber(BsDate{kFirstYear, 1, 1});
    const long last = bs::julianDayNumber(BsDate{kLastYear, 12, bs::monthLength(kLastYear, 12)});
    r << "BS " << kFirstYear << "-" << kLastYear << ": " << (last - first + 1) << " days, AD " << adText(first)
      << " to " << adText(last) << ".\n\n";

    int tithiDays[16] = {};
    for (long jdn = first; jdn <= last; ++jdn) ++tithiDays[tithiSlot(p.day(jdn).tithi)];
    r << "Tithi at sunrise    computed  published  difference\n";
    static const int kOrder[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 30};
    for (int t : kOrder) {
        const int s = tithiSlot(t);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s%*s%8d  %9d  %+10d\n", tithiName(t).c_str(),
                      static_cast<int>(18 - (tithiName(t).size() / 3)), "", tithiDays[s], kPublishedTithiDays[s],
                      tithiDays[s] - kPublishedTithiDays[s]);
        r << buf;
    }

    int hDays = 0, hEntries = 0, eDays = 0, eEntries = 0;
    std::map<std::string, int> hNames, eNames;
    for (const auto& [jdn, names] : cal.days) {
        if (!names.holidays.empty()) ++hDays;
        if (!names.events.empty()) ++eDays;
        hEntries += static_cast<int>(names.holidays.size());
        eEntries += static_cast<int>(names.events.size());
        for (const auto& n : names.holidays) ++hNames[n];
        for (const auto& n : names.events) ++eNames[n];
    }
    r << "\n                    computed  published\n";
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "holiday days        %8d  %9d\nholiday entries     %8d  %9d\nholiday names       %8zu  %9d\n"
                  "event days          %8d  %9d\nevent entries       %8d  %9d\nevent names         %8zu  %9d\n",
                  hDays, kPublishedHolidayDays, hEntries, kPublishedHolidayEntries, hNames.size(),
                  kPublishedHolidayNames, eDays, kPublishedEventDays, eEntries, kPublishedEventEntries,
                  eNames.size(), kPublishedEventNames);
    r << buf;

    r << "\nDays per name (published figure in brackets where the almanac gives one):\n";
    std::map<std::string, int> published(kPublishedNameDays.begin(), kPublishedNameDays.end());
    auto listNames = [&](const char* title, const std::map<std::string, int>& names) {
        r << title << "\n";
        for (const auto& [name, count] : names) {
            r << "  " << count;
            if (published.count(name)) r << " (" << published[name] << ")";
            r << "  " << name << "\n";
        }
    };
    listNames("holidays:", hNames);
    listNames("events:", eNames);
    r << "shown by the calendar engine itself, not written to the data:\n";
    for (const auto& n : cal.engineNames) r << "  " << n << "\n";

    r << "\nLeap months (adhik maas):";
    for (const LunarMonth& m : p.months()) {
        if (m.adhik && m.newMoon > first - 30 && m.newMoon < last + 1) {
            r << " " << lunarMonthKey(m.name) << " from " << nepalTime(m.newMoon) << ";";
        }
    }
    r << (p.kshayaMonths().empty() ? " no lost month (kshaya maas).\n" : " and a LOST MONTH (kshaya maas).\n");

    r << "\nIslamic months (conjunction, Nepal time -> first day):\n";
    for (const IslamicMonthStart& m : planner.islamicMonths()) {
        if (m.firstDay < first || m.firstDay > last) continue;
        r << "  " << m.year << "/" << m.month << "  " << nepalTime(m.conjunction) << " -> "
          << bsText(bs::fromJulianDayNumber(m.firstDay)) << " (AD " << adText(m.firstDay) << ")\n";
    }

    r << "\nLunar and Islamic festival days by year:\n";
    for (const Placement& pl : cal.placements) {
        const RuleKind k = pl.row->rule.kind;
        if (k != RuleKind::kLunar && k != RuleKind::kIslamic) continue;
        const BsDate d = bs::fromJulianDayNumber(pl.jdn);
        r << "  " << bsText(d) << " (AD " << adText(pl.jdn) << ")  " << tithiName(p.day(pl.jdn).tithi) << "  "
          << pl.row->nameFor(d.year) << "\n";
    }

    r << "\nNames left out by the per-day limits (" << kMaxHolidays << " holidays, " << kMaxEvents
      << " events):" << (cal.dropped.empty() ? " none.\n" : "\n");
    for (const auto& d : cal.dropped) r << "  " << d << "\n";

    r << "\nDays with a tithi boundary within " << kCloseCallMinutes
      << " minutes of sunrise (almanacs may differ on these; minutes after sunrise, negative = before):\n";
    int close = 0;
    for (long jdn = first; jdn <= last; ++jdn) {
        const CivilDay& d = p.day(jdn);
        // The sunrise tithi either ends just after sunrise or began just before it.
        const double after = (d.tithiEnd - d.sunrise) * 1440.0;
        const double before = (d.tithiStart - d.sunrise) * 1440.0;
        double offset = 0;
        if (after <= kCloseCallMinutes) {
            offset = after;
        } else if (before >= -kCloseCallMinutes) {
            offset = before;
        } else {
            continue;
        }
        ++close;
        char line[200];
        std::snprintf(line, sizeof line, "  %s (AD %s)  sunrise %s  %s  %+.1f\n",
                      bsText(bs::fromJulianDayNumber(jdn)).c_str(), adText(jdn).c_str(),
                      nepalTime(d.sunrise).substr(11).c_str(), tithiName(d.tithi).c_str(), offset);
        r << line;
    }
    r << "  (" << close << " days)\n";
    return r.str();
}

std::string dayTable(const Panchanga& p) {
    std::ostringstream out;
    out << "# bs_date\tad_date\tsunrise\ttithi\ttithi_ends (Nepal time)\n";
    const long first = bs::julianDayNumber(BsDate{kFirstYear, 1, 1});
    const long last = bs::julianDayNumber(BsDate{kLastYear, 12, bs::monthLength(kLastYear, 12)});
    for (long jdn = first; jdn <= last; ++jdn) {
        const CivilDay& d = p.day(jdn);
        out << bsText(bs::fromJulianDayNumber(jdn)) << '\t' << adText(jdn) << '\t' << nepalTime(d.sunrise).substr(11)
            << '\t' << tithiName(d.tithi) << '\t' << nepalTime(d.tithiEnd) << '\n';
    }
    return out.str();
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void updateReadme(const std::string& path, const std::string& text) {
    std::string readme = readFile(path);
    const auto b = readme.find(kReportBegin);
    const auto e = readme.find(kReportEnd);
    if (b == std::string::npos || e == std::string::npos || e < b) {
        throw std::runtime_error(path + " has no report markers");
    }
    const std::string block = std::string(kReportBegin) + "\n```text\n" + text + "```\n";
    readme.replace(b, e - b, block);
    writeFile(path, readme);
}

int usage() {
    std::cerr << "usage: kelvora-almanac --table FILE --out FILE [--report FILE] [--readme FILE] [--days FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table, out, reportPath, readme, daysPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--table") {
            table = argv[++i];
        } else if (a == "--out") {
            out = argv[++i];
        } else if (a == "--report") {
            reportPath = argv[++i];
        } else if (a == "--readme") {
            readme = argv[++i];
        } else if (a == "--days") {
            daysPath = argv[++i];
        } else {
            return usage();
        }
    }
    if (table.empty() || out.empty()) return usage();

    try {
        const auto started = std::chrono::steady_clock::now();
        // The calendar's own fixed point: BS 2083-01-01 is AD 2026-04-14.
        if (bs::julianDayNumber(BsDate{2083, 1, 1}) != julianDayNumber(AdDate{2026, 4, 14})) {
            throw std::logic_error("month-length table does not meet BS 2083-01-01 = AD 2026-04-14");
        }
        const std::vector<Observance> rows = readObservanceTable(table);
        const Sky sky;
        const long first = bs::julianDayNumber(BsDate{kFirstYear, 1, 1});
        const long last = bs::julianDayNumber(BsDate{kLastYear, 12, bs::monthLength(kLastYear, 12)});
        // A margin of days on both sides lets festivals near the ends find their day.
        const Panchanga panchanga(sky, first - 40, last + 40);
        ObservancePlanner planner(sky, panchanga);
        const Calendar cal = planner.plan(rows, kFirstYear, kLastYear, kMaxHolidays, kMaxEvents);

        writeFile(out, json(panchanga, cal));
        const std::string text = report(panchanga, cal, planner);
        if (!reportPath.empty()) writeFile(reportPath, text);
        if (!readme.empty()) updateReadme(readme, text);
        if (!daysPath.empty()) writeFile(daysPath, dayTable(panchanga));
        if (reportPath.empty() && readme.empty()) std::cout << text;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cerr << "kelvora-almanac: " << (last - first + 1) << " days in " << seconds << " s\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvora-almanac: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
