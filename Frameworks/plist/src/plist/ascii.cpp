/*
 * Turns old-style property-list text into value trees and back. read_ascii runs a reader_t whose
 * parse functions share one cursor: parse_element skips blanks and tries the known forms at that
 * spot, and dictionaries and arrays call it again for their contents. A form that fails may leave
 * the cursor displaced, because parse_element puts it back. In the other direction writer_t::write
 * picks the text by the kind of value and recurses with an indentation level, while is_simple
 * decides between compact and multi-line layout. Strings are quoted by looking at their code
 * points, so ICU's character data influences the output.
 */
#include "ascii.h"
#include <oak/debug.h>
#include <unicode/uchar.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace plist
{
	// ==========
	// = Reader =
	// ==========

	namespace
	{
		// Nesting deeper than this is refused rather than risking the stack.
		constexpr size_t kMaxNesting = 512;

		// Plain range tests give the same answer in every C locale, and a negative char simply
		// matches nothing; isalpha would need a cast to unsigned char first.
		bool is_ascii_alpha (char ch) { return ('a' <= ch && ch <= 'z') || ('A' <= ch && ch <= 'Z'); }
		bool is_ascii_digit (char ch) { return '0' <= ch && ch <= '9'; }

		// Recursive-descent reader over text it does not own, so the buffer must outlive it.
		// `last` is one past the end; reads are guarded by `it != last` or by the distance left.
		struct reader_t
		{
			reader_t (char const* first, char const* last) : it(first), last(last) { }

			char const* it;
			char const* last;
			// Number of parse_element calls now running. Scalars count too: a string inside 511
			// nested arrays is accepted, inside 512 it is refused.
			size_t depth = 0;

			bool at (char ch) const { return it != last && *it == ch; }

			// Skips spaces, tabs, newlines and comments. A slash that starts no
			// comment is consumed and ends the skipping.
			void skip_whitespace ()
			{
				while(it != last)
				{
					char const ch = *it;
					if(ch == ' ' || ch == '\t' || ch == '\n')
					{
						++it;
					}
					else if(ch == '/' && last - it >= 2 && it[1] == '/')
					{
						it += 2;
						while(it != last && *it != '\n')
							++it;
						if(it != last)
							++it;
					}
					else if(ch == '/' && last - it >= 2 && it[1] == '*')
					{
						it += 2;
						while(it != last)
						{
							if(*it == '*' && last - it >= 2)
							{
								bool const closes = it[1] == '/';
								it += 2;
								if(closes)
									break;
							}
							else
							{
								++it;
							}
						}
					}
					else
					{
						if(ch == '/')
							++it;
						return;
					}
				}
			}

			bool parse_string (value_t& res)
			{
				if(at('"'))
				{
					std::string str;
					for(++it; it != last && *it != '"'; )
					{
						// Only the quote and the backslash can be escaped. A backslash before any
						// other character is kept as text, so \n in the source stays two
						// characters.
						if(*it == '\\' && last - it >= 2 && (it[1] == '"' || it[1] == '\\'))
						{
							str += it[1];
							it += 2;
						}
						else
						{
							str += *it++;
						}
					}
					if(it == last)
						return false;
					++it;
					res = value_t(std::move(str));
					return true;
				}
				else if(at('\''))
				{
					std::string str;
					bool closed = false;
					for(++it; it != last; )
					{
						if(*it != '\'')
						{
							str += *it++;
							continue;
						}
						++it;
						closed = true;
						// Two quotes in a row stand for one, so the character after a quote
						// decides: 'it''s' gives it's, while anything else after a quote ends the
						// string.
						if(!at('\''))
							break;
						str += '\'';
						++it;
					}
					if(!closed)
						return false;
					res = value_t(std::move(str));
					return true;
				}
				else if(it != last && (is_ascii_alpha(*it) || *it == '_'))
				{
					char const* from = it;
					// Digits, '-' and '.' may only follow the first character. That keeps a bare
					// word apart from a number, which starts with a digit or a sign.
					while(it != last && (is_ascii_alpha(*it) || is_ascii_digit(*it) || *it == '_' || *it == '-' || *it == '.'))
						++it;
					res = value_t(std::string(from, it));
					return true;
				}
				return false;
			}

			// Integers in base 0 (decimal, 0x hexadecimal, leading-0 octal). The
			// conversion runs on a bounded copy so it never reads past `last`.
			// Text without a minus sign is read unsigned so that every uint64
			// the writer prints reads back with the same 64 bits.
			bool parse_number (value_t& res)
			{
				if(it == last || !(is_ascii_digit(*it) || *it == '+' || *it == '-'))
					return false;

				// Gathers letters as well, so that the x and the digits of a hexadecimal number
				// come along. The conversion below decides how much of the run counts.
				char const* end = it;
				while(end != last && (is_ascii_alpha(*end) || is_ascii_digit(*end) || *end == '+' || *end == '-'))
					++end;
				std::string const digits(it, end);

				char* stop = nullptr;
				int64_t value;
				// Base 0 lets the prefix choose: 0x1F is 31 and 010 is 8. Numbers beyond 64 bits
				// do not wrap; the C functions clamp them to the end of their range.
				if(digits[0] == '-')
						value = strtoll(digits.c_str(), &stop, 0);
				else	value = static_cast<int64_t>(strtoull(digits.c_str(), &stop, 0));

				// Advances only over what was converted. For 12abc the cursor stops before abc,
				// and the caller finds that where it expects a separator or the end.
				it += stop - digits.c_str();
				// Large unsigned values turn negative in int64_t, so the range test alone is not
				// enough. 18446744073709551615 becomes -1 here, but having no minus sign it is
				// compared again as unsigned and stays uint64. The text -1 becomes int32, and
				// -3000000000 is kept as a uint64 with the same bits.
				if(INT32_MIN <= value && value <= INT32_MAX && (digits[0] == '-' || static_cast<uint64_t>(value) <= INT32_MAX))
						res = value_t(static_cast<int32_t>(value));
				else	res = value_t(static_cast<uint64_t>(value));
				return true;
			}

			bool parse_bool (value_t& res)
			{
				if(last - it >= 5 && strncmp(it, ":true", 5) == 0)
				{
					it += 5;
					res = value_t(true);
					return true;
				}
				else if(last - it >= 6 && strncmp(it, ":false", 6) == 0)
				{
					it += 6;
					res = value_t(false);
					return true;
				}
				return false;
			}

			bool parse_date (value_t& res)
			{
				// The @ and exactly 25 characters, the width of 2012-06-30 14:05:00 +0200, make up
				// these 26.
				if(!at('@') || last - it < 26)
					return false;
				oak::date_t const date(std::string(it + 1, it + 26));
				// The text constructor shows a failed parse only through the value 0.0, so that
				// value is taken as no date.
				if(date.value() == 0.0)
					return false;
				it += 26;
				res = value_t(date);
				return true;
			}

			// Reads entries until one does not parse, steps back to its start and then demands the
			// closing brace. The normal end and a malformed entry take the same path: in { a = 1;
			// } the second round fails at the brace, which then matches, while in { a = 1 } the
			// missing semicolon rewinds to the a, where no brace is found.
			bool parse_dictionary (value_t& res)
			{
				if(!at('{'))
					return false;
				++it;

				dict_t dict;
				while(true)
				{
					char const* entryStart = it;
					value_t key, value;
					std::string keyText;
					if(!parse_element(key) || !convert_to_helper_t<std::string>::convert(key, keyText) || keyText.empty())
					{
						it = entryStart;
						break;
					}

					skip_whitespace();
					if(!at('='))
					{
						it = entryStart;
						break;
					}
					++it;

					if(!parse_element(value))
					{
						it = entryStart;
						break;
					}

					skip_whitespace();
					if(!at(';'))
					{
						it = entryStart;
						break;
					}
					++it;

					dict.emplace(keyText, value); // the first value of a key stays
				}

				skip_whitespace();
				if(!at('}'))
					return false;
				++it;
				res = value_t(std::move(dict));
				return true;
			}

			// A comma may follow the last element. In (1, 2, ) the third round fails, the cursor
			// returns to just behind the comma and the parenthesis matches. In (1 2) the loop ends
			// for want of a comma, and the 2 found in place of the parenthesis fails the array.
			bool parse_array (value_t& res)
			{
				if(!at('('))
					return false;
				++it;

				list_t array;
				while(true)
				{
					char const* elementStart = it;
					value_t element;
					if(!parse_element(element))
					{
						it = elementStart;
						break;
					}
					array.push_back(std::move(element));

					skip_whitespace();
					if(!at(','))
						break;
					++it;
				}

				skip_whitespace();
				if(!at(')'))
					return false;
				++it;
				res = value_t(std::move(array));
				return true;
			}

			// The forms begin with different characters, so at most one gets past its first test
			// and the order of the table does not affect the result. On failure the cursor returns
			// to where it was before the blanks, which lets the container loops stop and look for
			// their closing bracket.
			bool parse_element (value_t& res)
			{
				if(depth == kMaxNesting)
					return false;

				char const* const start = it;
				skip_whitespace();
				char const* const bow = it;

				++depth;
				bool (reader_t::*const forms[])(value_t&) = {
					&reader_t::parse_string, &reader_t::parse_number, &reader_t::parse_bool,
					&reader_t::parse_date, &reader_t::parse_dictionary, &reader_t::parse_array
				};
				for(auto form : forms)
				{
					if((this->*form)(res))
					{
						--depth;
						return true;
					}
					// Undoes what the failed form did to the cursor; an unclosed double-quoted
					// string, for one, leaves it at the end of the text.
					it = bow;
					res = value_t(false);
				}
				--depth;
				it = start;
				return false;
			}
		};
	}

	value_t read_ascii (std::string const& str, bool* success)
	{
		reader_t reader(str.data(), str.data() + str.size());
		value_t res;
		bool ok = reader.parse_element(res);
		if(ok)
		{
			// An element followed by more text is a failure: "1 2" gives bool false, not 1. As
			// :false reads as the same value, only `success` tells the two apart.
			reader.skip_whitespace();
			ok = reader.it == reader.last;
		}
		if(success)
			*success = ok;
		return ok ? res : value_t(false);
	}

	// ==========
	// = Writer =
	// ==========

	namespace
	{
		// One code point of valid UTF-8; invalid text is a broken invariant.
		uint32_t next_code_point (std::string_view str, size_t& mb_length)
		{
			OAK_ASSERT(!str.empty());
			uint8_t const value = str[0];
			// With 0xFE and 0xFF excluded, the length found below is at most 6.
			OAK_ASSERT((value & 0xFE) != 0xFE);
			if(value < 0x80)
			{
				mb_length = 1;
				return value;
			}

			OAK_ASSERT((value & 0xC0) != 0x80);
			mb_length = 2;
			// The leading one bits give the length. For C3 A9 the loop stops at 2, the mask 0x1F
			// leaves 3 of the lead byte, and (3 << 6) | 0x29 is 0xE9.
			while(value & (0x80 >> mb_length))
				++mb_length;
			// Has to precede the loop, since operator[] of a string_view does no range check.
			OAK_ASSERT(str.size() >= mb_length);

			uint32_t res = value & (0x7F >> mb_length);
			for(size_t i = 1; i < mb_length; ++i)
			{
				OAK_ASSERT((str[i] & 0xC0) == 0x80);
				res = (res << 6) | (str[i] & 0x3F);
			}
			return res;
		}

		bool is_non_base (uint32_t cp)
		{
			int8_t const type = u_charType(static_cast<UChar32>(cp));
			return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
		}

		bool is_control (uint32_t cp)
		{
			if(cp < 0x80)
				return iscntrl(static_cast<int>(cp));
			int8_t const type = u_charType(static_cast<UChar32>(cp));
			return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
		}

		bool is_illegal (uint32_t cp)
		{
			// Which code points are unassigned depends on the Unicode data of the ICU in use, so
			// the same text may be escaped with one version and copied with another.
			return cp > 0x10FFFF || u_charType(static_cast<UChar32>(cp)) == U_UNASSIGNED;
		}

		// `bytes` points into the string given to clusters, which must stay alive and unchanged.
		// `first` alone decides whether the cluster is escaped.
		struct cluster_t
		{
			uint32_t first;
			std::string_view bytes;
		};

		// A code point together with the non-spacing marks after it.
		std::vector<cluster_t> clusters (std::string const& str)
		{
			std::vector<cluster_t> res;
			std::string_view const view(str);
			for(size_t i = 0; i < view.size(); )
			{
				size_t len = 0;
				uint32_t const cp = next_code_point(view.substr(i), len);
				// A mark joins the cluster before it by lengthening that view, which works because
				// their bytes are adjacent. The letter e followed by U+0301 is one cluster of
				// three bytes. A mark at the start of the string has nothing to join and begins
				// its own.
				if(res.empty() || !is_non_base(cp))
						res.push_back({ cp, view.substr(i, len) });
				else	res.back().bytes = std::string_view(res.back().bytes.data(), res.back().bytes.size() + len);
				i += len;
			}
			return res;
		}

		std::string hex (char const* format, uint32_t cp)
		{
			// Large enough for \U with eight digits and the NUL. The widths in the formats are
			// minimums, so larger numbers are printed whole.
			char buf[16];
			snprintf(buf, sizeof(buf), format, cp);
			return buf;
		}

		// The escape a cluster needs inside double quotes, or "" for none.
		std::string escape (uint32_t cp)
		{
			switch(cp)
			{
				case 0:    return "\\000";
				case '\t': return "\\t";
				case '\n': return "\\n";
				case '\f': return "\\f";
				case '\r': return "\\r";
				case 27:   return "\\033";
				case '"':  return "\\\"";
				case '\\': return "\\\\";
			}

			// Must come after the switch, because the double quote and the backslash lie in this
			// range too.
			if(0x20 <= cp && cp <= 0x7E)
				return "";
			if(is_control(cp))
				return hex("\\x%02X", cp);
			// ICU gives private-use code points a category of their own, not the unassigned one,
			// so they need explicit ranges: U+E000 gives \UE000 and U+F0000 gives \U0F0000.
			if(0xE000 <= cp && cp <= 0xF8FF)
				return hex("\\U%04X", cp);
			if((0xF0000 <= cp && cp <= 0xFFFFD) || (0x100000 <= cp && cp <= 0x10FFFD))
				return hex("\\U%06X", cp);
			if(is_illegal(cp))
				return hex("\\U%04X", cp);
			return "";
		}

		std::string tabs (size_t level)
		{
			return std::string(level, '\t');
		}

		bool is_digits (std::string const& str)
		{
			if(str.empty())
				return false;
			for(char ch : str)
			{
				if(!is_ascii_digit(ch))
					return false;
			}
			return true;
		}

		// Digit keys are compared by value; any length works (leading zeros
		// are ignored, and equal values fall back to the bytes).
		int compare_digits (std::string const& lhs, std::string const& rhs)
		{
			// Stripping leaves at least one digit, so 000 becomes 0. Without leading zeros the
			// longer text is the larger number (9 before 10), and at equal length byte order is
			// numeric order.
			std::string_view a(lhs), b(rhs);
			while(a.size() > 1 && a[0] == '0') a.remove_prefix(1);
			while(b.size() > 1 && b[0] == '0') b.remove_prefix(1);
			if(a.size() != b.size())
				return a.size() < b.size() ? -1 : 1;
			return a.compare(b);
		}

		// Keeps a reference to the sort list, which must outlive the writer. write_ascii creates
		// and uses the writer within one expression, so even a temporary list lives long enough.
		struct writer_t
		{
			writer_t (int flags, std::vector<std::string> const& keySortOrder) : flags(flags), keySortOrder(keySortOrder) { }

			int flags;
			std::vector<std::string> const& keySortOrder;

			static bool is_container (value_t const& value)
			{
				return value.which() == kArray || value.which() == kDictionary;
			}

			// Chooses the compact layout. ( 1, 2 ) and ( ( 1, 2 ) ) are simple; ( ( 1 ), 2 ) is
			// not, because a container shares the array with another element. A dictionary
			// qualifies with no entry, or with one whose value is simple.
			static bool is_simple (value_t const& value)
			{
				if(list_t const* array = boost::get<list_t>(&value))
				{
					bool hasContainer = false;
					for(auto const& element : *array)
					{
						if(!is_simple(element))
							return false;
						hasContainer = hasContainer || is_container(element);
					}
					return !hasContainer || array->size() == 1;
				}
				else if(dict_t const* dict = boost::get<dict_t>(&value))
				{
					return dict->empty() || (dict->size() == 1 && is_simple(dict->begin()->second));
				}
				return true;
			}

			std::string quote (std::string const& str) const
			{
				std::vector<cluster_t> const parts = clusters(str);

				bool needsEscape = false;
				for(auto const& part : parts)
					needsEscape = needsEscape || !escape(part.first).empty();

				bool const hasSingleQuote = str.find('\'') != std::string::npos;
				// With the flag set, double quotes are still used when they avoid doubling a quote
				// and need no escapes themselves: it's is written "it's". If the text also holds
				// double quotes, as in say "it's", single quotes win and the result is 'say
				// "it''s"'.
				if((flags & kPreferSingleQuotedStrings) && !(hasSingleQuote && !needsEscape))
				{
					std::string res = "'";
					for(char ch : str)
						res += ch == '\'' ? std::string("''") : std::string(1, ch);
					return res + "'";
				}

				std::string res = "\"";
				for(auto const& part : parts)
				{
					std::string const esc = escape(part.first);
					if(esc.empty())
							res.append(part.bytes.data(), part.bytes.size());
					else	res += esc;
				}
				return res + "\"";
			}

			// A digit-only key goes unquoted only when reading it back as a
			// number gives the same text (no leading zero, no overflow).
			std::string key (std::string const& str) const
			{
				if(str.empty())
					return "";

				if(is_digits(str))
				{
					// Any number of up to 18 digits fits 64 bits. 010 is quoted because the reader
					// would take it as octal 8.
					if((str.size() == 1 || str[0] != '0') && str.size() <= 18)
						return str;
					return quote(str);
				}

				for(size_t i = 0; i < str.size(); ++i)
				{
					char const ch = str[i];
					// Stricter than the reader's bare words: a digit in a mixed key such as key1
					// forces quotes.
					if(!(is_ascii_alpha(ch) || ch == '_' || (i != 0 && (ch == '-' || ch == '.'))))
						return quote(str);
				}
				return str;
			}

			size_t rank (std::string const& key) const
			{
				for(size_t i = 0; i < keySortOrder.size(); ++i)
				{
					if(keySortOrder[i] == key)
						return i;
				}
				return std::string::npos;
			}

			bool key_less (std::string const& lhs, std::string const& rhs) const
			{
				size_t const lhsRank = rank(lhs), rhsRank = rank(rhs);
				if(lhsRank != std::string::npos || rhsRank != std::string::npos)
					return lhsRank < rhsRank; // npos sorts last
				if(is_digits(lhs) && is_digits(rhs))
				{
					// Keys of equal value, such as 007 and 7, fall through to the byte comparison,
					// so two different keys never tie.
					if(int const cmp = compare_digits(lhs, rhs))
						return cmp < 0;
				}
				return lhs < rhs;
			}

			// Insertion sort: the mixed numeric and byte-wise order is not a
			// strict weak order for every set of keys, which std::sort requires.
			std::vector<dict_t::const_iterator> sorted (dict_t const& dict) const
			{
				// An example of such a cycle: 9 is before 10 as a number, 10 before 1a by bytes,
				// and 1a before 9 by bytes. The outcome then depends on the order in which the
				// keys arrive; 10, 1a, 9 stay as they are. The iterators returned point into
				// `dict`, which must not change while they are used.
				std::vector<dict_t::const_iterator> res;
				for(auto it = dict.begin(); it != dict.end(); ++it)
				{
					auto pos = res.end();
					while(pos != res.begin() && key_less(it->first, (*(pos - 1))->first))
						--pos;
					res.insert(pos, it);
				}
				return res;
			}

			// The closing bracket of a multi-line value is indented by `level` tabs. The two flags
			// only change how a dictionary opens.
			std::string write (value_t const& value, size_t level, bool inMultiLineArray, bool isDictValue) const
			{
				switch(value.which())
				{
					case kBool:   return boost::get<bool>(value) ? ":true" : ":false";
					case kInt:    return std::to_string(boost::get<int32_t>(value));
					// A negative number kept as uint64 is printed as its bit pattern: -3000000000
					// comes out as 18446744070709551616, which reads back to the same bits.
					case kUInt64: return std::to_string(boost::get<uint64_t>(value));
					case kString: return quote(boost::get<std::string>(value));
					case kDate:   return "@" + boost::get<oak::date_t>(value).to_string("%F %T +0000");
					case kData:
					{
						data_t const& data = boost::get<data_t>(value);
						std::string res = "<";
						for(size_t i = 0; i < data.size(); ++i)
						{
							// The cast keeps a signed byte from being widened, which would print
							// 0xFF as FFFFFFFF. Bytes are grouped in fours: 1 to 5 give <01020304
							// 05>.
							res += hex("%02X", static_cast<uint8_t>(data[i]));
							if(i % 4 == 3 && i + 1 != data.size())
								res += ' ';
						}
						return res + ">";
					}
					case kArray:      return write_array(boost::get<list_t>(value), value, level);
					case kDictionary: return write_dictionary(boost::get<dict_t>(value), value, level, inMultiLineArray, isDictValue);
				}
				return "";
			}

			std::string write_array (list_t const& array, value_t const& value, size_t level) const
			{
				if(array.empty())
					return "( )";

				if(is_simple(value))
				{
					std::string res = "( ";
					for(size_t i = 0; i < array.size(); ++i)
					{
						if(i != 0)
						{
							res += ", ";
							size_t const lineStart = res.rfind('\n');
							size_t const lineLength = lineStart == std::string::npos ? res.size() : res.size() - lineStart - 1;
							// A line is broken once it is already longer than 80 bytes, with a tab
							// counted as one. The blank after the comma is removed first, so that
							// it does not end the line.
							if(lineLength > 80)
							{
								res.pop_back();
								res += "\n" + tabs(level + 1);
							}
						}
						res += write(array[i], 0, false, false);
					}
					if(res.find('\n') != std::string::npos)
							res += "\n" + tabs(level) + ")";
					else	res += " )";
					return res;
				}

				std::string res = "(";
				// The last element gets a comma as well, which parse_array accepts.
				for(auto const& element : array)
					res += "\n" + tabs(level + 1) + write(element, level + 1, true, false) + ",";
				return res + "\n" + tabs(level) + ")";
			}

			std::string write_dictionary (dict_t const& dict, value_t const& value, size_t level, bool inMultiLineArray, bool isDictValue) const
			{
				if(dict.empty())
					return "{ }";

				if(is_simple(value))
				{
					auto const& entry = *dict.begin();
					return std::string("{") + (inMultiLineArray ? "\t" : " ") + key(entry.first) + " = " + write(entry.second, 0, false, true) + "; }";
				}

				std::string res = "{";
				// As a dictionary value the brace stands alone on its line. Elsewhere the first
				// entry follows it after a tab, which is why the loop indents only the later
				// entries.
				if(isDictValue)
					res += "\n" + tabs(level);

				bool first = true;
				for(auto const& it : sorted(dict))
				{
					if(!first)
						res += tabs(level);
					first = false;
					res += "\t" + key(it->first) + " = " + write(it->second, level + 1, false, true) + ";\n";
				}
				return res + tabs(level) + "}";
			}
		};
	}

	std::string write_ascii (value_t const& plist, int flags, std::vector<std::string> const& keySortOrder)
	{
		return writer_t(flags, keySortOrder).write(plist, 0, false, false);
	}

} /* plist */
