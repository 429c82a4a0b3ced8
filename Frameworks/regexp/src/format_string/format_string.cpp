/*
 * Expands parsed format strings against variables and runs regular-expression replacement with
 * them. A visitor walks the node tree, appending text to one output string and noting case changes
 * as offsets into it; the marks are applied only by finish() after the walk, so one mark can span
 * text from several nodes. Replacement uses the same visitor, with each match's captures swapped
 * in as variables while the format is walked. Capitalizing goes back through replacement with a
 * built-in pattern and format.
 */
#include "format_string.h"
#include "text_case.h"
#include <regexp/regexp.h>
#include <oak/debug.h>
#include <oak/no_string.h>
#include <unicode/uchar.h>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <locale.h>
#include <utility>
#include <vector>

namespace format_string
{
	namespace
	{
		// Bytes of the UTF-8 character at `pos` (1 for a byte that starts
		// none), never running past `size`.
		size_t character_length (std::string const& str, size_t pos)
		{
			unsigned char const lead = str[pos];
			size_t len = 1;
			if(lead >= 0xC0)
			{
				size_t const wanted = lead >= 0xF0 ? 4 : (lead >= 0xE0 ? 3 : 2);
				// Counts only continuation bytes that are really there, so a sequence cut short
				// yields a shorter length: E2 82 at the end of the text gives 2, not 3.
				while(len < wanted && pos + len < str.size() && (static_cast<unsigned char>(str[pos + len]) & 0xC0) == 0x80)
					++len;
			}
			return len;
		}

		// Decodes one code point (a byte that starts none counts as itself).
		uint32_t code_point_at (std::string const& str, size_t pos, size_t& len)
		{
			len = character_length(str, pos);
			unsigned char const lead = str[pos];
			if(len == 1)
				return lead;
			uint32_t cp = lead & (0x7F >> len);
			for(size_t i = 1; i < len; ++i)
				cp = (cp << 6) | (static_cast<unsigned char>(str[pos + i]) & 0x3F);
			return cp;
		}

		bool is_non_base (uint32_t cp)
		{
			if(cp < 256)
				return false;
			int8_t const type = u_charType(static_cast<UChar32>(cp));
			return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
		}

		// The first character of `str`: a code point with the marks after it.
		size_t first_character_length (std::string const& str)
		{
			if(str.empty())
				return 0;
			size_t len = 0, pos = 0;
			code_point_at(str, 0, len);
			pos = len;
			// "e" followed by U+0301 counts as one character of 1 + 2 = 3 bytes, so a
			// one-character case change takes the accent along.
			while(pos < str.size())
			{
				uint32_t const cp = code_point_at(str, pos, len);
				if(!is_non_base(cp))
					break;
				pos += len;
			}
			return pos;
		}

		// Transliteration needs a UTF-8 locale: in the C locale "é" gives "?".
		// The locale is set on the calling thread only, for the conversion.
		locale_t utf8_locale ()
		{
			static locale_t const locale = []{
				locale_t res = newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0);
				if(!res)
					res = newlocale(LC_ALL_MASK, "C.utf8", (locale_t)0);
				return res;
			}();
			return locale;
		}

		struct scoped_locale_t
		{
			// uselocale returns the locale it replaces, which the destructor puts back on every
			// return path; a null _old means nothing was switched.
			scoped_locale_t (locale_t locale) : _old(locale ? uselocale(locale) : (locale_t)0) { }
			~scoped_locale_t () { if(_old) uselocale(_old); }
			scoped_locale_t (scoped_locale_t const&) = delete;
			scoped_locale_t& operator= (scoped_locale_t const&) = delete;
		private:
			locale_t _old;
		};

		std::string asciify (std::string const& src)
		{
			scoped_locale_t const locale(utf8_locale());

			iconv_t cd = iconv_open("ASCII//TRANSLIT", "UTF-8");
			if(cd == (iconv_t)-1)
				return src;

			std::string input = src;
			char* inbuf = input.data();
			size_t inleft = input.size();

			std::string res(256, '\0');
			size_t used = 0;
			bool ok = true;
			while(inleft != 0)
			{
				// Keeps at least 256 bytes free for each call. After E2BIG the loop comes back
				// here with little room left, the buffer doubles, and iconv resumes from the
				// advanced input and output positions.
				if(res.size() - used <= 255)
					res.resize(res.size() * 2);

				char* outbuf = res.data() + used;
				size_t outleft = res.size() - used;
				size_t const rc = iconv(cd, &inbuf, &inleft, &outbuf, &outleft);
				used = outbuf - res.data();
				if(rc == (size_t)-1)
				{
					if(errno == E2BIG)
						continue;
					// EINVAL means the input ends inside a character: what was converted before it
					// is kept and the tail dropped. Other errors, or no output at all, return the
					// source unchanged.
					ok = errno == EINVAL && used != 0;
					break;
				}
			}
			iconv_close(cd);

			if(!ok)
				return src;
			res.resize(used);
			return res;
		}

		bool is_set (variables_t const& variables, std::string const& name, std::string const** value = nullptr)
		{
			auto it = variables.find(name);
			if(it == variables.end() || it->second == no_string)
				return false;
			if(value)
				*value = &it->second;
			return true;
		}

		regexp::pattern_t const& capitalize_pattern ()
		{
			// Matches the first word with any blanks before it, later words of four or more
			// characters outside the listed ones, and the last word whatever it is: "the lord of
			// the rings" becomes "The Lord of the Rings", and "game over" becomes "Game Over".
			static regexp::pattern_t const pattern("^(\\s+)?(\\w+)|\\b((?!(?:else|from|over|then|when)\\b)\\w{4,}|\\w+\\s*$)");
			return pattern;
		}

		format_string_t const& capitalize_format ()
		{
			static format_string_t const format("${1:?$1\\u$2:\\u$0}");
			return format;
		}

		struct expand_visitor : boost::static_visitor<void>
		{
			expand_visitor (variables_t const& variables) : variables(variables) { }

			[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "expand_visitor" };
			variables_t variables;
			std::string res;
			std::vector<std::pair<size_t, parser::case_change::type>> case_changes;

			void traverse (parser::nodes_t const& nodes)
			{
				for(auto const& node : nodes)
					boost::apply_visitor(*this, node);
			}

			void operator() (parser::text_t const& node)
			{
				res += node.text;
			}

			void operator() (parser::variable_t const& node)
			{
				std::string const* value;
				if(is_set(variables, node.name, &value))
					res += *value;
			}

			void operator() (parser::variable_fallback_t const& node)
			{
				std::string const* value;
				// Being set is what counts, not being non-empty: an empty value suppresses the
				// fallback.
				if(is_set(variables, node.name, &value))
						res += *value;
				else	traverse(node.fallback);
			}

			void operator() (parser::variable_condition_t const& node)
			{
				traverse(is_set(variables, node.name) ? node.if_set : node.if_not_set);
			}

			void operator() (parser::variable_change_t const& node)
			{
				std::string const* value;
				if(!is_set(variables, node.name, &value))
					return;

				// The order is fixed whatever order the format lists the changes in: with both
				// upcase and downcase the text ends in lower case.
				std::string str = *value;
				if(node.changes & parser::transform::kUpcase)
					str = text::uppercase(str);
				if(node.changes & parser::transform::kDowncase)
					str = text::lowercase(str);
				if(node.changes & parser::transform::kCapitalize)
					str = capitalize(str);
				if(node.changes & parser::transform::kAsciify)
					str = asciify(str);
				res += str;
			}

			void operator() (parser::case_change_t const& node)
			{
				case_changes.emplace_back(res.size(), node.type);
			}

			void operator() (parser::variable_transform_t const& node)
			{
				expand_visitor patternVisitor(variables);
				patternVisitor.traverse(node.pattern);
				// Bits 2 to 5 of the flags become the pattern's options, moved down by two: a flag
				// value of 4 arrives as 1.
				regexp::pattern_t const pattern(patternVisitor.finish(), (node.flags >> 2) & 0xF);

				std::string const* value;
				// An unset variable is matched as empty text, so ${x/^$/none/} gives "none" for
				// it.
				std::string const input = is_set(variables, node.name, &value) ? *value : std::string();
				replace(input, pattern, node.format, (node.flags & parser::regexp_options::kGlobal) != 0);
			}

			// The replace step: appends `src` with the matches of `pattern`
			// replaced by `format` expanded against each match's captures.
			void replace (std::string const& src, regexp::pattern_t const& pattern, parser::nodes_t const& format, bool global)
			{
				char const* const first = src.data();
				char const* const last = first + src.size();
				size_t pos = 0;
				// The end position is included so that an empty source, or an empty match after
				// the last character, is still tried.
				while(pos <= src.size())
				{
					regexp::match_t const m = regexp::search(pattern, first, last, first + pos);
					if(!m)
						break;

					res.append(src, pos, m.begin() - pos);

					variables_t captures = m.captures();
					captures.insert(variables.begin(), variables.end()); // a capture wins over a variable of its name
					// The visitor's own copy of the variables is exchanged for this match only;
					// without the swap back, the next match would inherit these captures.
					std::swap(variables, captures);
					traverse(format);
					std::swap(variables, captures);

					pos = m.end();
					if(!global)
						break;

					// An empty match does not advance pos, so without this step the same one would
					// be found forever. Replacing x* by "-" in "ab" gives "-a-b-".
					if(m.begin() == m.end())
					{
						if(pos == src.size())
							break;
						size_t const len = character_length(src, pos);
						res.append(src, pos, len);
						pos += len;
					}
				}
				if(pos < src.size())
					res.append(src, pos, std::string::npos);
			}

			static std::string capitalize (std::string const& src)
			{
				// Lowercased first because the format raises only first letters and leaves the
				// rest as it is.
				return format_string::replace(text::lowercase(src), capitalize_pattern(), capitalize_format(), true);
			}

			// Applies the case-change marks to the output and returns it.
			std::string finish ()
			{
				if(case_changes.empty())
					return res;

				// A closing mark ends the last segment. For \Uab\Ec the output is "abc" with marks
				// at 0 and 2; this adds 3, giving "AB" and "c".
				case_changes.emplace_back(res.size(), parser::case_change::none);
				std::string out = res.substr(0, case_changes.front().first);
				for(size_t i = 0; i + 1 < case_changes.size(); ++i)
				{
					size_t const from = case_changes[i].first, to = case_changes[i + 1].first;
					std::string const segment = res.substr(from, to - from);
					switch(case_changes[i].second)
					{
						case parser::case_change::none:  out += segment;                  break;
						case parser::case_change::upper: out += text::uppercase(segment); break;
						case parser::case_change::lower: out += text::lowercase(segment); break;
						case parser::case_change::upper_next:
						case parser::case_change::lower_next:
						{
							size_t const len = first_character_length(segment);
							std::string const head = segment.substr(0, len);
							out += case_changes[i].second == parser::case_change::upper_next ? text::uppercase(head) : text::lowercase(head);
							out += segment.substr(len);
						}
						break;
					}
				}
				return out;
			}
		};
	}

	format_string_t::format_string_t (std::string const& str, char const* stopChars)
	{
		init(str, stopChars);
	}

	format_string_t::format_string_t (char const* str, char const* stopChars)
	{
		init(str ? str : "", stopChars);
	}

	void format_string_t::init (std::string const& str, char const* stopChars)
	{
		if(oak::debug_enabled("FormatString"))
			oak::debug_log("Frameworks/regexp/src/format_string", "init", 275, "%s\n", str.c_str());

		size_t length = 0;
		// The tree is const and shared, so copies of a format string point to the same nodes.
		_nodes = std::make_shared<parser::nodes_t const>(parser::parse_format(str, stopChars ? stopChars : "", &length));
		_length = length;
	}

	std::string format_string_t::expand (variables_t const& variables) const
	{
		expand_visitor visitor(variables);
		visitor.traverse(*_nodes);
		return visitor.finish();
	}

	std::string expand (std::string const& format, variables_t const& variables)
	{
		return format_string_t(format).expand(variables);
	}

	std::string replace (std::string const& src, regexp::pattern_t const& pattern, format_string_t const& format, bool global, variables_t const& variables)
	{
		if(oak::debug_enabled("FormatString"))
			oak::debug_log("Frameworks/regexp/src/format_string", "replace", 294, "%s\n", src.c_str());

		expand_visitor visitor(variables);
		visitor.replace(src, pattern, format.nodes(), global);
		return visitor.finish();
	}

} /* format_string */
