#include "observances.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace almanac {
namespace {

// The sighting that opens the month in Nepal (as in India) is made by eye. Yallop's q of
// the evenings Nepal's Eids followed bound the limit: the highest q of a crescent that was
// not seen is +0.093 (2024-04-09: Shawwal 1445 opened a day later) and the lowest of one
// that was seen +0.168 (2014-07-28: Eid al-Fitr on 29 July); the limit lies between, in
// Yallop's class B ("visible under perfect conditions"), below class A (+0.216), which
// missed 2013 and 2014.
constexpr double crescent_seen_above = 0.13;

[[noreturn]] void fail(const std::string& path, int line, const std::string& why) {
    throw std::runtime_error(path + ":" + std::to_string(line) + ": " + why);
}

std::vector<std::string> split_on(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

int to_int(const std::string& text) {
    std::size_t used = 0;
    const int value = std::stoi(text, &used);
    if (used != text.size()) throw std::invalid_argument(text);
    return value;
}

std::pair<int, int> month_day(const std::string& text) {
    const auto parts = split_on(text, '-');
    if (parts.size() != 2) throw std::invalid_argument(text);
    return {to_int(parts[0]), to_int(parts[1])};
}

BsDate bs_date(const std::string& text) {
    const auto parts = split_on(text, '-');
    if (parts.size() != 3) throw std::invalid_argument(text);
    BsDate d{to_int(parts[0]), to_int(parts[1]), to_int(parts[2])};
    bs::day_index(d);  // throws when the table has no such day
    return d;
}

std::pair<Moment, Tie> moment(const std::string& text) {
    const auto slash = text.find('/');
    const std::string name = text.substr(0, slash);
    Tie tie = Tie::larger;
    if (slash != std::string::npos) {
        const std::string t = text.substr(slash + 1);
        if (t == "pervade") {
            tie = Tie::pervade;
        } else if (t == "later") {
            tie = Tie::later;
        } else {
            throw std::invalid_argument(text);
        }
    }
    static const std::pair<const char*, Moment> names[] = {
        {"sunrise", Moment::sunrise},     {"sunrise-or-next", Moment::sunrise_or_next},
        {"madhyahna", Moment::madhyahna}, {"aparahna", Moment::aparahna},
        {"pradosha", Moment::pradosha},   {"sunset", Moment::sunset},
        {"nishita", Moment::nishita}};
    for (const auto& [key, m] : names) {
        if (name == key) return {m, tie};
    }
    throw std::invalid_argument(text);
}

int weekday_from_name(const std::string& text) {
    static const char* names[] = {"sunday",   "monday", "tuesday", "wednesday",
                                  "thursday", "friday", "saturday"};
    for (int i = 0; i < 7; ++i) {
        if (text == names[i]) return i;
    }
    throw std::invalid_argument(text);
}

Rule parse_rule(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty()) throw std::invalid_argument("empty rule");
    Rule r;
    const std::string& kind = w[0];
    if (kind == "solar" && w.size() == 2) {
        r.kind = RuleKind::solar;
        std::tie(r.month, r.day) = month_day(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 32)
            throw std::invalid_argument(w[1]);
    } else if (kind == "gregorian" && w.size() == 2) {
        r.kind = RuleKind::gregorian;
        std::tie(r.month, r.day) = month_day(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 31)
            throw std::invalid_argument(w[1]);
    } else if (kind == "lunar" &&
               (w.size() == 5 || (w.size() == 6 && w[5].size() > 1 && w[5][0] == '+'))) {
        r.kind = RuleKind::lunar;
        r.month = lunar_month_from_key(w[1]);
        if (r.month < 0) throw std::invalid_argument(w[1]);
        const int t = to_int(w[3]);
        if (t < 1 || t > 15) throw std::invalid_argument(w[3]);
        if (w[2] == "shukla") {
            r.day = t;
        } else if (w[2] == "krishna") {
            r.day = 15 + t;
        } else {
            throw std::invalid_argument(w[2]);
        }
        std::tie(r.moment, r.tie) = moment(w[4]);
        if (w.size() == 6) r.offset = to_int(w[5].substr(1));
    } else if (kind == "after" && w.size() == 3) {
        r.kind = RuleKind::after;
        r.ref = w[1];
        r.day = to_int(w[2]);
    } else if (kind == "between" && w.size() == 3) {
        r.kind = RuleKind::between;
        r.ref = w[1];
        r.until = w[2];
    } else if (kind == "islamic" && w.size() == 2) {
        r.kind = RuleKind::islamic;
        std::tie(r.month, r.day) = month_day(w[1]);
        if (r.month < 1 || r.month > 12 || r.day < 1 || r.day > 29)
            throw std::invalid_argument(w[1]);
    } else if (kind == "date" && w.size() == 2) {
        r.kind = RuleKind::date;
        r.from = bs_date(w[1]);
    } else if (kind == "weekly" && w.size() == 4) {
        r.kind = RuleKind::weekly;
        r.weekday = weekday_from_name(w[1]);
        r.from = bs_date(w[2]);
        r.to = bs_date(w[3]);
    } else {
        throw std::invalid_argument("unknown rule");
    }
    return r;
}

std::vector<std::pair<int, int>> parse_years(const std::string& text) {
    std::vector<std::pair<int, int>> years;
    if (text == "all") return years;
    for (const std::string& item : split_on(text, ',')) {
        const auto dash = item.find('-');
        const int from = to_int(item.substr(0, dash));
        const int to = dash == std::string::npos ? from : to_int(item.substr(dash + 1));
        if (to < from) throw std::invalid_argument(item);
        years.emplace_back(from, to);
    }
    return years;
}

}  // namespace

std::string devanagari_digits(long value) {
    static const char* digits[] = {"०", "१", "२", "३", "४", "५", "६", "७", "८", "९"};
    std::string out;
    for (char c : std::to_string(value))
        out += (c >= '0' && c <= '9') ? digits[c - '0'] : std::string(1, c);
    return out;
}

namespace {

bool in_years(const std::vector<std::pair<int, int>>& years, int bs_year) {
    if (years.empty()) return true;
    return std::any_of(years.begin(), years.end(), [bs_year](const auto& r) {
        return bs_year >= r.first && bs_year <= r.second;
    });
}

}  // namespace

bool Observance::applies_in(int bs_year) const { return in_years(years, bs_year); }

bool Observance::holiday_in(int bs_year) const {
    return holiday && in_years(holiday_years, bs_year);
}

std::string Observance::name_for(int bs_year) const {
    static const std::string ns_placeholder = "{ns}";
    std::string out = name;
    const auto at = out.find(ns_placeholder);
    // Nepal Sambat turns its year at Mha Puja in Kartik, always BS year minus 936 there.
    if (at != std::string::npos)
        out.replace(at, ns_placeholder.size(), devanagari_digits(bs_year - 936));
    return out;
}

std::vector<Observance> read_observance_table(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<Observance> rows;
    std::set<std::string> ids;
    std::vector<std::pair<int, int>> sourced_holiday_years;
    bool sourced_line_seen = false;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') fail(path, line, "carriage return");
        if (text.empty() || text[0] == '#') continue;
        // Columns are separated by tabs (one or more, for alignment); names keep their blanks.
        std::vector<std::string> cols;
        for (const std::string& c : split_on(text, '\t')) {
            if (!c.empty()) cols.push_back(c);
        }
        if (cols[0] == "holidays-sourced") {
            // The years the table's public holidays are sourced for, one line per table.
            if (cols.size() != 2 || sourced_line_seen)
                fail(path, line, "expected one holidays-sourced YEARS line");
            sourced_line_seen = true;
            try {
                sourced_holiday_years = parse_years(cols[1]);
            } catch (const std::exception& e) {
                fail(path, line, std::string("bad years: ") + e.what());
            }
            continue;
        }
        if (cols.size() != 5) fail(path, line, "expected 5 tab-separated columns");
        Observance o;
        o.line = line;
        o.id = cols[0];
        // holiday@YEARS: a public holiday in those years only (the years a source gives),
        // the same festival without the holiday mark in the row's other years.
        static const std::string holiday_in_years = "holiday@";
        const bool limited = cols[1].rfind(holiday_in_years, 0) == 0;
        if (cols[1] == "holiday" || limited) {
            o.holiday = true;
        } else if (cols[1] == "engine") {
            o.engine = true;
        } else if (cols[1] != "event") {
            fail(path, line, "class must be holiday, holiday@YEARS, event or engine");
        }
        try {
            if (limited) {
                o.holiday_years = parse_years(cols[1].substr(holiday_in_years.size()));
                if (o.holiday_years.empty()) throw std::invalid_argument(cols[1]);
            }
            o.years = parse_years(cols[2]);
            o.rule = parse_rule(cols[3]);
        } catch (const std::exception& e) {
            fail(path, line, std::string("bad years or rule: ") + e.what());
        }
        // A decision for one date may take the id of the row whose day it replaces that year.
        if (o.id != "-" && !ids.insert(o.id).second && o.rule.kind != RuleKind::date) {
            fail(path, line, "duplicate id " + o.id);
        }
        o.name = cols[4];
        rows.push_back(std::move(o));
    }
    for (Observance& o : rows) {
        if (o.holiday && o.holiday_years.empty()) o.holiday_years = sourced_holiday_years;
    }
    // Rows may count from rows further down (the table keeps the order names are shown in).
    for (const Observance& o : rows) {
        for (const std::string* ref : {&o.rule.ref, &o.rule.until}) {
            if (!ref->empty() && !ids.count(*ref))
                fail(path, o.line, "refers to an id no row defines: " + *ref);
        }
    }
    return rows;
}

ObservancePlanner::ObservancePlanner(const Sky& sky, const Panchanga& panchanga)
    : sky_(sky), panchanga_(panchanga) {}

long ObservancePlanner::select_day(const TithiSpan& span, Moment moment, Tie tie) const {
    // Civil days from the day before the one the span starts on; a tithi (at most about
    // 27 hours) touches the moment of at most two days.
    const long guess = static_cast<long>(std::floor(span.start + 0.5 + nepal_offset_days)) - 1;
    auto inside = [&span](double t) { return t >= span.start && t < span.end; };
    // The day's kala, from and to (equal for an instant).
    auto window = [&](long jdn) -> std::pair<double, double> {
        const CivilDay& d = panchanga_.day(jdn);
        const double day = d.sunset - d.sunrise;
        const double night = panchanga_.day(jdn + 1).sunrise - d.sunset;
        switch (moment) {
            case Moment::madhyahna: return {d.sunrise + day * 2 / 5, d.sunrise + day * 3 / 5};
            case Moment::aparahna: return {d.sunrise + day * 3 / 5, d.sunrise + day * 4 / 5};
            case Moment::pradosha: return {d.sunset, d.sunset + night * 3 / 15};
            case Moment::nishita: return {d.sunset + night * 7 / 15, d.sunset + night * 8 / 15};
            default: return {d.sunset, d.sunset};
        }
    };
    if (moment != Moment::sunrise && moment != Moment::sunrise_or_next) {
        std::vector<std::pair<long, double>> touched;  // day, share of its window
        for (long jdn = guess; jdn <= guess + 3; ++jdn) {
            if (!panchanga_.has_day(jdn) || !panchanga_.has_day(jdn + 1)) continue;
            const auto [from, to] = window(jdn);
            const double share =
                to > from ? std::max(0.0, std::min(to, span.end) - std::max(from, span.start)) /
                                (to - from)
                          : (inside(from) ? 1.0 : 0.0);
            if (share > 0) touched.emplace_back(jdn, share);
        }
        if (tie == Tie::pervade) {
            const bool filled = std::any_of(touched.begin(), touched.end(),
                                            [](const auto& t) { return t.second >= 1.0; });
            if (filled) return touched.back().first;
            touched.clear();
        }
        if (touched.size() == 1) return touched[0].first;
        if (touched.size() >= 2)
            return touched[1].second > touched[0].second + 1e-6 ? touched[1].first
                                                                : touched[0].first;
    }
    long sunrise_day = 0;
    for (long jdn = guess; jdn <= guess + 3; ++jdn) {
        if (!panchanga_.has_day(jdn) || !inside(panchanga_.day(jdn).sunrise)) continue;
        sunrise_day = jdn;
        if (tie != Tie::later) break;
    }
    if (sunrise_day) return sunrise_day;
    // The tithi is never current at a sunrise: it lies within the day whose sunrise
    // precedes its start.
    for (long jdn = guess; jdn <= guess + 3; ++jdn) {
        if (panchanga_.has_day(jdn) && panchanga_.has_day(jdn + 1) &&
            panchanga_.day(jdn).sunrise < span.start &&
            panchanga_.day(jdn + 1).sunrise >= span.end) {
            return moment == Moment::sunrise_or_next ? jdn + 1 : jdn;
        }
    }
    return 0;
}

std::vector<long> ObservancePlanner::lunar_days(const Rule& rule) const {
    std::vector<long> out;
    for (const TithiSpan& span : panchanga_.spans()) {
        if (span.adhik || !span.named(rule.month) || span.tithi != rule.day) continue;
        if (long d = select_day(span, rule.moment, rule.tie)) out.push_back(d + rule.offset);
    }
    return out;
}

long ObservancePlanner::islamic_month_start(int hijri_year, int hijri_month) {
    // The arithmetical (tabular) Hijri calendar finds the right conjunction; the month
    // itself opens on the day after the first evening the crescent can be seen at Kathmandu.
    const long tabular = 1 + static_cast<long>(std::ceil(29.5 * (hijri_month - 1))) +
                         (hijri_year - 1) * 354L +
                         static_cast<long>(std::floor((3 + 11.0 * hijri_year) / 30.0)) + 1948439L;
    double conjunction = 0;
    double best = 1e9;
    for (const LunarMonth& m : panchanga_.months()) {
        const double distance = std::fabs(m.new_moon - (static_cast<double>(tabular) - 1.5));
        if (distance < best) {
            best = distance;
            conjunction = m.new_moon;
        }
    }
    if (best > 10) return 0;
    const long conjunction_day =
        static_cast<long>(std::floor(conjunction + 0.5 + nepal_offset_days));
    long first = 0;
    for (long evening = conjunction_day; evening <= conjunction_day + 2 && !first; ++evening) {
        if (sky_.sunset(evening) <= conjunction) continue;
        if (sky_.crescent_visibility(evening) > crescent_seen_above) first = evening + 1;
    }
    if (!first) first = conjunction_day + 3;  // the previous month completes its thirty days
    islamic_.push_back({hijri_year, hijri_month, conjunction, first});
    return first;
}

std::vector<long> ObservancePlanner::days_of(
    const Observance& row, const std::map<std::string, std::vector<long>>& by_id) {
    const Rule& r = row.rule;
    std::vector<long> out;
    const long first = panchanga_.first_jdn();
    const long last = panchanga_.last_jdn();
    switch (r.kind) {
        case RuleKind::solar:
            for (long jdn = first; jdn <= last; ++jdn) {
                if (!bs::has_julian_day_number(jdn)) continue;
                const BsDate d = bs::from_julian_day_number(jdn);
                if (d.month == r.month && d.day == r.day) out.push_back(jdn);
            }
            break;
        case RuleKind::gregorian:
            for (long jdn = first; jdn <= last; ++jdn) {
                const AdDate d = ad_from_julian_day_number(jdn);
                if (d.month == r.month && d.day == r.day) out.push_back(jdn);
            }
            break;
        case RuleKind::lunar: out = lunar_days(r); break;
        case RuleKind::after:
            for (long jdn : by_id.at(r.ref)) out.push_back(jdn + r.day);
            break;
        case RuleKind::between: {
            // Each day of `until` closes a span opened by the latest day of `ref` before it
            // (within a fortnight, so one festival's days never pair with another year's).
            const std::vector<long>& opens = by_id.at(r.ref);
            for (long close : by_id.at(r.until)) {
                const auto after_open = std::lower_bound(opens.begin(), opens.end(), close);
                if (after_open == opens.begin()) continue;
                const long open = *std::prev(after_open);
                if (close - open > 14) continue;
                if (close - open == 1) out.push_back(close);  // the two share the day
                for (long jdn = open + 1; jdn < close; ++jdn) out.push_back(jdn);
            }
            break;
        }
        case RuleKind::islamic: {
            const int from_year = ad_from_julian_day_number(first).year;
            const int to_year = ad_from_julian_day_number(last).year;
            // Hijri years overlapping the AD years (a Hijri year is 354 or 355 days).
            const int h0 = static_cast<int>(std::floor((from_year - 622) * 33.0 / 32.0)) - 1;
            const int h1 = static_cast<int>(std::ceil((to_year - 622) * 33.0 / 32.0)) + 2;
            for (int h = h0; h <= h1; ++h) {
                if (long start = islamic_month_start(h, r.month)) out.push_back(start + r.day - 1);
            }
            break;
        }
        case RuleKind::date: out.push_back(bs::julian_day_number(r.from)); break;
        case RuleKind::weekly:
            for (long jdn = bs::julian_day_number(r.from); jdn <= bs::julian_day_number(r.to);
                 ++jdn) {
                if (weekday(jdn) == r.weekday) out.push_back(jdn);
            }
            break;
    }
    return out;
}

Calendar ObservancePlanner::plan(const std::vector<Observance>& rows, int first_year, int last_year,
                                 std::size_t max_holidays, std::size_t max_events) {
    Calendar cal;
    std::map<std::string, std::vector<long>> by_id;
    const long first_day = bs::julian_day_number(BsDate{first_year, 1, 1});
    const long last_day =
        bs::julian_day_number(BsDate{last_year, 12, bs::month_length(last_year, 12)});
    // Every row's days first, each once the rows it counts from are done (all rows of an
    // id: a decision for one date may share it); then the names in table order.
    std::vector<std::vector<long>> row_days(rows.size());
    std::vector<bool> done(rows.size(), false);
    std::map<std::string, int> pending;  // rows of each id not done yet
    for (const Observance& row : rows) {
        if (row.id != "-") ++pending[row.id];
    }
    auto ready = [&pending](const std::string& id) { return id.empty() || pending[id] == 0; };
    for (std::size_t left = rows.size(); left > 0;) {
        const std::size_t before = left;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Observance& row = rows[i];
            if (done[i] || !ready(row.rule.ref) || !ready(row.rule.until)) continue;
            std::vector<long>& days = row_days[i];
            days = days_of(row, by_id);
            std::sort(days.begin(), days.end());
            days.erase(std::unique(days.begin(), days.end()), days.end());
            if (row.id != "-") {
                // Days counted from are the row's days in the years it applies in.
                std::vector<long>& counted = by_id[row.id];
                for (long jdn : days) {
                    if (bs::has_julian_day_number(jdn) &&
                        row.applies_in(bs::from_julian_day_number(jdn).year))
                        counted.push_back(jdn);
                }
                std::sort(counted.begin(), counted.end());
                --pending[row.id];
            }
            done[i] = true;
            --left;
        }
        if (left == before)
            throw std::runtime_error(
                "rows count from each other in a circle (line " +
                std::to_string(
                    rows[std::find(done.begin(), done.end(), false) - done.begin()].line) +
                ")");
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Observance& row = rows[i];
        const std::vector<long>& days = row_days[i];
        if (row.engine) {
            cal.engine_names.push_back(row.name);
            continue;
        }
        for (long jdn : days) {
            if (jdn < first_day || jdn > last_day) continue;
            const int year = bs::from_julian_day_number(jdn).year;
            if (!row.applies_in(year)) continue;
            const std::string name = row.name_for(year);
            DayNames& names = cal.days[jdn];
            const bool holiday = row.holiday_in(year);
            std::vector<std::string>& list = holiday ? names.holidays : names.events;
            if (std::find(list.begin(), list.end(), name) != list.end()) continue;
            const BsDate d = bs::from_julian_day_number(jdn);
            const std::string where = std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                                      std::to_string(d.day) + " ";
            if (row.holiday && !holiday) {
                // Ahead of the plain events; the last of those gives way when the day is full.
                if (names.unmarked_holidays >= max_events) {
                    cal.dropped.push_back(where + name);
                    continue;
                }
                list.insert(list.begin() + static_cast<std::ptrdiff_t>(names.unmarked_holidays++),
                            name);
                if (list.size() > max_events) {
                    cal.dropped.push_back(where + list.back());
                    const std::string gone = list.back();
                    list.pop_back();
                    std::erase_if(cal.placements, [&](const Placement& p) {
                        return p.jdn == jdn && !p.row->holiday && p.row->name_for(year) == gone;
                    });
                }
                cal.placements.push_back({&row, jdn});
                continue;
            }
            if (list.size() >= (holiday ? max_holidays : max_events)) {
                cal.dropped.push_back(where + name);
                continue;
            }
            list.push_back(name);
            cal.placements.push_back({&row, jdn});
        }
    }
    return cal;
}

}  // namespace almanac
