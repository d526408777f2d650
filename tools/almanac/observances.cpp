#include "observances.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace almanac {
namespace {

// Yallop's class A, "easily visible to the naked eye": the sighting that opens the month
// in Nepal (as in India) is made by eye, and a crescent only just visible under perfect
// conditions is usually missed (Shawwal 1445 opened a day later than class B allows).
constexpr double kCrescentSeenAbove = 0.216;

[[noreturn]] void fail(const std::string& path, int line, const std::string& why) {
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + why);
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

int toInt(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return value;
}

std::pair<int, int> monthDay(const std::string& text) {
    const auto parts = splitOn(text, '-');
    if (parts.size() != 2) throw std::invalid_argument(text);
    return {toInt(parts[0]), toInt(parts[1])};
}

BsDate bsDate(const std::string& text) {
    const auto parts = splitOn(text, '-');
    if (parts.size() != 3) throw std::invalid_argument(text);
    BsDate d{toInt(parts[0]), toInt(parts[1]), toInt(parts[2])};
    bs::dayIndex(d);  // throws when the table has no such day
    return d;
}

std::pair<Moment, Tie> moment(const std::string& text) {
    const auto slash = text.find('/');
    const std::string name = text.substr(0, slash);
    Tie tie = Tie::kLarger;
    if (slash != std::string::npos) {
        const std::string t = text.substr(slash + 1);
        if (t != "pervade") throw std::invalid_argument(text);
        tie = Tie::kPervade;
    }
    static const std::pair<const char*, Moment> names[] = {
        {"sunrise", Moment::kSunrise},     {"sunrise-or-next", Moment::kSunriseOrNext},
        {"madhyahna", Moment::kMadhyahna}, {"aparahna", Moment::kAparahna},
        {"pradosha", Moment::kPradosha},   {"sunset", Moment::kSunset},
        {"nishita", Moment::kNishita}};
    for (const auto& [key, m] : names) {
        if (name == key) return {m, tie};
    }
    throw std::invalid_argument(text);
}

int weekdayFromName(const std::string& text) {
    static const char* names[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
    for (int i = 0; i < 7; ++i) {
        if (text == names[i]) return i;
    }
    throw std::invalid_argument(text);
}

Rule parseRule(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) throw std::invalid_argument("empty rule");
    Rule r;
    const std::string& kind = w[0];
    if (kind == "solar" && w.size() == 2) {
        r.kind = RuleKind::kSolar;
        std::tie(r.month, r.day) = monthDay(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 32) throw std::invalid_argument(w[1]);
    } else if (kind == "gregorian" && w.size() == 2) {
        r.kind = RuleKind::kGregorian;
        std::tie(r.month, r.day) = monthDay(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31) throw std::invalid_argument(w[1]);
    } else if (kind == "lunar" && (w.size() == 5 || (w.size() == 6 && w[5].size() > 1 && w[5][0] == '+'))) {
        r.kind = RuleKind::kLunar;
        r.month = lunarMonthFromKey(w[1]);
        if (r.month < 0) throw std::invalid_argument(w[1]);
        const int t = toInt(w[3]);
        if (t < 1 || t > 15) throw std::invalid_argument(w[3]);
        if (w[2] == "shukla") {
            r.day = t;
        } else if (w[2] == "krishna") {
            r.day = 15 + t;
        } else {
            throw std::invalid_argument(w[2]);
        }
        std::tie(r.moment, r.tie) = moment(w[4]);
        if (w.size() == 6) r.offset = toInt(w[5].substr(1));
    } else if (kind == "after" && w.size() == 3) {
        r.kind = RuleKind::kAfter;
        r.ref = w[1];
        r.day = toInt(w[2]);
    } else if (kind == "islamic" && w.size() == 2) {
        r.kind = RuleKind::kIslamic;
        std::tie(r.month, r.day) = monthDay(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 29) throw std::invalid_argument(w[1]);
    } else if (kind == "date" && w.size() == 2) {
        r.kind = RuleKind::kDate;
        r.from = bsDate(w[1]);
    } else if (kind == "weekly" && w.size() == 4) {
        r.kind = RuleKind::kWeekly;
        r.weekday = weekdayFromName(w[1]);
        r.from = bsDate(w[2]);
        r.to = bsDate(w[3]);
    } else {
        throw std::invalid_argument("unknown rule");
    }
    return r;
}

std::vector<std::pair<int, int>> parseYears(const std::string& text) {
    std::vector<std::pair<int, int>> years;
    if (text == "all") return years;
    for (const std::string& item : splitOn(text, ',')) {
        const auto dash = item.find('-');
        const int from = toInt(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : toInt(item.substr(dash + 1));
        if (to < from) throw std::invalid_argument(item);
        years.emplace_back(from, to);
    }
    return years;
}

}  // namespace

std::string devanagariDigits(long value) {
    static const char* digits[] = {"०", "१", "२", "३", "४", "५", "६", "७", "८", "९"};
    std::string out;
    for (char c : std::to_string(value)) out += (c >= '0' && c <= '9') ? digits[c - '0'] : std::string(1, c);
    return out;
}

bool Observance::appliesIn(int bsYear) const {
    if (years.empty()) return true;
    return std::any_of(years.begin(), years.end(),
                       [bsYear](const auto& r) { return bsYear >= r.first && bsYear <= r.second; });
}

std::string Observance::nameFor(int bsYear) const {
    static const std::string kNs = "{ns}";
    std::string out = name;
    const auto at = out.find(kNs);
    // Nepal Sambat turns its year at Mha Puja in Kartik, always BS year minus 936 there.
    if (at != std::string::npos) out.replace(at, kNs.size(), devanagariDigits(bsYear - 936));
    return out;
}

std::vector<Observance> readObservanceTable(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Observance> rows;
    std::set<std::string> ids;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') fail(path, line, "carriage return");
        if (text.empty() || text[0] == '#') continue;
        // Columns are separated by tabs (one or more, for alignment); names keep their blanks.
        std::vector<std::string> cols;
        for (const std::string& c : splitOn(text, '\t')) {
            if (!c.empty()) cols.push_back(c);
        }
        if (cols.size() != 5) fail(path, line, "expected 5 tab-separated columns");
        Observance o;
        o.line = line;
        o.id = cols[0];
        if (cols[1] == "holiday") {
            o.holiday = true;
        } else if (cols[1] == "engine") {
            o.engine = true;
        } else if (cols[1] != "event") {
            fail(path, line, "class must be holiday, event or engine");
        }
        try {
            o.years = parseYears(cols[2]);
            o.rule = parseRule(cols[3]);
        } catch (const std::exception& e) {
            fail(path, line, std::string("bad years or rule: ") + e.what());
        }
        // A decision for one date may take the id of the row whose day it replaces that year.
        if (o.id != "-" && !ids.insert(o.id).second && o.rule.kind != RuleKind::kDate) {
            fail(path, line, "duplicate id " + o.id);
        }
        if (o.rule.kind == RuleKind::kAfter && !ids.count(o.rule.ref)) {
            fail(path, line, "refers to an id not defined above: " + o.rule.ref);
        }
        o.name = cols[4];
        rows.push_back(std::move(o));
    }
    return rows;
}

ObservancePlanner::ObservancePlanner(const Sky& sky, const Panchanga& panchanga) : sky_(sky), panchanga_(panchanga) {}

long ObservancePlanner::selectDay(const TithiSpan& span, Moment moment, Tie tie) const {
    // Civil days from the day before the one the span starts on; a tithi (at most about
    // 27 hours) touches the moment of at most two days.
    const long guess = static_cast<long>(std::floor(span.start + 0.5 + kNepalOffsetDays)) - 1;
    auto inside = [&span](double t) { return t >= span.start && t < span.end; };
    // The day's kala, from and to (equal for an instant).
    auto window = [&](long jdn) -> std::pair<double, double> {
        const CivilDay& d = panchanga_.day(jdn);
        const double day = d.sunset - d.sunrise;
        const double night = panchanga_.day(jdn + 1).sunrise - d.sunset;
        switch (moment) {
        case Moment::kMadhyahna: return {d.sunrise + day * 2 / 5, d.sunrise + day * 3 / 5};
        case Moment::kAparahna: return {d.sunrise + day * 3 / 5, d.sunrise + day * 4 / 5};
        case Moment::kPradosha: return {d.sunset, d.sunset + night * 3 / 15};
        case Moment::kNishita: return {d.sunset + night * 7 / 15, d.sunset + night * 8 / 15};
        default: return {d.sunset, d.sunset};
        }
    };
    if (moment != Moment::kSunrise && moment != Moment::kSunriseOrNext) {
        std::vector<std::pair<long, double>> touched;  // day, share of its window
        for (long jdn = guess; jdn <= guess + 3; ++jdn) {
            if (!panchanga_.hasDay(jdn + 1)) continue;
            const auto [from, to] = window(jdn);
            const double share = to > from ? std::max(0.0, std::min(to, span.end) - std::max(from, span.start)) / (to - from)
                                           : (inside(from) ? 1.0 : 0.0);
            if (share > 0) touched.emplace_back(jdn, share);
        }
        if (tie == Tie::kPervade) {
            const bool filled = std::any_of(touched.begin(), touched.end(), [](const auto& t) { return t.second >= 1.0; });
            if (filled) return touched.back().first;
            touched.clear();
        }
        if (touched.size() == 1) return touched[0].first;
        if (touched.size() >= 2) return touched[1].second > touched[0].second + 1e-6 ? touched[1].first : touched[0].first;
    }
    for (long jdn = guess; jdn <= guess + 3; ++jdn) {
        if (panchanga_.hasDay(jdn) && inside(panchanga_.day(jdn).sunrise)) return jdn;
    }
    // The tithi is never current at a sunrise: it lies within the day whose sunrise
    // precedes its start.
    for (long jdn = guess; jdn <= guess + 3; ++jdn) {
        if (panchanga_.hasDay(jdn + 1) && panchanga_.day(jdn).sunrise < span.start &&
            panchanga_.day(jdn + 1).sunrise >= span.end) {
            return moment == Moment::kSunriseOrNext ? jdn + 1 : jdn;
        }
    }
    return 0;
}

std::vector<long> ObservancePlanner::lunarDays(const Rule& rule) const {
    std::vector<long> out;
    for (const TithiSpan& span : panchanga_.spans()) {
        if (span.adhik || span.month != rule.month || span.tithi != rule.day) continue;
        if (long d = selectDay(span, rule.moment, rule.tie)) out.push_back(d + rule.offset);
    }
    return out;
}

long ObservancePlanner::islamicMonthStart(int hijriYear, int hijriMonth) {
    // The arithmetical (tabular) Hijri calendar finds the right conjunction; the month
    // itself opens on the day after the first evening the crescent can be seen at Kathmandu.
    const long tabular = 1 + static_cast<long>(std::ceil(29.5 * (hijriMonth - 1))) + (hijriYear - 1) * 354L +
                         static_cast<long>(std::floor((3 + 11.0 * hijriYear) / 30.0)) + 1948439L;
    double conjunction = 0;
    double best = 1e9;
    for (const LunarMonth& m : panchanga_.months()) {
        const double distance = std::fabs(m.newMoon - (static_cast<double>(tabular) - 1.5));
        if (distance < best) {
            best = distance;
            conjunction = m.newMoon;
        }
    }
    if (best > 10) return 0;
    const long conjunctionDay = static_cast<long>(std::floor(conjunction + 0.5 + kNepalOffsetDays));
    long first = 0;
    for (long evening = conjunctionDay; evening <= conjunctionDay + 2 && !first; ++evening) {
        if (sky_.sunset(evening) <= conjunction) continue;
        if (sky_.crescentVisibility(evening) > kCrescentSeenAbove) first = evening + 1;
    }
    if (!first) first = conjunctionDay + 3;  // the previous month completes its thirty days
    islamic_.push_back({hijriYear, hijriMonth, conjunction, first});
    return first;
}

std::vector<long> ObservancePlanner::daysOf(const Observance& row,
                                            const std::map<std::string, std::vector<long>>& byId) {
    const Rule& r = row.rule;
    std::vector<long> out;
    const long first = panchanga_.firstJdn();
    const long last = panchanga_.lastJdn();
    switch (r.kind) {
    case RuleKind::kSolar:
        for (long jdn = first; jdn <= last; ++jdn) {
            const BsDate d = bs::fromJulianDayNumber(jdn);
            if (d.month == r.month && d.day == r.day) out.push_back(jdn);
        }
        break;
    case RuleKind::kGregorian:
        for (long jdn = first; jdn <= last; ++jdn) {
            const AdDate d = adFromJulianDayNumber(jdn);
            if (d.month == r.month && d.day == r.day) out.push_back(jdn);
        }
        break;
    case RuleKind::kLunar:
        out = lunarDays(r);
        break;
    case RuleKind::kAfter:
        for (long jdn : byId.at(r.ref)) out.push_back(jdn + r.day);
        break;
    case RuleKind::kIslamic: {
        const int fromYear = adFromJulianDayNumber(first).year;
        const int toYear = adFromJulianDayNumber(last).year;
        // Hijri years overlapping the AD years (a Hijri year is 354 or 355 days).
        const int h0 = static_cast<int>(std::floor((fromYear - 622) * 33.0 / 32.0)) - 1;
        const int h1 = static_cast<int>(std::ceil((toYear - 622) * 33.0 / 32.0)) + 2;
        for (int h = h0; h <= h1; ++h) {
            if (long start = islamicMonthStart(h, r.month)) out.push_back(start + r.day - 1);
        }
        break;
    }
    case RuleKind::kDate:
        out.push_back(bs::julianDayNumber(r.from));
        break;
    case RuleKind::kWeekly:
        for (long jdn = bs::julianDayNumber(r.from); jdn <= bs::julianDayNumber(r.to); ++jdn) {
            if (weekday(jdn) == r.weekday) out.push_back(jdn);
        }
        break;
    }
    return out;
}

Calendar ObservancePlanner::plan(const std::vector<Observance>& rows, int firstYear, int lastYear,
                                 std::size_t maxHolidays, std::size_t maxEvents) {
    Calendar cal;
    std::map<std::string, std::vector<long>> byId;
    const long firstDay = bs::julianDayNumber(BsDate{firstYear, 1, 1});
    const long lastDay = bs::julianDayNumber(BsDate{lastYear, 12, bs::monthLength(lastYear, 12)});
    for (const Observance& row : rows) {
        std::vector<long> days = daysOf(row, byId);
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        if (row.id != "-") {
            // Days counted from are the row's days in the years it applies in.
            std::vector<long>& counted = byId[row.id];
            for (long jdn : days) {
                if (row.appliesIn(bs::fromJulianDayNumber(jdn).year)) counted.push_back(jdn);
            }
            std::sort(counted.begin(), counted.end());
        }
        if (row.engine) {
            cal.engineNames.push_back(row.name);
            continue;
        }
        for (long jdn : days) {
            if (jdn < firstDay || jdn > lastDay) continue;
            const int year = bs::fromJulianDayNumber(jdn).year;
            if (!row.appliesIn(year)) continue;
            const std::string name = row.nameFor(year);
            DayNames& names = cal.days[jdn];
            std::vector<std::string>& list = row.holiday ? names.holidays : names.events;
            if (std::find(list.begin(), list.end(), name) != list.end()) continue;
            const BsDate d = bs::fromJulianDayNumber(jdn);
            if (list.size() >= (row.holiday ? maxHolidays : maxEvents)) {
                cal.dropped.push_back(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                                      std::to_string(d.day) + " " + name);
                continue;
            }
            list.push_back(name);
            cal.placements.push_back({&row, jdn});
        }
    }
    return cal;
}

}  // namespace almanac
