#ifndef BUFFER_SYMBOLS_H
#define BUFFER_SYMBOLS_H

// ng::symbols_t: the symbol list of a text buffer: named places of the text
// with a display text, chosen by the parsed scopes and the bundle settings
// "showInSymbolList" and "symbolTransformation". Symbols shift with every
// edit (those starting inside a replaced range go) and are rebuilt for every
// parsed range.
//
// Owned by its buffer and called on the buffer's thread. Malformed
// "symbolTransformation" texts are reported on the standard error stream;
// the transformations read before the fault still apply.

#include "meta_data.h"
#include "indexed_map.h"
#include <format_string/format_string.h>
#include <regexp/regexp.h>
#include <map>
#include <string>
#include <vector>

namespace ng
{
	struct symbols_t : meta_data_t
	{
		// One step of a "symbolTransformation": s/pattern/format/options.
		struct transformation_t
		{
			regexp::pattern_t pattern;
			format_string::format_string_t format;
			bool global;
		};

		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override;
		void did_parse (buffer_t* buffer, size_t from, size_t to) override;

		// Symbol start to display text.
		std::map<size_t, std::string> symbols () const;

		// The transformations of a "symbolTransformation" text.
		static std::vector<transformation_t> parse_transformations (std::string const& text);
		// A symbol's display text: newlines become spaces, the
		// transformations run in order, newlines they made become "↵".
		static std::string transform (std::string const& text, std::vector<transformation_t> const& transformations);

	private:
		indexed_map_t<std::string> _entries;
	};

} /* ng */

#endif /* end of include guard: BUFFER_SYMBOLS_H */
