#include "start_bytes.h"
#include <oniguruma.h>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace
{
	// A set of the 256 byte values and the end of the text.
	struct set_t
	{
		uint64_t w[4] = { 0, 0, 0, 0 };
		bool end = false;

		static set_t bytes ()           { set_t res; for(auto& word : res.w) word = ~uint64_t(0); return res; }
		static set_t everything ()      { set_t res = bytes(); res.end = true; return res; }

		void add (unsigned byte)        { w[byte >> 6] |= uint64_t(1) << (byte & 63); }
		bool is_empty () const          { return !(w[0] | w[1] | w[2] | w[3]) && !end; }
		// The byte when the set holds exactly one byte (and not the end), else -1.
		int single () const
		{
			if(end || __builtin_popcountll(w[0]) + __builtin_popcountll(w[1]) + __builtin_popcountll(w[2]) + __builtin_popcountll(w[3]) != 1)
				return -1;
			for(unsigned i = 0; i < 4; ++i)
			{
				if(w[i])
					return 64 * i + __builtin_ctzll(w[i]);
			}
			return -1;
		}
		bool has (unsigned byte) const  { return (w[byte >> 6] >> (byte & 63)) & 1; }
		void add_range (unsigned first, unsigned last)
		{
			for(unsigned byte = first; byte <= last && byte < 256; )
			{
				if((byte & 63) == 0 && byte + 63 <= last)
				{
					w[byte >> 6] = ~uint64_t(0);
					byte += 64;
				}
				else
				{
					add(byte++);
				}
			}
		}
		// Every byte of a multi-byte character (lead and continuation bytes).
		void add_high ()                { w[2] = w[3] = ~uint64_t(0); }

		set_t& operator|= (set_t const& rhs)
		{
			for(size_t i = 0; i < 4; ++i)
				w[i] |= rhs.w[i];
			end = end || rhs.end;
			return *this;
		}

		set_t operator& (set_t const& rhs) const
		{
			set_t res;
			for(size_t i = 0; i < 4; ++i)
				res.w[i] = w[i] & rhs.w[i];
			res.end = end && rhs.end;
			return res;
		}
	};

	// What a piece of a pattern can match at a position: `nonempty` holds
	// the bytes at that position when it matches at least one character
	// there, `empty` the bytes (and the end) at that position when it
	// matches nothing there. An empty `empty` set: it never matches empty.
	// `line_start`: it matches only at the start of a line. `required`:
	// bytes that each stand somewhere from that position to the end of the
	// text whenever it matches, `pairs` likewise pairs of adjacent bytes
	// (first << 8 | second, sorted). `single`: the piece is one ASCII byte,
	// unquantified (-1 otherwise).
	struct sets_t
	{
		set_t nonempty, empty;
		bool line_start = false;
		set_t required;
		std::vector<uint16_t> pairs;
		int single = -1;
		bool word_boundary = false; // the piece is ‘\b’
		// ASCII bytes after which it does not match (a negative look-behind
		// of one character class before anything it consumes).
		set_t not_after;

		static sets_t consuming (set_t const& bytes) { return make(bytes, set_t()); }
		static sets_t zero_width ()                  { return make(set_t(), set_t::everything()); }
		static sets_t unknown ()                     { return make(set_t::bytes(), set_t::everything()); }

		static sets_t make (set_t const& nonempty, set_t const& empty)
		{
			sets_t res;
			res.nonempty = nonempty;
			res.empty = empty;
			return res;
		}

		// The alternative of this and `rhs`.
		sets_t& operator|= (sets_t const& rhs)
		{
			nonempty |= rhs.nonempty;
			empty    |= rhs.empty;
			line_start = line_start && rhs.line_start;
			required = required & rhs.required;
			std::vector<uint16_t> common;
			std::set_intersection(pairs.begin(), pairs.end(), rhs.pairs.begin(), rhs.pairs.end(), std::back_inserter(common));
			pairs.swap(common);
			single = -1;
			not_after = not_after & rhs.not_after;
			return *this;
		}
	};

	bool is_digit (char ch)  { return '0' <= ch && ch <= '9'; }
	bool is_alpha (char ch)  { return ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z'); }
	int hex_value (char ch)  { return is_digit(ch) ? ch - '0' : ('a' <= ch && ch <= 'f') ? ch - 'a' + 10 : ('A' <= ch && ch <= 'F') ? ch - 'A' + 10 : -1; }

	// The byte length of a UTF-8 character by its first byte.
	size_t char_length (unsigned char ch) { return ch < 0xC0 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4; }

	set_t make_ascii_word_bytes ()
	{
		set_t res;
		res.add_range('0', '9');
		res.add_range('A', 'Z');
		res.add_range('a', 'z');
		res.add('_');
		return res;
	}

	set_t make_word_bytes ()
	{
		set_t res = make_ascii_word_bytes();
		res.add_high(); // letters and digits of other scripts
		return res;
	}

	set_t make_digit_bytes ()
	{
		set_t res;
		res.add_range('0', '9');
		res.add_high(); // decimal digits of other scripts
		return res;
	}

	set_t make_space_bytes ()
	{
		set_t res;
		res.add_range('\t', '\r');
		res.add(' ');
		res.add_high(); // U+0085, U+00A0 and the other Unicode spaces
		return res;
	}

	set_t make_hex_bytes ()
	{
		set_t res;
		res.add_range('0', '9');
		res.add_range('A', 'F');
		res.add_range('a', 'f');
		return res;
	}

	set_t const& word_bytes ()  { static set_t const res = make_word_bytes(); return res; }
	set_t const& ascii_word_bytes () { static set_t const res = make_ascii_word_bytes(); return res; }
	set_t const& digit_bytes () { static set_t const res = make_digit_bytes(); return res; }
	set_t const& space_bytes () { static set_t const res = make_space_bytes(); return res; }
	set_t const& hex_bytes ()   { static set_t const res = make_hex_bytes(); return res; }

	// A character (code point) as bytes that can begin it in the text: an
	// ASCII character is its byte (both letter cases under ignore-case, and
	// then every multi-byte character too, which Unicode may fold to it);
	// anything else is every multi-byte character, or under ignore-case
	// every byte (it may fold to ASCII).
	void add_char (set_t& set, uint32_t ch, bool ignoreCase)
	{
		if(ch >= 0x80)
		{
			if(ignoreCase)
			{
				bool const end = set.end;
				set = set_t::bytes();
				set.end = end;
			}
			else
				set.add_high();
			return;
		}
		set.add(ch);
		if(ignoreCase && is_alpha(ch))
		{
			set.add(ch ^ 0x20);
			set.add_high();
		}
	}

	struct analyzer_t
	{
		analyzer_t (std::string const& text) : p(text.data()), end(text.data() + text.size()) { }

		// The whole pattern; false when it was not understood.
		bool analyze (bool ignoreCase, sets_t& res)
		{
			res = alternation(ignoreCase);
			return !failed && p == end;
		}

		bool anchor = false; // ‘\G’ was seen

	private:
		char const* p;
		char const* end;
		bool failed = false;

		sets_t fail ()
		{
			failed = true;
			p = end;
			return sets_t::unknown();
		}

		bool at (char ch) const { return p != end && *p == ch; }

		// Alternatives up to a ‘)’ or the end. An option switched on without
		// a group (‘(?i)’) holds to the end of the enclosing group, through
		// later alternatives.
		sets_t alternation (bool ignoreCase)
		{
			sets_t res = sequence(ignoreCase);
			while(!failed && at('|'))
			{
				++p;
				res |= sequence(ignoreCase);
			}
			return res;
		}

		sets_t sequence (bool& ignoreCase)
		{
			sets_t res = sets_t::zero_width(); // the empty sequence matches empty anywhere
			bool zeroWidth = true;             // no item so far matches a character
			int previous = -1;                 // the item before was this one byte
			bool boundaryFirst = false;        // a ‘\b’ before anything that consumes
			while(!failed && p != end && *p != '|' && *p != ')')
			{
				sets_t item = atom(ignoreCase);
				quantifiers(item);
				if(zeroWidth && item.word_boundary)
					boundaryFirst = true;
				// Two single bytes in a row stand side by side in the text.
				if(previous != -1 && item.single != -1)
					add_pair(res.pairs, uint16_t(previous << 8 | item.single));
				previous = item.single;
				for(uint16_t pair : item.pairs)
					add_pair(res.pairs, pair);
				// A match of the sequence begins with a non-empty match of
				// this item only where every item before it can match empty.
				res.nonempty |= res.empty & item.nonempty;
				res.empty = res.empty & item.empty;
				// Every later item matches at or after the sequence's start.
				res.required |= item.required;
				if(zeroWidth && item.line_start)
					res.line_start = true;
				if(zeroWidth)
					res.not_after |= item.not_after;
				zeroWidth = zeroWidth && item.nonempty.is_empty();
			}
			// A word boundary first, and every match begins with an ASCII
			// word character: no match begins after one. (A character of
			// several bytes may or may not be a word character.)
			set_t const& word = ascii_word_bytes();
			set_t const inside = res.nonempty & word;
			if(!failed && boundaryFirst && res.empty.is_empty() && !res.nonempty.is_empty() && !res.nonempty.end && memcmp(inside.w, res.nonempty.w, sizeof(inside.w)) == 0)
				res.not_after |= word;
			return failed ? sets_t::unknown() : res;
		}

		static void add_pair (std::vector<uint16_t>& pairs, uint16_t pair)
		{
			auto it = std::lower_bound(pairs.begin(), pairs.end(), pair);
			if(it == pairs.end() || *it != pair)
				pairs.insert(it, pair);
		}

		// Reads the quantifiers after an item: one that allows no repetition
		// lets the item match empty anywhere; ‘+’ and counts of at least one
		// keep its sets (a possessive or lazy mark is a further quantifier of
		// the same kind).
		void quantifiers (sets_t& item)
		{
			while(!failed && p != end)
			{
				if(*p == '*' || *p == '?')
				{
					++p;
					item = optional(item);
				}
				else if(*p == '+')
				{
					++p;
					item.single = -1;
				}
				else if(*p == '{')
				{
					char const* q = p + 1;
					char const* lowFirst = q;
					while(q != end && is_digit(*q))
						++q;
					char const* lowLast = q;
					bool const comma = q != end && *q == ',';
					char const* highFirst = comma ? ++q : q;
					while(q != end && is_digit(*q))
						++q;
					char const* highLast = q;
					bool const closed = q != end && *q == '}';
					bool const hasLow = lowFirst != lowLast, hasHigh = highFirst != highLast;
					if(!closed || !(hasLow || (comma && hasHigh)))
						return; // a literal ‘{’
					if(lowLast - lowFirst > 6 || highLast - highFirst > 6)
						return (void)fail();
					long const low = hasLow ? strtol(std::string(lowFirst, lowLast).c_str(), nullptr, 10) : 0;
					long const high = hasHigh ? strtol(std::string(highFirst, highLast).c_str(), nullptr, 10) : low;
					p = q + 1;
					item.single = -1;
					if(low == 0 || (comma && hasHigh && high == 0))
						item = optional(item); // also a reversed count: the smaller is the least
				}
				else
				{
					return;
				}
			}
		}

		// An item that may also be left out.
		static sets_t optional (sets_t const& item)
		{
			return sets_t::make(item.nonempty, set_t::everything());
		}

		// One character (or a class): its bytes, required when it is one byte.
		static sets_t character (set_t const& bytes)
		{
			sets_t res = sets_t::consuming(bytes);
			int const byte = bytes.single();
			if(byte != -1)
				res.required.add(byte);
			if(byte != -1 && byte < 0x80)
				res.single = byte;
			return res;
		}

		sets_t atom (bool& ignoreCase)
		{
			unsigned char const ch = *p;
			switch(ch)
			{
				case '(':  return group(ignoreCase);
				case '[':  { ++p; set_t res = char_class(ignoreCase); return failed ? sets_t::unknown() : character(res); }
				case '.':  ++p; return sets_t::consuming(set_t::bytes());
				case '^':  { ++p; sets_t res = sets_t::zero_width(); res.line_start = true; return res; }
				case '$':  ++p; return sets_t::zero_width();
				case '\\': return escape(ignoreCase);
				case '*':
				case '+':
				case '?':  return fail(); // nothing to repeat: the engine refuses it
			}

			set_t res;
			add_char(res, ch, ignoreCase);
			size_t const length = char_length(ch);
			if(size_t(end - p) < length)
				return fail();
			p += length;
			return character(res);
		}

		// After ‘(’: a group of any kind.
		sets_t group (bool& ignoreCase)
		{
			++p;
			if(!at('?'))
				return group_body(ignoreCase); // a capture group
			++p;
			if(p == end)
				return fail();

			switch(*p)
			{
				case ':':
				case '>':
					++p;
					return group_body(ignoreCase);

				case '=':
				{
					// A look-ahead: a match begins where its content matches,
					// and what the content requires follows.
					++p;
					sets_t const content = group_body(ignoreCase);
					sets_t res = sets_t::zero_width();
					res.empty = content.nonempty;
					res.empty |= content.empty;
					res.required = content.required;
					res.pairs = content.pairs;
					return res;
				}

				case '!':
					++p;
					group_body(ignoreCase);
					return sets_t::zero_width();

				case '<':
				{
					++p;
					if(at('=') || at('!'))
					{
						bool const negative = at('!');
						char const* const body = ++p;
						group_body(ignoreCase); // a look-behind reads before the position
						sets_t res = sets_t::zero_width();
						set_t members;
						if(!failed && exact_ascii_char(body, p - 1, ignoreCase, members))
						{
							if(negative)
							{
								res.not_after = members;
							}
							else
							{
								// A positive one rules out the ASCII bytes
								// outside the class.
								for(unsigned byte = 0; byte < 128; ++byte)
								{
									if(!members.has(byte))
										res.not_after.add(byte);
								}
							}
						}
						return res;
					}
					while(p != end && *p != '>' && *p != ')')
						++p;
					if(!at('>'))
						return fail();
					++p;
					return group_body(ignoreCase); // a named group
				}

				case '\'':
				{
					++p;
					while(p != end && *p != '\'' && *p != ')')
						++p;
					if(!at('\''))
						return fail();
					++p;
					return group_body(ignoreCase);
				}

				case '#':
				{
					while(p != end && *p != ')')
						++p;
					if(!at(')'))
						return fail();
					++p;
					return sets_t::zero_width();
				}
			}

			// Options: ‘(?i-m)’ for the rest of the group or ‘(?i-m:…)’ for
			// its own content. Only i, m and x are known; x (spaces and
			// comments in the text) is not followed.
			bool on = true, caseOn = false, caseOff = false;
			for(; p != end && *p != ':' && *p != ')'; ++p)
			{
				switch(*p)
				{
					case '-': on = false;                              break;
					case 'i': (on ? caseOn : caseOff) = true;          break;
					case 'm':                                          break;
					default:  return fail();
				}
			}
			if(p == end)
				return fail();

			bool const scoped = *p == ':';
			++p;
			if(!scoped)
			{
				// Switched off for the rest of the group, ignore-case is kept
				// on here: a larger set is still right.
				if(caseOn)
					ignoreCase = true;
				return sets_t::zero_width();
			}

			bool inner = caseOn ? true : caseOff ? false : ignoreCase;
			return group_body(inner);
		}

		sets_t group_body (bool ignoreCase)
		{
			sets_t res = alternation(ignoreCase);
			if(failed || !at(')'))
				return fail();
			++p;
			return res;
		}

		// Whether [b, e) is one character item (a literal, ‘\w’, ‘\d’, ‘\s’,
		// ‘\h’ or a plain class of those, ASCII ranges and POSIX classes of
		// letters, digits and spaces) whose ASCII members `res` then holds
		// exactly; false for anything else.
		static bool exact_ascii_char (char const* b, char const* e, bool ignoreCase, set_t& res)
		{
			auto add = [&](unsigned first, unsigned last){
				for(unsigned ch = first; ch <= last; ++ch)
				{
					res.add(ch);
					if(ignoreCase && is_alpha(ch))
						res.add(ch ^ 0x20);
				}
			};
			// One escape at p (after the ‘\’): its members added; false when not known.
			auto escape = [&](char const*& p) -> bool {
				if(p == e)
					return false;
				char const ch = *p++;
				switch(ch)
				{
					case 'w': add('0', '9'); add('A', 'Z'); add('a', 'z'); add('_', '_'); return true;
					case 'd': add('0', '9'); return true;
					case 's': add('\t', '\r'); add(' ', ' '); return true;
					case 'h': add('0', '9'); add('A', 'F'); add('a', 'f'); return true;
				}
				if(static_cast<unsigned char>(ch) < 0x80 && !is_alpha(ch) && !is_digit(ch))
				{
					add(static_cast<unsigned char>(ch), static_cast<unsigned char>(ch));
					return true;
				}
				return false;
			};

			if(b == e)
				return false;
			char const* p = b;
			if(*p == '\\')
			{
				++p;
				return escape(p) && p == e;
			}
			if(*p != '[')
			{
				unsigned char const ch = *p;
				if(ch >= 0x80 || e - p != 1 || strchr(".^$|()[]{}*+?\\", ch))
					return false;
				add(ch, ch);
				return true;
			}

			++p;
			if(p == e || *p == '^' || *p == ']')
				return false;
			while(p != e && *p != ']')
			{
				if(*p == '\\')
				{
					++p;
					if(!escape(p))
						return false;
				}
				else if(*p == '[')
				{
					static char const* const kPosix[][2] = { { "[:alnum:]", "09AZaz" }, { "[:alpha:]", "AZaz" }, { "[:digit:]", "09" }, { "[:upper:]", "AZ" }, { "[:lower:]", "az" }, { "[:xdigit:]", "09AFaf" }, { "[:word:]", "09AZaz__" } };
					bool known = false;
					for(auto const& posix : kPosix)
					{
						size_t const length = strlen(posix[0]);
						if(size_t(e - p) >= length && strncmp(p, posix[0], length) == 0)
						{
							for(char const* range = posix[1]; *range; range += 2)
								add(static_cast<unsigned char>(range[0]), static_cast<unsigned char>(range[1]));
							p += length;
							known = true;
							break;
						}
					}
					if(!known)
						return false;
				}
				else
				{
					unsigned char const low = *p++;
					if(low >= 0x80 || low == '&')
						return false;
					unsigned char high = low;
					if(p != e && *p == '-' && p + 1 != e && p[1] != ']')
					{
						high = p[1];
						if(high >= 0x80 || high < low || high == '\\' || high == '[')
							return false;
						p += 2;
					}
					add(low, high);
				}
			}
			return p != e && *p == ']' && p + 1 == e;
		}

		// After ‘\’, outside a class.
		sets_t escape (bool ignoreCase)
		{
			++p;
			if(p == end)
				return fail();
			unsigned char const ch = *p++;
			switch(ch)
			{
				case 'b':
				{
					sets_t res = sets_t::zero_width();
					res.word_boundary = true;
					return res;
				}
				case 'B': case 'A': case 'z': case 'Z':
					return sets_t::zero_width();
				case 'G':
					anchor = true;
					return sets_t::zero_width();

				case 'w': return sets_t::consuming(word_bytes());
				case 'd': return sets_t::consuming(digit_bytes());
				case 's': return sets_t::consuming(space_bytes());
				case 'h': return sets_t::consuming(hex_bytes());
				case 'W': case 'D': case 'S': case 'H':
					return sets_t::consuming(set_t::bytes());

				case 'k': case 'g':
					// A back-reference or a call: ‘\k<name>’, ‘\g'name'’, …
					if(p != end && (*p == '<' || *p == '\''))
					{
						char const close = *p == '<' ? '>' : '\'';
						while(p != end && *p != close)
							++p;
						if(p == end)
							return fail();
						++p;
					}
					return sets_t::unknown();

				case 'p': case 'P':
					if(!at('{'))
						return fail();
					while(p != end && *p != '}')
						++p;
					if(p == end)
						return fail();
					++p;
					return sets_t::unknown();
			}

			if(is_digit(ch))
			{
				// A back-reference or an octal character.
				while(p != end && is_digit(*p))
					++p;
				return sets_t::unknown();
			}

			uint32_t value;
			--p;
			if(!char_escape(value))
				return fail();
			set_t res;
			add_char(res, value, ignoreCase);
			return character(res);
		}

		// At the character after ‘\’: an escape that stands for one
		// character, read into `value`; false for any other.
		bool char_escape (uint32_t& value)
		{
			unsigned char const ch = *p++;
			switch(ch)
			{
				case 't': value = '\t';   return true;
				case 'n': value = '\n';   return true;
				case 'r': value = '\r';   return true;
				case 'f': value = '\f';   return true;
				case 'v': value = '\v';   return true;
				case 'a': value = '\a';   return true;
				case 'e': value = '\x1B'; return true;
				case 'x': // ‘\xHH’ or ‘\x{H…}’
				case 'u': // ‘\uHHHH’ only: another ‘\u’ is not this escape
				case 'o': // ‘\o{O…}’
				{
					bool const brace = ch != 'u' && at('{');
					if(ch == 'o' && !brace)
						return false;
					if(brace)
						++p;
					size_t const most = brace ? 8 : ch == 'u' ? 4 : 2;
					int const base = ch == 'o' ? 8 : 16;
					value = 0;
					size_t n = 0;
					for(; n < most && p != end; ++n, ++p)
					{
						int const digit = hex_value(*p);
						if(digit < 0 || digit >= base)
							break;
						value = value * base + digit;
					}
					if(n == 0 || (ch == 'u' && !brace && n != 4))
						return false;
					if(brace)
					{
						if(!at('}'))
							return false;
						++p;
					}
					return true;
				}
			}

			if(ch >= 0x80)
			{
				size_t const length = char_length(ch);
				if(size_t(end - p) < length - 1)
					return false;
				p += length - 1;
				value = 0x80; // some character past ASCII
				return true;
			}

			// Escaped punctuation stands for itself; an escaped letter or
			// digit is not one of these.
			if(is_alpha(ch) || is_digit(ch))
				return false;
			value = ch;
			return true;
		}

		// After ‘[’ (of a class or of a class nested in one): the bytes that
		// can begin a character of the class. The members of nested classes
		// and of intersections are added, which can only make the set larger.
		set_t char_class (bool ignoreCase)
		{
			set_t res;
			bool const negated = at('^');
			if(negated)
				++p;

			bool nonAscii = false; // a member past ASCII, which ignore-case may fold to ASCII
			bool first = true;
			while(p != end && !(*p == ']' && !first))
			{
				first = false;
				if(*p == '[')
				{
					if(p + 1 != end && p[1] == ':')
					{
						char const* close = p + 2;
						while(close != end && (is_alpha(*close) || *close == '^'))
							++close;
						if(end - close < 2 || close[0] != ':' || close[1] != ']')
							return fail(), set_t();
						p = close + 2;
						res = set_t::bytes();
						continue;
					}
					++p;
					set_t const inner = char_class(ignoreCase);
					if(failed)
						return set_t();
					res |= inner;
					continue;
				}
				if(*p == '&' && p + 1 != end && p[1] == '&')
				{
					p += 2;
					continue;
				}

				uint32_t low;
				if(!class_char(low, res))
				{
					if(failed)
						return set_t();
					if(at('-') && p + 1 != end && p[1] != ']')
						return fail(), set_t(); // a range from a class: refused or unclear
					continue;
				}

				uint32_t high = low;
				if(at('-') && p + 1 != end && p[1] != ']')
				{
					++p;
					set_t ignored;
					if(*p == '[' || !class_char(high, ignored) || high < low)
						return fail(), set_t();
					if(at('-') && p + 1 != end && p[1] != ']')
						return fail(), set_t(); // ‘a-b-c’
				}

				if(high >= 0x80)
					nonAscii = true;
				if(low < 0x80 && !ignoreCase)
				{
					res.add_range(low, std::min<uint32_t>(high, 0x7F));
				}
				else if(low < 0x80)
				{
					for(uint32_t ch = low; ch <= high && ch < 0x80; ++ch)
						add_char(res, ch, ignoreCase);
				}
				if(high >= 0x80)
					res.add_high();
			}
			if(p == end)
				return fail(), set_t();
			++p; // ‘]’

			if(negated || (ignoreCase && nonAscii))
				return set_t::bytes();
			res.end = false;
			return res;
		}

		// One member of a class at `p`: a character, read into `value`
		// (true), or a class escape, whose bytes are added to `set` (false).
		bool class_char (uint32_t& value, set_t& set)
		{
			unsigned char const ch = *p;
			if(ch != '\\')
			{
				size_t const length = char_length(ch);
				if(size_t(end - p) < length)
					return fail(), false;
				p += length;
				value = ch < 0x80 ? ch : 0x80;
				return true;
			}

			++p;
			if(p == end)
				return fail(), false;
			switch(*p)
			{
				case 'w': ++p; set |= word_bytes();  return false;
				case 'd': ++p; set |= digit_bytes(); return false;
				case 's': ++p; set |= space_bytes(); return false;
				case 'h': ++p; set |= hex_bytes();   return false;
				case 'W': case 'D': case 'S': case 'H':
					++p;
					set = set_t::bytes();
					return false;
				case 'p': case 'P':
					++p;
					if(!at('{'))
						return fail(), false;
					while(p != end && *p != '}')
						++p;
					if(p == end)
						return fail(), false;
					++p;
					set = set_t::bytes();
					return false;
				case 'b':
					++p;
					value = '\b';
					return true;
			}

			if(is_digit(*p))
			{
				// An octal character: up to three digits.
				value = 0;
				for(size_t n = 0; n < 3 && p != end && '0' <= *p && *p <= '7'; ++n, ++p)
					value = value * 8 + (*p - '0');
				if(is_digit(*p))
					return fail(), false;
				return true;
			}

			if(!char_escape(value))
				return fail(), false;
			return true;
		}
	};
}

namespace regexp
{
	start_bytes_t::start_bytes_t () : bits{ ~uint64_t(0), ~uint64_t(0), ~uint64_t(0), ~uint64_t(0) }, at_end(true), uses_anchor(true)
	{
	}

	start_bytes_t::start_bytes_t (std::string const& pattern, int options) : start_bytes_t()
	{
		if(options & ONIG_OPTION_EXTEND)
			return; // spaces and comments in the text: not followed

		analyzer_t analyzer(pattern);
		sets_t sets;
		if(!analyzer.analyze(options & ONIG_OPTION_IGNORECASE, sets))
			return;

		set_t res = sets.nonempty;
		res |= sets.empty;
		memcpy(bits, res.w, sizeof(bits));
		at_end      = res.end;
		uses_anchor = analyzer.anchor;
		line_start  = sets.line_start;
		not_after[0] = sets.not_after.w[0];
		not_after[1] = sets.not_after.w[1];

		// The required bytes least likely to be common in text: punctuation
		// first, then capitals, digits, lower case letters.
		auto rank = [](unsigned byte){ return is_alpha(byte) ? (byte >= 'a' ? 3 : 1) : is_digit(byte) ? 2 : byte == ' ' ? 4 : 0; };
		for(int wanted = 0; wanted <= 4 && required_count < sizeof(required); ++wanted)
		{
			for(unsigned byte = 0; byte < 128 && required_count < sizeof(required); ++byte)
			{
				if(sets.required.has(byte) && rank(byte) == wanted)
					required[required_count++] = byte;
			}
		}

		// One required pair, of the rarest-looking bytes.
		int best = 100;
		for(uint16_t pair : sets.pairs)
		{
			int const score = rank(pair >> 8) + rank(pair & 0xFF);
			if(score < best)
			{
				best = score;
				required_pair[0] = pair >> 8;
				required_pair[1] = pair & 0xFF;
				has_required_pair = true;
			}
		}
	}

} /* regexp */
