/*
 * Converts between date text and seconds on the 2001 scale by way of Unix time. Parsing takes the
 * fields from strptime and does the calendar arithmetic itself, so the local time zone plays no
 * part; formatting goes through gmtime_r and strftime.
 */
#include "date.h"
#include <oak/no_string.h>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace
{
	// Days from 1970-01-01 to the given proleptic Gregorian date.
	int64_t days_from_civil (int64_t y, unsigned m, unsigned d)
	{
		// Years are counted from March, which puts the leap day last. For 1970-01-01 this gives
		// year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 is 719468, so the
		// result is 0.
		y -= m <= 2;
		int64_t const era = (y >= 0 ? y : y - 399) / 400;
		unsigned const yoe = static_cast<unsigned>(y - era * 400);
		unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
		unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
		return era * 146097 + static_cast<int64_t>(doe) - 719468;
	}
}

namespace oak
{
	bool date_t::parse (std::string const& str, date_t& out)
	{
		out = date_t();
		struct tm bsdDate;
		memset(&bsdDate, 0, sizeof(bsdDate));
		if(!strptime(str.c_str(), "%F %T %z", &bsdDate))
			return false;

		int64_t const days = days_from_civil(int64_t(bsdDate.tm_year) + 1900, bsdDate.tm_mon + 1, bsdDate.tm_mday);
		// The offset is subtracted to reach UTC: 14:05 +0200 is 12:05.
		int64_t const unixTime = days * 86400 + bsdDate.tm_hour * 3600 + bsdDate.tm_min * 60 + bsdDate.tm_sec - bsdDate.tm_gmtoff;
		out = date_t::from_unix(double(unixTime));
		return true;
	}

	date_t::date_t (std::string const& str)
	{
		if(str == no_string)
			return;
		if(!parse(str, *this))
			fprintf(stderr, "*** error parsing date: ‘%s’\n", str.c_str());
	}

	std::string date_t::to_string (std::string const& format) const
	{
		// Rounding down matters before 1970, where a plain cast would move -0.5 up to 0.
		double const unixTime = std::floor(unix_time());
		if(!std::isfinite(unixTime) || std::fabs(unixTime) > 1e15)
			return std::string();

		time_t const t = static_cast<time_t>(unixTime);
		struct tm bsdDate;
		if(!gmtime_r(&t, &bsdDate))
			return std::string();
		bsdDate.tm_gmtoff = 0;
		bsdDate.tm_zone   = "UTC";

		char buf[64];
		// strftime returns 0 when the text does not fit, which gives an empty string.
		size_t const len = strftime(buf, sizeof(buf), format.c_str(), &bsdDate);
		return std::string(buf, len);
	}

} /* oak */
