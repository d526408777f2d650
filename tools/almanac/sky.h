// The few astronomical quantities an almanac needs, from the Swiss Ephemeris
// (built-in Moshier theory, so no ephemeris files are read). Times are Julian
// dates in Universal Time.
#pragma once

namespace almanac {

inline constexpr double kNepalOffsetDays = 5.75 / 24.0;  // Nepal time is UTC+05:45

class Sky {
public:
    Sky();

    // Events of the civil day whose Julian day number is `jdn`, at Kathmandu.
    double sunrise(long jdn) const;
    double sunset(long jdn) const;

    // Moon minus sun in ecliptic longitude, 0..360 degrees.
    double elongation(double jdUt) const;
    // First instant after `jdUt` at which the elongation crosses a multiple of 12 degrees,
    // i.e. a tithi ends; `nextTithi` receives the tithi (1..30) that begins there.
    double nextTithiBoundary(double jdUt, int* nextTithi) const;

    // Sidereal (Lahiri) longitude of the sun, 0..360 degrees.
    double siderealSun(double jdUt) const;

    // Yallop's q test value for the young crescent on the evening of civil day `jdn`, at
    // Kathmandu; a large negative value when the moon sets before the sun.
    double crescentVisibility(long jdn) const;

private:
    double riseOrSet(double startUt, int body, int flag) const;
    void position(double jdUt, int body, int flags, double out[6]) const;
};

// Tithi (1..30) of an elongation.
int tithiOf(double elongation);

}  // namespace almanac
