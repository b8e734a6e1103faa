// The thermocouple reference functions: the emf E(t) in mV of each of the
// nine thermocouple types with the reference junction at 0 degC, as a sum of
// c_i * t^i per temperature range (t in degC, ITS-90), plus an exponential
// term for type K from 0 degC. Where the numbers come from: data/README.md.
//
// Header-only and free of any other code of the project: the table generator,
// the library (exact cold-junction compensation) and the simulator (the emf
// of a simulated thermocouple) all evaluate these same functions.
#pragma once

#include <cmath>
#include <cstddef>
#include <span>

namespace thermocouple {

struct Range {
  double tMin;  // degC
  double tMax;  // degC
  std::span<const double> coefficients;  // c_0 first, E in mV
};

struct Exponential {
  double a0, a1, a2;  // a0 * exp(a1 * (t - a2)^2), added from 0 degC
};

struct ReferenceFunction {
  char type;
  std::span<const Range> ranges;  // rising, adjacent ranges meet at a shared bound
  const Exponential* exponential;  // null for all types but K
};

namespace detail {

inline constexpr double kB0[] = {
    0.000000000000E+00,
    -0.246508183460E-03,
    0.590404211710E-05,
    -0.132579316360E-08,
    0.156682919010E-11,
    -0.169445292400E-14,
    0.629903470940E-18,
};
inline constexpr double kB1[] = {
    -0.389381686210E+01,
    0.285717474700E-01,
    -0.848851047850E-04,
    0.157852801640E-06,
    -0.168353448640E-09,
    0.111097940130E-12,
    -0.445154310330E-16,
    0.989756408210E-20,
    -0.937913302890E-24,
};
inline constexpr Range kBRanges[] = {
    {0.0, 630.615, kB0},
    {630.615, 1820.0, kB1},
};
inline constexpr double kC0[] = {
    0.0000000E+00,
    1.3406032E-02,
    1.1924992E-05,
    -7.9806354E-09,
    -5.0787515E-12,
    1.3164197E-14,
    -7.9197332E-18,
};
inline constexpr double kC1[] = {
    4.0528823E-01,
    1.1509355E-02,
    1.5696453E-05,
    -1.3704412E-08,
    5.2290873E-12,
    -9.2082758E-16,
    4.5245112E-20,
};
inline constexpr Range kCRanges[] = {
    {0.0, 630.615, kC0},
    {630.615, 2315.0, kC1},
};
inline constexpr double kE0[] = {
    0.000000000000E+00,
    0.586655087080E-01,
    0.454109771240E-04,
    -0.779980486860E-06,
    -0.258001608430E-07,
    -0.594525830570E-09,
    -0.932140586670E-11,
    -0.102876055340E-12,
    -0.803701236210E-15,
    -0.439794973910E-17,
    -0.164147763550E-19,
    -0.396736195160E-22,
    -0.558273287210E-25,
    -0.346578420130E-28,
};
inline constexpr double kE1[] = {
    0.000000000000E+00,
    0.586655087100E-01,
    0.450322755820E-04,
    0.289084072120E-07,
    -0.330568966520E-09,
    0.650244032700E-12,
    -0.191974955040E-15,
    -0.125366004970E-17,
    0.214892175690E-20,
    -0.143880417820E-23,
    0.359608994810E-27,
};
inline constexpr Range kERanges[] = {
    {-270.0, 0.0, kE0},
    {0.0, 1000.0, kE1},
};
inline constexpr double kJ0[] = {
    0.000000000000E+00,
    0.503811878150E-01,
    0.304758369300E-04,
    -0.856810657200E-07,
    0.132281952950E-09,
    -0.170529583370E-12,
    0.209480906970E-15,
    -0.125383953360E-18,
    0.156317256970E-22,
};
inline constexpr double kJ1[] = {
    0.296456256810E+03,
    -0.149761277860E+01,
    0.317871039240E-02,
    -0.318476867010E-05,
    0.157208190040E-08,
    -0.306913690560E-12,
};
inline constexpr Range kJRanges[] = {
    {-210.0, 760.0, kJ0},
    {760.0, 1200.0, kJ1},
};
inline constexpr double kK0[] = {
    0.000000000000E+00,
    0.394501280250E-01,
    0.236223735980E-04,
    -0.328589067840E-06,
    -0.499048287770E-08,
    -0.675090591730E-10,
    -0.574103274280E-12,
    -0.310888728940E-14,
    -0.104516093650E-16,
    -0.198892668780E-19,
    -0.163226974860E-22,
};
inline constexpr double kK1[] = {
    -0.176004136860E-01,
    0.389212049750E-01,
    0.185587700320E-04,
    -0.994575928740E-07,
    0.318409457190E-09,
    -0.560728448890E-12,
    0.560750590590E-15,
    -0.320207200030E-18,
    0.971511471520E-22,
    -0.121047212750E-25,
};
inline constexpr Range kKRanges[] = {
    {-270.0, 0.0, kK0},
    {0.0, 1372.0, kK1},
};
inline constexpr double kN0[] = {
    0.000000000000E+00,
    0.261591059620E-01,
    0.109574842280E-04,
    -0.938411115540E-07,
    -0.464120397590E-10,
    -0.263033577160E-11,
    -0.226534380030E-13,
    -0.760893007910E-16,
    -0.934196678350E-19,
};
inline constexpr double kN1[] = {
    0.000000000000E+00,
    0.259293946010E-01,
    0.157101418800E-04,
    0.438256272370E-07,
    -0.252611697940E-09,
    0.643118193390E-12,
    -0.100634715190E-14,
    0.997453389920E-18,
    -0.608632456070E-21,
    0.208492293390E-24,
    -0.306821961510E-28,
};
inline constexpr Range kNRanges[] = {
    {-270.0, 0.0, kN0},
    {0.0, 1300.0, kN1},
};
inline constexpr double kR0[] = {
    0.000000000000E+00,
    0.528961729765E-02,
    0.139166589782E-04,
    -0.238855693017E-07,
    0.356916001063E-10,
    -0.462347666298E-13,
    0.500777441034E-16,
    -0.373105886191E-19,
    0.157716482367E-22,
    -0.281038625251E-26,
};
inline constexpr double kR1[] = {
    0.295157925316E+01,
    -0.252061251332E-02,
    0.159564501865E-04,
    -0.764085947576E-08,
    0.205305291024E-11,
    -0.293359668173E-15,
};
inline constexpr double kR2[] = {
    0.152232118209E+03,
    -0.268819888545E+00,
    0.171280280471E-03,
    -0.345895706453E-07,
    -0.934633971046E-14,
};
inline constexpr Range kRRanges[] = {
    {-50.0, 1064.18, kR0},
    {1064.18, 1664.5, kR1},
    {1664.5, 1768.1, kR2},
};
inline constexpr double kS0[] = {
    0.000000000000E+00,
    0.540313308631E-02,
    0.125934289740E-04,
    -0.232477968689E-07,
    0.322028823036E-10,
    -0.331465196389E-13,
    0.255744251786E-16,
    -0.125068871393E-19,
    0.271443176145E-23,
};
inline constexpr double kS1[] = {
    0.132900444085E+01,
    0.334509311344E-02,
    0.654805192818E-05,
    -0.164856259209E-08,
    0.129989605174E-13,
};
inline constexpr double kS2[] = {
    0.146628232636E+03,
    -0.258430516752E+00,
    0.163693574641E-03,
    -0.330439046987E-07,
    -0.943223690612E-14,
};
inline constexpr Range kSRanges[] = {
    {-50.0, 1064.18, kS0},
    {1064.18, 1664.5, kS1},
    {1664.5, 1768.1, kS2},
};
inline constexpr double kT0[] = {
    0.000000000000E+00,
    0.387481063640E-01,
    0.441944343470E-04,
    0.118443231050E-06,
    0.200329735540E-07,
    0.901380195590E-09,
    0.226511565930E-10,
    0.360711542050E-12,
    0.384939398830E-14,
    0.282135219250E-16,
    0.142515947790E-18,
    0.487686622860E-21,
    0.107955392700E-23,
    0.139450270620E-26,
    0.797951539270E-30,
};
inline constexpr double kT1[] = {
    0.000000000000E+00,
    0.387481063640E-01,
    0.332922278800E-04,
    0.206182434040E-06,
    -0.218822568460E-08,
    0.109968809280E-10,
    -0.308157587720E-13,
    0.454791352900E-16,
    -0.275129016730E-19,
};
inline constexpr Range kTRanges[] = {
    {-270.0, 0.0, kT0},
    {0.0, 400.0, kT1},
};
inline constexpr Exponential kKExponential{0.1185976, -0.0001183432, 126.9686};
}  // namespace detail

// Types B, C, E, J, K, N, R, S, T in this order (the 7741 type codes 4 to 12).
inline constexpr ReferenceFunction kFunctions[] = {
    {'B', detail::kBRanges, nullptr},
    {'C', detail::kCRanges, nullptr},
    {'E', detail::kERanges, nullptr},
    {'J', detail::kJRanges, nullptr},
    {'K', detail::kKRanges, &detail::kKExponential},
    {'N', detail::kNRanges, nullptr},
    {'R', detail::kRRanges, nullptr},
    {'S', detail::kSRanges, nullptr},
    {'T', detail::kTRanges, nullptr},
};

// E(t) in mV. Below the first range the first range's polynomial is used,
// above the last one the last range's expression is continued unchanged
// (an extrapolation: the 7741's grids for K, E, R and T reach past it).
inline double emfMillivolts(const ReferenceFunction& f, double t) {
  const Range* range = &f.ranges.front();
  for (const Range& r : f.ranges)
    if (t >= r.tMin) range = &r;
  double sum = 0.0;
  for (std::size_t i = range->coefficients.size(); i-- > 0;) sum = sum * t + range->coefficients[i];
  if (f.exponential != nullptr && t >= 0.0) {
    const double d = t - f.exponential->a2;
    sum += f.exponential->a0 * std::exp(f.exponential->a1 * d * d);
  }
  return sum;
}

// dE/dt in mV per degC, by a central difference (for error bounds and Newton steps).
inline double seebeckMillivoltsPerDegree(const ReferenceFunction& f, double t) {
  constexpr double h = 1e-3;
  return (emfMillivolts(f, t + h) - emfMillivolts(f, t - h)) / (2 * h);
}

}  // namespace thermocouple
