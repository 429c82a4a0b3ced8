#ifndef PLIST_ASCII_H
#define PLIST_ASCII_H

// The old-style ("ASCII") property-list text: a reader for the small built-in
// texts of the editor and a writer used by diagnostics. Both are reentrant and
// keep no state between calls.

#include "value.h"
#include <string>
#include <vector>

namespace plist
{
	// Reads one element (string, number, :true/:false, @date, {dictionary},
	// (array)) followed by nothing but white space and comments. On success
	// the value read, else bool false; `success`, when given, tells which.
	// Prints nothing, except the date parser's message for an @ form that
	// does not parse.
	value_t read_ascii (std::string const& str, bool* success = nullptr);

	// Bit 0 of the writer flags: prefer single quotes around strings.
	enum { kPreferSingleQuotedStrings = 1 };

	// Renders a value as old-style text. Dictionary keys named in `keySortOrder`
	// come first, in the order of that list; the others follow (digit-only
	// keys compared as numbers, the rest byte-wise). Strings and keys must be
	// valid UTF-8; anything else is a broken invariant and ends the process.
	std::string write_ascii (value_t const& plist, int flags = 0, std::vector<std::string> const& keySortOrder = std::vector<std::string>());

} /* plist */

#endif /* end of include guard: PLIST_ASCII_H */
