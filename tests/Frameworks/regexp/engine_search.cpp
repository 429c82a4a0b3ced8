/*
 * Calls the engine's own search through its API table and flattens the region it fills into plain
 * integers. The second `groups` brings a library match into the same form, so a test can compare
 * the two with one equality.
 */
#include "engine_search.h"
#include <regexp/onig.h>

namespace engine_search
{
	int search (regexp::pattern_t const& ptrn, std::string const& text, size_t from, bool anchor, size_t* end)
	{
		auto const* engine = regexp::onig::api();
		if(!engine || !ptrn)
			return -1;
		OnigRegion* region = engine->region_new();
		auto const* str = reinterpret_cast<OnigUChar const*>(text.data());
		// The string starts at `str`, not at `from`, so look-behind sees the bytes before `from`,
		// and offsets count from the start of the text.
		int const res = engine->search(ptrn.get().get(), str, str + text.size(), str + from, str + text.size(), region, anchor ? ONIG_OPTION_NONE : ONIG_OPTION_NOT_BEGIN_POSITION);
		if(res >= 0 && end)
			*end = region->end[0];
		engine->region_free(region, 1);
		return res < 0 ? -1 : res;
	}

	std::vector<int> groups (regexp::pattern_t const& ptrn, std::string const& text, size_t from, bool anchor)
	{
		std::vector<int> res;
		auto const* engine = regexp::onig::api();
		if(!engine || !ptrn)
			return res;
		OnigRegion* region = engine->region_new();
		auto const* str = reinterpret_cast<OnigUChar const*>(text.data());
		if(engine->search(ptrn.get().get(), str, str + text.size(), str + from, str + text.size(), region, anchor ? ONIG_OPTION_NONE : ONIG_OPTION_NOT_BEGIN_POSITION) >= 0)
		{
			for(int i = 0; i < region->num_regs; ++i)
			{
				res.push_back(region->beg[i]);
				res.push_back(region->end[i]);
			}
		}
		engine->region_free(region, 1);
		return res;
	}

	std::vector<int> groups (regexp::match_t const& match)
	{
		std::vector<int> res;
		for(size_t group = 0; group < match.size(); ++group)
		{
			// `begin` and `end` give the end of the match for a group that took no part, so
			// `did_match` has to decide when to write -1.
			res.push_back(match.did_match(group) ? int(match.begin(group)) : -1);
			res.push_back(match.did_match(group) ? int(match.end(group)) : -1);
		}
		return res;
	}
}
