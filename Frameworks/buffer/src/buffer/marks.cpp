/*
 * Keeps marks in one position map per type, so an edit treats the types one by one, and looking up
 * or removing an unknown type creates no map.
 */
#include "marks.h"
#include <oak/no_string.h>

namespace ng
{
	void marks_t::replace (buffer_t* buffer, size_t from, size_t to, std::string const& str)
	{
		for(auto& pair : _types)
		{
			indexed_map_t<std::string>& marks = pair.second;

			// The last mark of the replaced range moves to the end of the new text.
			std::string last = no_string;
			auto it = marks.upper_bound(to);
			if(it != marks.begin())
			{
				--it;
				// A mark at `to` counts as replaced here, one at `from` does not. Replacing 4-9 by
				// two bytes with marks at 6 and 9 carries the value of 9 to 4 + 2 = 6.
				if(static_cast<ssize_t>(from) < it->first && it->first <= static_cast<ssize_t>(to))
					last = it->second;
			}

			marks.replace(from, to, str.size(), false);
			if(last != no_string)
				marks.set(from + str.size(), last);
		}
	}

	void marks_t::set (size_t pos, std::string const& type, std::string const& value)
	{
		_types[type].set(pos, value);
	}

	void marks_t::remove (size_t pos, std::string const& type)
	{
		auto it = _types.find(type);
		if(it != _types.end())
			it->second.remove(pos);
	}

	std::map<size_t, std::string> marks_t::get (std::string const& type) const
	{
		std::map<size_t, std::string> res;
		auto it = _types.find(type);
		if(it != _types.end())
		{
			for(auto mark = it->second.begin(); mark != it->second.end(); ++mark)
				res.emplace(mark->first, mark->second);
		}
		return res;
	}

} /* ng */
