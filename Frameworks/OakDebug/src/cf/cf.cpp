/*
 * Converts strings to UTF-8, testing for a missing one first so that an empty string stays empty
 * instead of becoming no_string. The UTF-16 overload decodes code points and has append_utf8
 * encode each.
 */
#include "cf.h"

namespace
{
	// Expects a code point up to 0x10FFFF. U+20AC takes the three-byte branch and becomes E2 82
	// AC.
	void append_utf8 (std::string& dst, char32_t ch)
	{
		if(ch < 0x80)
		{
			dst += static_cast<char>(ch);
		}
		else if(ch < 0x800)
		{
			dst += static_cast<char>(0xC0 | (ch >> 6));
			dst += static_cast<char>(0x80 | (ch & 0x3F));
		}
		else if(ch < 0x10000)
		{
			dst += static_cast<char>(0xE0 | (ch >> 12));
			dst += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
			dst += static_cast<char>(0x80 | (ch & 0x3F));
		}
		else
		{
			dst += static_cast<char>(0xF0 | (ch >> 18));
			dst += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
			dst += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
			dst += static_cast<char>(0x80 | (ch & 0x3F));
		}
	}
}

namespace cf
{
	std::string to_string (char const* utf8)
	{
		return utf8 ? std::string(utf8) : std::string(no_string);
	}

	std::string to_string (std::optional<std::string> const& str)
	{
		return str ? *str : std::string(no_string);
	}

	std::string to_string (std::u16string const* utf16)
	{
		if(!utf16)
			return no_string;

		std::string res;
		res.reserve(utf16->size());
		for(size_t i = 0; i < utf16->size(); ++i)
		{
			char32_t ch = (*utf16)[i];
			// A valid pair is joined and ++i consumes its second half: D83D DE00 gives 0x10000 +
			// 0xF400 + 0x200 = 0x1F600.
			if(ch >= 0xD800 && ch <= 0xDBFF && i + 1 < utf16->size() && (*utf16)[i+1] >= 0xDC00 && (*utf16)[i+1] <= 0xDFFF)
				ch = 0x10000 + ((ch - 0xD800) << 10) + ((*utf16)[++i] - 0xDC00);
			else if(ch >= 0xD800 && ch <= 0xDFFF)
				ch = 0xFFFD;
			append_utf8(res, ch);
		}
		return res;
	}

} /* cf */
