/*
 * Converts case by a round trip through ICU's UTF-16 string, after checking the bytes, because
 * fromUTF8 would replace malformed ones with U+FFFD.
 */
#include "text_case.h"
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace
{
	bool is_valid_utf8 (std::string const& str)
	{
		int32_t const length = static_cast<int32_t>(str.size());
		// A size beyond int32_t does not survive the cast; such text counts as invalid and comes
		// back unchanged.
		if(static_cast<size_t>(length) != str.size())
			return false;
		for(int32_t i = 0; i < length; )
		{
			UChar32 ch;
			U8_NEXT(str.data(), i, length, ch);
			// U8_NEXT advances i itself and sets ch negative for an ill-formed sequence.
			if(ch < 0)
				return false;
		}
		return true;
	}

	template <typename F>
	std::string convert (std::string const& str, F f)
	{
		if(str.empty() || !is_valid_utf8(str))
			return str;
		icu::UnicodeString text = icu::UnicodeString::fromUTF8(str);
		f(text);
		std::string res;
		text.toUTF8String(res);
		return res;
	}
}

namespace text
{
	std::string uppercase (std::string const& str)
	{
		return convert(str, [](icu::UnicodeString& text){ text.toUpper(icu::Locale::getRoot()); });
	}

	std::string lowercase (std::string const& str)
	{
		return convert(str, [](icu::UnicodeString& text){ text.toLower(icu::Locale::getRoot()); });
	}

} /* text */
