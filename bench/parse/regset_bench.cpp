// One scan for all patterns against one search per pattern: Oniguruma's
// regset search, which finds the earliest match of a list of patterns in one
// call, measured against the way the line parser searches, one pattern at a
// time with each result kept until the scan has passed its start.
//
// Takes the rules a grammar's root searches (its patterns, includes
// followed, in rank order) and runs each method over every line of FILE,
// taking matches one after another as the parser takes them (the earliest,
// the first rule at equal starts; an empty match moves on by one byte).
// Checks that all methods find the same matches and prints their times.
//
//   regset_bench GRAMMAR_DIR SYNTAX FILE

#include "bench_input.h"
#include <grammar/grammar.h>
#include <oniguruma.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

namespace
{
	void gather (parse::rule_t const* rule, std::set<parse::rule_t const*>& seen, std::vector<parse::rule_t const*>& res)
	{
		while(rule && parse::is_given(rule->include_text))
		{
			if(!seen.insert(rule).second)
				return;
			rule = rule->include_target;
		}
		if(!rule || !seen.insert(rule).second)
			return;
		if(parse::is_given(rule->match_text))
		{
			if(rule->match_regex)
				res.push_back(rule);
		}
		else
		{
			for(auto const& child : rule->patterns)
				gather(child.get(), seen, res);
		}
	}

	struct found_t
	{
		size_t matches = 0;
		size_t checksum = 0;
		void add (size_t rule, size_t begin, size_t end) { ++matches; checksum = checksum * 31 + rule * 1000003 + begin * 7 + end; }
	};

	template <typename F>
	double seconds (F const& f)
	{
		auto const start = std::chrono::steady_clock::now();
		f();
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
}

int main (int argc, char const* argv[])
{
	if(argc != 4)
	{
		fprintf(stderr, "usage: %s GRAMMAR_DIR SYNTAX FILE\n", argv[0]);
		return 2;
	}
	std::string text;
	bundles::item_ptr item;
	if(!bench_input::read_text(argv[3], text) || !(item = bench_input::grammar(argv[1], argv[2])))
		return 1;
	parse::grammar_ptr grammar = parse::make_grammar(item);
	std::set<parse::rule_t const*> seen;
	std::vector<parse::rule_t const*> rules;
	for(auto const& child : grammar->root()->patterns)
		gather(child.get(), seen, rules);

	OnigEncoding encodings[] = { ONIG_ENCODING_UTF8 };
	onig_initialize(encodings, 1);
	std::vector<OnigRegex> regexes;
	for(auto const* rule : rules)
	{
		OnigRegex regex;
		OnigErrorInfo einfo;
		auto const* p = reinterpret_cast<OnigUChar const*>(rule->match_text.data());
		if(onig_new(&regex, p, p + rule->match_text.size(), ONIG_OPTION_CAPTURE_GROUP, ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &einfo) == ONIG_NORMAL)
			regexes.push_back(regex);
	}
	OnigRegSet* set = nullptr;
	if(onig_regset_new(&set, regexes.size(), regexes.data()) != ONIG_NORMAL)
	{
		fprintf(stderr, "no regset\n");
		return 1;
	}
	OnigOptionType const options = ONIG_OPTION_NOT_BEGIN_POSITION;

	std::vector<std::pair<size_t, size_t>> lines;
	for(size_t from = 0; from < text.size(); )
	{
		size_t const eol = text.find('\n', from);
		size_t const to = eol == std::string::npos ? text.size() : eol + 1;
		lines.emplace_back(from, to);
		from = to;
	}
	auto const* base = reinterpret_cast<OnigUChar const*>(text.data());

	// Per pattern, each result kept while it is still ahead.
	found_t cached;
	OnigRegion* region = onig_region_new();
	double const cachedTime = seconds([&](){
		struct entry_t { bool searched = false; int begin = -1, end = -1; };
		std::vector<entry_t> cache(regexes.size());
		for(auto const& [from, to] : lines)
		{
			std::fill(cache.begin(), cache.end(), entry_t());
			for(size_t i = from; i <= to; )
			{
				size_t best = SIZE_MAX;
				for(size_t r = 0; r < regexes.size(); ++r)
				{
					entry_t& e = cache[r];
					if(!e.searched || (e.begin != -1 && size_t(e.begin) < i))
					{
						e.searched = true;
						e.begin = e.end = -1;
						if(onig_search(regexes[r], base + from, base + to, base + i, base + to, region, options) >= 0)
						{
							e.begin = region->beg[0] + from;
							e.end   = region->end[0] + from;
						}
					}
					if(e.begin != -1 && (best == SIZE_MAX || e.begin < cache[best].begin))
						best = r;
				}
				if(best == SIZE_MAX)
					break;
				cached.add(best, cache[best].begin - from, cache[best].end - from);
				i = size_t(cache[best].end) > i ? cache[best].end : i + 1;
			}
		}
	});

	// One regset search per match.
	auto regset = [&](OnigRegSetLead lead, found_t& found){
		return seconds([&](){
			for(auto const& [from, to] : lines)
			{
				for(size_t i = from; i <= to; )
				{
					int pos = 0;
					int const r = onig_regset_search(set, base + from, base + to, base + i, base + to, lead, options, &pos);
					if(r < 0)
						break;
					OnigRegion* match = onig_regset_get_region(set, r);
					found.add(r, match->beg[0], match->end[0]);
					size_t const end = match->end[0] + from;
					i = end > i ? end : i + 1;
				}
			}
		});
	};
	found_t positionLead, regexLead;
	double const positionTime = regset(ONIG_REGSET_POSITION_LEAD, positionLead);
	double const regexTime = regset(ONIG_REGSET_REGEX_LEAD, regexLead);

	printf("%s %s: %zu rules, %zu lines, %zu matches\n", argv[3], argv[2], regexes.size(), lines.size(), cached.matches);
	printf("  per pattern, results kept: %7.3f s\n", cachedTime);
	printf("  regset, position lead:     %7.3f s%s\n", positionTime, positionLead.checksum == cached.checksum ? "" : "  (other matches!)");
	printf("  regset, regex lead:        %7.3f s%s\n", regexTime, regexLead.checksum == cached.checksum ? "" : "  (other matches!)");
	onig_region_free(region, 1);
	onig_regset_free(set);
	grammar_testkit::clear_grammars();
	return 0;
}
