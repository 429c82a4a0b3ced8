#ifndef OAK_UUID_H
#define OAK_UUID_H

// oak::uuid_t: the 16-byte identity of bundle items. A value type, nil (all
// zero) by default. Parsing a bad text writes one error line to the standard
// error stream and gives the nil UUID.

#include <cstdint>
#include <string>

namespace oak
{
	struct uuid_t
	{
		uuid_t ();
		uuid_t (char const* str);
		uuid_t (std::string const& str);

		// Replaces this value by a new random UUID.
		uuid_t& generate ();

		// Whether the text parses (the nil text of 36 hyphens included); writes nothing.
		static bool is_valid (std::string const& str);

		bool operator< (uuid_t const& rhs) const;
		bool operator== (uuid_t const& rhs) const;
		bool operator!= (uuid_t const& rhs) const { return !(*this == rhs); }
		explicit operator bool () const; // not nil

		// The 36-character text with hyphens; the nil UUID gives 36 hyphens.
		std::string to_s () const;
		operator std::string () const { return to_s(); }

		uint8_t const* bytes () const { return data; }

	private:
		uint8_t data[16];
	};

} /* oak */

#endif /* end of include guard: OAK_UUID_H */
