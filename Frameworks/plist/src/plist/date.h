#ifndef PLIST_DATE_H
#define PLIST_DATE_H

// oak::date_t: a point in time as seconds relative to 2001-01-01 00:00:00 UTC
// (the absolute-time scale of property lists), 0.0 by default. A plain value;
// every function here is reentrant.

#include <string>

namespace oak
{
	struct date_t
	{
		// Seconds between 1970-01-01 and 2001-01-01, both UTC.
		static constexpr double kUnixEpochOffset = 978307200.0;

		date_t () = default;
		explicit date_t (double absoluteTime) : _value(absoluteTime) { }

		// Parses "%F %T %z" (for example "2012-06-30 14:05:00 +0200"). The
		// no-string marker gives 0.0 silently; text that does not parse writes
		// "*** error parsing date: ‘text’" to the standard error stream and
		// gives 0.0.
		explicit date_t (std::string const& str);

		// Like the text constructor, but silent; false when the text does not
		// parse (the date is then 0.0).
		static bool parse (std::string const& str, date_t& out);

		static date_t from_unix (double unixTime) { return date_t(unixTime - kUnixEpochOffset); }
		double unix_time () const                  { return _value + kUnixEpochOffset; }
		double value () const                      { return _value; }

		// The date formatted in UTC with a strftime pattern (zone name "UTC",
		// offset +0000, seconds truncated); at most 63 bytes.
		std::string to_string (std::string const& format = "%F %T %z") const;

		bool operator== (date_t const& rhs) const { return _value == rhs._value; }
		bool operator!= (date_t const& rhs) const { return _value != rhs._value; }
		bool operator<  (date_t const& rhs) const { return _value < rhs._value; }

	private:
		double _value = 0.0;
	};

} /* oak */

#endif /* end of include guard: PLIST_DATE_H */
