/*
 * Wraps the system's UUID functions in a value type whose nil value converts to false. Nil has its
 * own text, 36 hyphens, which the parsing constructor, is_valid and to_s all recognise, so it
 * survives a round trip.
 */
#include <oak/uuid.h>
#include <cstdio>
#include <cstring>
#include <uuid/uuid.h>

namespace
{
	char const kNilText[] = "------------------------------------"; // 36 hyphens
}

namespace oak
{
	uuid_t::uuid_t ()
	{
		uuid_clear(data);
	}

	uuid_t::uuid_t (std::string const& str)
	{
		uuid_clear(data);
		if(str == kNilText)
			return;
		if(str.size() != 36 || uuid_parse(str.c_str(), data) != 0)
		{
			fprintf(stderr, "uuid_t: error parsing ‘%s’\n", str.substr(0, 256).c_str());
			// A malformed text is logged and leaves nil, so callers detect it through operator
			// bool.
			uuid_clear(data);
		}
	}

	uuid_t::uuid_t (char const* str) : uuid_t(std::string(str ? str : ""))
	{
	}

	uuid_t& uuid_t::generate ()
	{
		uuid_generate(data);
		return *this;
	}

	bool uuid_t::is_valid (std::string const& str)
	{
		::uuid_t tmp;
		return str == kNilText || (str.size() == 36 && uuid_parse(str.c_str(), tmp) == 0);
	}

	bool uuid_t::operator< (uuid_t const& rhs) const  { return uuid_compare(data, rhs.data) < 0; }
	bool uuid_t::operator== (uuid_t const& rhs) const { return uuid_compare(data, rhs.data) == 0; }
	uuid_t::operator bool () const                    { return uuid_is_null(data) == 0; }

	std::string uuid_t::to_s () const
	{
		if(uuid_is_null(data))
			return kNilText;
		// 36 characters and the terminating null.
		char buf[37];
		uuid_unparse_upper(data, buf);
		return buf;
	}

} /* oak */
