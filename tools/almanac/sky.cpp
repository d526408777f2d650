#include "sky.h"

#include <swephexp.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace almanac {
namespace {

constexpr double longitude = 85.3240;
constexpr double latitude = 27.7172;
constexpr double altitude = 1400.0;
constexpr double pi = 3.14159265358979323846;
constexpr double rad = pi / 180.0;
constexpr double moon_radius_km = 1737.4;
constexpr double au_km = 149597870.7;

double normalise(double degrees) {
    double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

double signed_difference(double degrees) {
    const double d = normalise(degrees);
    return d >= 180.0 ? d - 360.0 : d;
}

}  // namespace

int tithi_of(double elongation) {
    const int t = static_cast<int>(std::floor(normalise(elongation) / 12.0)) + 1;
    return t > 30 ? 30 : t;
}

Sky::Sky() {
    swe_set_ephe_path(nullptr);
    swe_set_sid_mode(SE_SIDM_LAHIRI, 0, 0);
}

void Sky::position(double jd_ut, int body, int flags, double out[6]) const {
    char error[AS_MAXCH] = {};
    if (swe_calc_ut(jd_ut, body, SEFLG_MOSEPH | flags, out, error) < 0) {
        throw std::runtime_error(std::string("ephemeris: ") + error);
    }
}

double Sky::rise_or_set(double start_ut, int body, int flag) const {
    double geo[3] = {longitude, latitude, altitude};
    char error[AS_MAXCH] = {};
    double when = 0;
    // Pressure 0 lets the library estimate it from the altitude; 15 C is its standard air.
    const int rc =
        swe_rise_trans(start_ut, body, nullptr, SEFLG_MOSEPH, flag, geo, 0.0, 15.0, &when, error);
    if (rc != 0) throw std::runtime_error(std::string("rise/set: ") + error);
    return when;
}

double Sky::sunrise(long jdn) const {
    const double local_midnight = static_cast<double>(jdn) - 0.5 - nepal_offset_days;
    return rise_or_set(local_midnight, SE_SUN, SE_CALC_RISE);
}

double Sky::sunset(long jdn) const {
    const double local_midnight = static_cast<double>(jdn) - 0.5 - nepal_offset_days;
    return rise_or_set(local_midnight, SE_SUN, SE_CALC_SET);
}

double Sky::elongation(double jd_ut) const {
    double sun[6], moon[6];
    position(jd_ut, SE_SUN, 0, sun);
    position(jd_ut, SE_MOON, 0, moon);
    return normalise(moon[0] - sun[0]);
}

double Sky::next_tithi_boundary(double jd_ut, int* next_tithi) const {
    const double start = elongation(jd_ut);
    const int k = static_cast<int>(std::floor(start / 12.0)) + 1;  // boundary number 1..30
    const double target = normalise(12.0 * k);
    // Newton steps on the elongation; the relative motion (about 12 degrees a day) is
    // smooth enough that four or five steps reach a millisecond.
    double t = jd_ut + (12.0 * k - start) / 12.19;
    for (int i = 0; i < 12; ++i) {
        double sun[6], moon[6];
        position(t, SE_SUN, SEFLG_SPEED, sun);
        position(t, SE_MOON, SEFLG_SPEED, moon);
        const double off = signed_difference(moon[0] - sun[0] - target);
        const double step = off / (moon[3] - sun[3]);
        t -= step;
        if (std::fabs(step) < 1e-9) break;
    }
    if (next_tithi) *next_tithi = k % 30 + 1;
    return t;
}

double Sky::sidereal_sun(double jd_ut) const {
    double sun[6];
    position(jd_ut, SE_SUN, SEFLG_SIDEREAL, sun);
    return normalise(sun[0]);
}

double Sky::crescent_visibility(long jdn) const {
    const double set = sunset(jdn);
    const double moon_set = rise_or_set(set - 0.1, SE_MOON, SE_CALC_SET);
    if (moon_set <= set) return -99.0;
    // Yallop's "best time": four ninths of the lag after sunset.
    const double best = set + (moon_set - set) * 4.0 / 9.0;
    double geo[3] = {longitude, latitude, altitude};
    double sun[6], moon[6], sun_hor[3], moon_hor[3];
    position(best, SE_SUN, 0, sun);
    position(best, SE_MOON, 0, moon);
    swe_azalt(best, SE_ECL2HOR, geo, 0.0, 15.0, sun, sun_hor);
    swe_azalt(best, SE_ECL2HOR, geo, 0.0, 15.0, moon, moon_hor);
    // Airless altitudes (index 1) and azimuths.
    const double arcv = moon_hor[1] - sun_hor[1];
    const double daz = sun_hor[0] - moon_hor[0];
    const double cos_arcl = std::cos(arcv * rad) * std::cos(daz * rad);
    const double semi_diameter =
        std::asin(moon_radius_km / (moon[2] * au_km)) / rad * 60.0;  // arcmin
    // Topocentric enlargement of the semi-diameter with the moon's altitude.
    const double sd_topo =
        semi_diameter *
        (1.0 + std::sin(moon_hor[1] * rad) * std::sin(semi_diameter / 60.0 * rad) / 0.2725);
    const double w = sd_topo * (1.0 - cos_arcl);
    return (arcv - (11.8371 - 6.3226 * w + 0.7319 * w * w - 0.1018 * w * w * w)) / 10.0;
}

}  // namespace almanac
