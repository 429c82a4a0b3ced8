#ifndef PLIST_LOAD_H
#define PLIST_LOAD_H

// Property-list files into plist::dict_t. The file is parsed by libplist
// (XML and binary forms), then converted node by node. Reentrant; no state is
// kept between calls.

#include "value.h"
#include <plist/plist.h>
#include <string>

namespace plist
{
	// The file's root dictionary. Every failure gives an empty dictionary and
	// reports nothing: a missing or unreadable file, data libplist cannot
	// parse, a root that is not a dictionary, and a string or key that is not
	// valid UTF-8 (such a file is refused whole).
	dict_t load_file (std::string const& path);

	// The root rule: a null node or a node that is not a dictionary gives an
	// empty dictionary; so does a tree holding text that is not valid UTF-8.
	dict_t dict_from_cf (plist_t plist);

	// Converts one node into `res`, recursively. Integers become int when they
	// fit 32 bits, otherwise uint64 with the same 64 bits; reals are truncated
	// to integers first. Node kinds without a value alternative leave `res`
	// unchanged. Returns false when some string or key in the tree is not
	// valid UTF-8 (`res` then holds a partial conversion).
	bool from_cf_value (plist_t plist, value_t& res);

} /* plist */

#endif /* end of include guard: PLIST_LOAD_H */
