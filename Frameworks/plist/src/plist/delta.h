#ifndef PLIST_DELTA_H
#define PLIST_DELTA_H

// Merging a stack of property lists where some are deltas ("isDelta") that
// delete and change key paths of the lists below them. Reentrant.

#include "value.h"
#include <vector>

namespace plist
{
	// The lists are ordered from the most specific to the base. Visiting from
	// the last to the first, a list without "isDelta" replaces the result and
	// a delta applies its "deleted" key paths and then its "changed" entries
	// to it. When no list is a plain one the result is empty. A change that
	// cannot be applied writes "error: unable to update key path ‘...’ for
	// plist:" and the text form of the result to the standard error stream,
	// and the merge goes on.
	dict_t merge_delta (std::vector<dict_t> const& plists);

	// Components of a delta key path: split at ".", a backslash makes the
	// next character literal and is dropped. The empty text is one empty
	// component.
	std::vector<std::string> split_key_path (std::string const& keyPath);

} /* plist */

#endif /* end of include guard: PLIST_DELTA_H */
