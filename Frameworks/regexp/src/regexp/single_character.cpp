#include "single_character.h"
#include <oniguruma.h>
#include <cstring>

namespace regexp
{
	namespace
	{
		// An escape of one character: a class (space, digit, word and hex
		// digit, and their complements), a control character, or a
		// punctuation character standing for itself.
		bool one_character_escape (unsigned char ch)
		{
			if(ch >= 0x80)
				return false;
			if(('0' <= ch && ch <= '9') || ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z'))
				return strchr("sSdDwWhHtnrfvea", ch) != nullptr;
			return ch >= 0x20 && ch != 0x7F;
		}

		// A printable ASCII character other than those that start or end a
		// construct.
		bool plain_character (unsigned char ch, char const* special)
		{
			return 0x20 <= ch && ch < 0x7F && strchr(special, ch) == nullptr;
		}
	}

	bool single_character_form (std::string const& pattern, int options)
	{
		if(options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_EXTEND))
			return false;

		size_t const n = pattern.size();
		if(n == 1)
			return plain_character(pattern[0], "\\^$.|?*+()[{");
		if(n == 2 && pattern[0] == '\\')
			return one_character_escape(pattern[1]);
		if(n < 3 || pattern[0] != '[' || pattern[n-1] != ']')
			return false;

		// One bracket class: "[", an optional "^", a "]" standing for itself
		// right after them, then plain characters, ranges and escapes up to
		// the closing "]", which ends the pattern.
		size_t i = 1;
		if(pattern[i] == '^')
			++i;
		if(i < n - 1 && pattern[i] == ']')
			++i;
		for(; i < n - 1; ++i)
		{
			unsigned char const ch = pattern[i];
			if(ch == '\\')
			{
				if(++i == n - 1 || !one_character_escape(pattern[i]))
					return false;
			}
			else if(ch == '&' && pattern[i+1] == '&')
			{
				return false;
			}
			else if(!plain_character(ch, "[]"))
			{
				return false;
			}
		}
		return i == n - 1;
	}

} /* regexp */
