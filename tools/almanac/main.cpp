// kelvora-almanac: computes the per-day almanac (tithi, public holidays, festivals) of
// every day of the month-length table, BS 2000-2090, and writes it as the calendar's JSON
// data set, with a report on how the result compares with the published almanac.
//
//   kelvora-almanac --table observances.tsv --out nepal-calendar-data.json
//                   [--report FILE] [--readme README.md] [--days FILE]
//
// --days writes one line per day (BS date, AD date, sunrise, tithi, tithi end, aparahna and
// the part of it the sunrise tithi holds; Nepal time) for checking the computation against a
// printed almanac.
// --readme replaces the report block of that file (between its report markers) with the
// summary, so the README never drifts from what the generator computes; --report writes
// the summary and the day lists (festival days by year, Islamic months, close calls).
// The build turns the JSON into the engine's compact form (tools/engine/embed-data.mjs).

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "calendar.h"
#include "observances.h"
#include "panchanga.h"
#include "sky.h"

using namespace almanac;

namespace {

constexpr int first_year = bs::first_year;
constexpr int last_year = bs::last_year;
// The years the published almanac's figures below were counted over.
constexpr int published_first_year = 2065;
constexpr int published_last_year = 2084;
constexpr std::size_t max_holidays = 2;
constexpr std::size_t max_events = 3;
constexpr double close_call_minutes = 10.0;

// Figures of the published almanac these years are checked against.
constexpr int published_tithi_days[16] = {492, 472, 495, 494, 489, 469, 491, 500,
                                          483, 473, 499, 494, 476, 481, 247, 251};
constexpr int published_holiday_days = 516, published_holiday_entries = 552,
              published_holiday_names = 55;
constexpr int published_event_days = 157, published_event_entries = 167, published_event_names = 29;
const std::vector<std::pair<std::string, int>> published_name_days = {
    {"बुद्ध जयन्ती", 19},
    {"विजया दशमी (दशैको टिका )", 19},
    {"दीपावली (लक्ष्मी पूजा)", 19},
    {"भाइटीका (किजा पूजा)", 19},
    {"छठपर्व", 19},
    {"सोनाम (तामाङ) ल्होसार", 19},
    {"महाष्टमी व्रत", 18},
    {"क्रिसमस (इसाई धर्म मात्र)", 18},
    {"तमु (गुरुङ) ल्होसार", 18},
    {"सार्वजनिक बिदा", 53},
    {"हरितालिका (तीज) व्रत (महिला मात्र)", 18},
    {"म्हः पूजा", 15},
    {"फाल्गुनानन्द जयन्ती (किराँत धर्मावलम्बी मात्र)", 14}};

const char* report_begin = "<!-- almanac report: begin (written by kelvora-almanac --readme) -->";
const char* report_end = "<!-- almanac report: end -->";

// The day's aparahna as the data set writes it: the part the sunrise tithi holds, in
// 2048ths (2048: all of it; 0: none, the next tithi holds it all). A tithi that touches the
// aparahna at all keeps at least one part, so a day's touch is never rounded away.
constexpr int aparahna_parts = 2048;

int aparahna_parts_held(const CivilDay& d) {
    if (d.aparahna_share >= 1.0) return aparahna_parts;
    if (d.aparahna_share <= 0.0) return 0;
    const long parts = std::lround(d.aparahna_share * aparahna_parts);
    return static_cast<int>(std::clamp<long>(parts, 1, aparahna_parts - 1));
}

int tithi_slot(int tithi) { return tithi == 30 ? 15 : tithi == 15 ? 14 : (tithi - 1) % 15; }

std::string json_string(const std::string& s) {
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

std::string json_list(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + json_string(items[i]);
    return out + "]";
}

std::string bs_text(const BsDate& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string ad_text(long jdn) {
    const AdDate d = ad_from_julian_day_number(jdn);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

std::string nepal_time(double jd_ut) {
    const double local = jd_ut + 0.5 + nepal_offset_days;
    const long jdn = static_cast<long>(std::floor(local));
    long minutes = std::lround((local - static_cast<double>(jdn)) * 1440.0);
    long day = jdn;
    if (minutes >= 1440) {
        minutes -= 1440;
        ++day;
    }
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s %02ld:%02ld", ad_text(day).c_str(), minutes / 60,
                  minutes % 60);
    return buf;
}

// The lunar month a day belongs to: the one its sunrise lies in, as its sunrise tithi does.
// -1 before the first month the panchanga holds.
int lunar_month_index(const Panchanga& p, double sunrise) {
    const auto& months = p.months();
    const auto after =
        std::upper_bound(months.begin(), months.end(), sunrise,
                         [](double when, const LunarMonth& m) { return when < m.new_moon; });
    return static_cast<int>(after - months.begin()) - 1;
}

// A day's lunar month as the data set writes it, on the first day of each lunar month and
// the first day of each year (so that a year reads on its own): the name numbered as the
// BS months are (Baisakh 1 .. Chaitra 12), an added month flagged, a lost month's second
// name.
std::string lunar_month_json(const LunarMonth& m) {
    const auto number = [](int name) { return name == chaitra ? 12 : name; };
    std::string out = "{\"m\":" + std::to_string(number(m.name));
    if (m.adhik) out += ",\"adhik\":true";
    if (m.lost >= 0) out += ",\"also\":" + std::to_string(number(m.lost));
    return out + "}";
}

std::string json(const Panchanga& p, const Calendar& cal) {
    std::string out = "{";
    int last_month = -1;
    for (int y = first_year; y <= last_year; ++y) {
        out += (y == first_year ? "\"" : ",\"") + std::to_string(y) + "\":{";
        for (int m = 1; m <= 12; ++m) {
            out += (m == 1 ? "\"" : ",\"") + std::to_string(m) + "\":{";
            for (int d = 1; d <= bs::month_length(y, m); ++d) {
                const long jdn = bs::julian_day_number(BsDate{y, m, d});
                static const DayNames no_names;
                const auto it = cal.days.find(jdn);
                const DayNames& names = it == cal.days.end() ? no_names : it->second;
                out += (d == 1 ? "\"" : ",\"") + std::to_string(d) +
                       "\":{\"t\":" + json_string(tithi_name(p.day(jdn).tithi)) +
                       ",\"a\":" + std::to_string(aparahna_parts_held(p.day(jdn))) +
                       ",\"h\":" + json_list(names.holidays) + ",\"e\":" + json_list(names.events);
                const int month = lunar_month_index(p, p.day(jdn).sunrise);
                if (month < 0)
                    throw std::logic_error("no lunar month at the sunrise of " + ad_text(jdn));
                if (month != last_month || (m == 1 && d == 1)) {
                    out +=
                        ",\"l\":" + lunar_month_json(p.months()[static_cast<std::size_t>(month)]);
                }
                last_month = month;
                out += "}";
            }
            // A month a line, so that a regenerated file diffs by month.
            out += "}\n";
        }
        out += "}";
    }
    return out + "}";
}

// Julian day numbers of the first and last day of the output years.
struct DaySpan {
    long first = 0;
    long last = 0;
};

DaySpan output_days() {
    return {bs::julian_day_number(BsDate{first_year, 1, 1}),
            bs::julian_day_number(BsDate{last_year, 12, bs::month_length(last_year, 12)})};
}

// The years the published figures were counted over.
DaySpan published_days() {
    return {bs::julian_day_number(BsDate{published_first_year, 1, 1}),
            bs::julian_day_number(
                BsDate{published_last_year, 12, bs::month_length(published_last_year, 12)})};
}

// Days, entries and days per name of the holidays and of the events.
struct NameTally {
    int holiday_days = 0, holiday_entries = 0, event_days = 0, event_entries = 0;
    std::map<std::string, int> holiday_names, event_names;
};

NameTally tally_names(const Calendar& cal, DaySpan span) {
    NameTally t;
    for (const auto& [jdn, names] : cal.days) {
        if (jdn < span.first || jdn > span.last) continue;
        if (!names.holidays.empty()) ++t.holiday_days;
        if (!names.events.empty()) ++t.event_days;
        t.holiday_entries += static_cast<int>(names.holidays.size());
        t.event_entries += static_cast<int>(names.events.size());
        for (const auto& n : names.holidays) ++t.holiday_names[n];
        for (const auto& n : names.events) ++t.event_names[n];
    }
    return t;
}

void write_span(std::ostream& r, DaySpan span) {
    r << "BS " << first_year << "-" << last_year << ": " << (span.last - span.first + 1)
      << " days, AD " << ad_text(span.first) << " to " << ad_text(span.last) << ".\n"
      << "The published almanac's figures are for BS " << published_first_year << "-"
      << published_last_year << " and are compared with the same years.\n\n";
}

void write_sunrise_tithis(std::ostream& r, const Panchanga& p, DaySpan span) {
    const DaySpan published = published_days();
    int all_days[16] = {};
    int tithi_days[16] = {};
    for (long jdn = span.first; jdn <= span.last; ++jdn) {
        const int s = tithi_slot(p.day(jdn).tithi);
        ++all_days[s];
        if (jdn >= published.first && jdn <= published.last) ++tithi_days[s];
    }
    r << "Tithi at sunrise   " << first_year << "-" << last_year << "  " << published_first_year
      << "-" << published_last_year << "  published  difference\n";
    static const int tithi_order[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 30};
    for (int t : tithi_order) {
        const int s = tithi_slot(t);
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s%*s%9d  %9d  %9d  %+10d\n", tithi_name(t).c_str(),
                      static_cast<int>(18 - (tithi_name(t).size() / 3)), "", all_days[s],
                      tithi_days[s], published_tithi_days[s],
                      tithi_days[s] - published_tithi_days[s]);
        r << buf;
    }
}

void write_totals(std::ostream& r, const NameTally& all, const NameTally& t) {
    r << "\n                   " << first_year << "-" << last_year << "  " << published_first_year
      << "-" << published_last_year << "  published\n";
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "holiday days       %9d  %9d  %9d\n"
                  "holiday entries    %9d  %9d  %9d\n"
                  "holiday names      %9zu  %9zu  %9d\n"
                  "event days         %9d  %9d  %9d\n"
                  "event entries      %9d  %9d  %9d\n"
                  "event names        %9zu  %9zu  %9d\n",
                  all.holiday_days, t.holiday_days, published_holiday_days, all.holiday_entries,
                  t.holiday_entries, published_holiday_entries, all.holiday_names.size(),
                  t.holiday_names.size(), published_holiday_names, all.event_days, t.event_days,
                  published_event_days, all.event_entries, t.event_entries, published_event_entries,
                  all.event_names.size(), t.event_names.size(), published_event_names);
    r << buf;
}

void write_days_per_name(std::ostream& r, const NameTally& all, const NameTally& t,
                         const std::vector<std::string>& engine_names) {
    r << "\nDays per name, " << first_year << "-" << last_year << " [" << published_first_year
      << "-" << published_last_year << ", with the published figure in brackets where the "
      << "almanac gives one]:\n";
    std::map<std::string, int> published(published_name_days.begin(), published_name_days.end());
    auto list_names = [&](const char* title, const std::map<std::string, int>& names,
                          const std::map<std::string, int>& in_published_years) {
        r << title << "\n";
        for (const auto& [name, count] : names) {
            const auto it = in_published_years.find(name);
            r << "  " << count << " [" << (it == in_published_years.end() ? 0 : it->second);
            if (published.count(name)) r << " (" << published[name] << ")";
            r << "]  " << name << "\n";
        }
    };
    list_names("holidays:", all.holiday_names, t.holiday_names);
    list_names("events:", all.event_names, t.event_names);
    r << "shown by the calendar engine itself, not written to the data:\n";
    for (const auto& n : engine_names) r << "  " << n << "\n";
}

void write_leap_months(std::ostream& r, const Panchanga& p, DaySpan span) {
    r << "\nLeap months (adhik maas):\n";
    for (const LunarMonth& m : p.months()) {
        if (m.adhik && m.new_moon > span.first - 30 && m.new_moon < span.last + 1) {
            r << "  " << lunar_month_key(m.name) << " from " << nepal_time(m.new_moon) << "\n";
        }
    }
    // A lost month holds two sankrantis and carries both names and both months' festivals.
    r << "Lost months (kshaya maas):" << (p.kshaya_months().empty() ? " none.\n" : "\n");
    for (const LunarMonth& m : p.months()) {
        if (m.lost >= 0 && m.new_moon > span.first - 30 && m.new_moon < span.last + 1) {
            r << "  " << lunar_month_key(m.name) << "-" << lunar_month_key(m.lost) << " from "
              << nepal_time(m.new_moon) << ": two sankrantis, the festivals of both months\n";
        }
    }
}

void write_islamic_months(std::ostream& r, const ObservancePlanner& planner, DaySpan span) {
    r << "\nIslamic months (conjunction, Nepal time -> first day):\n";
    for (const IslamicMonthStart& m : planner.islamic_months()) {
        if (m.first_day < span.first || m.first_day > span.last) continue;
        r << "  " << m.year << "/" << m.month << "  " << nepal_time(m.conjunction) << " -> "
          << bs_text(bs::from_julian_day_number(m.first_day)) << " (AD " << ad_text(m.first_day)
          << ")\n";
    }
}

void write_moon_festival_days(std::ostream& r, const Panchanga& p, const Calendar& cal) {
    r << "\nLunar and Islamic festival days by year:\n";
    for (const Placement& pl : cal.placements) {
        const RuleKind k = pl.row->rule.kind;
        if (k != RuleKind::lunar && k != RuleKind::islamic) continue;
        const BsDate d = bs::from_julian_day_number(pl.jdn);
        r << "  " << bs_text(d) << " (AD " << ad_text(pl.jdn) << ")  "
          << tithi_name(p.day(pl.jdn).tithi) << "  " << pl.row->name_for(d.year) << "\n";
    }
}

void write_dropped_names(std::ostream& r, const std::vector<std::string>& dropped) {
    r << "\nNames left out by the per-day limits (" << max_holidays << " holidays, " << max_events
      << " events):" << (dropped.empty() ? " none.\n" : "\n");
    for (const auto& d : dropped) r << "  " << d << "\n";
}

// Days whose sunrise tithi ends just after sunrise or began just before it.
void write_close_calls(std::ostream& r, const Panchanga& p, DaySpan span) {
    r << "\nDays with a tithi boundary within " << close_call_minutes
      << " minutes of sunrise (almanacs may differ on these; minutes after sunrise, negative = "
         "before):\n";
    int close = 0;
    for (long jdn = span.first; jdn <= span.last; ++jdn) {
        const CivilDay& d = p.day(jdn);
        const double after = (d.tithi_end - d.sunrise) * 1440.0;
        const double before = (d.tithi_start - d.sunrise) * 1440.0;
        double offset = 0;
        if (after <= close_call_minutes) {
            offset = after;
        } else if (before >= -close_call_minutes) {
            offset = before;
        } else {
            continue;
        }
        ++close;
        char line[200];
        std::snprintf(line, sizeof line, "  %s (AD %s)  sunrise %s  %s  %+.1f\n",
                      bs_text(bs::from_julian_day_number(jdn)).c_str(), ad_text(jdn).c_str(),
                      nepal_time(d.sunrise).substr(11).c_str(), tithi_name(d.tithi).c_str(),
                      offset);
        r << line;
    }
    r << "  (" << close << " days)\n";
}

// How the computed almanac compares with the published one: the summary the README shows.
std::string summary(const Panchanga& p, const Calendar& cal) {
    const DaySpan span = output_days();
    const NameTally all = tally_names(cal, span);
    const NameTally published = tally_names(cal, published_days());
    std::ostringstream r;
    write_span(r, span);
    write_sunrise_tithis(r, p, span);
    write_totals(r, all, published);
    write_days_per_name(r, all, published, cal.engine_names);
    write_leap_months(r, p, span);
    write_dropped_names(r, cal.dropped);
    return r.str();
}

// The summary and the day lists worth checking, too long for the README.
std::string report(const Panchanga& p, const Calendar& cal, const ObservancePlanner& planner) {
    const DaySpan span = output_days();
    std::ostringstream r;
    r << summary(p, cal);
    write_islamic_months(r, planner, span);
    write_moon_festival_days(r, p, cal);
    write_close_calls(r, p, span);
    return r.str();
}

std::string day_table(const Panchanga& p) {
    std::ostringstream out;
    out << "# bs_date\tad_date\tsunrise\ttithi\ttithi_ends (Nepal time)\taparahna\t"
           "aparahna_share (of the sunrise tithi)\n";
    const DaySpan span = output_days();
    for (long jdn = span.first; jdn <= span.last; ++jdn) {
        const CivilDay& d = p.day(jdn);
        out << bs_text(bs::from_julian_day_number(jdn)) << '\t' << ad_text(jdn) << '\t'
            << nepal_time(d.sunrise).substr(11) << '\t' << tithi_name(d.tithi) << '\t'
            << nepal_time(d.tithi_end) << '\t' << nepal_time(aparahna_of(d).from).substr(11) << '-'
            << nepal_time(aparahna_of(d).to).substr(11) << '\t' << d.aparahna_share << '\n';
    }
    return out.str();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void update_readme(const std::string& path, const std::string& text) {
    std::string readme = read_file(path);
    const auto b = readme.find(report_begin);
    const auto e = readme.find(report_end);
    if (b == std::string::npos || e == std::string::npos || e < b) {
        throw std::runtime_error(path + " has no report markers");
    }
    const std::string block = std::string(report_begin) + "\n```text\n" + text + "```\n";
    readme.replace(b, e - b, block);
    write_file(path, readme);
}

int usage() {
    std::cerr << "usage: kelvora-almanac --table FILE --out FILE [--report FILE] [--readme FILE] "
                 "[--days FILE]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string table, out, report_path, readme, days_path;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        if (a == "--table") {
            table = argv[++i];
        } else if (a == "--out") {
            out = argv[++i];
        } else if (a == "--report") {
            report_path = argv[++i];
        } else if (a == "--readme") {
            readme = argv[++i];
        } else if (a == "--days") {
            days_path = argv[++i];
        } else {
            return usage();
        }
    }
    if (table.empty() || out.empty()) return usage();

    try {
        const auto started = std::chrono::steady_clock::now();
        // The calendar's own fixed point: BS 2083-01-01 is AD 2026-04-14.
        if (bs::julian_day_number(BsDate{2083, 1, 1}) != julian_day_number(AdDate{2026, 4, 14})) {
            throw std::logic_error(
                "month-length table does not meet BS 2083-01-01 = AD 2026-04-14");
        }
        const std::vector<Observance> rows = read_observance_table(table);
        const Sky sky;
        const DaySpan span = output_days();
        // A margin of days on both sides lets festivals near the ends find their day.
        const Panchanga panchanga(sky, span.first - 40, span.last + 40);
        ObservancePlanner planner(sky, panchanga);
        const Calendar cal = planner.plan(rows, first_year, last_year, max_holidays, max_events);

        write_file(out, json(panchanga, cal));
        const std::string text = report(panchanga, cal, planner);
        if (!report_path.empty()) write_file(report_path, text);
        if (!readme.empty()) update_readme(readme, summary(panchanga, cal));
        if (!days_path.empty()) write_file(days_path, day_table(panchanga));
        if (report_path.empty() && readme.empty()) std::cout << text;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cerr << "kelvora-almanac: " << (span.last - span.first + 1) << " days in " << seconds
                  << " s\n";
    } catch (const std::exception& e) {
        std::cerr << "kelvora-almanac: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
