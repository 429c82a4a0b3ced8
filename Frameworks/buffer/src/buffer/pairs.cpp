/*
 * Stores both ends of a pair in one position map and links them by value alone, so finding a
 * broken pair's other end takes a scan of the map.
 */
#include "pairs.h"
#include <set>
#include <vector>

namespace ng
{
	void pairs_t::replace (buffer_t* buffer, size_t from, size_t to, std::string const& str)
	{
		if(from < to)
		{
			// Both ends of every pair with an end inside the range go.
			std::set<size_t> broken;
			for(auto it = _entries.lower_bound(from); it != _entries.end() && it->first < static_cast<ssize_t>(to); ++it)
			{
				// Either end yields both values: 7 gives 6 and 7, and so does 6.
				broken.insert(it->second & ~size_t(1));
				broken.insert(it->second | 1);
			}

			if(!broken.empty())
			{
				// Positions are collected first, so that no entry is removed from the map while it
				// is being iterated.
				std::vector<ssize_t> positions;
				for(auto it = _entries.begin(); it != _entries.end(); ++it)
				{
					if(broken.find(it->second) != broken.end())
						positions.push_back(it->first);
				}
				for(ssize_t pos : positions)
					_entries.remove(pos);
			}
		}
		_entries.replace(from, to, str.size(), true);
	}

	size_t pairs_t::add_pair (size_t first, size_t last)
	{
		size_t const id = 2 * _counter++;
		_entries.set(first, id);
		_entries.set(last, id + 1);
		return id;
	}

	std::map<size_t, size_t> pairs_t::entries () const
	{
		std::map<size_t, size_t> res;
		for(auto it = _entries.begin(); it != _entries.end(); ++it)
			res.emplace(it->first, it->second);
		return res;
	}

} /* ng */
