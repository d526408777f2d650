// The few astronomical quantities an almanac needs, from the Swiss Ephemeris
// (built-in Moshier theory, so no ephemeris files are read). Times are Julian
// dates in Universal Time.
#pragma once

namespace almanac {

inline constexpr double nepal_offset_days = 5.75 / 24.0;  // Nepal time is UTC+05:45

class Sky {
public:
    Sky();

    // Events of the civil day whose Julian day number is `jdn`, at Kathmandu.
    double sunrise(long jdn) const;
    double sunset(long jdn) const;

    // Moon minus sun in ecliptic longitude, 0..360 degrees.
    double elongation(double jd_ut) const;
    // First instant after `jd_ut` at which the elongation crosses a multiple of 12 degrees,
    // i.e. a tithi ends; `next_tithi` receives the tithi (1..30) that begins there.
    double next_tithi_boundary(double jd_ut, int* next_tithi) const;

    // Sidereal (Lahiri) longitude of the sun, 0..360 degrees.
    double sidereal_sun(double jd_ut) const;

    // Yallop's q test value for the young crescent on the evening of civil day `jdn`, at
    // Kathmandu; a large negative value when the moon sets before the sun.
    double crescent_visibility(long jdn) const;

private:
    double rise_or_set(double start_ut, int body, int flag) const;
    void position(double jd_ut, int body, int flags, double out[6]) const;
};

// Tithi (1..30) of an elongation.
int tithi_of(double elongation);

}  // namespace almanac
