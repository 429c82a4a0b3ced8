#ifndef FORMAT_STRING_FORMAT_STRING_H
#define FORMAT_STRING_FORMAT_STRING_H

// Format strings (see parser.h for the syntax) expanded against variables,
// and search-and-replace with a regular expression and a format string.
//
// A format_string_t is immutable after construction and may be expanded from
// several threads at once; every expansion builds its own state.
//
// Variables map names to values; a variable is set when the map holds it
// with a value other than the no-string marker. Expansion never fails: unset
// variables give nothing (or their fallback), a pattern that does not compile
// never matches, and a transliteration that fails leaves its text as it was.

#include "parser.h"
#include <oak/debug/OakWatchLeaks.h>
#include <map>
#include <memory>
#include <string>

namespace regexp { struct pattern_t; }

namespace format_string
{
	typedef std::map<std::string, std::string> variables_t;

	struct format_string_t
	{
		// Parses `str` up to a byte of `stopChars` (none: to the end). With
		// the debug channel "FormatString" on, the text is logged first.
		format_string_t (std::string const& str = std::string(), char const* stopChars = "");
		format_string_t (char const* str, char const* stopChars = "");

		std::string expand (variables_t const& variables = variables_t()) const;

		// Bytes the parser consumed, the stop byte included; 0 when a stop byte
		// was required and none came.
		size_t length () const                        { return _length; }
		parser::nodes_t const& nodes () const         { return *_nodes; }

	private:
		void init (std::string const& str, char const* stopChars);

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "format_string::format_string_t" };
		std::shared_ptr<parser::nodes_t const> _nodes;
		size_t _length = 0;
	};

	// Parses `format` with no stop bytes and expands it.
	std::string expand (std::string const& format, variables_t const& variables = variables_t());

	// `src` with the first match of `pattern` (every match when `global` is
	// set) replaced by the expanded `format`. The format sees the match's
	// captures ("0", "1", ..., and group names) as variables, ahead of
	// `variables`. After an empty match a global replace copies one whole
	// UTF-8 character and searches on after it.
	std::string replace (std::string const& src, regexp::pattern_t const& pattern, format_string_t const& format, bool global = true, variables_t const& variables = variables_t());

} /* format_string */

#endif /* end of include guard: FORMAT_STRING_FORMAT_STRING_H */
