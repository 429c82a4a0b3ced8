#ifndef BUFFER_PAIRS_H
#define BUFFER_PAIRS_H

// ng::pairs_t: the positions of both ends of paired places of a text buffer.
// The two ends of a pair carry the values 2k and 2k + 1 (clearing the lowest
// bit gives the pair's identifier). An edit that touches one end removes
// both ends; the others shift with the text (an end at the edit's end moves
// with the following text).
//
// Owned by its buffer and called on the buffer's thread, after the buffer's
// own maps were updated by an edit. No locks.

#include "meta_data.h"
#include "indexed_map.h"
#include <map>
#include <string>

namespace ng
{
	struct pairs_t : meta_data_t
	{
		void replace (buffer_t* buffer, size_t from, size_t to, std::string const& str) override;

		// Adds a pair with ends at `first` and `last`; returns its identifier.
		size_t add_pair (size_t first, size_t last);
		// The pair ends by position: position to end value (2k or 2k + 1).
		std::map<size_t, size_t> entries () const;

	private:
		size_t _counter = 0;
		indexed_map_t<size_t> _entries;
	};

} /* ng */

#endif /* end of include guard: BUFFER_PAIRS_H */
