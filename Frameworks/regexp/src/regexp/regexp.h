#ifndef REGEXP_REGEXP_H
#define REGEXP_REGEXP_H

// Regular expressions over Oniguruma, on UTF-8 bytes; every position is a
// byte offset.
//
// regexp::pattern_t is compiled once, when it is made, and is immutable
// afterwards; copies share the compiled expression and its source text (a
// copy costs a reference count), and may be searched from several threads
// at once. Patterns made from the same text with the same options share one
// compiled expression while any of them lives (the grammars repeat many of
// theirs). A pattern that does not compile reports one "ERROR …" line on
// the standard error stream and then never matches.
//
// regexp::match_t holds the offsets of the match's groups (in the object for
// the usual few groups, so a search allocates nothing) and keeps the compiled
// expression alive for as long as any copy exists. Its capture tables are
// built on first use without a lock, so one match object belongs to one
// thread.

#include "single_character.h"
#include "start_bytes.h"
#include <oak/debug/OakWatchLeaks.h>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

typedef struct re_pattern_buffer OnigRegexType;
typedef struct re_registers OnigRegion;

namespace regexp
{
	namespace options
	{
		enum type
		{
			none               = 0,
			ignore_case        = 0x0001, // ONIG_OPTION_IGNORECASE
			extend             = 0x0002, // ONIG_OPTION_EXTEND
			multiline          = 0x0004, // ONIG_OPTION_MULTILINE
			singleline         = 0x0008, // ONIG_OPTION_SINGLELINE
			dont_capture_group = 0x0080, // ONIG_OPTION_DONT_CAPTURE_GROUP
			capture_group      = 0x0100, // ONIG_OPTION_CAPTURE_GROUP
			not_bol            = 0x0200, // ONIG_OPTION_NOTBOL
			not_eol            = 0x0400, // ONIG_OPTION_NOTEOL

			// Flags of the line parser; the engine does not act on them.
			parser_flag_1      = 0x10000,
			parser_flag_2      = 0x20000,
			// The search start is not the anchor position: ‘\G’ does not match there.
			no_anchor          = 0x40000,
		};
	}

	struct pattern_t
	{
		// Uncompiled: its source text is "(?=un)initialized" and it never matches.
		pattern_t ();
		pattern_t (char const* pattern, int options = 0);
		pattern_t (std::string const& pattern, int options = 0);
		// Option letters: "i", "e", "m", "s"; other letters are ignored.
		pattern_t (std::string const& pattern, std::string const& options);

		explicit operator bool () const         { return (bool)_shared->compiled; }
		std::string const& to_s () const        { return _shared->source; }
		std::string const& source () const      { return _shared->source; }
		// Equal when the source texts are; options and compiled state are not compared.
		bool operator== (pattern_t const& rhs) const { return _shared == rhs._shared || _shared->source == rhs._shared->source; }
		bool operator!= (pattern_t const& rhs) const { return !(*this == rhs); }

		std::shared_ptr<OnigRegexType> const& get () const { return _shared->compiled; }
		// The capture-free form for finding where a match starts; null when
		// the pattern has no such form.
		OnigRegexType* locator () const { return derived().locator.get(); }
		// Whether a search asks the engine at each possible start in turn.
		bool each_start () const { return _shared->each_start; }
		// The bytes a match can begin at (every byte when uncompiled).
		start_bytes_t const& start_bytes () const { return _shared->start; }
		// The pattern split into its head and the tail of its last
		// look-ahead (tail_lookahead.h), which a search with a search_memo_t
		// uses; null when the pattern has no such form.
		struct tail_t;
		tail_t const* tail () const { return _shared->tail.get(); }
		// The same expression with its word lists written as trees
		// (word_alternation.h), which a search asks instead; null when it
		// has none. When `ascii_only`, it stands for the pattern on ASCII
		// text only.
		OnigRegexType* word_tree () const { return derived().words.get(); }
		bool word_tree_ascii_only () const { return derived().words_ascii_only; }
		// Whether the pattern is one character (single_character.h), and
		// then the ASCII bytes it matches.
		bool single_character () const { return _shared->single_character; }
		ascii_set_t const& ascii_set () const { return _shared->ascii_set; }

		// The options a letter text stands for (without the capture-group bit).
		static int options_from_letters (std::string const& letters);

	private:
		// The other forms of the expression, which only make a search
		// cheaper: compiled on the first search that asks for them (some
		// cost as much to compile as the expression itself, and most of a
		// grammar's patterns are never searched in a given text).
		struct derived_t
		{
			// The same expression without capture groups (null unless it has
			// many and never refers to them): a search finds where a match
			// starts with it, then takes the groups from one match of
			// `compiled` there.
			std::shared_ptr<OnigRegexType> locator;
			std::shared_ptr<OnigRegexType> words; // null unless it has word lists
			bool words_ascii_only = false;
		};

		struct shared_t
		{
			std::shared_ptr<OnigRegexType> compiled;
			std::string source;
			int options = 0; // the engine options `compiled` was made with
			start_bytes_t start;
			std::shared_ptr<tail_t const> tail; // null unless the pattern splits
			// The pattern starts with a look-behind and few bytes can begin
			// a match: the engine is asked only at those (see search).
			bool each_start = false;
			bool single_character = false;
			ascii_set_t ascii_set;
			// Written once, under a lock, before `derived_made` is set.
			mutable derived_t derived;
			mutable std::atomic<bool> derived_made{ false };
		};

		static std::shared_ptr<shared_t const> compile (std::string const& source, int options);
		static std::shared_ptr<shared_t const> compile_text (std::string const& source, int options);
		static void make_derived (shared_t const& shared);
		derived_t const& derived () const
		{
			if(!_shared->derived_made.load(std::memory_order_acquire))
				make_derived(*_shared);
			return _shared->derived;
		}

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "regexp::pattern_t" };
		std::shared_ptr<shared_t const> _shared;
	};

	struct match_t
	{
		match_t () { }
		// The groups of a successful search's region.
		match_t (OnigRegion const* region, std::shared_ptr<OnigRegexType> const& compiled_pattern, char const* buf);
		// A match of a pattern without groups: group 0 only.
		match_t (size_t begin, size_t end, std::shared_ptr<OnigRegexType> const& compiled_pattern, char const* buf);

		// Whether there is a match: a region with a group 0 that took part.
		explicit operator bool () const { return _groups != 0; }
		bool empty () const { return !*this; }

		// Byte offsets from the start of the searched text. A group that took
		// no part, or an index past the last group, gives the end of the whole
		// match; without a match both give -1 (as size_t).
		size_t begin (size_t i = 0) const { return !_groups ? SIZE_MAX : did_match(i) ? offsets(i)[0] : offsets(0)[1]; }
		size_t end (size_t i = 0) const   { return !_groups ? SIZE_MAX : did_match(i) ? offsets(i)[1] : offsets(0)[1]; }
		// Whether group i exists and took part in the match.
		bool did_match (size_t i) const   { return i < _groups && offsets(i)[0] != -1; }
		// Number of groups, group 0 included; 0 without a match.
		size_t size () const              { return _groups; }

		char const* buffer () const { return buf; }
		// The offsets of group i (which must exist): begin, end; -1 when it took no part.
		int const* offsets (size_t i) const { return (_heap ? _heap.get() : _inline) + 2 * i; }

		// Calls f(begin, end) for each group that `key` names and that took
		// part in the match: the entries capture_indices() holds under that
		// key, in the same order, without building that table.
		template <typename F>
		void for_each_capture (std::string const& key, F const& f) const
		{
			int const* groups = nullptr;
			int single = 0;
			for(int n = 0, count = groups_named(key, &groups, &single); n < count; ++n)
			{
				if(did_match(groups[n]))
					f(begin(groups[n]), end(groups[n]));
			}
		}

		// Group number (in decimal) and group name to the matched text.
		std::map<std::string, std::string> const& captures () const;
		// Group number and group name to the (begin, end) of each group that took part.
		std::multimap<std::string, std::pair<size_t, size_t>> const& capture_indices () const;

	private:
		// The groups a capture key names: a group number in decimal (no
		// leading zero) names that group (`single` holds it), a group name
		// every group of that name. Their count; 0 without a match.
		int groups_named (std::string const& key, int const** groups, int* single) const;

		// Groups kept in the object; a match with more has them on the heap.
		static constexpr size_t kInlineGroups = 10;

		[[no_unique_address]] oak_debug::instance_counter_t _instance_counter_helper{ "regexp::match_t" };
		std::shared_ptr<OnigRegexType> compiled_pattern;
		char const* buf = nullptr;
		size_t _groups = 0;                 // 0 without a match
		int _inline[2 * kInlineGroups];
		std::shared_ptr<int const[]> _heap; // when there are more groups
		mutable std::shared_ptr<std::map<std::string, std::string>> captures_cache;
		mutable std::shared_ptr<std::multimap<std::string, std::pair<size_t, size_t>>> capture_indices_cache;
	};

	// The results of the searches that answer look-aheads at a text's end
	// (tail_lookahead.h) in one text, for the searches of that text: each
	// answers every later question up to the place it found. The caller
	// keeps one per text and must not change the text while it lives (the
	// line parser keeps one per line). One thread at a time.
	struct search_memo_t
	{
		search_memo_t ();
		~search_memo_t ();
		search_memo_t (search_memo_t const&) = delete;
		search_memo_t& operator= (search_memo_t const&) = delete;

		// For search: whether [first, last) is well-formed UTF-8 whose only
		// line break, if any, is its last byte (worked out once per text).
		bool plain_text (char const* first, char const* last);
		// For search: whether every byte of [first, last) is ASCII.
		bool ascii_text (char const* first, char const* last);
		// For search: whether `tail` matches somewhere from `from` (a
		// character start) on in [first, last).
		bool tail_found (pattern_t const& tail, char const* first, char const* last, char const* from, int options);


	private:
		struct text_t
		{
			char const* first;
			char const* clean;   // [first, clean) is whole characters without a line break
			bool stopped;        // `clean` stops before a line break or malformed bytes
			char const* ascii;   // [first, ascii) is ASCII
			bool not_ascii;      // `ascii` stops before a byte that is not
		};
		text_t& text (char const* first);
		struct result_t
		{
			std::shared_ptr<OnigRegexType> pattern; // kept, so its address stays its own
			char const* first;
			char const* last;
			int options;
			char const* from;                    // searched from here ...
			char const* found;                   // ... and found here; null for nowhere
		};
		std::vector<text_t> _texts;
		std::vector<result_t> _results;
	};

	// Searches [first, last) starting at `from` (null: first) for a match
	// that starts at or before `to` (null: last). `options` are engine search
	// flags plus options::no_anchor; without no_anchor, ‘\G’ matches at `from`.
	// A start inside a multi-byte character moves on to the next character.
	// Positions whose byte cannot begin a match of the pattern are passed
	// over before the engine is called (see start_bytes.h); the result is
	// the engine's own. With a memo, a pattern with a look-ahead at the
	// text's end is searched as its head, the look-ahead answered from the
	// memo (tail_lookahead.h); the result is again the engine's own.
	match_t search (pattern_t const& ptrn, char const* first, char const* last, char const* from = nullptr, char const* to = nullptr, int options = 0, search_memo_t* memo = nullptr);

} /* regexp */

#endif /* end of include guard: REGEXP_REGEXP_H */
