#include "sky.hpp"

#include <swephexp.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace almanac {
namespace {

constexpr double kLongitude = 85.3240;
constexpr double kLatitude = 27.7172;
constexpr double kAltitude = 1400.0;
constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kMoonRadiusKm = 1737.4;
constexpr double kAuKm = 149597870.7;

double normalise(double degrees) {
    double d = std::fmod(degrees, 360.0);
    return d < 0 ? d + 360.0 : d;
}

double signedDifference(double degrees) {
    const double d = normalise(degrees);
    return d >= 180.0 ? d - 360.0 : d;
}

}  // namespace

int tithiOf(double elongation) {
    const int t = static_cast<int>(std::floor(normalise(elongation) / 12.0)) + 1;
    return t > 30 ? 30 : t;
}

Sky::Sky() {
    swe_set_ephe_path(nullptr);
    swe_set_sid_mode(SE_SIDM_LAHIRI, 0, 0);
}

void Sky::position(double jdUt, int body, int flags, double out[6]) const {
    char error[AS_MAXCH] = {};
    if (swe_calc_ut(jdUt, body, SEFLG_MOSEPH | flags, out, error) < 0) {
        throw std::runtime_error(std::string("ephemeris: ") + error);
    }
}

double Sky::riseOrSet(double startUt, int body, int flag) const {
    double geo[3] = {kLongitude, kLatitude, kAltitude};
    char error[AS_MAXCH] = {};
    double when = 0;
    // Pressure 0 lets the library estimate it from the altitude; 15 C is its standard air.
    const int rc = swe_rise_trans(startUt, body, nullptr, SEFLG_MOSEPH, flag, geo, 0.0, 15.0, &when, error);
    if (rc != 0) throw std::runtime_error(std::string("rise/set: ") + error);
    return when;
}

double Sky::sunrise(long jdn) const {
    const double localMidnight = static_cast<double>(jdn) - 0.5 - kNepalOffsetDays;
    return riseOrSet(localMidnight, SE_SUN, SE_CALC_RISE);
}

double Sky::sunset(long jdn) const {
    const double localMidnight = static_cast<double>(jdn) - 0.5 - kNepalOffsetDays;
    return riseOrSet(localMidnight, SE_SUN, SE_CALC_SET);
}

double Sky::elongation(double jdUt) const {
    double sun[6], moon[6];
    position(jdUt, SE_SUN, 0, sun);
    position(jdUt, SE_MOON, 0, moon);
    return normalise(moon[0] - sun[0]);
}

double Sky::nextTithiBoundary(double jdUt, int* nextTithi) const {
    const double start = elongation(jdUt);
    const int k = static_cast<int>(std::floor(start / 12.0)) + 1;  // boundary number 1..30
    const double target = normalise(12.0 * k);
    // Newton steps on the elongation; the relative motion (about 12 degrees a day) is
    // smooth enough that four or five steps reach a millisecond.
    double t = jdUt + (12.0 * k - start) / 12.19;
    for (int i = 0; i < 12; ++i) {
        double sun[6], moon[6];
        position(t, SE_SUN, SEFLG_SPEED, sun);
        position(t, SE_MOON, SEFLG_SPEED, moon);
        const double off = signedDifference(moon[0] - sun[0] - target);
        const double step = off / (moon[3] - sun[3]);
        t -= step;
        if (std::fabs(step) < 1e-9) break;
    }
    if (nextTithi) *nextTithi = k % 30 + 1;
    return t;
}

double Sky::siderealSun(double jdUt) const {
    double sun[6];
    position(jdUt, SE_SUN, SEFLG_SIDEREAL, sun);
    return normalise(sun[0]);
}

double Sky::crescentVisibility(long jdn) const {
    const double set = sunset(jdn);
    const double moonSet = riseOrSet(set - 0.1, SE_MOON, SE_CALC_SET);
    if (moonSet <= set) return -99.0;
    // Yallop's "best time": four ninths of the lag after sunset.
    const double best = set + (moonSet - set) * 4.0 / 9.0;
    double geo[3] = {kLongitude, kLatitude, kAltitude};
    double sun[6], moon[6], sunHor[3], moonHor[3];
    position(best, SE_SUN, 0, sun);
    position(best, SE_MOON, 0, moon);
    swe_azalt(best, SE_ECL2HOR, geo, 0.0, 15.0, sun, sunHor);
    swe_azalt(best, SE_ECL2HOR, geo, 0.0, 15.0, moon, moonHor);
    // Airless altitudes (index 1) and azimuths.
    const double arcv = moonHor[1] - sunHor[1];
    const double daz = sunHor[0] - moonHor[0];
    const double cosArcl = std::cos(arcv * kRad) * std::cos(daz * kRad);
    const double semiDiameter = std::asin(kMoonRadiusKm / (moon[2] * kAuKm)) / kRad * 60.0;  // arcmin
    // Topocentric enlargement of the semi-diameter with the moon's altitude.
    const double sdTopo = semiDiameter * (1.0 + std::sin(moonHor[1] * kRad) * std::sin(semiDiameter / 60.0 * kRad) / 0.2725);
    const double w = sdTopo * (1.0 - cosArcl);
    return (arcv - (11.8371 - 6.3226 * w + 0.7319 * w * w - 0.1018 * w * w * w)) / 10.0;
}

}  // namespace almanac
