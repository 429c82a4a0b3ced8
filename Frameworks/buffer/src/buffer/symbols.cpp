/*
 * Builds the symbol list from the scopes of a parsed range. did_parse drops the range's old
 * symbols, looks up the settings per distinct scope, then joins neighbouring shown scopes into one
 * symbol and stores its transformed text under its start. Edits just move or drop entries through
 * replace; display texts are computed anew when the range is parsed again. parse_transformations
 * and transform are static and use no state of the object.
 */
#include "symbols.h"
#include "buffer.h"
#include <bundles/index.h>
#include <plist/value.h>
#include <cstdio>
#include <unordered_map>

namespace ng
{
	namespace
	{
		// Compiled once, under the thread-safe guard of a function-local
		// static, and destroyed at exit.
		regexp::pattern_t const& newline_pattern ()
		{
			static regexp::pattern_t const pattern("\n");
			return pattern;
		}

		bool is_blank (char ch) { return ch == '\t' || ch == '\n' || ch == ' '; }
	}

	// Reads steps from left to right and stops at the first malformed one, keeping those before
	// it. For "s/a/b/g;" the index goes to 2 after "s/", 4 after the pattern, 6 after the format
	// "b/", 7 after the options and 8 after the semicolon.
	std::vector<symbols_t::transformation_t> symbols_t::parse_transformations (std::string const& text)
	{
		std::vector<transformation_t> res;
		size_t const n = text.size();
		size_t i = 0;
		while(true)
		{
			while(i < n && is_blank(text[i]))
				++i;
			if(i == n)
				break;

			// A '#' starts a comment only where a step could begin; inside a pattern or format it
			// is ordinary text.
			if(text[i] == '#')
			{
				size_t const eol = text.find('\n', i);
				if(eol == std::string::npos)
					break;
				i = eol + 1;
				continue;
			}

			if(text[i] != 's' || i + 1 == n || text[i + 1] != '/')
			{
				// After an 's' the fault is the character behind it, which may lie past the end of
				// the text; that case is reported as 0.
				size_t const offset = text[i] != 's' ? i : i + 1;
				unsigned char const ch = offset < n ? text[offset] : 0;
				fprintf(stderr, "malformed symbol transformation at offset %td (expected ‘s’, ‘#’, or space, found %c (0x%02x)): %s\n", (ptrdiff_t)offset, ch, ch, text.c_str());
				break;
			}

			i += 2;
			std::string pattern;
			while(i < n && text[i] != '/')
			{
				// The backslash and the character after it are copied together, so an escaped '/'
				// does not end the pattern and the regular expression still sees the escape.
				if(text[i] == '\\' && i + 1 < n)
					pattern += text[i++];
				pattern += text[i++];
			}
			if(i == n)
			{
				fprintf(stderr, "malformed symbol transformation at offset %td (expected ‘/’): %s\n", (ptrdiff_t)n, text.c_str());
				break;
			}
			++i; // the pattern's closing '/'

			format_string::format_string_t format(text.substr(i), "/");
			if(format.length() == 0)
			{
				fprintf(stderr, "malformed symbol transformation at offset %td (expected /format string/): %s\n", (ptrdiff_t)i, text.c_str());
				break;
			}
			// Options are read right here, so the format's length has to include its closing '/'.
			i += format.length();

			std::string options;
			while(i < n && 'a' <= text[i] && text[i] <= 'z')
				options += text[i++];

			// The letters all go to the pattern as its options; 'g' is also kept apart, because it
			// decides whether the replacement repeats.
			res.push_back({ regexp::pattern_t(pattern, options), format, options.find('g') != std::string::npos });

			if(i == n)
				break;
			if(text[i] == ';')
				++i;
		}
		return res;
	}

	std::string symbols_t::transform (std::string const& text, std::vector<transformation_t> const& transformations)
	{
		// Joining the lines first lets patterns match across what were line breaks.
		std::string res = format_string::replace(text, newline_pattern(), format_string::format_string_t(" "), true);
		for(auto const& transformation : transformations)
			res = format_string::replace(res, transformation.pattern, transformation.format, transformation.global);
		return format_string::replace(res, newline_pattern(), format_string::format_string_t("↵"), true);
	}

	void symbols_t::replace (buffer_t* buffer, size_t from, size_t to, std::string const& str)
	{
		_entries.replace(from, to, str.size(), true);
	}

	void symbols_t::did_parse (buffer_t* buffer, size_t from, size_t to)
	{
		ssize_t const lo = from, hi = to;
		_entries.remove(_entries.lower_bound(lo), _entries.lower_bound(hi));

		// The settings of each distinct scope of the range, looked up once,
		// in the order the scopes first appear. Scopes are told apart by
		// their innermost node (equal paths share their nodes): ordering
		// or comparing them atom by atom costs the depth of the nesting on
		// every step, and a deeply nested text makes that quadratic. An
		// equal path built apart is looked up again, to the same result.
		auto const& scopes = buffer->scopes();
		struct symbol_scope_t
		{
			bool shown = false;
			std::vector<transformation_t> transformations;
		};
		std::unordered_map<scope::scope_t::node_t const*, symbol_scope_t> symbolScopes;
		for(auto it = scopes.lower_bound(lo); it != scopes.end() && it->first < hi; ++it)
		{
			// A scope seen before leaves the map unchanged, which skips the costly setting
			// lookups.
			auto inserted = symbolScopes.emplace(it->second.innermost(), symbol_scope_t());
			if(!inserted.second)
				continue;

			scope::context_t const context(it->second);
			if(plist::as_bool(bundles::setting_for_scope("showInSymbolList", context)))
			{
				plist::value_t const setting = bundles::setting_for_scope("symbolTransformation", context);
				std::string const* text = boost::get<std::string>(&setting);
				inserted.first->second.shown = true;
				// A missing or non-text setting gives no transformations, but the scope is still
				// shown.
				inserted.first->second.transformations = parse_transformations(text ? *text : std::string());
			}
		}

		bool inSymbol = false;
		size_t start = 0;
		// Points into `symbolScopes`, which gets no further entries, so the pointer stays valid.
		// It is set before `inSymbol`, and `store` relies on that.
		std::vector<transformation_t> const* current = nullptr;
		auto store = [&](size_t end){
			_entries.set(start, transform(buffer->substring(start, end), *current));
		};

		for(auto it = scopes.lower_bound(lo); it != scopes.end() && it->first < hi; ++it)
		{
			symbol_scope_t const& symbolScope = symbolScopes.find(it->second.innermost())->second;
			if(symbolScope.shown)
			{
				// Neighbouring shown scopes form one symbol that uses the last one's
				// transformations. With shown scopes at 10 and 14 and a hidden one at 20, the text
				// 10-20 is stored at 10 with the transformations of 14.
				current = &symbolScope.transformations;
				if(!inSymbol)
					start = it->first;
				inSymbol = true;
			}
			else if(inSymbol)
			{
				store(it->first);
				inSymbol = false;
			}
		}
		// A symbol still open at the end of the range is cut off at `to`.
		if(inSymbol)
			store(to);
	}

	std::map<size_t, std::string> symbols_t::symbols () const
	{
		std::map<size_t, std::string> res;
		for(auto it = _entries.begin(); it != _entries.end(); ++it)
			res.emplace(it->first, it->second);
		return res;
	}

} /* ng */
