/*
 * Cuts a text by searching again from just past each separator found, so matches never overlap:
 * ‘aaa’ at ‘aa’ gives ‘’ and ‘a’.
 */
#include "parse.h"
#include <oak/debug.h>

namespace text
{
	std::vector<std::string> split (std::string const& str, std::string const& sep)
	{
		OAK_CHECK_LT(0, sep.size());

		std::vector<std::string> res;
		std::string::size_type from = 0, pos;
		while((pos = str.find(sep, from)) != std::string::npos)
		{
			res.push_back(str.substr(from, pos - from));
			from = pos + sep.size();
		}
		res.push_back(str.substr(from));
		return res;
	}

} /* text */
