#include "regexp.h"
#include "tail_lookahead.h"
#include "word_alternation.h"
#include <oak/debug.h>
#include "onig.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace
{
	// Option bits that the line parser passes along but that mean something
	// else to this Oniguruma (WORD, DIGIT and SPACE as ASCII only): never
	// handed to the engine.
	constexpr int kParserOnlyBits = regexp::options::parser_flag_1 | regexp::options::parser_flag_2 | regexp::options::no_anchor;

	// The length the engine gives a character by its first byte (invalid
	// first bytes included), so that we can tell where it will step.
	size_t engine_char_length (char const* p)
	{
		unsigned char ch = *p;
		return ch < 0xC0 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : ch < 0xF8 ? 4 : ch < 0xFC ? 5 : ch < 0xFE ? 6 : 1;
	}

	// Patterns with at least this many groups get a capture-free form.
	constexpr int kLocatorGroups = 8;

	// Whether the pattern can refer to its groups: a back-reference by
	// number or name, a subexpression call or a condition on a group. (Any
	// backslash before a digit counts, octal escapes included.)
	bool refers_to_groups (std::string const& pattern)
	{
		for(size_t i = 0; i + 1 < pattern.size(); ++i)
		{
			if(pattern[i] == '\\')
			{
				char const ch = pattern[++i];
				if(('0' <= ch && ch <= '9') || ch == 'k' || ch == 'g')
					return true;
			}
			else if(pattern.compare(i, 3, "(?(") == 0)
			{
				return true;
			}
		}
		return false;
	}

	// Whether the pattern's first construct, inside any groups it opens
	// with, is a look-behind.
	bool starts_with_lookbehind (std::string const& pattern)
	{
		size_t k = 0;
		while(pattern.compare(k, 3, "(?:") == 0 || (pattern.compare(k, 1, "(") == 0 && pattern.compare(k, 2, "(?") != 0))
			k += pattern.compare(k, 3, "(?:") == 0 ? 3 : 1;
		return pattern.compare(k, 4, "(?<=") == 0 || pattern.compare(k, 4, "(?<!") == 0;
	}

	// Whether at most a few ASCII bytes can begin a match (the grammars'
	// look-behind patterns that start at a few punctuation or space bytes).
	bool few_ascii_starts (regexp::start_bytes_t const& start)
	{
		int count = 0;
		for(int byte = 0; byte < 128; ++byte)
			count += start.contains(byte);
		return count <= 24;
	}

	// A position inside a multi-byte character moves to the character's end.
	char const* next_char_boundary (char const* first, char const* last, char const* pos)
	{
		// Only a byte from 0xC0 on claims more than itself: without one in
		// the five bytes before, the position is a boundary (the usual case,
		// asked for every search).
		bool lead = false;
		for(char const* p = pos - std::min<size_t>(pos - first, 5); p < pos; ++p)
			lead |= static_cast<unsigned char>(*p) >= 0xC0;
		if(!lead)
			return pos;

		for(char const* p = pos; p > first && pos - p < 5; )
		{
			--p;
			size_t len = engine_char_length(p);
			if(len > 1)
				return p + len > pos ? std::min(p + len, last) : pos;
		}
		return pos;
	}

	// The length of the well-formed UTF-8 character at p, 0 for malformed
	// bytes (p < last).
	size_t well_formed_length (char const* p, char const* last)
	{
		unsigned char const ch = *p;
		size_t const length = ch < 0x80 ? 1 : (0xC2 <= ch && ch <= 0xDF) ? 2 : (0xE0 <= ch && ch <= 0xEF) ? 3 : (0xF0 <= ch && ch <= 0xF4) ? 4 : 0;
		if(length == 0 || size_t(last - p) < length)
			return 0;
		for(size_t n = 1; n < length; ++n)
		{
			if((static_cast<unsigned char>(p[n]) & 0xC0) != 0x80)
				return 0;
		}
		return length;
	}

	// The engine steps by the length a character's first byte claims, also in
	// malformed text; a claim that runs past the end would make it read and
	// match past the text. Such a truncated tail is left out of the search.
	char const* safe_end (char const* first, char const* last)
	{
		for(bool changed = true; changed; )
		{
			changed = false;
			for(char const* p = last - std::min<size_t>(last - first, 5); p < last; ++p)
			{
				if(p + engine_char_length(p) > last)
				{
					last = p;
					changed = true;
					break;
				}
			}
		}
		return last;
	}
}

namespace regexp
{
	struct pattern_t::tail_t
	{
		pattern_t head;
		pattern_t tail;
		bool negative;
	};

	// ===========
	// = pattern =
	// ===========

	pattern_t::pattern_t ()
	{
		static auto const uncompiled = [](){
			auto res = std::make_shared<shared_t>();
			res->source = "(?=un)initialized";
			return std::shared_ptr<shared_t const>(res);
		}();
		_shared = uncompiled;
	}

	pattern_t::pattern_t (char const* pattern, int options) : _shared(compile(pattern ? pattern : "", options))
	{
	}

	pattern_t::pattern_t (std::string const& pattern, int options) : _shared(compile(pattern, options))
	{
	}

	pattern_t::pattern_t (std::string const& pattern, std::string const& options) : _shared(compile(pattern, options_from_letters(options)))
	{
	}

	int pattern_t::options_from_letters (std::string const& letters)
	{
		int res = ONIG_OPTION_NONE;
		for(char ch : letters)
		{
			switch(ch)
			{
				case 'i': res |= ONIG_OPTION_IGNORECASE; break;
				case 'e': res |= ONIG_OPTION_EXTEND;     break;
				case 'm': res |= ONIG_OPTION_MULTILINE;  break;
				case 's': res |= ONIG_OPTION_SINGLELINE; break;
			}
		}
		return res;
	}

	std::shared_ptr<pattern_t::shared_t const> pattern_t::compile (std::string const& source, int options)
	{
		// The compiled patterns by text and options, while any copy lives
		// (kept for the life of the process; expired entries are dropped
		// as the table grows).
		struct table_t
		{
			std::mutex mutex;
			std::map<std::pair<std::string, int>, std::weak_ptr<shared_t const>> patterns;
			size_t purge_at = 1024;
		};
		static table_t& table = *new table_t;

		std::pair<std::string, int> key(source, options);
		{
			std::lock_guard<std::mutex> lock(table.mutex);
			auto it = table.patterns.find(key);
			if(it != table.patterns.end())
			{
				if(auto known = it->second.lock())
					return known;
			}
		}

		std::shared_ptr<shared_t const> res = compile_text(source, options);
		if(res->compiled) // one that fails is reported each time it is made
		{
			std::lock_guard<std::mutex> lock(table.mutex);
			if(table.patterns.size() >= table.purge_at)
			{
				std::erase_if(table.patterns, [](auto const& entry){ return entry.second.expired(); });
				table.purge_at = std::max<size_t>(1024, 2 * table.patterns.size());
			}
			table.patterns[std::move(key)] = res;
		}
		return res;
	}

	std::shared_ptr<pattern_t::shared_t const> pattern_t::compile_text (std::string const& source, int options)
	{
		auto res = std::make_shared<shared_t>();
		res->source = source;
		std::string const& pattern_string = res->source;

		auto const* engine = onig::api();
		if(!engine)
			return res; // reported when loading: the pattern never matches

		options &= ~kParserOnlyBits;
		if(!(options & ONIG_OPTION_DONT_CAPTURE_GROUP))
			options |= ONIG_OPTION_CAPTURE_GROUP;

		OnigErrorInfo einfo;
		OnigRegex regex = nullptr;
		auto const* first = reinterpret_cast<OnigUChar const*>(pattern_string.data());
		int r = engine->new_regex(&regex, first, first + pattern_string.size(), options, engine->utf8, engine->syntax, &einfo);
		if(r == ONIG_NORMAL)
		{
			res->compiled.reset(regex, engine->free);
			res->options = options;
			res->start = start_bytes_t(pattern_string, options);
			res->each_start = starts_with_lookbehind(pattern_string) && few_ascii_starts(res->start);

			// A one-character pattern: its ASCII members, each byte matched
			// alone.
			if(single_character_form(pattern_string, options))
			{
				res->single_character = true;
				for(int byte = 0; byte < 128; ++byte)
				{
					OnigUChar const ch = byte;
					res->ascii_set[byte] = engine->match(regex, &ch, &ch + 1, &ch, nullptr, ONIG_OPTION_NONE) == 1;
				}
			}

			// Under ignore-case one character can match several ("ß" and
			// "ss"), so no width is fixed; in extended mode the text is not
			// read as written.
			tail_split_t split;
			if(!(options & (ONIG_OPTION_IGNORECASE | ONIG_OPTION_EXTEND)) && split_tail_lookahead(pattern_string, split))
			{
				auto tail = std::make_shared<tail_t>(tail_t{ pattern_t(split.head, options), pattern_t(split.tail, options), split.negative });
				start_bytes_t const& start = tail->tail.start_bytes();
				if(tail->head && tail->tail && !start.contains('\n') && !start.at_end)
					res->tail = tail;
			}
		}
		else
		{
			OnigUChar message[ONIG_MAX_ERROR_MESSAGE_LEN];
			engine->error_code_to_str(message, r, &einfo);
			fprintf(stderr, "ERROR %s (%s)\n", reinterpret_cast<char const*>(message), oak::capped_text(pattern_string, 1024).c_str());
			if(regex)
				engine->free(regex);
		}
		return res;
	}

	void pattern_t::make_derived (shared_t const& shared)
	{
		static std::mutex mutex;
		std::lock_guard<std::mutex> lock(mutex);
		if(shared.derived_made.load(std::memory_order_relaxed))
			return;

		auto const* engine = onig::api();
		derived_t& res = shared.derived;
		if(shared.compiled && engine)
		{
			std::string const& pattern_string = shared.source;
			int const options = shared.options;
			OnigErrorInfo einfo;
			OnigRegex regex = shared.compiled.get();

			// Oniguruma clears and saves every group at each position it
			// tries, which costs patterns with many groups more than the
			// matching itself. Without groups the same expression matches at
			// the same places, so a search looks for the start with that
			// form and then matches once with the groups (for a few groups
			// that second match costs more than it saves). ‘\G’ would move
			// to the start of that one match, so such patterns keep their
			// single search.
			// Word lists as trees: the same matches at a fraction of the
			// engine's tries.
			word_tree_t tree;
			if(word_tree_form(pattern_string, options, tree))
			{
				auto const* treeFirst = reinterpret_cast<OnigUChar const*>(tree.text.data());
				OnigRegex words = nullptr;
				if(engine->new_regex(&words, treeFirst, treeFirst + tree.text.size(), options, engine->utf8, engine->syntax, &einfo) == ONIG_NORMAL && engine->number_of_captures(words) == engine->number_of_captures(regex))
				{
					res.words.reset(words, engine->free);
					res.words_ascii_only = tree.ascii_only;
				}
				else if(words)
				{
					engine->free(words);
				}
			}

			if(engine->number_of_captures(regex) >= kLocatorGroups && !shared.start.uses_anchor && !refers_to_groups(pattern_string))
			{
				// (From the word trees when they stand for the pattern on any text.)
				std::string const& bareText = res.words && !res.words_ascii_only ? tree.text : pattern_string;
				auto const* bareFirst = reinterpret_cast<OnigUChar const*>(bareText.data());
				OnigRegex bare = nullptr;
				int const bareOptions = (options & ~ONIG_OPTION_CAPTURE_GROUP) | ONIG_OPTION_DONT_CAPTURE_GROUP;
				if(engine->new_regex(&bare, bareFirst, bareFirst + bareText.size(), bareOptions, engine->utf8, engine->syntax, &einfo) == ONIG_NORMAL)
				{
					if(engine->number_of_captures(bare) == 0)
							res.locator.reset(bare, engine->free);
					else	engine->free(bare); // named groups capture all the same
				}
				else if(bare)
				{
					engine->free(bare);
				}
			}
		}
		shared.derived_made.store(true, std::memory_order_release);
	}

	// =========
	// = match =
	// =========

	match_t::match_t (OnigRegion const* region, std::shared_ptr<OnigRegexType> const& compiled_pattern, char const* buf) : compiled_pattern(compiled_pattern), buf(buf)
	{
		if(region->num_regs <= 0 || region->beg[0] == -1)
			return;

		_groups = region->num_regs;
		int* offsets = _inline;
		if(_groups > kInlineGroups)
		{
			std::shared_ptr<int[]> heap(new int[2 * _groups]);
			offsets = heap.get();
			_heap = heap;
		}
		for(size_t i = 0; i < _groups; ++i)
		{
			offsets[2*i]   = region->beg[i];
			offsets[2*i+1] = region->end[i];
		}
	}

	match_t::match_t (size_t begin, size_t end, std::shared_ptr<OnigRegexType> const& compiled_pattern, char const* buf) : compiled_pattern(compiled_pattern), buf(buf), _groups(1)
	{
		_inline[0] = begin;
		_inline[1] = end;
	}

	namespace
	{
		struct name_entry_t
		{
			std::string name;
			std::vector<int> groups;
		};

		std::vector<name_entry_t> group_names (OnigRegex regex)
		{
			std::vector<name_entry_t> res;
			onig::api()->foreach_name(regex, [](OnigUChar const* name, OnigUChar const* nameEnd, int count, int* groups, OnigRegex, void* udata) -> int {
				auto& names = *static_cast<std::vector<name_entry_t>*>(udata);
				names.push_back({ std::string(reinterpret_cast<char const*>(name), reinterpret_cast<char const*>(nameEnd)), std::vector<int>(groups, groups + count) });
				return 0;
			}, &res);
			return res;
		}
	}

	int match_t::groups_named (std::string const& key, int const** groups, int* single) const
	{
		if(!*this || key.empty())
			return 0;

		if(key.find_first_not_of("0123456789") == std::string::npos)
		{
			// The keys of the capture table are the group numbers as
			// std::to_string writes them.
			if((key.size() > 1 && key[0] == '0') || key.size() > 9)
				return 0;
			*single = std::stoi(key);
			*groups = single;
			return size_t(*single) < _groups ? 1 : 0;
		}

		int* numbers = nullptr;
		auto const* name = reinterpret_cast<OnigUChar const*>(key.data());
		int const res = onig::api()->name_to_group_numbers(compiled_pattern.get(), name, name + key.size(), &numbers);
		*groups = numbers;
		return res > 0 ? res : 0;
	}

	std::map<std::string, std::string> const& match_t::captures () const
	{
		if(!captures_cache)
		{
			captures_cache = std::make_shared<std::map<std::string, std::string>>();
			if(*this)
			{
				for(size_t i = 0; i < size(); ++i)
				{
					if(did_match(i))
						captures_cache->emplace(std::to_string(i), std::string(buf + begin(i), buf + end(i)));
				}

				for(auto const& entry : group_names(compiled_pattern.get()))
				{
					std::string value;
					bool any = false;
					for(int group : entry.groups)
					{
						if(did_match(group))
						{
							value.append(buf + begin(group), buf + end(group));
							any = true;
						}
					}
					if(any)
						captures_cache->emplace(entry.name, value); // an existing key is kept
				}
			}
		}
		return *captures_cache;
	}

	std::multimap<std::string, std::pair<size_t, size_t>> const& match_t::capture_indices () const
	{
		if(!capture_indices_cache)
		{
			capture_indices_cache = std::make_shared<std::multimap<std::string, std::pair<size_t, size_t>>>();
			if(*this)
			{
				for(size_t i = 0; i < size(); ++i)
				{
					if(did_match(i))
						capture_indices_cache->emplace(std::to_string(i), std::make_pair(begin(i), end(i)));
				}

				for(auto const& entry : group_names(compiled_pattern.get()))
				{
					for(int group : entry.groups)
					{
						if(did_match(group))
							capture_indices_cache->emplace(entry.name, std::make_pair(begin(group), end(group)));
					}
				}
			}
		}
		return *capture_indices_cache;
	}

	// ==========
	// = search =
	// ==========

	// ===========================
	// = Look-aheads at the end =
	// ===========================

	search_memo_t::search_memo_t ()  { }
	search_memo_t::~search_memo_t () { }

	search_memo_t::text_t& search_memo_t::text (char const* first)
	{
		auto it = std::find_if(_texts.begin(), _texts.end(), [first](text_t const& text){ return text.first == first; });
		if(it == _texts.end())
			it = _texts.insert(_texts.end(), { first, first, false, first, false });
		return *it;
	}

	bool search_memo_t::ascii_text (char const* first, char const* last)
	{
		// Texts of one start are prefixes of each other (see plain_text).
		text_t& text = this->text(first);
		while(!text.not_ascii && text.ascii < last)
		{
			if(static_cast<unsigned char>(*text.ascii) >= 0x80)
				text.not_ascii = true;
			else
				++text.ascii;
		}
		return last <= text.ascii;
	}

	bool search_memo_t::plain_text (char const* first, char const* last)
	{
		text_t* const it = &text(first);

		// The text's line break, if any, must be its last byte.
		char const* const body = last != first && last[-1] == '\n' ? last - 1 : last;

		// The known clean prefix (whole well-formed characters, no line
		// break) grows as far as a text asks for; texts of one start are
		// its prefixes (the line, and the line up to a capture's end).
		while(!it->stopped && it->clean < body)
		{
			size_t const length = *it->clean == '\n' ? 0 : well_formed_length(it->clean, body);
			if(length == 0)
				it->stopped = true;
			else
				it->clean += length;
		}
		// Clean up to the body's end, which is a character start.
		return body <= it->clean && (body == it->clean || (static_cast<unsigned char>(*body) & 0xC0) != 0x80);
	}

	bool search_memo_t::tail_found (pattern_t const& tail, char const* first, char const* last, char const* from, int options)
	{
		OnigRegexType const* key = tail.get().get();
		auto it = std::find_if(_results.begin(), _results.end(), [&](result_t const& r){ return r.pattern.get() == key && r.first == first && r.last == last && r.options == options; });
		if(it != _results.end() && it->from <= from && (!it->found || from <= it->found))
			return it->found != nullptr;

		// A search from `from` that finds the tail at q answers every later
		// search from up to q; one that finds nothing, every later one.
		match_t const match = search(tail, first, last, from, nullptr, options, this);
		result_t const result{ tail.get(), first, last, options, from, match ? first + match.begin() : nullptr };
		if(it != _results.end())
			*it = result;
		else
			_results.push_back(result);
		return match ? true : false;
	}

	// ==========
	// = search =
	// ==========

	namespace
	{
		// The search of a pattern with a look-ahead at the text's end on
		// plain text: each match of the head (which has one end for each
		// start) stands when the memo's answer for the look-ahead at its end
		// says so, else the search goes on from the next character.
		match_t search_split (pattern_t::tail_t const& split, char const* first, char const* last, char const* from, char const* to, int options, search_memo_t& memo);
	}

	match_t search (pattern_t const& ptrn, char const* first, char const* last, char const* from, char const* to, int options, search_memo_t* memo)
	{
		if(!ptrn)
			return match_t();
		if(memo && ptrn.tail() && memo->plain_text(first, last))
			return search_split(*ptrn.tail(), first, last, from ? from : first, to ? to : last, options, *memo);

		from = from ? from : first;
		to   = to ? to : last;
		OAK_ASSERT(first <= from && from <= last && first <= to && to <= last);

		// Matches start and end on character boundaries only, and never
		// reach past the text.
		last = safe_end(first, last);
		from = next_char_boundary(first, last, std::min(from, last));
		to   = std::max(from, next_char_boundary(first, last, std::min(to, last)));

		// A one-character pattern over ASCII text: the first byte in its
		// set is the match. From the first other byte on the engine decides
		// (the bytes passed over are characters of their own, so it would
		// have passed them over too).
		if(ptrn.single_character())
		{
			ascii_set_t const& set = ptrn.ascii_set();
			for(; from < last && from <= to && static_cast<unsigned char>(*from) < 0x80; ++from)
			{
				if(set[*from])
					return match_t(from - first, from - first + 1, ptrn.get(), first);
			}
			if(from == last || from > to)
				return match_t();
		}

		// No match begins before the first position whose byte can begin
		// one, so the engine starts there; with none up to `to`, there is no
		// match. (A pattern with ‘\G’ keeps its start, where ‘\G’ matches,
		// unless no position is the anchor.)
		start_bytes_t const& start = ptrn.start_bytes();
		if(!start.every_byte() || start.line_start)
		{
			// Byte by byte: in malformed text the engine can find a match
			// inside what it otherwise steps over as one character.
			char const* s = from;
			for(; s < last && s <= to; ++s)
			{
				if(start.contains(*s) && (!start.line_start || s == first || s[-1] == '\n'))
					break;
			}
			if(s > to || (s == last && (!start.at_end || (start.line_start && s != first && s[-1] != '\n'))))
				return match_t();
			if(!start.uses_anchor || (options & options::no_anchor))
			{
				// The engine starts at the last character start before the
				// position, as it would have reached it.
				for(size_t length; from < s && from + (length = engine_char_length(from)) <= s; )
					from += length;
			}
		}
		// Bytes that every match needs after its start.
		for(size_t n = 0; n < start.required_count; ++n)
		{
			if(!memchr(from, start.required[n], last - from))
				return match_t();
		}
		if(start.has_required_pair && !memmem(from, last - from, start.required_pair, 2))
			return match_t();

		int engineOptions = options & ~kParserOnlyBits;
		if(options & options::no_anchor)
			engineOptions |= ONIG_OPTION_NOT_BEGIN_POSITION; // no anchor position: ‘\G’ fails

		// One region per thread, used by every search of that thread: the
		// match copies its offsets out.
		struct region_t
		{
			onig::api_t const* engine = onig::api(); // loaded, since the pattern compiled
			OnigRegion* region = engine->region_new();
			~region_t () { engine->region_free(region, 1); }
		};
		static thread_local region_t scratch;

		// The expression the engine runs: the pattern's own, or the same
		// with its word lists as trees where those stand for it.
		OnigRegex regex = ptrn.get().get();
		if(OnigRegex words = ptrn.word_tree(); words && (!ptrn.word_tree_ascii_only() || (memo && memo->ascii_text(first, last))))
			regex = words;

		auto const* str = reinterpret_cast<OnigUChar const*>(first);
		auto const* end = reinterpret_cast<OnigUChar const*>(last);
		if((start.has_not_after() || ptrn.each_start()) && (!start.uses_anchor || (options & options::no_anchor)))
		{
			// The engine cannot tell from a look-behind which positions to
			// pass over, and tries the pattern at each one: it is asked only
			// at the characters where a match can begin, as long as the text
			// is well-formed (there each byte's place in its character is
			// plain); from the first malformed character on, it searches.
			// With a capture-free form, that form is tried at each such
			// character and the groups are taken once where it matches.
			for(char const* p = from; p <= to; )
			{
				if(p == last)
				{
					if(!start.at_end || (start.line_start && p != first && p[-1] != '\n'))
						return match_t();
				}
				else
				{
					size_t const length = well_formed_length(p, last);
					if(length == 0)
					{
						from = p;
						break;
					}
					if(!start.contains(*p) || (start.line_start && p != first && p[-1] != '\n') || (p != first && start.ruled_out_after(p[-1])))
					{
						p += length;
						continue;
					}
				}
				OnigRegex locator = ptrn.locator();
				int const r = scratch.engine->match(locator ? locator : regex, str, end, reinterpret_cast<OnigUChar const*>(p), locator ? nullptr : scratch.region, engineOptions);
				if(r >= 0 && (!locator || scratch.engine->match(regex, str, end, reinterpret_cast<OnigUChar const*>(p), scratch.region, engineOptions) >= 0))
					return match_t(scratch.region, ptrn.get(), first);
				if(r != ONIG_MISMATCH || p == last)
					return match_t(); // an engine error counts as no match
				p += well_formed_length(p, last);
			}
			if(from > to)
				return match_t();
		}
		if(OnigRegex locator = ptrn.locator())
		{
			int const at = scratch.engine->search(locator, str, end, reinterpret_cast<OnigUChar const*>(from), reinterpret_cast<OnigUChar const*>(to), nullptr, engineOptions);
			if(at < 0)
				return match_t();
			if(scratch.engine->match(regex, str, end, str + at, scratch.region, engineOptions) >= 0)
				return match_t(scratch.region, ptrn.get(), first);
			from = first + at; // not expected: the full search from there decides
		}
		int r = scratch.engine->search(regex, str, end, reinterpret_cast<OnigUChar const*>(from), reinterpret_cast<OnigUChar const*>(to), scratch.region, engineOptions);
		if(r < 0)
			return match_t(); // no match, or an engine error, which counts as none
		return match_t(scratch.region, ptrn.get(), first);
	}

	namespace
	{
		match_t search_split (pattern_t::tail_t const& split, char const* first, char const* last, char const* from, char const* to, int options, search_memo_t& memo)
		{
			for(;;)
			{
				match_t const match = search(split.head, first, last, from, to, options, &memo);
				if(!match)
					return match;
				if(memo.tail_found(split.tail, first, last, first + match.end(), options & ~kParserOnlyBits) != split.negative)
					return match;

				char const* const start = first + match.begin();
				if(start == last)
					return match_t();
				from = start + engine_char_length(start);
				if(from > to)
					return match_t();
			}
		}
	}

} /* regexp */
