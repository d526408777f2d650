#include "panchanga.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace almanac {
namespace {

const std::array<std::string, 16> tithi_names = {
    "प्रतिपदा", "द्वितीया", "तृतीया",  "चतुर्थी",  "पञ्चमी",   "षष्ठी",   "सप्तमी",  "अष्टमी",
    "नवमी",    "दशमी",    "एकादशी", "द्वादशी", "त्रयोदशी", "चतुर्दशी", "पूर्णिमा", "औंसी"};

constexpr std::array<const char*, 12> month_keys = {"chaitra", "baisakh", "jestha", "ashadh",
                                                    "shrawan", "bhadra",  "ashwin", "kartik",
                                                    "mangsir", "poush",   "magh",   "falgun"};

int sun_sign(const Sky& sky, double jd_ut) {
    return static_cast<int>(std::floor(sky.sidereal_sun(jd_ut) / 30.0)) % 12;
}

}  // namespace

DayWindow aparahna_of(const CivilDay& day) {
    const double daytime = day.sunset - day.sunrise;
    return {day.sunrise + daytime * 3 / 5, day.sunrise + daytime * 4 / 5};
}

const std::string& tithi_name(int tithi) {
    if (tithi < 1 || tithi > 30) throw std::out_of_range("tithi out of range");
    if (tithi == 15) return tithi_names[14];
    if (tithi == 30) return tithi_names[15];
    return tithi_names[static_cast<std::size_t>((tithi - 1) % 15)];
}

const char* lunar_month_key(int name) { return month_keys.at(static_cast<std::size_t>(name)); }

int lunar_month_from_key(const std::string& key) {
    for (std::size_t i = 0; i < month_keys.size(); ++i) {
        if (key == month_keys[i]) return static_cast<int>(i);
    }
    return -1;
}

Panchanga::Panchanga(const Sky& sky, long first, long last) : first_(first), last_(last) {
    // Tithi boundaries from well before the first sunrise (so that the lunar month of the
    // first days is known) to well after the last: a span is named only when the month
    // after its own has begun too, so two lunar months past the last day.
    const double from = static_cast<double>(first) - 35.0;
    const double to = static_cast<double>(last) + 65.0;
    struct Boundary {
        double when;
        int tithi;
    };
    std::vector<Boundary> boundaries;
    double t = from;
    while (t < to) {
        int next = 0;
        const double when = sky.next_tithi_boundary(t, &next);
        boundaries.push_back({when, next});
        t = when + 1e-6;
    }

    // Lunar months between consecutive new moons, named from the sun's sidereal sign at
    // the opening new moon: the month opened with the sun in Pisces is Chaitra.
    std::vector<double> new_moons;
    for (const Boundary& b : boundaries) {
        if (b.tithi == 1) new_moons.push_back(b.when);
    }
    std::vector<int> signs;
    for (double nm : new_moons) signs.push_back(sun_sign(sky, nm));
    for (std::size_t i = 0; i + 1 < new_moons.size(); ++i) {
        LunarMonth m;
        m.new_moon = new_moons[i];
        m.name = (signs[i] + 1) % 12;
        m.adhik = signs[i] == signs[i + 1];
        // Two sankrantis: the month takes both names, and the festivals of both months fall
        // in it (as Nepali and Indian almanacs kept Maha Shivaratri of 1983 in the combined
        // Poush-Magh), so no month's festivals are lost.
        if ((signs[i + 1] - signs[i] + 12) % 12 == 2) {
            m.lost = (signs[i] + 2) % 12;
            kshaya_.push_back(new_moons[i]);
        }
        months_.push_back(m);
    }

    // Spans of every tithi inside a complete lunar month.
    std::size_t month = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        const Boundary& b = boundaries[i];
        while (month + 1 < months_.size() && months_[month + 1].new_moon <= b.when + 1e-9) ++month;
        if (month + 1 >= months_.size() || b.when < months_[month].new_moon - 1e-9) continue;
        TithiSpan span;
        span.start = b.when;
        span.end = boundaries[i + 1].when;
        span.tithi = b.tithi;
        span.also_month = months_[month].lost;
        if (b.tithi <= 15) {
            span.month = months_[month].name;
            span.adhik = months_[month].adhik;
        } else {
            // The dark fortnight takes the name of the month that follows; it is a leap
            // fortnight when it lies in a leap month.
            span.month = months_[month + 1].name;
            span.adhik = months_[month].adhik;
        }
        spans_.push_back(span);
    }

    days_.reserve(static_cast<std::size_t>(last - first + 1));
    std::size_t s = 0;
    for (long jdn = first; jdn <= last; ++jdn) {
        CivilDay d;
        d.jdn = jdn;
        d.weekday = weekday(jdn);
        d.sunrise = sky.sunrise(jdn);
        d.sunset = sky.sunset(jdn);
        d.tithi = tithi_of(sky.elongation(d.sunrise));
        while (s < spans_.size() && spans_[s].end <= d.sunrise) ++s;
        if (s >= spans_.size() || spans_[s].start > d.sunrise)
            throw std::logic_error("no tithi span at the sunrise of day " + std::to_string(jdn));
        if (spans_[s].tithi != d.tithi)
            throw std::logic_error("tithi spans disagree with the sunrise tithi");
        d.tithi_start = spans_[s].start;
        d.tithi_end = spans_[s].end;
        const DayWindow aparahna = aparahna_of(d);
        if (d.tithi_end < aparahna.to) {
            if (s + 1 >= spans_.size() || spans_[s + 1].end < aparahna.to)
                throw std::logic_error("a third tithi in the aparahna of day " +
                                       std::to_string(jdn));
            d.aparahna_share =
                std::max(0.0, d.tithi_end - aparahna.from) / (aparahna.to - aparahna.from);
        }
        days_.push_back(d);
    }
}

}  // namespace almanac
