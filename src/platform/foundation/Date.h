// Dates are seconds since 2001-01-01 00:00:00 UTC (the reference date) as a
// double, the representation the stored files and settings use.
#pragma once

#include <chrono>

namespace platform {

using Date = double;

// Seconds between the Unix epoch and the reference date.
inline constexpr double kReferenceDateUnixOffset = 978307200.0;

inline Date dateFromUnixTime(double unixSeconds) { return unixSeconds - kReferenceDateUnixOffset; }
inline double unixTimeFromDate(Date date) { return date + kReferenceDateUnixOffset; }

inline Date dateNow()
{
    using namespace std::chrono;
    double unixSeconds = duration<double>(system_clock::now().time_since_epoch()).count();
    return dateFromUnixTime(unixSeconds);
}

} // namespace platform
